#pragma once

#include "core/net/web_socket_service.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/app_error.h"

#include <QJsonDocument>
#include <QVariantList>

#include <deque>
#include <optional>

// An exchange service that fills the market contract over the real
// WebSocketService, speaking the request shapes of Binance (also Bybit and
// Bitget), OKX or HTX. Its sockets point at the fake exchange's server: the
// ticker sockets at "/<name>_market" or "/<name>_futures_market", the candle
// sockets at "/<name>_kline" or "/<name>_futures_kline".
class TestMarketExchange : public TradePlatformService {
public:
    enum class Shape { binance, okx, htx };

    TestMarketExchange(QString name, Shape shape, QString origin)
        : m_name(std::move(name)), m_shape(shape), m_origin(std::move(origin))
    {
    }
    QString displayName() const override { return m_name; }

    // Keys of the four sockets.
    QString marketKey() const { return m_name + QStringLiteral("_market"); }
    QString futuresMarketKey() const { return m_name + QStringLiteral("_futures_market"); }
    QString klineKey() const { return m_name + QStringLiteral("_kline"); }
    QString futuresKlineKey() const { return m_name + QStringLiteral("_futures_kline"); }

    QVariantMap buildKlineSubscribe(const QString &interval, const QString &requestId,
                                    const QString &symbol) const override
    {
        return candleRequest(true, interval, requestId, symbol);
    }
    QVariantMap buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                      const QString &symbol) const override
    {
        return candleRequest(false, interval, requestId, symbol);
    }
    QVariantMap buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const override
    {
        return tradeRequest(true, requestId, symbol);
    }
    QVariantMap buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const override
    {
        return tradeRequest(false, requestId, symbol);
    }

    QCoro::Task<> sendKline(QVariantMap message) override { co_await sendOn(klineKey(), std::move(message)); }
    QCoro::Task<> sendFuturesKline(QVariantMap message) override
    {
        co_await sendOn(futuresKlineKey(), std::move(message));
    }

    // An empty REST book at update id 0, where Binance's diff frames start.
    QCoro::Task<std::optional<DepthBookModel>> getDepth(QString, QString symbol, QString) override
    {
        co_return DepthBookModel{symbol, 0, {}, {}};
    }

    QCoro::Task<> connectKlineWs(std::function<QCoro::Task<>()> onConnected) override
    {
        co_await connectKey(klineKey(), std::move(onConnected));
    }
    QCoro::Task<> connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected) override
    {
        co_await connectKey(futuresKlineKey(), std::move(onConnected));
    }
    QCoro::Task<> connectMarketWs() override { co_await connectKey(marketKey(), {}); }
    QCoro::Task<> connectFuturesWs() override { co_await connectKey(futuresMarketKey(), {}); }
    QCoro::Task<> closeKlineWs() override { co_await closeKey(klineKey()); }
    QCoro::Task<> closeFuturesKlineWs() override { co_await closeKey(futuresKlineKey()); }
    QCoro::Task<> closeSpotWs() override { co_await closeKey(marketKey()); }
    QCoro::Task<> closeFuturesWs() override { co_await closeKey(futuresMarketKey()); }

    std::shared_ptr<WsStream> kLineStream() const override { return WebSocketService::to().stream(klineKey()); }
    std::shared_ptr<WsStream> futuresKlineStream() const override
    {
        return WebSocketService::to().stream(futuresKlineKey());
    }
    std::shared_ptr<WsStream> marketStream() const override { return WebSocketService::to().stream(marketKey()); }
    std::shared_ptr<WsStream> futuresStream() const override
    {
        return WebSocketService::to().stream(futuresMarketKey());
    }

    QCoro::Task<QList<QVariantMap>> getMarketPriceFutures() override
    {
        ++marketPriceCalls;
        if (failMarketPrice)
            throw AppError(QStringLiteral("network down"));
        co_return futuresMarketPrices;
    }

    bool supportsSpotCandles = true;
    bool failConnect = false;
    QList<QVariantMap> futuresMarketPrices;
    bool failMarketPrice = false;
    int marketPriceCalls = 0;
    QStringList closedKeys;
    int framesSent = 0; // text frames handed to a socket

private:
    QVariantMap candleRequest(bool subscribe, const QString &interval, const QString &requestId,
                              const QString &symbol) const
    {
        if (!supportsSpotCandles && m_shape == Shape::binance && symbol == QLatin1String("BTCUSDT")
            && requestId == QLatin1String("probe"))
            return {};
        const QString pair = symbol.toLower().remove(QLatin1Char('-'));
        switch (m_shape) {
        case Shape::okx:
            return {{QStringLiteral("op"), subscribe ? QStringLiteral("subscribe") : QStringLiteral("unsubscribe")},
                    {QStringLiteral("args"),
                     QVariantList{QVariantMap{{QStringLiteral("channel"), QStringLiteral("candle") + interval},
                                              {QStringLiteral("instId"), symbol.toUpper()}}}}};
        case Shape::htx:
            return {{subscribe ? QStringLiteral("sub") : QStringLiteral("unsub"),
                     QStringLiteral("market.%1.kline.%2").arg(pair, htxPeriod(interval))},
                    {QStringLiteral("id"), requestId}};
        case Shape::binance:
            break;
        }
        return binanceRequest(subscribe, pair + QStringLiteral("@kline_") + interval, requestId);
    }

    QVariantMap tradeRequest(bool subscribe, const QString &requestId, const QString &symbol) const
    {
        const QString pair = symbol.toLower().remove(QLatin1Char('-'));
        if (m_shape == Shape::htx)
            return {{subscribe ? QStringLiteral("sub") : QStringLiteral("unsub"),
                     QStringLiteral("market.%1.trade.detail").arg(pair)},
                    {QStringLiteral("id"), requestId}};
        return binanceRequest(subscribe, pair + QStringLiteral("@aggTrade"), requestId);
    }

    static QVariantMap binanceRequest(bool subscribe, const QString &channel, const QString &requestId)
    {
        return {{QStringLiteral("method"), subscribe ? QStringLiteral("SUBSCRIBE") : QStringLiteral("UNSUBSCRIBE")},
                {QStringLiteral("params"), QVariantList{channel}},
                {QStringLiteral("id"), requestId}};
    }

    static QString htxPeriod(const QString &interval)
    {
        if (interval == QLatin1String("1M"))
            return QStringLiteral("1mon");
        if (interval.endsWith(QLatin1Char('m')))
            return interval.chopped(1) + QStringLiteral("min");
        if (interval.endsWith(QLatin1Char('h')))
            return QString::number(interval.chopped(1).toInt() * 60) + QStringLiteral("min");
        if (interval == QLatin1String("1d"))
            return QStringLiteral("1day");
        return interval;
    }

    // The wire form: HTX sends the items of a combined request one by one;
    // numeric ids go out as numbers, as Binance wants them.
    QCoro::Task<> sendOn(QString key, QVariantMap message)
    {
        if (message.contains(QStringLiteral("subs")) || message.contains(QStringLiteral("unsubs"))) {
            const QVariantList items = message.contains(QStringLiteral("subs"))
                                           ? message.value(QStringLiteral("subs")).toList()
                                           : message.value(QStringLiteral("unsubs")).toList();
            for (const QVariant &item : items)
                co_await sendOn(key, item.toMap());
            co_return;
        }
        bool numeric = false;
        const qint64 id = message.value(QStringLiteral("id")).toString().toLongLong(&numeric);
        if (numeric && m_shape == Shape::binance)
            message.insert(QStringLiteral("id"), id);
        const QString text = QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact));
        if (co_await WebSocketService::to().send(key, text))
            ++framesSent;
    }

    QCoro::Task<> connectKey(QString key, std::function<QCoro::Task<>()> onConnected)
    {
        if (failConnect)
            throw AppError(QStringLiteral("connect refused by the test"));
        WsConnectOptions options;
        options.onConnected = std::move(onConnected);
        co_await WebSocketService::to().connect(key, m_origin + QStringLiteral("/") + key, std::move(options));
    }

    QCoro::Task<> closeKey(QString key)
    {
        if (!WebSocketService::to().client(key))
            co_return;
        closedKeys.append(key);
        co_await WebSocketService::to().close(key);
    }

    QString m_name;
    Shape m_shape;
    QString m_origin;
};
