// Spot side of OkxService: plain and algo orders, their history, fills, and
// the spot account-stream events.
#include "common/services/okx_service.h"

#include "common/framework/async.h"
#include "common/framework/debug_printer.h"
#include "common/services/okx/okx_rows.h"
#include "common/services/order/order_service.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

using OkxRows::first;
using OkxRows::integer;
using OkxRows::number;
using OkxRows::text;

namespace {

// The quote currency a spot symbol ends in, longest names first.
QString quoteOf(const QString &symbol)
{
    const QString compact = QString(symbol).remove(QLatin1Char('-')).toUpper();
    if (compact.isEmpty())
        return {};
    for (const char *quote : {"USDT", "USDC", "USD", "BTC", "ETH", "OKB"}) {
        const QLatin1String q(quote);
        if (compact.endsWith(q) && compact.size() > q.size())
            return q;
    }
    return {};
}

bool isQuoteSized(const QString &quote, const QString &side, const QString &tradeQuoteCcy, double price)
{
    return side == QLatin1String("BUY") && price <= 0 && !quote.isEmpty() && !tradeQuoteCcy.isEmpty()
        && quote.toUpper() == tradeQuoteCcy.toUpper();
}

// A take-profit and stop-loss trigger from the record, else from its attached orders.
std::pair<double, double> spotTakeProfitStopLoss(const QVariantMap &raw, const QStringList &tpKeys)
{
    double tp = OkxRows::toDouble(raw.value(QStringLiteral("tpTriggerPx")));
    double sl = OkxRows::toDouble(raw.value(QStringLiteral("slTriggerPx")));
    const QVariant attached = raw.value(QStringLiteral("attachAlgoOrds"));
    if ((tp <= 0 || sl <= 0) && attached.typeId() == QMetaType::QVariantList) {
        for (const QVariantMap &entry : OkxRows::objectsOf(attached)) {
            if (tp > 0 && sl > 0)
                break;
            if (tp <= 0)
                tp = number(entry, tpKeys);
            if (sl <= 0)
                sl = number(entry, {QStringLiteral("slTriggerPx"), QStringLiteral("stopLoss"), QStringLiteral("slPx")});
        }
    }
    return {tp, sl};
}

bool planTypeNamesAlgo(const QString &planType)
{
    const QString lower = planType.toLower();
    for (const char *kind : {"conditional", "trigger", "oco", "move_order_stop"})
        if (lower.contains(QLatin1String(kind)))
            return true;
    return false;
}

QString uniqueKey(const QVariantMap &row)
{
    const QString algoId = RowReaders::trimmed(row.value(QStringLiteral("algoId")));
    if (!algoId.isEmpty())
        return QStringLiteral("algo:") + algoId;
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    if (!orderId.isEmpty())
        return QStringLiteral("ord:") + orderId;
    const QString clientId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    return clientId.isEmpty() ? QString() : QStringLiteral("cl:") + clientId;
}

QVariant rawOr(const QVariantMap &raw, const QStringList &keys, const QVariant &fallback = QString())
{
    const QVariant value = first(raw, keys);
    return RowReaders::isMissing(value) ? fallback : value;
}

} // namespace

QString OkxService::spotAlgoGroupKey(const QVariantMap &raw)
{
    QStringList candidates{RowReaders::trimmed(raw.value(QStringLiteral("algoClOrdId"))),
                           RowReaders::trimmed(raw.value(QStringLiteral("clOrdId")))};
    for (const QVariantMap &entry : OkxRows::objectsOf(raw.value(QStringLiteral("attachAlgoOrds"))))
        candidates << RowReaders::trimmed(entry.value(QStringLiteral("attachAlgoClOrdId")));
    static const QRegularExpression notAlphanumeric(QStringLiteral("[^A-Za-z0-9]"));
    for (const QString &candidate : candidates) {
        QString key = QString(candidate).remove(notAlphanumeric);
        if (key.size() > 32)
            key = key.right(32);
        if (!key.isEmpty())
            return key;
    }
    return {};
}

QVariantMap OkxService::mapSpotOrder(const QVariantMap &raw, OkxSpotOrderOptions options)
{
    const QVariant symbol = rawOr(raw, {QStringLiteral("instId"), QStringLiteral("symbol")}, QVariant());
    const QString side = text(raw, {QStringLiteral("side")}).trimmed().toUpper();
    const QString type =
        text(raw, {QStringLiteral("ordType"), QStringLiteral("algoOrdType"), QStringLiteral("orderType")}).trimmed().toUpper();
    const double explicitTrigger = number(raw, {QStringLiteral("triggerPx"), QStringLiteral("stopPx")});
    const double t0 = explicitTrigger > 0
        ? explicitTrigger
        : number(raw, {QStringLiteral("slTriggerPx"), QStringLiteral("tpTriggerPx")});
    const double size = number(raw, {QStringLiteral("sz"), QStringLiteral("qty")});
    const double filled = number(raw, {QStringLiteral("accFillSz"), QStringLiteral("filledSz"), QStringLiteral("fillSz")});
    const double price = number(raw, {QStringLiteral("px"), QStringLiteral("orderPx"), QStringLiteral("ordPx")});
    const double orderPrice =
        price > 0 ? price : number(raw, {QStringLiteral("slOrdPx"), QStringLiteral("tpOrdPx"), QStringLiteral("ordPx")});
    const double effective = price > 0 ? price : t0 > 0 ? t0 : orderPrice;
    const double fillNotional = number(raw, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional"),
                                             QStringLiteral("accFillNotionalUsd"), QStringLiteral("accFillNotional")});
    double average = number(raw, {QStringLiteral("avgPx"), QStringLiteral("avgPrice"), QStringLiteral("fillPx")});
    if (average <= 0)
        average = filled > 0 && fillNotional > 0 ? fillNotional / filled : 0.0;
    const QString tgtCcyRead = text(raw, {QStringLiteral("tgtCcy"), QStringLiteral("targetCcy")}).trimmed().toLower();
    const QString tradeQuoteCcy = RowReaders::upper(raw.value(QStringLiteral("tradeQuoteCcy")));
    const QString symbolText = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")}).trimmed().toUpper();
    const bool quoteSized = tgtCcyRead == QLatin1String("quote_ccy")
        || isQuoteSized(quoteOf(symbolText), side, tradeQuoteCcy, orderPrice);
    const double targetAmount = number(raw, {QStringLiteral("targetCcyAmt"), QStringLiteral("notionalUsd"),
                                             QStringLiteral("notional"), QStringLiteral("ordNotional")});
    const double inputQuantity = quoteSized && targetAmount > 0 ? targetAmount : size;
    const double baseQty = quoteSized ? (effective > 0 ? inputQuantity / effective : 0.0) : size;
    const double quoteQty = targetAmount > 0 ? targetAmount
        : quoteSized                         ? inputQuantity
        : size > 0 && effective > 0          ? size * effective
                                             : 0.0;
    const QString planType =
        text(raw, {QStringLiteral("algoOrdType"), QStringLiteral("ordType"), QStringLiteral("orderType")}).trimmed().toLower();
    const bool isPlan = options.algo || t0 > 0 || planTypeNamesAlgo(planType);
    const auto [takeProfit, stopLoss] = spotTakeProfitStopLoss(
        raw, {QStringLiteral("tpTriggerPx"), QStringLiteral("takeProfit"), QStringLiteral("tpPx")});
    const double trigger = t0 > 0 ? t0 : takeProfit > 0 ? takeProfit : stopLoss > 0 ? stopLoss : t0;
    const QString status = text(raw, {QStringLiteral("state"), QStringLiteral("status")}).trimmed().toUpper();
    const QVariant attached = raw.value(QStringLiteral("attachAlgoOrds"));
    const QStringList createFirst = {QStringLiteral("cTime"), QStringLiteral("uTime")};
    const QStringList updateFirst = {QStringLiteral("uTime"), QStringLiteral("cTime")};

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("rawSymbol"), symbol);
    row.insert(QStringLiteral("instId"), symbol);
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), spotOrderTypeLabel(planType.isEmpty() ? type : planType.toUpper(), attached,
                                                               isPlan, orderPrice, stopLoss, takeProfit));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("orderPrice"), orderPrice);
    row.insert(QStringLiteral("orderPx"), first(raw, {QStringLiteral("orderPx"), QStringLiteral("ordPx"), QStringLiteral("px")}));
    row.insert(QStringLiteral("ordPx"), first(raw, {QStringLiteral("ordPx"), QStringLiteral("orderPx"), QStringLiteral("px")}));
    row.insert(QStringLiteral("px"), first(raw, {QStringLiteral("px"), QStringLiteral("orderPx"), QStringLiteral("ordPx")}));
    for (const char *key : {"avgPrice", "avgPx", "entryPrice"})
        row.insert(QLatin1String(key), average);
    row.insert(QStringLiteral("qty"), size);
    row.insert(QStringLiteral("baseQty"), baseQty);
    row.insert(QStringLiteral("inputQuantity"), inputQuantity);
    row.insert(QStringLiteral("tgtCcy"), !tgtCcyRead.isEmpty() ? tgtCcyRead
                                         : quoteSized          ? QStringLiteral("quote_ccy")
                                                               : QString());
    row.insert(QStringLiteral("tradeQuoteCcy"), tradeQuoteCcy);
    row.insert(QStringLiteral("quantityUnit"), quoteSized ? QStringLiteral("quote") : QStringLiteral("base"));
    row.insert(QStringLiteral("executedQty"), filled);
    row.insert(QStringLiteral("filledQty"), filled);
    row.insert(QStringLiteral("quoteQty"), quoteQty);
    row.insert(QStringLiteral("quoteExecutedQty"),
               fillNotional > 0 ? fillNotional : filled > 0 && effective > 0 ? filled * effective : 0.0);
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("explicitTriggerPrice"), explicitTrigger);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("attachAlgoOrds"), attached);
    for (const char *key : {"ordId", "clOrdId", "algoClOrdId", "tpOrdPx", "tpTriggerPx", "tpOrdKind", "tpTriggerPxType",
                            "slTriggerPx", "slOrdPx", "slTriggerPxType", "amendPxOnTriggerType"})
        row.insert(QLatin1String(key), raw.value(QLatin1String(key)));
    row.insert(QStringLiteral("okxTickSz"), raw.value(QStringLiteral("tickSz")));
    row.insert(QStringLiteral("tickSz"), raw.value(QStringLiteral("tickSz")));
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), spotStatusLabel(status));
    row.insert(QStringLiteral("time"), integer(raw, options.preferCreateTime ? createFirst : updateFirst));
    row.insert(QStringLiteral("orderId"), first(raw, {QStringLiteral("ordId"), QStringLiteral("algoId")}));
    row.insert(QStringLiteral("clientOrderId"), first(raw, {QStringLiteral("clOrdId"), QStringLiteral("algoClOrdId")}));
    row.insert(QStringLiteral("algoId"), rawOr(raw, {QStringLiteral("algoId")}));
    row.insert(QStringLiteral("planType"), planType);
    row.insert(QStringLiteral("isPlan"), isPlan);
    row.insert(QStringLiteral("isAlgo"), options.algo || isPlan);
    const QString groupKey = spotAlgoGroupKey(raw);
    if (!groupKey.isEmpty()) {
        row.insert(QStringLiteral("groupKey"), groupKey);
        row.insert(QStringLiteral("clientAlgoId"), rawOr(raw, {QStringLiteral("algoClOrdId")}));
    }
    if (options.historyTypeTab && *options.historyTypeTab >= 0 && *options.historyTypeTab <= 2)
        row.insert(QStringLiteral("okxHistoryTypeTab"), *options.historyTypeTab);
    if (options.historyTypeTab == 1)
        row.insert(QStringLiteral("isTpSl"), true);
    return row;
}

QVariantMap OkxService::mapSpotTrade(const QVariantMap &raw)
{
    const double price = number(raw, {QStringLiteral("fillPx"), QStringLiteral("px")});
    const double qty = number(raw, {QStringLiteral("fillSz"), QStringLiteral("sz")});
    const double notional = number(raw, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional")});
    const QString type = text(raw, {QStringLiteral("ordType"), QStringLiteral("orderType")}).trimmed().toUpper();
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(raw, {QStringLiteral("instId"), QStringLiteral("symbol")}));
    row.insert(QStringLiteral("side"), RowReaders::text(raw.value(QStringLiteral("side"))).toUpper());
    row.insert(QStringLiteral("type"), type);
    if (!type.isEmpty())
        row.insert(QStringLiteral("typeLabel"),
                   spotOrderTypeLabel(type, raw.value(QStringLiteral("attachAlgoOrds")), false,
                                      number(raw, {QStringLiteral("px"), QStringLiteral("orderPx"), QStringLiteral("ordPx")}), 0, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), notional > 0 ? notional : qty > 0 && price > 0 ? qty * price : 0.0);
    row.insert(QStringLiteral("fee"), std::abs(OkxRows::toDouble(raw.value(QStringLiteral("fee")))));
    row.insert(QStringLiteral("feeAsset"), rawOr(raw, {QStringLiteral("feeCcy")}));
    row.insert(QStringLiteral("time"), integer(raw, {QStringLiteral("fillTime"), QStringLiteral("uTime"), QStringLiteral("cTime")}));
    row.insert(QStringLiteral("orderId"), raw.value(QStringLiteral("ordId")));
    row.insert(QStringLiteral("tradeId"), first(raw, {QStringLiteral("tradeId"), QStringLiteral("billId")}));
    return row;
}

QCoro::Task<> OkxService::appendSpotAlgoOrders(ApiCredentials credentials, bool history, QList<QVariantMap> &rows)
{
    struct Kind {
        QString ordType;
        std::optional<int> tab;
    };
    const QList<Kind> kinds = history ? QList<Kind>{{QStringLiteral("trigger"), 2},
                                                    {QStringLiteral("move_order_stop"), 2},
                                                    {QStringLiteral("conditional,oco"), 1}}
                                      : QList<Kind>{{QStringLiteral("conditional"), {}},
                                                    {QStringLiteral("trigger"), {}},
                                                    {QStringLiteral("oco"), {}},
                                                    {QStringLiteral("move_order_stop"), {}}};
    const QStringList states = history ? QStringList{QStringLiteral("effective"), QStringLiteral("canceled"),
                                                     QStringLiteral("order_failed")}
                                       : QStringList{QString()};
    const QString path = history ? QStringLiteral("/api/v5/trade/orders-algo-history")
                                 : QStringLiteral("/api/v5/trade/orders-algo-pending");
    QSet<QString> seen;
    for (const QVariantMap &row : rows)
        if (const QString key = uniqueKey(row); !key.isEmpty())
            seen.insert(key);
    for (const Kind &kind : kinds) {
        for (const QString &state : states) {
            OkxQuery query{{QStringLiteral("instType"), QStringLiteral("SPOT")},
                           {QStringLiteral("ordType"), kind.ordType},
                           {QStringLiteral("limit"), QStringLiteral("100")}};
            if (!state.isEmpty())
                query.append({QStringLiteral("state"), state});
            const QString failure = QStringLiteral("OKX fetch spot algo orders error(history=%1,ordType=%2,state=%3): ")
                                        .arg(history ? QStringLiteral("true") : QStringLiteral("false"), kind.ordType, state);
            for (const QVariantMap &record : co_await fetchList(credentials, path, query, failure)) {
                const QVariantMap row = mapSpotOrder(record, {true, kind.tab, history});
                const QString key = uniqueKey(row);
                if (!key.isEmpty()) {
                    if (seen.contains(key))
                        continue;
                    seen.insert(key);
                }
                rows << row;
            }
        }
    }
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchSpotOpenOrders(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    for (const QVariantMap &record : co_await fetchList(
             credentials, QStringLiteral("/api/v5/trade/orders-pending"),
             {{QStringLiteral("instType"), QStringLiteral("SPOT")}, {QStringLiteral("limit"), QStringLiteral("100")}},
             QStringLiteral("OKX fetch spot open orders error: ")))
        rows << mapSpotOrder(record);
    co_await appendSpotAlgoOrders(credentials, false, rows);
    QList<QVariantMap> active;
    for (const QVariantMap &row : rows)
        if (isActiveSpotOrderStatus(RowReaders::text(row.value(QStringLiteral("status")))))
            active << row;
    co_return active;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchSpotOrderHistory(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    // No "ordType" filter: ioc, fok and post-only orders belong to the history too.
    for (const QVariantMap &record : co_await fetchList(
             credentials, QStringLiteral("/api/v5/trade/orders-history"),
             {{QStringLiteral("instType"), QStringLiteral("SPOT")}, {QStringLiteral("limit"), QStringLiteral("100")}},
             QStringLiteral("OKX fetch spot history orders error: ")))
        rows << mapSpotOrder(record, {false, 0, true});
    co_await appendSpotAlgoOrders(credentials, true, rows);
    QList<QVariantMap> finished;
    for (const QVariantMap &row : rows) {
        const QString status = RowReaders::text(row.value(QStringLiteral("status")));
        // An algo order the history lists as effective has triggered: it is done.
        const bool triggered = row.value(QStringLiteral("okxHistoryTypeTab")).toInt() > 0 && status == QLatin1String("EFFECTIVE");
        if (triggered || !isActiveSpotOrderStatus(status))
            finished << row;
    }
    co_return finished;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchSpotTradeHistory(ApiCredentials credentials)
{
    QList<QVariantMap> rows;
    for (const QVariantMap &record : co_await fetchList(
             credentials, QStringLiteral("/api/v5/trade/fills-history"),
             {{QStringLiteral("instType"), QStringLiteral("SPOT")}, {QStringLiteral("limit"), QStringLiteral("100")}},
             QStringLiteral("OKX fetch spot trade history error: ")))
        rows << mapSpotTrade(record);
    co_return rows;
}

// ---- Stream rows -----------------------------------------------------------

QVariantMap OkxService::mapSpotOrderFromWs(const QVariantMap &item, bool algoChannel)
{
    const double price = number(item, {QStringLiteral("px"), QStringLiteral("orderPx")});
    const double qty = OkxRows::toDouble(item.value(QStringLiteral("sz")));
    const double filled = OkxRows::toDouble(item.value(QStringLiteral("accFillSz")));
    const double trigger0 = number(item, {QStringLiteral("triggerPx"), QStringLiteral("slTriggerPx"),
                                          QStringLiteral("tpTriggerPx"), QStringLiteral("stopPx")});
    const QString planType = text(item, {QStringLiteral("algoOrdType"), QStringLiteral("ordType"),
                                         QStringLiteral("tpOrdKind"), QStringLiteral("slOrdKind")})
                                 .trimmed();
    const bool isPlan = algoChannel || trigger0 > 0 || planTypeNamesAlgo(planType);
    const auto [takeProfit, stopLoss] = spotTakeProfitStopLoss(
        item, {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"), QStringLiteral("takeProfit"), QStringLiteral("tpPx")});
    const double trigger = trigger0 > 0 ? trigger0 : takeProfit > 0 ? takeProfit : stopLoss > 0 ? stopLoss : trigger0;
    const double reference = price > 0 ? price
        : trigger0 > 0                 ? trigger0
                                       : number(item, {QStringLiteral("slOrdPx"), QStringLiteral("tpOrdPx"), QStringLiteral("ordPx")});
    const double notional = number(item, {QStringLiteral("notionalUsd"), QStringLiteral("notional"), QStringLiteral("ordNotional")});
    const double fillNotional = number(item, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional"),
                                              QStringLiteral("accFillNotionalUsd"), QStringLiteral("accFillNotional")});
    const QString type =
        text(item, {QStringLiteral("ordType"), QStringLiteral("algoOrdType"), QStringLiteral("orderType")}).toUpper();
    const QString status = text(item, {QStringLiteral("state"), QStringLiteral("status")}).toUpper();

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(item, {QStringLiteral("instId"), QStringLiteral("symbol")}));
    row.insert(QStringLiteral("side"), RowReaders::text(item.value(QStringLiteral("side"))).toUpper());
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"),
               spotOrderTypeLabel(planType.isEmpty() ? type : planType.toUpper(), {}, isPlan, price, 0, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("executedQty"), filled);
    row.insert(QStringLiteral("filledQty"), filled);
    row.insert(QStringLiteral("quoteQty"), notional > 0 ? notional : qty > 0 && reference > 0 ? qty * reference : 0.0);
    row.insert(QStringLiteral("quoteExecutedQty"),
               fillNotional > 0 ? fillNotional : filled > 0 && reference > 0 ? filled * reference : 0.0);
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), orderStatusLabel(status));
    row.insert(QStringLiteral("time"), integer(item, {QStringLiteral("uTime"), QStringLiteral("cTime")}));
    row.insert(QStringLiteral("orderId"), first(item, {QStringLiteral("ordId"), QStringLiteral("algoId")}));
    row.insert(QStringLiteral("clientOrderId"), first(item, {QStringLiteral("clOrdId"), QStringLiteral("algoClOrdId")}));
    row.insert(QStringLiteral("algoId"), rawOr(item, {QStringLiteral("algoId")}));
    row.insert(QStringLiteral("planType"), planType);
    row.insert(QStringLiteral("isPlan"), isPlan);
    row.insert(QStringLiteral("isAlgo"), isPlan);
    return row;
}

QVariantMap OkxService::mapSpotTradeFromWs(const QVariantMap &item, bool algoChannel)
{
    const double price = OkxRows::toDouble(item.value(QStringLiteral("fillPx")));
    const double qty = OkxRows::toDouble(item.value(QStringLiteral("fillSz")));
    const double notional = number(item, {QStringLiteral("fillNotionalUsd"), QStringLiteral("fillNotional")});
    const QString type = text(item, {QStringLiteral("ordType"), QStringLiteral("orderType")}).toUpper();
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(item, {QStringLiteral("instId"), QStringLiteral("symbol")}));
    row.insert(QStringLiteral("side"), RowReaders::text(item.value(QStringLiteral("side"))).toUpper());
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), spotOrderTypeLabel(type, {}, algoChannel, 0, 0, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), notional > 0 ? notional : qty > 0 && price > 0 ? qty * price : 0.0);
    // The absolute value, as in the REST fills: OKX sends a charged fee negative.
    row.insert(QStringLiteral("fee"), std::abs(OkxRows::toDouble(item.value(QStringLiteral("fee")))));
    row.insert(QStringLiteral("feeAsset"), rawOr(item, {QStringLiteral("feeCcy")}));
    row.insert(QStringLiteral("time"),
               integer(item, {QStringLiteral("fillTime"), QStringLiteral("uTime"), QStringLiteral("cTime")}));
    row.insert(QStringLiteral("orderId"), item.value(QStringLiteral("ordId")));
    row.insert(QStringLiteral("tradeId"), first(item, {QStringLiteral("tradeId"), QStringLiteral("fillTradeId")}));
    return row;
}

void OkxService::handleSpotUserWsEvent(const QString &accountKey, const QString &channel,
                                       const QList<QVariantMap> &data, OrderService &orders)
{
    if (data.isEmpty() || (channel != QLatin1String("orders") && channel != QLatin1String("orders-algo")))
        return;
    const bool algoChannel = channel == QLatin1String("orders-algo");
    const QString label = orders.wsResolveAccountLabel(accountKey);
    const auto decorated = [&](const QVariantMap &row) {
        return orders.wsDecorateOrders({row}, accountKey, label, platformName()).first();
    };
    for (const QVariantMap &item : data) {
        const QVariantMap row = decorated(mapSpotOrderFromWs(item, algoChannel));
        if (isActiveSpotOrderStatus(RowReaders::text(row.value(QStringLiteral("status"))))) {
            orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
        } else {
            orders.wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::spotOrderHistory, accountKey, row);
        }
        if (OkxRows::toDouble(item.value(QStringLiteral("fillSz"))) > 0
            && OkxRows::toDouble(item.value(QStringLiteral("fillPx"))) > 0)
            orders.wsUpsertOrderByAccount(OrderListKind::spotTradeHistory, accountKey,
                                          decorated(mapSpotTradeFromWs(item, algoChannel)));
    }
}
