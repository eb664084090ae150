// User-data stream events of BinanceService: futures order, algo-order and
// position events and spot execution reports become row changes of the order
// service's lists through its stream entry points.
#include "exchanges/binance/binance_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"
#include "framework/debug_printer.h"

#include <cmath>

namespace {

double asDouble(const QVariant &value)
{
    return RowReaders::number(value).value_or(0.0);
}

// The first present (not null) value of the keys.
QVariant firstOf(const QVariantMap &entry, const QStringList &keys)
{
    return RowReaders::firstPresent(entry, keys);
}

QString textOf(const QVariantMap &entry, const QStringList &keys)
{
    return RowReaders::text(firstOf(entry, keys));
}

qint64 timeOf(const QVariantMap &entry, const QStringList &keys)
{
    return RowReaders::timeMs(firstOf(entry, keys));
}

bool isClosingOrder(const QVariantMap &entry)
{
    for (const char *key : {"R", "cp", "reduceOnly", "closePosition"})
        if (BinanceService::toBool(entry.value(QLatin1String(key))))
            return true;
    return false;
}

// What the futures order and algo events share.
struct StreamOrder {
    QString symbol;
    QString side;
    QString type; // upper-case
    double price = 0.0;
    double quantity = 0.0;
    double filled = 0.0;
    QString status;
    QString timeInForce;
    double trigger = 0.0;
    qint64 time = 0;
    bool closing = false;
};

QVariantMap streamOrderRow(const StreamOrder &order)
{
    // A closing conditional order stands for a take-profit or stop-loss at its trigger (else its price).
    const double level = order.trigger > 0 ? order.trigger : order.price;
    const bool takeProfit = order.closing && order.type.contains(QLatin1String("TAKE_PROFIT"));
    const bool stopLoss = order.closing && order.type.startsWith(QLatin1String("STOP"));
    return {{QStringLiteral("symbol"), order.symbol},
            {QStringLiteral("side"), order.side},
            {QStringLiteral("type"), order.type},
            {QStringLiteral("typeLabel"), BinanceService::futuresOrderTypeLabel(order.type)},
            {QStringLiteral("price"), order.price},
            {QStringLiteral("qty"), order.quantity},
            {QStringLiteral("baseQty"), order.quantity},
            {QStringLiteral("executedQty"), order.filled},
            {QStringLiteral("filledQty"), order.filled},
            {QStringLiteral("status"), order.status},
            {QStringLiteral("statusLabel"), BinanceService::orderStatusLabel(order.status)},
            {QStringLiteral("timeInForce"), order.timeInForce},
            {QStringLiteral("stopPrice"), order.trigger},
            {QStringLiteral("takeProfitPrice"), takeProfit ? level : 0.0},
            {QStringLiteral("stopLossPrice"), stopLoss ? level : 0.0},
            {QStringLiteral("time"), order.time},
            {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(order.symbol)},
            {QStringLiteral("leverage"), 0.0},
            {QStringLiteral("marginType"), QString()}};
}

QString platform()
{
    return BinanceService::platformName();
}

QList<QVariantMap> decorated(OrderService &orders, const QList<QVariantMap> &rows, const QString &accountKey)
{
    return orders.wsDecorateOrders(rows, accountKey, orders.wsResolveAccountLabel(accountKey), platform());
}

// Position rows of one account keyed by position key, in first-seen order.
class PositionsByKey {
public:
    void put(const QString &key, const QVariantMap &row)
    {
        if (!m_rows.contains(key))
            m_keys.append(key);
        m_rows.insert(key, row);
    }
    void remove(const QString &key)
    {
        m_keys.removeAll(key);
        m_rows.remove(key);
    }
    std::optional<QVariantMap> find(const QString &key) const
    {
        const auto found = m_rows.constFind(key);
        return found == m_rows.constEnd() ? std::nullopt : std::optional<QVariantMap>(*found);
    }
    QList<QVariantMap> rows() const
    {
        QList<QVariantMap> list;
        for (const QString &key : m_keys)
            list.append(m_rows.value(key));
        return list;
    }

private:
    QStringList m_keys;
    QHash<QString, QVariantMap> m_rows;
};

} // namespace

bool BinanceService::isActiveOrderStatus(const QString &status)
{
    static const QStringList active{QStringLiteral("NEW"), QStringLiteral("PARTIALLY_FILLED"),
                                    QStringLiteral("PENDING_NEW"), QStringLiteral("PENDING_CANCEL"),
                                    QStringLiteral("PENDING_REPLACE")};
    return active.contains(status.toUpper());
}

bool BinanceService::isActiveSpotOrderStatus(const QString &status)
{
    static const QStringList active{QStringLiteral("NEW"), QStringLiteral("PARTIALLY_FILLED"),
                                    QStringLiteral("PENDING_CANCEL"), QStringLiteral("PENDING_NEW")};
    return active.contains(status.toUpper());
}

bool BinanceService::isProtectiveTpSlLikeFuturesOrder(const QVariantMap &row)
{
    const QString type = RowReaders::upper(row.value(QStringLiteral("type")));
    return toBool(row.value(QStringLiteral("reduceOnly"))) || toBool(row.value(QStringLiteral("closePosition")))
           || asDouble(row.value(QStringLiteral("takeProfitPrice"))) > 0
           || asDouble(row.value(QStringLiteral("stopLossPrice"))) > 0 || type.contains(QLatin1String("TAKE_PROFIT"))
           || type.startsWith(QLatin1String("STOP"));
}

QString BinanceService::positionKeyOf(const QString &positionSide, const QString &side, const QString &symbol)
{
    QString sideText = positionSide.trimmed().isEmpty() ? side : positionSide;
    sideText = sideText.toUpper();
    if (sideText == QLatin1String("LONG"))
        sideText = QStringLiteral("BUY");
    else if (sideText == QLatin1String("SHORT"))
        sideText = QStringLiteral("SELL");
    return symbol.toUpper() + QLatin1Char('|') + sideText;
}

QString BinanceService::resolveMarginType(const QVariant &value)
{
    const QString text = RowReaders::text(value).toLower();
    if (text.contains(QLatin1String("isolated")))
        return QStringLiteral("ISOLATED");
    if (text.contains(QLatin1String("cross")))
        return QStringLiteral("CROSS");
    return text.toUpper();
}

QString BinanceService::marginTypeLabel(const QString &marginType)
{
    if (marginType == QLatin1String("ISOLATED"))
        return i18n(QStringLiteral("isolated_margin"));
    if (marginType == QLatin1String("CROSS"))
        return i18n(QStringLiteral("cross_margin"));
    return {};
}

QVariantMap BinanceService::mapFuturesOrderFromWs(const QVariantMap &order)
{
    const QString type = RowReaders::upper(order.value(QStringLiteral("o")));
    const double price = asDouble(order.value(QStringLiteral("p")));
    const double stop = asDouble(order.value(QStringLiteral("sp")));
    QVariantMap row = streamOrderRow(
        {RowReaders::text(order.value(QStringLiteral("s"))), RowReaders::text(order.value(QStringLiteral("S"))), type,
         price, asDouble(order.value(QStringLiteral("q"))), asDouble(order.value(QStringLiteral("z"))),
         RowReaders::text(order.value(QStringLiteral("X"))), RowReaders::text(order.value(QStringLiteral("f"))), stop,
         timeOf(order, {QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("O")}), isClosingOrder(order)});
    row.insert(QStringLiteral("orderId"), order.value(QStringLiteral("i")));
    row.insert(QStringLiteral("clientOrderId"), order.value(QStringLiteral("c")));
    row.insert(QStringLiteral("reduceOnly"), order.value(QStringLiteral("R")));
    row.insert(QStringLiteral("closePosition"), order.value(QStringLiteral("cp")));
    row.insert(QStringLiteral("positionSide"), order.value(QStringLiteral("ps")));
    return row;
}

QVariantMap BinanceService::mapFuturesAlgoFromWs(const QVariantMap &algo)
{
    const QString type = textOf(algo, {QStringLiteral("o"), QStringLiteral("type")}).toUpper();
    const QString algoId = textOf(algo, {QStringLiteral("aid"), QStringLiteral("algoId"), QStringLiteral("i")});
    const QString clientAlgoId = textOf(algo, {QStringLiteral("caid"), QStringLiteral("clientAlgoId"),
                                               QStringLiteral("c"), QStringLiteral("clientOrderId")});
    QVariantMap row = streamOrderRow(
        {RowReaders::text(algo.value(QStringLiteral("s"))), RowReaders::text(algo.value(QStringLiteral("S"))), type,
         asDouble(firstOf(algo, {QStringLiteral("p"), QStringLiteral("price")})),
         asDouble(firstOf(algo, {QStringLiteral("q"), QStringLiteral("quantity")})),
         asDouble(firstOf(algo, {QStringLiteral("z"), QStringLiteral("executedQty")})),
         textOf(algo, {QStringLiteral("X"), QStringLiteral("status")}),
         textOf(algo, {QStringLiteral("f"), QStringLiteral("timeInForce")}),
         asDouble(firstOf(algo, {QStringLiteral("tp"), QStringLiteral("sp"), QStringLiteral("triggerPrice")})),
         timeOf(algo,
                {QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("createTime"), QStringLiteral("updateTime")}),
         isClosingOrder(algo)});
    const auto copyFirst = [&row, &algo](const char *key, const QStringList &aliases) {
        row.insert(QLatin1String(key), firstOf(algo, aliases));
    };
    row.insert(QStringLiteral("orderId"),
               algoId.isEmpty() ? firstOf(algo, {QStringLiteral("i"), QStringLiteral("algoId")}) : QVariant(algoId));
    row.insert(QStringLiteral("algoId"), algoId);
    row.insert(QStringLiteral("clientOrderId"),
               clientAlgoId.isEmpty() ? firstOf(algo, {QStringLiteral("c"), QStringLiteral("clientOrderId")})
                                      : QVariant(clientAlgoId));
    row.insert(QStringLiteral("clientAlgoId"), clientAlgoId);
    copyFirst("strategySubId", {QStringLiteral("strategySubId"), QStringLiteral("sid")});
    copyFirst("firstDrivenId", {QStringLiteral("firstDrivenId"), QStringLiteral("fid")});
    copyFirst("secondDrivenId", {QStringLiteral("secondDrivenId"), QStringLiteral("sdid")});
    copyFirst("reduceOnly", {QStringLiteral("R"), QStringLiteral("reduceOnly")});
    copyFirst("closePosition", {QStringLiteral("cp"), QStringLiteral("closePosition")});
    copyFirst("positionSide", {QStringLiteral("ps"), QStringLiteral("positionSide")});
    row.insert(QStringLiteral("isAlgo"), true);
    return row;
}

QVariantMap BinanceService::mapFuturesPositionFromWs(const QVariantMap &entry,
                                                     const std::optional<QVariantMap> &previous)
{
    const QVariantMap prev = previous.value_or(QVariantMap());
    const auto prevNumber = [&prev](const char *key) { return asDouble(prev.value(QLatin1String(key))); };
    const double amount = asDouble(entry.value(QStringLiteral("pa")));
    const double entryPrice = asDouble(entry.value(QStringLiteral("ep")));
    const double mark = asDouble(entry.value(QStringLiteral("mp")));
    const double upnl = asDouble(entry.value(QStringLiteral("up")));
    const double wallet = asDouble(entry.value(QStringLiteral("iw")));
    const double maintAmount = asDouble(entry.value(QStringLiteral("ma")));
    const double prevMargin = prevNumber("margin");
    const double prevInitial = prevNumber("initialMargin");

    const double refPrice = mark > 0 ? mark : entryPrice;
    const double notional = std::abs(amount) * refPrice;
    double leverage = 1.0;
    if (prevNumber("leverage") > 0)
        leverage = prevNumber("leverage");
    else if (wallet > 0 && notional > 0)
        leverage = notional / wallet;
    else if (notional > 0 && prevMargin > 0)
        leverage = notional / prevMargin;
    else if (notional > 0 && prevInitial > 0)
        leverage = notional / prevInitial;
    double margin = prevMargin > 0 ? prevMargin : prevInitial;
    if (wallet > 0)
        margin = wallet;
    else if (notional > 0 && leverage > 0)
        margin = notional / leverage;

    QString marginType = resolveMarginType(entry.value(QStringLiteral("mt")));
    QString typeLabel;
    if (marginType.isEmpty()) {
        marginType = RowReaders::text(prev.value(QStringLiteral("marginType")));
        typeLabel = RowReaders::text(prev.value(QStringLiteral("marginTypeLabel")));
    } else {
        typeLabel = marginTypeLabel(marginType);
    }
    const double maint = maintAmount > 0 ? maintAmount : prevNumber("maintMargin");
    double marginRatio = notional > 0 ? maint / notional : 0.0;
    if (!(notional > 0) || marginRatio <= 0)
        marginRatio = prevNumber("marginRatio");
    double pnlRatio = prevNumber("pnlRatio");
    if (std::abs(margin) > 0 && std::isfinite(upnl / std::abs(margin) * 100.0))
        pnlRatio = upnl / std::abs(margin) * 100.0;
    const auto priceOr = [&entry](const QStringList &keys, double fallback) {
        const std::optional<double> value = RowReaders::number(RowReaders::firstPresent(entry, keys));
        return value ? *value : fallback;
    };
    const double takeProfit = priceOr({QStringLiteral("tp"), QStringLiteral("takeProfit"),
                                       QStringLiteral("takeProfitPrice")},
                                      prevNumber("takeProfitPrice"));
    const double stopLoss = priceOr({QStringLiteral("sl"), QStringLiteral("stopLoss"), QStringLiteral("stopLossPrice")},
                                    prevNumber("stopLossPrice"));
    const QString positionSide = RowReaders::trimmed(entry.value(QStringLiteral("ps")));
    qint64 prevOpen = RowReaders::timeMs(prev.value(QStringLiteral("openTime")));
    if (RowReaders::isMissing(prev.value(QStringLiteral("openTime"))))
        prevOpen = RowReaders::timeMs(prev.value(QStringLiteral("time")));
    const qint64 eventTime = timeOf(entry, {QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("updateTime"),
                                            QStringLiteral("uTime")});
    const QString symbol = RowReaders::text(entry.value(QStringLiteral("s")));

    return {{QStringLiteral("symbol"), entry.value(QStringLiteral("s"))},
            {QStringLiteral("side"), amount >= 0 ? QStringLiteral("BUY") : QStringLiteral("SELL")},
            {QStringLiteral("positionSide"),
             positionSide.isEmpty() ? RowReaders::text(prev.value(QStringLiteral("positionSide"))) : positionSide},
            {QStringLiteral("qty"), std::abs(amount)},
            {QStringLiteral("openAvgPrice"), entryPrice},
            {QStringLiteral("closePrice"), prevNumber("closePrice")},
            {QStringLiteral("marginRatio"), marginRatio},
            {QStringLiteral("margin"), margin},
            {QStringLiteral("maintMargin"), maint},
            {QStringLiteral("notional"), notional},
            {QStringLiteral("marginType"), marginType},
            {QStringLiteral("marginTypeLabel"), typeLabel},
            {QStringLiteral("currentPrice"), mark > 0 ? mark : prevNumber("currentPrice")},
            {QStringLiteral("unrealizedPnl"), upnl},
            {QStringLiteral("pnlRatio"), pnlRatio},
            {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
            {QStringLiteral("leverage"), leverage},
            {QStringLiteral("takeProfitPrice"), takeProfit},
            {QStringLiteral("stopLossPrice"), stopLoss},
            {QStringLiteral("openTime"), prevOpen < 1 && eventTime > 0 ? eventTime : prevOpen},
            {QStringLiteral("time"), eventTime >= 1 ? eventTime : prevOpen}};
}

QVariantMap BinanceService::mapSpotOrderFromWs(const QVariantMap &event)
{
    const QString type = RowReaders::upper(event.value(QStringLiteral("o")));
    const QString status = RowReaders::upper(event.value(QStringLiteral("X")));
    const double price = asDouble(event.value(QStringLiteral("p")));
    const double quantity = asDouble(event.value(QStringLiteral("q")));
    const double stop = asDouble(event.value(QStringLiteral("P")));
    const double quoteOrder = asDouble(event.value(QStringLiteral("Q")));
    const double stopOrPrice = stop > 0 ? stop : price;
    const bool takeProfit = type.contains(QLatin1String("TAKE_PROFIT"));
    const bool stopLoss = !takeProfit
                          && (type.startsWith(QLatin1String("STOP")) || type.contains(QLatin1String("STOP_LOSS")));
    const bool plan = type.contains(QLatin1String("STOP")) || takeProfit;
    double quote = 0.0;
    if (quoteOrder > 0)
        quote = quoteOrder;
    else if (quantity > 0 && price > 0)
        quote = quantity * price;
    return {{QStringLiteral("symbol"), event.value(QStringLiteral("s"))},
            {QStringLiteral("side"), RowReaders::upper(event.value(QStringLiteral("S")))},
            {QStringLiteral("type"), type},
            {QStringLiteral("typeLabel"), type.isEmpty() ? QString() : spotOrderTypeLabel(type)},
            {QStringLiteral("price"), price},
            {QStringLiteral("qty"), quantity},
            {QStringLiteral("executedQty"), asDouble(event.value(QStringLiteral("z")))},
            {QStringLiteral("filledQty"), asDouble(event.value(QStringLiteral("z")))},
            {QStringLiteral("quoteQty"), quote},
            {QStringLiteral("quoteExecutedQty"), asDouble(event.value(QStringLiteral("Z")))},
            {QStringLiteral("stopPrice"), stop},
            {QStringLiteral("triggerPrice"), stop},
            {QStringLiteral("takeProfitPrice"), takeProfit ? stopOrPrice : 0.0},
            {QStringLiteral("stopLossPrice"), stopLoss ? stopOrPrice : 0.0},
            {QStringLiteral("status"), status},
            {QStringLiteral("statusLabel"), orderStatusLabel(status)},
            {QStringLiteral("time"), timeOf(event, {QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("O")})},
            {QStringLiteral("orderId"), event.value(QStringLiteral("i"))},
            {QStringLiteral("clientOrderId"), event.value(QStringLiteral("c"))},
            {QStringLiteral("isPlan"), plan},
            {QStringLiteral("planType"), type}};
}

QVariantMap BinanceService::mapSpotTradeFromWs(const QVariantMap &event)
{
    const QString type = RowReaders::upper(event.value(QStringLiteral("o")));
    const double lastPrice = asDouble(event.value(QStringLiteral("L")));
    const double lastQty = asDouble(event.value(QStringLiteral("l")));
    const double lastQuote = asDouble(event.value(QStringLiteral("Y")));
    double quote = 0.0;
    if (lastQuote > 0)
        quote = lastQuote;
    else if (lastQty > 0 && lastPrice > 0)
        quote = lastQty * lastPrice;
    return {{QStringLiteral("symbol"), event.value(QStringLiteral("s"))},
            {QStringLiteral("side"), RowReaders::upper(event.value(QStringLiteral("S")))},
            {QStringLiteral("type"), type},
            {QStringLiteral("typeLabel"), spotOrderTypeLabel(type)},
            {QStringLiteral("price"), lastPrice > 0 ? lastPrice : asDouble(event.value(QStringLiteral("p")))},
            {QStringLiteral("qty"), lastQty},
            {QStringLiteral("quoteQty"), quote},
            {QStringLiteral("fee"), asDouble(event.value(QStringLiteral("n")))},
            {QStringLiteral("feeAsset"), event.value(QStringLiteral("N"))},
            {QStringLiteral("time"), timeOf(event, {QStringLiteral("T"), QStringLiteral("E")})},
            {QStringLiteral("orderId"), event.value(QStringLiteral("i"))},
            {QStringLiteral("tradeId"), event.value(QStringLiteral("t"))}};
}

void BinanceService::handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures)
{
    const std::optional<QVariantMap> event = binanceUserEventPayload(message);
    if (!event)
        return;
    const QString type = RowReaders::text(event->value(QStringLiteral("e")));
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (type.isEmpty() || !orders)
        return;
    if (!futures) {
        if (type == QLatin1String("executionReport"))
            handleSpotExecutionReport(accountKey, *orders, *event);
        return;
    }
    if (type == QLatin1String("ACCOUNT_UPDATE"))
        handleFuturesAccountUpdate(accountKey, *orders, *event);
    else if (type == QLatin1String("ACCOUNT_CONFIG_UPDATE"))
        handleFuturesAccountConfigUpdate(accountKey, *orders, *event);
    else if (type == QLatin1String("ORDER_TRADE_UPDATE") || type == QLatin1String("ALGO_UPDATE"))
        handleFuturesOrderUpdate(accountKey, *orders, *event, type == QLatin1String("ALGO_UPDATE"));
}

void BinanceService::handleFuturesAccountConfigUpdate(const QString &accountKey, OrderService &orders,
                                                      const QVariantMap &event)
{
    // A symbol's leverage changed ("ac"); the account's multi-assets mode ("ai") is not used here.
    const QVariant config = event.value(QStringLiteral("ac"));
    if (config.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap symbolConfig = config.toMap();
    const QString symbol = RowReaders::text(symbolConfig.value(QStringLiteral("s")));
    if (!symbol.isEmpty() && symbolConfig.contains(QStringLiteral("l")))
        orders.reportSymbolLeverage({accountKey, symbol, asDouble(symbolConfig.value(QStringLiteral("l")))});
}

void BinanceService::handleFuturesAccountUpdate(const QString &accountKey, OrderService &orders,
                                                const QVariantMap &event)
{
    const QVariant account = event.value(QStringLiteral("a"));
    if (account.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant entries = account.toMap().value(QStringLiteral("P"));
    if (entries.typeId() != QMetaType::QVariantList)
        return;

    PositionsByKey positions;
    for (const QVariantMap &row : orders.futuresPositions())
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) == accountKey)
            positions.put(positionKeyOf(RowReaders::text(row.value(QStringLiteral("positionSide"))),
                                        RowReaders::text(row.value(QStringLiteral("side"))),
                                        RowReaders::text(row.value(QStringLiteral("symbol")))),
                          row);
    for (const QVariant &item : entries.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap entry = item.toMap();
        // Position entries carry no time of their own: the event's stands in.
        for (const char *key : {"T", "E"})
            if (!entry.contains(QLatin1String(key)) && event.contains(QLatin1String(key)))
                entry.insert(QLatin1String(key), event.value(QLatin1String(key)));
        const double amount = asDouble(entry.value(QStringLiteral("pa")));
        const QString key = positionKeyOf(RowReaders::text(entry.value(QStringLiteral("ps"))),
                                          amount >= 0 ? QStringLiteral("BUY") : QStringLiteral("SELL"),
                                          RowReaders::text(entry.value(QStringLiteral("s"))));
        const std::optional<QVariantMap> previous = positions.find(key);
        if (amount == 0) {
            positions.remove(key);
            continue;
        }
        const QVariantMap row = mapFuturesPositionFromWs(entry, previous);
        positions.put(key, row);
        BinanceDeferredTpSl::of(orders).onPositionDelta(accountKey, row, previous);
    }

    QList<QVariantMap> rows = positions.rows();
    bool snapshotNeeded = false;
    for (QVariantMap &row : rows) {
        const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol")));
        if (!symbol.isEmpty()) {
            orders.wsEnsurePositionKlineSubscribed(platform(), symbol);
            if (const std::optional<double> close = orders.wsLastKlineClose(symbol); close && *close > 0)
                orders.wsApplyPriceToPosition(row, *close);
            orders.wsApplyEquityMarginRatio(row, accountKey);
        }
        // A row the stream could not complete waits for the next snapshot.
        for (const char *key : {"closePrice", "leverage", "margin"})
            if (!(asDouble(row.value(QLatin1String(key))) > 0))
                snapshotNeeded = true;
    }
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey, decorated(orders, rows, accountKey));
    if (snapshotNeeded)
        orders.refresher().scheduleFuturesSnapshotRefresh(accountKey);
}

void BinanceService::handleFuturesOrderUpdate(const QString &accountKey, OrderService &orders, const QVariantMap &event,
                                              bool algo)
{
    const QVariant object = event.value(QStringLiteral("o"));
    if (object.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap order = object.toMap();
    if (algo) {
        BinanceDeferredTpSl::of(orders).onAlgoUpdate(accountKey, order);
        for (const char *key : {"E", "T"})
            if (event.contains(QLatin1String(key)))
                order.insert(QLatin1String(key), event.value(QLatin1String(key)));
    }
    const QVariantMap row =
        decorated(orders, {algo ? mapFuturesAlgoFromWs(order) : mapFuturesOrderFromWs(order)}, accountKey).value(0);
    const bool active = isActiveOrderStatus(RowReaders::text(row.value(QStringLiteral("status"))));
    if (active) {
        orders.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
    } else {
        orders.wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
        orders.wsUpsertOrderByAccount(OrderListKind::futuresOrderHistory, accountKey, row);
        orders.refresher().scheduleFuturesSnapshotRefresh(accountKey);
    }
    // An ended protective order takes its take-profit or stop-loss off the position.
    orders.wsSyncPositionsTpSl(accountKey, active || !isProtectiveTpSlLikeFuturesOrder(row));
}

void BinanceService::handleSpotExecutionReport(const QString &accountKey, OrderService &orders,
                                               const QVariantMap &event)
{
    const QVariantMap row = decorated(orders, {mapSpotOrderFromWs(event)}, accountKey).value(0);
    if (isActiveSpotOrderStatus(RowReaders::text(row.value(QStringLiteral("status"))))) {
        orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
    } else {
        orders.wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
        orders.wsUpsertOrderByAccount(OrderListKind::spotOrderHistory, accountKey, row);
    }
    if (RowReaders::upper(event.value(QStringLiteral("x"))) == QLatin1String("TRADE")
        && asDouble(event.value(QStringLiteral("l"))) > 0)
        orders.wsUpsertOrderByAccount(OrderListKind::spotTradeHistory, accountKey,
                                      decorated(orders, {mapSpotTradeFromWs(event)}, accountKey).value(0));
}
