#pragma once

#include "core/orders/contract/secret_text.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/owned_sleeps.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ClockDrivenTimer;
class OrderService;

// Options of a signed list call.
struct BinanceSignedListOptions {
    QMap<QString, QString> query;
    bool suppress400Log = false; // a 400 reply ends quietly with an empty list
};

// The Binance exchange service: one process-wide instance, found by type
// (BinanceService::to()) or as the TradePlatformService tagged "Binance".
//
// Its source is split by concern: binance_service.cpp (identity, the signed
// REST calls with their one retry after a timestamp rejection, error texts,
// frame readers), binance/order_futures.cpp (futures cancels and the order
// lookup that reconciles an order whose outcome is unknown), binance/kline.cpp
// (market data), binance/user.cpp (listen keys, login, balances, key checks),
// binance/order.cpp (labels, history symbols), binance/order_futures_history.cpp
// (futures order and position history), binance/order_spot_lists.cpp (spot
// lists and cancels), binance/user_stream.cpp (user-stream events).
//
// Addresses come from the platform table: "spot_http" and
// "futures_usdt_http" are the base keys of signed calls and name the server
// clock (BinanceTimeSync) their timestamps follow. Secrets are never printed.
class BinanceService : public TradePlatformService, public Service, public Locatable<BinanceService> {
public:
    static QString platformName() { return QStringLiteral("Binance"); }
    static QString spotBaseKey() { return QStringLiteral("spot_http"); }
    static QString futuresBaseKey() { return QStringLiteral("futures_usdt_http"); }

    // Socket keys of the service's market and user-data connections.
    static constexpr const char *kSpotTickerSocket = "binance_market";
    static constexpr const char *kSpotCandleSocket = "binance_kline";
    static constexpr const char *kFuturesTickerSocket = "binance_futures_usdt";
    static constexpr const char *kFuturesCandleSocket = "binance_futures_kline_usdt";
    static constexpr const char *kFuturesUserSocket = "binance_user_futures";

    BinanceService();
    ~BinanceService() override;

    QString displayName() const override { return platformName(); }
    void onClose() override;

    // Signing recipe of every signed Binance call (BinanceSigning).
    static QString buildSortedQuery(const QMap<QString, QString> &params);
    static QString signQuery(const QString &query, const SecretText &secret);

    // Signed REST calls. An empty key or secret gives the empty result without
    // a request; a timestamp rejection is answered by one forced time
    // resynchronisation and one more attempt. They never throw for exchange
    // or network failures: the map calls return Binance's error object (with
    // "code" and "msg") when the reply carries one, else an empty map; a
    // missing base address in the platform table is the only error raised.
    QCoro::Task<QVariantMap> signedGetMap(SecretText apiKey, SecretText apiSecret, QString baseKey, QString path,
                                          QMap<QString, QString> query = {});
    QCoro::Task<QVariantList> signedGetList(SecretText apiKey, SecretText apiSecret, QString baseKey, QString path,
                                            BinanceSignedListOptions options = {});
    // A delete that may have acted without an answer (cut after sending, a
    // 5xx) gives {"outcomeUnknown": true, "reason"}: it is never sent again.
    QCoro::Task<QVariantMap> signedDeleteMap(SecretText apiKey, SecretText apiSecret, QString baseKey, QString path,
                                             QMap<QString, QString> params);

    // "Binance error: <code> <msg>" for a reply with "code" or "msg", else
    // "Binance API request failed" (translated).
    static QString resolveApiError(const QVariant &reply);
    // A text or UTF-8 byte frame decoded as JSON; anything else, or what does
    // not decode, as it came.
    static QVariant decodeWsPayload(const QVariant &frame);
    // The event map of a user-data frame, unwrapping an "event" envelope.
    static std::optional<QVariantMap> binanceUserEventPayload(const QVariant &frame);
    static std::optional<double> parseDouble(const QVariant &value);
    // A boolean as is, a number when not 0, else the text "true" or "1".
    static bool toBool(const QVariant &value);

    // Futures orders over REST (binance/order_futures.cpp).
    // DELETE /fapi/v1/order by orderId, else origClientOrderId; an empty map
    // without a request when neither is given.
    QCoro::Task<QVariantMap> cancelFuturesOrder(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                std::optional<QString> orderId, std::optional<QString> clientOrderId);
    // DELETE /fapi/v1/algoOrder by algoId and/or clientAlgoId (and symbol).
    QCoro::Task<QVariantMap> cancelFuturesAlgoOrder(std::optional<QString> algoId, SecretText apiKey,
                                                    SecretText apiSecret, std::optional<QString> clientAlgoId,
                                                    QString symbol);
    // The order placed under a client id, to settle an order whose outcome is
    // unknown: GET /fapi/v1/order (symbol, origClientOrderId) or, for a
    // conditional order, GET /fapi/v1/algoOrder (clientAlgoId). Binance's
    // reply: the order, its error object, or an empty map.
    QCoro::Task<QVariantMap> queryFuturesOrderByClientId(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                         QString clientId, bool conditional);
    // One order as Binance has it now, to settle a cancel whose answer never
    // came: GET /fapi/v1/order (symbol, orderId else origClientOrderId) or,
    // for a conditional order, GET /fapi/v1/algoOrder (algoId else
    // clientAlgoId). An empty map without a request when no id is given.
    QCoro::Task<QVariantMap> queryFuturesOrder(SecretText apiKey, SecretText apiSecret, QString symbol,
                                               std::optional<QString> id, std::optional<QString> clientId,
                                               bool conditional);

    // Market data (binance/kline.cpp): candles, 24-hour tickers, order-book
    // snapshots, the four market sockets and their subscribe messages, and
    // the label of a futures contract.
    QCoro::Task<QList<KLineEntity>> fetchKline(KlineQuery query) override;
    QCoro::Task<QList<QVariantMap>> getMarketPrice() override;
    QCoro::Task<QList<QVariantMap>> getMarketPriceSpot();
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
    // Depth messages carry the service's own counter as id ("1", "2", ...);
    // spot goes on the spot candle socket, anything else on the futures one.
    QCoro::Task<> depthSubscribe(QString settleAsset, QString symbol, QString market) override;
    QCoro::Task<> depthUnsubscribe(QString settleAsset, QString symbol, QString market) override;
    QString getContractTagText(const QString &symbol) const override { return buildContractTag(symbol); }
    // "Perpetual", or for a delivery contract (BTCUSDT_250328) its quarter
    // relative to today's date followed by the MMDD digits.
    QString buildContractTag(const QString &symbol) const override;

    // Futures positions and open orders (binance/order_futures.cpp). A call
    // that did not succeed throws, so the refresh keeps the rows it had: a
    // failed positionRisk is not "no positions".
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials credentials) override;
    // The symbol's row of "/fapi/v1/symbolConfig"; none for coin-margined
    // contracts, which that base does not list.
    QCoro::Task<std::optional<double>> fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                  QString mode) override;
    // Plain open orders, then the open algo orders of at most 30 symbols
    // (those of the open orders, the chart's futures symbols, the positions).
    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials credentials) override;
    static QVariantMap mapFuturesPosition(const QVariantMap &entry);
    static QVariantMap mapFuturesOpenOrder(const QVariantMap &entry);
    static QVariantMap mapFuturesAlgoOpenOrder(const QVariantMap &entry);
    // The group of linked orders a row belongs to ("lm_otsl_<ms>" for the
    // take-profit and stop-loss legs, the OCO list id); "" for none.
    static QString groupKeyOf(const QVariantMap &row);
    // The translated labels of Binance's order statuses and futures order
    // types; anything else is its own label (binance/order.cpp).
    static QString orderStatusLabel(const QString &status);
    static QString futuresOrderTypeLabel(const QString &type);
    // Up to 20 upper-case chart symbols the per-symbol queries ask about.
    static QStringList historySymbols(bool futures);

    // Listen keys, user-socket addresses, balances and key checks (binance/user.cpp).
    QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures) override;
    // Retries up to 30 times with waits growing by 300 ms on the injectable
    // clock; a key Binance reports gone (400, 410) stops at once. Never throws.
    QCoro::Task<> keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey) override;
    QString buildUserWsUrl(bool futures, const QString &listenKey) const override;
    QString buildUserWsKey(const QString &accountKey, bool futures) const override;
    QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials credentials, bool futures) override;
    QList<QVariantMap> parseUserBalanceList(const QVariant &message) const override;
    QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase) override;
    QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials) override;
    // The account key of a user socket key: without its "_spot_user" or
    // "_futures_user" ending.
    static QString accountKeyOfUserSocket(const QString &userSocketKey);
    // Stores a non-empty balance list on the cached account the user socket
    // key names (AccountKeyUtils), replacing "balance" and dropping "balanceText".
    static void storeBalances(const QString &userSocketKey, const QList<QVariantMap> &balances);

    // ---- Histories, spot lists, user-stream events, login and socket-API balances ----
    // Futures order history and closed positions rebuilt from the account's
    // trades (binance/order_futures_history.cpp), per futures history symbol.
    QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials credentials) override;
    static QVariantMap mapFuturesHistoryOrder(const QVariantMap &entry, std::optional<double> leverageOverride = {});
    // Closed position cycles per symbol and position side, newest first.
    static QList<QVariantMap> buildFuturesPositionHistoryFromTrades(const QList<QVariantMap> &trades);
    // The signed change a fill makes to a position of `positionSide`.
    static double positionDelta(const QString &positionSide, const QString &side, double quantity);
    // "ISOLATED", "CROSS", another text upper-cased, or "".
    static QString resolveMarginType(const QVariant &value);
    // "CROSS" when an entry's isolated margin is exactly 0, else "ISOLATED".
    static QString marginTypeOfFuturesEntry(const QVariantMap &entry);

    // Spot lists and cancels (binance/order_spot_lists.cpp). Open orders
    // show each order list as one grouped row ("binance:spot:list:" keys).
    QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials credentials) override;
    static QString spotOrderTypeLabel(const QString &type);
    static QVariantMap mapSpotOrder(const QVariantMap &entry);
    static QVariantMap mapSpotTrade(const QVariantMap &entry);
    static std::optional<QVariantMap> mapSpotOpenOrderList(const QVariantMap &list);
    static QList<QVariantMap> mergeSpotOrderListsIntoOpenOrders(const QList<QVariantMap> &rows,
                                                                const QVariantList &orderLists);
    static QList<QVariantMap> collapseSpotGroupedOpenOrders(const QList<QVariantMap> &rows);
    // The order-list group of a spot row; "" for none.
    static QString spotOrderListGroupKey(const QVariantMap &row);

    // User-stream events (binance/user_stream.cpp): futures ACCOUNT_UPDATE,
    // ORDER_TRADE_UPDATE and ALGO_UPDATE, spot executionReport.
    void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures) override;
    static QVariantMap mapFuturesOrderFromWs(const QVariantMap &order);
    static QVariantMap mapFuturesAlgoFromWs(const QVariantMap &algo);
    static QVariantMap mapFuturesPositionFromWs(const QVariantMap &entry, const std::optional<QVariantMap> &previous);
    static QVariantMap mapSpotOrderFromWs(const QVariantMap &event);
    static QVariantMap mapSpotTradeFromWs(const QVariantMap &event);
    static bool isActiveOrderStatus(const QString &status);
    static bool isActiveSpotOrderStatus(const QString &status);
    static bool isProtectiveTpSlLikeFuturesOrder(const QVariantMap &row);
    // "<SYMBOL>|<position side or side>", LONG written BUY and SHORT SELL.
    static QString positionKeyOf(const QString &positionSide, const QString &side, const QString &symbol);
    static QString marginTypeLabel(const QString &marginType);

    // Login and balances over the socket API (binance/user.cpp).
    // In futures mode: a listen key, the service's own futures user socket
    // and a keep-alive every 30 minutes, each replacing the previous login's.
    QCoro::Task<bool> loginHandle(QVariantMap account) override;
    // Binance's user sockets need no login or subscription.
    QCoro::Task<> initUserWs(ApiCredentials credentials, bool futures, QString socketKey) override;
    // One "v2/account.balance" request on a socket of its own (3 s at most),
    // REST when no balance came; stored on the account of `socketKey`. Ends
    // at once, asking nothing more, when the service goes meanwhile.
    QCoro::Task<> requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey) override;
    // The balances of a socket-API reply ("result" list or its balances/assets/B).
    static QList<QVariantMap> parseWsApiBalance(const QVariant &reply);
    QString currentFuturesListenKey() const { return m_futuresListenKey; }

private:
    // A signed list call that throws when it did not succeed; with
    // suppress400Log a 400 reply is an empty list.
    QCoro::Task<QVariantList> signedGetListOrThrow(ApiCredentials credentials, QString baseKey, QString path,
                                                   BinanceSignedListOptions options = {});
    QCoro::Task<QVariantList> signedGetListOrThrow(ApiCredentials credentials, QString path,
                                                   QMap<QString, QString> query = {})
    {
        BinanceSignedListOptions options;
        options.query = std::move(query);
        return signedGetListOrThrow(std::move(credentials), futuresBaseKey(), std::move(path), std::move(options));
    }
    // The entries of one signed GET per symbol, one after another, each
    // mapped when a mapper is given.
    using RowMapper = QVariantMap (*)(const QVariantMap &);
    QCoro::Task<QList<QVariantMap>> fetchPerSymbol(ApiCredentials credentials, QString baseKey, QString path,
                                                   QStringList symbols, RowMapper map = nullptr);
    // The keys every futures REST order row copies or labels from the entry.
    static QVariantMap futuresOrderRowBase(const QVariantMap &entry);
    void handleFuturesAccountUpdate(const QString &accountKey, OrderService &orders, const QVariantMap &event);
    void handleFuturesAccountConfigUpdate(const QString &accountKey, OrderService &orders, const QVariantMap &event);
    void handleFuturesOrderUpdate(const QString &accountKey, OrderService &orders, const QVariantMap &event, bool algo);
    void handleSpotExecutionReport(const QString &accountKey, OrderService &orders, const QVariantMap &event);
    void startFuturesListenKeyKeepAlive(const SecretText &apiKey);
    QString m_futuresListenKey;
    std::unique_ptr<ClockDrivenTimer> m_futuresKeepAlive;
    // The balance reply's wait and the keep-alive's pauses, ended when the
    // service goes: what waited then asks nothing more of it.
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
    Subscription m_futuresUserSubscription;

    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenAlgoOrders(ApiCredentials credentials, QVariantList openOrders);

    // One positionRisk read per refresh: the positions list reads it and
    // keeps it per account; the algo-order symbol lookup and the history's
    // leverage lookup take that read while it is in flight or just finished
    // instead of asking again (binance/order_futures.cpp). A failed read
    // fails them as it would have failed their own.
    struct PositionRead;
    QHash<QString, std::shared_ptr<PositionRead>> m_positionReads;
    QCoro::Task<QVariantList> readPositionEntries(ApiCredentials credentials);
    QCoro::Task<QVariantList> recentPositionEntries(ApiCredentials credentials);
    QCoro::Task<> sendDepthMessage(bool subscribe, QString symbol, QString market);

    qint64 m_depthMessageId = 1;

    enum class SignedMethod { getMap, getList, deleteMap };
    struct SignedReply {
        QVariant data;         // the decoded reply, or Binance's decoded error body
        bool failed = false;   // the call ended with an error
        bool quiet400 = false; // a 400 reply the caller asked to take quietly
        // Why a state-changing call may have acted though no answer confirms
        // it (UnconfirmedRequest); none when it was answered or refused.
        std::optional<QString> unconfirmed;
    };
    QCoro::Task<SignedReply> sendSigned(SignedMethod method, SecretText apiKey, SecretText apiSecret, QString baseKey,
                                        QString path, QMap<QString, QString> params, bool suppress400Log);
};
