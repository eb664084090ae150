#include "ui/windowing/linux_window_resize_frame.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// One edge or corner that starts a native resize when pressed.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(Qt::Edges edges, QWidget *parent) : QWidget(parent), m_edges(edges)
    {
        const bool horizontal = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        const bool vertical = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(horizontal ? Qt::SizeHorCursor
                  : vertical ? Qt::SizeVerCursor
                  : falling  ? Qt::SizeFDiagCursor
                             : Qt::SizeBDiagCursor);
    }
    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            if (QWindow *handle = window()->windowHandle())
                handle->startSystemResize(m_edges);
        event->accept();
    }

private:
    Qt::Edges m_edges;
};

} // namespace

LinuxWindowResizeFrame::LinuxWindowResizeFrame(bool enabled, QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    for (Qt::Edges edges : {Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
                            Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
                            Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge})
        m_grips.append(new ResizeGrip(edges, this));
    setEnabledFrame(enabled);
}

bool LinuxWindowResizeFrame::wantedFor(bool fixedSize, bool showSystemTitleBar)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(fixedSize);
    Q_UNUSED(showSystemTitleBar);
    return false;
#else
    return !fixedSize && !showSystemTitleBar;
#endif
}

void LinuxWindowResizeFrame::setEnabledFrame(bool enabled)
{
    m_enabled = enabled;
    for (QWidget *grip : m_grips)
        grip->setVisible(enabled);
    placeGrips();
}

void LinuxWindowResizeFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeGrips();
}

void LinuxWindowResizeFrame::placeGrips()
{
    if (!m_enabled)
        return;
    const int g = kGripSize;
    const int w = width();
    const int h = height();
    for (QWidget *widget : m_grips) {
        const Qt::Edges edges = static_cast<ResizeGrip *>(widget)->edges();
        const int x = edges.testFlag(Qt::RightEdge) ? w - g : 0;
        const int y = edges.testFlag(Qt::BottomEdge) ? h - g : 0;
        const bool spansWidth = edges == Qt::TopEdge || edges == Qt::BottomEdge;
        const bool spansHeight = edges == Qt::LeftEdge || edges == Qt::RightEdge;
        widget->setGeometry(spansWidth ? g : x, spansHeight ? g : y, spansWidth ? w - 2 * g : g,
                            spansHeight ? h - 2 * g : g);
        widget->raise();
    }
}
