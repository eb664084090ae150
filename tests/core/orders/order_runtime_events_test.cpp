#include "tests/core/orders/order_test_support.h"
#include "tests/support/task_runner.h"

#include <QVariantList>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using Row = QVariantMap;

class OrderRuntimeEventsTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("OKX"))});
        okx = std::make_shared<FakeOrderAdapter>(QStringLiteral("OKX"));
        service->registerAdapter(okx, OrderMarketType::futures);
        subscription = service->runtimeEventStream().listen(
            [this](const OrderServiceRuntimeEvent &event) { events.append(event); });
    }

    void submitStrategyOrder(const QString &mountId, const QString &clientOrderId)
    {
        OrderRequest::Fields fields;
        fields.platform = QStringLiteral("OKX");
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = OrderMarketType::futures;
        fields.quantity = 1;
        fields.clientOrderId = clientOrderId;
        fields.extra = {{"mountId", mountId}};
        runTask(service->submitOrder(service->toOrderAccount(QStringLiteral("id:1"),
                                                             account(QStringLiteral("1"), QStringLiteral("OKX"))),
                                     OrderRequest(fields)));
    }

    std::shared_ptr<FakeOrderAdapter> okx;
    QList<OrderServiceRuntimeEvent> events;
    Subscription subscription;
};

TEST_F(OrderRuntimeEventsTest, EventsArriveAfterTheEmitterReturnsInOrder)
{
    service->emitRuntimeEvent(QStringLiteral("id:1"), OrderServiceRuntimeEventKind::orderUpdate, OrderMarketType::spot,
                              Row{{"orderId", "1"}}, QStringLiteral("OKX"));
    clock->advance(std::chrono::milliseconds(5));
    service->emitRuntimeEvent(QStringLiteral("id:1"), OrderServiceRuntimeEventKind::orderRemoved,
                              OrderMarketType::futures, Row{{"orderId", "2"}, {"platform", "kept"}},
                              QStringLiteral("OKX"));
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(waitUntil([this] { return events.size() == 2; }));

    const OrderServiceRuntimeEvent &first = events[0];
    EXPECT_EQ(first.kind, OrderServiceRuntimeEventKind::orderUpdate);
    EXPECT_EQ(first.platform, QStringLiteral("OKX"));
    EXPECT_EQ(first.accountKey, QStringLiteral("id:1"));
    EXPECT_EQ(first.marketType, OrderMarketType::spot);
    EXPECT_EQ(first.eventTimeMs, clock->nowMs() - 5);
    EXPECT_EQ(first.payload.value("platform").toString(), QStringLiteral("OKX"));
    EXPECT_EQ(first.payload.value("accountKey").toString(), QStringLiteral("id:1"));
    EXPECT_EQ(first.payload.value("marketType").toString(), QStringLiteral("spot"));
    EXPECT_FALSE(first.payload.contains("mountId"));

    EXPECT_EQ(events[1].kind, OrderServiceRuntimeEventKind::orderRemoved);
    EXPECT_EQ(events[1].payload.value("platform").toString(), QStringLiteral("kept"));
    EXPECT_EQ(events[1].payload.value("marketType").toString(), QStringLiteral("futures"));
}

TEST_F(OrderRuntimeEventsTest, StrategyOrdersAreAttributedByTheirIds)
{
    okx->reply = [](const OrderRequest &) {
        return OrderResult::ok(QStringLiteral("OKX"), QVariantMap{{"orderId", 123}, {"clOrdId", "c-1"}},
                               QStringLiteral("req-9"));
    };
    submitStrategyOrder(QStringLiteral(" mount-1 "), QStringLiteral("c-1"));
    EXPECT_EQ(service->attribution().mountIdForToken(QStringLiteral("123")), QStringLiteral("mount-1"));
    EXPECT_EQ(service->attribution().mountIdForToken(QStringLiteral("req-9")), QStringLiteral("mount-1"));

    service->emitRuntimeEvent(QStringLiteral("id:1"), OrderServiceRuntimeEventKind::orderUpdate,
                              OrderMarketType::futures, Row{{"orderId", 123.0}, {"extra", "not a map"}},
                              QStringLiteral("OKX"));
    service->emitRuntimeEvent(QStringLiteral("id:1"), OrderServiceRuntimeEventKind::orderUpdate,
                              OrderMarketType::futures, Row{{"clOrdId", "c-1"}, {"extra", QVariantMap{{"note", 1}}}},
                              QStringLiteral("OKX"));
    service->emitRuntimeEvent(QStringLiteral("id:1"), OrderServiceRuntimeEventKind::orderUpdate,
                              OrderMarketType::futures, Row{{"orderId", "123"}, {"blueprintMountId", "own"}},
                              QStringLiteral("OKX"));
    ASSERT_TRUE(waitUntil([this] { return events.size() == 3; }));

    EXPECT_EQ(events[0].payload.value("mountId").toString(), QStringLiteral("mount-1"));
    EXPECT_EQ(events[0].payload.value("extra").toMap(), (QVariantMap{{"mountId", "mount-1"}}));
    EXPECT_EQ(events[1].payload.value("extra").toMap(), (QVariantMap{{"note", 1}, {"mountId", "mount-1"}}));
    EXPECT_FALSE(events[2].payload.contains("mountId"));
    EXPECT_EQ(events[2].payload.value("blueprintMountId").toString(), QStringLiteral("own"));
}

TEST_F(OrderRuntimeEventsTest, ManualOrdersAreNotAttributedAndTheLaterMountWins)
{
    submitStrategyOrder(QString(), QStringLiteral("manual"));
    EXPECT_EQ(service->attribution().size(), 0);
    submitStrategyOrder(QStringLiteral("m1"), QStringLiteral("shared"));
    submitStrategyOrder(QStringLiteral("m2"), QStringLiteral("shared"));
    EXPECT_EQ(service->attribution().mountIdForToken(QStringLiteral("shared")), QStringLiteral("m2"));
}

TEST_F(OrderRuntimeEventsTest, MountIdSearchStopsAtSixLevels)
{
    submitStrategyOrder(QStringLiteral("deep"), QStringLiteral("c-deep"));
    const auto nest = [](int levels) {
        QVariant value = QVariantMap{{"clientOrderId", "c-deep"}};
        for (int i = 0; i < levels; ++i)
            value = (i % 2 == 0) ? QVariant(QVariantList{value}) : QVariant(QVariantMap{{"data", value}});
        return value;
    };
    EXPECT_EQ(service->attribution().resolveMountId(nest(5)), QStringLiteral("deep"));
    EXPECT_EQ(service->attribution().resolveMountId(nest(6)), QString());
    EXPECT_EQ(service->attribution().resolveMountId(QVariantMap{{"extra", QVariantMap{{"blueprintMountId", "x"}}}}),
              QStringLiteral("x"));
}

TEST_F(OrderRuntimeEventsTest, RawPayloads)
{
    EXPECT_EQ(BlueprintOrderAttribution::payloadFromDynamic(QVariantMap{{"e", "x"}}), (QVariantMap{{"e", "x"}}));
    EXPECT_EQ(BlueprintOrderAttribution::payloadFromDynamic(QStringLiteral("pong")), (QVariantMap{{"raw", "pong"}}));
    EXPECT_EQ(BlueprintOrderAttribution::payloadFromDynamic(QVariant()), (QVariantMap{{"raw", ""}}));
}

TEST_F(OrderRuntimeEventsTest, ClosedServiceEmitsNothing)
{
    service->onClose();
    service->emitRuntimeEvent(QStringLiteral("id:1"), OrderServiceRuntimeEventKind::rawUserWs, OrderMarketType::spot,
                              {}, QStringLiteral("OKX"));
    EXPECT_FALSE(waitUntil([this] { return !events.isEmpty(); }, std::chrono::milliseconds(50)));
}

} // namespace
