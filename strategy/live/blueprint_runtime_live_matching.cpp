#include "strategy/live/blueprint_runtime_live_matching.h"

#include "core/i18n/translation.h"
#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_matching.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <initializer_list>

namespace BlueprintRuntimeLiveMatching {

using namespace BlueprintRuntimeValues;
using BlueprintRuntimeAccounting::kFlatQty;
using BlueprintRuntimeAccounting::positionKey;

namespace {

const QString kNoPositionText = QStringLiteral("No open position to close.");

QString firstTextInMap(const QCborMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString text = textOr(map.value(QLatin1String(key))).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

double firstPositiveInMap(const QCborMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const double value = toDouble(map.value(QLatin1String(key)), 0.0);
        if (value > 0.0)
            return value;
    }
    return 0.0;
}

QCborValue positiveOrNull(double value)
{
    return value > 0.0 ? QCborValue(value) : QCborValue(QCborValue::Null);
}

bool isOpeningType(const QString &orderType)
{
    return orderType == u"place_market" || orderType == u"place_limit";
}

// The live price of the intent: its own requested price, else the
// snapshot's last price. Live orders never use synthetic prices.
std::optional<double> referencePrice(const BlueprintRuntimeOrderIntent &intent,
                                     const BlueprintRuntimeMarketSnapshot &snapshot, const QString &symbol)
{
    if (intent.requestedPrice > 0.0 && std::isfinite(intent.requestedPrice))
        return intent.requestedPrice;
    return resolveMarketPrice(snapshot, symbol, std::nullopt);
}

// The quantity the reply reports as sent, else the intent's. A quantity the
// reply gives in quote (a coin-margined contract's USD value) counts in base
// at the order's price.
double acceptedQuantity(const QCborValue &raw, double qty, double price)
{
    if (!raw.isMap())
        return qty;
    const QCborMap reply = raw.toMap();
    if (const double normalized = firstPositiveInMap(reply, {"normalizedQuantity"}); normalized > 0.0) {
        if (textOr(reply.value(QLatin1String("normalizedQuantityUnit"))).trimmed().toLower() != u"quote")
            return normalized;
        return price > 0.0 ? normalized / price : qty;
    }
    return qty;
}

// The counters and outcomes of one matcher call.
struct LiveRun {
    explicit LiveRun(BlueprintRuntimeState &runtimeState) : state(runtimeState) {}

    BlueprintRuntimeState &state;
    BlueprintRuntimeMatchResult result;
    int accepted = 0;
    int rejected = 0;
    QSet<QString> openedSymbols;

    void add(BlueprintRuntimeOrderIntent outcome, QCborMap extra, const QString &status, const QString &reason)
    {
        BlueprintRuntimeMatching::attachOrderAccountingSnapshot(extra, state);
        outcome.status = status;
        outcome.reason = reason;
        outcome.extra = extra;
        result.intents.append(outcome);
    }
    void reject(const BlueprintRuntimeOrderIntent &outcome, const QCborMap &extra, const QString &reason)
    {
        add(outcome, extra, QStringLiteral("LIVE_REJECTED"), reason);
        ++rejected;
    }
    void rememberRequestId(const QString &intentId, const QString &requestId, QCborMap *extra)
    {
        const QString id = requestId.trimmed();
        if (id.isEmpty())
            return;
        state.insert(QStringLiteral("live.request.") + intentId, id);
        if (extra)
            extra->insert(QStringLiteral("liveRequestId"), id);
    }
    void count(bool ok) { ok ? ++accepted : ++rejected; }
};

QCoro::Task<BlueprintRuntimeLiveOrderResult> sendManagementRequest(BlueprintRuntimeLiveGateway &gateway,
                                                                   const BlueprintRuntimeGatewayContext &context,
                                                                   const BlueprintRuntimeOrderIntent &intent,
                                                                   const BlueprintRuntimeMarketSnapshot &snapshot,
                                                                   const BlueprintRuntimeState &state,
                                                                   const QString &symbol, double price, QCborMap &extra)
{
    const QString orderType = intent.orderType.trimmed().toLower();
    if (orderType == u"cancel_order") {
        const BlueprintRuntimeLiveCancelTarget target{firstTextInMap(extra, {"orderId", "ordId", "targetOrderId"}),
                                                      firstTextInMap(extra, {"clientOrderId", "clOrdId", "clientOid",
                                                                             "orderLinkId"}),
                                                      firstTextInMap(extra, {"algoId", "targetAlgoId"}),
                                                      firstTextInMap(extra, {"clientAlgoId", "algoClOrdId",
                                                                             "clientAlgoOrderId"})};
        co_return co_await gateway.cancelLiveOrder(context, target, intent.intentId, symbol);
    }
    if (orderType == u"cancel_all")
        co_return co_await gateway.cancelAllLiveOrders(context, intent.intentId, symbol);

    const QCborMap request = resolveLiveTpSlRequest(extra, snapshot, state, symbol, price);
    if (request.contains(QStringLiteral("reason")))
        co_return BlueprintRuntimeLiveOrderResult::rejected(request.value(QStringLiteral("reason")).toString());
    const QCborValue takeProfit = request.value(QStringLiteral("takeProfitPrice"));
    const QCborValue stopLoss = request.value(QStringLiteral("stopLossPrice"));
    const QString positionSide = request.value(QStringLiteral("positionSide")).toString();
    const auto optionalPrice = [](const QCborValue &value) {
        return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
    };
    BlueprintRuntimeLiveOrderResult result = co_await gateway.updateLivePositionTpSl(context, positionSide,
                                                                                     optionalPrice(stopLoss), symbol,
                                                                                     optionalPrice(takeProfit));
    if (!takeProfit.isNull())
        extra.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    if (!stopLoss.isNull())
        extra.insert(QStringLiteral("stopLossPrice"), stopLoss);
    if (!positionSide.trimmed().isEmpty())
        extra.insert(QStringLiteral("positionSide"), positionSide);
    co_return result;
}

} // namespace

QString liveOrderCounterDay(qint64 timeMs)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(timeMs).date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString liveNoPositionCloseKey(const QString &symbol)
{
    return QStringLiteral("live.closeNoPosition.") + normalizeSymbol(symbol);
}

double resolveLivePositionQty(const QCborMap &position)
{
    double qty = 0.0;
    for (const char *key : {"qty", "size", "positionAmt", "contracts"}) {
        const double value = toDouble(position.value(QLatin1String(key)), 0.0);
        if (std::abs(value) > kFlatQty) {
            qty = value;
            break;
        }
    }
    const QString side = firstTextInMap(position, {"side", "positionSide", "posSide"}).toLower();
    if (qty > 0.0 && (side == u"short" || side == u"sell" || side == u"net_short"))
        return -qty;
    return qty;
}

bool isShortLivePosition(const QCborMap &position, double signedQty)
{
    const QString side = firstTextInMap(position, {"side", "positionSide", "posSide"}).toLower();
    return signedQty < 0.0 || side == u"short" || side == u"sell" || side == u"net_short";
}

QCborMap resolveLivePositionSnapshot(const BlueprintRuntimeMarketSnapshot &snapshot, const BlueprintRuntimeState &state,
                                     const QString &symbol)
{
    const QString wanted = normalizeSymbol(symbol);
    const QCborValue accountPosition = snapshot.account.value(QStringLiteral("position"));
    if (accountPosition.isMap()) {
        const QCborMap position = accountPosition.toMap();
        const QString positionSymbol = normalizeSymbol(firstTextInMap(position, {"symbol", "rawSymbol"}));
        if ((positionSymbol.isEmpty() || positionSymbol == wanted)
            && std::abs(resolveLivePositionQty(position)) > kFlatQty)
            return position;
    }
    const double qty = toDouble(state.value(positionKey(wanted, "qty")), 0.0);
    if (std::abs(qty) <= kFlatQty)
        return {};
    return {{QStringLiteral("symbol"), wanted},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("entryPrice"), toDouble(state.value(positionKey(wanted, "avgPrice")), 0.0)},
            {QStringLiteral("side"), qty >= 0.0 ? QStringLiteral("long") : QStringLiteral("short")}};
}

QCborMap resolveLiveTpSlRequest(const QCborMap &extra, const BlueprintRuntimeMarketSnapshot &snapshot,
                                const BlueprintRuntimeState &state, const QString &symbol, double referencePrice)
{
    const auto refuse = [](const QString &reason) { return QCborMap{{QStringLiteral("reason"), reason}}; };
    const QCborMap position = resolveLivePositionSnapshot(snapshot, state, symbol);
    const double qty = resolveLivePositionQty(position);
    if (std::abs(qty) <= kFlatQty)
        return refuse(kNoPositionText);
    const bool isShort = isShortLivePosition(position, qty);
    double entry = firstPositiveInMap(position, {"entryPrice", "openAvgPrice", "avgPrice"});
    if (entry <= 0.0)
        entry = toDouble(state.value(positionKey(normalizeSymbol(symbol), "avgPrice")), 0.0);
    if (entry <= 0.0)
        entry = referencePrice;
    const QString missingPrice = i18n(QStringLiteral("runtime_gateway_missing_tpsl_price"));
    if (!(entry > 0.0))
        return refuse(missingPrice);

    // Profit lies above the entry for a long and below it for a short.
    const double profitSign = isShort ? -1.0 : 1.0;
    double takeProfit = firstPositiveInMap(extra, {"takeProfitPrice", "takeProfit", "tpPrice", "tp", "limit"});
    double stopLoss = firstPositiveInMap(extra, {"stopLossPrice", "stopLoss", "slPrice", "sl", "stop"});
    if (takeProfit <= 0.0) {
        if (const double points = firstPositiveInMap(extra, {"profitPoints", "profit"}); points > 0.0)
            takeProfit = entry + profitSign * points;
    }
    if (stopLoss <= 0.0) {
        if (const double points = firstPositiveInMap(extra, {"lossPoints", "loss"}); points > 0.0)
            stopLoss = entry - profitSign * points;
    }
    if (takeProfit <= 0.0) {
        if (const double pct = firstPositiveInMap(extra, {"takeProfitPct", "tpPct"}); pct > 0.0)
            takeProfit = entry * (1.0 + profitSign * pct / 100.0);
    }
    if (stopLoss <= 0.0) {
        if (const double pct = firstPositiveInMap(extra, {"stopLossPct", "slPct"}); pct > 0.0)
            stopLoss = entry * (1.0 - profitSign * pct / 100.0);
    }
    if (!(takeProfit > 0.0) && !(stopLoss > 0.0))
        return refuse(missingPrice);
    return {{QStringLiteral("takeProfitPrice"), positiveOrNull(takeProfit)},
            {QStringLiteral("stopLossPrice"), positiveOrNull(stopLoss)},
            {QStringLiteral("positionSide"), firstTextInMap(position, {"positionSide", "posSide"})}};
}

bool isLiveNoPositionCloseResult(const BlueprintRuntimeLiveOrderResult &result)
{
    const QString reason = result.reason.toLower();
    // Code 1048 as a whole number: 10480 is another error.
    static const QRegularExpression codeFragment(QStringLiteral("\"code\"\\s*:\\s*\"?1048\\b|code=1048(?!\\d)"));
    if (reason.contains(u"insufficient open positions") || codeFragment.match(reason).hasMatch())
        return true;
    if (!result.status.trimmed().toUpper().contains(u"SKIPPED"))
        return false;
    const QString trimmed = result.reason.trimmed();
    return trimmed == kNoPositionText || trimmed == u"runtime_gateway_no_position_to_close"
           || trimmed == i18n(QStringLiteral("runtime_gateway_no_position_to_close"));
}

QCborValue jsonSafeTradingValue(const QCborValue &value)
{
    if (value.isNull() || value.isUndefined() || value.isString() || value.isInteger() || value.isDouble()
        || value.isBool())
        return value.isUndefined() ? QCborValue(QCborValue::Null) : value;
    return BlueprintRuntimeRecords::normalizeDebugValue(value);
}

QCoro::Task<BlueprintRuntimeMatchResult> matchOrderIntentsLive(BlueprintRuntimeLiveGateway &gateway,
                                                               BlueprintRuntimeGatewayContext context,
                                                               QList<BlueprintRuntimeOrderIntent> intents,
                                                               BlueprintRuntimeMarketSnapshot snapshot, qint64 nowMs,
                                                               BlueprintRuntimeState &state)
{
    LiveRun run(state);
    // Fails closed: inside a mount only an explicit confirmation lets orders out.
    const bool confirmed = toBool(state.value(QStringLiteral("runtime.liveConfirmed")), false);

    for (const BlueprintRuntimeOrderIntent &intent : std::as_const(intents)) {
        const QString symbol = normalizeSymbol(intent.symbol.trimmed().isEmpty() ? QStringLiteral("BTCUSDT")
                                                                                 : intent.symbol);
        const QString side = intent.side.toUpper();
        const QString orderType = intent.orderType.trimmed().toLower();
        const double qty = std::abs(intent.qty);
        QCborMap extra = intent.extra;

        BlueprintRuntimeOrderIntent outcome;
        outcome.intentId = intent.intentId;
        outcome.sourceNodeId = intent.sourceNodeId;
        outcome.symbol = symbol;
        outcome.side = side;
        outcome.orderType = orderType;
        outcome.qty = qty;

        if (!confirmed) {
            run.reject(outcome, extra, i18n(QStringLiteral("blueprint_runtime_live_rejected_unconfirmed")));
            continue;
        }
        const std::optional<double> reference = referencePrice(intent, snapshot, symbol);
        const double price = reference.value_or(0.0);
        outcome.requestedPrice = price;
        outcome.fillPrice = price;

        // Cancels and TP/SL updates need no price of their own (TP/SL derives
        // its prices from the position's entry first).
        if (orderType == u"cancel_order" || orderType == u"cancel_all" || orderType == u"set_tpsl") {
            const BlueprintRuntimeLiveOrderResult result = co_await sendManagementRequest(gateway, context, intent,
                                                                                          snapshot, state, symbol,
                                                                                          price, extra);
            run.count(result.ok);
            run.rememberRequestId(intent.intentId, result.requestId, nullptr);
            run.add(outcome, extra, result.status, result.reason);
            continue;
        }

        // Orders are never priced from made-up data: no live price, no order.
        if (!reference) {
            run.reject(outcome, extra,
                       i18n(QStringLiteral("blueprint_runtime_live_market_data_missing"),
                            {{QStringLiteral("symbol"), symbol}}));
            continue;
        }
        const double maxOrderValue = toDouble(state.value(QStringLiteral("risk.maxOrderValue")), 0.0);
        if (maxOrderValue > 0.0) {
            const double value = qty * price;
            // A quote amount sized into base units and priced back can land a
            // hair above the limit it was sized to: floating error is no excess.
            // A value that is no number (a graph's NaN) never passes the limit.
            if (!(value <= maxOrderValue * (1.0 + 1e-9))) {
                run.reject(outcome, extra,
                           i18n(QStringLiteral("blueprint_runtime_live_rejected_order_value_limit"),
                                {{QStringLiteral("value"), QString::number(value, 'f', 2)},
                                 {QStringLiteral("limit"), QString::number(maxOrderValue, 'f', 2)}}));
                continue;
            }
            extra.insert(QStringLiteral("riskMaxOrderValue"), maxOrderValue);
        }

        const QString today = liveOrderCounterDay(nowMs);
        if (textOr(state.value(QStringLiteral("live.orderCount.day"))) != today) {
            state.insert(QStringLiteral("live.orderCount.day"), today);
            state.insert(QStringLiteral("live.orderCount.value"), 0);
        }
        const qint64 maxDaily = toInt(state.value(QStringLiteral("risk.maxDailyOrders")), 0);
        const qint64 countToday = toInt(state.value(QStringLiteral("live.orderCount.value")), 0);
        if (maxDaily >= 1 && countToday >= maxDaily) {
            run.reject(outcome, extra,
                       i18n(QStringLiteral("blueprint_runtime_live_rejected_daily_order_limit"),
                            {{QStringLiteral("limit"), QString::number(maxDaily)}}));
            continue;
        }

        const bool opening = isOpeningType(orderType);
        const qint64 positionOpenMs = toInt(state.value(positionKey(symbol, "openTimeMs")), 0);
        if (opening && run.openedSymbols.contains(symbol)) {
            extra.insert(QStringLiteral("openPrice"), price);
            extra.insert(QStringLiteral("openAmount"), qty * price);
            extra.insert(QStringLiteral("openTimeMs"), nowMs);
            extra.insert(QStringLiteral("positionOpenTimeMs"),
                         state.contains(positionKey(symbol, "openTimeMs")) ? positionOpenMs : nowMs);
            run.add(outcome, extra, QStringLiteral("LIVE_SKIPPED"),
                    i18n(QStringLiteral("blueprint_runtime_live_reason_open_requested_same_bar")));
            continue;
        }

        const bool isClose = orderType == u"close_position";
        const QString closeOrderType = BlueprintRuntimeMatching::normalizeCloseOrderType(
            extra.value(QStringLiteral("orderType")));
        const bool closeAll = isClose && closeOrderType == u"market"
                              && textOr(extra.value(QStringLiteral("qtyMode")), QStringLiteral("all")).toLower()
                                     == u"all";
        const QString noPositionKey = liveNoPositionCloseKey(symbol);
        if (closeAll) {
            if (!resolveLivePositionSnapshot(snapshot, state, symbol).isEmpty())
                state.remove(noPositionKey);
            else if (toBool(state.value(noPositionKey), false))
                continue;
        }

        double sendQuantity = qty;
        QString unit = QStringLiteral("base");
        const QString qtyMode = textOr(extra.value(QStringLiteral("qtyMode"))).trimmed().toLower();
        if (opening
            && (qtyMode == u"fixed" || qtyMode == u"amount" || qtyMode == u"quantity" || qtyMode == u"percent"
                || qtyMode == u"percentage")) {
            double amount = toDouble(extra.value(QStringLiteral("openAmount")), 0.0);
            if (!(amount > 0.0))
                amount = qty * price;
            if (amount > 0.0) {
                sendQuantity = amount;
                unit = QStringLiteral("quote");
            }
        }
        if (!closeAll) {
            extra.insert(QStringLiteral("submitQuantity"), sendQuantity);
            extra.insert(QStringLiteral("submitQuantityUnit"), unit);
            extra.insert(QStringLiteral("submitReferencePrice"), price);
        }

        BlueprintRuntimeLiveOrderResult result;
        if (closeAll) {
            result = co_await gateway.closeLivePosition(context, intent.intentId, symbol, price);
        } else {
            const QString action = isClose ? QStringLiteral("place_") + closeOrderType : orderType;
            result = co_await gateway.submitLiveOrder(context, {extra, intent.intentId, action, unit, price,
                                                                sendQuantity, isClose, side, symbol});
        }

        if (result.ok) {
            state.insert(QStringLiteral("live.orderCount.value"),
                         toInt(state.value(QStringLiteral("live.orderCount.value")), 0) + 1);
            if (opening) {
                run.openedSymbols.insert(symbol);
                state.remove(noPositionKey);
            }
        } else if (closeAll && isLiveNoPositionCloseResult(result)) {
            state.insert(noPositionKey, true);
        }
        run.rememberRequestId(intent.intentId, result.requestId, &extra);
        if (!result.raw.isNull() && !result.raw.isUndefined())
            extra.insert(QStringLiteral("liveRaw"), jsonSafeTradingValue(result.raw));

        const double accepted = acceptedQuantity(result.raw, qty, price);
        if (std::abs(accepted - qty) > 1e-10)
            extra.insert(QStringLiteral("gatewayAdjustedQty"), accepted);
        const bool hasOpenTime = state.contains(positionKey(symbol, "openTimeMs"));
        if (isClose) {
            extra.insert(QStringLiteral("closePrice"), price);
            extra.insert(QStringLiteral("closeAmount"), accepted * price);
            extra.insert(QStringLiteral("closeTimeMs"), nowMs);
            extra.insert(QStringLiteral("positionOpenTimeMs"), hasOpenTime ? positionOpenMs : 0);
        } else {
            extra.insert(QStringLiteral("openPrice"), price);
            extra.insert(QStringLiteral("openAmount"), accepted * price);
            extra.insert(QStringLiteral("openTimeMs"), nowMs);
            extra.insert(QStringLiteral("positionOpenTimeMs"), hasOpenTime ? positionOpenMs : nowMs);
        }
        const double qtyBefore = toDouble(state.value(positionKey(symbol, "qty")), 0.0);
        if (result.ok && closeAll) {
            state.insert(positionKey(symbol, "qty"), 0.0);
            state.insert(positionKey(symbol, "avgPrice"), 0.0);
            state.insert(positionKey(symbol, "openTimeMs"), 0);
            state.insert(noPositionKey, true);
        }
        outcome.qty = accepted;
        run.count(result.ok);
        run.add(outcome, extra, result.status, result.reason);
        // Accepted orders mark the chart at the tick and the reference price.
        BlueprintRuntimeChartMarkers::renderAttachedOrderPlots(nowMs, run.result.intents.last().toJson(), state,
                                                               qtyBefore, price);
    }

    if (run.accepted > 0)
        run.result.diagnostics.append(
            BlueprintRuntimeDiagnostic::info(QStringLiteral("Live gateway accepted %1 order(s)").arg(run.accepted)));
    if (run.rejected > 0)
        run.result.diagnostics.append(BlueprintRuntimeDiagnostic::warn(
            QStringLiteral("Live gateway rejected/skipped %1 order(s)").arg(run.rejected)));
    co_return run.result;
}

} // namespace BlueprintRuntimeLiveMatching
