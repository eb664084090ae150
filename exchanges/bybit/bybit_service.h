#pragma once

#include "core/net/http_service_response.h"
#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/secret_text.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/owned_sleeps.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

struct HttpStatusProbe;
class OrderService;

// The Bybit exchange service (v5 REST interface, public and private
// sockets): one process-wide instance, found by type (ByBitService::to()) or
// as the TradePlatformService tagged "ByBit".
//
// Its source is split by concern: bybit_service.cpp (identity, signed GET and
// POST, the success test and error text of a reply, frame decoding),
// bybit/kline.cpp (market data and public sockets), bybit/order.cpp (reading
// list replies, cursor paging, order lookup), bybit/order_futures.cpp
// (futures lists and the futures user-stream events), bybit/order_spot.cpp
// (spot lists and spot user-stream events), bybit/user.cpp (key checks,
// balances, the private socket's login). The rows themselves are built by
// BybitRows (bybit/bybit_rows.*).
//
// Every address comes from the platform table entry "ByBit": "spot_http" is
// the one REST base of both markets. Secrets and signatures are never printed.
class ByBitService : public TradePlatformService, public Service, public Locatable<ByBitService> {
public:
    static QString platformName() { return QStringLiteral("ByBit"); }
    // Bybit's clock as last measured (ServerClock): every signed timestamp
    // and expiry, REST or socket, is taken from it, since Bybit refuses one
    // that runs ahead of its own.
    static qint64 serverNowMs();
    static constexpr const char *kRecvWindow = "5000";

    // Socket keys of the four public connections.
    static constexpr const char *kSpotTickerSocket = "ByBit_market";
    static constexpr const char *kSpotCandleSocket = "ByBit_kline";
    static constexpr const char *kFuturesTickerSocket = "ByBit_futures_usdt";
    static constexpr const char *kFuturesCandleSocket = "ByBit_futures_kline_usdt";

    ByBitService();
    ~ByBitService() override;

    QString displayName() const override { return platformName(); }

    // ---- REST plumbing (bybit_service.cpp) ----
    // Keys sorted in code-unit order, "key=value" joined by "&", every key
    // and value percent-encoded: the text that is signed is the text sent.
    static QString buildSortedQueryString(const QMap<QString, QString> &params);
    // Lowercase hex HMAC-SHA256 keyed by the secret over timestamp + API key
    // + "5000" + payload.
    static QString signRequest(const SecretText &apiKey, const QString &payload, const SecretText &apiSecret,
                               const QString &timestamp);
    // Lowercase hex HMAC-SHA256 over "GET/realtime" + expires (private socket login).
    static QString signWsAuth(const QString &expires, const SecretText &apiSecret);
    // Scheme, host and port of the "spot_http" address: the base of every
    // signed call (a path configured with it is not used).
    static QString restOrigin();
    // Signed calls. HTTP error statuses throw (HttpServiceError), a network
    // failure answers status 0; `probe` records both for a refresh.
    QCoro::Task<HttpServiceResponse<QJsonObject>> signedGet(SecretText apiKey, SecretText apiSecret, QString path,
                                                            QMap<QString, QString> query,
                                                            std::shared_ptr<HttpStatusProbe> probe = {});
    QCoro::Task<HttpServiceResponse<QJsonObject>> signedPost(SecretText apiKey, SecretText apiSecret, QVariantMap body,
                                                             QString path, std::shared_ptr<HttpStatusProbe> probe = {});
    // A body that is already JSON text, signed and sent byte for byte.
    QCoro::Task<HttpServiceResponse<QJsonObject>> signedPostJson(SecretText apiKey, SecretText apiSecret,
                                                                 QByteArray json, QString path,
                                                                 std::shared_ptr<HttpStatusProbe> probe = {});
    // "retCode" is the number 0 or the text "0".
    static bool isBybitOkResponse(const QVariant &reply);
    // The trigger direction a refused order asks for, by Bybit's code:
    // 110092 ("expect Rising") 1, 110093 ("expect Falling") 2; none otherwise.
    static std::optional<int> triggerDirectionAskedBy(const QVariant &reply);
    // "retMsg", else "msg", else "Bybit API error".
    static QString resolveApiError(const QVariant &reply);
    // A text or UTF-8 byte frame decoded as JSON; anything else, or what does
    // not decode, as it came.
    static QVariant decodeWsPayload(const QVariant &frame);

    // ---- Market data (bybit/kline.cpp) ----
    static QString resolveBybitInterval(const QString &interval);
    static QString resolveKlineCategory(const QString &futuresMode, const QString &symbol, const QString &market);
    static QVariantMap normalizeTicker(const QVariantMap &row, const QString &category);
    // {"op": "subscribe"/"unsubscribe", "args": params, "req_id": id} for an
    // application message with a method and params; anything else unchanged.
    static QVariantMap normalizeWsPayload(const QVariantMap &message);
    // Bybit's instrument descriptions ("/v5/market/instruments-info": lot
    // size and price filters) of a category, or of one symbol when given;
    // none when the reply is not a successful one with a list. Network
    // failures and error statuses throw.
    QCoro::Task<std::optional<QList<QVariantMap>>> fetchInstrumentsInfo(QString category, QString symbol);
    QCoro::Task<QList<KLineEntity>> fetchKline(KlineQuery query) override;
    QCoro::Task<QList<QVariantMap>> getMarketPrice() override;
    QCoro::Task<QList<QVariantMap>> getMarketPriceFutures() override;
    QCoro::Task<std::optional<DepthBookModel>> getDepth(QString settleAsset, QString symbol, QString market) override;
    QVariantMap buildKlineSubscribe(const QString &interval, const QString &requestId,
                                    const QString &symbol) const override;
    QVariantMap buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                      const QString &symbol) const override;
    QVariantMap buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const override;
    QVariantMap buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const override;
    QCoro::Task<> sendKline(QVariantMap message) override;
    QCoro::Task<> sendFuturesKline(QVariantMap message) override;
    QCoro::Task<> connectKlineWs(std::function<QCoro::Task<>()> onConnected) override;
    QCoro::Task<> connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected) override;
    // The ticker sockets subscribe every catalog symbol's "tickers" topic
    // after each (re)connect: 10 topics a message on spot, 50 on futures,
    // 80 ms apart on the injectable clock.
    QCoro::Task<> connectMarketWs() override;
    QCoro::Task<> connectFuturesWs() override;
    QCoro::Task<> closeKlineWs() override;
    QCoro::Task<> closeFuturesKlineWs() override;
    QCoro::Task<> closeSpotWs() override;
    QCoro::Task<> closeFuturesWs() override;
    std::shared_ptr<WsStream> kLineStream() const override;
    std::shared_ptr<WsStream> futuresKlineStream() const override;
    std::shared_ptr<WsStream> marketStream() const override;
    std::shared_ptr<WsStream> futuresStream() const override;
    QCoro::Task<> depthSubscribe(QString settleAsset, QString symbol, QString market) override;
    QCoro::Task<> depthUnsubscribe(QString settleAsset, QString symbol, QString market) override;
    // "Perpetual" or "Delivery".
    QString getContractTagText(const QString &symbol) const override;
    QString buildContractTag(const QString &symbol) const override { return getContractTagText(symbol); }

    // ---- Order and position lists (bybit/order_futures.cpp, bybit/order_spot.cpp) ----
    // A list whose requests did not all succeed throws, so the refresh keeps
    // the rows it had; open orders and positions follow "nextPageCursor"
    // (at most 10 pages per request kind), histories read one page.
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials credentials) override;
    // The "leverage" of the symbol's row in "/v5/position/list", which Bybit
    // lists with size 0 when no position is open.
    QCoro::Task<std::optional<double>> fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                  QString mode) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials credentials) override;
    struct OrderDetailQuery {
        QString symbol;
        QString orderId;
        QString clientOrderId;
        QString category; // "" searches "linear" and "inverse"
    };
    // Bybit's own record of one futures order (live list first, then
    // history); none when no record matches or the query is incomplete.
    QCoro::Task<std::optional<QVariantMap>> fetchFuturesOrderDetail(SecretText apiKey, SecretText apiSecret,
                                                                    OrderDetailQuery query);
    // The same lookup telling "not found" from "not known": `incomplete` when
    // a request failed and no record was found.
    struct FuturesOrderLookup {
        std::optional<QVariantMap> record;
        bool incomplete = false;
    };
    QCoro::Task<FuturesOrderLookup> lookupFuturesOrder(SecretText apiKey, SecretText apiSecret, OrderDetailQuery query);
    // ---- Trading (bybit/order_futures_trade.cpp) ----
    // Sets buy and sell leverage of a symbol ("/v5/position/set-leverage"):
    // {"success"}, plus "noop" when Bybit says it was already set. Never throws.
    QCoro::Task<QVariantMap> setFuturesLeverage(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                double leverage, QString category = {});
    // Sets or clears (a price not above 0) a position's take-profit and
    // stop-loss ("/v5/position/trading-stop"). An empty map when there is
    // nothing to send. Never throws.
    struct PositionTpSl {
        QString symbol;
        std::optional<double> takeProfit;
        std::optional<double> stopLoss;
        QString category;
        QString positionSide;
        QString triggerBy = QStringLiteral("LastPrice");
    };
    QCoro::Task<QVariantMap> updateFuturesPositionTpSl(SecretText apiKey, SecretText apiSecret, PositionTpSl request);
    // The REST cancel ("/v5/order/cancel"): Bybit's "result" on success, an
    // empty map on any failure; a strict cancel polls until the order is no
    // longer active (8 lookups, 250 ms apart; a failed lookup confirms nothing).
    QCoro::Task<QVariantMap> cancelFuturesOrder(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                QString orderId, QString clientOrderId, QString category,
                                                bool strictVerify);
    // Changes an open spot order in place ("/v5/order/amend"): price, trigger
    // price, attached take-profit / stop-loss (0 removes one). Prices go on
    // the symbol's tick when it is known, else as entered. Never throws.
    struct SpotAmend {
        std::optional<double> price;
        std::optional<double> triggerPrice;
        std::optional<double> takeProfit;
        std::optional<double> stopLoss;
    };
    // An amend that may have acted unanswered is settled by one read of the
    // order (ChangeSettlement: "outcomeReconciled" or "outcomeUnknown" in the
    // reply), never sent again.
    QCoro::Task<QVariantMap> amendSpotOrderByMap(SecretText apiKey, SecretText apiSecret, QVariantMap row,
                                                 SpotAmend amend);
    // Number text of leverage and position prices: "0" for values not above 0,
    // whole numbers without a point, else the shortest exact decimal.
    static QString tradeNumberText(double value);
    // A price message of the trading-stop refusal made readable, else "".
    static QString translateTradingStopError(const QString &message);

    // The base queries of a futures category: linear settled in USDT, then
    // in USDC; inverse.
    static QList<QMap<QString, QString>> buildFuturesQueries(const QString &category);

    // ---- User stream (bybit/order_futures.cpp, bybit/order_spot.cpp) ----
    // Applies one private-socket message to the order service's lists
    // through its stream entry points.
    void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures) override;
    // When the account's last position push arrived (ms), for tests and the fallback refresh.
    qint64 lastPositionPushAt(const QString &accountKey) const { return m_lastPositionPushAt.value(accountKey); }
    bool isPositionFallbackPending(const QString &accountKey) const
    {
        return m_positionFallbackPending.contains(accountKey);
    }

    // ---- Accounts (bybit/user.cpp) ----
    QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase) override;
    QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials credentials, bool futures) override;
    QList<QVariantMap> parseUserBalanceList(const QVariant &message) const override;
    // Bybit has no listen keys: the current time, so the caller goes on.
    QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures) override;
    QCoro::Task<> keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey) override;
    QString buildUserWsUrl(bool futures, const QString &listenKey) const override;
    QString buildUserWsKey(const QString &accountKey, bool futures) const override;
    // Logs the private socket in ("auth" with expires and signature; one
    // retry in the four-item form when Bybit answers a "params" error) and
    // subscribes "wallet" and the market's topics once acknowledged.
    QCoro::Task<> initUserWs(ApiCredentials credentials, bool futures, QString socketKey) override;
    QCoro::Task<> requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey) override;
    // Opens a probe socket, logs in and closes it: true only when Bybit
    // acknowledged the login.
    QCoro::Task<bool> loginHandle(QVariantMap account) override;
    bool isUserWsAuthenticated(const QString &socketKey) const { return m_userWsAuthenticated.value(socketKey); }
    static bool isWsAuthSuccess(const std::optional<QVariantMap> &reply);
    static bool isWsAuthParamsError(const std::optional<QVariantMap> &reply);

private:
    // Held back while Bybit asks for a pause (a refusal shaped like Bybit's
    // 10006); a limit reply starts one; a timestamp refusal (10002) measures
    // the clock again and a read is sent once more.
    QCoro::Task<HttpServiceResponse<QJsonObject>> sendSigned(SecretText apiKey, SecretText apiSecret, QByteArray method,
                                                             QString path, QByteArray payload,
                                                             std::shared_ptr<HttpStatusProbe> probe);
    // The reply for a spot amend left unconfirmed: the order read, judged by
    // the price (else the trigger price) the amend set (`markers`).
    QCoro::Task<QVariantMap> settleUnconfirmedSpotAmend(SecretText apiKey, SecretText apiSecret, OrderDetailQuery query,
                                                        QVariantMap markers, QString reason);
    // Market data.
    QCoro::Task<QList<QVariantMap>> fetchTickerList(QString category);
    QCoro::Task<QStringList> resolveTickerSymbols(bool futures);
    QCoro::Task<> subscribeTickers(bool futures);
    QCoro::Task<> sendDepthMessage(bool subscribe, QString symbol, QString market);

    // Lists: one signed GET per base query and page; throws when any failed.
    struct ListRequest {
        QString path;
        QString category;
        QMap<QString, QString> query;
        int maxPages = 1;
    };
    struct ListRecords {
        QString category;
        QString settleCoin;
        QList<QVariantMap> records;
    };
    QCoro::Task<QList<ListRecords>> fetchFuturesRecords(ApiCredentials credentials, QString path,
                                                        QMap<QString, QString> extra, int maxPages, QString errorLine);
    QCoro::Task<QList<QVariantMap>> fetchRecordPages(ApiCredentials credentials, ListRequest request);
    QCoro::Task<QList<QVariantMap>> fetchSpotRows(ApiCredentials credentials, QString path,
                                                  QMap<QString, QString> query, bool trades, QString errorLine);
    QCoro::Task<std::optional<QVariantMap>> findOrderRecord(SecretText apiKey, SecretText apiSecret, QString path,
                                                            QMap<QString, QString> query, QString orderId,
                                                            QString clientOrderId);

    // User stream.
    void handleWalletEvent(const QString &accountKey, const QVariantMap &message, bool futures);
    void handleFuturesPositions(OrderService &orders, const QString &accountKey, const QVariantMap &message,
                                const QString &topic);
    void handleFuturesOrders(OrderService &orders, const QString &accountKey, const QVariantMap &message);
    void handleFuturesExecutions(const QString &accountKey, const QVariantMap &message);
    void handleSpotUserWsEvent(OrderService &orders, const QString &accountKey, const QVariantMap &message,
                               const QString &topic);
    bool applyOptimisticClose(OrderService &orders, const QString &accountKey, const QVariantMap &order);
    void upsertOptimisticPosition(OrderService &orders, const QString &accountKey, const QString &category,
                                  const QVariantMap &order);
    // Removes the account's open rows an ended order stands for when the
    // exchange's ids did not reach them (same symbol, side, size, trigger).
    static void removeOpenOrderByFallback(OrderService &orders, OrderListKind list, const QString &accountKey,
                                          const QVariantMap &endedRow);
    static QVariantMap decorateRow(const OrderService &orders, const QString &accountKey, const QVariantMap &row);
    static QList<QVariantMap> decorateRows(const OrderService &orders, const QString &accountKey,
                                           const QList<QVariantMap> &rows);
    void schedulePositionFallbackRefresh(const QString &accountKey);
    QCoro::Task<> runPositionFallbackRefresh(QString accountKey, qint64 startedAtMs);
    void markPositionPush(OrderService &orders, const QString &accountKey);

    // Private socket login: true when Bybit acknowledged it.
    QCoro::Task<bool> authenticateUserWs(ApiCredentials credentials, bool futures, QString socketKey);
    struct AuthReply {
        bool sent = false;
        std::optional<QVariantMap> reply; // none after 3 s without one
    };
    QCoro::Task<AuthReply> sendAuthAndWait(QString socketKey, QVariantList args, const char *sendFailureLine);
    QString resolveUserWsUrl(bool futures) const;

    QHash<QString, qint64> m_lastPositionPushAt;
    QSet<QString> m_positionFallbackPending;
    // The delayed position refreshes' waits end with the service.
    std::shared_ptr<OwnedSleeps> m_positionFallbackSleeps = std::make_shared<OwnedSleeps>();
    QHash<QString, bool> m_userWsAuthenticated;
    // Coroutines that outlive the service check this before touching it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
