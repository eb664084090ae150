#include "core/orders/service/order_service.h"

#include "framework/clock.h"

#include <QMetaObject>

void OrderService::emitRuntimeEvent(const QString &accountKey, OrderServiceRuntimeEventKind kind,
                                    OrderMarketType market, const QVariantMap &payload, const QString &platform)
{
    if (m_eventsClosed)
        return;
    QVariantMap tagged = payload;
    if (!tagged.contains(QStringLiteral("platform")))
        tagged.insert(QStringLiteral("platform"), platform);
    if (!tagged.contains(QStringLiteral("accountKey")))
        tagged.insert(QStringLiteral("accountKey"), accountKey);
    if (!tagged.contains(QStringLiteral("marketType")))
        tagged.insert(QStringLiteral("marketType"), enumName(market));

    m_pendingEvents.append(OrderServiceRuntimeEvent{kind, platform, accountKey, market, m_attribution.decorate(tagged),
                                                    Clock::current().nowMs()});
    if (m_pendingEvents.size() == 1) {
        // Listeners hear events after the emitting code has returned, in order.
        QMetaObject::invokeMethod(m_eventContext.get(), [this]() { flushRuntimeEvents(); }, Qt::QueuedConnection);
    }
}

void OrderService::flushRuntimeEvents()
{
    const QList<OrderServiceRuntimeEvent> events = std::exchange(m_pendingEvents, {});
    for (const OrderServiceRuntimeEvent &event : events) {
        if (m_eventsClosed)
            return;
        m_runtimeEvents.publish(event);
    }
}
