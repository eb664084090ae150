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

    QVariantMap decorated = m_attribution.decorate(tagged);
    if (isRepeatedStrategyFill(kind, accountKey, decorated))
        return;
    // Listeners hear events after the emitting code has returned, in order.
    m_events.post(
        OrderServiceRuntimeEvent{kind, platform, accountKey, market, std::move(decorated), Clock::current().nowMs()});
}

bool OrderService::isRepeatedStrategyFill(OrderServiceRuntimeEventKind kind, const QString &accountKey,
                                          const QVariantMap &payload)
{
    const bool orderRow = kind == OrderServiceRuntimeEventKind::orderUpdate
                          || kind == OrderServiceRuntimeEventKind::orderRemoved
                          || kind == OrderServiceRuntimeEventKind::orderSnapshot;
    // A stream fill moves an order between lists (two events), and a refresh
    // may have told it already: a mount hears each fill of its orders once.
    return orderRow && !BlueprintOrderAttribution::mountIdOfPayload(payload).isEmpty()
           && OrderFillProgress::stepOf(payload) && !m_fillProgress.advance(accountKey, payload);
}
