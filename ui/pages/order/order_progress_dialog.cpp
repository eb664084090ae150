#include "ui/pages/order/order_progress_dialog.h"

#include "ui/kit/dialog_route.h"
#include "ui/kit/order_dialog.h"

#include <QObject>

OrderProgressDialog::~OrderProgressDialog()
{
    QObject::disconnect(m_removed);
    hide();
}

DialogRoute *OrderProgressDialog::route() const
{
    return m_route;
}

void OrderProgressDialog::show(QWidget *context)
{
    if (!context || !context->window() || m_visible)
        return;
    m_visible = true;
    auto *route = new DialogRoute(context->window(), false, 150);
    route->setObjectName(QStringLiteral("_order_progress_dialog"));
    route->setPage(new OrderDialog);
    m_route = route;
    // However the route goes away, the box counts as hidden.
    m_removed = QObject::connect(route, &DialogRoute::removed, route, [this, route] {
        if (m_route == route)
            m_route.clear();
        m_visible = false;
    });
}

void OrderProgressDialog::hide()
{
    if (!m_visible)
        return;
    QObject::disconnect(m_removed);
    if (DialogRoute *route = m_route) {
        m_route.clear();
        delete route; // at once: the alert that follows must not meet a fading box
    }
    m_visible = false;
}

void OrderProgressDialog::drop()
{
    QObject::disconnect(m_removed);
    m_visible = false;
    m_route.clear();
}
