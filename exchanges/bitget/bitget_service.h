#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/secret_text.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

class OrderService;

// The Bitget exchange service (REST and WebSocket version 2): one process-wide
// instance, found by type (BitGetService::to()) or as the
// TradePlatformService tagged "Bitget".
//
// Its source is split by concern: bitget_service.cpp (identity, signed REST
// calls with their one retry after a timestamp rejection, reply tests, error
// texts, frame decoding), bitget/kline.cpp (candles, tickers, order books,
// the candle sockets and the ticker shards), bitget/order.cpp (lenient
// readers and labels shared by every list), bitget/order_futures.cpp
// (positions, histories, open orders, futures stream events),
// bitget/order_spot.cpp (spot lists and stream events), bitget/user.cpp (key
// checks, balances, the private socket). The server clock every signed call
// follows is BitgetTimeSync.
//
// Every address comes from the platform table: REST from "spot_http" (both
// markets), the private socket from "spot_user_ws". Credentials are never
// printed, nor the signatures made from them.
class BitGetService : public TradePlatformService, public Service, public Locatable<BitGetService> {
public:
    static QString platformName() { return QStringLiteral("Bitget"); }
    static QString restBaseKey() { return QStringLiteral("spot_http"); }

    static constexpr const char *kSpotTickerSocket = "Bitget_market";
    static constexpr const char *kSpotCandleSocket = "Bitget_kline";
    static constexpr const char *kFuturesTickerSocket = "Bitget_futures_usdt";
    static constexpr const char *kFuturesCandleSocket = "Bitget_futures_kline_usdt";
    static constexpr int kTickerShardSize = 300;
    static constexpr int kMaxOpenOrderPages = 10;

    BitGetService();
    ~BitGetService() override;

    QString displayName() const override { return platformName(); }
    void onClose() override;

    // ---- Signed REST (bitget_service.cpp) ----

    // One reply of a signed call: HTTP status (0: the network failed on
    // every try), the decoded JSON body (a map for an object) and the raw text.
    struct Reply {
        int statusCode = 0;
        QVariant data;
        QString body;
        QVariantMap map() const { return data.toMap(); }
        bool isMap() const { return data.typeId() == QMetaType::QVariantMap; }
    };
    // Signed GET of path with the query sorted by key and percent-encoded; the
    // encoded text is what is signed and sent. A non-2xx reply raises the HTTP
    // client's error (after the one timestamp retry); a missing "spot_http"
    // raises the platform table's error before anything is sent.
    QCoro::Task<Reply> signedGet(ApiCredentials credentials, QString path, QMap<QString, QString> query = {});
    // Signed POST of a JSON body given as its exact text (sent as signed).
    QCoro::Task<Reply> signedPost(ApiCredentials credentials, QByteArray jsonBody, QString path);

    static QString buildSortedQueryString(const QMap<QString, QString> &query);
    static QString buildRequestPath(const QString &path, const QMap<QString, QString> &query);
    // Base64 HMAC-SHA256 of timestamp + METHOD + requestPath + body.
    static QString signRequest(const QString &body, const QString &method, const QString &requestPath,
                               const SecretText &secret, const QString &timestamp);
    // The same over the body's bytes as they are sent.
    static QString signRequest(const QByteArray &body, const QString &method, const QString &requestPath,
                               const SecretText &secret, const QString &timestamp);
    // "code" "00000", else a "msg" (or "message") of "success" in any case.
    static bool isOkResponse(const QVariant &reply);
    // "Bitget error: <code> <msg>", "Bitget API request failed" without either (in the UI language).
    static QString resolveApiError(const QVariant &reply);
    // A text or UTF-8 byte frame decoded as JSON; anything else, or what does
    // not decode, as it came.
    static QVariant decodeWsPayload(const QVariant &frame);

    // ---- Market data (bitget/kline.cpp) ----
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
    // (Re)builds the ticker shards: 300 instruments per socket, each shard
    // subscribing its own instruments after every (re)connect.
    QCoro::Task<> connectMarketWs() override;
    QCoro::Task<> connectFuturesWs() override;
    QCoro::Task<> closeKlineWs() override;
    QCoro::Task<> closeFuturesKlineWs() override;
    QCoro::Task<> closeSpotWs() override;
    QCoro::Task<> closeFuturesWs() override;
    std::shared_ptr<WsStream> kLineStream() const override;
    std::shared_ptr<WsStream> futuresKlineStream() const override;
    // The frames of every ticker shard of the market, merged; never null.
    std::shared_ptr<WsStream> marketStream() const override { return m_spotTickers; }
    std::shared_ptr<WsStream> futuresStream() const override { return m_futuresTickers; }
    QCoro::Task<> depthSubscribe(QString settleAsset, QString symbol, QString market) override;
    QCoro::Task<> depthUnsubscribe(QString settleAsset, QString symbol, QString market) override;
    QString getContractTagText(const QString &symbol) const override { return buildContractTag(symbol); }
    QString buildContractTag(const QString &symbol) const override;
    const QStringList &spotShardKeys() const { return m_spotShardKeys; }
    const QStringList &futuresShardKeys() const { return m_futuresShardKeys; }

    static QString spotGranularity(const QString &interval);
    static QString futuresGranularity(const QString &interval);
    static QString wsCandleChannel(const QString &interval);
    // "USDT"/"USDC"/"COIN" (any case) give their product type, another mode is
    // sent upper-cased; without a mode the symbol's suffix decides.
    static QString resolveProductType(const QString &mode, const QString &symbol);
    // The product type of a candle or trade subscription: follows the
    // configured market mode ("SPOT" outside Futures).
    static QString resolveWsInstType(const QString &symbol);
    // {method, params} to Bitget's {op, args}; anything else unchanged.
    static QVariantMap normalizeWsPayload(const QVariantMap &payload);
    static std::optional<QVariantMap> normalizeTicker(const QVariantMap &raw, bool futures,
                                                      const QString &productType = {});
    static double tickerPercent(const QVariantMap &raw);
    QCoro::Task<QVariantList> resolveFuturesTickerArgs();
    static QStringList resolveSpotSymbols();

    // ---- Lenient readers and labels (bitget/order.cpp) ----
    static QStringList futuresProductTypes();
    static double toDouble(const QVariant &value);
    // Integers, truncated numbers, digit texts as numbers (never dates),
    // ISO dates and date-times as epoch ms, else a positive decimal truncated.
    static qint64 toInt(const QVariant &value);
    static double firstPositiveDouble(const QVariantMap &row, const QStringList &keys);
    static qint64 firstPositiveInt(const QVariantMap &row, const QStringList &keys);
    static bool lenientBool(const QVariant &value);
    // The row with every number that overflowed (a product of huge values)
    // replaced by 0: rows never hold infinities or NaN.
    static QVariantMap finiteRow(QVariantMap row);
    // The records of a list reply; none when the request did not succeed
    // (network failure, not an object, Bitget's refusal).
    static std::optional<QList<QVariantMap>> extractList(const Reply &reply, const QString &errorPrefix = {});
    static QString formatFetchError(std::exception_ptr error);
    static QString orderStatusLabel(const QString &status);
    static QString orderTypeLabel(const QString &orderType, bool plan, const QString &planType);
    static QString normalizePlanType(const QString &planType);
    static QString normalizePositionSide(const QVariant &value);
    static QString strictPositionSide(const QVariant &value);
    static bool inferReduceOnly(bool plan, const QString &orderType, const QString &planType);

    // ---- Futures lists and stream (bitget/order_futures.cpp) ----
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials credentials) override;
    // The cross-margin leverage of the symbol's "/api/v2/mix/account/account".
    QCoro::Task<std::optional<double>> fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                  QString mode) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials credentials) override;
    void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures) override;
    static QVariantMap mapFuturesPosition(const QVariantMap &record, std::optional<QString> productType = std::nullopt);
    static QVariantMap mapFuturesOrder(const QVariantMap &record, bool plan, const QString &productType);
    // The history row without the account's leverage lookup (leverage as given).
    static QVariantMap mapFuturesPositionHistory(const QVariantMap &record, const QString &productType,
                                                 double leverage);
    static bool needsAccountLeverage(const QVariantMap &record);
    static double historyMargin(double leverage, double recordMargin, double notional);
    static std::optional<double> historyPnlRatioFromPayload(const QVariantMap &record);
    static QString historyMarginCoin(const QVariantMap &record, const QString &productType, const QString &symbol);
    static double pickAccountLeverage(const QVariantMap &config, const QString &positionSide,
                                      const QString &marginMode);
    static QString positionKey(const QVariant &positionSide, const QVariant &side, const QVariant &symbol);

    // ---- Spot lists and stream (bitget/order_spot.cpp) ----
    QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials credentials) override;
    static QVariantMap mapSpotOrder(const QVariantMap &record, bool forcePlan);
    static QVariantMap mapSpotTrade(const QVariantMap &record);
    static QList<QVariantMap> mergeSpotOpenOrders(const QList<QVariantMap> &normal, const QList<QVariantMap> &plan);
    static QVariantMap mapSpotOrderFromWs(const QVariantMap &pushed, bool algoChannel);
    static QVariantMap mapSpotTradeFromWs(const QVariantMap &pushed);
    static bool isActiveSpotOrderStatus(const QString &status);
    static std::optional<double> parseFee(const QVariantMap &record);
    static QString parseFeeAsset(const QVariantMap &record);

    // ---- Accounts and the private socket (bitget/user.cpp) ----
    QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase) override;
    // Reads the key's rights from "/api/v2/spot/account/info" ("authorities");
    // never sends an order or a withdrawal to find out.
    QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials) override;
    // Reads the balances, opens the private socket and answers true only after
    // Bitget accepted its login; the socket is closed again.
    QCoro::Task<bool> loginHandle(QVariantMap account) override;
    // Bitget has no listen key: the current time, so the stream starts.
    QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures) override;
    QCoro::Task<> keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey) override;
    QString buildUserWsUrl(bool futures, const QString &listenKey) const override;
    QString buildUserWsKey(const QString &accountKey, bool futures) const override;
    // Logs in and, once Bitget accepted the login, subscribes the account,
    // position and order channels of the market. Throws when the login is
    // refused or not answered.
    QCoro::Task<> initUserWs(ApiCredentials credentials, bool futures, QString socketKey) override;
    QCoro::Task<> requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey) override;
    QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials credentials, bool futures) override;
    QList<QVariantMap> parseUserBalanceList(const QVariant &message) const override;
    static QVariantMap permissionsFromAuthorities(const QVariant &authorities);
    static QVariantList accountSubscribeArgs(bool futures);
    static QVariantList orderSubscribeArgs(bool futures);

private:
    QCoro::Task<Reply> sendSigned(ApiCredentials credentials, QByteArray method, QString path,
                                  QMap<QString, QString> query, QByteArray body);
    QCoro::Task<> rebuildShards(bool futures, QString url, QVariantList args);
    QCoro::Task<> closeShards(bool futures);
    QCoro::Task<> sendDepthMessage(bool subscribe, QString mode, QString symbol, QString market);
    QCoro::Task<QList<QVariantMap>> fetchSpotTickers();
    QCoro::Task<QList<QVariantMap>> fetchFuturesTickers(QString productType);
    QCoro::Task<QList<QVariantMap>> fetchFuturesBalances(ApiCredentials credentials);
    QCoro::Task<QList<QVariantMap>> fetchSpotBalances(ApiCredentials credentials);
    QCoro::Task<bool> loginOnSocket(ApiCredentials credentials, QString socketKey);
    // The records of one signed list request; none when it did not succeed.
    QCoro::Task<std::optional<QList<QVariantMap>>> fetchRecords(ApiCredentials credentials, QString path,
                                                                QMap<QString, QString> query);
    // Pages of an open-order list along Bitget's "endId"/"idLessThan" cursor.
    QCoro::Task<std::optional<QList<QVariantMap>>> fetchOpenOrderPages(ApiCredentials credentials, QString path,
                                                                       QMap<QString, QString> query);
    QCoro::Task<double> accountLeverage(ApiCredentials credentials, QString productType, QString symbol,
                                        QString marginCoin, QString positionSide, QString marginMode,
                                        std::shared_ptr<QHash<QString, std::shared_ptr<QVariantMap>>> cache);
    void handleFuturesPositions(const QString &accountKey, OrderService &orders, const QString &action,
                                const QString &productType, const QList<QVariantMap> &items);
    void handleFuturesOrders(const QString &accountKey, OrderService &orders, const QString &productType,
                             const QList<QVariantMap> &items, bool plan);
    bool upsertOptimisticPosition(const QString &accountKey, const QVariantMap &order, double filledDelta,
                                  OrderService &orders);
    bool applyOptimisticClose(const QString &accountKey, const QVariantMap &order, double filledDelta,
                              OrderService &orders);
    double filledGrowth(const QString &accountKey, const QVariantMap &order);
    void handleSpotUserWsEvent(const QString &accountKey, const QString &channel, const QList<QVariantMap> &items,
                               OrderService &orders);

    std::shared_ptr<WsStream> m_spotTickers = std::make_shared<WsStream>();
    std::shared_ptr<WsStream> m_futuresTickers = std::make_shared<WsStream>();
    QStringList m_spotShardKeys;
    QStringList m_futuresShardKeys;
    std::map<QString, Subscription> m_shardSubscriptions;
    // Per account and order, the filled quantity the last order push reported.
    QHash<QString, double> m_lastFilledByOrder;
};
