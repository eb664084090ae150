#include "chart/src/widget/controls/chart_select_widget.h"

#include "chart/src/widget/chart_icon_widget.h"
#include "chart/src/widget/controls/chart_dropdown.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int kPaddingX = 10;
constexpr int kPaddingY = 6;
constexpr int kArrow = 16;
constexpr int kGap = 8;
const QColor kText(0xB2, 0xB2, 0xB2);

} // namespace

ChartSelectWidget::ChartSelectWidget(QStringList items, int current, std::function<void(int)> onChanged,
                                     QWidget *parent)
    : QWidget(parent), m_displayText(items.value(current)), m_turn(new QVariantAnimation(this))
{
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_turn->setDuration(180);
    m_turn->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_arrowTurn = value.toDouble();
        update();
    });
    m_dropdown = new ChartDropdown(this, {std::move(items), std::move(onChanged), [this](bool open) {
                                              m_turn->stop();
                                              m_turn->setStartValue(m_arrowTurn);
                                              m_turn->setEndValue(open ? 1.0 : 0.0);
                                              m_turn->start();
                                          }});
}

ChartSelectWidget::~ChartSelectWidget()
{
    // Closed while the arrow's animation still exists: closing turns it back.
    if (m_dropdown->isOpen())
        m_dropdown->closeMenu();
}

bool ChartSelectWidget::isOpen() const
{
    return m_dropdown->isOpen();
}

QSize ChartSelectWidget::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_displayText) + 2 * kPaddingX + kGap + kArrow,
            std::max({metrics.height(), kArrow, 16}) + 2 * kPaddingY + 2};
}

QSize ChartSelectWidget::minimumSizeHint() const
{
    return {2 * kPaddingX + kGap + kArrow + 24, sizeHint().height()};
}

void ChartSelectWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x4B, 0x4C, 0x4E), 1));
    painter.setBrush(QColor(0x4A, 0x4A, 0x4A));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const QRect content = rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const QRect textBox = content.adjusted(0, 0, -(kGap + kArrow), 0);
    painter.setPen(kText);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(m_displayText, Qt::ElideRight, textBox.width()));

    const QRectF arrow(content.right() + 1 - kArrow, content.center().y() + 1 - kArrow / 2.0, kArrow, kArrow);
    painter.translate(arrow.center());
    painter.rotate(180 * m_arrowTurn);
    painter.translate(-arrow.center());
    paintChartIcon(painter, QStringLiteral("chevron_down"), arrow, kText);
}

void ChartSelectWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        m_dropdown->pressField();
}
