#include "chart/src/widget/controls/outside_press_watcher.h"

#include <QApplication>
#include <QMouseEvent>

OutsidePressWatcher::OutsidePressWatcher(QList<QWidget *> panels, std::function<bool(QPoint)> onOutsidePress,
                                         QObject *parent)
    : QObject(parent), m_onOutsidePress(std::move(onOutsidePress))
{
    for (QWidget *panel : panels)
        m_panels.append(panel);
    qApp->installEventFilter(this);
}

OutsidePressWatcher::~OutsidePressWatcher()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool OutsidePressWatcher::isInsidePanel(const QWidget *widget) const
{
    for (const auto &panel : m_panels)
        if (panel && (panel == widget || panel->isAncestorOf(widget)))
            return true;
    return false;
}

bool OutsidePressWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (m_done || event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (isInsidePanel(widget))
        return false;
    const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    const auto callback = m_onOutsidePress;
    m_done = true;
    m_done = callback(global);
    return false;
}
