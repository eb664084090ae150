// HTX futures in the adapter conformance suite: signed REST orders on the
// linear-swap interface, lookups by "client_order_id" and cancels as HTX
// documents them.
#include "exchange/adapter_conformance_suite.h"
#include "htx/htx_conformance_support.h"

#include "common/services/htx/order/futures_adapter.h"

namespace {

using namespace htx_test;

const QString kOrderPath = QStringLiteral("/linear-swap-api/v1/swap_cross_order");
const QString kOrderInfoPath = QStringLiteral("/linear-swap-api/v1/swap_cross_order_info");
const QString kCancelPath = QStringLiteral("/linear-swap-api/v1/swap_cross_cancel");

class HtxFuturesConformance final : public HtxConformanceBase {
public:
    HtxFuturesConformance()
    {
        routeSignedTo("POST", kOrderPath, [this] { return m_placement; });
        routeSignedTo("POST", kOrderInfoPath, [this] { return m_lookup; });
        routeSignedTo("POST", kCancelPath, [this] { return m_cancel; });
    }

    QList<OrderMarketType> markets() const override { return {OrderMarketType::futures}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType) override
    {
        return std::make_shared<HtxFuturesAdapter>();
    }

    OrderRequest limitOrder(OrderMarketType) const override
    {
        OrderRequest::Fields fields;
        fields.platform = HtxService::platformName();
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = OrderMarketType::futures;
        fields.type = OrderTypeKind::limit;
        fields.quantity = 0.029;
        fields.price = 65000.5;
        fields.clientOrderId = QStringLiteral("1734451200123");
        return OrderRequest(fields);
    }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        switch (reply) {
        case PlacementReply::accepted:
            m_placement = ScriptedHttpReply::json(payload(QStringLiteral("rest_linear_swap_cross_order.json")));
            break;
        case PlacementReply::rejected:
            m_placement = ScriptedHttpReply::json(payload(QStringLiteral("rest_linear_swap_cross_order_error_margin.json")));
            break;
        case PlacementReply::lost:
        case PlacementReply::lostButPlaced:
            m_placement = ScriptedHttpReply::drop();
            break;
        }
        m_lookup = ScriptedHttpReply::json(payload(reply == PlacementReply::lostButPlaced
                                                       ? QStringLiteral("rest_linear_swap_cross_order_info.json")
                                                       : QStringLiteral("rest_linear_swap_cross_order_info_not_exist.json")));
    }

    int placementsReceived(OrderMarketType) const override { return requestsTo("POST", kOrderPath); }

    QVariantMap openOrderRow(OrderMarketType) const override
    {
        return {{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"orderId", "784054331179072000"},
                {"clientOrderId", "1734451200123"}, {"isAlgo", false}, {"isTpSl", false}};
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        m_cancel = ScriptedHttpReply::json(payload(reply == CancelReply::accepted
                                                       ? QStringLiteral("rest_linear_swap_cross_cancel.json")
                                                       : QStringLiteral("rest_linear_swap_cross_cancel_not_exist.json")));
    }

    int cancelsReceived(OrderMarketType) const override { return requestsTo("POST", kCancelPath); }

private:
    ScriptedHttpReply m_placement = ScriptedHttpReply::stall();
    ScriptedHttpReply m_lookup = ScriptedHttpReply::stall();
    ScriptedHttpReply m_cancel = ScriptedHttpReply::stall();
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(HtxFutures, AdapterConformanceTest, HtxFuturesConformance);
