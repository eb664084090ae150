// Binance spot in the adapter conformance suite: orders over the spot order
// socket, lookups by client id and cancels over REST as Binance documents them.
#include "tests/exchanges/binance/binance_conformance_support.h"
#include "tests/exchanges/binance/binance_spot_test_support.h"
#include "tests/exchanges/common/adapter_conformance_suite.h"

#include <QTimer>

namespace {

using namespace binance_test;

class BinanceSpotConformance final : public BinanceConformanceBase {
public:
    BinanceSpotConformance()
    {
        redirectSpotOrderSocket(ws);
        rest.route("GET", QStringLiteral("/api/v3/time"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_fapi_v1_time.json"))));
        ws.addResponder([this](const RecordedWsFrame &frame) {
            if (method(frame) == QLatin1String("order.place") && !m_placementReply.isEmpty())
                return QList{replyTo(frame, m_placementReply)};
            if (method(frame) == QLatin1String("order.cancelReplace") && m_amendCut) {
                // The move arrived; the connection breaks off before an answer.
                QTimer::singleShot(0, [this, connection = frame.connection] { ws.drop(connection); });
            }
            return QList<ScriptedWsFrame>();
        });
    }

    QList<OrderMarketType> markets() const override { return {OrderMarketType::spot}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType) override
    {
        return std::make_shared<BinanceSpotAdapter>();
    }
    OrderRequest limitOrder(OrderMarketType) const override { return SpotOrder{}.request(); }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        m_placementReply = reply == PlacementReply::accepted ? payloadObject(QStringLiteral("ws_spot_order_place.json"))
                           : reply == PlacementReply::rejected
                               ? payloadObject(QStringLiteral("ws_spot_error_insufficient_balance.json"))
                               : QJsonObject();
        const bool found = reply == PlacementReply::lostButPlaced;
        rest.route("GET", QStringLiteral("/api/v3/order"),
                   found ? ScriptedHttpReply::json(payload(QStringLiteral("rest_api_v3_order_query.json")))
                         : ScriptedHttpReply::json(orderNotFound(), 400));
    }

    // Binance's refusals (spot error codes and filter failures,
    // https://github.com/binance/binance-spot-api-docs/blob/master/errors.md),
    // each code and its words written into the WebSocket API's documented
    // error reply, which is the first of them.
    QList<Refusal> definitiveRefusals(OrderMarketType) const override
    {
        return {
            {"-2010 Account has insufficient balance for requested action.",
             "Binance error: Account has insufficient balance for requested action.",
             "Binance 错误: Account has insufficient balance for requested action."},
            {"-2010 Order would immediately match and take.", "Binance error: Order would immediately match and take.",
             "Binance 错误: Order would immediately match and take."},
            {"-1013 Filter failure: LOT_SIZE", "Binance error: -1013 Filter failure: LOT_SIZE",
             "Binance 错误: -1013 Filter failure: LOT_SIZE"},
            {"-1013 Filter failure: PRICE_FILTER", "Binance error: -1013 Filter failure: PRICE_FILTER",
             "Binance 错误: -1013 Filter failure: PRICE_FILTER"},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        m_placementReply = socketRefusal(refusal.payload);
    }

    int placementsReceived(OrderMarketType) const override
    {
        return framesWithMethod(QStringLiteral("order.place")) + requestCount("POST", QStringLiteral("/api/v3/order"));
    }

    QVariantMap openOrderRow(OrderMarketType) const override
    {
        return {{"symbol", "BTCUSDT"}, {"orderId", 12569099453LL}, {"clientOrderId", "cid-spot-1"}};
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        const QString path = QStringLiteral("/api/v3/order");
        switch (reply) {
        case CancelReply::accepted:
            rest.route("DELETE", path,
                       ScriptedHttpReply::json(payload(QStringLiteral("rest_api_v3_order_delete.json"))));
            break;
        case CancelReply::notFound:
            rest.route("DELETE", path, ScriptedHttpReply::json(unknownOrderSent(), 400));
            break;
        case CancelReply::cutAfterSend:
            rest.route("DELETE", path, ScriptedHttpReply::drop());
            break;
        case CancelReply::silent:
            rest.route("DELETE", path, ScriptedHttpReply::stall());
            break;
        }
    }

    // A cancel is settled by the order's record, a move by the open orders.
    void scriptOrderRead(OrderMarketType, OrderRead read) override
    {
        const bool open = read == OrderRead::open;
        rest.route("GET", QStringLiteral("/api/v3/order"),
                   open ? ScriptedHttpReply::json(payload(QStringLiteral("rest_api_v3_order_query.json")))
                        : ScriptedHttpReply::json(orderNotFound(), 400));
        rest.route("GET", QStringLiteral("/api/v3/openOrders"),
                   ScriptedHttpReply::json(open ? spotOpenOrdersOfTheTests() : QByteArray("[]")));
    }

    int orderReadsReceived(OrderMarketType) const override
    {
        return requestCount("GET", QStringLiteral("/api/v3/order"))
               + requestCount("GET", QStringLiteral("/api/v3/openOrders"));
    }

    // A limit order is moved by Binance's own cancel-replace ("order.cancelReplace").
    AmendRoute amendRoute(OrderMarketType) const override { return AmendRoute::inPlace; }
    // The open orders' first row, "myOrder1" at 0.1 LTCBTC. The dragged row is
    // that order as a list knows it by its client id alone: then the order at
    // the old price is the old one, and at the new price the replacement
    // (which carries the same client id).
    double recordedPrice(OrderMarketType) const override { return 0.1; }
    QVariantMap limitOrderRow(OrderMarketType, double price) const override
    {
        return {{"symbol", "LTCBTC"}, {"clientOrderId", "myOrder1"},
                {"type", "LIMIT"},    {"side", "BUY"},
                {"price", price},     {"qty", 1.0}};
    }
    void scriptAmend(OrderMarketType, AmendReply reply) override { m_amendCut = reply == AmendReply::cutAfterSend; }
    int amendsReceived(OrderMarketType) const override
    {
        return framesWithMethod(QStringLiteral("order.cancelReplace"))
               + requestCount("POST", QStringLiteral("/api/v3/order/cancelReplace"));
    }

    int cancelsReceived(OrderMarketType) const override
    {
        return requestCount("DELETE", QStringLiteral("/api/v3/order"));
    }

private:
    QJsonObject m_placementReply;
    bool m_amendCut = false;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(BinanceSpot, AdapterConformanceTest, BinanceSpotConformance);
