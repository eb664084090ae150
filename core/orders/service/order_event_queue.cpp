#include "core/orders/service/order_event_queue.h"

#include <QMetaObject>

#include <utility>

void OrderEventQueue::post(OrderServiceRuntimeEvent event)
{
    if (m_closed)
        return;
    m_pending.append(std::move(event));
    if (m_pending.size() == 1)
        QMetaObject::invokeMethod(
            m_context.get(), [this]() { flush(); }, Qt::QueuedConnection);
}

void OrderEventQueue::close()
{
    m_closed = true;
    m_pending.clear();
}

void OrderEventQueue::flush()
{
    const QList<OrderServiceRuntimeEvent> events = std::exchange(m_pending, {});
    for (const OrderServiceRuntimeEvent &event : events) {
        if (m_closed)
            return;
        m_stream.publish(event);
    }
}
