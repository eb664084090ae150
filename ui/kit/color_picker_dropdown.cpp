#include "ui/kit/color_picker_dropdown.h"

#include "chart/src/widget/controls/outside_press_watcher.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/color_picker_panel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

ColorPickerDropdown::ColorPickerDropdown(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setCursor(Qt::PointingHandCursor);
    if (m_options.child) {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_options.child);
        m_options.child->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        setFixedSize(18, 18);
    }
}

ColorPickerDropdown::~ColorPickerDropdown()
{
    close();
}

ColorPickerPanel *ColorPickerDropdown::panel() const
{
    return m_panel;
}

void ColorPickerDropdown::setValue(const QColor &value)
{
    m_options.value = value;
    update();
}

ColorPanelPlacement ColorPickerDropdown::placePanel(const QRectF &anchor, const QSizeF &window)
{
    const double W = window.width(), H = window.height();
    ColorPanelPlacement p;
    p.width = std::clamp(W - 24, 240.0, 320.0);
    p.heightBound = std::clamp(0.72 * H, 300.0, 520.0);
    const double x = anchor.center().x() - p.width / 2;
    const double y = anchor.bottom() + 8;
    p.left = std::clamp(x, 8.0, std::max(8.0, W - p.width - 8));
    p.top = std::clamp(y, 8.0, std::max(8.0, H - p.heightBound - 8));
    return p;
}

void ColorPickerDropdown::toggle()
{
    if (m_suppressNextTap) {
        m_suppressNextTap = false;
        return;
    }
    if (m_open)
        close();
    else
        showOverlayPanel();
}

void ColorPickerDropdown::showOverlayPanel()
{
    if (!isVisible() || size().isEmpty())
        return;
    QWidget *host = window();
    m_anchorRect = QRectF(QPointF(mapTo(host, QPoint(0, 0))), QSizeF(size()));
    const ColorPanelPlacement placement = placePanel(m_anchorRect, host->size());
    QPointer<ColorPickerDropdown> self(this);
    auto *panel = new ColorPickerPanel(
        m_options.value, placement.width, placement.heightBound, m_options.title,
        [self] {
            if (self)
                self->close();
        },
        [self](const QColor &color) {
            if (!self)
                return;
            if (self->m_options.onChanged)
                self->m_options.onChanged(color);
            self->close();
        },
        m_options.onPreview, host);
    panel->setFixedWidth(qRound(placement.width));
    const int height = std::min(panel->sizeHint().height(), qRound(placement.heightBound));
    panel->setGeometry(qRound(placement.left), qRound(placement.top), qRound(placement.width), height);
    panel->show();
    panel->raise();
    m_panel = panel;
    m_watcher = new OutsidePressWatcher(
        {panel},
        [self](QPoint global) {
            if (!self)
                return true;
            if (self->m_anchorRect.contains(QPointF(self->window()->mapFromGlobal(global))))
                self->m_suppressNextTap = true;
            self->close();
            return true;
        },
        this);
    m_open = true;
}

void ColorPickerDropdown::close()
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    if (m_watcher)
        m_watcher->deleteLater();
    m_watcher = nullptr;
    if (m_open) {
        m_open = false;
        update();
        if (m_options.onClosed)
            m_options.onClosed();
    }
}

void ColorPickerDropdown::paintEvent(QPaintEvent *)
{
    if (m_options.child)
        return;
    QPainter painter(this);
    BoxDecoration box;
    box.fill = m_options.value;
    box.border = QColor::fromRgba(AppColors::outline);
    box.radii = CornerRadii::all(4);
    box.paint(painter, rect());
    if (m_options.value.alpha() == 0) {
        // "No colour": an empty swatch with a small no-entry sign.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(0xFFE02D2D), 1.4));
        const QRectF sign = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
        painter.drawEllipse(sign);
        painter.drawLine(sign.topRight() + QPointF(-1.5, 1.5), sign.bottomLeft() + QPointF(1.5, -1.5));
    }
}

void ColorPickerDropdown::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ColorPickerDropdown::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}
