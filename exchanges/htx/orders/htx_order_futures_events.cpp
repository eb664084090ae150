// Pushes of the futures notification socket for HtxService: positions merged
// by symbol and side, orders kept open or moved to the history, and the
// optimistic position change of an order's fill growth.
#include "exchanges/htx/htx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/orders/service/order_service.h"
#include "exchanges/htx/orders/htx_fields.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <cmath>

using namespace HtxFields;

// ---- User-stream events of the notification socket -----------------------------------

namespace {

// "<symbol>|<side>": the identity of a position row.
QString positionKeyOf(const QVariantMap &row)
{
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    QString side = RowReaders::upper(row.value(QStringLiteral("positionSide")));
    if (side.isEmpty())
        side = RowReaders::upper(row.value(QStringLiteral("side")));
    if (symbol.isEmpty() || side.isEmpty())
        return {};
    return symbol + QLatin1Char('|') + side;
}

// What a position list shows, so that a push changing nothing visible
// replaces nothing.
QString positionsSignature(const QList<QVariantMap> &rows)
{
    static const char *const numbers[][2] = {{"|q:", "qty"},           {"|e:", "openAvgPrice"},
                                             {"|cp:", "currentPrice"}, {"|lp:", "closePrice"},
                                             {"|u:", "unrealizedPnl"}, {"|m:", "margin"},
                                             {"|n:", "notional"},      {"|tp:", "takeProfitPrice"},
                                             {"|sl:", "stopLossPrice"}};
    QStringList parts;
    for (const QVariantMap &row : rows) {
        const QString key = positionKeyOf(row);
        if (key.isEmpty())
            continue;
        QString part = key;
        for (const auto &[label, field] : numbers)
            part += QLatin1String(label)
                    + QString::number(RowReaders::toDouble(row.value(QLatin1String(field))), 'f', 8);
        part += QStringLiteral("|tpa:") + RowReaders::text(row.value(QStringLiteral("tpAlgoId")));
        part += QStringLiteral("|sla:") + RowReaders::text(row.value(QStringLiteral("slAlgoId")));
        parts << part;
    }
    parts.sort();
    return parts.join(QStringLiteral("||"));
}

QVariantList positionsOfPush(const QVariantMap &message)
{
    const QVariant data = message.value(QStringLiteral("data"));
    QVariantMap candidate = message;
    if (data.typeId() == QMetaType::QVariantList) {
        QVariantList maps;
        for (const QVariant &entry : data.toList())
            if (entry.typeId() == QMetaType::QVariantMap)
                maps << entry;
        return maps;
    }
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = data.toMap();
        for (const char *key : {"positions", "list", "data", "rows"})
            if (map.value(QLatin1String(key)).typeId() == QMetaType::QVariantList)
                return positionsOfPush({{QStringLiteral("data"), map.value(QLatin1String(key))}});
        candidate = map;
    }
    for (const char *key : {"contract_code", "symbol", "volume", "position", "pos"})
        if (candidate.contains(QLatin1String(key)))
            return {candidate};
    return {};
}

// HTX writes "-1" (or 0) where an order has no related order.
bool hasRelation(const QVariantMap &raw, std::initializer_list<const char *> keys)
{
    const QString text = textOf(raw, keys);
    return !text.isEmpty() && text != QLatin1String("-1") && text != QLatin1String("0");
}

bool isTpSlPush(const QVariantMap &raw)
{
    if (hasRelation(raw, {"relation_order_id", "relationOrderId"})
        || hasRelation(raw, {"relation_client_order_id", "relationClientOrderId"})
        || hasRelation(raw, {"source_order_id", "sourceOrderId"})
        || hasRelation(raw, {"source_client_order_id", "sourceClientOrderId"})
        || hasRelation(raw, {"tpsl_order_id", "tpslOrderId"}) || !textOf(raw, {"tpsl_order_type"}).isEmpty())
        return true;
    for (std::initializer_list<const char *> keys :
         {std::initializer_list<const char *>{"tp_trigger_price", "tpTriggerPrice"},
          {"sl_trigger_price", "slTriggerPrice"},
          {"take_profit_price", "takeProfitPrice"},
          {"stop_loss_price", "stopLossPrice"}})
        if (numberOf(raw, keys) > 0)
            return true;
    const QString algoType = RowReaders::upper(first(raw, {"algo_order_type", "algoOrderType", "order_type"}));
    return algoType.contains(QLatin1String("TAKE_PROFIT")) || algoType.contains(QLatin1String("STOP_LOSS"))
           || algoType == QLatin1String("TP") || algoType == QLatin1String("SL");
}

bool isActiveFuturesStatus(const QString &status)
{
    const QString upper = status.toUpper();
    return upper.contains(QLatin1String("NEW")) || upper.contains(QLatin1String("PARTIALLY"));
}

// Whole contracts of a fill: HTX counts futures in contracts.
double contractsOf(double fill)
{
    return fill >= 1 ? std::floor(fill) : (fill > 0 ? 1 : 0);
}

} // namespace

bool HtxService::shouldKeepInOpenOrdersFromWs(bool triggerTopic, const QString &status, const QVariantMap &raw)
{
    // "PARTIALLY_CANCELED" would pass the active test below ("PARTIALLY"),
    // yet the order is over.
    if (status == QLatin1String("FILLED") || status == QLatin1String("CANCELED") || status == QLatin1String("FAILED")
        || status == QLatin1String("TRIGGERED") || status == QLatin1String("PARTIALLY_CANCELED"))
        return false;
    if (isActiveFuturesStatus(status))
        return true;
    const qint64 code = intOf(raw, {"status", "order_status", "state"});
    if (!triggerTopic)
        return !(code == 5 || code == 6 || code == 7 || code == 11);
    if (!textOf(raw, {"tpsl_order_type"}).isEmpty()) {
        // Waiting: 1 to 3 (11 is expired).
        if (code == 1 || code == 2 || code == 3)
            return true;
        if (code >= 4 && code <= 12)
            return false;
    }
    return !(code == 2 || code == 3 || code == 4);
}

QString HtxService::buildAccountPositionHintKey(const QString &accountKey, const QString &side, const QString &symbol)
{
    const QString owner = accountKey.trimmed();
    const QString upperSymbol = symbol.trimmed().toUpper();
    QString upperSide = side.trimmed().toUpper();
    if (upperSide == QLatin1String("BUY"))
        upperSide = QStringLiteral("LONG");
    else if (upperSide == QLatin1String("SELL"))
        upperSide = QStringLiteral("SHORT");
    if (owner.isEmpty() || upperSymbol.isEmpty() || upperSide.isEmpty())
        return {};
    return owner + QLatin1Char('|') + upperSymbol + QLatin1Char('|') + upperSide;
}

void HtxService::rememberPositionOpenTime(const QString &hintKey, qint64 openTimeMs)
{
    if (!hintKey.isEmpty() && openTimeMs > 0)
        m_positionOpenTimeHints.insert(hintKey, openTimeMs);
}

void HtxService::applyOpenTimeHintToPosition(const QString &accountKey, QVariantMap &row) const
{
    if (intOf(row, {"openTime"}) >= 1)
        return;
    const QVariant side = row.contains(QStringLiteral("positionSide")) ? row.value(QStringLiteral("positionSide"))
                                                                       : row.value(QStringLiteral("side"));
    const qint64 hint = positionOpenTimeHint(
        buildAccountPositionHintKey(accountKey, RowReaders::text(side),
                                    RowReaders::text(row.value(QStringLiteral("symbol")))));
    if (hint <= 0)
        return;
    row.insert(QStringLiteral("openTime"), hint);
    if (intOf(row, {"time"}) < 1)
        row.insert(QStringLiteral("time"), hint);
}

void HtxService::applyDecoratedPositions(OrderService &orders, const QString &accountKey, QList<QVariantMap> rows,
                                         bool onlyWhenChanged)
{
    const QString before = positionsSignature(accountRows(orders, OrderListKind::futuresPositions, accountKey));
    rows = orders.wsDecorateOrders(rows, accountKey, orders.wsResolveAccountLabel(accountKey), platformName());
    for (QVariantMap &row : rows) {
        const QString symbol = RowReaders::trimmed(row.value(QStringLiteral("symbol")));
        if (symbol.isEmpty())
            continue;
        orders.wsEnsurePositionKlineSubscribed(platformName(), symbol);
        if (const std::optional<double> close = orders.wsLastKlineClose(symbol); close && *close > 0)
            orders.wsApplyPriceToPosition(row, *close);
        orders.wsApplyEquityMarginRatio(row, accountKey);
    }
    orders.wsMarkPositionUpdated(accountKey);
    if (onlyWhenChanged && before == positionsSignature(rows))
        return;
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, rows);
    orders.wsSyncPositionsTpSl(accountKey, true);
}

void HtxService::handleFuturesPositionPush(OrderService &orders, const QString &accountKey, const QVariantMap &message)
{
    const QVariantList pushed = positionsOfPush(message);
    if (pushed.isEmpty())
        return;
    bool hasTpSlFields = false;
    QStringList order;
    QHash<QString, QVariantMap> merged;
    for (const QVariantMap &row : accountRows(orders, OrderListKind::futuresPositions, accountKey))
        if (const QString key = positionKeyOf(row); !key.isEmpty() && !merged.contains(key)) {
            order << key;
            merged.insert(key, row);
        }
    for (const QVariant &entry : pushed) {
        const QVariantMap map = entry.toMap();
        for (const char *key : {"tp_trigger_price", "tpTriggerPrice", "sl_trigger_price", "slTriggerPrice",
                                "take_profit_price", "takeProfitPrice", "stop_loss_price", "stopLossPrice"})
            hasTpSlFields = hasTpSlFields || map.contains(QLatin1String(key));
        hasTpSlFields = hasTpSlFields || !textOf(map, {"tp_order_id", "tpOrderId"}).isEmpty()
                        || !textOf(map, {"sl_order_id", "slOrderId"}).isEmpty();
        const QString code = textOf(map, {"contract_code", "symbol"}).toUpper();
        QVariantMap row = mapFuturesPosition(map, isHtxUsdtSymbol(code));
        applyOpenTimeHintToPosition(accountKey, row);
        const QString key = positionKeyOf(row);
        if (key.isEmpty())
            continue;
        if (RowReaders::toDouble(row.value(QStringLiteral("qty"))) != 0) {
            if (!merged.contains(key))
                order << key;
            merged.insert(key, row);
        } else {
            order.removeAll(key);
            merged.remove(key);
        }
    }
    QList<QVariantMap> after;
    bool hasPosition = false;
    for (const QString &key : order) {
        after << merged.value(key);
        hasPosition = hasPosition || RowReaders::toDouble(merged.value(key).value(QStringLiteral("qty"))) > 0;
    }
    syncTpSlPollingByHasPosition(accountKey, hasPosition);
    applyDecoratedPositions(orders, accountKey, after, true);
    // Each contract's leverage as pushed, also of a position just emptied: the order window shows it at once.
    for (const QVariant &entry : pushed) {
        const QVariantMap map = entry.toMap();
        if (const QString code = textOf(map, {"contract_code", "symbol"});
            !code.isEmpty() && map.contains("lever_rate"))
            orders.reportSymbolLeverage(
                {accountKey, code, RowReaders::toDouble(map.value(QStringLiteral("lever_rate")))});
    }
    if (hasTpSlFields)
        orders.refresher().scheduleFuturesOpenOrdersRefresh(accountKey, true);
}

void HtxService::handleFuturesOrderPush(OrderService &orders, const QString &accountKey, const QVariantMap &message,
                                        bool triggerTopic)
{
    QVariantList pushed = extractHtxList(message,
                                         {QStringLiteral("orders"), QStringLiteral("trigger_orders"),
                                          QStringLiteral("triggerOrders"), QStringLiteral("tpsl_orders"),
                                          QStringLiteral("list"), QStringLiteral("rows"), QStringLiteral("data")});
    if (pushed.isEmpty()) {
        orders.refresher().scheduleFuturesOpenOrdersRefresh(accountKey, true);
        return;
    }
    const QString label = orders.wsResolveAccountLabel(accountKey);
    for (const QVariant &entry : pushed) {
        const QVariantMap raw = entry.toMap();
        // Plain orders read HTX's documented codes (5 partially filled then
        // canceled, 6 filled, 7 canceled), which pushes carry to the end.
        const bool tpSl = isTpSlPush(raw);
        const QVariantMap row = orders
                                    .wsDecorateOrders({mapFuturesOrder(raw,
                                                                       {triggerTopic, tpSl, !triggerTopic && !tpSl})},
                                                      accountKey, label, platformName())
                                    .first();
        if (shouldKeepInOpenOrdersFromWs(triggerTopic, RowReaders::upper(row.value(QStringLiteral("status"))), raw)) {
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
        } else {
            orders.wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOrderHistory, accountKey, row);
        }
        applyOptimisticPositionFromOrderWs(orders, accountKey, row, raw);
    }
    orders.wsSyncPositionsTpSl(accountKey, false);
}

void HtxService::applyOptimisticPositionFromOrderWs(OrderService &orders, const QString &accountKey,
                                                    const QVariantMap &row, const QVariantMap &raw)
{
    if (RowReaders::flag(row, QStringLiteral("isTpSl"))
        || (RowReaders::flag(row, QStringLiteral("isPlan")) && RowReaders::flag(row, QStringLiteral("reduceOnly"))))
        return;
    QVariant fillValue = first(row, {"executedQty", "filledQty"});
    if (RowReaders::isMissing(fillValue))
        fillValue = first(raw, {"trade_volume", "filled_volume", "trade_amount"});
    const double filled = RowReaders::toDouble(fillValue);
    // Pushes carry the order's cumulative fill: only its growth moves the position.
    QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    if (orderId.isEmpty())
        orderId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    const QString fillKey = accountKey + QLatin1Char('|') + orderId;
    const double seen = orderId.isEmpty() ? 0.0 : m_lastFilledByOrder.value(fillKey, 0.0);
    if (!orderId.isEmpty())
        m_lastFilledByOrder.insert(fillKey, std::max(seen, filled));
    const double fill = filled - seen;
    if (fill <= 1e-12)
        return;

    const QString offset = RowReaders::upper(raw.value(QStringLiteral("offset")));
    const bool reducing = RowReaders::flag(row, QStringLiteral("reduceOnly")) || offset == QLatin1String("CLOSE")
                          || RowReaders::text(raw.value(QStringLiteral("reduce_only"))) == QLatin1String("1");
    const QString symbol = RowReaders::trimmed(row.value(QStringLiteral("symbol")));
    const QString side = RowReaders::upper(row.value(QStringLiteral("positionSide")));
    if (symbol.isEmpty() || side.isEmpty() || (!reducing && offset != QLatin1String("OPEN")))
        return;

    QList<QVariantMap> rows = accountRows(orders, OrderListKind::futuresPositions, accountKey);
    const auto target = std::find_if(rows.begin(), rows.end(), [&](const QVariantMap &position) {
        return RowReaders::trimmed(position.value(QStringLiteral("symbol"))) == symbol
               && RowReaders::upper(position.value(QStringLiteral("positionSide"))) == side;
    });
    if (reducing) {
        if (target == rows.end())
            return;
        const double from = std::abs(RowReaders::toDouble(target->value(QStringLiteral("qty"))));
        const bool inContracts = RowReaders::flag(*target, QStringLiteral("quantityInContract"))
                                 || RowReaders::flag(*target, QStringLiteral("htxQuantityInContract"))
                                 || RowReaders::trimmed(target->value(QStringLiteral("qtyUnit"))).toLower()
                                        == QLatin1String("contract");
        const double closeQty = inContracts ? contractsOf(fill) : fill;
        if (from - closeQty > 1e-8) {
            target->insert(QStringLiteral("qty"), from - closeQty);
            target->insert(QStringLiteral("time"), Clock::current().nowMs());
            debugPrint(QStringLiteral("[HTX][WS][position][optimistic-reduce] accountKey=%1 symbol=%2 side=%3 from=%4 "
                                      "closeQty=%5 rawQty=%6 to=%7")
                           .arg(accountKey, symbol, side)
                           .arg(from)
                           .arg(closeQty)
                           .arg(fill)
                           .arg(from - closeQty));
        } else {
            rows.erase(target);
            debugPrint(QStringLiteral("[HTX][WS][position][optimistic-close] accountKey=%1 symbol=%2 side=%3 qty=0")
                           .arg(accountKey, symbol, side));
        }
        applyDecoratedPositions(orders, accountKey, rows, false);
        return;
    }
    // An opening fill on an existing position waits for the position push.
    if (target != rows.end())
        return;
    const double openAvg = RowReaders::toDouble(
        RowReaders::isMissing(first(raw, {"trade_avg_price", "tradePrice", "trade_price", "price"}))
            ? row.value(QStringLiteral("price"))
            : first(raw, {"trade_avg_price", "tradePrice", "trade_price", "price"}));
    const double pushedPrice = RowReaders::toDouble(raw.contains(QStringLiteral("last_price"))
                                                        ? raw.value(QStringLiteral("last_price"))
                                                        : raw.value(QStringLiteral("mark_price")));
    const double lastClose = orders.wsLastKlineClose(symbol).value_or(0.0);
    const double qty = contractsOf(fill);
    rows << QVariantMap{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("side"), side == QLatin1String("LONG") ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("positionSide"), side},
        {QStringLiteral("qty"), qty},
        {QStringLiteral("qtyUnit"), QStringLiteral("contract")},
        {QStringLiteral("quantityInContract"), true},
        {QStringLiteral("htxQuantityInContract"), true},
        {QStringLiteral("openAvgPrice"), openAvg},
        {QStringLiteral("currentPrice"), pushedPrice > 0 ? pushedPrice : (lastClose > 0 ? lastClose : openAvg)},
        {QStringLiteral("leverage"), numberOf(raw, {"lever_rate", "leverRate"})},
        {QStringLiteral("marginType"), QStringLiteral("CROSS")},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
        {QStringLiteral("mode"), QStringLiteral("USDT-M")},
        {QStringLiteral("takeProfitPrice"), RowReaders::toDouble(row.value(QStringLiteral("takeProfitPrice")))},
        {QStringLiteral("stopLossPrice"), RowReaders::toDouble(row.value(QStringLiteral("stopLossPrice")))},
        {QStringLiteral("openTime"), intOf(raw, {"create_date", "created_at", "createTime", "ts"})},
        {QStringLiteral("time"), intOf(raw, {"update_time", "updated_at", "updateTime", "ts"})},
    };
    applyDecoratedPositions(orders, accountKey, rows, false);
    debugPrint(QStringLiteral(
                   "[HTX][WS][position][optimistic-upsert] accountKey=%1 symbol=%2 side=%3 qty=%4 rawQty=%5 openAvg=%6")
                   .arg(accountKey, symbol, side)
                   .arg(qty)
                   .arg(fill)
                   .arg(openAvg));
}
