// Market data of BinanceService: candles, tickers, order-book snapshots, the
// market sockets and their subscribe messages, contract labels.
#include "exchanges/binance/binance_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/market/binance_depth_snapshot.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QDateTime>

#include <algorithm>

namespace {

QString platformUrl(const char *key)
{
    return TradePlatform::getPlatformValue(QLatin1String(key), BinanceService::platformName());
}

QVariantMap streamMessage(bool subscribe, const QString &stream, const QString &id)
{
    return {{QStringLiteral("method"), subscribe ? QStringLiteral("SUBSCRIBE") : QStringLiteral("UNSUBSCRIBE")},
            {QStringLiteral("params"), QVariantList{stream}},
            {QStringLiteral("id"), id}};
}

QString klineStream(const QString &interval, const QString &symbol)
{
    return symbol.toLower() + QStringLiteral("@kline_") + interval;
}

QString aggTradeStream(const QString &symbol)
{
    return symbol.toLower() + QStringLiteral("@aggTrade");
}

// One entry of a candle reply: [openTime, open, high, low, close, volume, ...].
// The open time must be an integer; the prices read as numbers or numeric text.
KLineEntity candleOf(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantList)
        throw AppError(QStringLiteral("candle entry is not a list"));
    const QVariantList fields = entry.toList();
    const QVariant openTime = fields.value(0);
    const bool integral = openTime.typeId() == QMetaType::LongLong || openTime.typeId() == QMetaType::Int
                          || (openTime.typeId() == QMetaType::Double
                              && openTime.toDouble() == std::trunc(openTime.toDouble())
                              && std::abs(openTime.toDouble()) < 9.0e15);
    if (!integral)
        throw AppError(QStringLiteral("candle open time is not an integer"));
    const auto number = [&fields](int index) { return BinanceService::parseDouble(fields.value(index)).value_or(0.0); };
    KLineEntity candle;
    candle.timestamp = openTime.toLongLong();
    candle.open = number(1);
    candle.high = number(2);
    candle.low = number(3);
    candle.close = number(4);
    candle.volume = number(5);
    return candle;
}

QCoro::Task<QVariant> getJson(QString url, HttpQuery query = {})
{
    HttpRequestOptions options;
    options.query = std::move(query);
    auto request = HttpService::to().get(url, options);
    const HttpServiceResponse<QJsonValue> response = co_await std::move(request);
    co_return response.data ? response.data->toVariant() : QVariant();
}

} // namespace

QCoro::Task<QList<KLineEntity>> BinanceService::fetchKline(KlineQuery query)
{
    const bool futures = query.market == QLatin1String("Futures");
    const int limit = std::clamp(query.count, 1, futures ? 1500 : 1000);
    const QString url = futures ? platformUrl("futures_usdt_http") + QStringLiteral("/fapi/v1/klines")
                                : platformUrl("spot_http") + QStringLiteral("/api/v3/klines");
    HttpQuery params{{QStringLiteral("symbol"), query.symbol},
                     {QStringLiteral("interval"), query.interval},
                     {QStringLiteral("limit"), limit}};
    if (query.startTime)
        params.append({QStringLiteral("startTime"), *query.startTime});
    if (query.endTime)
        params.append({QStringLiteral("endTime"), *query.endTime});
    try {
        HttpRequestOptions options;
        options.query = std::move(params);
        auto request = HttpService::to().get(url, options);
        const HttpServiceResponse<QJsonValue> response = co_await std::move(request);
        // A connection lost on every try is no answer, least of all an empty history.
        if (response.statusCode == 0)
            throw AppError(QStringLiteral("GET %1: no answer (connection lost)").arg(url));
        const QVariant data = response.data ? response.data->toVariant() : QVariant();
        QList<KLineEntity> candles;
        if (data.typeId() != QMetaType::QVariantList)
            co_return candles;
        const QVariantList entries = data.toList();
        candles.reserve(entries.size());
        for (const QVariant &entry : entries)
            candles.append(candleOf(entry));
        co_return candles;
    } catch (...) {
        // A failed request is no empty history: the screen that asked says so.
        debugPrint(QStringLiteral("K线加载失败: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        throw;
    }
}

QCoro::Task<QList<QVariantMap>> BinanceService::getMarketPrice()
{
    if (StreamService::normalizeMarketMode(ConfigService::to().marketMode()) == QLatin1String("Spot"))
        co_return co_await getMarketPriceSpot();
    co_return co_await getMarketPriceFutures();
}

QCoro::Task<QList<QVariantMap>> BinanceService::getMarketPriceSpot()
{
    const QString url = platformUrl("spot_http") + QStringLiteral("/api/v3/ticker/24hr");
    QList<QVariantMap> rows;
    try {
        const QVariant data = co_await getJson(url);
        for (const QVariant &entry : data.toList())
            rows.append(entry.toMap());
    } catch (...) {
        debugPrint(
            QStringLiteral("Binance spot ticker error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> BinanceService::getMarketPriceFutures()
{
    // USDⓈ-M perpetuals settled in USDT or USDC; delivery contracts ("_") are dropped.
    const QString url = platformUrl("futures_usdt_http") + QStringLiteral("/fapi/v1/ticker/24hr");
    QList<QVariantMap> rows;
    try {
        const QVariant data = co_await getJson(url);
        for (const QVariant &entry : data.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap row = entry.toMap();
            const QVariant symbolValue = row.value(QStringLiteral("symbol"));
            if (symbolValue.typeId() != QMetaType::QString)
                continue;
            const QString symbol = symbolValue.toString().trimmed().toUpper();
            if (symbol.isEmpty() || symbol.contains(QLatin1Char('_')))
                continue;
            const QString mode = symbol.endsWith(QLatin1String("USDT"))   ? QStringLiteral("USDT")
                                 : symbol.endsWith(QLatin1String("USDC")) ? QStringLiteral("USDC")
                                                                          : QString();
            if (mode.isEmpty())
                continue;
            row.insert(QStringLiteral("symbol"), symbol);
            row.insert(QStringLiteral("mode"), mode);
            rows.append(row);
        }
    } catch (...) {
        debugPrint(QStringLiteral("Binance futures ticker error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<std::optional<DepthBookModel>> BinanceService::getDepth(QString settleAsset, QString symbol, QString market)
{
    QString url;
    if (market == QLatin1String("Spot"))
        url = platformUrl("spot_http") + QStringLiteral("/api/v3/depth");
    else if (settleAsset == QLatin1String("USDT"))
        url = platformUrl("futures_usdt_http") + QStringLiteral("/fapi/v1/depth");
    else
        url = platformUrl("futures_coin_http") + QStringLiteral("/dapi/v1/depth");
    try {
        // The symbol is percent-encoded like every query value.
        const QVariant data = co_await getJson(url,
                                               {{QStringLiteral("symbol"), symbol}, {QStringLiteral("limit"), 100}});
        co_return depthBookFromBinanceResponse(data, symbol).normalizedSorted();
    } catch (...) {
        debugPrint(
            QStringLiteral("Binance depth error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QVariantMap BinanceService::buildKlineSubscribe(const QString &interval, const QString &requestId,
                                                const QString &symbol) const
{
    return streamMessage(true, klineStream(interval, symbol), requestId);
}

QVariantMap BinanceService::buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                                  const QString &symbol) const
{
    return streamMessage(false, klineStream(interval, symbol), requestId);
}

QVariantMap BinanceService::buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const
{
    return streamMessage(true, aggTradeStream(symbol), requestId);
}

QVariantMap BinanceService::buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const
{
    return streamMessage(false, aggTradeStream(symbol), requestId);
}

QCoro::Task<> BinanceService::depthSubscribe(QString, QString symbol, QString market)
{
    co_await sendDepthMessage(true, std::move(symbol), std::move(market));
}

QCoro::Task<> BinanceService::depthUnsubscribe(QString, QString symbol, QString market)
{
    co_await sendDepthMessage(false, std::move(symbol), std::move(market));
}

QCoro::Task<> BinanceService::sendDepthMessage(bool subscribe, QString symbol, QString market)
{
    const QString id = QString::number(m_depthMessageId++);
    QVariantMap message = streamMessage(subscribe, symbol.toLower() + QStringLiteral("@depth"), id);
    if (market == QLatin1String("Spot"))
        co_await sendKline(std::move(message));
    else
        co_await sendFuturesKline(std::move(message));
}

namespace {

QCoro::Task<> sendOn(const char *key, QVariantMap message)
{
    WebSocketService &sockets = WebSocketService::to();
    if (!sockets.client(QLatin1String(key)))
        co_return;
    co_await sockets.send(QLatin1String(key), message);
}

QCoro::Task<> connectSocket(const char *key, const char *addressKey, std::function<QCoro::Task<>()> onConnected = {})
{
    const QString url = platformUrl(addressKey);
    WsConnectOptions options;
    options.onConnected = std::move(onConnected);
    // Binance: one connection listens to at most 1024 streams (spot and futures alike).
    options.topicLimits = {.topicsPerConnection = 1024, .topicsPerFrame = 200};
    co_await WebSocketService::to().connect(QLatin1String(key), url, std::move(options));
}

QCoro::Task<> closeSocket(const char *key)
{
    co_await WebSocketService::to().close(QLatin1String(key));
}

} // namespace

QCoro::Task<> BinanceService::sendKline(QVariantMap message)
{
    co_await sendOn(kSpotCandleSocket, std::move(message));
}

QCoro::Task<> BinanceService::sendFuturesKline(QVariantMap message)
{
    co_await sendOn(kFuturesCandleSocket, std::move(message));
}

QCoro::Task<> BinanceService::connectKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectSocket(kSpotCandleSocket, "spot_kline_ws", std::move(onConnected));
}

QCoro::Task<> BinanceService::connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected)
{
    co_await connectSocket(kFuturesCandleSocket, "futures_kline_usdt_ws", std::move(onConnected));
}

QCoro::Task<> BinanceService::connectMarketWs()
{
    co_await connectSocket(kSpotTickerSocket, "spot_ws");
}

QCoro::Task<> BinanceService::connectFuturesWs()
{
    co_await connectSocket(kFuturesTickerSocket, "futures_usdt_ws");
}

QCoro::Task<> BinanceService::closeKlineWs()
{
    co_await closeSocket(kSpotCandleSocket);
}

QCoro::Task<> BinanceService::closeFuturesKlineWs()
{
    co_await closeSocket(kFuturesCandleSocket);
}

QCoro::Task<> BinanceService::closeSpotWs()
{
    co_await closeSocket(kSpotTickerSocket);
}

QCoro::Task<> BinanceService::closeFuturesWs()
{
    co_await closeSocket(kFuturesTickerSocket);
}

std::shared_ptr<WsStream> BinanceService::kLineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kSpotCandleSocket));
}

std::shared_ptr<WsStream> BinanceService::futuresKlineStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesCandleSocket));
}

std::shared_ptr<WsStream> BinanceService::marketStream() const
{
    return WebSocketService::to().stream(QLatin1String(kSpotTickerSocket));
}

std::shared_ptr<WsStream> BinanceService::futuresStream() const
{
    return WebSocketService::to().stream(QLatin1String(kFuturesTickerSocket));
}

QString BinanceService::buildContractTag(const QString &symbol) const
{
    const QStringList parts = symbol.split(QLatin1Char('_'));
    const QString perpetual = i18n(QStringLiteral("perpetual_contract_label"));
    if (parts.size() < 2)
        return perpetual;
    const QString suffix = parts.last();
    if (suffix.toUpper() == QLatin1String("PERP"))
        return perpetual;
    const bool sixDigits = suffix.size() == 6 && std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) {
                               return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                           });
    if (!sixDigits)
        return suffix;
    const int year = 2000 + suffix.left(2).toInt();
    const int month = suffix.mid(2, 2).toInt();
    const QDate today = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).date(); // local time
    const int distance = (year - today.year()) * 4 + (month - 1) / 3 - (today.month() - 1) / 3;
    const QString label = distance == 0   ? i18n(QStringLiteral("current_quarter_contract_label"))
                          : distance == 1 ? i18n(QStringLiteral("next_quarter_contract_label"))
                                          : i18n(QStringLiteral("delivery_label"));
    return label + suffix.mid(2);
}
