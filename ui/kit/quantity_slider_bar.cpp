#include "ui/kit/quantity_slider_bar.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/text_widget.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
const QColor kActive = QColor::fromRgba(AppColors::accent);
const QColor kInactive = QColor::fromRgba(AppColors::outline);

class Bubble : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration box;
        box.fill = AppColors::withOpacity(AppColors::accent, 0.85);
        box.radii = CornerRadii::all(2);
        box.paint(painter, rect());
    }
};

void drawDiamond(QPainter &painter, QPointF centre, double side, double radius, const QColor &color)
{
    painter.save();
    painter.translate(centre);
    painter.rotate(45);
    painter.fillPath(BoxDecoration::roundedPath(QRectF(-side / 2, -side / 2, side, side), CornerRadii::all(radius)),
                     color);
    painter.restore();
}
} // namespace

QuantitySliderBar::QuantitySliderBar(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_bubble(new Bubble(parent ? parent : this))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::ClickFocus); // Escape cancels a drag
    setMinimumHeight(30);
    auto *layout = new QHBoxLayout(m_bubble);
    layout->setContentsMargins(6, 1, 6, 1);
    TextWidget::Options style;
    style.style = TextStyle{Qt::white, 10, 400};
    style.softWrap = false;
    m_bubbleText = new TextWidget(QString(), style, m_bubble);
    layout->addWidget(m_bubbleText);
    m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    refreshBubble();
}

double QuantitySliderBar::trackLength(double width)
{
    return std::clamp(width - 2 * kSideInset, 1.0, std::max(1.0, width));
}

double QuantitySliderBar::xOf(double percentage, double width)
{
    return percentage / 100.0 * trackLength(width) + kSideInset;
}

std::optional<int> QuantitySliderBar::percentageAt(double x, double width)
{
    if (width <= 0)
        return std::nullopt;
    const double length = trackLength(width);
    const double position = std::clamp(x - kSideInset, 0.0, length);
    return static_cast<int>(std::lround(position / length * 100.0));
}

double QuantitySliderBar::displayValue() const
{
    // A value that is not a number draws at the start (its bubble shows "--").
    return std::isnan(m_options.value) ? 0.0 : std::clamp(m_options.value, 0.0, 100.0);
}

std::optional<int> QuantitySliderBar::mappedValue() const
{
    if (!m_options.rangeMin || !m_options.rangeMax)
        return std::nullopt;
    return static_cast<int>(
        std::lround(*m_options.rangeMin + displayValue() / 100.0 * (*m_options.rangeMax - *m_options.rangeMin)));
}

QString QuantitySliderBar::bubbleText() const
{
    if (std::isnan(m_options.value))
        return QStringLiteral("--");
    if (const auto mapped = mappedValue())
        return QString::number(*mapped) + m_options.unit;
    return QString::number(std::lround(displayValue()))
           + (m_options.unit.isEmpty() ? QStringLiteral("%") : m_options.unit);
}

bool QuantitySliderBar::bubbleShown() const
{
    return m_options.showValueLabel || m_hovering;
}

QList<int> QuantitySliderBar::ticks() const
{
    return m_options.marks.isEmpty() ? QList<int>{0, 25, 50, 75, 100} : m_options.marks;
}

QStringList QuantitySliderBar::tickLabels() const
{
    QStringList labels;
    const bool mapped = m_options.mapTickLabels && m_options.rangeMin && m_options.rangeMax;
    for (int tick : ticks()) {
        if (mapped)
            labels.append(QString::number(
                std::lround(*m_options.rangeMin + tick / 100.0 * (*m_options.rangeMax - *m_options.rangeMin))));
        else
            labels.append(QString::number(tick));
    }
    return labels;
}

QRectF QuantitySliderBar::tickLabelRect(int i) const
{
    const QList<int> tickList = ticks();
    if (i < 0 || i >= tickList.size())
        return {};
    QFont font = this->font();
    font.setPixelSize(kTickLabelPixels);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(tickLabels().at(i)) + 2;
    const double w = width();
    const double trackZone = std::clamp(height() - 18.0, 1.0, std::max(1.0, double(height())));
    const double left = std::clamp(xOf(tickList.at(i), w) - textWidth / 2, 0.0, std::max(0.0, w - textWidth));
    return QRectF(left, trackZone + 2, textWidth, 12);
}

void QuantitySliderBar::setValue(double value)
{
    if (value == m_options.value || (std::isnan(value) && std::isnan(m_options.value)))
        return;
    m_options.value = value;
    refreshBubble();
    update();
}

void QuantitySliderBar::setShowValueLabel(bool show)
{
    m_options.showValueLabel = show;
    refreshBubble();
}

QuantitySliderBar::~QuantitySliderBar()
{
    delete m_bubble;
}

void QuantitySliderBar::refreshBubble()
{
    if (!m_bubble)
        return;
    m_bubbleText->setText(bubbleText());
    m_bubble->adjustSize();
    // Aligned at v / 50 - 1 across the box, then lifted 13 px above it.
    const double alignment = displayValue() / 50.0 - 1.0;
    const double free = width() - m_bubble->width();
    // The bubble rises above the slider's box, so it lives in the parent
    // (children are clipped to their parent).
    QWidget *host = parentWidget();
    if (host && m_bubble->parentWidget() != host)
        m_bubble->setParent(host);
    const QPoint origin = host ? pos() : QPoint();
    m_bubble->move(origin + QPoint(qRound(free * (alignment + 1.0) / 2.0), -13));
    m_bubble->setVisible(bubbleShown() && (!host || isVisible()));
    m_bubble->raise();
}

void QuantitySliderBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshBubble();
}

void QuantitySliderBar::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    refreshBubble();
}

void QuantitySliderBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshBubble();
}

void QuantitySliderBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelDrag();
    if (m_bubble)
        m_bubble->hide();
}

bool QuantitySliderBar::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        refreshBubble();
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate)
        cancelDrag();
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        m_hovering = event->type() == QEvent::HoverEnter;
        refreshBubble();
    }
    return QWidget::event(event);
}

void QuantitySliderBar::updateFrom(double x)
{
    const auto percentage = percentageAt(x, width());
    if (percentage && m_options.onChanged)
        m_options.onChanged(*percentage);
}

void QuantitySliderBar::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    if (m_options.onDragStart)
        m_options.onDragStart();
    updateFrom(event->position().x());
    event->accept();
}

void QuantitySliderBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton))
        updateFrom(event->position().x());
}

void QuantitySliderBar::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_options.onDragEnd)
        m_options.onDragEnd();
}

void QuantitySliderBar::keyPressEvent(QKeyEvent *event)
{
    if (m_pressed && event->key() == Qt::Key_Escape) {
        cancelDrag();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuantitySliderBar::cancelDrag()
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_options.onDragCancel)
        m_options.onDragCancel();
}

void QuantitySliderBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    const double trackZone = std::clamp(h - 18, 1.0, std::max(1.0, h));
    const double cy = trackZone / 2;
    const double v = displayValue();

    auto bar = [&](double x0, double x1, const QColor &color) {
        painter.fillPath(BoxDecoration::roundedPath(QRectF(x0, cy - 1.5, std::max(0.0, x1 - x0), 3),
                                                    CornerRadii::all(1.5)),
                         color);
    };
    bar(kSideInset, w - kSideInset, kInactive);
    bar(kSideInset, xOf(v, w), kActive);
    for (int mark : m_options.marks)
        drawDiamond(painter, QPointF(xOf(mark, w), cy), 6, 2, v >= mark ? kActive : kInactive);
    drawDiamond(painter, QPointF(xOf(v, w), cy), 9, 0, kActive);

    const QList<int> tickList = ticks();
    const QStringList labels = tickLabels();
    QFont font = painter.font();
    font.setPixelSize(kTickLabelPixels);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < tickList.size(); ++i) {
        const int tick = tickList[i];
        const double x = xOf(tick, w);
        painter.fillRect(QRectF(x - 0.5, trackZone - 6, 1, 6), v >= tick ? kActive : kInactive);
        painter.setPen(v >= tick ? kActive : QColor::fromRgba(AppColors::secondaryText));
        painter.drawText(tickLabelRect(i), Qt::AlignHCenter | Qt::AlignTop, labels[i]);
        if (i + 1 < tickList.size()) {
            const double next = tickList[i + 1];
            for (int k = 1; k < 5; ++k) {
                const double p = tick + (next - tick) * k / 5.0;
                painter.fillRect(QRectF(xOf(p, w) - 0.5, trackZone - 6, 1, 3), v >= p ? kActive : kInactive);
            }
        }
    }
}
