#pragma once

#include "chart/src/core/kline_entity.h"
#include "core/orders/contract/depth_book_model.h"
#include "framework/reactive.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct WsEvent;
using WsStream = Broadcast<WsEvent>;

// The market-data side of an exchange service (one of the three sides of
// TradePlatformService): candles, tickers, depth, the public sockets and
// contract labels. The defaults throw AppError naming the operation.
class MarketDataService {
public:
    virtual ~MarketDataService() = default;

    // Market data. `market` is "Spot" or "Futures"; times are epoch ms.
    struct KlineQuery {
        QString symbol;
        QString interval; // "1m", "15m", "1h", ...
        int count = 0;
        QString extra; // exchange-specific; an exchange that needs none ignores it
        QString market;
        std::optional<qint64> startTime;
        std::optional<qint64> endTime;
    };
    virtual QCoro::Task<QList<KLineEntity>> fetchKline(KlineQuery query);
    // The 24-hour tickers of the market mode currently set ("Spot" or
    // "Futures"), as rows: "symbol", optional "mode", "lastPrice",
    // "priceChangePercent", "highPrice", "lowPrice", "volume", "quoteVolume".
    virtual QCoro::Task<QList<QVariantMap>> getMarketPrice();
    // A snapshot of the order book; none when the exchange has none.
    // `settleAsset` is "USDT" for USDT-margined futures, "" for spot.
    virtual QCoro::Task<std::optional<DepthBookModel>> getDepth(QString settleAsset, QString symbol, QString market);
    // Subscribe and unsubscribe messages of the candle and trade sockets.
    virtual QVariantMap buildKlineSubscribe(const QString &interval, const QString &requestId,
                                            const QString &symbol) const;
    virtual QVariantMap buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                              const QString &symbol) const;
    virtual QVariantMap buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const;
    virtual QVariantMap buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const;
    virtual QCoro::Task<> sendKline(QVariantMap message);
    virtual QCoro::Task<> sendFuturesKline(QVariantMap message);
    // Open the spot or futures candle socket; the socket client runs
    // `onConnected` after every successful open, its own reconnects included.
    virtual QCoro::Task<> connectKlineWs(std::function<QCoro::Task<>()> onConnected);
    virtual QCoro::Task<> connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected);
    virtual QCoro::Task<> connectMarketWs();
    virtual QCoro::Task<> connectFuturesWs();
    virtual QCoro::Task<> closeKlineWs();
    virtual QCoro::Task<> closeFuturesKlineWs();
    virtual QCoro::Task<> closeSpotWs();
    virtual QCoro::Task<> closeFuturesWs();
    // The raw frames (and the errors and end) of the candle and ticker
    // sockets: the socket client's stream of the socket's key, none while the
    // socket does not exist.
    virtual std::shared_ptr<WsStream> kLineStream() const;
    virtual std::shared_ptr<WsStream> futuresKlineStream() const;
    virtual std::shared_ptr<WsStream> marketStream() const;
    virtual std::shared_ptr<WsStream> futuresStream() const;
    // The futures 24-hour ticker rows of the REST interface (every settle
    // asset's contracts in one list); empty when nothing came back.
    virtual QCoro::Task<QList<QVariantMap>> getMarketPriceFutures();
    virtual QCoro::Task<> depthSubscribe(QString settleAsset, QString symbol, QString market);
    virtual QCoro::Task<> depthUnsubscribe(QString settleAsset, QString symbol, QString market);

    // The exchange's current rules of the symbol's perpetual contract (any
    // spelling: "BTCUSDT", "btc-usdt") as a futures symbol-catalog row:
    // "platform", "type", "mode", "symbol", "prefix", "base_asset", "suffix",
    // "quote_asset" and "extra" (the contract's sizes), for laying over a
    // stored row that may be stale. None when the exchange lists no rules of
    // its own (the default), the symbol has no such contract, or no usable
    // answer came. Never throws.
    virtual QCoro::Task<std::optional<QVariantMap>> fetchFuturesSymbolMeta(QString symbol);

    // Short contract label of a symbol ("" for none) and the full label (for
    // delivery contracts a quarter or delivery label with the date).
    virtual QString getContractTagText(const QString &symbol) const;
    virtual QString buildContractTag(const QString &symbol) const;

    // The exchange's display name, equal to its "name" in the platform table.
    virtual QString displayName() const = 0;

protected:
    // The failure of an operation this service does not implement.
    [[noreturn]] void unsupported(const char *operation) const;
};
