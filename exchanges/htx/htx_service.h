#pragma once

#include "core/net/http_service_response.h"
#include "core/orders/contract/secret_text.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

struct WsEvent;
class CompletionEvent;
class OrderService;

// The HTX exchange service: one process-wide instance, found by type
// (HtxService::to()) or as the TradePlatformService tagged "HTX".
//
// Its source is split by concern: htx_service.cpp (identity, the signature
// version 2 of HTX's REST interface, signed GET and POST, reply tests and
// error texts, frame decoding), htx/kline.cpp (candles, tickers, order-book
// snapshots, the four gzip market sockets and their topics), htx/user.cpp
// (key and permission checks, balances, the futures notification socket and
// the spot v2 socket with their authentication, channels and pings).
//
// Addresses come from the platform table ("spot_http", "futures_usdt_http",
// "futures_coin_http", the socket keys); secrets, signatures and
// authentication frames are never printed.
class HtxService : public TradePlatformService, public Service, public Locatable<HtxService> {
public:
    static QString platformName() { return QStringLiteral("HTX"); }

    // Market sockets. Their keys begin with "HTX_", so the socket client
    // answers HTX's {"ping": n} itself.
    static constexpr const char *kMarketWsKey = "HTX_market";                   // spot tickers
    static constexpr const char *kKlineWsKey = "HTX_kline";                     // spot candles, trades, depth
    static constexpr const char *kFuturesWsKey = "HTX_futures_usdt";            // futures tickers
    static constexpr const char *kFuturesKlineWsKey = "HTX_futures_kline_usdt"; // futures candles, trades, depth

    // Fixed spot channels of the v2 user socket.
    static constexpr const char *kSpotAccountChannel = "accounts.update#2";
    static constexpr const char *kSpotOrderUpdatesChannel = "orders.update";

    HtxService();
    ~HtxService() override;

    QString displayName() const override { return platformName(); }
    void onClose() override;

    // ---- Signing and REST (htx_service.cpp) --------------------------------

    // The current time of the process clock in UTC as "yyyy-MM-ddThh:mm:ss"
    // (milliseconds dropped, no zone letter).
    static QString formatTimestampUtc();
    // The same text for any instant (years outside 1..9999 as QDateTime spells them).
    static QString utcTimestampText(qint64 epochMs);
    // HTX's query-component encoding: A-Z a-z 0-9 - . _ ~ stay, a blank is
    // "+", every other UTF-8 byte "%XX" (upper-case hex).
    static QString encodeQueryComponent(const QString &text);
    // The pairs sorted by name (UTF-16 code units), each encoded once,
    // joined by "&". This exact text is signed and sent.
    static QString encodedSortedQuery(const QMap<QString, QString> &params);
    // Base64 HMAC-SHA256 of "METHOD\nhost\npath\n<encoded sorted query>".
    static QString buildSignature(const QString &host, const QString &method, const QMap<QString, QString> &params,
                                  const QString &path, const SecretText &secret);
    // The encoded sorted query followed by "&Signature=" and the encoded
    // signature of it: the query a signed request sends.
    static QString signedQuery(const QString &host, const QString &method, const QMap<QString, QString> &params,
                               const QString &path, const SecretText &secret);
    // The four signature parameters with the process clock's timestamp.
    static QMap<QString, QString> signatureParams(const SecretText &apiKey);
    // What a signed request sends: the signed query (the signature pairs
    // with the process clock's timestamp, a request parameter of the same
    // name replacing one of them) and, for a POST, the body as compact JSON
    // (byte for byte QJsonDocument's).
    struct SignedRequest {
        QString encodedQuery;
        QByteArray body;
    };
    static SignedRequest prepareSigned(const QString &method, const SecretText &apiKey, const SecretText &apiSecret,
                                       const QString &host, const QString &path, const QMap<QString, QString> &params,
                                       const QVariantMap &body);

    // A GET of path on the spot REST base with the signed query. Replies
    // outside 200..299 throw HttpServiceError (the HTTP layer's).
    QCoro::Task<HttpServiceResponse<QJsonValue>> signedGet(SecretText apiKey, SecretText apiSecret,
                                                           QMap<QString, QString> params, QString path,
                                                           std::shared_ptr<HttpStatusProbe> probe = {});
    // A POST of path on baseUrl: only the four signature parameters are
    // signed; body goes as JSON.
    QCoro::Task<HttpServiceResponse<QJsonValue>> signedPost(SecretText apiKey, SecretText apiSecret, QString baseUrl,
                                                            QVariantMap body, QString path,
                                                            std::shared_ptr<HttpStatusProbe> probe = {});

    // "status" "ok" or the number 200 under "code".
    static bool isHtxOkResponse(const QVariantMap &reply);
    // "HTX error: <code> <message>", or "HTX API request failed" when the reply has neither (in the UI language).
    static QString resolveApiError(const QVariantMap &reply);
    // HTX's rate-limit answer: spot "too-many-request(s)", futures 1032 ("the
    // number of visits exceeds the limit"), under "err-code" or "err_code".
    static bool isRateLimitReply(const QVariantMap &reply);
    // How long a limit answer without its window's end pauses HTX: its
    // private limits count over 3 s windows (futures) and 1-2 s (spot).
    static constexpr qint64 kLimitWindowMs = 3'000;
    // Every "permissions" entry of the maps listed under "data", as text.
    static QStringList extractPermissions(const QVariantMap &reply);
    // A text frame as JSON (else the text); bytes gunzipped and parsed, else
    // parsed as strict UTF-8 JSON, else the bytes unchanged.
    static QVariant decodeWsPayload(const QVariant &frame);
    static QVariant decodeWsEvent(const WsEvent &event);
    // The answer to one of HTX's three ping forms: {"ping": n} → {"pong": n};
    // {"op": "ping", "ts": t} → {"op": "pong", "ts": t};
    // {"action": "ping", "data": {"ts": t}} → {"action": "pong", "data": {"ts": t}}.
    static std::optional<QVariantMap> pingAnswer(const QVariant &decoded);
    // The host of a platform-table address, lower case.
    static QString hostOf(const QString &address);

    QCoro::Task<> closeSpotWs() override;
    QCoro::Task<> closeFuturesWs() override;
    QCoro::Task<> closeKlineWs() override;
    QCoro::Task<> closeFuturesKlineWs() override;
    // Forgets the channel set remembered for a spot user socket.
    void clearSpotOrderSubscriptions(const QString &userWsKey);
    void clearSpotTradeClearingSubscriptions(const QString &userWsKey);

    // ---- Market data (htx/kline.cpp) ---------------------------------------

    QCoro::Task<QList<KLineEntity>> fetchKline(KlineQuery query) override;
    QCoro::Task<QList<QVariantMap>> getMarketPrice() override;
    QCoro::Task<QList<QVariantMap>> getMarketPriceFutures() override;
    QCoro::Task<QList<QVariantMap>> fetchSpotTickers();
    QCoro::Task<QList<QVariantMap>> fetchFuturesTickers(bool usdt);
    QCoro::Task<std::optional<DepthBookModel>> getDepth(QString settleAsset, QString symbol, QString market) override;
    QString getContractTagText(const QString &symbol) const override;
    QString buildContractTag(const QString &symbol) const override { return getContractTagText(symbol); }
    QVariantMap buildKlineSubscribe(const QString &interval, const QString &requestId,
                                    const QString &symbol) const override;
    QVariantMap buildKlineUnsubscribe(const QString &interval, const QString &requestId,
                                      const QString &symbol) const override;
    QVariantMap buildAggTradeSubscribe(const QString &requestId, const QString &symbol) const override;
    QVariantMap buildAggTradeUnsubscribe(const QString &requestId, const QString &symbol) const override;
    // A bundle {"subs": [...]} or {"unsubs": [...]} goes out one entry per
    // message (HTX takes one topic per message); anything else as it is.
    QCoro::Task<> sendKline(QVariantMap message) override;
    QCoro::Task<> sendFuturesKline(QVariantMap message) override;
    QCoro::Task<> depthSubscribe(QString settleAsset, QString symbol, QString market) override;
    QCoro::Task<> depthUnsubscribe(QString settleAsset, QString symbol, QString market) override;
    QCoro::Task<> connectKlineWs(std::function<QCoro::Task<>()> onConnected) override;
    QCoro::Task<> connectFuturesKlineWs(std::function<QCoro::Task<>()> onConnected) override;
    // The ticker sockets subscribe every catalog symbol's detail topic after
    // each connect, 40 topics at a time with 80 ms pauses.
    QCoro::Task<> connectMarketWs() override;
    QCoro::Task<> connectFuturesWs() override;
    std::shared_ptr<WsStream> kLineStream() const override;
    std::shared_ptr<WsStream> futuresKlineStream() const override;
    std::shared_ptr<WsStream> marketStream() const override;
    std::shared_ptr<WsStream> futuresStream() const override;

    // HTX symbol forms: BTC-USDT contract codes, btcusdt spot socket symbols.
    static QString resolveHtxContractCode(const QString &symbol, bool isUsdt);
    static bool isHtxUsdtSymbol(const QString &symbol);
    static QString resolveHtxWsSymbol(const QString &symbol, bool isFutures);
    static QString resolveHtxPeriod(const QString &interval);
    static std::optional<QVariantMap> normalizeHtxTicker(const QVariantMap &row, bool isFutures, bool isUsdt = true);
    static QString resolveHtxTickerMode(const QString &rawSymbol, bool isUsdt);
    // "market.<entry>.detail" for every spot (lower case) or USDT-margined
    // futures (contract code) catalog symbol, each once, catalog order.
    static QStringList detailTopics(bool futures);
    // One {"sub", "id": prefix_i} per topic, pausing 80 ms after every 40th.
    static QCoro::Task<> sendHtxTopics(QString wsKey, QString idPrefix, QStringList topics);

    // ---- Accounts and user sockets (htx/user.cpp) ---------------------------

    QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase) override;
    QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials) override;
    QCoro::Task<bool> loginHandle(QVariantMap account) override;
    QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials credentials, bool futures) override;
    QList<QVariantMap> parseUserBalanceList(const QVariant &message) const override;
    QCoro::Task<> requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey) override;
    // HTX has no listen key; the account stream only needs a non-empty text,
    // so this gives the clock's milliseconds.
    QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures) override;
    QCoro::Task<> keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey) override;
    QString buildUserWsUrl(bool futures, const QString &listenKey) const override;
    QString buildUserWsKey(const QString &accountKey, bool futures) const override;
    // HTX gzips its pushes (decodeWsEvent) and pings the client (pingAnswer).
    QVariant decodeUserFrame(const WsEvent &event) const override { return decodeWsEvent(event); }
    bool isUserPing(const QVariant &message) const override { return pingAnswer(message).has_value(); }
    // The spot order channels remembered for a user socket belong to that socket only.
    void forgetUserSocket(const QString &socketKey) override;
    // Authenticates the opened user socket and subscribes its channels; the
    // socket's pings are answered from then on. Throws when the futures
    // socket's authentication is refused or unanswered within 5 s.
    QCoro::Task<> initUserWs(ApiCredentials credentials, bool futures, QString socketKey) override;
    // Brings the per-symbol spot channels of an authenticated spot socket in
    // line with the chart symbols: removed ones unsubscribed, then added
    // ones subscribed, each in ascending order.
    QCoro::Task<> syncSpotOrderSubscriptions(QStringList chartSymbols, QString userWsKey);
    QCoro::Task<> syncSpotTradeClearingSubscriptions(QStringList chartSymbols, QString userWsKey);
    QSet<QString> spotOrderChannels(const QString &userWsKey) const
    {
        return m_spotOrderChannels.value(userWsKey.trimmed());
    }
    QSet<QString> spotTradeClearingChannels(const QString &userWsKey) const
    {
        return m_spotTradeClearingChannels.value(userWsKey.trimmed());
    }
    bool isSpotUserWsAuthed(const QString &userWsKey) const { return m_spotUserWsAuthed.value(userWsKey, false); }

    QCoro::Task<std::optional<QString>> fetchUid(SecretText apiKey, SecretText apiSecret);
    QCoro::Task<std::optional<QString>> fetchSpotAccountId(SecretText apiKey, SecretText apiSecret,
                                                           std::shared_ptr<HttpStatusProbe> probe = {});
    static QSet<QString> buildSpotOrderChannels(const QStringList &chartSymbols);
    static QSet<QString> buildSpotTradeClearingChannels(const QStringList &chartSymbols);
    static QString resolveSpotWsSymbolFromChartSymbol(const QString &chartSymbol);
    static QString normalizeSpotWsSymbol(const QString &text);
    static std::optional<double> parseHtxNumber(const QVariant &value);
    static QString resolveFuturesAsset(const QVariantMap &item);
    static double resolveFuturesAmount(const QVariantMap &item);

    // ---- Futures rows, lists and the TP/SL poll (htx/order_futures.cpp) -------

    // What a futures record is: from a trigger or TP/SL endpoint (algo), from
    // a TP/SL endpoint, or from a history (other status codes).
    struct FuturesRecordKind {
        bool algo = false;
        bool tpSl = false;
        bool fromHistory = false;
    };
    // Positions of the USDT-margined cross account. A snapshot that did not
    // succeed throws, so the refresh keeps its rows; a successful one starts
    // or stops the account's TP/SL poll.
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials credentials) override;
    // The "lever_rate" of the contract in the cross account's
    // "swap_cross_account_info", which lists every contract, open or not;
    // none for coin-margined swaps.
    QCoro::Task<std::optional<double>> fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                  QString mode) override;
    // Plain, trigger and TP/SL open orders (each followed page by page, at
    // most 10 pages), one row per order id, plain orders carrying attached
    // TP/SL completed from the related-order endpoint (cached 60 s when
    // found, 10 s when not). Throws when a request did not succeed.
    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials credentials) override;
    static QVariantMap mapFuturesOrder(const QVariantMap &record, FuturesRecordKind kind);
    static QVariantMap mapFuturesPosition(const QVariantMap &record, bool usdt);
    static QString resolveOrderStatus(const QString &raw, bool tpSl, bool algo);
    static QString resolveOrderStatusLabel(const QString &status);
    // The list label of an "order_price_type": priced types (post-only among
    // them) are limit orders, the rest market-like.
    static QString resolveOrderTypeLabel(const QString &priceType, bool algo, bool tpSl);
    static bool isPricedOrderType(const QString &priceType);
    // The record maps of an HTX reply, looked for under the preferred keys
    // first, in "data" before the whole reply.
    static QVariantList extractHtxList(const QVariantMap &reply, const QStringList &preferredKeys);
    // Appends the row unless its order id (else client order id) was seen.
    static void mergeOrderById(QList<QVariantMap> &rows, QSet<QString> &seenIds, const QVariantMap &row);
    // Plain, trigger and TP/SL orders of the last 30 days for every
    // USDT-margined contract in use, one row per order id, each with its
    // "htxHistoryTypeTab" (0 plain, 2 trigger, 1 TP/SL). Throws when a
    // request did not succeed.
    QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials credentials) override;
    // Closed positions: the closing fills of the last 48 hours of the chart's
    // USDT-margined contracts, at most 200 rows. Throws when a request did
    // not succeed.
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials credentials) override;
    static QVariantMap mapFuturesMatchResult(const QVariantMap &record,
                                             const QHash<QString, double> &leverageByContract, double defaultLeverage);
    // "OPEN", "CLOSE" or "" from "offset", else the trade type.
    static QString resolveHtxMatchResultOffset(const QVariantMap &record);
    // A time in seconds, milliseconds or ISO text as milliseconds; 0 when none.
    static qint64 normalizeHistoryTimeMs(const QVariant &value);
    // The contract codes in use: the chart's and the navigation list's
    // (at most 40), the live positions' and open orders', else HTX's list.
    QCoro::Task<QStringList> resolveOpenOrderContractCodes();
    static QStringList resolveChartContractCodes();
    static bool isHtxTpSlOpenOrderRow(const QVariantMap &row);
    static QString normalizeHtxSymbolKey(const QString &symbol);

    // While an account holds a futures position its TP/SL open orders
    // (which no user-socket channel carries) are pulled every 3 s.
    static constexpr std::chrono::seconds kTpSlPollInterval{3};
    void syncTpSlPollingByHasPosition(const QString &accountKey, bool hasPosition);
    bool isTpSlPollActive(const QString &accountKey) const { return m_tpSlPollTimers.count(accountKey.trimmed()) > 0; }

    // ---- User-stream events (htx/order.cpp, htx/order_futures.cpp, htx/order_spot.cpp)

    // Applies one frame of an account's user socket to the order service's
    // lists: futures positions, orders and trigger orders from the
    // notification socket, spot orders and fills from the v2 socket.
    void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures) override;
    // Whether a pushed futures order stays an open order.
    static bool shouldKeepInOpenOrdersFromWs(bool triggerTopic, const QString &status, const QVariantMap &raw);
    // When positions opened, learned from the creation time of the opening
    // order: a pushed position without an open time takes it. Keyed by
    // "<account key>|<SYMBOL>|<LONG or SHORT>"; empty when a part is empty.
    static QString buildAccountPositionHintKey(const QString &accountKey, const QString &side, const QString &symbol);
    void rememberPositionOpenTime(const QString &hintKey, qint64 openTimeMs);
    qint64 positionOpenTimeHint(const QString &hintKey) const { return m_positionOpenTimeHints.value(hintKey); }
    // A row without an open time takes its hint, and its "time" too when it has none.
    void applyOpenTimeHintToPosition(const QString &accountKey, QVariantMap &row) const;
    static QVariantMap mapSpotOrderFromWs(const QVariantMap &item);
    static QVariantMap mapSpotTradeFromWs(const QVariantMap &item);
    static QString resolveHtxSpotOrderStatus(const QVariantMap &item);
    // "PARTIAL_CANCELED" is final, like every status not listed as active.
    static bool isActiveHtxSpotStatus(const QString &status);

    // ---- Spot lists (htx/order_spot.cpp) --------------------------------------

    // Plain and conditional orders (per chart symbol where HTX wants one),
    // deduplicated and split into open and finished; fills likewise. A
    // request that fails, other than the ones HTX refuses for a missing
    // symbol, fails the fetch so the refresh keeps its rows.
    QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials credentials) override;
    static QVariantMap mapHtxSpotOrder(const QVariantMap &raw, int tab, bool conditional, bool history);
    static QVariantMap mapHtxSpotTrade(const QVariantMap &raw);
    // Decorates an account's position rows, applies last prices and margin
    // ratios, and replaces the account's positions with them.
    void applyDecoratedPositions(OrderService &orders, const QString &accountKey, QList<QVariantMap> rows,
                                 bool onlyWhenChanged);
    // The account's HTX spot account id, fetched once per API key; none when
    // HTX does not give one. Never throws.
    QCoro::Task<std::optional<QString>> spotOrderAccountId(SecretText apiKey, SecretText apiSecret);
    static bool isHtxSpotActiveStatusForHistory(const QString &status);
    // The HTX spot symbols (upper case) of the chart symbols, at most `limit`.
    static QStringList resolveHtxSpotSymbolsForHistory(int limit = 40);

private:
    struct SpotAuthWaiter;
    struct SpotRowsRequest;

    QCoro::Task<QString> requireSpotAccountId(ApiCredentials credentials);
    QCoro::Task<QVariantList> fetchHtxSpotRows(ApiCredentials credentials, SpotRowsRequest request);
    QCoro::Task<QVariantList> fetchSpotAlgoOpeningRows(ApiCredentials credentials, QString accountId);
    QCoro::Task<QVariantList> fetchSpotAlgoHistoryRows(ApiCredentials credentials, QString accountId);

    void handleFuturesPositionPush(OrderService &orders, const QString &accountKey, const QVariantMap &message);
    void handleFuturesOrderPush(OrderService &orders, const QString &accountKey, const QVariantMap &message,
                                bool triggerTopic);
    void applyOptimisticPositionFromOrderWs(OrderService &orders, const QString &accountKey, const QVariantMap &row,
                                            const QVariantMap &raw);
    static void handleSpotUserWsEvent(OrderService &orders, const QString &accountKey, const QVariantMap &message);
    struct RelationTpSl {
        double takeProfitPrice = 0;
        double stopLossPrice = 0;
        qint64 expiresAtMs = 0;
    };
    struct OpenOrderSource;

    QCoro::Task<QVariantList> fetchOpenOrderPages(ApiCredentials credentials, QString baseUrl, QVariantMap body,
                                                  QStringList listKeys, QString path);
    QCoro::Task<QList<QVariantMap>> attachRelationTpSl(ApiCredentials credentials, QString baseUrl,
                                                       QList<QVariantMap> rows);
    QCoro::Task<QVariantMap> fetchCrossRelationTpSlPrice(ApiCredentials credentials, QString baseUrl,
                                                         QString contractCode, QString orderId);
    QCoro::Task<std::optional<QList<QVariantMap>>> fetchCrossTpSlOrders(ApiCredentials credentials);
    // The leverage of each contract of the cross account, by code with and
    // without "-"; empty on any failure.
    QCoro::Task<QHash<QString, double>> fetchCrossLeverageByContract(ApiCredentials credentials, QString baseUrl,
                                                                     QStringList codes);
    QCoro::Task<> runTpSlPollTick(QString accountKey);
    void replaceTpSlOpenOrders(const QString &accountKey, const QList<QVariantMap> &rows);
    static std::optional<QVariantMap> findHtxAccountByKey(const QString &accountKey);
    static std::optional<QVariantMap> findHtxAccountByApiCredential(const QString &apiKey, const QString &apiSecret);

    QCoro::Task<HttpServiceResponse<QJsonValue>> sendSigned(QByteArray method, SecretText apiKey, SecretText apiSecret,
                                                            QString baseUrl, QString path,
                                                            QMap<QString, QString> params, QVariantMap body,
                                                            std::shared_ptr<HttpStatusProbe> probe);
    QCoro::Task<> sendHtxWsPayload(QString wsKey, QVariantMap payload);
    QCoro::Task<> sendDepthMessage(bool subscribe, QString symbol, QString market);
    QCoro::Task<QList<QVariantMap>> fetchFuturesBalanceList(SecretText apiKey, SecretText apiSecret);
    QCoro::Task<QList<QVariantMap>> fetchSpotBalanceList(SecretText apiKey, SecretText apiSecret);
    QString resolveFuturesUserWsUrl() const;
    QString resolveUserWsUrl() const;
    QCoro::Task<> initFuturesUserWs(SecretText apiKey, SecretText apiSecret, QString wsKey);
    QCoro::Task<bool> ensureSpotUserWsAuthed(SecretText apiKey, SecretText apiSecret, QString wsKey);
    QCoro::Task<> subscribeSpotAccountUpdates(QString wsKey);
    QCoro::Task<> subscribeSpotOrderUpdates(QString wsKey);
    QCoro::Task<> syncSpotChannels(QStringList chartSymbols, QString userWsKey, bool tradeClearing);
    // Answers the pings of a user socket for as long as its stream lives.
    void guardUserWsPings(const QString &wsKey);
    // Re-syncs the per-symbol spot channels whenever the chart symbols change.
    void followChartSymbols(const QString &wsKey);

    QMap<QString, bool> m_spotUserWsAuthed;
    std::map<QString, std::shared_ptr<SpotAuthWaiter>> m_spotUserWsAuthWaiters;
    QMap<QString, QSet<QString>> m_spotOrderChannels;
    QMap<QString, QSet<QString>> m_spotTradeClearingChannels;
    std::map<QString, Subscription> m_userWsPingGuards;
    std::map<QString, Subscription> m_chartSymbolFollowers;
    QMap<QString, RelationTpSl> m_relationTpSlCache;
    std::map<QString, std::unique_ptr<ClockDrivenTimer>> m_tpSlPollTimers;
    QSet<QString> m_tpSlPollRunning;
    // The filled quantity of each futures order at its last push, by
    // "<account key>|<order id>": a push moves a position by the growth only.
    QHash<QString, double> m_lastFilledByOrder;
    QHash<QString, QString> m_spotAccountIdCache; // by trimmed API key
    // Open times of positions (ms) by hint key; kept for the life of the service.
    QHash<QString, qint64> m_positionOpenTimeHints;
    // Coroutines that outlive a wait check this before touching the service.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
