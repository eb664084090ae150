#include "core/orders/service/order_service.h"

#include "framework/clock.h"

void OrderService::emitRuntimeEvent(const QString &accountKey, OrderServiceRuntimeEventKind kind,
                                    OrderMarketType market, const QVariantMap &payload, const QString &platform)
{
    if (m_events.closed())
        return;
    QVariantMap tagged = payload;
    if (!tagged.contains(QStringLiteral("platform")))
        tagged.insert(QStringLiteral("platform"), platform);
    if (!tagged.contains(QStringLiteral("accountKey")))
        tagged.insert(QStringLiteral("accountKey"), accountKey);
    if (!tagged.contains(QStringLiteral("marketType")))
        tagged.insert(QStringLiteral("marketType"), enumName(market));

    // Listeners hear events after the emitting code has returned, in order.
    m_events.post(OrderServiceRuntimeEvent{kind, platform, accountKey, market, m_attribution.decorate(tagged),
                                           Clock::current().nowMs()});
}
