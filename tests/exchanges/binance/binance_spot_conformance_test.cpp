// Binance spot in the adapter conformance suite: orders over the spot order
// socket, lookups by client id and cancels over REST as Binance documents them.
#include "tests/exchanges/binance/binance_conformance_support.h"
#include "tests/exchanges/binance/binance_spot_test_support.h"
#include "tests/exchanges/common/adapter_conformance_suite.h"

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
        m_placementReply = reply == PlacementReply::accepted ? QStringLiteral("ws_spot_order_place.json")
                           : reply == PlacementReply::rejected
                               ? QStringLiteral("ws_spot_error_insufficient_balance.json")
                               : QString();
        const bool found = reply == PlacementReply::lostButPlaced;
        rest.route("GET", QStringLiteral("/api/v3/order"),
                   found ? ScriptedHttpReply::json(payload(QStringLiteral("rest_api_v3_order_query.json")))
                         : ScriptedHttpReply::json(payload(QStringLiteral("rest_error_order_not_exist.json")), 400));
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
            rest.route("DELETE", path,
                       ScriptedHttpReply::json(payload(QStringLiteral("rest_error_spot_unknown_order.json")), 400));
            break;
        case CancelReply::cutAfterSend:
            rest.route("DELETE", path, ScriptedHttpReply::drop());
            break;
        case CancelReply::silent:
            rest.route("DELETE", path, ScriptedHttpReply::stall());
            break;
        }
    }

    void scriptOrderRead(OrderMarketType, OrderRead read) override
    {
        rest.route("GET", QStringLiteral("/api/v3/order"),
                   read == OrderRead::open
                       ? ScriptedHttpReply::json(payload(QStringLiteral("rest_api_v3_order_query.json")))
                       : ScriptedHttpReply::json(payload(QStringLiteral("rest_error_order_not_exist.json")), 400));
    }

    int orderReadsReceived(OrderMarketType) const override
    {
        return requestCount("GET", QStringLiteral("/api/v3/order"));
    }

    int cancelsReceived(OrderMarketType) const override
    {
        return requestCount("DELETE", QStringLiteral("/api/v3/order"));
    }

private:
    QString m_placementReply;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(BinanceSpot, AdapterConformanceTest, BinanceSpotConformance);
