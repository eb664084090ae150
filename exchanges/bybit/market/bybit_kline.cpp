// Market data of ByBitService: candles, order-book snapshots and tickers over
// REST, the four public sockets, their subscribe messages in Bybit's wire
// form and the ticker subscriptions that follow every (re)connect.
#include "exchanges/bybit/bybit_service.h"

#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/net/exchange_refusal.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/bybit/market/bybit_heartbeat.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <QSet>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kSpotTopicsPerMessage = 10;
constexpr int kFuturesTopicsPerMessage = 50;
constexpr std::chrono::milliseconds kTopicBatchPause{80};

// Public REST calls append their path to the whole "spot_http" value.
QString publicUrl(const char *path)
{
    return TradePlatform::getPlatformValue(QStringLiteral("spot_http"), ByBitService::platformName())
           + QLatin1String(path);
}

// The reply of a public GET when it is a successful Bybit reply.
// Bybit's answer to a read whose parameters it cannot serve, as a symbol it
// does not list: final, so the read is not sent again.
constexpr int kRequestParameterErrorCode = 10001;

// The reply when it is Bybit's success; none for any other reply. With
// `parameterErrorIsFinal`, Bybit's request-parameter error throws as a
// refusal instead.
QCoro::Task<std::optional<QVariantMap>> getOkReply(QString url, HttpQuery query, bool parameterErrorIsFinal = false)
{
    HttpRequestOptions options;
    options.query = std::move(query);
    auto request = HttpService::to().get<QJsonObject>(url, options);
    const HttpServiceResponse<QJsonObject> response = co_await std::move(request);
    if (response.statusCode != 200 || !response.data)
        co_return std::nullopt;
    const QVariantMap reply = response.data->toVariantMap();
    if (!ByBitService::isBybitOkResponse(reply)) {
        const QJsonValue code = response.data->value(QStringLiteral("retCode"));
        if (parameterErrorIsFinal && code.isDouble() && code.toInteger() == kRequestParameterErrorCode)
            throw ExchangeRefusalError({response.statusCode, QString::number(kRequestParameterErrorCode),
                                        response.data->value(QStringLiteral("retMsg")).toString().trimmed()});
        co_return std::nullopt;
    }
    co_return reply;
}

QVariantMap resultOf(const QVariantMap &reply)
{
    return BybitRows::asMap(reply.value(QStringLiteral("result"))).value_or(QVariantMap());
}

QVariantMap topicMessage(bool subscribe, const QString &topic, const QVariant &id)
{
    QVariantMap message{{QStringLiteral("method"),
                         subscribe ? QStringLiteral("SUBSCRIBE") : QStringLiteral("UNSUBSCRIBE")},
                        {QStringLiteral("params"), QVariantList{topic}}};
    if (id.isValid())
        message.insert(QStringLiteral("id"), id);
    return message;
}

QString candleTopic(const QString &interval, const QString &symbol)
{
    return QStringLiteral("kline.") + ByBitService::resolveBybitInterval(interval) + QLatin1Char('.')
           + symbol.trimmed().toUpper();
}

QString tradeTopic(const QString &symbol)
{
    return QStringLiteral("publicTrade.") + symbol.trimmed().toUpper();
}

// The futures sockets serve the inverse market when every futures chart
// symbol is coin-margined, else the linear one.
bool coinFuturesOnly()
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return false;
    const QList<QMap<QString, QString>> symbols = config->futuresChartSymbols();
    return !symbols.isEmpty() && std::all_of(symbols.cbegin(), symbols.cend(), [](const QMap<QString, QString> &entry) {
        return entry.value(QStringLiteral("mode")).trimmed().toUpper() == QLatin1String("COIN");
    });
}

QString futuresPublicUrl(bool kline)
{
    const bool coin = coinFuturesOnly();
    const QString key = kline
                            ? (coin ? QStringLiteral("futures_kline_coin_ws") : QStringLiteral("futures_kline_usdt_ws"))
                            : (coin ? QStringLiteral("futures_coin_ws") : QStringLiteral("futures_usdt_ws"));
    return TradePlatform::getTradePlatformUrl(key);
}

QCoro::Task<> connectSocket(const char *key, QString url, std::function<QCoro::Task<>()> onConnected, bool spot)
{
    WsConnectOptions options = BybitHeartbeat::added({});
    options.onConnected = std::move(onConnected);
    // Bybit: the "args" of one public connection stay within 21,000 characters,
    // and spot takes 10 of them a request.
    options.topicLimits = {.topicCharsPerConnection = 21'000, .topicsPerFrame = spot ? 10 : 0};
    co_await WebSocketService::to().connect(QLatin1String(key), url, std::move(options));
}

QCoro::Task<> closeSocket(const char *key)
{
    co_await WebSocketService::to().close(QLatin1String(key));
}

QCoro::Task<> sendOn(const char *key, QVariantMap message)
{
    co_await WebSocketService::to().send(QLatin1String(key), message);
}

void appendUnique(QStringList &symbols, QSet<QString> &seen, const QString &raw)
{
    const QString symbol = raw.trimmed().toUpper();
    if (symbol.isEmpty() || seen.contains(symbol))
        return;
    seen.insert(symbol);
    symbols.append(symbol);
}

} // namespace

QString ByBitService::resolveBybitInterval(const QString &interval)
{
    static const QHash<QString, QString> codes{
        {QStringLiteral("1m"), QStringLiteral("1")},   {QStringLiteral("3m"), QStringLiteral("3")},
        {QStringLiteral("5m"), QStringLiteral("5")},   {QStringLiteral("15m"), QStringLiteral("15")},
        {QStringLiteral("30m"), QStringLiteral("30")}, {QStringLiteral("1h"), QStringLiteral("60")},
        {QStringLiteral("2h"), QStringLiteral("120")}, {QStringLiteral("4h"), QStringLiteral("240")},
        {QStringLiteral("6h"), QStringLiteral("360")}, {QStringLiteral("12h"), QStringLiteral("720")},
        {QStringLiteral("1d"), QStringLiteral("D")},   {QStringLiteral("3d"), QStringLiteral("3D")},
        {QStringLiteral("1w"), QStringLiteral("W")},   {QStringLiteral("1M"), QStringLiteral("M")},
    };
    return codes.value(interval, QStringLiteral("15"));
}

QString ByBitService::resolveKlineCategory(const QString &futuresMode, const QString &symbol, const QString &market)
{
    if (market == QLatin1String("Spot"))
        return QStringLiteral("spot");
    const QString mode = futuresMode.trimmed().toUpper();
    if (mode.contains(QLatin1String("COIN")))
        return QStringLiteral("inverse");
    if (mode.contains(QLatin1String("USDT")))
        return QStringLiteral("linear");
    if (!mode.contains(QLatin1String("USDC")) && symbol.trimmed().toUpper().endsWith(QLatin1String("USD")))
        return QStringLiteral("inverse");
    return QStringLiteral("linear");
}

QCoro::Task<QList<KLineEntity>> ByBitService::fetchKline(KlineQuery query)
{
    const QString url = publicUrl("/v5/market/kline");
    const QString category = resolveKlineCategory(query.extra, query.symbol, query.market);
    HttpQuery params{{QStringLiteral("category"), category},
                     {QStringLiteral("symbol"), query.symbol.trimmed().toUpper()},
                     {QStringLiteral("interval"), resolveBybitInterval(query.interval)},
                     {QStringLiteral("limit"), query.count > 0 ? query.count : 200}};
    if (query.startTime && *query.startTime > 0)
        params.append({QStringLiteral("start"), *query.startTime});
    if (query.endTime && *query.endTime > 0)
        params.append({QStringLiteral("end"), *query.endTime});
    QList<KLineEntity> candles;
    try {
        const std::optional<QVariantMap> reply = co_await getOkReply(url, params, true);
        if (!reply)
            co_return candles;
        for (const QVariant &entry : resultOf(*reply).value(QStringLiteral("list")).toList()) {
            const QVariantList fields = entry.toList();
            if (entry.typeId() != QMetaType::QVariantList || fields.size() < 6 || BybitRows::toInt(fields[0]) <= 0)
                continue;
            KLineEntity candle;
            candle.timestamp = BybitRows::toInt(fields[0]);
            candle.open = BybitRows::toDouble(fields[1]);
            candle.high = BybitRows::toDouble(fields[2]);
            candle.low = BybitRows::toDouble(fields[3]);
            candle.close = BybitRows::toDouble(fields[4]);
            candle.volume = BybitRows::toDouble(fields[5]);
            candles.append(candle);
        }
        // Bybit lists the newest bar first.
        std::stable_sort(candles.begin(), candles.end(),
                         [](const KLineEntity &a, const KLineEntity &b) { return a.timestamp < b.timestamp; });
    } catch (...) {
        // A failed request is no empty history: the screen that asked says so.
        debugPrint(
            QStringLiteral("Bybit fetch kline error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        throw;
    }
    co_return candles;
}

QCoro::Task<std::optional<DepthBookModel>> ByBitService::getDepth(QString settleAsset, QString symbol, QString market)
{
    const QString url = publicUrl("/v5/market/orderbook");
    const QString category = resolveKlineCategory(settleAsset, symbol, market);
    try {
        const HttpQuery params{{QStringLiteral("category"), category},
                               {QStringLiteral("symbol"), symbol.trimmed().toUpper()},
                               {QStringLiteral("limit"), QStringLiteral("100")}};
        const std::optional<QVariantMap> reply = co_await getOkReply(url, params);
        if (!reply)
            co_return std::nullopt;
        const std::optional<QVariantMap> result = BybitRows::asMap(reply->value(QStringLiteral("result")));
        if (!result)
            co_return std::nullopt;
        const auto side = [&result](const char *key) {
            const QVariant levels = result->value(QLatin1String(key));
            return BybitRows::isMissing(levels) ? QVariant(QVariantList()) : levels;
        };
        const QVariantMap book{{QStringLiteral("symbol"), symbol},
                               {QStringLiteral("bids"), side("b")},
                               {QStringLiteral("asks"), side("a")},
                               {QStringLiteral("u"), result->value(QStringLiteral("u"))}};
        co_return DepthBookModel::fromJson(book, symbol, QStringLiteral("u")).normalizedSorted();
    } catch (...) {
        debugPrint(QStringLiteral("Bybit depth error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QVariantMap ByBitService::normalizeTicker(const QVariantMap &row, const QString &category)
{
    const QString symbol = BybitRows::text(row.value(QStringLiteral("symbol"))).trimmed().toUpper();
    if (symbol.isEmpty())
        return {};
    QString mode;
    if (category != QLatin1String("spot")) {
        if (symbol.endsWith(QLatin1String("USDT")))
            mode = QStringLiteral("USDT");
        else if (symbol.endsWith(QLatin1String("USDC")))
            mode = QStringLiteral("USDC");
        else if (category == QLatin1String("inverse"))
            mode = QStringLiteral("COIN");
    }
    const auto number = [&row](const char *key) { return BybitRows::toDouble(row.value(QLatin1String(key))); };
    const auto numberOr = [&row](const char *key, const char *fallback) {
        return BybitRows::toDouble(BybitRows::firstPresent(row, {QLatin1String(key), QLatin1String(fallback)}));
    };
    double percent = number("price24hPcnt") * 100;
    if (percent == 0) {
        const double previous = number("prevPrice24h");
        percent = previous > 0 ? (number("lastPrice") - previous) / previous * 100 : 0.0;
    }
    return {{QStringLiteral("symbol"), symbol},
            {QStringLiteral("mode"), mode},
            {QStringLiteral("priceChangePercent"), percent},
            // Bybit's tickers name the range "highPrice24h" and "lowPrice24h".
            {QStringLiteral("highPrice"), numberOr("highPrice24h", "highPrice")},
            {QStringLiteral("lowPrice"), numberOr("lowPrice24h", "lowPrice")},
            {QStringLiteral("volume"), numberOr("volume24h", "volume")},
            {QStringLiteral("quoteVolume"), numberOr("turnover24h", "quoteVolume")},
            {QStringLiteral("lastPrice"), number("lastPrice")}};
}

QCoro::Task<QList<QVariantMap>> ByBitService::fetchTickerList(QString category)
{
    const QString url = publicUrl("/v5/market/tickers");
    QList<QVariantMap> rows;
    try {
        const std::optional<QVariantMap> reply = co_await getOkReply(url, {{QStringLiteral("category"), category}});
        if (!reply)
            co_return rows;
        for (const QVariantMap &entry : BybitRows::objectsOf(resultOf(*reply).value(QStringLiteral("list")).toList()))
            if (QVariantMap ticker = normalizeTicker(entry, category); !ticker.isEmpty())
                rows.append(std::move(ticker));
    } catch (...) {
        debugPrint(QStringLiteral("Bybit fetch tickers error(%1): %2\n")
                       .arg(category, UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<std::optional<QList<QVariantMap>>> ByBitService::fetchInstrumentsInfo(QString category, QString symbol)
{
    HttpQuery params{{QStringLiteral("category"), category}};
    if (!symbol.trimmed().isEmpty())
        params.append({QStringLiteral("symbol"), symbol.trimmed().toUpper()});
    const std::optional<QVariantMap> reply = co_await getOkReply(publicUrl("/v5/market/instruments-info"), params);
    const QVariant list = reply ? resultOf(*reply).value(QStringLiteral("list")) : QVariant();
    if (list.typeId() != QMetaType::QVariantList)
        co_return std::nullopt;
    co_return BybitRows::objectsOf(list);
}

QCoro::Task<QList<QVariantMap>> ByBitService::getMarketPrice()
{
    if (StreamService::normalizeMarketMode(ConfigService::to().marketMode()) == QLatin1String("Spot"))
        co_return co_await fetchTickerList(QStringLiteral("spot"));
    co_return co_await getMarketPriceFutures();
}

QCoro::Task<QList<QVariantMap>> ByBitService::getMarketPriceFutures()
{
    QList<QVariantMap> rows = co_await fetchTickerList(QStringLiteral("linear"));
    rows += co_await fetchTickerList(QStringLiteral("inverse"));
    co_return rows;
}

// ---- Sockets and subscriptions ----

QVariantMap ByBitService::normalizeWsPayload(const QVariantMap &message)
{
    const QString method = BybitRows::text(message.value(QStringLiteral("method"))).trimmed().toUpper();
    const QVariantList params = message.value(QStringLiteral("params")).toList();
    if (method.isEmpty() || params.isEmpty())
        return message;
    QVariantMap wire{{QStringLiteral("op"), method == QLatin1String("UNSUBSCRIBE") ? QStringLiteral("unsubscribe")
                                                                                   : QStringLiteral("subscribe")},
                     {QStringLiteral("args"), params}};
    const QVariant id = message.value(QStringLiteral("id"));
    if (!BybitRows::isMissing(id))
        wire.insert(QStringLiteral("req_id"), BybitRows::text(id));
    return wire;
}

QVariantMap ByBitService::buildKlineSubscribe(const QString &interval, const QString &requestId,
                                              const QString &symbol) const
{
    return topicMessage(true, candleTopic(interval, symbol), requestId);
}

QVariantMap ByBitService::buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                                const QString &symbol) const
{
    return topicMessage(false, candleTopic(interval, symbol), requestId);
}

QVariantMap ByBitService::buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const
{
    return topicMessage(true, tradeTopic(symbol), requestId);
}

QVariantMap ByBitService::buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const
{
    return topicMessage(false, tradeTopic(symbol), requestId);
}

QCoro::Task<> ByBitService::sendKline(QVariantMap message)
{
    co_await sendOn(kSpotCandleSocket, normalizeWsPayload(message));
}

QCoro::Task<> ByBitService::sendFuturesKline(QVariantMap message)
{
    co_await sendOn(kFuturesCandleSocket, normalizeWsPayload(message));
}

QCoro::Task<> ByBitService::depthSubscribe(QString, QString symbol, QString market)
{
    co_await sendDepthMessage(true, std::move(symbol), std::move(market));
}

QCoro::Task<> ByBitService::depthUnsubscribe(QString, QString symbol, QString market)
{
    co_await sendDepthMessage(false, std::move(symbol), std::move(market));
}

QCoro::Task<> ByBitService::sendDepthMessage(bool subscribe, QString symbol, QString market)
{
    QVariantMap message = topicMessage(subscribe, QStringLiteral("orderbook.50.") + symbol.trimmed().toUpper(), {});
    if (market == QLatin1String("Futures"))
        co_await sendFuturesKline(std::move(message));
    else
        co_await sendKline(std::move(message));
}

QCoro::Task<> ByBitService::connectKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectSocket(kSpotCandleSocket, TradePlatform::getTradePlatformUrl(QStringLiteral("spot_kline_ws")),
                           std::move(onConnected), true);
}

QCoro::Task<> ByBitService::connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectSocket(kFuturesCandleSocket, futuresPublicUrl(true), std::move(onConnected), false);
}

QCoro::Task<> ByBitService::connectMarketWs()
{
    co_await connectSocket(
        kSpotTickerSocket, TradePlatform::getTradePlatformUrl(QStringLiteral("spot_ws")),
        [this]() { return subscribeTickers(false); }, true);
}

QCoro::Task<> ByBitService::connectFuturesWs()
{
    co_await connectSocket(
        kFuturesTickerSocket, futuresPublicUrl(false), [this]() { return subscribeTickers(true); }, false);
}

QCoro::Task<> ByBitService::closeKlineWs()
{
    co_await closeSocket(kSpotCandleSocket);
}

QCoro::Task<> ByBitService::closeFuturesKlineWs()
{
    co_await closeSocket(kFuturesCandleSocket);
}

QCoro::Task<> ByBitService::closeSpotWs()
{
    co_await closeSocket(kSpotTickerSocket);
}

QCoro::Task<> ByBitService::closeFuturesWs()
{
    co_await closeSocket(kFuturesTickerSocket);
}

std::shared_ptr<WsStream> ByBitService::kLineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kSpotCandleSocket));
}

std::shared_ptr<WsStream> ByBitService::futuresKlineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesCandleSocket));
}

std::shared_ptr<WsStream> ByBitService::marketStream() const
{
    return WebSocketService::to().stream(QLatin1String(kSpotTickerSocket));
}

std::shared_ptr<WsStream> ByBitService::futuresStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesTickerSocket));
}

QCoro::Task<QStringList> ByBitService::resolveTickerSymbols(bool futures)
{
    QStringList symbols;
    QSet<QString> seen;
    if (const ConfigService *config = ServiceLocator::instance().find<ConfigService>()) {
        const QString type = futures ? QStringLiteral("FUTURES") : QStringLiteral("SPOT");
        const QList<QVariantMap> catalog = futures ? config->futuresSymbolCatalog() : config->spotSymbolCatalog();
        for (const QVariantMap &row : catalog) {
            // "ByBit", "Bybit" and "BYBIT" are all this exchange's rows.
            if (BybitRows::text(row.value(QStringLiteral("platform"))).trimmed().toUpper() != QLatin1String("BYBIT")
                || BybitRows::text(row.value(QStringLiteral("type"))).trimmed().toUpper() != type)
                continue;
            appendUnique(symbols, seen, BybitRows::text(row.value(QStringLiteral("symbol"))));
        }
    }
    if (!symbols.isEmpty())
        co_return symbols;
    const QStringList categories = futures ? QStringList{QStringLiteral("linear"), QStringLiteral("inverse")}
                                           : QStringList{QStringLiteral("spot")};
    for (const QString &category : categories)
        for (const QVariantMap &ticker : co_await fetchTickerList(category))
            appendUnique(symbols, seen, ticker.value(QStringLiteral("symbol")).toString());
    co_return symbols;
}

QCoro::Task<> ByBitService::subscribeTickers(bool futures)
{
    const QStringList symbols = co_await resolveTickerSymbols(futures);
    const char *key = futures ? kFuturesTickerSocket : kSpotTickerSocket;
    const int perMessage = futures ? kFuturesTopicsPerMessage : kSpotTopicsPerMessage;
    for (qsizetype start = 0; start < symbols.size(); start += perMessage) {
        if (start > 0 && !co_await ServiceSleeps::sleep(kTopicBatchPause))
            co_return;
        QVariantList topics;
        for (const QString &symbol : symbols.mid(start, perMessage))
            topics.append(QStringLiteral("tickers.") + symbol);
        co_await sendOn(key, {{QStringLiteral("op"), QStringLiteral("subscribe")}, {QStringLiteral("args"), topics}});
    }
}

QString ByBitService::getContractTagText(const QString &symbol) const
{
    return BybitRows::isPerpetual(symbol) ? i18n(QStringLiteral("perpetual")) : i18n(QStringLiteral("delivery_label"));
}
