#include "exchange/adapter_conformance_cases.h"
#include "exchange/binance_futures_test_support.h"

namespace {

using namespace binance_test;
using testing_support::waitUntil;

// Binance futures in the adapter conformance suite: orders over the order
// socket, lookups and cancels as Binance documents them.
class BinanceFuturesConformance : public BinanceFuturesHarness {
public:
    std::shared_ptr<OrderPlatformAdapter> conformanceAdapter()
    {
        return std::shared_ptr<OrderPlatformAdapter>(&adapter, [](OrderPlatformAdapter *) {});
    }
    OrderAccount conformanceAccount() const { return account(); }
    OrderRequest conformanceOrder(const QString &clientOrderId) const
    {
        FuturesOrder order;
        order.clientOrderId = clientOrderId;
        return order.request();
    }
    TradePlatformService &conformanceService() { return *binance; }
    QVariantMap conformanceOpenOrderRow() const
    {
        return {{"symbol", "BTCUSDT"}, {"orderId", 325078477}, {"clientOrderId", "cid-limit-1"}};
    }

    void scriptPlacement(PlacementAnswer answer)
    {
        m_silent = answer == PlacementAnswer::silent;
        if (answer == PlacementAnswer::accept)
            this->answer(QStringLiteral("order.place"), QStringLiteral("ws_order_place.json"));
        else if (answer == PlacementAnswer::reject)
            this->answer(QStringLiteral("order.place"), QStringLiteral("ws_error_margin.json"));
    }
    void scriptLookup(bool found)
    {
        rest.route("GET", QStringLiteral("/fapi/v1/order"),
                   found ? ScriptedHttpReply::json(payload("rest_fapi_v1_order.json"))
                         : ScriptedHttpReply::json(payload("rest_error_order_not_exist.json"), 400));
    }
    void scriptCancel(bool accept)
    {
        answer(QStringLiteral("order.cancel"),
               accept ? QStringLiteral("ws_order_cancel.json") : QStringLiteral("ws_error_unknown_order.json"));
    }
    int placementsSent() const
    {
        return framesWithMethod(QStringLiteral("order.place")) + framesWithMethod(QStringLiteral("algoOrder.place"))
            + requestsTo("POST", QStringLiteral("/fapi/v1/order")).size()
            + requestsTo("POST", QStringLiteral("/fapi/v1/algoOrder")).size();
    }
    int cancelsSent() const
    {
        return framesWithMethod(QStringLiteral("order.cancel")) + requestsTo("DELETE", QStringLiteral("/fapi/v1/order")).size();
    }
    void dropConnections()
    {
        const QString key = adapter.socketKeyOf(account());
        ws.dropAll();
        ASSERT_TRUE(waitUntil([&]() { return !WebSocketService::to().isConnected(key); }));
    }
    template <class T>
    T runToEnd(QCoro::Task<T> task)
    {
        return m_silent ? runPastReplyWait(std::move(task)) : run(std::move(task));
    }

private:
    bool m_silent = false;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(BinanceFutures, AdapterConformance, ::testing::Types<BinanceFuturesConformance>);
