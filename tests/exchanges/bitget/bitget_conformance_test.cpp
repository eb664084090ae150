// Bitget in the adapter conformance suite: orders over signed REST, lookups by
// "clientOid" and cancels as Bitget's version 2 documents them.
#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "exchanges/bitget/orders/bitget_spot_adapter.h"
#include "tests/exchanges/bitget/bitget_test_support.h"
#include "tests/exchanges/common/adapter_conformance_suite.h"

#include <algorithm>

namespace {

using namespace bitget_test;

class BitgetConformance final : public ExchangeConformanceFixture {
public:
    BitgetConformance()
    {
        // The suite installed the fake clock; Bitget's time sync follows it.
        BitgetTimeSync::reset();
        m_bitget = startBitgetLoopback(*this);
    }

    ~BitgetConformance() override { BitgetTimeSync::reset(); }

    QString platform() const override { return BitGetService::platformName(); }
    QList<OrderMarketType> markets() const override { return {OrderMarketType::futures, OrderMarketType::spot}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType market) override
    {
        if (market == OrderMarketType::spot)
            return std::make_shared<BitgetSpotAdapter>();
        return std::make_shared<BitgetFuturesAdapter>();
    }
    TradePlatformService &service() override { return *m_bitget; }

    OrderRequest limitOrder(OrderMarketType market) const override
    {
        OrderRequest::Fields fields;
        fields.platform = platform();
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.side = OrderSide::buy;
        fields.type = OrderTypeKind::limit;
        fields.price = 60000.5;
        fields.quantity = 0.002;
        fields.clientOrderId = QStringLiteral("cid-limit-1");
        return OrderRequest(fields);
    }

    void scriptPlacement(OrderMarketType market, PlacementReply reply) override
    {
        const QString path = placePath(market);
        const bool spot = market == OrderMarketType::spot;
        switch (reply) {
        case PlacementReply::accepted:
            rest.route("POST", path,
                       ScriptedHttpReply::json(
                           payload(spot ? "rest_spot_trade_place_order.json" : "rest_mix_order_place_order.json")));
            break;
        case PlacementReply::rejected:
            rest.route("POST", path,
                       ScriptedHttpReply::json(payload(spot ? "rest_error_spot_balance_insufficient.json"
                                                            : "rest_error_balance_insufficient.json"),
                                               400));
            break;
        case PlacementReply::lost:
        case PlacementReply::lostButPlaced:
            rest.route("POST", path, ScriptedHttpReply::drop());
            break;
        }
        const bool placed = reply == PlacementReply::lostButPlaced;
        if (spot)
            rest.route("GET", detailPath(market),
                       ScriptedHttpReply::json(placed ? openSpotLimitOrderInfo() : spotOrderInfoOfNoOrder()));
        else
            rest.route("GET", detailPath(market),
                       placed ? ScriptedHttpReply::json(payload("rest_mix_order_detail.json"))
                              : ScriptedHttpReply::json(payload("rest_error_order_not_exist.json"), 400));
    }

    // Bitget's refusals of a placement, each as its REST reply: codes of
    // https://www.bitget.com/api-doc/common/error-code. "45110" is Bitget's
    // reply as a trader reported it (github.com/germangar/whook/issues/14).
    QList<Refusal> definitiveRefusals(OrderMarketType market) const override
    {
        const bool spot = market == OrderMarketType::spot;
        return {
            spot ? Refusal{"rest_error_spot_balance_insufficient.json", "Bitget error: 43012 Insufficient balance",
                           "Bitget 错误: 43012 Insufficient balance"}
                 : Refusal{"rest_error_balance_insufficient.json",
                           "Bitget error: 40762 The order amount exceeds the balance",
                           "Bitget 错误: 40762 The order amount exceeds the balance"},
            {"rest_error_minimum_amount.json", "Bitget error: 45110 less than the minimum amount 5 USDT",
             "Bitget 错误: 45110 less than the minimum amount 5 USDT"},
            {"rest_error_invalid_access_key.json", "Bitget error: 40006 Invalid ACCESS_KEY",
             "Bitget 错误: 40006 Invalid ACCESS_KEY"},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        rest.route("POST", placePath(market), ScriptedHttpReply::json(payload(refusal.payload), 400));
    }

    // Symbols as Bitget lists them: 2 price and 8 size decimals.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        const bool spot = market == OrderMarketType::spot;
        const QVariantMap symbol = spot ? QVariantMap{{"symbol", "BTCUSDT"},
                                                      {"pricePrecision", "2"},
                                                      {"quantityPrecision", "8"}}
                                        : QVariantMap{{"symbol", "BTCUSDT"},
                                                      {"pricePlace", "2"},
                                                      {"volumePlace", "8"},
                                                      {"sizeMultiplier", "0.00000001"}};
        OrderRequest::Changes changes;
        changes.quantity = 0.29;
        changes.price = 1234567.89;
        changes.extra = QVariantMap{{QStringLiteral("symbolMeta"), symbol}};
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("size"), QStringLiteral("0.29"),
                            QStringLiteral("price"), QStringLiteral("1234567.89")};
    }
    QJsonObject lastPlacement(OrderMarketType market) const override
    {
        const QList<RecordedHttpRequest> placements = requestsTo("POST", placePath(market));
        return placements.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(placements.last().body).object();
    }

    int placementsReceived(OrderMarketType market) const override
    {
        return signedRequestsTo("POST", placePath(market));
    }

    QVariantMap openOrderRow(OrderMarketType market) const override
    {
        if (market == OrderMarketType::spot)
            return {{"symbol", "BTCUSDT"}, {"orderId", "1001"}, {"clientOrderId", "cid-limit-1"}};
        return {{"symbol", "BTCUSDT"},
                {"orderId", "1098725683981475840"},
                {"clientOrderId", "cid-limit-1"},
                {"productType", "USDT-FUTURES"},
                {"marginCoin", "USDT"}};
    }

    void scriptCancel(OrderMarketType market, CancelReply reply) override
    {
        const bool spot = market == OrderMarketType::spot;
        switch (reply) {
        case CancelReply::accepted:
            rest.route("POST", cancelPath(market),
                       ScriptedHttpReply::json(
                           payload(spot ? "rest_spot_trade_cancel_order.json" : "rest_mix_order_cancel_order.json")));
            break;
        case CancelReply::notFound:
            rest.route("POST", cancelPath(market),
                       ScriptedHttpReply::json(payload(spot ? "rest_error_spot_order_not_exist.json"
                                                            : "rest_error_cancel_order_not_exist.json"),
                                               400));
            break;
        case CancelReply::cutAfterSend:
            rest.route("POST", cancelPath(market), ScriptedHttpReply::drop());
            break;
        case CancelReply::silent:
            rest.route("POST", cancelPath(market), ScriptedHttpReply::stall());
            break;
        }
    }

    void scriptOrderRead(OrderMarketType market, OrderRead read) override
    {
        const bool open = read == OrderRead::open;
        if (market == OrderMarketType::spot)
            // The order read back is this fixture's limit order, still open.
            rest.route("GET", detailPath(market),
                       ScriptedHttpReply::json(open ? openSpotLimitOrderInfo() : spotOrderInfoOfNoOrder()));
        else
            // The order read back is this fixture's limit order, still open at its price.
            rest.route("GET", detailPath(market),
                       open ? ScriptedHttpReply::json(orderDetailWith({{"state", "live"}, {"price", "60000.5"}}))
                            : ScriptedHttpReply::json(payload("rest_error_order_not_exist.json"), 400));
    }

    int orderReadsReceived(OrderMarketType market) const override
    {
        return signedRequestsTo("GET", detailPath(market));
    }

    int cancelsReceived(OrderMarketType market) const override { return signedRequestsTo("POST", cancelPath(market)); }

    // Futures orders are modified in place, spot ones by Bitget's cancel-replace;
    // either is read back by its new client id.
    AmendRoute amendRoute(OrderMarketType) const override { return AmendRoute::inPlace; }
    double recordedPrice(OrderMarketType) const override { return 60000.5; }

    void scriptAmend(OrderMarketType market, AmendReply reply) override
    {
        rest.route("POST", amendPath(market),
                   reply == AmendReply::cutAfterSend ? ScriptedHttpReply::drop() : ScriptedHttpReply::stall());
    }

    int amendsReceived(OrderMarketType market) const override { return signedRequestsTo("POST", amendPath(market)); }

    void dropConnections() override
    {
        rest.dropConnections();
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50)); // let the client see it
    }

private:
    static QString placePath(OrderMarketType market)
    {
        return market == OrderMarketType::spot ? QStringLiteral("/api/v2/spot/trade/place-order")
                                               : QStringLiteral("/api/v2/mix/order/place-order");
    }
    static QString detailPath(OrderMarketType market)
    {
        return market == OrderMarketType::spot ? QStringLiteral("/api/v2/spot/trade/orderInfo")
                                               : QStringLiteral("/api/v2/mix/order/detail");
    }
    static QString amendPath(OrderMarketType market)
    {
        return market == OrderMarketType::spot ? QStringLiteral("/api/v2/spot/trade/cancel-replace-order")
                                               : QStringLiteral("/api/v2/mix/order/modify-order");
    }
    static QString cancelPath(OrderMarketType market)
    {
        return market == OrderMarketType::spot ? QStringLiteral("/api/v2/spot/trade/cancel-order")
                                               : QStringLiteral("/api/v2/mix/order/cancel-order");
    }

    // Only requests signed with the suite's account secret count as reaching Bitget.
    int signedRequestsTo(const QByteArray &method, const QString &path) const
    {
        const QList<RecordedHttpRequest> requests = rest.requests();
        return static_cast<int>(
            std::count_if(requests.cbegin(), requests.cend(), [&](const RecordedHttpRequest &request) {
                return request.method == method && request.path == path
                       && hasValidSignature(request, QStringLiteral("secret-1"));
            }));
    }

    BitGetService *m_bitget = nullptr;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Bitget, AdapterConformanceTest, BitgetConformance);
