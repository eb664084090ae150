#include "exchanges/htx/account/htx_account_policy.h"

#include "core/accounts/account_stream_events.h"
#include "core/exchange_kit/row_readers.h"

bool HtxAccountPolicy::refetchesBalancesAfter(const QVariant &message, bool futures) const
{
    return !futures && isSpotOrderOrTradePayload(message);
}

QString HtxAccountPolicy::spotPermissionMissingTextKey() const
{
    return QStringLiteral("spot_margin_trading_permission_not_enabled");
}

bool HtxAccountPolicy::isSpotOrderOrTradePayload(const QVariant &frame)
{
    const std::optional<QVariantMap> map = AccountStreamEvents::decodedMap(frame);
    if (!map)
        return false;
    const QString channel =
        RowReaders::firstNonEmptyText(*map, {QStringLiteral("ch"), QStringLiteral("topic")}).toLower();
    for (const char *marker : {"orders", "trade.clearing", "matchresults", "trade"})
        if (channel.contains(QLatin1String(marker)))
            return true;
    const QVariant body = RowReaders::firstPresent(*map, {QStringLiteral("data"), QStringLiteral("tick"),
                                                          QStringLiteral("detail")});
    if (body.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap fields = body.toMap();
    for (const char *id : {"orderId", "order-id", "trade-id", "tradeId"})
        if (fields.contains(QLatin1String(id)))
            return true;
    return false;
}
