#include "exchanges/okx/account/okx_account_policy.h"

#include "core/accounts/account_stream_events.h"
#include "core/exchange_kit/row_readers.h"

bool OkxAccountPolicy::refetchesBalancesAfter(const QVariant &message, bool futures) const
{
    return !futures && isSpotOrderPayload(message);
}

bool OkxAccountPolicy::isSpotOrderPayload(const QVariant &frame)
{
    const std::optional<QVariantMap> map = AccountStreamEvents::decodedMap(frame);
    if (!map)
        return false;
    const QString channel =
        RowReaders::trimmed(map->value(QStringLiteral("arg")).toMap().value(QStringLiteral("channel"))).toLower();
    return (channel == QLatin1String("orders") || channel == QLatin1String("orders-algo"))
           && AccountStreamEvents::isNonEmptyList(map->value(QStringLiteral("data")));
}
