#include "chart/src/widget/drawing_toolbar_dropdown.h"

#include "chart/src/drawing/drawing_toolbar_actions.h"
#include "chart/src/widget/controls/outside_press_watcher.h"

#include <QEvent>
#include <QHBoxLayout>

namespace {

QPointF anchorOf(const QRectF &rect, Qt::Alignment alignment)
{
    const double x = alignment & Qt::AlignRight     ? rect.right()
                     : alignment & Qt::AlignHCenter ? rect.center().x()
                                                    : rect.left();
    const double y = alignment & Qt::AlignBottom    ? rect.bottom()
                     : alignment & Qt::AlignVCenter ? rect.center().y()
                                                    : rect.top();
    return {x, y};
}

} // namespace

DrawingToolbarDropdown::DrawingToolbarDropdown(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuildButton();
}

DrawingToolbarDropdown::~DrawingToolbarDropdown()
{
    close(false);
}

void DrawingToolbarDropdown::rebuildButton()
{
    // The old button leaves the row at once, so the row never holds two.
    if (m_button) {
        m_layout->removeWidget(m_button);
        m_button->hide();
        m_button->deleteLater();
    }
    m_button = m_options.buttonBuilder([this] { toggle(); }, isOpen());
    m_layout->addWidget(m_button);
}

void DrawingToolbarDropdown::toggle()
{
    if (isOpen())
        close();
    else
        open();
}

void DrawingToolbarDropdown::open()
{
    QWidget *overlay = window();
    if (!overlay || !isVisible())
        return;
    m_menu = m_options.menuBuilder([this] { close(); });
    m_menu->setParent(overlay);
    m_menu->adjustSize();
    placeMenu();
    m_menu->show();
    m_menu->raise();
    m_watcher = new OutsidePressWatcher({m_menu.data(), this}, [this](QPoint) {
        close();
        return true;
    });
    trackButton(true);
    rebuildButton();
}

void DrawingToolbarDropdown::trackButton(bool on)
{
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (on)
            ancestor->installEventFilter(this);
        else
            ancestor->removeEventFilter(this);
        if (ancestor->isWindow())
            break;
    }
}

bool DrawingToolbarDropdown::eventFilter(QObject *watched, QEvent *event)
{
    if (m_menu && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeMenu();
    return QWidget::eventFilter(watched, event);
}

void DrawingToolbarDropdown::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_menu)
        placeMenu();
}

void DrawingToolbarDropdown::placeMenu()
{
    const QRectF button(mapTo(window(), QPoint(0, 0)), QSizeF(size()));
    const QSizeF menuSize = m_menu->size();
    const QPointF follower = anchorOf(QRectF(QPointF(), menuSize), m_options.followerAnchor);
    const QPointF topLeft = anchorOf(button, m_options.targetAnchor) + m_options.offset - follower;
    const QPointF nudge = DrawingToolbarPlacement::menuNudge(QSizeF(window()->size()), QRectF(topLeft, menuSize),
                                                             m_options.screenMargin);
    m_menu->move((topLeft + nudge).toPoint());
}

void DrawingToolbarDropdown::close(bool notify)
{
    if (m_menu)
        trackButton(false);
    if (m_watcher)
        m_watcher->deleteLater();
    if (m_menu) {
        m_menu->hide();
        m_menu->deleteLater();
    }
    m_menu = nullptr;
    if (notify)
        rebuildButton();
}
