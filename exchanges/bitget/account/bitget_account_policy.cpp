#include "exchanges/bitget/account/bitget_account_policy.h"

#include "core/accounts/account_balances.h"
#include "core/accounts/account_stream_events.h"
#include "core/exchange_kit/row_readers.h"

#include <cmath>

namespace {

// Two values agree when either is unknown or they are equal.
bool agrees(const QString &a, const QString &b)
{
    return a.isEmpty() || b.isEmpty() || a == b;
}

bool amountsAgree(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b || *a <= 0 || *b <= 0)
        return true;
    return std::abs(*a - *b) <= 1e-8;
}

QString upperOfFirst(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::firstNonEmptyText(row, keys).toUpper();
}

std::optional<double> decimalOfFirst(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::number(RowReaders::firstPresent(row, keys));
}

} // namespace

bool BitgetAccountPolicy::refetchesSpotOpenOrdersAfter(const QVariant &message,
                                                       const QList<QVariantMap> &localOpenOrders,
                                                       const QString &accountKey) const
{
    if (!isSpotOrderPayload(message))
        return false;
    for (const QVariantMap &row : extractSpotOrderRows(message))
        if (isSpotOpenLikeStatus(row) && !existsSpotOpenOrderRecord(localOpenOrders, accountKey, row))
            return true;
    return false;
}

QString BitgetAccountPolicy::spotPermissionMissingTextKey() const
{
    return QStringLiteral("spot_trading_not_enabled_short");
}

bool BitgetAccountPolicy::isSpotOrderPayload(const QVariant &frame)
{
    const std::optional<QVariantMap> map = AccountStreamEvents::decodedMap(frame);
    if (!map)
        return false;
    const QVariantMap arg = map->value(QStringLiteral("arg")).toMap();
    const QString channel = RowReaders::trimmed(arg.value(QStringLiteral("channel"))).toLower();
    return RowReaders::upper(arg.value(QStringLiteral("instType"))) == QLatin1String("SPOT")
           && (channel == QLatin1String("orders") || channel == QLatin1String("orders-algo"))
           && AccountStreamEvents::isNonEmptyList(map->value(QStringLiteral("data")));
}

QList<QVariantMap> BitgetAccountPolicy::extractSpotOrderRows(const QVariant &frame)
{
    return AccountStreamEvents::dataRows(frame);
}

bool BitgetAccountPolicy::isSpotOpenLikeStatus(const QVariantMap &row)
{
    const QString status = RowReaders::firstNonEmptyText(row, {QStringLiteral("status"), QStringLiteral("state"),
                                                               QStringLiteral("orderStatus")})
                               .toLower();
    for (const char *closed : {"cancel", "filled", "fail", "reject", "expire", "closed", "done"})
        if (status.contains(QLatin1String(closed)))
            return false;
    return true;
}

bool BitgetAccountPolicy::existsSpotOpenOrderRecord(const QList<QVariantMap> &localOpenOrders,
                                                    const QString &accountKey, const QVariantMap &row)
{
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    const QString clientId = RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOid"),
                                                                 QStringLiteral("clientOrderId")});
    const QString symbol = upperOfFirst(row, {QStringLiteral("instId"), QStringLiteral("symbol")});
    const QString side = RowReaders::upper(row.value(QStringLiteral("side")));
    for (const QVariantMap &local : localOpenOrders) {
        if (RowReaders::trimmed(local.value(QStringLiteral("accountKey"))) != accountKey
            || RowReaders::upper(local.value(QStringLiteral("platform"))) != QLatin1String("BITGET"))
            continue;
        if (!orderId.isEmpty() && orderId == RowReaders::trimmed(local.value(QStringLiteral("orderId"))))
            return true;
        if (!clientId.isEmpty() && clientId == RowReaders::trimmed(local.value(QStringLiteral("clientOrderId"))))
            return true;
        if (symbol.isEmpty() || !agrees(RowReaders::upper(local.value(QStringLiteral("side"))), side))
            continue;
        if (RowReaders::flag(local, QStringLiteral("__localOptimisticAmend"))) {
            // An amend shows locally before the exchange confirms it.
            if (upperOfFirst(local, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")}) == symbol
                && agrees(RowReaders::upper(local.value(QStringLiteral("type"))),
                          upperOfFirst(row, {QStringLiteral("orderType"), QStringLiteral("ordType")}))
                && amountsAgree(decimalOfFirst(local, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                                       QStringLiteral("px")}),
                                decimalOfFirst(row, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                                     QStringLiteral("executePrice")}))
                && amountsAgree(decimalOfFirst(local, {QStringLiteral("qty")}),
                                decimalOfFirst(row, {QStringLiteral("newSize"), QStringLiteral("size")})))
                return true;
            continue;
        }
        if (orderId.isEmpty() && clientId.isEmpty()
            && RowReaders::upper(local.value(QStringLiteral("symbol"))) == symbol
            && agrees(upperOfFirst(local,
                                   {QStringLiteral("type"), QStringLiteral("rawType"), QStringLiteral("orderType")}),
                      upperOfFirst(row, {QStringLiteral("orderType"), QStringLiteral("type")}))
            && amountsAgree(AccountBalances::parseNumeric(local.value(QStringLiteral("price"))),
                            AccountBalances::parseNumeric(row.value(QStringLiteral("price")))))
            return true;
    }
    return false;
}
