#include "ui/kit/chart_history_loading_badge.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/text_widget.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace {
class Pill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration pill;
        pill.fill = AppColors::withOpacity(AppColors::accent, 0.4);
        pill.border = QColor::fromRgba(AppColors::accent);
        pill.radii = CornerRadii::all(999);
        pill.paint(painter, rect());
    }
};
} // namespace

ChartHistoryLoadingBadge::ChartHistoryLoadingBadge(bool visible, const QString &text, QWidget *parent)
    : QWidget(parent),
      m_visible(visible),
      m_pill(new Pill(this)),
      m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pill->setObjectName(QStringLiteral("history-loading-indicator"));
    auto *row = new QHBoxLayout(m_pill);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(8);
    row->addWidget(new CircularSpinner(10, Qt::white, 2, m_pill));
    TextWidget::Options style;
    style.style = TextStyle{Qt::white, 11, 400};
    style.softWrap = false;
    row->addWidget(new TextWidget(text, style, m_pill));
    m_pill->adjustSize();
    m_pill->setGraphicsEffect(m_opacity);
    m_opacity->setOpacity(visible ? 1.0 : 0.0);
    m_pill->setVisible(visible);
    m_fade->setDuration(180);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_opacity->setOpacity(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        m_pill->setVisible(m_visible);
        updateGeometry();
    });
    setFixedSize(sizeHint());
}

QSize ChartHistoryLoadingBadge::sizeHint() const
{
    return m_visible ? m_pill->sizeHint() : QSize(0, 0);
}

void ChartHistoryLoadingBadge::setShown(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    m_pill->setVisible(true);
    m_fade->stop();
    m_fade->setEasingCurve(visible ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(visible ? 1.0 : 0.0);
    m_fade->start();
    setFixedSize(visible ? m_pill->sizeHint() : QSize(0, 0));
}
