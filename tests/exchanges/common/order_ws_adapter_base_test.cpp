#include "core/orders/service/order_ws_adapter_base.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace binance_test;
using testing_support::waitUntil;

// An exchange the platform table does not know: its fixed address is used.
class EchoAdapter final : public OrderWsAdapterBase {
public:
    explicit EchoAdapter(std::function<QString()> url) : m_url(std::move(url)) {}

    QString platform() const override { return QStringLiteral("TestEx"); }
    QString defaultWsUrl() const override { return m_url(); }
    QVariantMap buildOrderPayload(const OrderAccount &, const OrderRequest &request, const QString &requestId) override
    {
        if (request.quantity() <= 0)
            throw AppError(QStringLiteral("quantity too small"));
        return {{"id", requestId}, {"op", "order"}, {"symbol", request.symbol()}};
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap, TradePlatformService &) override
    {
        co_return QVariantMap{};
    }
    bool isSuccess(const QVariant &reply) const override { return reply.toMap().value("ok").toBool(); }
    std::optional<QString> extractResponseId(const QVariant &reply) const override
    {
        if (reply.typeId() == QMetaType::QString && reply.toString().startsWith(QLatin1String("ack:")))
            return reply.toString().mid(4);
        if (reply.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return reply.toMap().value("id").toString();
    }

private:
    std::function<QString()> m_url;
};

OrderRequest order(const QString &symbol, double quantity = 1.0)
{
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("TestEx");
    fields.symbol = symbol;
    fields.marketType = OrderMarketType::futures;
    fields.quantity = quantity;
    fields.clientOrderId = QStringLiteral("cid-") + symbol;
    return OrderRequest(fields);
}

class OrderWsAdapterBaseTest : public BinanceHarness {
protected:
    OrderAccount account()
    {
        OrderAccount result;
        result.platform = QStringLiteral("TestEx");
        result.accountKey = QStringLiteral(" acc-1 ");
        return result;
    }
    EchoAdapter adapter{[this]() { return ws.url(QStringLiteral("/trade")); }};
};

TEST_F(OrderWsAdapterBaseTest, RequestIdsAndSocketKeys)
{
    const QString id = adapter.buildRequestId();
    EXPECT_TRUE(id.startsWith(QStringLiteral("TestEx-%1-").arg(kNowMs))) << id.toStdString();
    EXPECT_LE(id.section(QLatin1Char('-'), 2).toULongLong(), 1048575u);
    EXPECT_EQ(adapter.buildConnectionKey(account(), OrderMarketType::futures),
              QStringLiteral("order_ws_TestEx_futures_acc-1"));
    EXPECT_EQ(adapter.resolveWsUrl(OrderMarketType::futures), ws.url(QStringLiteral("/trade")));
}

TEST_F(OrderWsAdapterBaseTest, TwoOrdersOnOneSocketGetTheirOwnRepliesInAnyOrder)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        const QJsonObject request = frame.json();
        return QList{
            ScriptedWsFrame::json({{"id", request.value("id")}, {"ok", true}, {"symbol", request.value("symbol")}})};
    });
    ws.holdReplies(true);
    auto first = start(adapter.submitOrder(account(), order(QStringLiteral("AAA"))));
    auto second = start(adapter.submitOrder(account(), order(QStringLiteral("BBB"))));
    ASSERT_TRUE(waitUntil([&]() { return ws.heldCount() == 2; }));
    ws.releaseHeld(true); // the second reply first
    ASSERT_TRUE(waitUntil([&]() { return first.done() && second.done(); }));

    EXPECT_TRUE((*first.result)->success);
    EXPECT_EQ((*first.result)->raw->value("symbol").toString(), QStringLiteral("AAA"));
    EXPECT_EQ((*second.result)->raw->value("symbol").toString(), QStringLiteral("BBB"));
    EXPECT_EQ(ws.connectionCount(), 1);
    EXPECT_EQ(ws.requestedPaths(), QStringList{QStringLiteral("/trade")});
}

TEST_F(OrderWsAdapterBaseTest, ARejectionCarriesTheRequestIdAndTheReply)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        return QList{ScriptedWsFrame::json({{"id", frame.json().value("id")}, {"ok", false}, {"msg", "no margin"}})};
    });
    const OrderResult result = run(adapter.submitOrder(account(), order(QStringLiteral("AAA"))));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("no margin"));
    EXPECT_TRUE(result.requestId->startsWith(QStringLiteral("TestEx-")));
    EXPECT_EQ(result.raw->value("msg").toString(), QStringLiteral("no margin"));
}

TEST_F(OrderWsAdapterBaseTest, ATextReplyCompletesTheWaitOnlyWhenItNamesTheId)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        const QString id = frame.json().value("id").toString();
        return QList{ScriptedWsFrame::text("not json"), ScriptedWsFrame::text(("ack:" + id).toUtf8())};
    });
    const OrderResult result = run(adapter.submitOrder(account(), order(QStringLiteral("AAA"))));
    EXPECT_FALSE(result.success); // a text is no success for this adapter
    EXPECT_TRUE(result.message->startsWith(QStringLiteral("ack:TestEx-")));
}

TEST_F(OrderWsAdapterBaseTest, NoReplyWithinEightSecondsIsAnUnknownOutcomeNotARejection)
{
    DebugCapture debug;
    auto running = start(adapter.submitOrder(account(), order(QStringLiteral("AAA"))));
    ASSERT_TRUE(waitUntil([&]() { return ws.frames().size() == 1; }));
    clock->advance(std::chrono::milliseconds(7999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(running.done());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&]() { return running.done(); }));

    const OrderResult &result = **running.result;
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(result.raw->value("clientOrderId").toString(), QStringLiteral("cid-AAA"));
    EXPECT_EQ(result.raw->value("requestId").toString(), ws.frames()[0].json().value("id").toString());
    EXPECT_TRUE(result.message->contains(QStringLiteral("may have been placed")));
    EXPECT_TRUE(debug.contains(QStringLiteral("[TestEx] 订单 WS 响应超时")));
    EXPECT_EQ(ws.frames().size(), 1); // never sent again
}

TEST_F(OrderWsAdapterBaseTest, ASocketDroppedAfterSendingIsAnUnknownOutcome)
{
    auto running = start(adapter.submitOrder(account(), order(QStringLiteral("AAA"))));
    ASSERT_TRUE(waitUntil([&]() { return ws.frames().size() == 1; }));
    ws.dropAll();
    QCoreApplication::processEvents();
    clock->advance(std::chrono::milliseconds(8000));
    ASSERT_TRUE(waitUntil([&]() { return running.done(); }));
    EXPECT_TRUE((*running.result)->isOutcomeUnknown());
    EXPECT_EQ(ws.frames().size(), 1);
}

TEST_F(OrderWsAdapterBaseTest, FramesThatNeverLeftFailPlainly)
{
    // A message that cannot be built never reaches the socket.
    const OrderResult tooSmall = run(adapter.submitOrder(account(), order(QStringLiteral("AAA"), 0.0)));
    EXPECT_FALSE(tooSmall.success);
    EXPECT_EQ(tooSmall.message, QStringLiteral("quantity too small"));
    EXPECT_FALSE(tooSmall.isOutcomeUnknown());

    // Nothing listens: the frame is not sent.
    const QString refusing = QStringLiteral("ws://127.0.0.1:%1/trade").arg(network_test::refusingPort());
    EchoAdapter nowhere([refusing]() { return refusing; });
    const OrderResult refused = run(nowhere.submitOrder(account(), order(QStringLiteral("AAA"))));
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.isOutcomeUnknown());
    EXPECT_EQ(refused.message, QStringLiteral("Order WS message stream is not established"));

    EchoAdapter unconfigured{[]() { return QString(); }};
    const OrderResult noAddress = run(unconfigured.submitOrder(account(), order(QStringLiteral("AAA"))));
    EXPECT_EQ(noAddress.message, QStringLiteral("Order WS URL is not configured (futures)"));
    EXPECT_TRUE(ws.frames().isEmpty());
}

} // namespace
