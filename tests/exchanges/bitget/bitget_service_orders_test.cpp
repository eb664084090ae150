// Bitget futures orders placed through the real OrderService
// (`submitOrderByAccountKey`) against the harness: what reaches Bitget for a
// market order and a protective TP/SL order, signed with the account's key.
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/bitget/bitget_test_support.h"

#include "exchanges/bitget/orders/bitget_futures_adapter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

using namespace bitget_test;

class BitgetServiceOrdersTest : public OrderServiceFixture, public ExchangeLoopback {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        TradePlatform::clearEndpointOverrides();
        BitgetTimeSync::reset();
        bitget = startBitgetLoopback(*this);
        cache->accounts.set({account(QStringLiteral("1"), BitGetService::platformName())});
        service->registerAdapter(std::make_shared<BitgetFuturesAdapter>(), OrderMarketType::futures);
    }

    void TearDown() override
    {
        OrderServiceFixture::TearDown();
        TradePlatform::clearEndpointOverrides();
        BitgetTimeSync::reset();
    }

    OrderResult submit(const OrderRequest &request)
    {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] { clock->advance(std::chrono::milliseconds(200)); });
        ticker.start(5);
        return testing_support::runTask(service->submitOrderByAccountKey(QStringLiteral("id:1"), request),
                                        std::chrono::seconds(10));
    }

    QJsonObject onlyBodyPostedTo(const QString &path)
    {
        QList<RecordedHttpRequest> posted;
        for (const RecordedHttpRequest &request : rest.requests())
            if (request.path == path)
                posted.append(request);
        EXPECT_EQ(posted.size(), 1);
        if (posted.isEmpty())
            return {};
        EXPECT_TRUE(hasValidSignature(posted.first(), QStringLiteral("secret-1")));
        return QJsonDocument::fromJson(posted.first().body).object();
    }

    static OrderRequest::Fields futuresOrder(OrderTypeKind type, OrderSide side, double quantity)
    {
        OrderRequest::Fields fields;
        fields.platform = BitGetService::platformName();
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = OrderMarketType::futures;
        fields.side = side;
        fields.type = type;
        fields.quantity = quantity;
        fields.referencePrice = 100;
        fields.clientOrderId = QStringLiteral("cid-svc-1");
        fields.extra = {
            {"symbolMeta", QVariantMap{{"price_place", 1},
                                       {"extra", QVariantMap{{"sizeMultiplier", "0.001"}, {"minTradeNum", "0.001"}}}}}};
        return fields;
    }

    BitGetService *bitget = nullptr;
};

TEST_F(BitgetServiceOrdersTest, MarketAndTpSlOrdersReachBitgetThroughTheOrderService)
{
    const QByteArray accepted = R"({"code":"00000","msg":"success","data":{"orderId":"1","clientOid":"cid-svc-1"}})";
    rest.route("POST", QStringLiteral("/api/v2/mix/order/place-order"), ScriptedHttpReply::json(accepted));
    rest.route("POST", QStringLiteral("/api/v2/mix/order/place-tpsl-order"), ScriptedHttpReply::json(accepted));

    const OrderResult market = submit(OrderRequest(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.0159)));
    ASSERT_TRUE(market.success) << market.message.value_or(QString()).toStdString();
    const QJsonObject marketBody = onlyBodyPostedTo(QStringLiteral("/api/v2/mix/order/place-order"));
    EXPECT_EQ(marketBody.value("size").toString(), QStringLiteral("0.015"));
    EXPECT_EQ(marketBody.value("orderType").toString(), QStringLiteral("market"));
    EXPECT_EQ(marketBody.value("tradeSide").toString(), QStringLiteral("open"));

    OrderRequest::Fields stop = futuresOrder(OrderTypeKind::marketStopLoss, OrderSide::sell, 0.015);
    stop.reduceOnly = true;
    stop.triggerPrice = 110.06;
    const OrderResult tpsl = submit(OrderRequest(stop));
    ASSERT_TRUE(tpsl.success) << tpsl.message.value_or(QString()).toStdString();
    const QJsonObject tpslBody = onlyBodyPostedTo(QStringLiteral("/api/v2/mix/order/place-tpsl-order"));
    EXPECT_EQ(tpslBody.value("planType").toString(), QStringLiteral("profit_plan"));
    EXPECT_EQ(tpslBody.value("triggerPrice").toString(), QStringLiteral("110"));
    EXPECT_EQ(tpslBody.value("holdSide").toString(), QStringLiteral("long"));
    EXPECT_EQ(tpslBody.value("executePrice").toString(), QStringLiteral("0"));
}

} // namespace
