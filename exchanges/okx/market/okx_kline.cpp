// Market data of OkxService: candles, order-book snapshots, tickers, the four
// market sockets and their subscribe messages. Public calls: no credentials.
#include "exchanges/okx/okx_service.h"

#include "core/exchange_kit/compact_json.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/exchange_refusal.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/orders/okx_rows.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <QSet>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr int kTickerBatchSize = 20;
constexpr auto kTickerBatchPause = 100ms;

QString restUrl(const QString &path)
{
    return TradePlatform::getPlatformValue(QStringLiteral("spot_http"), OkxService::platformName()) + path;
}

// OKX's answer to a read of an instrument it does not list: final, so the
// read is not sent again.
constexpr QLatin1String kInstrumentNotListedCode("51001");

// The "data" list of a usable public reply; none for any other reply. With
// `unlistedIsFinal`, a reply saying the instrument does not exist throws it
// as a refusal instead.
QCoro::Task<std::optional<QVariantList>> getPublicData(QString url, HttpQuery query, bool unlistedIsFinal = false)
{
    HttpRequestOptions options;
    options.query = std::move(query);
    const HttpServiceResponse<QJsonValue> response = co_await HttpService::to().get(url, std::move(options));
    if (!OkxService::isOkEnvelope(response)) {
        const QJsonObject reply = response.data ? response.data->toObject() : QJsonObject();
        const QString code = reply.value(QStringLiteral("code")).toVariant().toString();
        if (unlistedIsFinal && code == kInstrumentNotListedCode)
            throw ExchangeRefusalError(
                {response.statusCode, code, reply.value(QStringLiteral("msg")).toString().trimmed()});
        co_return std::nullopt;
    }
    const QVariant data = response.data->toObject().value(QStringLiteral("data")).toVariant();
    co_return data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
}

std::optional<KLineEntity> candleOf(const QVariant &row)
{
    if (row.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList fields = row.toList();
    if (fields.size() < 6)
        return std::nullopt;
    const qint64 openTime = OkxRows::toInt(fields[0]);
    if (openTime <= 0)
        return std::nullopt;
    KLineEntity candle;
    candle.timestamp = openTime;
    candle.open = OkxRows::toDouble(fields[1]);
    candle.high = OkxRows::toDouble(fields[2]);
    candle.low = OkxRows::toDouble(fields[3]);
    candle.close = OkxRows::toDouble(fields[4]);
    candle.volume = OkxRows::toDouble(fields[5]);
    return candle;
}

QVariantMap channelMessage(bool subscribe, const QString &channel, const QString &instId)
{
    return {{QStringLiteral("op"), subscribe ? QStringLiteral("subscribe") : QStringLiteral("unsubscribe")},
            {QStringLiteral("args"),
             QVariantList{QVariantMap{{QStringLiteral("channel"), channel}, {QStringLiteral("instId"), instId}}}}};
}

QStringList uniqueNonEmpty(const QStringList &ids)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &id : ids)
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            result << id;
        }
    return result;
}

QCoro::Task<> sendOn(const char *key, QVariant message)
{
    co_await WebSocketService::to().send(QLatin1String(key), std::move(message));
}

QCoro::Task<> connectSocket(const char *key, const char *addressKey, std::function<QCoro::Task<>()> onConnected)
{
    // The data source's address: a missing one fails here with the table's error.
    const QString url = TradePlatform::getTradePlatformUrl(QLatin1String(addressKey));
    WsConnectOptions options;
    options.onConnected = std::move(onConnected);
    co_await WebSocketService::to().connect(QLatin1String(key), url, std::move(options));
}

} // namespace

QString OkxService::barOf(const QString &interval)
{
    static const QHash<QString, QString> bars = {
        {QStringLiteral("1m"), QStringLiteral("1m")},   {QStringLiteral("3m"), QStringLiteral("3m")},
        {QStringLiteral("5m"), QStringLiteral("5m")},   {QStringLiteral("15m"), QStringLiteral("15m")},
        {QStringLiteral("30m"), QStringLiteral("30m")}, {QStringLiteral("1h"), QStringLiteral("1H")},
        {QStringLiteral("2h"), QStringLiteral("2H")},   {QStringLiteral("4h"), QStringLiteral("4H")},
        {QStringLiteral("6h"), QStringLiteral("6H")},   {QStringLiteral("12h"), QStringLiteral("12H")},
        {QStringLiteral("1d"), QStringLiteral("1D")},   {QStringLiteral("3d"), QStringLiteral("3D")},
        {QStringLiteral("1w"), QStringLiteral("1W")},   {QStringLiteral("1M"), QStringLiteral("1M")},
    };
    return bars.value(interval, QStringLiteral("15m"));
}

QString OkxService::resolveMarketInstId(const QString &symbol, const std::optional<QString> &, const QString &market)
{
    const QString upper = symbol.trimmed().toUpper();
    if (upper.isEmpty())
        return {};
    const bool spot = market == QLatin1String("Spot");
    if (upper.contains(QLatin1Char('-'))) {
        if (spot || upper.endsWith(QLatin1String("-SWAP")))
            return upper;
        return upper + QStringLiteral("-SWAP");
    }
    for (const char *quote : {"USDT", "USDC", "FDUSD", "USD", "BTC", "ETH", "BNB"}) {
        const QLatin1String q(quote);
        if (upper.endsWith(q) && upper.size() > q.size()) {
            const QString pair = upper.left(upper.size() - q.size()) + QLatin1Char('-') + q;
            return spot ? pair : pair + QStringLiteral("-SWAP");
        }
    }
    return upper;
}

QString OkxService::resolveInstIdForRealtime(const QString &symbol)
{
    if (ConfigService::to().marketMode() == QLatin1String("Futures")) {
        const QString mode = symbol.trimmed().toUpper().endsWith(QLatin1String("USD")) ? QStringLiteral("COIN")
                                                                                       : QStringLiteral("USDT");
        return resolveMarketInstId(symbol, mode, QStringLiteral("Futures"));
    }
    return resolveMarketInstId(symbol, std::nullopt, QStringLiteral("Spot"));
}

QCoro::Task<QList<KLineEntity>> OkxService::fetchKline(KlineQuery query)
{
    const QString instId = resolveMarketInstId(query.symbol, query.extra, query.market);
    if (instId.isEmpty())
        co_return QList<KLineEntity>();
    HttpQuery params{{QStringLiteral("instId"), instId},
                     {QStringLiteral("bar"), barOf(query.interval)},
                     {QStringLiteral("limit"), QString::number(query.count > 0 ? query.count : 200)}};
    if (query.endTime && *query.endTime > 0)
        params.append({QStringLiteral("after"), QString::number(*query.endTime)});
    if (query.startTime && *query.startTime > 0)
        params.append({QStringLiteral("before"), QString::number(*query.startTime)});
    // A missing base address fails the call with the table's error, uncaught.
    const QString url = restUrl(QStringLiteral("/api/v5/market/history-candles"));
    QList<KLineEntity> candles;
    try {
        const std::optional<QVariantList> data = co_await getPublicData(url, std::move(params), true);
        for (const QVariant &row : data.value_or(QVariantList()))
            if (const std::optional<KLineEntity> candle = candleOf(row))
                candles << *candle;
    } catch (...) {
        // A failed request is no empty history: the screen that asked says so.
        debugPrint(
            QStringLiteral("OKX fetch kline error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        throw;
    }
    // OKX answers newest first; charts read oldest first.
    std::stable_sort(candles.begin(), candles.end(),
                     [](const KLineEntity &a, const KLineEntity &b) { return a.timestamp < b.timestamp; });
    co_return candles;
}

QCoro::Task<std::optional<DepthBookModel>> OkxService::getDepth(QString settleAsset, QString symbol, QString market)
{
    const QString instId = resolveMarketInstId(symbol, settleAsset, market);
    if (instId.isEmpty())
        co_return std::nullopt;
    co_return co_await fetchDepth(symbol, instId);
}

QCoro::Task<std::optional<DepthBookModel>> OkxService::fetchDepth(QString symbol, QString instId)
{
    const QString url = restUrl(QStringLiteral("/api/v5/market/books"));
    try {
        const std::optional<QVariantList> data = co_await getPublicData(url, {{QStringLiteral("instId"), instId},
                                                                              {QStringLiteral("sz"),
                                                                               QStringLiteral("100")}});
        if (!data || data->isEmpty() || data->first().typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        const QVariantMap book = data->first().toMap();
        const QVariantMap json{{QStringLiteral("symbol"), symbol},
                               {QStringLiteral("bids"), book.value(QStringLiteral("bids"), QVariantList())},
                               {QStringLiteral("asks"), book.value(QStringLiteral("asks"), QVariantList())},
                               {QStringLiteral("ts"), book.value(QStringLiteral("ts"))}};
        co_return DepthBookModel::fromJson(json, symbol, QStringLiteral("ts")).normalizedSorted();
    } catch (...) {
        debugPrint(QStringLiteral("OKX depth error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QString OkxService::resolveTickerMode(const QString &instId)
{
    const QString upper = instId.toUpper();
    if (upper.contains(QLatin1String("-USDT-")))
        return QStringLiteral("USDT");
    if (upper.contains(QLatin1String("-USDC-")))
        return QStringLiteral("USDC");
    if (upper.contains(QLatin1String("-USD-")))
        return QStringLiteral("COIN");
    return {};
}

std::optional<QVariantMap> OkxService::normalizeTicker(const QVariantMap &raw, const QString &instType)
{
    const QString instId = RowReaders::upper(raw.value(QStringLiteral("instId")));
    if (instId.isEmpty())
        return std::nullopt;
    const QString symbol = GeneralUtils::normalizeSymbolPair(instId);
    if (symbol.isEmpty())
        return std::nullopt;
    const double last = OkxRows::toDouble(raw.value(QStringLiteral("last")));
    const double open = OkxRows::toDouble(raw.value(QStringLiteral("open24h")));
    return QVariantMap{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("mode"), instType == QLatin1String("SWAP") ? resolveTickerMode(instId) : QString()},
        {QStringLiteral("priceChangePercent"), open > 0 ? (last - open) / open * 100 : 0.0},
        {QStringLiteral("highPrice"), OkxRows::toDouble(raw.value(QStringLiteral("high24h")))},
        {QStringLiteral("lowPrice"), OkxRows::toDouble(raw.value(QStringLiteral("low24h")))},
        {QStringLiteral("volume"), OkxRows::toDouble(raw.value(QStringLiteral("vol24h")))},
        {QStringLiteral("quoteVolume"), OkxRows::toDouble(raw.value(QStringLiteral("volCcy24h")))},
        {QStringLiteral("lastPrice"), last},
    };
}

QCoro::Task<QList<QVariantMap>> OkxService::fetchTickerList(QString instType)
{
    const QString url = restUrl(QStringLiteral("/api/v5/market/tickers"));
    QList<QVariantMap> rows;
    try {
        const std::optional<QVariantList> data = co_await getPublicData(url, {{QStringLiteral("instType"), instType}});
        for (const QVariantMap &raw : OkxRows::objectsOf(data.value_or(QVariantList())))
            if (const std::optional<QVariantMap> row = normalizeTicker(raw, instType))
                rows << *row;
    } catch (...) {
        debugPrint(QStringLiteral("OKX fetch tickers error(%1): %2\n")
                       .arg(instType, UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> OkxService::getMarketPrice()
{
    const bool spot = ConfigService::to().marketMode() == QLatin1String("Spot");
    co_return co_await fetchTickerList(spot ? QStringLiteral("SPOT") : QStringLiteral("SWAP"));
}

QCoro::Task<QList<QVariantMap>> OkxService::getMarketPriceFutures()
{
    co_return co_await fetchTickerList(QStringLiteral("SWAP"));
}

QCoro::Task<QStringList> OkxService::resolveSpotInstIds()
{
    QStringList ids;
    for (const QVariantMap &row : ConfigService::to().spotSymbolCatalog.value())
        if (RowReaders::trimmed(row.value(QStringLiteral("platform"))) == platformName()
            && RowReaders::upper(row.value(QStringLiteral("type"))) == QLatin1String("SPOT"))
            ids << resolveMarketInstId(RowReaders::text(row.value(QStringLiteral("symbol"))), std::nullopt,
                                       QStringLiteral("Spot"));
    ids = uniqueNonEmpty(ids);
    if (!ids.isEmpty())
        co_return ids;
    for (const QVariantMap &row : co_await fetchTickerList(QStringLiteral("SPOT")))
        ids << resolveMarketInstId(row.value(QStringLiteral("symbol")).toString(), std::nullopt,
                                   QStringLiteral("Spot"));
    co_return uniqueNonEmpty(ids);
}

QCoro::Task<QStringList> OkxService::resolveFuturesInstIds()
{
    QStringList ids;
    for (const QVariantMap &row : ConfigService::to().futuresSymbolCatalog.value())
        if (RowReaders::trimmed(row.value(QStringLiteral("platform"))) == platformName()
            && RowReaders::upper(row.value(QStringLiteral("type"))) == QLatin1String("FUTURES"))
            ids << resolveMarketInstId(RowReaders::text(row.value(QStringLiteral("symbol"))),
                                       RowReaders::text(row.value(QStringLiteral("mode"))), QStringLiteral("Futures"));
    ids = uniqueNonEmpty(ids);
    if (!ids.isEmpty())
        co_return ids;
    for (const QVariantMap &row : co_await fetchTickerList(QStringLiteral("SWAP")))
        ids << resolveMarketInstId(row.value(QStringLiteral("symbol")).toString(),
                                   row.value(QStringLiteral("mode")).toString(), QStringLiteral("Futures"));
    co_return uniqueNonEmpty(ids);
}

QCoro::Task<> OkxService::sendTickerBatches(QStringList instIds, QString socketKey)
{
    for (qsizetype start = 0; start < instIds.size(); start += kTickerBatchSize) {
        QVariantList args;
        for (const QString &id : instIds.mid(start, kTickerBatchSize))
            args << OrderedJsonObject{{QStringLiteral("channel"), QStringLiteral("tickers")},
                                      {QStringLiteral("instId"), id}}
                        .toVariant();
        const QString message = CompactJson::ordered(
            OrderedJsonObject{{QStringLiteral("op"), QStringLiteral("subscribe")}, {QStringLiteral("args"), args}});
        co_await WebSocketService::to().send(socketKey, message);
        if (start + kTickerBatchSize < instIds.size() && !co_await ServiceSleeps::sleep(kTickerBatchPause))
            co_return;
    }
}

QCoro::Task<> OkxService::subscribeTickers(bool futures)
{
    const QStringList ids = futures ? co_await resolveFuturesInstIds() : co_await resolveSpotInstIds();
    if (ids.isEmpty())
        co_return;
    co_await sendTickerBatches(ids, QLatin1String(futures ? kFuturesTickerSocket : kSpotTickerSocket));
}

QVariantMap OkxService::buildKlineSubscribe(const QString &interval, const QString &, const QString &symbol) const
{
    return channelMessage(true, QStringLiteral("candle") + barOf(interval), resolveInstIdForRealtime(symbol));
}

QVariantMap OkxService::buildKlineUnsubscribe(const QString &interval, const QString &, const QString &symbol) const
{
    return channelMessage(false, QStringLiteral("candle") + barOf(interval), resolveInstIdForRealtime(symbol));
}

QVariantMap OkxService::buildAggTradeSubscribe(const QString &, const QString &symbol) const
{
    return channelMessage(true, QStringLiteral("trades"), resolveInstIdForRealtime(symbol));
}

QVariantMap OkxService::buildAggTradeUnsubscribe(const QString &, const QString &symbol) const
{
    return channelMessage(false, QStringLiteral("trades"), resolveInstIdForRealtime(symbol));
}

QCoro::Task<> OkxService::depthSubscribe(QString settleAsset, QString symbol, QString market)
{
    co_await sendBookMessage(true, std::move(settleAsset), std::move(symbol), std::move(market));
}

QCoro::Task<> OkxService::depthUnsubscribe(QString settleAsset, QString symbol, QString market)
{
    co_await sendBookMessage(false, std::move(settleAsset), std::move(symbol), std::move(market));
}

QCoro::Task<> OkxService::sendBookMessage(bool subscribe, QString settleAsset, QString symbol, QString market)
{
    const QVariantMap message = channelMessage(subscribe, QStringLiteral("books"),
                                               resolveMarketInstId(symbol, settleAsset, market));
    co_await sendOn(market == QLatin1String("Futures") ? kFuturesCandleSocket : kSpotCandleSocket, message);
}

QCoro::Task<> OkxService::sendKline(QVariantMap message)
{
    co_await sendOn(kSpotCandleSocket, std::move(message));
}

QCoro::Task<> OkxService::sendFuturesKline(QVariantMap message)
{
    co_await sendOn(kFuturesCandleSocket, std::move(message));
}

QCoro::Task<> OkxService::connectKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectSocket(kSpotCandleSocket, "spot_kline_ws", std::move(onConnected));
}

QCoro::Task<> OkxService::connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectSocket(kFuturesCandleSocket, "futures_kline_usdt_ws", std::move(onConnected));
}

QCoro::Task<> OkxService::connectMarketWs()
{
    co_await connectSocket(kSpotTickerSocket, "spot_ws", [this]() { return subscribeTickers(false); });
}

QCoro::Task<> OkxService::connectFuturesWs()
{
    co_await connectSocket(kFuturesTickerSocket, "futures_usdt_ws", [this]() { return subscribeTickers(true); });
}

QCoro::Task<> OkxService::closeKlineWs()
{
    co_await WebSocketService::to().close(QLatin1String(kSpotCandleSocket));
}

QCoro::Task<> OkxService::closeFuturesKlineWs()
{
    co_await WebSocketService::to().close(QLatin1String(kFuturesCandleSocket));
}

QCoro::Task<> OkxService::closeSpotWs()
{
    co_await WebSocketService::to().close(QLatin1String(kSpotTickerSocket));
}

QCoro::Task<> OkxService::closeFuturesWs()
{
    co_await WebSocketService::to().close(QLatin1String(kFuturesTickerSocket));
}

std::shared_ptr<WsStream> OkxService::kLineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kSpotCandleSocket));
}

std::shared_ptr<WsStream> OkxService::futuresKlineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesCandleSocket));
}

std::shared_ptr<WsStream> OkxService::marketStream() const
{
    return WebSocketService::to().stream(QLatin1String(kSpotTickerSocket));
}

std::shared_ptr<WsStream> OkxService::futuresStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesTickerSocket));
}

QString OkxService::getContractTagText(const QString &symbol) const
{
    return i18n(GeneralUtils::resolveIsPerpetual(symbol) ? QStringLiteral("perpetual")
                                                         : QStringLiteral("delivery_label"));
}
