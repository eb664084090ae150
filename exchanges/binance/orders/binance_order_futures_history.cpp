// Futures order history and position history of BinanceService. Closed
// positions are rebuilt from the account's own trades: Binance keeps no
// closed-position record.
#include "exchanges/binance/binance_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTolerance = 1e-10;

// allOrders weighs 5 per symbol: the chart symbols (at most 20) and these
// together stay at 200 of the 2,400 a minute Binance allows an IP.
constexpr int kMaxListedOrderSymbols = 20;

// The chart symbols, then the symbols of the plain orders the account's list
// shows open: an order on a symbol without a chart that ended while the
// stream was down is settled only by its own symbol's history.
QStringList orderHistorySymbols(const QString &accountKey)
{
    QStringList symbols = BinanceService::historySymbols(true);
    const OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders || accountKey.isEmpty())
        return symbols;
    int added = 0;
    for (const QVariantMap &row : orders->currentAccountOrders(OrderListKind::futuresOpenOrders, accountKey)) {
        if (added == kMaxListedOrderSymbols)
            break;
        const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
        if (symbol.isEmpty() || RowReaders::flag(row, QStringLiteral("isAlgo")) || symbols.contains(symbol))
            continue;
        symbols.append(symbol);
        ++added;
    }
    return symbols;
}

double numberOf(const QVariant &value)
{
    return RowReaders::number(value).value_or(0.0);
}

double tolerated(double value)
{
    return std::abs(value) < kTolerance ? 0.0 : value;
}

int signOf(double value)
{
    return value > kTolerance ? 1 : (value < -kTolerance ? -1 : 0);
}

// The number of the first present key, else 0.
double firstNumber(const QVariantMap &entry, const QStringList &keys)
{
    return numberOf(RowReaders::firstPresent(entry, keys));
}

// Shortest exact decimal text, ".0" on integral values, exponent form outside 1e-6..1e21.
QString numberText(double value)
{
    const double size = std::abs(value);
    if (size != 0 && (size < 1e-6 || size >= 1e21)) {
        // "1e-7" and "1e+21": no leading zeros in the exponent.
        static const QRegularExpression exponentZeros(QStringLiteral("e([+-])0+(\\d)"));
        return QString::number(value, 'e', QLocale::FloatingPointShortest)
            .replace(exponentZeros, QStringLiteral("e\\1\\2"));
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

qint64 tradeTime(const QVariantMap &trade)
{
    const qint64 time = RowReaders::timeMs(trade.value(QStringLiteral("time")));
    return time > 0 && time < 100000000000LL ? time * 1000 : time;
}

// The accumulators of one position cycle.
struct Cycle {
    double net = 0.0;
    double openQty = 0.0;
    double openNotional = 0.0;
    double closeQty = 0.0;
    double closeNotional = 0.0;
    double realized = 0.0;
    qint64 openTime = 0;
    QString side;
    QMap<QString, double> commission;

    void addCommission(const QVariantMap &trade, double share)
    {
        const QString asset = RowReaders::upper(trade.value(QStringLiteral("commissionAsset")));
        if (asset.isEmpty())
            return;
        const double amount = -std::abs(numberOf(trade.value(QStringLiteral("commission")))) * share;
        if (amount != 0)
            commission[asset] += amount;
    }
};

QString sideOf(const QString &positionSide, double value)
{
    if (positionSide == QLatin1String("LONG"))
        return QStringLiteral("BUY");
    if (positionSide == QLatin1String("SHORT"))
        return QStringLiteral("SELL");
    return value > 0 ? QStringLiteral("BUY") : QStringLiteral("SELL");
}

void pushClosedHistory(QList<QVariantMap> &rows, const Cycle &cycle, const QString &symbol, const QString &positionSide,
                       qint64 closeTime, double fallbackPrice, const QVariantMap &metaSource)
{
    if (!(cycle.openQty > 0))
        return;
    const double closeAvg = cycle.closeQty > 0 ? cycle.closeNotional / cycle.closeQty : fallbackPrice;
    const double leverage = std::abs(numberOf(metaSource.value(QStringLiteral("leverage"))));
    const double margin = leverage > 0 ? cycle.openNotional / leverage : 0.0;
    const double base = margin > 0 ? margin : cycle.openNotional;
    const double usdtCommission = cycle.commission.value(QStringLiteral("USDT"));
    QVariantMap byAsset;
    for (auto it = cycle.commission.cbegin(); it != cycle.commission.cend(); ++it)
        byAsset.insert(it.key(), it.value());
    rows.append({{QStringLiteral("symbol"), symbol},
                 {QStringLiteral("side"), cycle.side},
                 {QStringLiteral("positionSide"), positionSide},
                 {QStringLiteral("qty"), cycle.openQty},
                 {QStringLiteral("openAvgPrice"), cycle.openNotional / cycle.openQty},
                 {QStringLiteral("closePrice"), closeAvg},
                 {QStringLiteral("currentPrice"), closeAvg},
                 {QStringLiteral("unrealizedPnl"), cycle.realized},
                 {QStringLiteral("pnlRatio"), base > 0 ? cycle.realized / base * 100.0 : 0.0},
                 {QStringLiteral("openTime"), cycle.openTime},
                 {QStringLiteral("closeTime"), closeTime},
                 {QStringLiteral("time"), closeTime},
                 {QStringLiteral("status"), QStringLiteral("CLOSED")},
                 {QStringLiteral("statusLabel"), i18n(QStringLiteral("fully_closed_label"))},
                 {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
                 {QStringLiteral("realizedPnl"), cycle.realized},
                 {QStringLiteral("commission"), usdtCommission},
                 {QStringLiteral("commissionByAsset"), byAsset},
                 {QStringLiteral("netPnl"), cycle.realized + usdtCommission},
                 {QStringLiteral("leverage"), leverage},
                 {QStringLiteral("marginType"), RowReaders::text(metaSource.value(QStringLiteral("marginType")))},
                 {QStringLiteral("margin"), margin},
                 {QStringLiteral("marginRatio"), 0.0},
                 {QStringLiteral("notional"), cycle.openNotional}});
}

// Leverage and margin type by trimmed, upper-cased symbol, from the meta sources of one fetch.
struct SymbolMeta {
    QHash<QString, double> leverage;
    QHash<QString, QString> marginType;

    void merge(const QVariantMap &entry)
    {
        const QString symbol = RowReaders::upper(entry.value(QStringLiteral("symbol")));
        if (symbol.isEmpty())
            return;
        const double lev = firstNumber(entry, {QStringLiteral("leverage"), QStringLiteral("initialLeverage")});
        if (lev > 0)
            leverage.insert(symbol, lev);
        QString type = BinanceService::resolveMarginType(
            RowReaders::firstPresent(entry, {QStringLiteral("marginType"), QStringLiteral("mt"),
                                             QStringLiteral("marginTypeName")}));
        if (type.isEmpty()) {
            const QString isolated = RowReaders::trimmed(
                                         RowReaders::firstPresent(entry, {QStringLiteral("isolated"),
                                                                          QStringLiteral("isIsolated")}))
                                         .toLower();
            if (isolated == QLatin1String("true") || isolated == QLatin1String("1"))
                type = QStringLiteral("ISOLATED");
            else if (isolated == QLatin1String("false") || isolated == QLatin1String("0"))
                type = QStringLiteral("CROSS");
        }
        if (!type.isEmpty())
            marginType.insert(symbol, type);
    }
    void mergeAll(const QVariant &list)
    {
        for (const QVariant &item : list.toList())
            if (item.typeId() == QMetaType::QVariantMap)
                merge(item.toMap());
    }
};

} // namespace

QVariantMap BinanceService::mapFuturesHistoryOrder(const QVariantMap &entry, std::optional<double> leverageOverride)
{
    const QString type = RowReaders::upper(entry.value(QStringLiteral("type")));
    const std::optional<double> avgValue = RowReaders::number(entry.value(QStringLiteral("avgPrice")));
    const double avg = avgValue.value_or(0.0);
    double price = numberOf(entry.value(QStringLiteral("price")));
    if (price == 0)
        price = avg;
    const double origQty = numberOf(entry.value(QStringLiteral("origQty")));
    const double stop = numberOf(entry.value(QStringLiteral("stopPrice")));
    const double executed = numberOf(entry.value(QStringLiteral("executedQty")));
    const double cumQuote = numberOf(entry.value(QStringLiteral("cumQuote")));
    const double leverage = leverageOverride ? *leverageOverride : numberOf(entry.value(QStringLiteral("leverage")));
    const double orderValue = price * origQty;
    const double executedPrice = avg > 0 ? avg : price;
    double executedValue = 0.0;
    if (cumQuote > 0)
        executedValue = cumQuote;
    else if (executedPrice > 0 && executed > 0)
        executedValue = executedPrice * executed;
    const double quantity = price > 0 && origQty > 0 ? orderValue : cumQuote;
    double takeProfit = firstNumber(entry,
                                    {QStringLiteral("tpTriggerPrice"), QStringLiteral("takeProfitPrice"),
                                     QStringLiteral("takeProfit"), QStringLiteral("tpPrice"), QStringLiteral("tp")});
    if (!(takeProfit > 0))
        takeProfit = type.contains(QLatin1String("TAKE_PROFIT")) ? stop : 0.0;
    double stopLoss = firstNumber(entry, {QStringLiteral("slTriggerPrice"), QStringLiteral("stopLossPrice"),
                                          QStringLiteral("stopLoss"), QStringLiteral("slPrice"), QStringLiteral("sl")});
    if (!(stopLoss > 0))
        stopLoss = type.startsWith(QLatin1String("STOP")) ? stop : 0.0;
    const double margin = leverage > 0 ? orderValue / leverage : 0.0;
    const QVariant time = RowReaders::isMissing(entry.value(QStringLiteral("time")))
                              ? entry.value(QStringLiteral("updateTime"))
                              : entry.value(QStringLiteral("time"));
    QVariantMap row = futuresOrderRowBase(entry);
    row.insert({{QStringLiteral("price"), price},
                {QStringLiteral("avgPrice"), avg == 0 ? QStringLiteral("--") : numberText(avg)},
                {QStringLiteral("qty"), quantity},
                {QStringLiteral("quoteQty"), quantity},
                {QStringLiteral("filledQty"), executed},
                {QStringLiteral("executedQty"), executedValue},
                {QStringLiteral("quoteExecutedQty"), executedValue},
                {QStringLiteral("baseQty"), origQty},
                {QStringLiteral("baseExecutedQty"), executed},
                {QStringLiteral("takeProfitPrice"), takeProfit},
                {QStringLiteral("stopLossPrice"), stopLoss},
                {QStringLiteral("time"), time},
                {QStringLiteral("leverage"), leverage},
                {QStringLiteral("margin"), margin},
                {QStringLiteral("marginRatio"), orderValue > 0 ? margin / orderValue : 0.0}});
    return row;
}

double BinanceService::positionDelta(const QString &positionSide, const QString &side, double quantity)
{
    if (positionSide.toUpper() == QLatin1String("SHORT"))
        return side.toUpper() == QLatin1String("SELL") ? quantity : -quantity;
    return side.toUpper() == QLatin1String("BUY") ? quantity : -quantity;
}

QList<QVariantMap> BinanceService::buildFuturesPositionHistoryFromTrades(const QList<QVariantMap> &trades)
{
    QList<QVariantMap> sorted = trades;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QVariantMap &a, const QVariantMap &b) { return tradeTime(a) < tradeTime(b); });
    QStringList groupOrder;
    QHash<QString, QList<QVariantMap>> groups;
    for (const QVariantMap &trade : sorted) {
        QString positionSide = RowReaders::upper(trade.value(QStringLiteral("positionSide")));
        if (positionSide.isEmpty())
            positionSide = QStringLiteral("BOTH");
        const QString key = RowReaders::upper(trade.value(QStringLiteral("symbol"))) + QLatin1Char('|') + positionSide;
        if (!groups.contains(key))
            groupOrder.append(key);
        groups[key].append(trade);
    }

    QList<QVariantMap> rows;
    for (const QString &key : groupOrder) {
        const QString symbol = key.section(QLatin1Char('|'), 0, 0);
        const QString positionSide = key.section(QLatin1Char('|'), 1);
        Cycle cycle;
        for (const QVariantMap &trade : groups.value(key)) {
            const double q = numberOf(trade.value(QStringLiteral("qty")));
            const double p = numberOf(trade.value(QStringLiteral("price")));
            const std::optional<double> quoteValue = RowReaders::number(trade.value(QStringLiteral("quoteQty")));
            const double quote = quoteValue ? *quoteValue : p * q;
            const double r = numberOf(trade.value(QStringLiteral("realizedPnl")));
            const qint64 t = tradeTime(trade);
            if (q == 0)
                continue;
            const double delta = positionDelta(positionSide, RowReaders::text(trade.value(QStringLiteral("side"))), q);
            if (delta == 0)
                continue;
            const double prev = tolerated(cycle.net);
            const double next = tolerated(prev + delta);
            if (signOf(prev) != 0 && signOf(next) != 0 && signOf(prev) != signOf(next)) {
                // One trade closes the position and opens the other way.
                const double closePart = std::abs(prev);
                const double openPart = std::max(std::abs(delta) - closePart, 0.0);
                cycle.addCommission(trade, closePart / std::abs(delta));
                cycle.closeQty += closePart;
                cycle.closeNotional += closePart * p;
                cycle.realized += r;
                pushClosedHistory(rows, cycle, symbol, positionSide, t, p, trade);
                cycle = Cycle();
                if (openPart > 0) {
                    cycle.addCommission(trade, openPart / std::abs(delta));
                    cycle.net = tolerated(delta > 0 ? openPart : -openPart);
                    cycle.openQty = openPart;
                    cycle.openNotional = p * openPart;
                    cycle.openTime = t;
                    cycle.side = sideOf(positionSide, cycle.net);
                }
                continue;
            }
            cycle.addCommission(trade, 1.0);
            if (signOf(prev) == 0) {
                cycle.openTime = t;
                cycle.side = sideOf(positionSide, delta);
            }
            if (signOf(prev) != 0 && signOf(prev) != signOf(delta)) {
                cycle.closeQty += std::abs(delta);
                cycle.closeNotional += std::abs(delta) * p;
                cycle.realized += r;
            } else {
                cycle.openQty += std::abs(delta);
                cycle.openNotional += quote;
            }
            cycle.net = next;
            if (signOf(cycle.net) == 0 && cycle.openQty > 0) {
                pushClosedHistory(rows, cycle, symbol, positionSide, t, p, trade);
                cycle = Cycle();
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return RowReaders::timeMs(a.value(QStringLiteral("time")))
               > RowReaders::timeMs(b.value(QStringLiteral("time")));
    });
    return rows;
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchFuturesOrderHistory(ApiCredentials credentials)
{
    auto call = fetchPerSymbol(credentials, futuresBaseKey(), QStringLiteral("/fapi/v1/allOrders"),
                               orderHistorySymbols(credentials.accountKey),
                               [](const QVariantMap &entry) { return mapFuturesHistoryOrder(entry); });
    co_return co_await std::move(call);
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchFuturesPositionHistory(ApiCredentials credentials)
{
    const QStringList symbols = historySymbols(true);
    if (symbols.isEmpty())
        co_return {};
    // Leverage and margin type come from the best source that answers; each
    // source may fail on its own.
    SymbolMeta meta;
    const auto metaStep = [&](const char *name, QString baseKeyPath, bool map) -> QCoro::Task<> {
        try {
            if (map) {
                auto call = signedGetMap(credentials.apiKey, credentials.apiSecret, futuresBaseKey(), baseKeyPath);
                meta.mergeAll((co_await std::move(call)).value(QStringLiteral("positions")));
            } else {
                auto call = signedGetList(credentials.apiKey, credentials.apiSecret, futuresBaseKey(), baseKeyPath);
                meta.mergeAll(co_await std::move(call));
            }
        } catch (...) {
            debugPrint(QStringLiteral("Binance fetch %1 meta error: %2\n")
                           .arg(QLatin1String(name), UnhandledErrors::describe(std::current_exception())));
        }
    };
    co_await metaStep("symbolConfig", QStringLiteral("/fapi/v1/symbolConfig"), false);
    // The positions the same refresh read, when it did.
    try {
        auto read = recentPositionEntries(credentials);
        meta.mergeAll(co_await std::move(read));
    } catch (...) {
        debugPrint(QStringLiteral("Binance fetch positionRisk meta error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    if (meta.leverage.isEmpty() || meta.marginType.isEmpty())
        co_await metaStep("account", QStringLiteral("/fapi/v2/account"), true);

    auto tradesCall = fetchPerSymbol(credentials, futuresBaseKey(), QStringLiteral("/fapi/v1/userTrades"), symbols);
    QList<QVariantMap> trades = co_await std::move(tradesCall);
    for (QVariantMap &trade : trades) {
        const QString symbol = RowReaders::upper(trade.value(QStringLiteral("symbol")));
        if (meta.leverage.contains(symbol))
            trade.insert(QStringLiteral("leverage"), meta.leverage.value(symbol));
        if (meta.marginType.contains(symbol))
            trade.insert(QStringLiteral("marginType"), meta.marginType.value(symbol));
    }
    co_return buildFuturesPositionHistoryFromTrades(trades);
}
