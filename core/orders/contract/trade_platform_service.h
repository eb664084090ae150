#pragma once

#include "chart/src/core/kline_entity.h"
#include "core/market/depth_book_model.h"
#include "framework/reactive.h"
#include "core/orders/contract/api_credentials.h"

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

// The contract every exchange service implements (Binance, ByBit, OKX, Bitget,
// HTX). Callers reach the service of an exchange without knowing which one it
// is, so each exchange service is registered in the service locator under this
// type with its display name as tag, besides its own type:
//   locator.put<TradePlatformService, BinanceService>(..., {.tag = "Binance"})
// TradePlatform::getTradePlatformService and TradePlatformRouter look it up
// that way.
//
// Rows are order rows (string-keyed maps) as the exchange reports them,
// untagged: the order service adds "platform", "accountKey", "account" and
// "accountName". A failed query throws; an HTTP error status must surface
// through the HTTP client so that refreshes can see it. An exchange service
// overrides every operation; the defaults throw AppError naming the
// operation, so a test double only implements what its test calls.
class TradePlatformService {
public:
    virtual ~TradePlatformService() = default;

    // The exchange's display name, equal to its "name" in the platform table.
    virtual QString displayName() const = 0;

    // Order and position queries of one account.
    virtual QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials credentials);
    virtual QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials credentials);
    // The most a spot order of `instId` may buy or sell now; none where the
    // exchange does not say (only OKX does).
    virtual QCoro::Task<std::optional<double>> fetchSpotMaxAvailSize(ApiCredentials credentials, QString instId,
                                                                     bool buy);

    // User-data streams and accounts.
    // Applies one decoded user-stream message to the order service's lists.
    virtual void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures);
    virtual QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase);
    // The key-permission probe of the account dialogs.
    virtual QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials);
    virtual QCoro::Task<bool> loginHandle(QVariantMap account);
    // None or empty when the exchange has no listen key.
    virtual QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures);
    virtual QCoro::Task<> keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey);
    // Empty when there is no user stream to open.
    virtual QString buildUserWsUrl(bool futures, const QString &listenKey) const;
    virtual QString buildUserWsKey(const QString &accountKey, bool futures) const;
    // Logs in and subscribes on the opened user socket.
    virtual QCoro::Task<> initUserWs(ApiCredentials credentials, bool futures, QString socketKey);
    // Asks for the balances; the reply arrives on the stream.
    virtual QCoro::Task<> requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey);
    // Maps {"asset": upper-case text, "amount": double}.
    virtual QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials credentials, bool futures);
    virtual QList<QVariantMap> parseUserBalanceList(const QVariant &message) const;
    // A second private socket an exchange streams part of the account on
    // (OKX: algo orders on its business endpoint). An empty key or address
    // (the default) means there is none.
    virtual QString buildUserBusinessWsUrl() const { return {}; }
    virtual QString buildUserBusinessWsKey(const QString &, bool) const { return {}; }
    // Logs in and subscribes on the opened business socket.
    virtual QCoro::Task<> initUserBusinessWs(ApiCredentials credentials, bool futures, QString socketKey);
    // One frame of a user socket as a message: JSON text parsed (else the
    // text); an exchange whose pushes come compressed decodes them itself.
    virtual QVariant decodeUserFrame(const WsEvent &event) const;
    // A ping of the exchange's own on a user socket: the service answers it,
    // and it carries nothing else.
    virtual bool isUserPing(const QVariant &) const { return false; }
    // The user socket of `socketKey` is gone: forget what was kept for it.
    virtual void forgetUserSocket(const QString &) {}

    // Market data. `market` is "Spot" or "Futures"; times are epoch ms.
    struct KlineQuery {
        QString symbol;
        QString interval; // "1m", "15m", "1h", ...
        int count = 0;
        QString extra;    // exchange-specific; Binance ignores it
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
    // The futures 24-hour ticker rows of the REST interface (Binance: USDT
    // and USDC contracts in one list); empty when nothing came back.
    virtual QCoro::Task<QList<QVariantMap>> getMarketPriceFutures();
    virtual QCoro::Task<> depthSubscribe(QString settleAsset, QString symbol, QString market);
    virtual QCoro::Task<> depthUnsubscribe(QString settleAsset, QString symbol, QString market);

    // Short contract label of a symbol ("" for none) and the full label (for
    // delivery contracts a quarter or delivery label with the date).
    virtual QString getContractTagText(const QString &symbol) const;
    virtual QString buildContractTag(const QString &symbol) const;

protected:
    // The failure of an operation this service does not implement.
    [[noreturn]] void unsupported(const char *operation) const;
};
