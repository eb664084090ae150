#include "exchanges/binance/binance_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/market/stream_service.h"
#include "core/orders/service/order_service.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <coroutine>
#include <stdexcept>
#include <vector>

namespace {

// The trimmed text of an optional id; "" when absent.
QString idText(const std::optional<QString> &id)
{
    return id.value_or(QString()).trimmed();
}

// How long after it ended a positions read still answers a lookup: well
// inside one refresh, far below the 10 s between refreshes.
constexpr qint64 kPositionReuseMs = 3'000;

// The account a read belongs to: its key, else a digest of its API key (the
// key itself is not kept).
QString positionReadKey(const ApiCredentials &credentials)
{
    if (!credentials.accountKey.trimmed().isEmpty())
        return credentials.accountKey.trimmed();
    return QString::fromLatin1(
        QCryptographicHash::hash(credentials.apiKey.reveal().toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

struct BinanceService::PositionRead {
    qint64 finishedAtMs = -1; // -1 while in flight
    QVariantList entries;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    bool done() const { return finishedAtMs >= 0; }
    void finish()
    {
        finishedAtMs = Clock::current().nowMs();
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            waiter.resume();
    }
    struct Done {
        std::shared_ptr<PositionRead> read;
        bool await_ready() const noexcept { return read->done(); }
        void await_suspend(std::coroutine_handle<> waiter) { read->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
};

QCoro::Task<QVariantList> BinanceService::readPositionEntries(ApiCredentials credentials)
{
    auto read = std::make_shared<PositionRead>();
    m_positionReads.insert(positionReadKey(credentials), read);
    // A read dropped half-way still wakes the lookups waiting on it.
    struct Abandoned {
        std::shared_ptr<PositionRead> read;
        ~Abandoned()
        {
            if (read->done())
                return;
            read->error = std::make_exception_ptr(std::runtime_error("positionRisk read abandoned"));
            read->finish();
        }
    } abandoned{read};
    try {
        auto call = signedGetListOrThrow(credentials, QStringLiteral("/fapi/v3/positionRisk"));
        read->entries = co_await std::move(call);
    } catch (...) {
        read->error = std::current_exception();
    }
    read->finish();
    if (read->error)
        std::rethrow_exception(read->error);
    co_return QVariantList(read->entries);
}

QCoro::Task<QVariantList> BinanceService::recentPositionEntries(ApiCredentials credentials)
{
    const std::shared_ptr<PositionRead> read = m_positionReads.value(positionReadKey(credentials));
    if (!read || (read->done() && Clock::current().nowMs() - read->finishedAtMs > kPositionReuseMs)) {
        auto call = signedGetListOrThrow(credentials, QStringLiteral("/fapi/v3/positionRisk"));
        co_return co_await std::move(call);
    }
    co_await PositionRead::Done{read};
    if (read->error)
        std::rethrow_exception(read->error);
    // A copy: the task's return takes what it is given by move, and the read
    // is shared.
    co_return QVariantList(read->entries);
}

QCoro::Task<QVariantMap> BinanceService::cancelFuturesOrder(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                            std::optional<QString> orderId,
                                                            std::optional<QString> clientOrderId)
{
    QMap<QString, QString> params{{QStringLiteral("symbol"), symbol}};
    if (!idText(orderId).isEmpty())
        params.insert(QStringLiteral("orderId"), idText(orderId));
    else if (!idText(clientOrderId).isEmpty())
        params.insert(QStringLiteral("origClientOrderId"), idText(clientOrderId));
    if (params.size() == 1)
        co_return QVariantMap();
    auto call = signedDeleteMap(apiKey, apiSecret, futuresBaseKey(), QStringLiteral("/fapi/v1/order"), params);
    co_return co_await std::move(call);
}

QCoro::Task<QVariantMap> BinanceService::cancelFuturesAlgoOrder(std::optional<QString> algoId, SecretText apiKey,
                                                                SecretText apiSecret,
                                                                std::optional<QString> clientAlgoId, QString symbol)
{
    QMap<QString, QString> params;
    const auto addIfPresent = [&params](const QString &key, const QString &value) {
        if (!value.trimmed().isEmpty())
            params.insert(key, value.trimmed());
    };
    addIfPresent(QStringLiteral("algoId"), idText(algoId));
    addIfPresent(QStringLiteral("clientAlgoId"), idText(clientAlgoId));
    addIfPresent(QStringLiteral("symbol"), symbol);
    if (params.isEmpty())
        co_return QVariantMap();
    auto call = signedDeleteMap(apiKey, apiSecret, futuresBaseKey(), QStringLiteral("/fapi/v1/algoOrder"), params);
    co_return co_await std::move(call);
}

QCoro::Task<QVariantMap> BinanceService::queryFuturesOrderByClientId(SecretText apiKey, SecretText apiSecret,
                                                                     QString symbol, QString clientId, bool conditional)
{
    if (clientId.trimmed().isEmpty())
        co_return QVariantMap();
    const QMap<QString, QString> query =
        conditional ? QMap<QString, QString>{{QStringLiteral("clientAlgoId"), clientId.trimmed()}}
                    : QMap<QString, QString>{{QStringLiteral("symbol"), symbol.trimmed()},
                                             {QStringLiteral("origClientOrderId"), clientId.trimmed()}};
    const QString path = conditional ? QStringLiteral("/fapi/v1/algoOrder") : QStringLiteral("/fapi/v1/order");
    auto call = signedGetMap(apiKey, apiSecret, futuresBaseKey(), path, query);
    co_return co_await std::move(call);
}

QCoro::Task<QVariantMap> BinanceService::queryFuturesOrder(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                           std::optional<QString> id, std::optional<QString> clientId,
                                                           bool conditional)
{
    QMap<QString, QString> query;
    if (!idText(id).isEmpty())
        query.insert(conditional ? QStringLiteral("algoId") : QStringLiteral("orderId"), idText(id));
    else if (!idText(clientId).isEmpty())
        query.insert(conditional ? QStringLiteral("clientAlgoId") : QStringLiteral("origClientOrderId"),
                     idText(clientId));
    if (query.isEmpty())
        co_return QVariantMap();
    if (!conditional)
        query.insert(QStringLiteral("symbol"), symbol.trimmed());
    const QString path = conditional ? QStringLiteral("/fapi/v1/algoOrder") : QStringLiteral("/fapi/v1/order");
    auto call = signedGetMap(apiKey, apiSecret, futuresBaseKey(), path, query);
    co_return co_await std::move(call);
}

namespace {

constexpr int kMaxAlgoSymbols = 30;

double numberOr0(const QVariant &value)
{
    return BinanceService::parseDouble(value).value_or(0.0);
}

// The number of the first present key, else 0.
double firstNumber(const QVariantMap &entry, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (entry.contains(QLatin1String(key)) && !RowReaders::isMissing(entry.value(QLatin1String(key))))
            return numberOr0(entry.value(QLatin1String(key)));
    return 0.0;
}

QVariant firstPresent(const QVariantMap &entry, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (!RowReaders::isMissing(entry.value(QLatin1String(key))))
            return entry.value(QLatin1String(key));
    return {};
}

// "CROSS" only when the isolated margin is exactly 0; a missing one reads "ISOLATED".
QString marginTypeOf(const QVariantMap &entry)
{
    const std::optional<double> isolated = BinanceService::parseDouble(entry.value(QStringLiteral("isolatedMargin")));
    return isolated && *isolated == 0.0 ? QStringLiteral("CROSS") : QStringLiteral("ISOLATED");
}

bool isClosing(const QVariantMap &entry)
{
    return BinanceService::toBool(entry.value(QStringLiteral("reduceOnly")))
           || BinanceService::toBool(entry.value(QStringLiteral("closePosition")));
}

QString algoIdentity(const QVariantMap &entry, const QString &symbol)
{
    const QString id = RowReaders::trimmed(firstPresent(entry, {"algoId", "clientAlgoId", "orderId", "clientOrderId"}));
    if (!id.isEmpty())
        return id;
    // No id at all: the entry's whole content tells two entries apart.
    return symbol + QLatin1Char('|')
           + QString::fromUtf8(QJsonDocument::fromVariant(entry).toJson(QJsonDocument::Compact));
}

} // namespace

QVariantMap BinanceService::mapFuturesPosition(const QVariantMap &entry)
{
    const QString symbol = entry.value(QStringLiteral("symbol")).toString();
    const double amount = numberOr0(entry.value(QStringLiteral("positionAmt")));
    const double isolated = numberOr0(entry.value(QStringLiteral("isolatedMargin")));
    const double initial = numberOr0(entry.value(QStringLiteral("initialMargin")));
    const double maint = numberOr0(entry.value(QStringLiteral("maintMargin")));
    const double notional = numberOr0(entry.value(QStringLiteral("notional")));
    const double upnl = numberOr0(entry.value(QStringLiteral("unRealizedProfit")));
    const QString marginType = marginTypeOf(entry);
    const double marginBalance = marginType == QLatin1String("ISOLATED") ? isolated + upnl : 0.0;
    const double margin = initial > 0 ? initial : isolated;
    double leverage = 0.0;
    if (!RowReaders::isMissing(entry.value(QStringLiteral("leverage"))))
        leverage = numberOr0(entry.value(QStringLiteral("leverage")));
    else if (initial > 0)
        leverage = std::abs(notional) / initial;
    const qint64 openTime = RowReaders::timeMs(firstPresent(entry, {"openTime", "createTime", "updateTime", "time"}));
    return {{QStringLiteral("symbol"), symbol},
            {QStringLiteral("side"), amount >= 0 ? QStringLiteral("BUY") : QStringLiteral("SELL")},
            {QStringLiteral("positionSide"), entry.value(QStringLiteral("positionSide"))},
            {QStringLiteral("qty"), std::abs(amount)},
            {QStringLiteral("openAvgPrice"),
             GeneralUtils::formatDecimal(numberOr0(entry.value(QStringLiteral("entryPrice"))),
                                         {.digits = StreamService::priceDecimalsOf(symbol)})},
            {QStringLiteral("closePrice"), numberOr0(entry.value(QStringLiteral("liquidationPrice")))},
            {QStringLiteral("currentPrice"), numberOr0(entry.value(QStringLiteral("markPrice")))},
            {QStringLiteral("unrealizedPnl"), upnl},
            {QStringLiteral("maintMarginRate"), std::abs(notional) > 0 ? maint / std::abs(notional) : 0.0},
            {QStringLiteral("marginRatio"), marginBalance > 0 ? maint / marginBalance : 0.0},
            {QStringLiteral("margin"), margin},
            {QStringLiteral("marginBalance"), marginBalance},
            {QStringLiteral("maintMargin"), maint},
            {QStringLiteral("initialMargin"), initial},
            {QStringLiteral("isolatedMargin"), isolated},
            {QStringLiteral("notional"), notional},
            {QStringLiteral("pnlRatio"), std::abs(margin) > 0 ? upnl / std::abs(margin) * 100.0 : 0.0},
            {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
            {QStringLiteral("leverage"), leverage},
            {QStringLiteral("marginType"), marginType},
            {QStringLiteral("takeProfitPrice"), firstNumber(entry, {"takeProfit", "takeProfitPrice", "tp"})},
            {QStringLiteral("stopLossPrice"), firstNumber(entry, {"stopLoss", "stopLossPrice", "sl"})},
            {QStringLiteral("openTime"), openTime},
            {QStringLiteral("time"), openTime}};
}

QVariantMap BinanceService::mapFuturesOpenOrder(const QVariantMap &entry)
{
    const QString type = RowReaders::text(entry.value(QStringLiteral("type"))).toUpper();
    const double price = numberOr0(entry.value(QStringLiteral("price")));
    const double origQty = numberOr0(entry.value(QStringLiteral("origQty")));
    const double stop = numberOr0(entry.value(QStringLiteral("stopPrice")));
    const double leverage = numberOr0(entry.value(QStringLiteral("leverage")));
    const bool closing = isClosing(entry);
    const double notional = price * origQty;
    double takeProfit = firstNumber(entry, {"tpTriggerPrice", "takeProfitPrice", "takeProfit", "tpPrice", "tp"});
    if (takeProfit <= 0)
        takeProfit = closing && type.contains(QLatin1String("TAKE_PROFIT")) ? stop : 0.0;
    double stopLoss = firstNumber(entry, {"slTriggerPrice", "stopLossPrice", "stopLoss", "slPrice", "sl"});
    if (stopLoss <= 0)
        stopLoss = closing && type.startsWith(QLatin1String("STOP")) ? stop : 0.0;
    const double margin = leverage > 0 ? notional / leverage : 0.0;
    const QVariant time = RowReaders::isMissing(entry.value(QStringLiteral("time")))
                              ? entry.value(QStringLiteral("updateTime"))
                              : entry.value(QStringLiteral("time"));
    QVariantMap row = futuresOrderRowBase(entry);
    row.insert({{QStringLiteral("price"), entry.value(QStringLiteral("price"))},
                {QStringLiteral("qty"), notional}, // the order's value in the quote asset
                {QStringLiteral("baseQty"), origQty},
                {QStringLiteral("filledQty"), entry.value(QStringLiteral("executedQty"))},
                {QStringLiteral("executedQty"), entry.value(QStringLiteral("executedQty"))},
                {QStringLiteral("takeProfitPrice"), takeProfit},
                {QStringLiteral("stopLossPrice"), stopLoss},
                {QStringLiteral("time"), time},
                {QStringLiteral("leverage"), leverage},
                {QStringLiteral("margin"), margin},
                {QStringLiteral("marginRatio"), notional > 0 ? margin / notional : 0.0},
                {QStringLiteral("isAlgo"), false}});
    return row;
}

QVariantMap BinanceService::futuresOrderRowBase(const QVariantMap &entry)
{
    const QVariant status = entry.value(QStringLiteral("status"));
    QVariantMap row{{QStringLiteral("typeLabel"),
                     futuresOrderTypeLabel(RowReaders::upper(entry.value(QStringLiteral("type"))))},
                    {QStringLiteral("statusLabel"), orderStatusLabel(RowReaders::text(status))},
                    {QStringLiteral("isPerpetual"),
                     GeneralUtils::resolveIsPerpetual(RowReaders::text(entry.value(QStringLiteral("symbol"))))},
                    {QStringLiteral("marginType"), marginTypeOf(entry)}};
    for (const char *key : {"symbol", "side", "type", "status", "timeInForce", "stopPrice", "orderId", "clientOrderId",
                            "reduceOnly", "positionSide"})
        row.insert(QLatin1String(key), entry.value(QLatin1String(key)));
    return row;
}

QVariantMap BinanceService::mapFuturesAlgoOpenOrder(const QVariantMap &entry)
{
    const QString symbol = entry.value(QStringLiteral("symbol")).toString();
    const QString type = RowReaders::text(firstPresent(entry, {"orderType", "type"})).toUpper();
    const double trigger = firstNumber(entry, {"triggerPrice", "stopPrice"});
    const double price = numberOr0(entry.value(QStringLiteral("price")));
    const double quantity = firstNumber(entry, {"quantity", "origQty"});
    const bool closing = isClosing(entry);
    const double triggerOrPrice = trigger > 0 ? trigger : price;
    double takeProfit = numberOr0(entry.value(QStringLiteral("tpTriggerPrice")));
    if (takeProfit <= 0)
        takeProfit = closing && type.contains(QLatin1String("TAKE_PROFIT")) ? triggerOrPrice : 0.0;
    double stopLoss = numberOr0(entry.value(QStringLiteral("slTriggerPrice")));
    if (stopLoss <= 0)
        stopLoss = closing && type.startsWith(QLatin1String("STOP")) ? triggerOrPrice : 0.0;
    const QVariant status = firstPresent(entry, {"algoStatus", "status"});
    const QVariant filled = RowReaders::isMissing(entry.value(QStringLiteral("actualQty")))
                                ? QVariant(0)
                                : entry.value(QStringLiteral("actualQty"));
    const auto orZero = [](const QVariant &value) { return RowReaders::isMissing(value) ? QVariant(0) : value; };
    return {{QStringLiteral("symbol"), entry.value(QStringLiteral("symbol"))},
            {QStringLiteral("side"), entry.value(QStringLiteral("side"))},
            {QStringLiteral("type"), type},
            {QStringLiteral("typeLabel"), futuresOrderTypeLabel(type)},
            {QStringLiteral("price"), orZero(entry.value(QStringLiteral("price")))},
            {QStringLiteral("qty"), quantity},
            {QStringLiteral("baseQty"), quantity},
            {QStringLiteral("filledQty"), filled},
            {QStringLiteral("executedQty"), filled},
            {QStringLiteral("status"), status},
            {QStringLiteral("statusLabel"), orderStatusLabel(RowReaders::text(status))},
            {QStringLiteral("timeInForce"), entry.value(QStringLiteral("timeInForce"))},
            {QStringLiteral("stopPrice"), trigger},
            {QStringLiteral("takeProfitPrice"), takeProfit},
            {QStringLiteral("stopLossPrice"), stopLoss},
            {QStringLiteral("time"), firstPresent(entry, {"updateTime", "createTime"})},
            {QStringLiteral("orderId"), firstPresent(entry, {"algoId", "orderId"})},
            {QStringLiteral("algoId"), entry.value(QStringLiteral("algoId"))},
            {QStringLiteral("clientOrderId"), firstPresent(entry, {"clientAlgoId", "clientOrderId"})},
            {QStringLiteral("clientAlgoId"), entry.value(QStringLiteral("clientAlgoId"))},
            {QStringLiteral("strategySubId"), entry.value(QStringLiteral("strategySubId"))},
            {QStringLiteral("firstDrivenId"), entry.value(QStringLiteral("firstDrivenId"))},
            {QStringLiteral("secondDrivenId"), entry.value(QStringLiteral("secondDrivenId"))},
            {QStringLiteral("reduceOnly"), entry.value(QStringLiteral("reduceOnly"))},
            {QStringLiteral("closePosition"), entry.value(QStringLiteral("closePosition"))},
            {QStringLiteral("positionSide"), entry.value(QStringLiteral("positionSide"))},
            {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
            {QStringLiteral("leverage"), numberOr0(entry.value(QStringLiteral("leverage")))},
            {QStringLiteral("marginType"), marginTypeOf(entry)},
            {QStringLiteral("isAlgo"), true}};
}

QString BinanceService::groupKeyOf(const QVariantMap &row)
{
    QString candidate = RowReaders::trimmed(row.value(QStringLiteral("clientAlgoId")));
    if (candidate.isEmpty())
        candidate = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    if (candidate.isEmpty())
        return {};
    if (candidate.startsWith(QLatin1String("lm_otsl_")))
        return candidate.left(candidate.lastIndexOf(QLatin1Char('_')));
    if (!candidate.toUpper().contains(QLatin1String("OCO")))
        return {};
    // One trailing "_<digits>" names the leg.
    qsizetype digits = candidate.size();
    while (digits > 0 && candidate[digits - 1].isDigit())
        --digits;
    if (digits < candidate.size() && digits > 0 && candidate[digits - 1] == QLatin1Char('_'))
        return candidate.left(digits - 1);
    return candidate;
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchFuturesPositions(ApiCredentials credentials)
{
    auto read = readPositionEntries(credentials);
    const QVariantList entries = co_await std::move(read);
    QList<QVariantMap> rows;
    for (const QVariant &item : entries)
        if (item.typeId() == QMetaType::QVariantMap
            && numberOr0(item.toMap().value(QStringLiteral("positionAmt"))) != 0)
            rows.append(mapFuturesPosition(item.toMap()));
    co_return rows;
}

QCoro::Task<std::optional<double>> BinanceService::fetchFuturesSymbolLeverage(ApiCredentials credentials,
                                                                              QString symbol, QString mode)
{
    symbol = symbol.trimmed().toUpper();
    if (symbol.isEmpty() || mode.trimmed().toUpper() == QLatin1String("COIN"))
        co_return std::nullopt;
    BinanceSignedListOptions options;
    options.query.insert(QStringLiteral("symbol"), symbol);
    try {
        auto read = signedGetList(credentials.apiKey, credentials.apiSecret, futuresBaseKey(),
                                  QStringLiteral("/fapi/v1/symbolConfig"), std::move(options));
        for (const QVariant &item : co_await std::move(read)) {
            const QVariantMap entry = item.toMap();
            const double leverage = numberOr0(entry.value(QStringLiteral("leverage")));
            if (RowReaders::upper(entry.value(QStringLiteral("symbol"))) == symbol && leverage >= 1)
                co_return leverage;
        }
    } catch (...) {
        debugPrint(QStringLiteral("Binance fetch symbolConfig error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchFuturesOpenOrders(ApiCredentials credentials)
{
    auto plainCall = signedGetListOrThrow(credentials, QStringLiteral("/fapi/v1/openOrders"));
    const QVariantList plain = co_await std::move(plainCall);
    auto algoCall = fetchFuturesOpenAlgoOrders(credentials, plain);
    const QList<QVariantMap> algo = co_await std::move(algoCall);
    QList<QVariantMap> rows;
    for (const QVariant &item : plain)
        if (item.typeId() == QMetaType::QVariantMap)
            rows.append(mapFuturesOpenOrder(item.toMap()));
    rows.append(algo);
    for (QVariantMap &row : rows) {
        const QString group = groupKeyOf(row);
        if (!group.isEmpty())
            row.insert(QStringLiteral("groupKey"), group);
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> BinanceService::fetchFuturesOpenAlgoOrders(ApiCredentials credentials,
                                                                           QVariantList openOrders)
{
    QStringList symbols;
    const auto add = [&symbols](const QVariant &symbol) {
        const QString text = RowReaders::trimmed(symbol).toUpper();
        if (!text.isEmpty() && !symbols.contains(text))
            symbols.append(text);
    };
    for (const QVariant &item : openOrders)
        if (item.typeId() == QMetaType::QVariantMap)
            add(item.toMap().value(QStringLiteral("symbol")));
    for (const QString &symbol : historySymbols(true))
        add(symbol);
    auto positionsCall = recentPositionEntries(credentials);
    for (const QVariant &item : co_await std::move(positionsCall))
        if (item.typeId() == QMetaType::QVariantMap
            && numberOr0(item.toMap().value(QStringLiteral("positionAmt"))) != 0)
            add(item.toMap().value(QStringLiteral("symbol")));

    QList<QVariantMap> result;
    QSet<QString> seen;
    for (const QString &symbol : symbols.mid(0, kMaxAlgoSymbols)) {
        // A failed symbol fails the whole fetch: its algo orders are not gone.
        auto call = signedGetListOrThrow(credentials, QStringLiteral("/fapi/v1/openAlgoOrders"),
                                         {{QStringLiteral("symbol"), symbol}});
        for (const QVariant &item : co_await std::move(call)) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QString identity = algoIdentity(item.toMap(), symbol);
            if (seen.contains(identity))
                continue;
            seen.insert(identity);
            result.append(mapFuturesAlgoOpenOrder(item.toMap()));
        }
    }
    // The symbols beyond the limit were not asked this time: their algo rows
    // stay as the account's list shows them.
    const QStringList unasked = symbols.mid(kMaxAlgoSymbols);
    const OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!unasked.isEmpty() && orders && !credentials.accountKey.isEmpty())
        for (const QVariantMap &row :
             orders->currentAccountOrders(OrderListKind::futuresOpenOrders, credentials.accountKey))
            if (RowReaders::flag(row, QStringLiteral("isAlgo"))
                && unasked.contains(RowReaders::upper(row.value(QStringLiteral("symbol")))))
                result.append(row);
    co_return result;
}

QString BinanceService::marginTypeOfFuturesEntry(const QVariantMap &entry)
{
    return marginTypeOf(entry);
}
