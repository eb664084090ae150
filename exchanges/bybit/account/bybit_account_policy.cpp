#include "exchanges/bybit/account/bybit_account_policy.h"

#include "core/accounts/account_balances.h"
#include "core/accounts/account_stream_events.h"
#include "core/exchange_kit/row_readers.h"
#include "exchanges/bybit/market/bybit_heartbeat.h"

void BybitAccountPolicy::addUserSocketHeartbeat(WsConnectOptions &options) const
{
    options = BybitHeartbeat::added(std::move(options));
}

std::chrono::seconds BybitAccountPolicy::orderPollInterval(bool futures) const
{
    return futures ? AccountPolicy::orderPollInterval(futures) : std::chrono::seconds(5);
}

bool BybitAccountPolicy::refetchesBalancesAfter(const QVariant &message, bool futures) const
{
    return !futures && isSpotOrderOrExecPayload(message);
}

bool BybitAccountPolicy::isSpotOrderOrExecPayload(const QVariant &frame)
{
    const std::optional<QVariantMap> map = AccountStreamEvents::decodedMap(frame);
    if (!map)
        return false;
    const QString topic = RowReaders::trimmed(map->value(QStringLiteral("topic"))).toLower();
    if (!topic.startsWith(QLatin1String("order")) && !topic.startsWith(QLatin1String("execution")))
        return false;
    const QVariantList rows = AccountBalances::asList(map->value(QStringLiteral("data")));
    if (rows.isEmpty())
        return true;
    for (const QVariant &row : rows) {
        if (row.typeId() != QMetaType::QVariantMap)
            continue;
        const QString category = RowReaders::trimmed(row.toMap().value(QStringLiteral("category"))).toLower();
        if (category.isEmpty() || category == QLatin1String("spot"))
            return true;
    }
    return false;
}
