// The user-stream entry of HtxService: every frame of an account's HTX user
// socket, decoded and handed to the futures or spot handling.
#include "exchanges/htx/htx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"

void HtxService::handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures)
{
    const QVariant decoded = decodeWsPayload(message);
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (decoded.typeId() != QMetaType::QVariantMap || accountKey.trimmed().isEmpty() || !orders)
        return;
    const QVariantMap frame = decoded.toMap();
    if (!futures) {
        handleSpotUserWsEvent(*orders, accountKey, frame);
        return;
    }
    // Authentication replies, acknowledgements and pings carry another "op".
    const QVariant op = frame.value(QStringLiteral("op"));
    if (!RowReaders::isMissing(op) && RowReaders::text(op) != QLatin1String("notify"))
        return;
    const QString topic = RowReaders::trimmed(frame.value(QStringLiteral("topic"))).toLower();
    if (topic.startsWith(QLatin1String("positions_")) || topic.startsWith(QLatin1String("positions.")))
        handleFuturesPositionPush(*orders, accountKey, frame);
    else if (topic.startsWith(QLatin1String("orders_")) || topic.startsWith(QLatin1String("orders."))
             || topic.startsWith(QLatin1String("trigger_order_")) || topic.startsWith(QLatin1String("trigger_order.")))
        handleFuturesOrderPush(*orders, accountKey, frame, topic.contains(QLatin1String("trigger_order")));
    else if (topic.contains(QLatin1String("order")))
        orders->refresher().scheduleFuturesOpenOrdersRefresh(accountKey, true);
}
