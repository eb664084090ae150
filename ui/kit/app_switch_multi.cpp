#include "ui/kit/app_switch_multi.h"

#include "core/i18n/translation.h"
#include "ui/kit/accent_track.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kPad = 3;
} // namespace

AppSwitchMulti::AppSwitchMulti(const QStringList &labels, int selectedIndex, std::function<void(int)> onChanged,
                               QWidget *parent)
    : QWidget(parent),
      m_labels(labels),
      m_selected(selectedIndex),
      m_onChanged(std::move(onChanged)),
      m_slide(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(labels.isEmpty() ? 0 : 32);
    setCursor(Qt::PointingHandCursor);
    for (const QString &label : labels) {
        TextWidget::Options style;
        style.weight = 600;
        style.softWrap = false;
        style.textAlign = Qt::AlignHCenter;
        auto *text = new TextWidget(label, style, this);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_texts.append(text);
    }
    m_slide->setDuration(180);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_thumbLeft = v.toDouble();
        update();
    });
    placeLabels();
}

double AppSwitchMulti::segmentWidthFor(const QList<double> &labelWidths)
{
    double widest = 0;
    for (double width : labelWidths)
        widest = std::max(widest, width);
    return std::max(44.0, widest + 20);
}

double AppSwitchMulti::measuredSegmentWidth() const
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    QList<double> widths;
    for (const QString &label : m_labels)
        widths.append(metrics.horizontalAdvance(i18n(label)));
    return segmentWidthFor(widths);
}

double AppSwitchMulti::segmentWidth() const
{
    if (m_labels.isEmpty())
        return 0;
    // A laid-out switch shares its width equally among the segments.
    if (width() > 0)
        return std::max(0, width() - 2 * kPad) / double(m_labels.size());
    return measuredSegmentWidth();
}

QSize AppSwitchMulti::sizeHint() const
{
    if (m_labels.isEmpty())
        return QSize(0, 0);
    return QSize(qRound(measuredSegmentWidth() * m_labels.size()) + 2 * kPad, 32);
}

int AppSwitchMulti::clampedIndex(int index) const
{
    return std::clamp(index, 0, std::max(0, int(m_labels.size()) - 1));
}

void AppSwitchMulti::setSelectedIndex(int index)
{
    m_selected = index;
    m_slide->stop();
    m_slide->setStartValue(m_thumbLeft);
    m_slide->setEndValue(segmentWidth() * clampedIndex(index));
    m_slide->start();
    placeLabels();
}

void AppSwitchMulti::placeLabels()
{
    const double segment = segmentWidth();
    if (m_slide->state() != QAbstractAnimation::Running)
        m_thumbLeft = segment * clampedIndex(m_selected);
    for (int i = 0; i < m_texts.size(); ++i) {
        m_texts[i]->setGeometry(QRectF(kPad + segment * i, kPad, segment, 26).toRect());
        m_texts[i]->setColor(i == clampedIndex(m_selected) ? QColor(Qt::white) : QColor::fromRgba(AppColors::text));
    }
    update();
}

void AppSwitchMulti::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLabels();
}

void AppSwitchMulti::paintEvent(QPaintEvent *)
{
    if (m_labels.isEmpty())
        return;
    QPainter painter(this);
    AccentTrack::paintTrack(painter, rect(), 4);
    AccentTrack::paintThumb(painter, QRectF(kPad + m_thumbLeft, kPad, segmentWidth(), 26), 4);
}

void AppSwitchMulti::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void AppSwitchMulti::mouseReleaseEvent(QMouseEvent *event)
{
    const double segment = segmentWidth();
    if (m_labels.isEmpty() || segment <= 0 || event->button() != Qt::LeftButton)
        return;
    const int index = static_cast<int>((event->position().x() - kPad) / segment);
    if (index >= 0 && index < m_labels.size() && m_onChanged)
        m_onChanged(index);
}
