#include "exchanges/binance/account/binance_account_policy.h"

#include "core/accounts/account_balances.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_ws_adapter_base.h"

using namespace std::chrono_literals;

namespace {

QString eventType(const QVariant &frame)
{
    const std::optional<QVariantMap> event = OrderWsAdapterBase::eventPayload(frame);
    return event ? RowReaders::trimmed(event->value(QStringLiteral("e"))) : QString();
}

} // namespace

bool BinanceAccountPolicy::endsStream(const QVariant &message, const std::optional<QString> &listenKey) const
{
    return isListenKeyExpiredEvent(message, listenKey);
}

std::chrono::seconds BinanceAccountPolicy::orderPollInterval(bool futures) const
{
    return futures ? AccountPolicy::orderPollInterval(futures) : 3s;
}

std::chrono::seconds BinanceAccountPolicy::balancePollInterval(bool futures) const
{
    return futures ? AccountPolicy::balancePollInterval(futures) : 5s;
}

std::optional<double> BinanceAccountPolicy::floatingPnl(const QVariant &message, bool futures) const
{
    return futures ? futuresFloatingPnl(message) : std::nullopt;
}

bool BinanceAccountPolicy::refetchesBalancesAfter(const QVariant &message, bool futures) const
{
    return isBalanceAffectingPayload(message, futures);
}

bool BinanceAccountPolicy::refetchesSpotOpenOrdersAfter(const QVariant &message, const QList<QVariantMap> &,
                                                        const QString &) const
{
    return isSpotOrderPayload(message);
}

QString BinanceAccountPolicy::spotPermissionMissingTextKey() const
{
    return QStringLiteral("spot_margin_trading_permission_not_enabled");
}

bool BinanceAccountPolicy::isBalanceAffectingPayload(const QVariant &frame, bool futures)
{
    const QString type = eventType(frame);
    const QStringList types = futures ? QStringList{QStringLiteral("ACCOUNT_UPDATE"),
                                                    QStringLiteral("ORDER_TRADE_UPDATE"), QStringLiteral("MARGIN_CALL")}
                                      : QStringList{QStringLiteral("outboundAccountPosition"),
                                                    QStringLiteral("balanceUpdate"), QStringLiteral("executionReport"),
                                                    QStringLiteral("listStatus")};
    return !type.isEmpty() && types.contains(type);
}

bool BinanceAccountPolicy::isSpotOrderPayload(const QVariant &frame)
{
    const QString type = eventType(frame);
    return type == QLatin1String("executionReport") || type == QLatin1String("listStatus");
}

bool BinanceAccountPolicy::isListenKeyExpiredEvent(const QVariant &frame,
                                                   const std::optional<QString> &sessionListenKey)
{
    const std::optional<QVariantMap> event = OrderWsAdapterBase::eventPayload(frame);
    if (!event)
        return false;
    const QString type = RowReaders::firstNonEmptyText(*event, {QStringLiteral("e"), QStringLiteral("event")});
    if (type != QLatin1String("listenKeyExpired") && type != QLatin1String("eventStreamTerminated"))
        return false;
    // A late frame about a key this session no longer uses changes nothing.
    const QString named = RowReaders::firstNonEmptyText(*event,
                                                        {QStringLiteral("listenKey"), QStringLiteral("listen_key")});
    const QString current = sessionListenKey.value_or(QString()).trimmed();
    return named.isEmpty() || current.isEmpty() || named == current;
}

std::optional<double> BinanceAccountPolicy::futuresFloatingPnl(const QVariant &frame)
{
    QVariantMap payload = frame.toMap();
    if (payload.value(QStringLiteral("event")).typeId() == QMetaType::QVariantMap)
        payload = payload.value(QStringLiteral("event")).toMap();
    if (payload.value(QStringLiteral("e")).toString().trimmed() != QLatin1String("ACCOUNT_UPDATE"))
        return std::nullopt;
    const QVariantMap account = payload.value(QStringLiteral("a")).toMap();
    if (!account.contains(QStringLiteral("P")))
        return std::nullopt;
    double sum = 0;
    for (const QVariant &position : account.value(QStringLiteral("P")).toList())
        sum += AccountBalances::parseNumeric(position.toMap().value(QStringLiteral("up"))).value_or(0.0);
    return sum;
}
