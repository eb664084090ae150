// Swap side of OkxService: positions and their history, plain and algo
// orders with their history, and the account-stream events of both markets'
// dispatch (the spot handler lives in order_spot.cpp).
#include "common/services/okx_service.h"

#include "common/framework/app_error.h"
#include "common/framework/async.h"
#include "common/framework/debug_printer.h"
#include "common/i18n/translation.h"
#include "common/services/okx/okx_rows.h"
#include "common/services/order/order_service.h"
#include "common/utils/general_utils.h"

#include <QJsonDocument>
#include <QSet>

#include <cmath>

using OkxRows::first;
using OkxRows::integer;
using OkxRows::number;
using OkxRows::text;

namespace {


// The value when above 0, else the fallback.
double positiveOr(double value, double fallback)
{
    return value > 0 ? value : fallback;
}

struct AlgoPlan {
    QString path;
    QStringList kinds;
    QStringList states; // empty: no "state" parameter
};

QString jsonText(const QList<QVariantMap> &rows)
{
    QVariantList list;
    for (const QVariantMap &row : rows)
        list << row;
    return QString::fromUtf8(QJsonDocument::fromVariant(list).toJson(QJsonDocument::Compact));
}

QSet<QString> fetchedAlgoOrderIds(const QVariantMap &row)
{
    QSet<QString> ids;
    for (const char *key : {"orderId", "clientOrderId", "algoId", "clientAlgoId", "ordId", "clOrdId", "algoClOrdId",
                            "attachAlgoClOrdId"}) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (!id.isEmpty())
            ids.insert(id);
    }
    return ids;
}

// Take-profit and stop-loss of a swap record: its own fields, else the first
// attached algo orders that carry them.
std::pair<double, double> takeProfitStopLoss(const QVariantMap &raw)
{
    double tp = number(raw, {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"), QStringLiteral("takeProfit")});
    double sl = number(raw, {QStringLiteral("slTriggerPx"), QStringLiteral("slOrdPx"), QStringLiteral("stopLoss")});
    const QVariant attached = raw.value(QStringLiteral("attachAlgoOrds"));
    if ((tp <= 0 || sl <= 0) && attached.typeId() == QMetaType::QVariantList) {
        for (const QVariantMap &entry : OkxRows::objectsOf(attached)) {
            if (tp > 0 && sl > 0)
                break;
            if (tp <= 0)
                tp = number(entry, {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"), QStringLiteral("takeProfit"),
                                    QStringLiteral("tpPx")});
            if (sl <= 0)
                sl = number(entry, {QStringLiteral("slTriggerPx"), QStringLiteral("stopLoss"), QStringLiteral("slPx")});
        }
    }
    return {tp, sl};
}

void mergeIfZero(QVariantMap &row, const QVariantMap &previous, const QString &key)
{
    if (OkxRows::toDouble(row.value(key)) == 0.0 && previous.contains(key))
        row.insert(key, previous.value(key));
}

void mergeIfEmpty(QVariantMap &row, const QVariantMap &previous, const QString &key)
{
    if (RowReaders::text(row.value(key)).isEmpty() && previous.contains(key))
        row.insert(key, previous.value(key));
}

} // namespace

// ---- Readers and resolvers -------------------------------------------------

QString OkxService::resolveSideFromPos(const QString &posSide, const QString &side, double signedQty)
{
    const QString upperSide = side.toUpper();
    if (upperSide == QLatin1String("BUY") || upperSide == QLatin1String("SELL"))
        return upperSide;
    const QString upperPos = posSide.toUpper();
    if (upperPos == QLatin1String("LONG"))
        return QStringLiteral("BUY");
    if (upperPos == QLatin1String("SHORT"))
        return QStringLiteral("SELL");
    if (signedQty < 0)
        return QStringLiteral("SELL");
    if (signedQty > 0)
        return QStringLiteral("BUY");
    return {};
}

QString OkxService::resolvePositionSide(const QString &posSide, const QString &side)
{
    const QString upperPos = posSide.toUpper();
    if (upperPos == QLatin1String("LONG") || upperPos == QLatin1String("SHORT"))
        return upperPos;
    if (side == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (side == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return {};
}

QString OkxService::resolvePositionKey(const QString &positionSide, const QString &side, const QString &symbol)
{
    const QString upperSymbol = symbol.toUpper();
    if (upperSymbol.isEmpty())
        return {};
    const QString sideKey = !positionSide.isEmpty() ? positionSide.toUpper() : side.toUpper();
    return sideKey.isEmpty() ? upperSymbol : upperSymbol + QStringLiteral("::") + sideKey;
}

// ---- Positions -------------------------------------------------------------

QVariantMap OkxService::mapFuturesPosition(const QVariantMap &raw, const std::optional<QVariantMap> &previous)
{
    const QString symbol = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")});
    const double signedQty = number(raw, {QStringLiteral("pos"), QStringLiteral("size"), QStringLiteral("qty")});
    const QString posSide = text(raw, {QStringLiteral("posSide"), QStringLiteral("positionSide")});
    const QString side = resolveSideFromPos(posSide, RowReaders::text(raw.value(QStringLiteral("side"))), signedQty);
    const double qty = std::abs(signedQty);
    const double unrealizedPnl = number(raw, {QStringLiteral("upl"), QStringLiteral("unrealizedPnl")});
    const double imr = OkxRows::toDouble(raw.value(QStringLiteral("imr")));
    const double margin = imr > 0 ? imr : number(raw, {QStringLiteral("margin"), QStringLiteral("posMargin")});
    const QVariant marginModeValue = first(raw, {QStringLiteral("mgnMode"), QStringLiteral("marginMode")});
    const QString marginType = RowReaders::text(marginModeValue).toUpper();
    const bool isolated = marginType == QLatin1String("ISOLATED");
    const double marginBalance = isolated ? margin + unrealizedPnl : 0.0;
    const double maintMargin = number(raw, {QStringLiteral("mmr"), QStringLiteral("maintMargin")});
    const double currentPrice = number(raw, {QStringLiteral("markPx"), QStringLiteral("markPrice")});
    const double notional = positiveOr(number(raw, {QStringLiteral("notionalUsd"), QStringLiteral("notional")}),
                                       currentPrice * qty);

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("productType"), QStringLiteral("SWAP"));
    row.insert(QStringLiteral("marginCoin"), RowReaders::text(raw.value(QStringLiteral("ccy"))));
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), resolvePositionSide(posSide, side));
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("openAvgPrice"), number(raw, {QStringLiteral("avgPx"), QStringLiteral("avgEntryPx")}));
    row.insert(QStringLiteral("closePrice"), number(raw, {QStringLiteral("liqPx"), QStringLiteral("liqPrice")}));
    row.insert(QStringLiteral("currentPrice"), currentPrice);
    row.insert(QStringLiteral("unrealizedPnl"), unrealizedPnl);
    row.insert(QStringLiteral("pnlRatio"), margin > 0 ? unrealizedPnl / margin * 100 : 0.0);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("marginBalance"), marginBalance);
    row.insert(QStringLiteral("maintMargin"), maintMargin);
    row.insert(QStringLiteral("initialMargin"), number(raw, {QStringLiteral("imr"), QStringLiteral("initialMargin")}));
    row.insert(QStringLiteral("notional"), notional);
    row.insert(QStringLiteral("marginRatio"), marginBalance > 0 ? maintMargin / marginBalance : 0.0);
    row.insert(QStringLiteral("leverage"), number(raw, {QStringLiteral("lever"), QStringLiteral("leverage")}));
    row.insert(QStringLiteral("marginType"), marginType);
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    row.insert(QStringLiteral("takeProfitPrice"),
               number(raw, {QStringLiteral("tpTriggerPx"), QStringLiteral("tpOrdPx"), QStringLiteral("takeProfit")}));
    row.insert(QStringLiteral("stopLossPrice"), OkxRows::toDouble(raw.value(QStringLiteral("slTriggerPx"))));
    row.insert(QStringLiteral("openTime"),
               integer(raw, {QStringLiteral("cTime"), QStringLiteral("openTime"), QStringLiteral("createdTime")}));
    row.insert(QStringLiteral("time"), integer(raw, {QStringLiteral("uTime"), QStringLiteral("updateTime"),
                                                     QStringLiteral("cTime"), QStringLiteral("openTime"),
                                                     QStringLiteral("createdTime")}));
    if (previous) {
        for (const char *key : {"openAvgPrice", "closePrice", "leverage", "margin", "maintMargin", "initialMargin",
                                "notional", "openTime", "time", "takeProfitPrice", "stopLossPrice"})
            mergeIfZero(row, *previous, QLatin1String(key));
        for (const char *key : {"tpAlgoId", "tpClientAlgoId", "slAlgoId", "slClientAlgoId", "marginType"})
            mergeIfEmpty(row, *previous, QLatin1String(key));
    }
    return row;
}

QVariantMap OkxService::mapFuturesPositionHistory(const QVariantMap &raw)
{
    const QString symbol = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")});
    const QString posSide = RowReaders::text(raw.value(QStringLiteral("posSide")));
    const QString sideText = text(raw, {QStringLiteral("side"), QStringLiteral("tradeSide"), QStringLiteral("closeDirection")});
    QString side = resolveSideFromPos(posSide, sideText, OkxRows::toDouble(raw.value(QStringLiteral("pos"))));
    if (side.isEmpty()) {
        const QString direction = text(raw, {QStringLiteral("direction"), QStringLiteral("dir")}).trimmed().toUpper();
        if (direction.contains(QLatin1String("SELL")) || direction.contains(QLatin1String("SHORT")))
            side = QStringLiteral("SELL");
        else if (direction.contains(QLatin1String("BUY")) || direction.contains(QLatin1String("LONG")))
            side = QStringLiteral("BUY");
    }
    const double qty = std::abs(number(raw, {QStringLiteral("closeTotalPos"), QStringLiteral("closePos"),
                                             QStringLiteral("closeSz"), QStringLiteral("sz"), QStringLiteral("qty"),
                                             QStringLiteral("size"), QStringLiteral("pos")}));
    const double openAvgPrice = number(raw, {QStringLiteral("openAvgPx"), QStringLiteral("avgEntryPx")});
    const double closePrice = number(raw, {QStringLiteral("closeAvgPx"), QStringLiteral("avgExitPx")});
    const double realizedPnl = number(raw, {QStringLiteral("realizedPnl"), QStringLiteral("pnl"), QStringLiteral("closedPnl")});
    const double leverage = number(raw, {QStringLiteral("lever"), QStringLiteral("leverage")});
    const double notional = positiveOr(
        number(raw, {QStringLiteral("notionalUsd"), QStringLiteral("notional"), QStringLiteral("closeNotional"),
                     QStringLiteral("closeValue"), QStringLiteral("closeTotalPosUsd")}),
        (closePrice > 0 ? closePrice : openAvgPrice) * qty);
    double margin = number(raw, {QStringLiteral("imr"), QStringLiteral("initialMargin"), QStringLiteral("margin"),
                                 QStringLiteral("posMargin")});
    if (margin <= 0)
        margin = leverage > 0 && notional > 0 ? notional / leverage : 0.0;
    const double pnlRatio = margin > 0 ? realizedPnl / margin * 100 : notional > 0 ? realizedPnl / notional * 100 : 0.0;

    QString marginCoin = text(raw, {QStringLiteral("ccy"), QStringLiteral("settleCcy"), QStringLiteral("settleCoin")})
                             .trimmed()
                             .toUpper();
    if (marginCoin.isEmpty()) {
        const QString upperSymbol = symbol.trimmed().toUpper();
        for (const char *coin : {"USDC", "USDT", "USD"})
            if (upperSymbol.contains(QLatin1String(coin))) {
                marginCoin = QLatin1String(coin);
                break;
            }
    }
    const QVariant orderId = first(raw, {QStringLiteral("ordId"), QStringLiteral("orderId"), QStringLiteral("posId")});

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), resolvePositionSide(posSide, side));
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("openAvgPrice"), openAvgPrice);
    row.insert(QStringLiteral("closePrice"), closePrice);
    row.insert(QStringLiteral("unrealizedPnl"), realizedPnl);
    row.insert(QStringLiteral("realizedPnl"), realizedPnl);
    row.insert(QStringLiteral("pnlRatio"), pnlRatio);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("notional"), notional);
    row.insert(QStringLiteral("marginCoin"), marginCoin);
    row.insert(QStringLiteral("settleCoin"), marginCoin);
    row.insert(QStringLiteral("marginType"), text(raw, {QStringLiteral("mgnMode"), QStringLiteral("marginMode")}).toUpper());
    row.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("fully_closed_label")));
    row.insert(QStringLiteral("openTime"),
               integer(raw, {QStringLiteral("cTime"), QStringLiteral("openTime"), QStringLiteral("createdTime")}));
    row.insert(QStringLiteral("closeTime"),
               integer(raw, {QStringLiteral("uTime"), QStringLiteral("closeTime"), QStringLiteral("updatedTime")}));
    row.insert(QStringLiteral("orderId"), RowReaders::isMissing(orderId) ? QVariant(QString()) : orderId);
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    row.insert(QStringLiteral("leverage"), leverage);
    return row;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesPositions(ApiCredentials credentials)
{
    const QList<QVariantMap> records =
        co_await fetchList(credentials, QStringLiteral("/api/v5/account/positions"),
                           {{QStringLiteral("instType"), QStringLiteral("SWAP")}}, QStringLiteral("OKX fetch positions error: "));
    QList<QVariantMap> rows;
    for (const QVariantMap &record : records) {
        QVariantMap row = mapFuturesPosition(record);
        if (row.value(QStringLiteral("qty")).toDouble() != 0.0) // a flat position is no row
            rows << row;
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesPositionHistory(ApiCredentials credentials)
{
    const QList<QVariantMap> records = co_await fetchList(
        credentials, QStringLiteral("/api/v5/account/positions-history"),
        {{QStringLiteral("instType"), QStringLiteral("SWAP")}, {QStringLiteral("limit"), QStringLiteral("100")}},
        QStringLiteral("OKX fetch position history error: "));
    QList<QVariantMap> rows;
    for (const QVariantMap &record : records)
        rows << mapFuturesPositionHistory(record);
    co_return rows;
}

// ---- Orders ----------------------------------------------------------------

QVariantMap OkxService::mapFuturesOrder(const QVariantMap &raw, OkxFuturesOrderOptions options)
{
    const QString symbol = text(raw, {QStringLiteral("instId"), QStringLiteral("symbol")});
    const QString typeText = text(raw, {QStringLiteral("ordType"), QStringLiteral("algoOrdType"), QStringLiteral("orderType")}).trimmed();
    const QString planType =
        text(raw, {QStringLiteral("algoOrdType"), QStringLiteral("ordType"), QStringLiteral("orderType")}).trimmed().toLower();
    bool algoKind = options.forcePlan;
    for (const char *kind : {"trigger", "conditional", "oco", "move_order_stop"})
        algoKind = algoKind || planType.contains(QLatin1String(kind));
    const double triggerPrice = number(raw, {QStringLiteral("triggerPx"), QStringLiteral("stopPx"), QStringLiteral("triggerPrice")});
    const QString posSide = text(raw, {QStringLiteral("posSide"), QStringLiteral("positionSide")});
    const QString side = RowReaders::text(raw.value(QStringLiteral("side"))).toUpper();
    const bool isPlan = options.forcePlan || algoKind || triggerPrice > 0;
    const bool reduceOnly = OkxRows::toBool(raw.value(QStringLiteral("reduceOnly")));
    const bool closePosition = reduceOnly || OkxRows::toBool(raw.value(QStringLiteral("closePosition")));
    double price = number(raw, {QStringLiteral("px"), QStringLiteral("price"), QStringLiteral("ordPx"), QStringLiteral("orderPx")});
    if (price < 0) // -1: OKX's market price
        price = 0;
    const auto [takeProfit, stopLoss] = takeProfitStopLoss(raw);
    double stopPrice = triggerPrice;
    if (triggerPrice <= 0 && algoKind)
        stopPrice = takeProfit > 0 ? takeProfit : stopLoss > 0 ? stopLoss : triggerPrice;
    QString positionSide = resolvePositionSide(posSide, side);
    if (posSide.toUpper() == QLatin1String("NET") && closePosition) {
        // A closing order in net mode names the position it closes.
        if (side == QLatin1String("SELL"))
            positionSide = QStringLiteral("LONG");
        else if (side == QLatin1String("BUY"))
            positionSide = QStringLiteral("SHORT");
    }
    const QString status = text(raw, {QStringLiteral("state"), QStringLiteral("status"), QStringLiteral("algoStatus"),
                                      QStringLiteral("triggerState")});
    const QString algoId = text(raw, {QStringLiteral("algoId"), QStringLiteral("algoID")});
    const QString clientAlgoId = text(raw, {QStringLiteral("algoClOrdId"), QStringLiteral("clientAlgoId")});
    const QString orderId = text(raw, {QStringLiteral("ordId"), QStringLiteral("orderId")}).trimmed();
    const QString clientOrderId = text(raw, {QStringLiteral("clOrdId"), QStringLiteral("clientOrderId")}).trimmed();
    bool isTpSl = takeProfit > 0 || stopLoss > 0;
    for (const char *kind : {"conditional", "oco", "take_profit", "stop_loss"})
        isTpSl = isTpSl || planType.contains(QLatin1String(kind));
    const QStringList createFirst = {QStringLiteral("cTime"), QStringLiteral("ctime"), QStringLiteral("createdTime"),
                                     QStringLiteral("uTime"), QStringLiteral("updateTime")};
    const QStringList updateFirst = {QStringLiteral("uTime"), QStringLiteral("updateTime"), QStringLiteral("cTime"),
                                     QStringLiteral("ctime"), QStringLiteral("createdTime")};

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("productType"), QStringLiteral("SWAP"));
    row.insert(QStringLiteral("marginCoin"), symbol.contains(QLatin1String("USDT")) ? QStringLiteral("USDT") : QString());
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), positionSide);
    row.insert(QStringLiteral("type"), typeText.toUpper());
    row.insert(QStringLiteral("typeLabel"), orderTypeLabel(isPlan, planType.isEmpty() ? typeText : planType, price));
    if (const std::optional<int> tab = openOrderTypeTab(planType))
        row.insert(QStringLiteral("okxOpenOrderTypeTab"), *tab);
    row.insert(QStringLiteral("isAlgo"), options.forceAlgo || isPlan);
    row.insert(QStringLiteral("isPlan"), isPlan);
    row.insert(QStringLiteral("planType"), planType);
    row.insert(QStringLiteral("reduceOnly"), reduceOnly);
    row.insert(QStringLiteral("closePosition"), closePosition);
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), std::abs(number(raw, {QStringLiteral("sz"), QStringLiteral("qty")})));
    row.insert(QStringLiteral("executedQty"), std::abs(number(raw, {QStringLiteral("accFillSz"), QStringLiteral("fillSz")})));
    row.insert(QStringLiteral("stopPrice"), stopPrice);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("attachAlgoOrds"), raw.value(QStringLiteral("attachAlgoOrds")));
    row.insert(QStringLiteral("tpOrdPx"), raw.value(QStringLiteral("tpOrdPx")));
    row.insert(QStringLiteral("slOrdPx"), raw.value(QStringLiteral("slOrdPx")));
    row.insert(QStringLiteral("isTpSl"), isTpSl);
    row.insert(QStringLiteral("status"), status.toUpper());
    row.insert(QStringLiteral("statusLabel"), orderStatusLabel(status));
    row.insert(QStringLiteral("time"), integer(raw, options.preferCreateTime ? createFirst : updateFirst));
    row.insert(QStringLiteral("orderId"), orderId.isEmpty() ? algoId : orderId);
    row.insert(QStringLiteral("clientOrderId"), clientOrderId.isEmpty() ? clientAlgoId : clientOrderId);
    row.insert(QStringLiteral("algoId"), algoId);
    row.insert(QStringLiteral("clientAlgoId"), clientAlgoId);
    row.insert(QStringLiteral("timeInForce"), text(raw, {QStringLiteral("tif"), QStringLiteral("timeInForce")}));
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    row.insert(QStringLiteral("leverage"), number(raw, {QStringLiteral("lever"), QStringLiteral("leverage")}));
    row.insert(QStringLiteral("marginType"), QString());
    row.insert(QStringLiteral("avgPrice"), number(raw, {QStringLiteral("avgPx"), QStringLiteral("avgPrice")}));
    return row;
}

bool OkxService::isSameFetchedAlgoOrder(const QVariantMap &listed, const QVariantMap &row)
{
    const QString a = RowReaders::upper(listed.value(QStringLiteral("symbol")));
    const QString b = RowReaders::upper(row.value(QStringLiteral("symbol")));
    if (a.isEmpty() || a != b)
        return false;
    return fetchedAlgoOrderIds(listed).intersects(fetchedAlgoOrderIds(row));
}

QCoro::Task<> OkxService::appendAlgoOrders(ApiCredentials credentials, bool history, QList<QVariantMap> &rows)
{
    const AlgoPlan plan =
        history ? AlgoPlan{QStringLiteral("/api/v5/trade/orders-algo-history"),
                           {QStringLiteral("trigger"), QStringLiteral("conditional,oco")},
                           {QStringLiteral("effective"), QStringLiteral("canceled"), QStringLiteral("order_failed")}}
                : AlgoPlan{QStringLiteral("/api/v5/trade/orders-algo-pending"),
                           {QStringLiteral("conditional"), QStringLiteral("trigger"), QStringLiteral("oco"),
                            QStringLiteral("move_order_stop")},
                           {}};
    const QStringList states = plan.states.isEmpty() ? QStringList{QString()} : plan.states;
    for (const QString &kind : plan.kinds) {
        for (const QString &state : states) {
            OkxQuery query{{QStringLiteral("instType"), QStringLiteral("SWAP")},
                           {QStringLiteral("ordType"), kind},
                           {QStringLiteral("limit"), QStringLiteral("100")}};
            if (!state.isEmpty())
                query.append({QStringLiteral("state"), state});
            const QString failure = QStringLiteral("OKX %1 error(ordType=%2%3): ")
                                        .arg(history ? QStringLiteral("fetch algo history") : QStringLiteral("fetch algo orders"),
                                             kind, state.isEmpty() ? QString() : QStringLiteral(",state=") + state);
            const QList<QVariantMap> records = co_await fetchList(credentials, plan.path, query, failure);
            if (!history)
                debugPrint(QStringLiteral("[OKX][REST][open-orders][orders-algo-pending][data] ordType=%1 count=%2 data=%3")
                               .arg(kind)
                               .arg(records.size())
                               .arg(jsonText(records)));
            for (const QVariantMap &record : records) {
                QVariantMap row = mapFuturesOrder(record, {true, true, history});
                if (history)
                    row.insert(QStringLiteral("okxHistoryTypeTab"), kind == QLatin1String("trigger") ? 2 : 1);
                else if (const std::optional<int> tab = openOrderTypeTab(kind))
                    row.insert(QStringLiteral("okxOpenOrderTypeTab"), *tab);
                const auto same = std::find_if(rows.begin(), rows.end(),
                                               [&row](const QVariantMap &listed) { return isSameFetchedAlgoOrder(listed, row); });
                if (same == rows.end()) {
                    rows << row;
                    continue;
                }
                QVariantMap merged = *same;
                const bool finished = !isActiveOrderStatus(merged.value(QStringLiteral("status")).toString());
                const QVariant finalStatus = merged.value(QStringLiteral("status"));
                const QVariant finalLabel = merged.value(QStringLiteral("statusLabel"));
                merged.insert(row);
                // A triggered algo record never reopens the finished order it belongs to.
                if (finished && isActiveOrderStatus(row.value(QStringLiteral("status")).toString())) {
                    merged.insert(QStringLiteral("status"), finalStatus);
                    merged.insert(QStringLiteral("statusLabel"), finalLabel);
                }
                *same = merged;
            }
        }
    }
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesOpenOrders(ApiCredentials credentials)
{
    const QList<QVariantMap> records = co_await fetchList(
        credentials, QStringLiteral("/api/v5/trade/orders-pending"),
        {{QStringLiteral("instType"), QStringLiteral("SWAP")}, {QStringLiteral("limit"), QStringLiteral("100")}},
        QStringLiteral("OKX fetch open orders error: "));
    debugPrint(QStringLiteral("[OKX][REST][open-orders][orders-pending][data] count=%1 data=%2")
                   .arg(records.size())
                   .arg(jsonText(records)));
    QList<QVariantMap> rows;
    for (const QVariantMap &record : records)
        rows << mapFuturesOrder(record);
    co_await appendAlgoOrders(credentials, false, rows);
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchFuturesOrderHistory(ApiCredentials credentials)
{
    const QList<QVariantMap> records = co_await fetchList(
        credentials, QStringLiteral("/api/v5/trade/orders-history"),
        {{QStringLiteral("instType"), QStringLiteral("SWAP")}, {QStringLiteral("limit"), QStringLiteral("100")}},
        QStringLiteral("OKX fetch order history error(instType=SWAP): "));
    QList<QVariantMap> rows;
    for (const QVariantMap &record : records) {
        QVariantMap row = mapFuturesOrder(record, {false, false, true});
        row.insert(QStringLiteral("okxHistoryTypeTab"), 0);
        rows << row;
    }
    co_await appendAlgoOrders(credentials, true, rows);
    QList<QVariantMap> finished;
    for (const QVariantMap &row : rows) {
        const QString status = row.value(QStringLiteral("status")).toString();
        // An algo order the history lists as effective has triggered: it is done.
        const bool triggered = row.contains(QStringLiteral("okxHistoryTypeTab"))
            && row.value(QStringLiteral("okxHistoryTypeTab")).toInt() > 0 && status == QLatin1String("EFFECTIVE");
        if (triggered || !isActiveOrderStatus(status))
            finished << row;
    }
    co_return finished;
}

// ---- Account-stream events -------------------------------------------------

void OkxService::handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures)
{
    const QVariant decoded = decodeWsPayload(message);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap frame = decoded.toMap();
    const QString channel = RowReaders::text(frame.value(QStringLiteral("arg")).toMap().value(QStringLiteral("channel")));
    if (channel.isEmpty())
        return;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    const QList<QVariantMap> data = OkxRows::objectsOf(frame.value(QStringLiteral("data")));
    if (!futures) {
        handleSpotUserWsEvent(accountKey, channel, data, *orders);
        return;
    }
    if (channel == QLatin1String("balance_and_position")) {
        QList<QVariantMap> positions;
        for (const QVariantMap &item : data)
            positions << OkxRows::objectsOf(item.value(QStringLiteral("posData")));
        if (!positions.isEmpty())
            applyFuturesPositionsUpdate(accountKey, *orders, positions);
        return;
    }
    if (channel == QLatin1String("positions") && frame.contains(QStringLiteral("data")) && data.isEmpty()) {
        // An empty snapshot: the account holds no position.
        orders->wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, {});
        orders->wsSyncPositionsTpSl(accountKey, true);
        return;
    }
    if (data.isEmpty())
        return;
    if (channel == QLatin1String("orders") || channel == QLatin1String("orders-algo"))
        applyFuturesOrdersUpdate(accountKey, *orders, data, channel == QLatin1String("orders-algo"));
    else if (channel == QLatin1String("positions"))
        applyFuturesPositionsUpdate(accountKey, *orders, data);
}

void OkxService::applyFuturesOrdersUpdate(const QString &accountKey, OrderService &orders,
                                          const QList<QVariantMap> &items, bool algoChannel)
{
    const QString label = orders.wsResolveAccountLabel(accountKey);
    for (const QVariantMap &item : items) {
        const QVariantMap row =
            orders.wsDecorateOrders({mapFuturesOrder(item, {algoChannel, algoChannel, false})}, accountKey, label, platformName())
                .first();
        if (isActiveOrderStatus(row.value(QStringLiteral("status")).toString())) {
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
        } else {
            orders.wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOrderHistory, accountKey, row);
        }
    }
    orders.wsSyncPositionsTpSl(accountKey, true);
}

void OkxService::applyFuturesPositionsUpdate(const QString &accountKey, OrderService &orders,
                                             const QList<QVariantMap> &rows)
{
    // The account's rows by position key, in list order (a later duplicate
    // replaces the earlier one in its place). Rows whose key cannot be formed
    // are kept as they are.
    QList<std::pair<QString, QVariantMap>> merged;
    QList<QVariantMap> unkeyed;
    const auto indexOf = [&merged](const QString &key) {
        for (qsizetype i = 0; i < merged.size(); ++i)
            if (merged[i].first == key)
                return i;
        return qsizetype(-1);
    };
    for (const QVariantMap &row : orders.currentAccountOrders(OrderListKind::futuresPositions, accountKey)) {
        const QString key = resolvePositionKey(RowReaders::text(row.value(QStringLiteral("positionSide"))),
                                               RowReaders::text(row.value(QStringLiteral("side"))),
                                               RowReaders::text(row.value(QStringLiteral("symbol"))));
        if (key.isEmpty()) {
            unkeyed << row;
            continue;
        }
        const qsizetype at = indexOf(key);
        if (at >= 0)
            merged[at].second = row;
        else
            merged.append({key, row});
    }
    const QList<std::pair<QString, QVariantMap>> previous = merged;
    const auto previousRow = [&previous](const QString &key) -> std::optional<QVariantMap> {
        for (const auto &[k, row] : previous)
            if (k == key)
                return row;
        return std::nullopt;
    };

    for (const QVariantMap &incoming : rows) {
        const QString symbol = text(incoming, {QStringLiteral("instId"), QStringLiteral("symbol")});
        const QString posSide = RowReaders::text(incoming.value(QStringLiteral("posSide")));
        const double size = number(incoming, {QStringLiteral("pos"), QStringLiteral("size"), QStringLiteral("qty")});
        const QString side = resolveSideFromPos(posSide, RowReaders::text(incoming.value(QStringLiteral("side"))), size);
        const QString positionSide = resolvePositionSide(posSide, side);
        const QString key = resolvePositionKey(positionSide, side, symbol);
        const QVariantMap mapped = mapFuturesPosition(incoming, previousRow(key));
        if (mapped.value(QStringLiteral("qty")).toDouble() != 0.0) {
            const qsizetype at = indexOf(key);
            if (at >= 0)
                merged[at].second = mapped;
            else
                merged.append({key, mapped});
            continue;
        }
        // Closed: drop the symbol's rows of that side (all of them in net mode).
        const QString upperSymbol = symbol.toUpper();
        const QString p = positionSide.toUpper();
        const QString s = side.toUpper();
        merged.removeIf([&](const std::pair<QString, QVariantMap> &entry) {
            const QString entryKey = entry.first.toUpper();
            if (upperSymbol.isEmpty()
                || (entryKey != upperSymbol && !entryKey.startsWith(upperSymbol + QStringLiteral("::"))))
                return false;
            if (p.isEmpty() && s.isEmpty())
                return true;
            return (!p.isEmpty() && RowReaders::upper(entry.second.value(QStringLiteral("positionSide"))) == p)
                || (!s.isEmpty() && RowReaders::upper(entry.second.value(QStringLiteral("side"))) == s)
                || entryKey == key.toUpper();
        });
    }
    QList<QVariantMap> result;
    for (const auto &[key, row] : merged)
        result << row;
    result << unkeyed;
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey,
                              orders.wsDecorateOrders(result, accountKey, orders.wsResolveAccountLabel(accountKey),
                                                      platformName()));
    orders.wsSyncPositionsTpSl(accountKey, true);
}
