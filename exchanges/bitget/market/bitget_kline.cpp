// Market data of BitGetService: candles, tickers, order books, the candle
// sockets, the ticker shards and their subscribe messages, contract labels.
#include "exchanges/bitget/bitget_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QSet>

#include <algorithm>

namespace {

QString platformUrl(const char *key)
{
    return TradePlatform::getPlatformValue(QLatin1String(key), BitGetService::platformName());
}

struct IntervalRow {
    const char *interval;
    const char *spot;
    const char *futures;
    const char *channel;
};

// Bitget's names of the application's intervals; the 15-minute row is the
// default of every column ("candle15" has no trailing "m").
constexpr IntervalRow kIntervals[] = {
    {"1m", "1min", "1m", "candle1m"},    {"3m", "3min", "3m", "candle3m"},     {"5m", "5min", "5m", "candle5m"},
    {"15m", "15min", "15m", "candle15"}, {"30m", "30min", "30m", "candle30m"}, {"1h", "1H", "1H", "candle1H"},
    {"2h", "2H", "2H", "candle2H"},      {"4h", "4H", "4H", "candle4H"},       {"6h", "6H", "6H", "candle6H"},
    {"12h", "12H", "12H", "candle12H"},  {"1d", "1D", "1D", "candle1D"},       {"3d", "3D", "3D", "candle3D"},
    {"1w", "1W", "1W", "candle1W"},      {"1M", "1M", "1M", "candle1M"},
};

const IntervalRow &intervalRow(const QString &interval)
{
    for (const IntervalRow &row : kIntervals)
        if (interval == QLatin1String(row.interval))
            return row;
    return kIntervals[3];
}

QVariantMap channelArg(const QString &instType, const QString &channel, const QString &instId)
{
    return {{QStringLiteral("instType"), instType},
            {QStringLiteral("channel"), channel},
            {QStringLiteral("instId"), instId}};
}

QVariantMap genericMessage(bool subscribe, const QVariantMap &arg, const QString &id)
{
    return {{QStringLiteral("method"), subscribe ? QStringLiteral("SUBSCRIBE") : QStringLiteral("UNSUBSCRIBE")},
            {QStringLiteral("params"), QVariantList{arg}},
            {QStringLiteral("id"), id}};
}

QString configuredMarketMode()
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->marketMode() : QStringLiteral("Futures");
}

// A candle row: [ts, open, high, low, close, baseVolume, ...]; none for
// anything shorter or without a positive time.
std::optional<KLineEntity> candleOf(const QVariant &row)
{
    if (row.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList items = row.toList();
    if (items.size() < 6)
        return std::nullopt;
    const QVariant first = items.value(0);
    qint64 time = 0;
    if (first.typeId() == QMetaType::QString)
        time = first.toString().trimmed().toLongLong();
    else if (RowReaders::number(first))
        time = static_cast<qint64>(*RowReaders::number(first));
    if (time <= 0)
        return std::nullopt;
    KLineEntity candle;
    candle.timestamp = time;
    candle.open = RowReaders::toDouble(items[1]);
    candle.high = RowReaders::toDouble(items[2]);
    candle.low = RowReaders::toDouble(items[3]);
    candle.close = RowReaders::toDouble(items[4]);
    candle.volume = RowReaders::toDouble(items[5]);
    return candle;
}

// An unsigned GET of a Bitget REST path; the decoded reply when it is
// Bitget's success, else none.
QCoro::Task<std::optional<QVariantMap>> publicGet(QString path, HttpQuery query = {})
{
    HttpRequestOptions options;
    options.query = std::move(query);
    auto request = HttpService::to().get(platformUrl("spot_http") + path, options);
    const HttpServiceResponse<QJsonValue> response = co_await std::move(request);
    if (response.statusCode != 200 || !response.data || !response.data->isObject())
        co_return std::nullopt;
    const QVariantMap reply = response.data->toObject().toVariantMap();
    if (!BitGetService::isOkResponse(reply))
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<> sendOn(const char *key, QVariantMap message)
{
    WebSocketService &sockets = WebSocketService::to();
    if (!sockets.client(QLatin1String(key)))
        co_return;
    co_await sockets.send(QLatin1String(key), BitGetService::normalizeWsPayload(message));
}

WsConnectOptions pingOptions()
{
    WsConnectOptions options;
    options.appPingMessage = QStringLiteral("ping");
    options.appPongMessage = QStringLiteral("pong");
    return options;
}

QCoro::Task<> connectCandleSocket(const char *key, const char *addressKey, std::function<QCoro::Task<>()> onConnected)
{
    const QString url = platformUrl(addressKey);
    WsConnectOptions options = pingOptions();
    options.forwardAppPongToStream = true;
    options.onConnected = std::move(onConnected);
    // Bitget: keep a connection under 50 channels.
    options.topicLimits = {.topicsPerConnection = 49, .topicsPerFrame = 10};
    co_await WebSocketService::to().connect(QLatin1String(key), url, std::move(options));
}

QCoro::Task<> subscribeShard(QString key, QVariantList args)
{
    co_await WebSocketService::to().send(key, QVariantMap{{QStringLiteral("op"), QStringLiteral("subscribe")},
                                                          {QStringLiteral("args"), args}});
}

QCoro::Task<> connectShard(QString key, QString url, QVariantList args, bool futures)
{
    WsConnectOptions options = pingOptions();
    options.onConnected = [key, args]() { return subscribeShard(key, args); };
    try {
        co_await WebSocketService::to().connect(key, url, std::move(options));
    } catch (...) {
        debugPrint(QStringLiteral("Bitget %1 market shard connect failed(%2): %3\n")
                       .arg(futures ? QStringLiteral("futures") : QStringLiteral("spot"), key,
                            UnhandledErrors::describe(std::current_exception())));
    }
}

QStringList distinctUpper(const QStringList &symbols)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &symbol : symbols) {
        const QString upper = symbol.trimmed().toUpper();
        if (!upper.isEmpty() && !seen.contains(upper)) {
            seen.insert(upper);
            result << upper;
        }
    }
    return result;
}

bool isBitgetCatalogRow(const QVariantMap &row, const char *type)
{
    return RowReaders::trimmed(row.value(QStringLiteral("platform"))) == BitGetService::platformName()
           && RowReaders::upper(row.value(QStringLiteral("type"))) == QLatin1String(type);
}

} // namespace

QString BitGetService::spotGranularity(const QString &interval)
{
    return QLatin1String(intervalRow(interval).spot);
}

QString BitGetService::futuresGranularity(const QString &interval)
{
    return QLatin1String(intervalRow(interval).futures);
}

QString BitGetService::wsCandleChannel(const QString &interval)
{
    return QLatin1String(intervalRow(interval).channel);
}

QString BitGetService::resolveProductType(const QString &mode, const QString &symbol)
{
    const QString upperMode = mode.trimmed().toUpper();
    if (!upperMode.isEmpty()) {
        if (upperMode == QLatin1String("USDT") || upperMode == QLatin1String("USDC")
            || upperMode == QLatin1String("COIN"))
            return upperMode + QStringLiteral("-FUTURES");
        return upperMode;
    }
    const QString upperSymbol = symbol.toUpper();
    if (upperSymbol.endsWith(QLatin1String("USDC")))
        return QStringLiteral("USDC-FUTURES");
    if (upperSymbol.endsWith(QLatin1String("USDT")))
        return QStringLiteral("USDT-FUTURES");
    return QStringLiteral("COIN-FUTURES");
}

QString BitGetService::resolveWsInstType(const QString &symbol)
{
    return configuredMarketMode() == QLatin1String("Futures") ? resolveProductType({}, symbol) : QStringLiteral("SPOT");
}

QVariantMap BitGetService::normalizeWsPayload(const QVariantMap &payload)
{
    const QString method = RowReaders::upper(payload.value(QStringLiteral("method")));
    const QVariant params = payload.value(QStringLiteral("params"));
    const QVariantList list = params.typeId() == QMetaType::QVariantList ? params.toList() : QVariantList();
    if (method.isEmpty() || list.isEmpty())
        return payload;
    return {{QStringLiteral("op"),
             method == QLatin1String("UNSUBSCRIBE") ? QStringLiteral("unsubscribe") : QStringLiteral("subscribe")},
            {QStringLiteral("args"), list}};
}

QCoro::Task<QList<KLineEntity>> BitGetService::fetchKline(KlineQuery query)
{
    const QString symbol = GeneralUtils::normalizeSymbolPair(query.symbol);
    platformUrl("spot_http"); // a missing address reaches the caller
    const bool spot = query.market == QLatin1String("Spot");
    HttpQuery params{{QStringLiteral("symbol"), symbol},
                     {QStringLiteral("limit"), query.count > 0 ? QString::number(query.count) : QStringLiteral("200")}};
    if (query.startTime && *query.startTime > 0)
        params.append({QStringLiteral("startTime"), QString::number(*query.startTime)});
    if (query.endTime && *query.endTime > 0)
        params.append({QStringLiteral("endTime"), QString::number(*query.endTime)});
    if (spot) {
        params.append({QStringLiteral("granularity"), spotGranularity(query.interval)});
    } else {
        params.append({QStringLiteral("productType"), resolveProductType(query.extra, symbol)});
        params.append({QStringLiteral("granularity"), futuresGranularity(query.interval)});
    }
    QList<KLineEntity> candles;
    try {
        const std::optional<QVariantMap> reply = co_await publicGet(spot ? QStringLiteral("/api/v2/spot/market/candles")
                                                                         : QStringLiteral("/api/v2/mix/market/candles"),
                                                                    params);
        if (reply)
            for (const QVariant &row : reply->value(QStringLiteral("data")).toList())
                if (const std::optional<KLineEntity> candle = candleOf(row))
                    candles.append(*candle);
        std::stable_sort(candles.begin(), candles.end(),
                         [](const KLineEntity &a, const KLineEntity &b) { return a.timestamp < b.timestamp; });
    } catch (...) {
        // A failed request is no empty history: the screen that asked says so.
        debugPrint(
            QStringLiteral("Bitget fetch kline error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        throw;
    }
    co_return candles;
}

double BitGetService::tickerPercent(const QVariantMap &raw)
{
    for (const char *key : {"change24h", "chgUTC", "changeUtc24h", "priceChangePercent"}) {
        const QVariant value = raw.value(QLatin1String(key));
        double number = 0.0;
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            number = value.toString().trimmed().toDouble(&ok);
            if (!ok)
                number = 0.0;
        } else if (const std::optional<double> parsed = RowReaders::number(value)) {
            number = *parsed;
        }
        if (number == 0.0)
            continue;
        return std::abs(number) <= 1.0 ? number * 100.0 : number;
    }
    const double open = toDouble(RowReaders::firstPresent(raw, {QStringLiteral("open24h"), QStringLiteral("open")}));
    const double last = toDouble(
        RowReaders::firstPresent(raw, {QStringLiteral("lastPr"), QStringLiteral("last"), QStringLiteral("close")}));
    return open > 0 ? (last - open) / open * 100.0 : 0.0;
}

std::optional<QVariantMap> BitGetService::normalizeTicker(const QVariantMap &raw, bool futures,
                                                          const QString &productType)
{
    const QString rawSymbol = RowReaders::upper(
        RowReaders::firstPresent(raw, {QStringLiteral("symbol"), QStringLiteral("instId")}));
    const QString symbol = GeneralUtils::normalizeSymbolPair(rawSymbol);
    if (symbol.isEmpty())
        return std::nullopt;
    QString mode;
    if (futures) {
        const QString type = productType.trimmed().toUpper();
        mode = type.contains(QLatin1String("USDT"))        ? QStringLiteral("USDT")
               : type.contains(QLatin1String("USDC"))      ? QStringLiteral("USDC")
               : rawSymbol.endsWith(QLatin1String("USDT")) ? QStringLiteral("USDT")
               : rawSymbol.endsWith(QLatin1String("USDC")) ? QStringLiteral("USDC")
                                                           : QStringLiteral("COIN");
    }
    const auto first = [&raw](const QStringList &keys) { return toDouble(RowReaders::firstPresent(raw, keys)); };
    return QVariantMap{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("mode"), mode},
        {QStringLiteral("priceChangePercent"), tickerPercent(raw)},
        {QStringLiteral("highPrice"), first({QStringLiteral("high24h"), QStringLiteral("high")})},
        {QStringLiteral("lowPrice"), first({QStringLiteral("low24h"), QStringLiteral("low")})},
        {QStringLiteral("volume"),
         first({QStringLiteral("baseVolume"), QStringLiteral("volume"), QStringLiteral("vol24h")})},
        {QStringLiteral("quoteVolume"), first({QStringLiteral("quoteVolume"), QStringLiteral("usdtVolume"),
                                               QStringLiteral("turnover"), QStringLiteral("volCcy24h")})},
        {QStringLiteral("lastPrice"),
         first({QStringLiteral("lastPr"), QStringLiteral("last"), QStringLiteral("close")})},
    };
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchSpotTickers()
{
    platformUrl("spot_http");
    QList<QVariantMap> rows;
    try {
        const std::optional<QVariantMap> reply = co_await publicGet(QStringLiteral("/api/v2/spot/market/tickers"));
        if (reply)
            for (const QVariant &item : reply->value(QStringLiteral("data")).toList())
                if (item.typeId() == QMetaType::QVariantMap)
                    if (const std::optional<QVariantMap> row = normalizeTicker(item.toMap(), false))
                        rows.append(*row);
    } catch (...) {
        debugPrint(QStringLiteral("Bitget fetch spot tickers error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> BitGetService::fetchFuturesTickers(QString productType)
{
    platformUrl("spot_http");
    QList<QVariantMap> rows;
    try {
        const std::optional<QVariantMap> reply = co_await publicGet(QStringLiteral("/api/v2/mix/market/tickers"),
                                                                    {{QStringLiteral("productType"), productType}});
        if (reply)
            for (const QVariant &item : reply->value(QStringLiteral("data")).toList())
                if (item.typeId() == QMetaType::QVariantMap)
                    if (const std::optional<QVariantMap> row = normalizeTicker(item.toMap(), true, productType))
                        rows.append(*row);
    } catch (...) {
        debugPrint(QStringLiteral("Bitget fetch futures tickers error(%1): %2\n")
                       .arg(productType, UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> BitGetService::getMarketPrice()
{
    if (StreamService::normalizeMarketMode(configuredMarketMode()) == QLatin1String("Spot"))
        co_return co_await fetchSpotTickers();
    co_return co_await getMarketPriceFutures();
}

QCoro::Task<QList<QVariantMap>> BitGetService::getMarketPriceFutures()
{
    QList<QVariantMap> rows;
    for (const QString &productType : futuresProductTypes())
        rows += co_await fetchFuturesTickers(productType);
    co_return rows;
}

QCoro::Task<std::optional<DepthBookModel>> BitGetService::getDepth(QString settleAsset, QString symbol, QString market)
{
    const QString normalized = GeneralUtils::normalizeSymbolPair(symbol);
    platformUrl("spot_http");
    const bool spot = market == QLatin1String("Spot");
    const HttpQuery query = spot ? HttpQuery{{QStringLiteral("symbol"), normalized},
                                             {QStringLiteral("type"), QStringLiteral("step0")},
                                             {QStringLiteral("limit"), QStringLiteral("100")}}
                                 : HttpQuery{{QStringLiteral("symbol"), normalized},
                                             {QStringLiteral("productType"),
                                              resolveProductType(settleAsset, normalized)},
                                             {QStringLiteral("precision"), QStringLiteral("scale0")},
                                             {QStringLiteral("limit"), QStringLiteral("100")}};
    try {
        const std::optional<QVariantMap> reply =
            co_await publicGet(spot ? QStringLiteral("/api/v2/spot/market/orderbook")
                                    : QStringLiteral("/api/v2/mix/market/merge-depth"),
                               query);
        if (!reply || reply->value(QStringLiteral("data")).typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        const QVariantMap data = reply->value(QStringLiteral("data")).toMap();
        const QVariantMap book{{QStringLiteral("symbol"), symbol},
                               {QStringLiteral("bids"), data.value(QStringLiteral("bids"), QVariantList())},
                               {QStringLiteral("asks"), data.value(QStringLiteral("asks"), QVariantList())},
                               {QStringLiteral("ts"), data.value(QStringLiteral("ts"))}};
        co_return DepthBookModel::fromJson(book, symbol, QStringLiteral("ts")).normalizedSorted();
    } catch (...) {
        debugPrint(QStringLiteral("Bitget depth error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QVariantMap BitGetService::buildKlineSubscribe(const QString &interval, const QString &requestId,
                                               const QString &symbol) const
{
    return genericMessage(true,
                          channelArg(resolveWsInstType(symbol), wsCandleChannel(interval),
                                     GeneralUtils::normalizeSymbolPair(symbol)),
                          requestId);
}

QVariantMap BitGetService::buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                                 const QString &symbol) const
{
    return genericMessage(false,
                          channelArg(resolveWsInstType(symbol), wsCandleChannel(interval),
                                     GeneralUtils::normalizeSymbolPair(symbol)),
                          requestId);
}

QVariantMap BitGetService::buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const
{
    return genericMessage(true,
                          channelArg(resolveWsInstType(symbol), QStringLiteral("trade"),
                                     GeneralUtils::normalizeSymbolPair(symbol)),
                          requestId);
}

QVariantMap BitGetService::buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const
{
    return genericMessage(false,
                          channelArg(resolveWsInstType(symbol), QStringLiteral("trade"),
                                     GeneralUtils::normalizeSymbolPair(symbol)),
                          requestId);
}

QCoro::Task<> BitGetService::depthSubscribe(QString settleAsset, QString symbol, QString market)
{
    co_await sendDepthMessage(true, std::move(settleAsset), std::move(symbol), std::move(market));
}

QCoro::Task<> BitGetService::depthUnsubscribe(QString settleAsset, QString symbol, QString market)
{
    co_await sendDepthMessage(false, std::move(settleAsset), std::move(symbol), std::move(market));
}

QCoro::Task<> BitGetService::sendDepthMessage(bool subscribe, QString mode, QString symbol, QString market)
{
    // Subscribe and unsubscribe name the instrument alike, upper-cased, so an
    // unsubscribe always matches its subscribe.
    const QString instId = GeneralUtils::normalizeSymbolPair(symbol).toUpper();
    const bool futures = market == QLatin1String("Futures");
    const QString instType = futures ? resolveProductType(mode, symbol.toUpper()) : QStringLiteral("SPOT");
    QVariantMap message{{QStringLiteral("op"), subscribe ? QStringLiteral("subscribe") : QStringLiteral("unsubscribe")},
                        {QStringLiteral("args"), QVariantList{channelArg(instType, QStringLiteral("books"), instId)}}};
    if (futures)
        co_await sendFuturesKline(std::move(message));
    else
        co_await sendKline(std::move(message));
}

QCoro::Task<> BitGetService::sendKline(QVariantMap message)
{
    co_await sendOn(kSpotCandleSocket, std::move(message));
}

QCoro::Task<> BitGetService::sendFuturesKline(QVariantMap message)
{
    co_await sendOn(kFuturesCandleSocket, std::move(message));
}

QCoro::Task<> BitGetService::connectKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectCandleSocket(kSpotCandleSocket, "spot_kline_ws", std::move(onConnected));
}

QCoro::Task<> BitGetService::connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectCandleSocket(kFuturesCandleSocket, "futures_kline_usdt_ws", std::move(onConnected));
}

QCoro::Task<> BitGetService::closeKlineWs()
{
    co_await WebSocketService::to().close(QLatin1String(kSpotCandleSocket));
}

QCoro::Task<> BitGetService::closeFuturesKlineWs()
{
    co_await WebSocketService::to().close(QLatin1String(kFuturesCandleSocket));
}

std::shared_ptr<WsStream> BitGetService::kLineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kSpotCandleSocket));
}

std::shared_ptr<WsStream> BitGetService::futuresKlineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesCandleSocket));
}

QStringList BitGetService::resolveSpotSymbols()
{
    QStringList symbols;
    if (const ConfigService *config = ServiceLocator::instance().find<ConfigService>())
        for (const QVariantMap &row : config->spotSymbolCatalog())
            if (isBitgetCatalogRow(row, "SPOT"))
                symbols << RowReaders::text(row.value(QStringLiteral("symbol")));
    symbols = distinctUpper(symbols);
    if (!symbols.isEmpty())
        return symbols;
    if (const StreamService *stream = ServiceLocator::instance().find<StreamService>())
        for (const SymbolModel &model : stream->symbolList())
            symbols << model.symbol;
    return distinctUpper(symbols);
}

QCoro::Task<QVariantList> BitGetService::resolveFuturesTickerArgs()
{
    QList<std::pair<QString, QString>> entries; // (product type, symbol)
    if (const ConfigService *config = ServiceLocator::instance().find<ConfigService>())
        for (const QVariantMap &row : config->futuresSymbolCatalog())
            if (isBitgetCatalogRow(row, "FUTURES")) {
                const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
                const QString type = resolveProductType(RowReaders::text(row.value(QStringLiteral("mode"))),
                                                        RowReaders::text(row.value(QStringLiteral("symbol"))));
                if (!symbol.isEmpty() && !type.isEmpty())
                    entries.append({type, symbol});
            }
    if (entries.isEmpty()) {
        QSet<QString> seen;
        for (const QString &productType : futuresProductTypes()) {
            for (const QVariantMap &row : co_await fetchFuturesTickers(productType)) {
                const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
                const QString type = resolveProductType(RowReaders::text(row.value(QStringLiteral("mode"))), symbol);
                if (symbol.isEmpty() || seen.contains(type + QStringLiteral("::") + symbol))
                    continue;
                seen.insert(type + QStringLiteral("::") + symbol);
                entries.append({type, symbol});
            }
        }
    }
    QVariantList args;
    for (const auto &[type, symbol] : entries)
        args.append(channelArg(type, QStringLiteral("ticker"), symbol));
    co_return args;
}

QCoro::Task<> BitGetService::connectMarketWs()
{
    const QString url = platformUrl("spot_ws");
    QVariantList args;
    for (const QString &symbol : resolveSpotSymbols())
        args.append(channelArg(QStringLiteral("SPOT"), QStringLiteral("ticker"), symbol));
    if (!args.isEmpty())
        co_await rebuildShards(false, url, args);
}

QCoro::Task<> BitGetService::connectFuturesWs()
{
    const QString url = platformUrl("futures_coin_ws");
    const QVariantList args = co_await resolveFuturesTickerArgs();
    if (!args.isEmpty())
        co_await rebuildShards(true, url, args);
}

QCoro::Task<> BitGetService::rebuildShards(bool futures, QString url, QVariantList args)
{
    co_await closeShards(futures);
    QStringList &keys = futures ? m_futuresShardKeys : m_spotShardKeys;
    const std::shared_ptr<WsStream> merged = futures ? m_futuresTickers : m_spotTickers;
    const QString base = QLatin1String(futures ? kFuturesTickerSocket : kSpotTickerSocket);
    WebSocketService &sockets = WebSocketService::to();
    for (qsizetype start = 0, n = 0; start < args.size(); start += kTickerShardSize, ++n) {
        const QString key = n == 0 ? base : base + QLatin1Char('_') + QString::number(n);
        keys << key;
        // Registers the socket before its first wait, so its stream exists now.
        runDetached(connectShard(key, url, args.mid(start, kTickerShardSize), futures));
        m_shardSubscriptions.erase(key);
        if (const std::shared_ptr<WsStream> stream = sockets.stream(key))
            m_shardSubscriptions[key] = stream->listen([merged, key](const WsEvent &event) {
                if (event.isFrame())
                    merged->publish(event);
                else if (event.kind == WsEvent::Kind::error)
                    // The socket reconnects by itself; the shard's error stays its own.
                    debugPrint(QStringLiteral("[Bitget][ticker-shard][%1] stream error: %2").arg(key, event.text));
            });
    }
}

QCoro::Task<> BitGetService::closeShards(bool futures)
{
    QStringList &keys = futures ? m_futuresShardKeys : m_spotShardKeys;
    QStringList closing = std::exchange(keys, {});
    const QString base = QLatin1String(futures ? kFuturesTickerSocket : kSpotTickerSocket);
    if (!closing.contains(base))
        closing << base;
    WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    for (const QString &key : closing) {
        m_shardSubscriptions.erase(key);
        if (sockets)
            co_await sockets->close(key);
    }
}

QCoro::Task<> BitGetService::closeSpotWs()
{
    co_await closeShards(false);
}

QCoro::Task<> BitGetService::closeFuturesWs()
{
    co_await closeShards(true);
}

QString BitGetService::buildContractTag(const QString &symbol) const
{
    return GeneralUtils::resolveIsPerpetual(symbol) ? i18n(QStringLiteral("perpetual"))
                                                    : i18n(QStringLiteral("delivery_label"));
}
