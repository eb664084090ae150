#include "core/accounts/account_stream_events.h"

#include "core/accounts/account_balances.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_ws_adapter_base.h"

#include <cmath>

namespace AccountStreamEvents {

namespace {

QString lowerTrimmed(const QVariant &value)
{
    return RowReaders::trimmed(value).toLower();
}

std::optional<QVariantMap> decodedMap(const QVariant &frame)
{
    const QVariant decoded = OrderWsAdapterBase::decodeWsPayload(frame);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return decoded.toMap();
}

bool isNonEmptyList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty();
}

QString binanceEventType(const QVariant &frame)
{
    const std::optional<QVariantMap> event = OrderWsAdapterBase::eventPayload(frame);
    return event ? RowReaders::trimmed(event->value(QStringLiteral("e"))) : QString();
}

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

bool isHtxSpotOrderOrTradePayload(const QVariant &frame)
{
    const QVariant decoded = OrderWsAdapterBase::decodeWsPayload(frame);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = decoded.toMap();
    const QString channel =
        RowReaders::firstNonEmptyText(map, {QStringLiteral("ch"), QStringLiteral("topic")}).toLower();
    for (const char *marker : {"orders", "trade.clearing", "matchresults", "trade"})
        if (channel.contains(QLatin1String(marker)))
            return true;
    const QVariant body = RowReaders::firstPresent(map, {QStringLiteral("data"), QStringLiteral("tick"),
                                                         QStringLiteral("detail")});
    if (body.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap fields = body.toMap();
    for (const char *id : {"orderId", "order-id", "trade-id", "tradeId"})
        if (fields.contains(QLatin1String(id)))
            return true;
    return false;
}

bool isBybitSpotOrderOrExecPayload(const QVariant &frame)
{
    const std::optional<QVariantMap> map = decodedMap(frame);
    if (!map)
        return false;
    const QString topic = lowerTrimmed(map->value(QStringLiteral("topic")));
    if (!topic.startsWith(QLatin1String("order")) && !topic.startsWith(QLatin1String("execution")))
        return false;
    const QVariantList rows = AccountBalances::asList(map->value(QStringLiteral("data")));
    if (rows.isEmpty())
        return true;
    for (const QVariant &row : rows) {
        if (row.typeId() != QMetaType::QVariantMap)
            continue;
        const QString category = lowerTrimmed(row.toMap().value(QStringLiteral("category")));
        if (category.isEmpty() || category == QLatin1String("spot"))
            return true;
    }
    return false;
}

bool isOkxSpotOrderPayload(const QVariant &frame)
{
    const std::optional<QVariantMap> map = decodedMap(frame);
    if (!map)
        return false;
    const QString channel = lowerTrimmed(map->value(QStringLiteral("arg")).toMap().value(QStringLiteral("channel")));
    return (channel == QLatin1String("orders") || channel == QLatin1String("orders-algo"))
           && isNonEmptyList(map->value(QStringLiteral("data")));
}

bool isBinanceBalanceAffectingPayload(const QVariant &frame, bool futures)
{
    const QString type = binanceEventType(frame);
    const QStringList types = futures ? QStringList{QStringLiteral("ACCOUNT_UPDATE"),
                                                    QStringLiteral("ORDER_TRADE_UPDATE"), QStringLiteral("MARGIN_CALL")}
                                      : QStringList{QStringLiteral("outboundAccountPosition"),
                                                    QStringLiteral("balanceUpdate"), QStringLiteral("executionReport"),
                                                    QStringLiteral("listStatus")};
    return !type.isEmpty() && types.contains(type);
}

bool isBinanceSpotOrderPayload(const QVariant &frame)
{
    const QString type = binanceEventType(frame);
    return type == QLatin1String("executionReport") || type == QLatin1String("listStatus");
}

bool isBinanceListenKeyExpiredEvent(const QVariant &frame, const std::optional<QString> &sessionListenKey)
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

bool isBitgetSpotOrderPayload(const QVariant &frame)
{
    const std::optional<QVariantMap> map = decodedMap(frame);
    if (!map)
        return false;
    const QVariantMap arg = map->value(QStringLiteral("arg")).toMap();
    const QString channel = lowerTrimmed(arg.value(QStringLiteral("channel")));
    return RowReaders::upper(arg.value(QStringLiteral("instType"))) == QLatin1String("SPOT")
           && (channel == QLatin1String("orders") || channel == QLatin1String("orders-algo"))
           && isNonEmptyList(map->value(QStringLiteral("data")));
}

QList<QVariantMap> extractBitgetSpotOrderRows(const QVariant &frame)
{
    QList<QVariantMap> rows;
    const std::optional<QVariantMap> map = decodedMap(frame);
    if (!map || map->value(QStringLiteral("data")).typeId() != QMetaType::QVariantList)
        return rows;
    for (const QVariant &item : map->value(QStringLiteral("data")).toList())
        if (item.typeId() == QMetaType::QVariantMap)
            rows << item.toMap();
    return rows;
}

bool isBitgetSpotOpenLikeStatus(const QVariantMap &row)
{
    const QString status = RowReaders::firstNonEmptyText(row, {QStringLiteral("status"), QStringLiteral("state"),
                                                               QStringLiteral("orderStatus")})
                               .toLower();
    for (const char *closed : {"cancel", "filled", "fail", "reject", "expire", "closed", "done"})
        if (status.contains(QLatin1String(closed)))
            return false;
    return true;
}

bool existsBitgetSpotOpenOrderRecord(const QList<QVariantMap> &localOpenOrders, const QString &accountKey,
                                     const QVariantMap &row)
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

} // namespace AccountStreamEvents
