#pragma once

#include "core/net/http_service.h"
#include "core/orders/contract/secret_text.h"
#include "core/orders/contract/trade_platform_service.h"
#include "exchanges/okx/orders/okx_rows.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>

class OrderService;

// Query parameters of an OKX call in the order they were given (they are
// sent sorted by key, see OkxService::buildSortedQueryString).
using OkxQuery = QList<std::pair<QString, QString>>;

// How a swap record is read: from an algo endpoint or channel (forceAlgo,
// forcePlan), stamped with its creation time (history) or its last update.
struct OkxFuturesOrderOptions {
    bool forceAlgo = false;
    bool forcePlan = false;
    bool preferCreateTime = false;
};

// How a spot record is read: as an algo order, with its history tab (0 plain,
// 1 take-profit/stop-loss, 2 other algo kinds), by creation or update time.
struct OkxSpotOrderOptions {
    bool algo = false;
    std::optional<int> historyTypeTab;
    bool preferCreateTime = false;
};

// The OKX exchange service: one process-wide instance, found by type
// (OkxService::to()) or as the TradePlatformService tagged "OKX".
//
// Its source is split by concern: okx_service.cpp (identity, request
// signing, the signed GET and POST), okx/kline.cpp (market data and the four market sockets),
// okx/order.cpp (the reply envelope, error texts, frame decoding and the
// labels both markets share),
// okx/order_futures.cpp (swap positions, orders, algo orders, histories and
// their account-stream events), okx/order_spot.cpp (spot orders, algo orders,
// fills and their stream events), okx/user.cpp (account sockets, login, key
// checks, balances), okx/rows.cpp (the pure record readers of both markets,
// fuzzed with the market frames). okx/okx_json.* writes the compact JSON that
// OKX signs.
//
// Every address comes from the platform table ("spot_http" for REST, the
// market socket keys of the data source, "spot_user_ws" else
// "futures_user_ws" for the private socket, whose host also serves the
// business socket). The service keeps no credentials: every account call gets
// them as arguments, and no debug line holds a secret, passphrase or sign.
class OkxService : public TradePlatformService, public Service, public Locatable<OkxService> {
public:
    static QString platformName() { return QStringLiteral("OKX"); }

    // Keys of the four market sockets.
    static constexpr const char *kSpotTickerSocket = "OKX_market";
    static constexpr const char *kFuturesTickerSocket = "OKX_futures_usdt";
    static constexpr const char *kSpotCandleSocket = "OKX_kline";
    static constexpr const char *kFuturesCandleSocket = "OKX_futures_kline_usdt";

    OkxService();
    ~OkxService() override;

    QString displayName() const override { return platformName(); }
    void onClose() override;

    // ---- Signing and the reply envelope (okx_service.cpp) ----
    // The REST timestamp: UTC with milliseconds, "2024-03-05T07:08:09.012Z".
    static QString okxTimestamp(qint64 epochMs);
    // Keys ascending by code unit, "key=value" joined by "&". Values are
    // percent-encoded except OKX's unreserved alphabet (letters, digits,
    // "-", ".", "_", "~"), so ids such as BTC-USDT go out as they are and a
    // value can never add a parameter. The result is sent and signed as is.
    static QString buildSortedQueryString(const OkxQuery &query);
    // Base64 HMAC-SHA256 of timestamp + method + requestPath + body.
    static QString signRequest(const QString &body, const QString &method, const QString &requestPath,
                               const SecretText &apiSecret, const QString &timestamp);
    // The same over the body's bytes as they are sent.
    static QString signRequest(const QByteArray &body, const QString &method, const QString &requestPath,
                               const SecretText &apiSecret, const QString &timestamp);
    // The four OKX headers in their documented order, then Content-Type.
    static QList<std::pair<QString, QString>> buildHeaders(const SecretText &apiKey, const SecretText &apiPassphrase,
                                                           const QString &signature, const QString &timestamp);
    // Signed calls under the platform table's "spot_http". They return the
    // client's response as it came; an error status throws the client's
    // HttpServiceError, and a missing base address the table's error.
    QCoro::Task<HttpServiceResponse<QJsonValue>> signedGet(ApiCredentials credentials, QString path,
                                                           OkxQuery query = {});
    // `body` is the exact JSON to send (CompactJson::orderedUtf8), so the
    // signed bytes and the bytes sent are one.
    QCoro::Task<HttpServiceResponse<QJsonValue>> signedPost(ApiCredentials credentials, QString path, QByteArray body);
    // "msg", else "message" (also when empty), else "OKX API error".
    static QString resolveApiError(const QVariantMap &reply);
    // Whether an error text speaks of permissions, keys or signatures.
    static bool isPermissionDenied(const QString &text);
    // A text or UTF-8 byte frame decoded as JSON; anything else, or what does
    // not decode, as it came.
    static QVariant decodeWsPayload(const QVariant &frame);
    // Whether a response is a usable envelope: status 200, an object, code "0".
    static bool isOkEnvelope(const HttpServiceResponse<QJsonValue> &response);

    // ---- Market data (okx/kline.cpp) ----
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
    QString getContractTagText(const QString &symbol) const override;
    QString buildContractTag(const QString &symbol) const override { return getContractTagText(symbol); }
    // The swap's public instrument (market/okx_futures_symbol_meta.cpp): GET
    // "/api/v5/public/instruments" under "spot_http", unsigned; its "extra"
    // holds "ctVal", "lotSz", "minSz", "tickSz" (positive ones only),
    // "ctValCcy", "settleCcy" and "instIdCode".
    QCoro::Task<std::optional<QVariantMap>> fetchFuturesSymbolMeta(QString symbol) override;
    // "BTC-USDT-SWAP" for BTCUSDT (quote USDT, USDC or USD, any spelling);
    // empty otherwise.
    static QString swapInstrumentId(const QString &symbol);

    // OKX's bar of an interval ("1h" gives "1H"); "15m" for an unknown one.
    static QString barOf(const QString &interval);
    // BTCUSDT gives BTC-USDT (Spot) or BTC-USDT-SWAP (Futures).
    static QString resolveMarketInstId(const QString &symbol, const std::optional<QString> &mode,
                                       const QString &market);
    // The instrument of a real-time subscription, by the current market mode.
    static QString resolveInstIdForRealtime(const QString &symbol);
    static std::optional<QVariantMap> normalizeTicker(const QVariantMap &raw, const QString &instType);
    static QString resolveTickerMode(const QString &instId);
    // Instrument ids of the ticker sockets: the OKX catalog rows, else the REST tickers.
    QCoro::Task<QStringList> resolveSpotInstIds();
    QCoro::Task<QStringList> resolveFuturesInstIds();
    // Subscribes the tickers in messages of 20 with 100 ms pauses (on Clock).
    QCoro::Task<> sendTickerBatches(QStringList instIds, QString socketKey);

    // ---- Lists shared by both markets (okx/order.cpp) ----
    // The objects of a usable envelope's "data"; throws AppError for an error
    // status, another body, an OKX error code or a "data" that is no list, so
    // a refresh keeps the rows it had.
    static QList<QVariantMap> extractListOrThrow(const HttpServiceResponse<QJsonValue> &response);
    static QString orderStatusLabel(const QString &status);
    static QString orderTypeLabel(bool isPlan, const QString &type, double price);
    static bool isActiveOrderStatus(const QString &status);
    static bool isActiveSpotOrderStatus(const QString &status);
    static std::optional<int> openOrderTypeTab(const QString &kind);
    // The label of a REST or stream spot order (see order_spot.cpp).
    static QString spotOrderTypeLabel(const QString &type, const QVariant &attachAlgoOrds, bool isPlan, double price,
                                      double stopLoss, double takeProfit);
    static QString spotStatusLabel(const QString &status);
    // What a history shows: the rows that are not active by `isActive`, and
    // algo orders the history lists as effective (they triggered).
    static QList<QVariantMap> historyRows(const QList<QVariantMap> &rows, bool (*isActive)(const QString &));

    // ---- Swap positions, orders and their stream events (okx/order_futures.cpp) ----
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials credentials) override;
    // The cross-margin "lever" of the swap in "/api/v5/account/leverage-info".
    QCoro::Task<std::optional<double>> fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                  QString mode) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials credentials) override;
    // Sizes in contracts become base quantities by `contract` (unknown: as sent);
    // positions keep the count of contracts under "contracts".
    static QVariantMap mapFuturesPosition(const QVariantMap &raw, const std::optional<QVariantMap> &previous = {},
                                          const OkxRows::Contract &contract = {});
    static QVariantMap mapFuturesPositionHistory(const QVariantMap &raw, const OkxRows::Contract &contract = {});
    static QVariantMap mapFuturesOrder(const QVariantMap &raw, OkxFuturesOrderOptions options = {},
                                       const OkxRows::Contract &contract = {});
    // The contract of a swap from the symbol catalog's OKX row (ctVal, ctMult,
    // ctValCcy); unknown when the catalog has none.
    static OkxRows::Contract contractOf(const QString &instId);
    static bool isSameFetchedAlgoOrder(const QVariantMap &listed, const QVariantMap &row);
    static QString resolveSideFromPos(const QString &posSide, const QString &side, double signedQty);
    static QString resolvePositionSide(const QString &posSide, const QString &side);
    static QString resolvePositionKey(const QString &positionSide, const QString &side, const QString &symbol);
    // Text of an OKX request number: "0" for anything not above 0, else the
    // shortest text that reads back as the same double.
    static QString formatOkxNumber(double value);
    // Applies one account-socket frame to the order service's lists.
    void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures) override;

    // ---- Spot orders and fills (okx/order_spot.cpp) ----
    QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials credentials) override;
    QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials credentials) override;
    static QVariantMap mapSpotOrder(const QVariantMap &raw, OkxSpotOrderOptions options = {});
    static QVariantMap mapSpotTrade(const QVariantMap &raw);
    static QVariantMap mapSpotOrderFromWs(const QVariantMap &item, bool algoChannel);
    static QVariantMap mapSpotTradeFromWs(const QVariantMap &item, bool algoChannel);
    static QString spotAlgoGroupKey(const QVariantMap &raw);

    // ---- Account sockets, key checks, balances (okx/user.cpp) ----
    QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures) override;
    // Nothing to keep alive: OKX has no listen key.
    QCoro::Task<> keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey) override;
    // The private socket: "spot_user_ws" when set, else "futures_user_ws".
    QString buildUserWsUrl(bool futures, const QString &listenKey) const override;
    QString buildUserWsKey(const QString &accountKey, bool futures) const override;
    QString buildUserBusinessWsUrl() const override;
    QString buildUserBusinessWsKey(const QString &accountKey, bool futures) const override;
    // Log in on the socket (8 s for the answer, one retry), then subscribe.
    QCoro::Task<> initUserWs(ApiCredentials credentials, bool futures, QString socketKey) override;
    QCoro::Task<> initUserBusinessWs(ApiCredentials credentials, bool futures, QString socketKey) override;
    QCoro::Task<> requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey) override;
    // The add-account check: logs in on a provisional socket, closed again at the end.
    QCoro::Task<bool> loginHandle(QVariantMap account) override;
    QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials credentials, bool futures) override;
    QList<QVariantMap> parseUserBalanceList(const QVariant &message) const override;
    // The balances of a decoded account or balance_and_position frame (its
    // "details" or "balData"); empty for any other frame.
    static QList<QVariantMap> balancesOfFrame(const QVariant &decoded);
    // The balances of the account record of /api/v5/account/balance.
    static QList<QVariantMap> balancesOfRecord(const QVariantMap &record);
    QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase) override;
    // One signed GET of the account configuration; its "perm" text says what the key may do.
    QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials) override;
    QCoro::Task<std::optional<double>> fetchSpotMaxAvailSize(ApiCredentials credentials, QString instId,
                                                             bool buy) override;
    // The login frame: {"op":"login","args":[{apiKey, passphrase, timestamp, sign}]}.
    static QString buildLoginMessage(const ApiCredentials &credentials, qint64 epochMs);
    // The subscribe frames of the two account sockets.
    static QString buildUserSubscribeMessage(bool futures);
    static QString buildBusinessSubscribeMessage();
    static bool isWsLoginEvent(const QVariant &frame);
    static bool isWsLoginSuccess(const QVariant &frame);
    static QString resolveWsEventMessage(const QVariant &frame);

private:
    // Held back while OKX asks for a pause (a refusal shaped like OKX's 429);
    // a limit reply starts one; a timestamp refusal measures the clock again
    // and a read is sent once more.
    QCoro::Task<HttpServiceResponse<QJsonValue>> sendSigned(ApiCredentials credentials, QString method, QString path,
                                                            QString queryText, QByteArray body);
    QCoro::Task<QList<QVariantMap>> fetchList(ApiCredentials credentials, QString path, OkxQuery query,
                                              QString failurePrefix);
    QCoro::Task<> appendAlgoOrders(ApiCredentials credentials, bool history, QList<QVariantMap> &rows);
    QCoro::Task<> appendSpotAlgoOrders(ApiCredentials credentials, bool history, QList<QVariantMap> &rows);
    QCoro::Task<> loginWs(ApiCredentials credentials, QString label, QString socketKey);
    QCoro::Task<> subscribeTickers(bool futures);
    QCoro::Task<std::optional<DepthBookModel>> fetchDepth(QString symbol, QString instId);
    QCoro::Task<QList<QVariantMap>> fetchTickerList(QString instType);
    QCoro::Task<> sendBookMessage(bool subscribe, QString settleAsset, QString symbol, QString market);
    void applyFuturesPositionsUpdate(const QString &accountKey, OrderService &orders, const QList<QVariantMap> &rows);
    void applyFuturesOrdersUpdate(const QString &accountKey, OrderService &orders, const QList<QVariantMap> &items,
                                  bool algoChannel);
    void handleSpotUserWsEvent(const QString &accountKey, const QString &channel, const QList<QVariantMap> &data,
                               OrderService &orders);
};
