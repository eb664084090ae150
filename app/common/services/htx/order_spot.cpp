// Spot user-stream events of HtxService: order pushes of the "orders#"
// channels and fills of the "trade.clearing#" channels of the v2 socket.
#include "common/services/htx_service.h"

#include "common/i18n/translation.h"
#include "common/services/order/order_service.h"
#include "common/utils/row_readers.h"

namespace {

QVariant firstOf(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const QVariant value = map.value(QLatin1String(key)); !RowReaders::isMissing(value))
            return value;
    return {};
}

double numberOf(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    return RowReaders::toDouble(firstOf(map, keys));
}

qint64 timeOf(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    const QVariant value = firstOf(map, keys);
    if (value.typeId() == QMetaType::Double)
        return static_cast<qint64>(value.toDouble());
    bool ok = false;
    const qint64 time = RowReaders::trimmed(value).toLongLong(&ok);
    return ok ? time : 0;
}

// The side as pushed, "BUY" or "SELL", else from the type field alone; the
// side reader never asks the type reader back.
QString sideOf(const QVariantMap &item)
{
    const QString raw = RowReaders::upper(firstOf(item, {"side", "orderSide"}));
    if (raw == QLatin1String("BUY") || raw == QLatin1String("SELL"))
        return raw;
    return RowReaders::upper(firstOf(item, {"orderType", "type", "order-type"})).startsWith(QLatin1String("SELL"))
        ? QStringLiteral("SELL")
        : QStringLiteral("BUY");
}

QString typeOf(const QVariantMap &item)
{
    const QString given = RowReaders::upper(firstOf(item, {"orderType", "type", "order-type"}));
    if (!given.isEmpty())
        return given;
    const bool priced = numberOf(item, {"price", "orderPrice"}) > 0;
    return sideOf(item) + (priced ? QStringLiteral("_LIMIT") : QStringLiteral("_MARKET"));
}

QString typeLabel(const QString &type, double triggerPrice)
{
    const bool limit = type.toUpper().contains(QLatin1String("LIMIT"));
    if (triggerPrice > 0 || type.contains(QLatin1String("STOP")) || type.contains(QLatin1String("TRIGGER")))
        return i18n(limit ? QStringLiteral("conditional_limit_order_label") : QStringLiteral("conditional_market_order_label"));
    return i18n(limit ? QStringLiteral("limit_label") : QStringLiteral("market_label"));
}

QString statusLabel(const QString &status)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("NEW"), QStringLiteral("unfilled_label")},
        {QStringLiteral("SUBMITTED"), QStringLiteral("unfilled_label")},
        {QStringLiteral("CREATED"), QStringLiteral("unfilled_label")},
        {QStringLiteral("PARTIAL_FILLED"), QStringLiteral("partially_filled_label")},
        {QStringLiteral("PARTIALLY_FILLED"), QStringLiteral("partially_filled_label")},
        {QStringLiteral("FILLED"), QStringLiteral("filled_label")},
        {QStringLiteral("CANCELED"), QStringLiteral("canceled_label")},
        {QStringLiteral("CANCELLED"), QStringLiteral("canceled_label")},
        {QStringLiteral("REJECTED"), QStringLiteral("rejected_label")},
        {QStringLiteral("UNTRIGGERED"), QStringLiteral("waiting_trigger_label")},
        {QStringLiteral("TRIGGERED"), QStringLiteral("triggered_label")},
    };
    const auto key = keys.constFind(status.toUpper());
    return key == keys.constEnd() ? status : i18n(*key);
}

QVariantList pushedItems(const QVariantMap &message)
{
    const QVariant data = firstOf(message, {"data", "tick", "detail"});
    QVariantList items;
    if (data.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : data.toList())
            if (entry.typeId() == QMetaType::QVariantMap)
                items << entry;
        return items;
    }
    if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
        const QVariant inner = firstOf(data.toMap(), {"list", "orders", "data"});
        if (inner.typeId() == QMetaType::QVariantList)
            return pushedItems({{QStringLiteral("data"), inner}});
        return {data};
    }
    if (!RowReaders::isMissing(firstOf(message, {"orderId", "order-id"})))
        return {message};
    return {};
}

} // namespace

QString HtxService::resolveHtxSpotOrderStatus(const QVariantMap &item)
{
    return RowReaders::upper(firstOf(item, {"orderStatus", "status", "state", "order-state"})).replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool HtxService::isActiveHtxSpotStatus(const QString &status)
{
    static const QSet<QString> active{QStringLiteral("NEW"),          QStringLiteral("SUBMITTED"),
                                      QStringLiteral("CREATED"),      QStringLiteral("PARTIAL_FILLED"),
                                      QStringLiteral("PARTIALLY_FILLED"), QStringLiteral("OPEN"),
                                      QStringLiteral("UNTRIGGERED"),  QStringLiteral("TRIGGERED")};
    return active.contains(status.toUpper());
}

QVariantMap HtxService::mapSpotOrderFromWs(const QVariantMap &item)
{
    const QString type = typeOf(item);
    const QString status = resolveHtxSpotOrderStatus(item);
    const double trigger = numberOf(item, {"triggerPrice", "stopPrice", "trigger-price"});
    const double filled = numberOf(item, {"filledAmount", "filledSize", "filled-amount", "field-amount"});
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), firstOf(item, {"symbol", "symbolCode", "contract_code"}));
    row.insert(QStringLiteral("side"), sideOf(item));
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), typeLabel(type, trigger));
    row.insert(QStringLiteral("price"), numberOf(item, {"price", "orderPrice", "order-price"}));
    row.insert(QStringLiteral("qty"), numberOf(item, {"amount", "orderSize", "order-size"}));
    row.insert(QStringLiteral("executedQty"), filled);
    row.insert(QStringLiteral("filledQty"), filled);
    row.insert(QStringLiteral("quoteQty"), numberOf(item, {"orderValue", "field-cash-amount"}));
    row.insert(QStringLiteral("quoteExecutedQty"), numberOf(item, {"field-cash-amount"}));
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), statusLabel(status));
    row.insert(QStringLiteral("time"), timeOf(item, {"orderCreateTime", "created-at", "createdAt", "ts"}));
    row.insert(QStringLiteral("orderId"), firstOf(item, {"orderId", "order-id"}));
    row.insert(QStringLiteral("clientOrderId"), firstOf(item, {"clientOrderId", "client-order-id"}));
    row.insert(QStringLiteral("isPlan"), trigger > 0 || type.contains(QLatin1String("STOP")) || type.contains(QLatin1String("TRIGGER")));
    row.insert(QStringLiteral("planType"), type);
    return row;
}

QVariantMap HtxService::mapSpotTradeFromWs(const QVariantMap &item)
{
    const double qty = numberOf(item, {"tradeVolume", "filledAmount", "field-amount"});
    const double price = numberOf(item, {"tradePrice", "price", "field-price"});
    const double turnover = numberOf(item, {"tradeTurnover", "field-cash-amount"});
    const QString type = typeOf(item);
    const QVariant feeAsset = firstOf(item, {"fee-currency", "feeCurrency", "symbolQuote"});
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), firstOf(item, {"symbol", "symbolCode", "contract_code"}));
    row.insert(QStringLiteral("side"), sideOf(item));
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), typeLabel(type, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), turnover > 0 ? turnover : (qty > 0 && price > 0 ? qty * price : 0.0));
    row.insert(QStringLiteral("fee"), numberOf(item, {"filled-fees", "filledFees", "fee", "trade-fee", "tradeFee", "transactFee"}));
    row.insert(QStringLiteral("feeAsset"), RowReaders::isMissing(feeAsset) ? QVariant(QString()) : feeAsset);
    row.insert(QStringLiteral("time"), timeOf(item, {"tradeTime", "trade-time", "ts"}));
    row.insert(QStringLiteral("orderId"), firstOf(item, {"orderId", "order-id"}));
    row.insert(QStringLiteral("tradeId"), firstOf(item, {"tradeId", "trade-id", "match-id"}));
    return row;
}

void HtxService::handleSpotUserWsEvent(OrderService &orders, const QString &accountKey, const QVariantMap &message)
{
    const QString channel = RowReaders::trimmed(firstOf(message, {"ch", "topic"})).toLower();
    if (channel.isEmpty() || !(channel.contains(QLatin1String("order")) || channel.contains(QLatin1String("trade"))))
        return;
    const bool tradeChannel = channel.contains(QLatin1String("trade"));
    const QString label = orders.wsResolveAccountLabel(accountKey);
    for (const QVariant &entry : pushedItems(message)) {
        const QVariantMap item = entry.toMap();
        if (!tradeChannel) {
            const QVariantMap row =
                orders.wsDecorateOrders({mapSpotOrderFromWs(item)}, accountKey, label, platformName()).first();
            if (isActiveHtxSpotStatus(RowReaders::upper(row.value(QStringLiteral("status"))))) {
                orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
            } else {
                orders.wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
                orders.wsUpsertOrderByAccount(OrderListKind::spotOrderHistory, accountKey, row);
            }
        }
        const QVariantMap trade = mapSpotTradeFromWs(item);
        if (RowReaders::toDouble(trade.value(QStringLiteral("qty"))) <= 0)
            continue;
        orders.wsUpsertOrderByAccount(OrderListKind::spotTradeHistory, accountKey,
                                      orders.wsDecorateOrders({trade}, accountKey, label, platformName()).first());
    }
}
