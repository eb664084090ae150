#include "ui/kit/color_palette_picker.h"

#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/color_picker_palette.h"
#include "ui/kit/icon_registry.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kPadX = 4;
constexpr int kSliderGap = 8;
constexpr int kTrack = 12;
constexpr int kThumbRadius = 12;
} // namespace

ColorPalettePicker::ColorPalettePicker(const QColor &selected, std::function<void(const QColor &)> onChanged,
                                       QWidget *parent)
    : QWidget(parent), m_selected(selected), m_onChanged(std::move(onChanged))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
}

void ColorPalettePicker::setSelected(const QColor &color)
{
    m_selected = color;
    update();
}

int ColorPalettePicker::columns() const
{
    const int usable = std::max(kCell, (width() > 0 ? width() : 300) - 2 * kPadX);
    return std::max(1, (usable + kSpacing) / (kCell + kSpacing));
}

int ColorPalettePicker::rows(int width) const
{
    const int usable = std::max(kCell, width - 2 * kPadX);
    const int cols = std::max(1, (usable + kSpacing) / (kCell + kSpacing));
    const int count = int(ColorPickerPalette::colors().size());
    return (count + cols - 1) / cols;
}

int ColorPalettePicker::heightForWidth(int width) const
{
    const int r = rows(width);
    return gridTop() + r * kCell + (r - 1) * kSpacing + kSliderGap + 2 * kThumbRadius + 8;
}

QSize ColorPalettePicker::sizeHint() const
{
    return QSize(300, heightForWidth(300));
}

QRect ColorPalettePicker::swatchRect(int index) const
{
    const int cols = columns();
    return QRect(kPadX + (index % cols) * (kCell + kSpacing), gridTop() + (index / cols) * (kCell + kSpacing), kCell,
                 kCell);
}

QRect ColorPalettePicker::sliderRect() const
{
    const int r = rows(width() > 0 ? width() : 300);
    const int top = gridTop() + r * kCell + (r - 1) * kSpacing + kSliderGap;
    return QRect(kPadX + kThumbRadius, top, std::max(1, width() - 2 * (kPadX + kThumbRadius)), 2 * kThumbRadius);
}

void ColorPalettePicker::pickSwatch(int index)
{
    const QList<QColor> &colors = ColorPickerPalette::colors();
    if (index < 0 || index >= colors.size())
        return;
    QColor color = colors[index];
    color.setAlpha(m_selected.alpha());
    if (m_onChanged)
        m_onChanged(color);
}

void ColorPalettePicker::pickAlpha(int alpha)
{
    QColor color = m_selected;
    color.setAlpha(std::clamp(alpha, 0, 255));
    if (m_onChanged)
        m_onChanged(color);
}

void ColorPalettePicker::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QRect slider = sliderRect().adjusted(-kThumbRadius, 0, kThumbRadius, 0);
    if (slider.contains(pos)) {
        m_draggingSlider = true;
        mouseMoveEvent(event);
        return;
    }
    m_draggingSlider = false;
    for (int i = 0; i < ColorPickerPalette::colors().size(); ++i)
        if (swatchRect(i).contains(pos)) {
            pickSwatch(i);
            return;
        }
}

void ColorPalettePicker::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_draggingSlider || !(event->buttons() & Qt::LeftButton))
        return;
    const QRect slider = sliderRect();
    const double t = std::clamp((event->position().x() - slider.left()) / double(slider.width()), 0.0, 1.0);
    pickAlpha(static_cast<int>(std::lround(t * 255)));
}

void ColorPalettePicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(AppColors::accent));
    painter.drawText(QRect(kPadX, 8, width() - 2 * kPadX, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     i18n(QStringLiteral("custom_palette")));

    const QList<QColor> &colors = ColorPickerPalette::colors();
    for (int i = 0; i < colors.size(); ++i) {
        const QRect cell = swatchRect(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors[i]);
        painter.drawRoundedRect(cell, 2, 2);
        if (colors[i].rgb() == m_selected.rgb()) {
            painter.setFont(IconRegistry::materialFont(12));
            painter.setPen(colors[i].lightnessF() > 0.6 ? Qt::black : Qt::white);
            painter.drawText(cell, Qt::AlignCenter, IconRegistry::glyphText(MaterialGlyph::Check));
        }
    }

    const QRect slider = sliderRect();
    const QRectF track(slider.left(), slider.center().y() - kTrack / 2.0, slider.width(), kTrack);
    // Checkerboard under the opacity ramp.
    painter.save();
    painter.setClipRect(track);
    for (int x = int(track.left()), k = 0; x < track.right(); x += 6, ++k)
        for (int y = int(track.top()), j = 0; y < track.bottom(); y += 6, ++j)
            painter.fillRect(QRect(x, y, 6, 6), (k + j) % 2 ? QColor(0x60, 0x60, 0x60) : QColor(0x90, 0x90, 0x90));
    painter.restore();
    QLinearGradient ramp(track.topLeft(), track.topRight());
    QColor clear = m_selected;
    clear.setAlpha(0);
    QColor solid = m_selected;
    solid.setAlpha(255);
    ramp.setColorAt(0, clear);
    ramp.setColorAt(1, solid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ramp);
    painter.drawRoundedRect(track, kTrack / 2.0, kTrack / 2.0);
    const double x = slider.left() + slider.width() * m_selected.alphaF();
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.drawEllipse(QPointF(x, track.center().y()), kThumbRadius - 2.0, kThumbRadius - 2.0);
}
