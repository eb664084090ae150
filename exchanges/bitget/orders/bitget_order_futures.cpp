// Futures lists of BitGetService (positions, closed positions, order history,
// open orders with their plan orders) and the futures private-stream events
// with their optimistic position changes.
#include "exchanges/bitget/bitget_service.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_call_cancelled.h"
#include "core/orders/service/order_service.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <array>
#include <cmath>

namespace {

constexpr qint64 kHistoryWindowMs = 604'800'000; // 7 days
constexpr double kQuantityEpsilon = 1e-8;
constexpr qsizetype kRememberedOrderFills = 4096;

QVariant first(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::firstPresent(row, keys);
}

double number(const QVariantMap &row, const QStringList &keys)
{
    return BitGetService::toDouble(first(row, keys));
}

QString firstText(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::text(first(row, keys));
}

// A fetch made of several requests: the rows of those that succeeded, and
// whether all did. A partial answer must not replace the account's rows.
struct FetchOutcome {
    QList<QVariantMap> rows;
    bool complete = true;

    QList<QVariantMap> resultOrThrow(const char *what) const
    {
        if (!complete)
            throw AppError(QStringLiteral("Bitget %1: not every request succeeded").arg(QLatin1String(what)));
        return rows;
    }
};

void logFetchError(const QString &prefix, std::exception_ptr error)
{
    debugPrint(prefix + BitGetService::formatFetchError(error) + QLatin1Char('\n'));
}

// Adds the mapped orders of one request to the outcome; a request that did not
// succeed marks the outcome incomplete.
QCoro::Task<> collectOrders(FetchOutcome &outcome, QCoro::Task<std::optional<QList<QVariantMap>>> fetch, bool plan,
                            QString productType, QString errorPrefix)
{
    try {
        const std::optional<QList<QVariantMap>> records = co_await std::move(fetch);
        if (!records) {
            outcome.complete = false;
            co_return;
        }
        for (const QVariantMap &record : *records)
            outcome.rows.append(BitGetService::mapFuturesOrder(record, plan, productType));
    } catch (...) {
        if (isHttpCallCancelled(std::current_exception()))
            throw;
        outcome.complete = false;
        logFetchError(errorPrefix, std::current_exception());
    }
}

QString sideFromPositionSide(const QString &positionSide, const QVariant &side)
{
    if (positionSide == QLatin1String("LONG"))
        return QStringLiteral("BUY");
    if (positionSide == QLatin1String("SHORT"))
        return QStringLiteral("SELL");
    return RowReaders::upper(side);
}

QString positionRowKey(const QVariantMap &row)
{
    return BitGetService::positionKey(row.value(QStringLiteral("positionSide")), row.value(QStringLiteral("side")),
                                      row.value(QStringLiteral("symbol")));
}

QString positionProductType(const QVariantMap &row)
{
    const QString type = RowReaders::upper(row.value(QStringLiteral("productType")));
    if (!type.isEmpty())
        return type;
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    if (symbol.endsWith(QLatin1String("USDT")))
        return QStringLiteral("USDT-FUTURES");
    if (symbol.endsWith(QLatin1String("USDC")))
        return QStringLiteral("USDC-FUTURES");
    return {};
}

QList<QVariantMap> accountRows(const OrderService &orders, OrderListKind list, const QString &accountKey)
{
    QList<QVariantMap> rows;
    // Keys come in several forms: compared through AccountKeyUtils, never as text.
    for (const QVariantMap &row : orders.list(list).value())
        if (AccountKeyUtils::keysReferToSameAccount(RowReaders::text(row.value(QStringLiteral("accountKey"))),
                                                    accountKey, RowReaders::text(row.value(QStringLiteral("platform"))),
                                                    BitGetService::platformName()))
            rows.append(row);
    return rows;
}

void replacePositions(OrderService &orders, const QString &accountKey, const QList<QVariantMap> &rows)
{
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey,
                              orders.wsDecorateOrders(rows, accountKey, orders.wsResolveAccountLabel(accountKey),
                                                      BitGetService::platformName()));
}

void priceFromStream(OrderService &orders, const QString &accountKey, QVariantMap &row)
{
    const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol")));
    if (!symbol.isEmpty()) {
        orders.wsEnsurePositionKlineSubscribed(BitGetService::platformName(), symbol);
        if (const std::optional<double> close = orders.wsLastKlineClose(symbol); close && *close > 0)
            orders.wsApplyPriceToPosition(row, *close);
    }
    orders.wsApplyEquityMarginRatio(row, accountKey);
}

bool isClosingOrder(const QVariantMap &order)
{
    return RowReaders::flag(order, QStringLiteral("reduceOnly"))
           || RowReaders::flag(order, QStringLiteral("closePosition"))
           || RowReaders::upper(order.value(QStringLiteral("tradeSide"))) == QLatin1String("CLOSE");
}

// What an order push reports as filled: its executed quantity, else its whole
// size once it reads filled.
double reportedFilled(const QVariantMap &order)
{
    const double executed = BitGetService::toDouble(order.value(QStringLiteral("executedQty")));
    if (executed > 0)
        return executed;
    const QString status = RowReaders::upper(order.value(QStringLiteral("status")));
    if (status.contains(QLatin1String("FILLED")) || status.contains(QLatin1String("PARTIALLY")))
        return std::abs(BitGetService::toDouble(order.value(QStringLiteral("qty"))));
    return 0.0;
}

// The position an order push moves: its own side, else the one its side opens
// (a buy opens a long) or, for a closing order, closes (a sell closes a long).
QString orderPositionSide(const QVariantMap &order, bool closing)
{
    const QString side = BitGetService::normalizePositionSide(
        RowReaders::firstPresent(order, {QStringLiteral("positionSide"), QStringLiteral("holdSide")}));
    if (!side.isEmpty())
        return side;
    const QString orderSide = RowReaders::upper(order.value(QStringLiteral("side")));
    if (orderSide == QLatin1String("BUY"))
        return closing ? QStringLiteral("SHORT") : QStringLiteral("LONG");
    if (orderSide == QLatin1String("SELL"))
        return closing ? QStringLiteral("LONG") : QStringLiteral("SHORT");
    return {};
}

qsizetype indexOfPosition(const QList<QVariantMap> &rows, const QString &key)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (positionRowKey(rows[i]) == key)
            return i;
    return -1;
}

bool isOpenOrderStatus(const QString &status)
{
    return status.contains(QLatin1String("LIVE")) || status.contains(QLatin1String("NEW"))
           || status.contains(QLatin1String("PARTIALLY")) || status.contains(QLatin1String("UNTRIGGER"));
}

} // namespace

// ---- Positions ----

QVariantMap BitGetService::mapFuturesPosition(const QVariantMap &record, std::optional<QString> productType)
{
    const QString symbol = firstText(record, {QStringLiteral("symbol"), QStringLiteral("instId")});
    const QString positionSide = normalizePositionSide(
        first(record, {QStringLiteral("holdSide"), QStringLiteral("posSide")}));
    const double size = std::abs(
        number(record, {QStringLiteral("total"), QStringLiteral("position"), QStringLiteral("pos")}));
    const double markPrice = toDouble(record.value(QStringLiteral("markPrice")));
    const double unrealizedPnl = number(record, {QStringLiteral("uPnl"), QStringLiteral("unrealizedPL"),
                                                 QStringLiteral("unrealized_pnl")});
    const double recordMargin = number(record, {QStringLiteral("margin"), QStringLiteral("positionMargin"),
                                                QStringLiteral("position_margin"),
                                                QStringLiteral("positionMarginBalance"), QStringLiteral("marginSize")});
    const double leverage = toDouble(record.value(QStringLiteral("leverage")));
    const double keepMarginRate = toDouble(record.value(QStringLiteral("keepMarginRate")));
    const double notional = size * markPrice;
    // Without a leverage there is no margin to show, rather than an infinite one.
    const double margin = leverage > 0 && notional / leverage > 0 ? notional / leverage : 0.0;
    const double marginSize = toDouble(record.value(QStringLiteral("marginSize")));
    const QString type = productType ? *productType
                                     : firstText(record, {QStringLiteral("productType"), QStringLiteral("instType"),
                                                          QStringLiteral("businessType")});
    return finiteRow({
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("productType"), type.toUpper()},
        {QStringLiteral("side"), sideFromPositionSide(positionSide, record.value(QStringLiteral("side")))},
        {QStringLiteral("positionSide"), positionSide},
        {QStringLiteral("qty"), size},
        {QStringLiteral("openAvgPrice"),
         number(record, {QStringLiteral("openPriceAvg"), QStringLiteral("avgOpenPrice")})},
        {QStringLiteral("closePrice"), toDouble(record.value(QStringLiteral("liquidationPrice")))},
        {QStringLiteral("currentPrice"), markPrice},
        {QStringLiteral("unrealizedPnl"), unrealizedPnl},
        {QStringLiteral("pnlRatio"), recordMargin > 0 ? unrealizedPnl / recordMargin * 100.0 : 0.0},
        {QStringLiteral("margin"), margin},
        {QStringLiteral("maintMargin"), notional * keepMarginRate},
        {QStringLiteral("marginRatio"), marginSize != 0.0 ? keepMarginRate * 100.0 : 0.0},
        {QStringLiteral("leverage"), leverage},
        {QStringLiteral("keepMarginRate"), keepMarginRate},
        {QStringLiteral("notional"), notional},
        {QStringLiteral("marginType"),
         RowReaders::upper(first(record, {QStringLiteral("marginMode"), QStringLiteral("marginType")}))
                 == QLatin1String("ISOLATED")
             ? QStringLiteral("ISOLATED")
             : QStringLiteral("CROSS")},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
        {QStringLiteral("takeProfitPrice"),
         number(record, {QStringLiteral("takeProfit"), QStringLiteral("takeProfitPrice")})},
        {QStringLiteral("stopLossPrice"),
         number(record, {QStringLiteral("stopLoss"), QStringLiteral("stopLossPrice")})},
        {QStringLiteral("openTime"),
         toInt(first(record, {QStringLiteral("openTime"), QStringLiteral("cTime"), QStringLiteral("createTime")}))},
        {QStringLiteral("time"),
         toInt(first(record, {QStringLiteral("uTime"), QStringLiteral("updateTime"), QStringLiteral("openTime"),
                              QStringLiteral("cTime"), QStringLiteral("createTime")}))},
    });
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchFuturesPositions(ApiCredentials credentials)
{
    FetchOutcome outcome;
    for (const QString &productType : futuresProductTypes()) {
        QMap<QString, QString> query{{QStringLiteral("productType"), productType}};
        if (productType != QLatin1String("COIN-FUTURES"))
            query.insert(QStringLiteral("marginCoin"), productType.section(QLatin1Char('-'), 0, 0));
        try {
            const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/mix/position/all-position"),
                                                   query);
            const std::optional<QList<QVariantMap>> records = extractList(reply);
            if (!records) {
                outcome.complete = false;
                continue;
            }
            for (const QVariantMap &record : *records) {
                const QVariantMap row = mapFuturesPosition(record);
                if (row.value(QStringLiteral("qty")).toDouble() != 0.0)
                    outcome.rows.append(row);
            }
        } catch (...) {
            if (isHttpCallCancelled(std::current_exception()))
                throw;
            outcome.complete = false;
            logFetchError(QStringLiteral("Bitget fetch positions error(%1): ").arg(productType),
                          std::current_exception());
        }
    }
    co_return outcome.resultOrThrow("positions");
}

// ---- Closed positions ----

QString BitGetService::historyMarginCoin(const QVariantMap &record, const QString &productType, const QString &symbol)
{
    const QString own = RowReaders::upper(first(record, {QStringLiteral("marginCoin"), QStringLiteral("settleCoin"),
                                                         QStringLiteral("quoteCoin"), QStringLiteral("marginAsset")}));
    if (!own.isEmpty())
        return own;
    for (const QString &source : {symbol.toUpper(), productType.toUpper()})
        for (const char *coin : {"USDC", "USDT"})
            if (source.contains(QLatin1String(coin)))
                return QLatin1String(coin);
    if (symbol.toUpper().contains(QLatin1String("USD")))
        return QStringLiteral("USD");
    return {};
}

std::optional<double> BitGetService::historyPnlRatioFromPayload(const QVariantMap &record)
{
    for (const char *key :
         {"netProfitRate", "net_profit_rate", "profitRate", "pnlRate", "roe", "returnRate", "yieldRate", "pnlRatio"}) {
        const QVariant value = record.value(QLatin1String(key));
        const QString text = RowReaders::trimmed(value);
        if (RowReaders::isMissing(value) || text.isEmpty() || text == QLatin1String("--"))
            continue;
        const double ratio = toDouble(value);
        if (ratio == 0.0)
            continue;
        const bool percent = text.contains(QLatin1Char('%'));
        if (!percent && qstrcmp(key, "pnlRatio") != 0 && std::abs(ratio) <= 1.0)
            return ratio * 100.0;
        return ratio;
    }
    return std::nullopt;
}

double BitGetService::historyMargin(double leverage, double recordMargin, double notional)
{
    if (recordMargin > 0) {
        // A "margin" within 2 % of the notional is the position's value.
        if (notional > 0 && leverage > 0 && std::abs(recordMargin - notional) <= notional * 0.02)
            return notional / leverage;
        return recordMargin;
    }
    return notional > 0 && leverage > 0 ? notional / leverage : 0.0;
}

namespace {

const QStringList kHistoryQtyKeys{QStringLiteral("close_total_pos"),
                                  QStringLiteral("closeTotalPos"),
                                  QStringLiteral("closedPos"),
                                  QStringLiteral("closePos"),
                                  QStringLiteral("close_size"),
                                  QStringLiteral("closeSize"),
                                  QStringLiteral("closedSize"),
                                  QStringLiteral("close_volume"),
                                  QStringLiteral("closeVolume"),
                                  QStringLiteral("closeQty"),
                                  QStringLiteral("closedQty"),
                                  QStringLiteral("size"),
                                  QStringLiteral("qty"),
                                  QStringLiteral("total")};
const QStringList kHistoryOpenPriceKeys{QStringLiteral("open_price_avg"), QStringLiteral("openPriceAvg"),
                                        QStringLiteral("avgOpenPrice"),   QStringLiteral("openAvgPrice"),
                                        QStringLiteral("avgEntryPrice"),  QStringLiteral("avg_entry_price"),
                                        QStringLiteral("openAvgPx"),      QStringLiteral("entryPrice"),
                                        QStringLiteral("openPrice")};
const QStringList kHistoryClosePriceKeys{QStringLiteral("close_price_avg"), QStringLiteral("closePriceAvg"),
                                         QStringLiteral("avgClosePrice"),   QStringLiteral("closeAvgPrice"),
                                         QStringLiteral("avgExitPrice"),    QStringLiteral("avg_exit_price"),
                                         QStringLiteral("closeAvgPx"),      QStringLiteral("exitAvgPrice"),
                                         QStringLiteral("closePx"),         QStringLiteral("closePrice"),
                                         QStringLiteral("exitPrice")};
const QStringList kHistoryLeverageKeys{QStringLiteral("leverage"),
                                       QStringLiteral("lever"),
                                       QStringLiteral("realLeverage"),
                                       QStringLiteral("openLeverage"),
                                       QStringLiteral("closeLeverage"),
                                       QStringLiteral("positionLeverage"),
                                       QStringLiteral("crossedMarginLeverage"),
                                       QStringLiteral("isolatedLongLever"),
                                       QStringLiteral("isolatedShortLever"),
                                       QStringLiteral("longLeverage"),
                                       QStringLiteral("shortLeverage")};
const QStringList kHistoryNotionalKeys{QStringLiteral("close_notional"), QStringLiteral("closeNotional"),
                                       QStringLiteral("close_amount"),   QStringLiteral("closeAmount"),
                                       QStringLiteral("closeValue"),     QStringLiteral("closePositionValue"),
                                       QStringLiteral("positionValue"),  QStringLiteral("openNotional"),
                                       QStringLiteral("openAmount"),     QStringLiteral("openValue"),
                                       QStringLiteral("notional")};
const QStringList kHistoryMarginModeKeys{QStringLiteral("marginMode"), QStringLiteral("margin_mode"),
                                         QStringLiteral("marginType"), QStringLiteral("posMode"),
                                         QStringLiteral("tradeMode")};

double historyNotional(const QVariantMap &record)
{
    const double notional = BitGetService::firstPositiveDouble(record, kHistoryNotionalKeys);
    return notional > 0 ? notional
                        : BitGetService::firstPositiveDouble(record, kHistoryOpenPriceKeys)
                              * BitGetService::firstPositiveDouble(record, kHistoryQtyKeys);
}

double netPnl(const QVariantMap &record)
{
    const double net = number(record,
                              {QStringLiteral("netProfit"), QStringLiteral("net_profit"), QStringLiteral("profitNet")});
    if (net != 0.0)
        return net;
    const double realized = number(record,
                                   {QStringLiteral("realizedPnl"), QStringLiteral("realized_pnl"),
                                    QStringLiteral("pnl"), QStringLiteral("profit"), QStringLiteral("closedPnl")});
    if (realized == 0.0)
        return 0.0;
    return realized
           - number(record, {QStringLiteral("openFee"), QStringLiteral("open_fee"), QStringLiteral("openFeeTotal")})
           - number(record, {QStringLiteral("closeFee"), QStringLiteral("close_fee"), QStringLiteral("closeFeeTotal")})
           + number(record, {QStringLiteral("totalFunding"), QStringLiteral("fundingFee"),
                             QStringLiteral("funding_fee"), QStringLiteral("fundFee")});
}

QString historyStatusLabel(qint64 closeTime, const QVariantMap &record, double pnl, double qty)
{
    const QString status = RowReaders::upper(
        first(record, {QStringLiteral("status"), QStringLiteral("state"), QStringLiteral("positionStatus"),
                       QStringLiteral("holdStatus")}));
    const QString closed = i18n(QStringLiteral("fully_closed_label"));
    const QString open = i18n(QStringLiteral("not_closed_position_label"));
    if (status.contains(QLatin1String("CLOSE")) || status.contains(QLatin1String("DONE"))
        || status.contains(QLatin1String("FINISH")) || status == QLatin1String("3") || status == QLatin1String("4"))
        return closed;
    if (status.contains(QLatin1String("OPEN")) || status.contains(QLatin1String("HOLD")))
        return open;
    return closeTime > 0 || qty > 0 || pnl != 0.0 ? closed : open;
}

} // namespace

bool BitGetService::needsAccountLeverage(const QVariantMap &record)
{
    return firstPositiveDouble(record, kHistoryLeverageKeys) == 0.0 && !historyPnlRatioFromPayload(record)
           && historyNotional(record) > 0
           && !RowReaders::trimmed(first(record, {QStringLiteral("symbol"), QStringLiteral("instId")})).isEmpty();
}

QVariantMap BitGetService::mapFuturesPositionHistory(const QVariantMap &record, const QString &productType,
                                                     double leverage)
{
    const QString symbol = firstText(record, {QStringLiteral("symbol"), QStringLiteral("instId")});
    const QString positionSide = normalizePositionSide(
        first(record, {QStringLiteral("holdSide"), QStringLiteral("posSide"), QStringLiteral("positionSide"),
                       QStringLiteral("tradeSide"), QStringLiteral("side")}));
    const QString marginCoin = historyMarginCoin(record, productType, symbol);
    const std::optional<double> payloadRatio = historyPnlRatioFromPayload(record);
    const double qty = firstPositiveDouble(record, kHistoryQtyKeys);
    const double pnl = netPnl(record);
    const qint64 closeTime = firstPositiveInt(record, {QStringLiteral("close_time"), QStringLiteral("closeTime"),
                                                       QStringLiteral("closeTimestamp"), QStringLiteral("closeDate"),
                                                       QStringLiteral("utime"), QStringLiteral("uTime"),
                                                       QStringLiteral("updateTime"), QStringLiteral("updatedTime"),
                                                       QStringLiteral("updatedAt")});
    const double notional = historyNotional(record);
    const double recordMargin = firstPositiveDouble(record,
                                                    {QStringLiteral("marginSize"), QStringLiteral("margin_size"),
                                                     QStringLiteral("holdMargin"), QStringLiteral("hold_margin"),
                                                     QStringLiteral("margin"), QStringLiteral("positionMargin"),
                                                     QStringLiteral("position_margin"), QStringLiteral("initialMargin"),
                                                     QStringLiteral("initial_margin"), QStringLiteral("openMargin")});
    const double effectiveLeverage = leverage > 0 ? leverage : firstPositiveDouble(record, kHistoryLeverageKeys);
    const double margin = historyMargin(effectiveLeverage, recordMargin, notional);
    const double ratio = payloadRatio   ? *payloadRatio
                         : margin > 0   ? pnl / margin * 100.0
                         : notional > 0 ? pnl / notional * 100.0
                                        : 0.0;
    const QVariant orderId = first(record, {QStringLiteral("orderId"), QStringLiteral("trackingNo"),
                                            QStringLiteral("positionId")});
    return finiteRow({
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("productType"), productType},
        {QStringLiteral("marginCoin"), marginCoin},
        {QStringLiteral("settleCoin"), marginCoin},
        {QStringLiteral("side"), sideFromPositionSide(positionSide, record.value(QStringLiteral("side")))},
        {QStringLiteral("qty"), qty},
        {QStringLiteral("openAvgPrice"), firstPositiveDouble(record, kHistoryOpenPriceKeys)},
        {QStringLiteral("closePrice"), firstPositiveDouble(record, kHistoryClosePriceKeys)},
        {QStringLiteral("unrealizedPnl"), pnl},
        {QStringLiteral("realizedPnl"), pnl},
        {QStringLiteral("pnlRatio"), ratio},
        {QStringLiteral("margin"), margin},
        {QStringLiteral("notional"), notional},
        {QStringLiteral("statusLabel"), historyStatusLabel(closeTime, record, pnl, qty)},
        {QStringLiteral("openTime"),
         firstPositiveInt(record,
                          {QStringLiteral("open_time"), QStringLiteral("openTime"), QStringLiteral("openTimestamp"),
                           QStringLiteral("openDate"), QStringLiteral("ctime"), QStringLiteral("cTime"),
                           QStringLiteral("createTime"), QStringLiteral("createdTime"), QStringLiteral("createdAt")})},
        {QStringLiteral("closeTime"), closeTime},
        {QStringLiteral("orderId"), RowReaders::isMissing(orderId) ? QVariant(QString()) : orderId},
        {QStringLiteral("positionSide"), positionSide},
        {QStringLiteral("leverage"), effectiveLeverage},
        {QStringLiteral("marginType"), RowReaders::upper(first(record, kHistoryMarginModeKeys))},
    });
}

double BitGetService::pickAccountLeverage(const QVariantMap &config, const QString &positionSide,
                                          const QString &marginMode)
{
    const double cross = firstPositiveDouble(config,
                                             {QStringLiteral("crossedMarginLeverage"),
                                              QStringLiteral("crossMarginLeverage"), QStringLiteral("crossedLeverage"),
                                              QStringLiteral("crossLeverage")});
    const double longLeverage = firstPositiveDouble(config, {QStringLiteral("isolatedLongLever"),
                                                             QStringLiteral("isolatedLongLeverage"),
                                                             QStringLiteral("fixedLongLeverage"),
                                                             QStringLiteral("longLeverage")});
    const double shortLeverage = firstPositiveDouble(config, {QStringLiteral("isolatedShortLever"),
                                                              QStringLiteral("isolatedShortLeverage"),
                                                              QStringLiteral("fixedShortLeverage"),
                                                              QStringLiteral("shortLeverage")});
    const double generic = firstPositiveDouble(config, {QStringLiteral("leverage"), QStringLiteral("lever")});
    const QString mode = marginMode.trimmed().toUpper();
    const QString side = positionSide.trimmed().toUpper();
    const bool isolated = mode.contains(QLatin1String("ISOLATED")) || mode.contains(QLatin1String("FIXED"));
    QList<double> order;
    if (mode.contains(QLatin1String("CROSS")))
        order = {cross, generic, longLeverage, shortLeverage};
    else if (isolated && side == QLatin1String("LONG"))
        order = {longLeverage, generic, cross, shortLeverage};
    else if (isolated && side == QLatin1String("SHORT"))
        order = {shortLeverage, generic, cross, longLeverage};
    else if (side == QLatin1String("LONG"))
        order = {longLeverage, cross, generic, shortLeverage};
    else if (side == QLatin1String("SHORT"))
        order = {shortLeverage, cross, generic, longLeverage};
    else
        order = {generic, cross, longLeverage, shortLeverage};
    for (const double candidate : order)
        if (candidate > 0)
            return candidate;
    return 0.0;
}

QCoro::Task<double> BitGetService::accountLeverage(ApiCredentials credentials, QString productType, QString symbol,
                                                   QString marginCoin, QString positionSide, QString marginMode,
                                                   std::shared_ptr<QHash<QString, std::shared_ptr<QVariantMap>>> cache)
{
    symbol = symbol.trimmed().toUpper();
    if (symbol.isEmpty())
        co_return 0.0;
    productType = productType.trimmed().toUpper();
    marginCoin = marginCoin.trimmed().toUpper();
    const QString key = productType + QLatin1Char('|') + symbol + QLatin1Char('|')
                        + (marginCoin.isEmpty() ? QStringLiteral("-") : marginCoin);
    if (!cache->contains(key)) {
        auto config = std::make_shared<QVariantMap>();
        cache->insert(key, config);
        QMap<QString, QString> query{{QStringLiteral("symbol"), symbol}, {QStringLiteral("productType"), productType}};
        if (!marginCoin.isEmpty())
            query.insert(QStringLiteral("marginCoin"), marginCoin);
        try {
            const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/mix/account/account"), query);
            if (reply.statusCode != 0 && reply.isMap() && isOkResponse(reply.data)) {
                const QVariant data = reply.map().value(QStringLiteral("data"));
                if (data.typeId() == QMetaType::QVariantMap)
                    *config = data.toMap();
                else if (data.typeId() == QMetaType::QVariantList && !data.toList().isEmpty())
                    *config = data.toList().first().toMap();
            }
        } catch (...) {
            logFetchError(QStringLiteral("Bitget fetch account leverage error(%1): ").arg(symbol),
                          std::current_exception());
        }
    }
    const std::shared_ptr<QVariantMap> config = cache->value(key);
    co_return config->isEmpty() ? 0.0 : pickAccountLeverage(*config, positionSide, marginMode);
}

QCoro::Task<std::optional<double>> BitGetService::fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                             QString mode)
{
    symbol = symbol.trimmed().toUpper();
    mode = mode.trimmed().toUpper();
    QString productType = QStringLiteral("USDT-FUTURES");
    QString marginCoin = QStringLiteral("USDT");
    if (mode == QLatin1String("USDC")) {
        productType = QStringLiteral("USDC-FUTURES");
        marginCoin = QStringLiteral("USDC");
    } else if (mode == QLatin1String("COIN")) {
        // A coin-margined contract is margined in its base coin: BTC of BTCUSD.
        productType = QStringLiteral("COIN-FUTURES");
        marginCoin = symbol.endsWith(QLatin1String("USD")) ? symbol.chopped(3) : QString();
    }
    // The window places cross-margin orders, so the cross setting is the one they get.
    const double leverage = co_await accountLeverage(credentials, productType, symbol, marginCoin, {},
                                                     QStringLiteral("CROSSED"),
                                                     std::make_shared<QHash<QString, std::shared_ptr<QVariantMap>>>());
    co_return leverage >= 1 ? std::optional<double>(leverage) : std::nullopt;
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchFuturesPositionHistory(ApiCredentials credentials)
{
    const qint64 now = Clock::current().nowMs();
    FetchOutcome outcome;
    for (const QString &productType : futuresProductTypes()) {
        const QMap<QString, QString> query{{QStringLiteral("productType"), productType},
                                           {QStringLiteral("startTime"), QString::number(now - kHistoryWindowMs)},
                                           {QStringLiteral("endTime"), QString::number(now)},
                                           {QStringLiteral("limit"), QStringLiteral("50")}};
        try {
            const Reply reply = co_await signedGet(credentials, QStringLiteral("/api/v2/mix/position/history-position"),
                                                   query);
            const std::optional<QList<QVariantMap>> records = extractList(reply);
            if (!records) {
                outcome.complete = false;
                continue;
            }
            // One account-configuration request per symbol and margin coin.
            const auto cache = std::make_shared<QHash<QString, std::shared_ptr<QVariantMap>>>();
            QList<QVariantMap> rows;
            for (const QVariantMap &record : *records) {
                double leverage = 0.0;
                if (needsAccountLeverage(record)) {
                    const QString symbol = firstText(record, {QStringLiteral("symbol"), QStringLiteral("instId")});
                    leverage = co_await accountLeverage(
                        credentials, productType, symbol, historyMarginCoin(record, productType, symbol),
                        normalizePositionSide(first(record, {QStringLiteral("holdSide"), QStringLiteral("posSide"),
                                                             QStringLiteral("positionSide"),
                                                             QStringLiteral("tradeSide"), QStringLiteral("side")})),
                        RowReaders::text(first(record, kHistoryMarginModeKeys)), cache);
                }
                rows.append(mapFuturesPositionHistory(record, productType, leverage));
            }
            outcome.rows += rows;
        } catch (...) {
            if (isHttpCallCancelled(std::current_exception()))
                throw;
            outcome.complete = false;
            logFetchError(QStringLiteral("Bitget fetch position history error(%1): ").arg(productType),
                          std::current_exception());
        }
    }
    co_return outcome.resultOrThrow("position history");
}

// ---- Orders ----

QVariantMap BitGetService::mapFuturesOrder(const QVariantMap &source, bool plan, const QString &productType)
{
    QVariantMap record = source;
    const QVariant nested = first(source,
                                  {QStringLiteral("orderInfo"), QStringLiteral("order"), QStringLiteral("orderData")});
    if (nested.typeId() == QMetaType::QVariantMap) {
        const QVariantMap inner = nested.toMap();
        for (auto it = inner.cbegin(); it != inner.cend(); ++it)
            record.insert(it.key(), it.value());
    }
    const QString symbol = firstText(record, {QStringLiteral("symbol"), QStringLiteral("instId")});
    QString side = RowReaders::upper(record.value(QStringLiteral("side")));
    if (side == QLatin1String("LONG"))
        side = QStringLiteral("BUY");
    else if (side == QLatin1String("SHORT"))
        side = QStringLiteral("SELL");
    const QString tradeSide =
        RowReaders::trimmed(first(record, {QStringLiteral("tradeSide"), QStringLiteral("trade_side")})).toLower();
    const QString orderType = firstText(record, {QStringLiteral("orderType"), QStringLiteral("ordType")});
    const QString rawPlanType = RowReaders::text(record.value(QStringLiteral("planType")));
    const QString planType = normalizePlanType(rawPlanType);
    const QString status = plan ? firstText(record, {QStringLiteral("planStatus"), QStringLiteral("status")})
                                : firstText(record, {QStringLiteral("status"), QStringLiteral("state")});

    const double limitPrice = number(record, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                              QStringLiteral("order_price"), QStringLiteral("px"),
                                              QStringLiteral("orderPx"), QStringLiteral("entrustPrice")});
    const double avgPrice = number(record, {QStringLiteral("priceAvg"), QStringLiteral("averagePrice"),
                                            QStringLiteral("avgFillPrice"), QStringLiteral("avgPrice"),
                                            QStringLiteral("avgPx"), QStringLiteral("fillPrice"),
                                            QStringLiteral("executePrice"), QStringLiteral("dealPrice")});
    const double size = number(record, {QStringLiteral("size"), QStringLiteral("orderSize"), QStringLiteral("orderQty"),
                                        QStringLiteral("totalSz"), QStringLiteral("qty"), QStringLiteral("baseQty"),
                                        QStringLiteral("newSize"), QStringLiteral("volume")});
    // Pushes carry the order's cumulative fill in "accBaseVolume" ("baseVolume" is the last trade's).
    const double filled = number(record, {QStringLiteral("accBaseVolume"), QStringLiteral("filledQty"),
                                          QStringLiteral("accFillSz"), QStringLiteral("baseVolume"),
                                          QStringLiteral("filledVolume"), QStringLiteral("dealSize"),
                                          QStringLiteral("cumExecQty"), QStringLiteral("executeSize"),
                                          QStringLiteral("filledSize")});
    double filledValue = number(record, {QStringLiteral("quoteVolume"), QStringLiteral("quoteTurnover"),
                                         QStringLiteral("dealAmount"), QStringLiteral("cumExecValue"),
                                         QStringLiteral("filledAmount"), QStringLiteral("filledValue"),
                                         QStringLiteral("fillAmount"), QStringLiteral("executeAmount")});
    if (filledValue <= 0 && avgPrice > 0 && filled > 0)
        filledValue = avgPrice * filled;
    const double rowPrice = limitPrice > 0 ? limitPrice : avgPrice > 0 ? avgPrice : 0.0;
    double orderValue = number(record,
                               {QStringLiteral("orderValue"), QStringLiteral("orderAmount"), QStringLiteral("quoteQty"),
                                QStringLiteral("notional"), QStringLiteral("orderNotional")});
    if (orderValue <= 0)
        orderValue = rowPrice > 0 && size > 0 ? rowPrice * size : 0.0;
    const double trigger = number(record, {QStringLiteral("triggerPrice"), QStringLiteral("triggerPx")});
    double takeProfit = firstPositiveDouble(record,
                                            {QStringLiteral("takeProfitPrice"), QStringLiteral("presetTakeProfitPrice"),
                                             QStringLiteral("presetStopSurplusPrice"),
                                             QStringLiteral("stopSurplusTriggerPrice"),
                                             QStringLiteral("tpTriggerPrice"), QStringLiteral("tpTriggerPx"),
                                             QStringLiteral("tpPrice"), QStringLiteral("stopSurplusPrice"),
                                             QStringLiteral("takeProfit")});
    double stopLoss = firstPositiveDouble(record,
                                          {QStringLiteral("stopLossPrice"), QStringLiteral("presetStopLossPrice"),
                                           QStringLiteral("stopLossTriggerPrice"), QStringLiteral("slTriggerPrice"),
                                           QStringLiteral("slTriggerPx"), QStringLiteral("slPrice"),
                                           QStringLiteral("stopLoss")});
    const qint64 openTime = firstPositiveInt(record, {QStringLiteral("cTime"), QStringLiteral("createTime"),
                                                      QStringLiteral("createdTime"), QStringLiteral("uTime"),
                                                      QStringLiteral("updateTime"), QStringLiteral("updatedTime")});
    if (plan) {
        const QString kind = planType.toLower();
        const bool takeProfitKind = QStringList{QStringLiteral("profit_plan"), QStringLiteral("pos_profit"),
                                                QStringLiteral("tp"), QStringLiteral("ptp")}
                                        .contains(kind);
        const bool stopLossKind = QStringList{QStringLiteral("loss_plan"), QStringLiteral("pos_loss"),
                                              QStringLiteral("sl"), QStringLiteral("psl")}
                                      .contains(kind);
        const bool generalKind = QStringList{QStringLiteral("profit_loss"), QStringLiteral("normal_plan"),
                                             QStringLiteral("pl"),          QStringLiteral("moving_plan"),
                                             QStringLiteral("track"),       QStringLiteral("mtpsl")}
                                     .contains(kind);
        if (takeProfitKind) {
            if (takeProfit <= 0 && trigger > 0)
                takeProfit = trigger;
            stopLoss = 0.0;
        } else if (stopLossKind) {
            if (stopLoss <= 0 && trigger > 0)
                stopLoss = trigger;
            takeProfit = 0.0;
        } else if (generalKind && trigger > 0 && takeProfit == 0.0 && stopLoss == 0.0) {
            const QString source = RowReaders::text(record.value(QStringLiteral("orderSource"))).toLower();
            if (source.contains(QLatin1String("profit")) || source.contains(QLatin1String("take")))
                takeProfit = trigger;
            else if (source.contains(QLatin1String("loss")) || source.contains(QLatin1String("stop")))
                stopLoss = trigger;
        }
    }
    bool reduceOnly = inferReduceOnly(plan, orderType, planType)
                      || lenientBool(first(record, {QStringLiteral("reduceOnly"), QStringLiteral("reduce")}))
                      || lenientBool(first(record, {QStringLiteral("closePosition"), QStringLiteral("close")}));
    if (tradeSide.toUpper() == QLatin1String("OPEN"))
        reduceOnly = false;
    else if (tradeSide.toUpper() == QLatin1String("CLOSE"))
        reduceOnly = true;
    QString positionSide = strictPositionSide(
        first(record, {QStringLiteral("holdSide"), QStringLiteral("positionSide"), QStringLiteral("posSide")}));
    if (positionSide.isEmpty()) {
        if (side == QLatin1String("BUY"))
            positionSide = reduceOnly ? QStringLiteral("SHORT") : QStringLiteral("LONG");
        else if (side == QLatin1String("SELL"))
            positionSide = reduceOnly ? QStringLiteral("LONG") : QStringLiteral("SHORT");
    }
    const auto orEmpty = [](const QVariant &value) {
        return RowReaders::isMissing(value) ? QVariant(QString()) : value;
    };
    const QVariant margin = source.value(QStringLiteral("marginSize"));
    return finiteRow({
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("productType"), productType.toUpper()},
        {QStringLiteral("marginCoin"), RowReaders::text(record.value(QStringLiteral("marginCoin")))},
        {QStringLiteral("side"), side},
        {QStringLiteral("positionSide"), positionSide},
        {QStringLiteral("holdSide"), strictPositionSide(record.value(QStringLiteral("holdSide")))},
        {QStringLiteral("tradeSide"), tradeSide},
        {QStringLiteral("type"), orderType.toUpper()},
        {QStringLiteral("typeLabel"), orderTypeLabel(orderType, plan, planType)},
        {QStringLiteral("isAlgo"), plan},
        {QStringLiteral("isPlan"), plan},
        {QStringLiteral("rawPlanType"), rawPlanType},
        {QStringLiteral("planType"), planType},
        {QStringLiteral("reduceOnly"), reduceOnly},
        {QStringLiteral("closePosition"),
         lenientBool(first(record, {QStringLiteral("closePosition"), QStringLiteral("close")}))},
        {QStringLiteral("price"), rowPrice},
        {QStringLiteral("avgPrice"), avgPrice > 0     ? QVariant(avgPrice)
                                     : limitPrice > 0 ? QVariant(limitPrice)
                                                      : QVariant(QStringLiteral("--"))},
        {QStringLiteral("margin"), RowReaders::isMissing(margin) ? QVariant(0) : margin},
        {QStringLiteral("qty"), size},
        {QStringLiteral("quoteQty"), orderValue},
        {QStringLiteral("baseQty"), size},
        {QStringLiteral("executedQty"), filled},
        {QStringLiteral("quoteExecutedQty"), filledValue},
        {QStringLiteral("baseExecutedQty"), filled},
        {QStringLiteral("stopPrice"), trigger},
        {QStringLiteral("takeProfitPrice"), takeProfit},
        {QStringLiteral("stopLossPrice"), stopLoss},
        {QStringLiteral("status"), status.toUpper()},
        {QStringLiteral("statusLabel"), orderStatusLabel(status)},
        {QStringLiteral("openTime"), openTime},
        {QStringLiteral("time"), openTime > 0 ? openTime : Clock::current().nowMs()},
        {QStringLiteral("orderId"),
         orEmpty(first(record, {QStringLiteral("orderId"), QStringLiteral("planId"), QStringLiteral("id")}))},
        {QStringLiteral("clientOrderId"),
         orEmpty(first(record,
                       {QStringLiteral("clientOId"), QStringLiteral("clientOid"), QStringLiteral("clientOrderId")}))},
        {QStringLiteral("timeInForce"), orEmpty(record.value(QStringLiteral("force")))},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
        {QStringLiteral("leverage"), toDouble(record.value(QStringLiteral("leverage")))},
        {QStringLiteral("marginType"), RowReaders::upper(record.value(QStringLiteral("marginMode")))},
    });
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchFuturesOrderHistory(ApiCredentials credentials)
{
    const qint64 now = Clock::current().nowMs();
    const QMap<QString, QString> window{{QStringLiteral("startTime"), QString::number(now - kHistoryWindowMs)},
                                        {QStringLiteral("endTime"), QString::number(now)},
                                        {QStringLiteral("limit"), QStringLiteral("50")}};
    FetchOutcome outcome;
    for (const QString &productType : futuresProductTypes()) {
        QMap<QString, QString> query = window;
        query.insert(QStringLiteral("productType"), productType);
        co_await collectOrders(outcome,
                               fetchRecords(credentials, QStringLiteral("/api/v2/mix/order/orders-history"), query),
                               false, productType,
                               QStringLiteral("Bitget fetch order history error(%1): ").arg(productType));
    }
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array planTypes{QStringLiteral("normal_plan"), QStringLiteral("profit_loss")};
    for (const QString &productType : futuresProductTypes())
        for (const QString &planType : planTypes) {
            QMap<QString, QString> query = window;
            query.insert(QStringLiteral("productType"), productType);
            query.insert(QStringLiteral("planType"), planType);
            co_await collectOrders(
                outcome, fetchRecords(credentials, QStringLiteral("/api/v2/mix/order/orders-plan-history"), query),
                true, productType,
                QStringLiteral("Bitget fetch plan history error(%1/%2): ").arg(productType, planType));
        }
    QList<QVariantMap> rows = outcome.resultOrThrow("order history");
    rows.removeIf([](const QVariantMap &row) {
        return RowReaders::upper(row.value(QStringLiteral("status"))) == QLatin1String("NEW");
    });
    co_return rows;
}

QCoro::Task<std::optional<QList<QVariantMap>>> BitGetService::fetchRecords(ApiCredentials credentials, QString path,
                                                                           QMap<QString, QString> query)
{
    co_return extractList(co_await signedGet(credentials, path, query));
}

QCoro::Task<std::optional<QList<QVariantMap>>> BitGetService::fetchOpenOrderPages(ApiCredentials credentials,
                                                                                  QString path,
                                                                                  QMap<QString, QString> query)
{
    constexpr int kPageSize = 100;
    query.insert(QStringLiteral("limit"), QString::number(kPageSize));
    QList<QVariantMap> rows;
    QString cursor;
    for (int page = 0; page < kMaxOpenOrderPages; ++page) {
        if (!cursor.isEmpty())
            query.insert(QStringLiteral("idLessThan"), cursor);
        const Reply reply = co_await signedGet(credentials, path, query);
        const std::optional<QList<QVariantMap>> records = extractList(reply);
        if (!records)
            co_return std::nullopt;
        rows += *records;
        // Bitget names the last order of a page in "endId"; a short page is the last.
        const QVariant data = reply.map().value(QStringLiteral("data"));
        QString next = RowReaders::trimmed(data.toMap().value(QStringLiteral("endId")));
        if (next.isEmpty() && !records->isEmpty())
            next = RowReaders::trimmed(records->last().value(QStringLiteral("orderId")));
        if (records->size() < kPageSize || next.isEmpty() || next == cursor)
            break;
        cursor = next;
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchFuturesOpenOrders(ApiCredentials credentials)
{
    FetchOutcome outcome;
    for (const QString &productType : futuresProductTypes())
        co_await collectOrders(outcome,
                               fetchOpenOrderPages(credentials, QStringLiteral("/api/v2/mix/order/orders-pending"),
                                                   {{QStringLiteral("productType"), productType}}),
                               false, productType,
                               QStringLiteral("Bitget fetch open orders error(%1): ").arg(productType));
    // Coin-margined plan orders are not listed by Bitget's plan query.
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array productTypes{QStringLiteral("USDT-FUTURES"), QStringLiteral("USDC-FUTURES")};
    const std::array planTypes{QStringLiteral("normal_plan"), QStringLiteral("profit_loss")};
    for (const QString &productType : productTypes)
        for (const QString &planType : planTypes)
            co_await collectOrders(
                outcome,
                fetchOpenOrderPages(credentials, QStringLiteral("/api/v2/mix/order/orders-plan-pending"),
                                    {{QStringLiteral("productType"), productType},
                                     {QStringLiteral("planType"), planType}}),
                true, productType,
                QStringLiteral("Bitget fetch plan orders error(%1/%2): ").arg(productType, planType));
    co_return outcome.resultOrThrow("open orders");
}

// ---- Private stream ----

void BitGetService::handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures)
{
    const QVariant decoded = decodeWsPayload(message);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    const QVariantMap frame = decoded.toMap();
    const QVariantMap arg = frame.value(QStringLiteral("arg")).toMap();
    const QString channel = RowReaders::text(arg.value(QStringLiteral("channel")));
    const QString productType = firstText(arg, {QStringLiteral("instType"), QStringLiteral("productType")});
    const QString action =
        firstText(frame, {QStringLiteral("action"), QStringLiteral("eventType"), QStringLiteral("event")}).toLower();
    if (channel.isEmpty())
        return;
    QList<QVariantMap> items;
    const QVariant data = frame.value(QStringLiteral("data"));
    const QVariantList list = data.typeId() == QMetaType::QVariantList  ? data.toList()
                              : data.typeId() == QMetaType::QVariantMap ? QVariantList{data}
                                                                        : QVariantList();
    for (const QVariant &item : list)
        if (item.typeId() == QMetaType::QVariantMap)
            items.append(item.toMap());
    if (!futures) {
        handleSpotUserWsEvent(accountKey, channel, items, *orders);
        return;
    }
    if (channel == QLatin1String("positions"))
        handleFuturesPositions(accountKey, *orders, action, productType, items);
    else if (!items.isEmpty() && (channel == QLatin1String("orders") || channel == QLatin1String("orders-algo")))
        handleFuturesOrders(accountKey, *orders, productType, items, channel == QLatin1String("orders-algo"));
}

void BitGetService::handleFuturesPositions(const QString &accountKey, OrderService &orders, const QString &action,
                                           const QString &productType, const QList<QVariantMap> &items)
{
    const QString type = productType.trimmed().toUpper();
    const bool snapshot = action == QLatin1String("snapshot");
    const QList<QVariantMap> current = accountRows(orders, OrderListKind::futuresPositions, accountKey);
    if (items.isEmpty()) {
        // An empty snapshot of a product type: none of its positions is left.
        if (!snapshot || type.isEmpty())
            return;
        QList<QVariantMap> kept;
        for (const QVariantMap &row : current)
            if (positionProductType(row) != type)
                kept.append(row);
        replacePositions(orders, accountKey, kept);
        orders.wsMarkPositionUpdated(accountKey);
        return;
    }
    orders.wsMarkPositionUpdated(accountKey);
    // Each symbol's leverage as pushed: the order window shows it at once.
    for (const QVariantMap &item : items)
        if (const QString symbol = first(item, {QStringLiteral("symbol"), QStringLiteral("instId")}).toString();
            !symbol.isEmpty() && item.contains(QStringLiteral("leverage")))
            orders.reportSymbolLeverage({accountKey, symbol, toDouble(item.value(QStringLiteral("leverage")))});
    QStringList keys;
    QHash<QString, QVariantMap> byKey;
    const auto put = [&](const QString &key, const QVariantMap &row) {
        if (!byKey.contains(key))
            keys << key;
        byKey.insert(key, row);
    };
    for (const QVariantMap &row : current)
        if (!(snapshot && !type.isEmpty() && positionProductType(row) == type))
            put(positionRowKey(row), row);
    for (const QVariantMap &item : items) {
        const QString pushKey = positionKey(normalizePositionSide(
                                                first(item, {QStringLiteral("holdSide"), QStringLiteral("posSide")})),
                                            QVariant(),
                                            first(item, {QStringLiteral("symbol"), QStringLiteral("instId")}));
        const QVariantMap mapped = mapFuturesPosition(item, type);
        QVariantMap row = mapped;
        if (byKey.contains(pushKey)) {
            const QVariantMap existing = byKey.value(pushKey);
            row = existing;
            for (auto it = mapped.cbegin(); it != mapped.cend(); ++it)
                row.insert(it.key(), it.value());
            for (const char *price : {"takeProfitPrice", "stopLossPrice"}) {
                const QString key = QLatin1String(price);
                row.insert(key, toDouble(mapped.value(key)) > 0 ? mapped.value(key) : existing.value(key, 0.0));
            }
            const auto keepTime = [&](const char *key, const char *fallback1, const char *fallback2) {
                const QString name = QLatin1String(key);
                if (toInt(mapped.value(name)) >= 1)
                    return;
                const QVariant old = first(existing, {QLatin1String(fallback1), QLatin1String(fallback2)});
                row.insert(name, RowReaders::isMissing(old) ? QVariant(0) : old);
            };
            keepTime("openTime", "openTime", "time");
            keepTime("time", "time", "openTime");
            if (RowReaders::upper(mapped.value(QStringLiteral("productType"))).isEmpty())
                row.insert(QStringLiteral("productType"),
                           RowReaders::text(existing.value(QStringLiteral("productType"))));
        }
        const QString rowKey = positionRowKey(row);
        if (toDouble(row.value(QStringLiteral("qty"))) != 0.0) {
            put(rowKey, row);
        } else {
            byKey.remove(rowKey);
            keys.removeAll(rowKey);
            if (!pushKey.isEmpty() && pushKey != rowKey) {
                byKey.remove(pushKey);
                keys.removeAll(pushKey);
            }
        }
    }
    QList<QVariantMap> rows;
    for (const QString &key : keys) {
        QVariantMap row = byKey.value(key);
        priceFromStream(orders, accountKey, row);
        rows.append(row);
    }
    replacePositions(orders, accountKey, rows);
}

double BitGetService::filledGrowth(const QString &accountKey, const QVariantMap &order)
{
    const double filled = reportedFilled(order);
    const QString orderId = RowReaders::trimmed(order.value(QStringLiteral("orderId")));
    const QString id = orderId.isEmpty() ? RowReaders::trimmed(order.value(QStringLiteral("clientOrderId"))) : orderId;
    if (id.isEmpty())
        return filled;
    const QString key = accountKey + QLatin1Char('|') + id;
    const double seen = m_lastFilledByOrder.value(key, 0.0);
    // Finished orders stay remembered too, so a repeated final push counts nothing.
    if (m_lastFilledByOrder.size() >= kRememberedOrderFills && !m_lastFilledByOrder.contains(key))
        m_lastFilledByOrder.clear();
    m_lastFilledByOrder.insert(key, std::max(filled, seen));
    return std::max(0.0, filled - seen);
}

void BitGetService::handleFuturesOrders(const QString &accountKey, OrderService &orders, const QString &productType,
                                        const QList<QVariantMap> &items, bool plan)
{
    bool preserve = false;
    const QString label = orders.wsResolveAccountLabel(accountKey);
    for (const QVariantMap &item : items) {
        const QVariantMap row = orders
                                    .wsDecorateOrders({mapFuturesOrder(item, plan, productType)}, accountKey, label,
                                                      platformName())
                                    .first();
        const QString status = RowReaders::upper(row.value(QStringLiteral("status")));
        const double growth = filledGrowth(accountKey, row);
        if (applyOptimisticClose(accountKey, row, growth, orders)
            || upsertOptimisticPosition(accountKey, row, growth, orders))
            preserve = true;
        if (isOpenOrderStatus(status)) {
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
        } else {
            orders.wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
            orders.wsUpsertOrderByAccount(OrderListKind::futuresOrderHistory, accountKey, row);
            orders.refresher().scheduleFuturesSnapshotRefresh(accountKey, true);
        }
    }
    orders.wsSyncPositionsTpSl(accountKey, preserve);
}

bool BitGetService::upsertOptimisticPosition(const QString &accountKey, const QVariantMap &order, double filledDelta,
                                             OrderService &orders)
{
    if (isClosingOrder(order) || filledDelta <= 0)
        return false;
    const double filled = reportedFilled(order);
    const QString symbol = RowReaders::upper(order.value(QStringLiteral("symbol")));
    if (symbol.isEmpty())
        return false;
    const QString side = orderPositionSide(order, false);
    if (side.isEmpty())
        return false;
    QList<QVariantMap> rows = accountRows(orders, OrderListKind::futuresPositions, accountKey);
    const qsizetype index = indexOfPosition(rows, positionKey(side, order.value(QStringLiteral("side")), symbol));
    const std::optional<double> lastClose = orders.wsLastKlineClose(symbol);
    double price = 0.0;
    for (const double candidate :
         {toDouble(order.value(QStringLiteral("avgPrice"))), toDouble(order.value(QStringLiteral("price"))),
          toDouble(order.value(QStringLiteral("currentPrice"))), lastClose.value_or(0.0)})
        if (price <= 0 && candidate > 0)
            price = candidate;
    QVariantMap row = index >= 0 ? rows[index] : QVariantMap();
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("productType"), RowReaders::trimmed(order.value(QStringLiteral("productType"))));
    row.insert(QStringLiteral("side"), side == QLatin1String("LONG") ? QStringLiteral("BUY") : QStringLiteral("SELL"));
    row.insert(QStringLiteral("positionSide"), side);
    row.insert(QStringLiteral("qty"), std::max(std::abs(toDouble(row.value(QStringLiteral("qty")))), filled));
    if (price > 0) {
        row.insert(QStringLiteral("openAvgPrice"), price);
        if (toDouble(row.value(QStringLiteral("currentPrice"))) <= 0)
            row.insert(QStringLiteral("currentPrice"), price);
    }
    for (const char *key : {"takeProfitPrice", "stopLossPrice"})
        if (toDouble(order.value(QLatin1String(key))) > 0)
            row.insert(QLatin1String(key), order.value(QLatin1String(key)));
    const QVariant ownMarginType = order.value(QStringLiteral("marginType"));
    row.insert(QStringLiteral("marginType"),
               RowReaders::upper(RowReaders::isBlank(ownMarginType) ? row.value(QStringLiteral("marginType"))
                                                                    : ownMarginType));
    const double leverage = toDouble(order.value(QStringLiteral("leverage")));
    row.insert(QStringLiteral("leverage"), leverage > 0 ? leverage : toDouble(row.value(QStringLiteral("leverage"))));
    row.insert(QStringLiteral("isPerpetual"), RowReaders::flag(order, QStringLiteral("isPerpetual"))
                                                  || RowReaders::flag(row, QStringLiteral("isPerpetual")));
    const auto timeOf = [&](const QString &a, const QString &b) {
        const qint64 own = toInt(first(order, {a, b}));
        return own >= 1 ? own : toInt(first(row, {a, b}));
    };
    const qint64 openTime = timeOf(QStringLiteral("openTime"), QStringLiteral("time"));
    const qint64 time = timeOf(QStringLiteral("time"), QStringLiteral("openTime"));
    row.insert(QStringLiteral("openTime"), openTime);
    row.insert(QStringLiteral("time"), time);
    priceFromStream(orders, accountKey, row);
    if (index >= 0)
        rows[index] = row;
    else
        rows.append(row);
    replacePositions(orders, accountKey, rows);
    debugPrint(
        QStringLiteral(
            "[Bitget][WS][position][optimistic-order-upsert] accountKey=%1 symbol=%2 side=%3 qty=%4 avg=%5 tp=%6 sl=%7")
            .arg(accountKey, symbol, side, RowReaders::text(row.value(QStringLiteral("qty"))),
                 RowReaders::text(row.value(QStringLiteral("openAvgPrice"))),
                 RowReaders::text(row.value(QStringLiteral("takeProfitPrice"), 0)),
                 RowReaders::text(row.value(QStringLiteral("stopLossPrice"), 0))));
    return true;
}

bool BitGetService::applyOptimisticClose(const QString &accountKey, const QVariantMap &order, double filledDelta,
                                         OrderService &orders)
{
    if (!isClosingOrder(order) || filledDelta <= 0)
        return false;
    const QString symbol = RowReaders::upper(order.value(QStringLiteral("symbol")));
    if (symbol.isEmpty())
        return false;
    const QString target = orderPositionSide(order, true);
    if (target.isEmpty())
        return false;
    QList<QVariantMap> rows = accountRows(orders, OrderListKind::futuresPositions, accountKey);
    qsizetype index = indexOfPosition(rows, positionKey(target, QVariant(), symbol));
    if (index < 0) {
        QList<qsizetype> sameSymbol;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (RowReaders::upper(rows[i].value(QStringLiteral("symbol"))) == symbol)
                sameSymbol << i;
        if (sameSymbol.size() != 1)
            return false;
        index = sameSymbol.first();
    }
    const double before = std::abs(toDouble(rows[index].value(QStringLiteral("qty"))));
    const double remaining = std::max(0.0, before - filledDelta);
    double after = 0.0;
    if (before > 0 && remaining > kQuantityEpsilon) {
        const double ratio = remaining / before;
        QVariantMap row = rows[index];
        row.insert(QStringLiteral("qty"), remaining);
        for (const char *field :
             {"notional", "margin", "marginBalance", "maintMargin", "initialMargin", "unrealizedPnl"}) {
            const double value = toDouble(row.value(QLatin1String(field)));
            if (value != 0.0)
                row.insert(QLatin1String(field), value * ratio);
        }
        rows[index] = row;
        after = remaining;
    } else {
        rows.removeAt(index);
    }
    orders.wsMarkPositionUpdated(accountKey);
    replacePositions(orders, accountKey, rows);
    debugPrint(QStringLiteral("[Bitget][WS][position][optimistic-close] accountKey=%1 symbol=%2 targetPositionSide=%3 "
                              "filledQty=%4 beforeQty=%5 after=%6")
                   .arg(accountKey, symbol, target)
                   .arg(filledDelta)
                   .arg(before)
                   .arg(after));
    return true;
}
