// Market data of HtxService: candles, tickers, order-book snapshots, the four
// gzip market sockets, their topics and contract labels.
#include "exchanges/htx/htx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/net/exchange_refusal.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kTopicBurst = 40;
constexpr std::chrono::milliseconds kTopicPause{80};

QString platformUrl(const QString &key)
{
    return TradePlatform::getPlatformValue(key, HtxService::platformName());
}

bool isFuturesMarketMode()
{
    return StreamService::normalizeMarketMode(ConfigService::to().marketMode()) == QLatin1String("Futures");
}

// The margin text of a catalog row or chart tile names a USDT- or
// USDC-margined contract; without one the symbol decides.
bool isUsdtMargined(const QString &marginMode, const QString &symbol)
{
    const QString upper = marginMode.toUpper();
    if (upper.contains(QLatin1String("USDT")) || upper.contains(QLatin1String("USDC")))
        return true;
    return HtxService::isHtxUsdtSymbol(symbol);
}

// A public GET; the decoded reply map when it passed HTX's ok test. A
// transport failure (status 0) gives none without a debug line.
// HTX's answers to a market read of a symbol or contract it does not list
// (or another parameter it cannot serve): final, so the read is not sent again.
bool isFinalMarketRefusal(const QString &code)
{
    return code == QLatin1String("invalid-parameter") || code == QLatin1String("base-symbol-error");
}

// The reply when it is HTX's success; none for any other reply. With
// `refusalIsFinal`, HTX's final refusals throw as such instead.
QCoro::Task<std::optional<QVariantMap>> getOkReply(QString url, HttpQuery query = {}, bool refusalIsFinal = false)
{
    HttpRequestOptions options;
    options.query = std::move(query);
    const HttpServiceResponse<QJsonValue> response = co_await HttpService::to().get(url, options);
    if (response.statusCode != 200 || !response.data || !response.data->isObject())
        co_return std::nullopt;
    const QVariantMap reply = response.data->toVariant().toMap();
    if (!HtxService::isHtxOkResponse(reply)) {
        const QString code = reply.value(QStringLiteral("err-code")).toString().trimmed();
        if (refusalIsFinal && isFinalMarketRefusal(code))
            throw ExchangeRefusalError(
                {response.statusCode, code, reply.value(QStringLiteral("err-msg")).toString().trimmed()});
        co_return std::nullopt;
    }
    co_return reply;
}

// A candle time: whole seconds when it has exactly 10 digits, else ms.
qint64 candleTimeMs(const QVariantMap &row)
{
    const QVariant value = RowReaders::firstPresent(row, {QStringLiteral("id"), QStringLiteral("ts"),
                                                          QStringLiteral("timestamp")});
    qint64 time = 0;
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        time = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            time = 0;
    } else if (value.typeId() == QMetaType::Double) {
        time = static_cast<qint64>(value.toDouble());
    } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        time = value.toLongLong();
    }
    if (time >= 1'000'000'000 && time <= 9'999'999'999LL)
        return time * 1000;
    return time;
}

QVariantMap topicMessage(bool subscribe, const QString &topic, const QVariant &id)
{
    return {{subscribe ? QStringLiteral("sub") : QStringLiteral("unsub"), topic}, {QStringLiteral("id"), id}};
}

} // namespace

QString HtxService::resolveHtxContractCode(const QString &symbol, bool isUsdt)
{
    const QString upper = symbol.trimmed().toUpper();
    if (upper.isEmpty() || upper.contains(QLatin1Char('-')))
        return upper;
    for (const QLatin1String quote : {QLatin1String("USDT"), QLatin1String("USDC")})
        if (upper.endsWith(quote))
            return upper.chopped(quote.size()) + QLatin1Char('-') + quote;
    if (isUsdt)
        return upper;
    if (upper.endsWith(QLatin1String("USD")))
        return upper.chopped(3) + QStringLiteral("-USD");
    return upper;
}

bool HtxService::isHtxUsdtSymbol(const QString &symbol)
{
    const QString upper = symbol.toUpper();
    return upper.contains(QLatin1String("USDT")) || upper.contains(QLatin1String("USDC"));
}

QString HtxService::resolveHtxWsSymbol(const QString &symbol, bool isFutures)
{
    if (isFutures)
        return resolveHtxContractCode(symbol, isHtxUsdtSymbol(symbol)).toUpper();
    return GeneralUtils::normalizeSymbolPair(symbol).toLower();
}

QString HtxService::resolveHtxPeriod(const QString &interval)
{
    static const QHash<QString, QString> periods{
        {QStringLiteral("1m"), QStringLiteral("1min")},   {QStringLiteral("3m"), QStringLiteral("3min")},
        {QStringLiteral("5m"), QStringLiteral("5min")},   {QStringLiteral("15m"), QStringLiteral("15min")},
        {QStringLiteral("30m"), QStringLiteral("30min")}, {QStringLiteral("1h"), QStringLiteral("60min")},
        {QStringLiteral("2h"), QStringLiteral("2hour")},  {QStringLiteral("4h"), QStringLiteral("4hour")},
        {QStringLiteral("6h"), QStringLiteral("6hour")},  {QStringLiteral("12h"), QStringLiteral("12hour")},
        {QStringLiteral("1d"), QStringLiteral("1day")},   {QStringLiteral("3d"), QStringLiteral("3day")},
        {QStringLiteral("1w"), QStringLiteral("1week")},  {QStringLiteral("1M"), QStringLiteral("1mon")},
    };
    return periods.value(interval, QStringLiteral("15min"));
}

QCoro::Task<QList<KLineEntity>> HtxService::fetchKline(KlineQuery query)
{
    QList<KLineEntity> candles;
    try {
        const bool spot = query.market == QLatin1String("Spot");
        HttpQuery params;
        QString url;
        if (spot) {
            url = platformUrl(QStringLiteral("spot_http")) + QStringLiteral("/market/history/kline");
            params.append({QStringLiteral("symbol"), query.symbol.trimmed().toLower()});
        } else {
            // The margin mode of the symbol travels in the query's extra text.
            const bool usdt = isUsdtMargined(query.extra, query.symbol);
            url = usdt ? platformUrl(QStringLiteral("futures_usdt_http"))
                             + QStringLiteral("/linear-swap-ex/market/history/kline")
                       : platformUrl(QStringLiteral("futures_coin_http"))
                             + QStringLiteral("/swap-ex/market/history/kline");
            params.append({QStringLiteral("contract_code"), resolveHtxContractCode(query.symbol, usdt)});
        }
        params.append({QStringLiteral("period"), resolveHtxPeriod(query.interval)});
        params.append({QStringLiteral("size"), QString::number(query.count > 0 ? query.count : 200)});
        if (query.startTime && *query.startTime > 0)
            params.append({QStringLiteral("from"), QString::number(*query.startTime / 1000)});
        if (query.endTime && *query.endTime > 0)
            params.append({QStringLiteral("to"), QString::number(*query.endTime / 1000)});

        const std::optional<QVariantMap> reply = co_await getOkReply(url, params, true);
        if (!reply)
            co_return candles;
        for (const QVariant &entry : reply->value(QStringLiteral("data")).toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap row = entry.toMap();
            KLineEntity candle;
            candle.timestamp = candleTimeMs(row);
            if (candle.timestamp < 1)
                continue;
            // A row without its four prices is no candle (never a 0/0/0/0 bar).
            const std::optional<double> open = RowReaders::number(row.value(QStringLiteral("open")));
            const std::optional<double> high = RowReaders::number(row.value(QStringLiteral("high")));
            const std::optional<double> low = RowReaders::number(row.value(QStringLiteral("low")));
            const std::optional<double> close = RowReaders::number(row.value(QStringLiteral("close")));
            if (!open || !high || !low || !close || !(*open > 0 && *high > 0 && *low > 0 && *close > 0)) {
                debugPrint(QStringLiteral("HTX kline row without prices refused: time=%1").arg(candle.timestamp));
                continue;
            }
            candle.open = *open;
            candle.high = *high;
            candle.low = *low;
            candle.close = *close;
            candle.volume = RowReaders::toDouble(row.contains(QStringLiteral("amount"))
                                                     ? row.value(QStringLiteral("amount"))
                                                     : row.value(QStringLiteral("vol")));
            candles.append(candle);
        }
        std::stable_sort(candles.begin(), candles.end(),
                         [](const KLineEntity &a, const KLineEntity &b) { return a.timestamp < b.timestamp; });
    } catch (...) {
        // A failed request is no empty history: the screen that asked says so.
        debugPrint(
            QStringLiteral("HTX fetch kline error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        throw;
    }
    co_return candles;
}

QString HtxService::getContractTagText(const QString &symbol) const
{
    return i18n(GeneralUtils::resolveIsPerpetual(symbol) ? QStringLiteral("perpetual")
                                                         : QStringLiteral("delivery_label"));
}

QVariantMap HtxService::buildKlineSubscribe(const QString &interval, const QString &requestId,
                                            const QString &symbol) const
{
    return topicMessage(true,
                        QStringLiteral("market.%1.kline.%2")
                            .arg(resolveHtxWsSymbol(symbol, isFuturesMarketMode()), resolveHtxPeriod(interval)),
                        requestId);
}

QVariantMap HtxService::buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                              const QString &symbol) const
{
    return topicMessage(false,
                        QStringLiteral("market.%1.kline.%2")
                            .arg(resolveHtxWsSymbol(symbol, isFuturesMarketMode()), resolveHtxPeriod(interval)),
                        requestId);
}

QVariantMap HtxService::buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const
{
    return topicMessage(true,
                        QStringLiteral("market.%1.trade.detail").arg(resolveHtxWsSymbol(symbol, isFuturesMarketMode())),
                        requestId);
}

QVariantMap HtxService::buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const
{
    return topicMessage(false,
                        QStringLiteral("market.%1.trade.detail").arg(resolveHtxWsSymbol(symbol, isFuturesMarketMode())),
                        requestId);
}

QCoro::Task<> HtxService::sendHtxWsPayload(QString wsKey, QVariantMap payload)
{
    WebSocketService &sockets = WebSocketService::to();
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array bundles{"subs", "unsubs"};
    for (const char *bundle : bundles) {
        const QVariantList entries = payload.value(QLatin1String(bundle)).toList();
        if (entries.isEmpty())
            continue;
        for (const QVariant &entry : entries)
            co_await sockets.send(wsKey, entry);
        co_return;
    }
    co_await sockets.send(wsKey, payload);
}

QCoro::Task<> HtxService::sendKline(QVariantMap message)
{
    co_await sendHtxWsPayload(QLatin1String(kKlineWsKey), std::move(message));
}

QCoro::Task<> HtxService::sendFuturesKline(QVariantMap message)
{
    co_await sendHtxWsPayload(QLatin1String(kFuturesKlineWsKey), std::move(message));
}

QCoro::Task<> HtxService::sendDepthMessage(bool subscribe, QString symbol, QString market)
{
    const bool futures = market == QLatin1String("Futures");
    const QString topic = QStringLiteral("market.%1.depth.step0").arg(resolveHtxWsSymbol(symbol, futures));
    const QString id = (subscribe ? QStringLiteral("depth_sub_") : QStringLiteral("depth_unsub_")) + symbol.toUpper();
    co_await WebSocketService::to().send(QLatin1String(futures ? kFuturesKlineWsKey : kKlineWsKey),
                                         topicMessage(subscribe, topic, id));
}

QCoro::Task<> HtxService::depthSubscribe(QString, QString symbol, QString market)
{
    co_await sendDepthMessage(true, symbol, market);
}

QCoro::Task<> HtxService::depthUnsubscribe(QString, QString symbol, QString market)
{
    co_await sendDepthMessage(false, symbol, market);
}

QCoro::Task<> HtxService::connectKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    WsConnectOptions options;
    options.onConnected = std::move(onConnected);
    co_await WebSocketService::to().connect(QLatin1String(kKlineWsKey),
                                            TradePlatform::getTradePlatformUrl(QStringLiteral("spot_kline_ws")),
                                            options);
}

QCoro::Task<> HtxService::connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    WsConnectOptions options;
    options.onConnected = std::move(onConnected);
    co_await WebSocketService::to().connect(QLatin1String(kFuturesKlineWsKey),
                                            TradePlatform::getTradePlatformUrl(QStringLiteral("futures_kline_usdt_ws")),
                                            options);
}

QStringList HtxService::detailTopics(bool futures)
{
    const QList<QVariantMap> catalog = futures ? ConfigService::to().futuresSymbolCatalog.value()
                                               : ConfigService::to().spotSymbolCatalog.value();
    QStringList entries;
    for (const QVariantMap &row : catalog) {
        if (futures && RowReaders::upper(row.value(QStringLiteral("mode"))) == QLatin1String("COIN"))
            continue;
        const QString symbol = RowReaders::trimmed(row.value(QStringLiteral("symbol")));
        if (symbol.isEmpty())
            continue;
        const QString entry = futures ? resolveHtxContractCode(symbol, true).toUpper() : symbol.toLower();
        if (!entries.contains(entry))
            entries << entry;
    }
    QStringList topics;
    for (const QString &entry : entries)
        topics << QStringLiteral("market.%1.detail").arg(entry);
    return topics;
}

QCoro::Task<> HtxService::sendHtxTopics(QString wsKey, QString idPrefix, QStringList topics)
{
    WebSocketService &sockets = WebSocketService::to();
    for (qsizetype i = 0; i < topics.size(); ++i) {
        co_await sockets.send(wsKey, topicMessage(true, topics[i], QStringLiteral("%1_%2").arg(idPrefix).arg(i)));
        if ((i + 1) % kTopicBurst == 0 && i + 1 < topics.size() && !co_await ServiceSleeps::sleep(kTopicPause))
            co_return;
    }
}

QCoro::Task<> HtxService::connectMarketWs()
{
    WsConnectOptions options;
    // Started, not awaited: the catalog of the moment after every (re)connect.
    options.onConnected = []() -> QCoro::Task<> {
        runDetached(ignoreFailure(
            sendHtxTopics(QLatin1String(kMarketWsKey), QStringLiteral("htx_market"), detailTopics(false))));
        co_return;
    };
    co_await WebSocketService::to().connect(QLatin1String(kMarketWsKey),
                                            TradePlatform::getTradePlatformUrl(QStringLiteral("spot_ws")), options);
}

QCoro::Task<> HtxService::connectFuturesWs()
{
    WsConnectOptions options;
    options.onConnected = []() -> QCoro::Task<> {
        runDetached(ignoreFailure(
            sendHtxTopics(QLatin1String(kFuturesWsKey), QStringLiteral("htx_futures_market"), detailTopics(true))));
        co_return;
    };
    co_await WebSocketService::to().connect(QLatin1String(kFuturesWsKey),
                                            TradePlatform::getTradePlatformUrl(QStringLiteral("futures_usdt_ws")),
                                            options);
}

std::shared_ptr<WsStream> HtxService::kLineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kKlineWsKey));
}

std::shared_ptr<WsStream> HtxService::futuresKlineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesKlineWsKey));
}

std::shared_ptr<WsStream> HtxService::marketStream() const
{
    return WebSocketService::to().stream(QLatin1String(kMarketWsKey));
}

std::shared_ptr<WsStream> HtxService::futuresStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesWsKey));
}

// ---- Tickers and depth -----------------------------------------------------

QString HtxService::resolveHtxTickerMode(const QString &rawSymbol, bool isUsdt)
{
    const QString upper = rawSymbol.toUpper();
    if (upper.contains(QLatin1String("USDT")))
        return QStringLiteral("USDT");
    if (upper.contains(QLatin1String("USDC")))
        return QStringLiteral("USDC");
    return isUsdt ? QStringLiteral("USDT") : QStringLiteral("COIN");
}

std::optional<QVariantMap> HtxService::normalizeHtxTicker(const QVariantMap &row, bool isFutures, bool isUsdt)
{
    const QVariant rawValue = row.contains(QStringLiteral("contract_code")) ? row.value(QStringLiteral("contract_code"))
                                                                            : row.value(QStringLiteral("symbol"));
    const QString raw = RowReaders::trimmed(rawValue);
    if (raw.isEmpty())
        return std::nullopt;
    const QString symbol = isFutures ? GeneralUtils::normalizeSymbolPair(raw) : raw.toUpper();
    if (symbol.isEmpty())
        return std::nullopt;
    const double close = RowReaders::toDouble(row.value(QStringLiteral("close")));
    const double open = RowReaders::toDouble(row.value(QStringLiteral("open")));
    const QVariant volume = row.contains(QStringLiteral("amount")) ? row.value(QStringLiteral("amount"))
                                                                   : row.value(QStringLiteral("vol"));
    return QVariantMap{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("mode"), isFutures ? resolveHtxTickerMode(raw, isUsdt) : QString()},
        {QStringLiteral("priceChangePercent"), open > 0 ? (close - open) / open * 100.0 : 0.0},
        {QStringLiteral("highPrice"), RowReaders::toDouble(row.value(QStringLiteral("high")))},
        {QStringLiteral("lowPrice"), RowReaders::toDouble(row.value(QStringLiteral("low")))},
        {QStringLiteral("volume"), RowReaders::toDouble(volume)},
        {QStringLiteral("quoteVolume"), RowReaders::toDouble(row.value(QStringLiteral("vol")))},
        {QStringLiteral("lastPrice"), close},
    };
}

QCoro::Task<QList<QVariantMap>> HtxService::getMarketPrice()
{
    if (StreamService::normalizeMarketMode(ConfigService::to().marketMode()) == QLatin1String("Spot"))
        co_return co_await fetchSpotTickers();
    co_return co_await getMarketPriceFutures();
}

QCoro::Task<QList<QVariantMap>> HtxService::getMarketPriceFutures()
{
    // One after the other: a failing margin kind keeps the other's rows.
    QList<QVariantMap> rows = co_await fetchFuturesTickers(true);
    rows.append(co_await fetchFuturesTickers(false));
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchSpotTickers()
{
    QList<QVariantMap> rows;
    try {
        const std::optional<QVariantMap> reply = co_await getOkReply(platformUrl(QStringLiteral("spot_http"))
                                                                     + QStringLiteral("/market/tickers"));
        if (reply)
            for (const QVariant &entry : reply->value(QStringLiteral("data")).toList())
                if (entry.typeId() == QMetaType::QVariantMap)
                    if (std::optional<QVariantMap> row = normalizeHtxTicker(entry.toMap(), false))
                        rows.append(*row);
    } catch (...) {
        debugPrint(QStringLiteral("HTX fetch spot tickers error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchFuturesTickers(bool usdt)
{
    QList<QVariantMap> rows;
    try {
        const QString url = usdt ? platformUrl(QStringLiteral("futures_usdt_http"))
                                       + QStringLiteral("/linear-swap-ex/market/detail/batch_merged")
                                 : platformUrl(QStringLiteral("futures_coin_http"))
                                       + QStringLiteral("/swap-ex/market/detail/batch_merged");
        const std::optional<QVariantMap> reply = co_await getOkReply(url);
        if (reply) {
            const QVariant ticks = reply->value(QStringLiteral("ticks"));
            const QVariantList entries = ticks.typeId() == QMetaType::QVariantList
                                             ? ticks.toList()
                                             : reply->value(QStringLiteral("data")).toList();
            for (const QVariant &entry : entries)
                if (entry.typeId() == QMetaType::QVariantMap)
                    if (std::optional<QVariantMap> row = normalizeHtxTicker(entry.toMap(), true, usdt))
                        rows.append(*row);
        }
    } catch (...) {
        debugPrint(QStringLiteral("HTX fetch futures tickers error(%1): %2\n")
                       .arg(usdt ? QStringLiteral("USDT") : QStringLiteral("COIN"),
                            UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<std::optional<DepthBookModel>> HtxService::getDepth(QString settleAsset, QString symbol, QString market)
{
    try {
        HttpQuery query{{QStringLiteral("type"), QStringLiteral("step0")}};
        QString url;
        if (market == QLatin1String("Spot")) {
            url = platformUrl(QStringLiteral("spot_http")) + QStringLiteral("/market/depth");
            query.append({QStringLiteral("symbol"), symbol.trimmed().toLower()});
        } else {
            const bool usdt = isUsdtMargined(settleAsset, symbol);
            url = usdt ? platformUrl(QStringLiteral("futures_usdt_http"))
                             + QStringLiteral("/linear-swap-ex/market/depth")
                       : platformUrl(QStringLiteral("futures_coin_http")) + QStringLiteral("/swap-ex/market/depth");
            query.append({QStringLiteral("contract_code"), resolveHtxContractCode(symbol, usdt)});
        }
        const std::optional<QVariantMap> reply = co_await getOkReply(url, query);
        const QVariant tickValue = reply ? reply->value(QStringLiteral("tick")) : QVariant();
        if (tickValue.typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        const QVariantMap tick = tickValue.toMap();
        const QVariantMap book{
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("bids"), tick.value(QStringLiteral("bids"), QVariantList())},
            {QStringLiteral("asks"), tick.value(QStringLiteral("asks"), QVariantList())},
            {QStringLiteral("ts"), tick.contains(QStringLiteral("ts")) ? tick.value(QStringLiteral("ts"))
                                                                       : reply->value(QStringLiteral("ts"))},
        };
        co_return DepthBookModel::fromJson(book, symbol, QStringLiteral("ts")).normalizedSorted();
    } catch (...) {
        debugPrint(QStringLiteral("HTX depth error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}
