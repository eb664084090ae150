// Bybit spot drags through the real order service and connector against the
// harness: the group's cancels and placements on the trade socket, and the
// signed amend of a main order without legs.
#include "exchanges/bybit/modify/bybit_trade_line_modify.h"
#include "exchanges/bybit/orders/bybit_spot_adapter.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/bybit/bybit_trade_test_support.h"

#include <QFile>
#include <QJsonArray>

namespace {

using namespace bybit_test;

const QString kGroup = QStringLiteral("lm_spot_tpsl_1699999999000");

class BybitModifyHarnessTest : public BybitTradeHarness<BybitSpotAdapter> {
protected:
    void SetUp() override
    {
        BybitTradeHarness::SetUp();
        registerAccount();
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    static QVariantMap spotRow(const QString &clientId, const QString &orderId, const QVariantMap &changes)
    {
        QVariantMap row{{"platform", "ByBit"},       {"accountKey", "id:7"}, {"symbol", "BTCUSDT"},
                        {"clientOrderId", clientId}, {"orderId", orderId},   {"qty", 0.01}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }

    QList<QJsonObject> argsOf(const QString &op) const
    {
        QList<QJsonObject> args;
        for (const QJsonObject &frame : venue->framesWithOp(op))
            args.append(frame.value("args").toArray().first().toObject());
        return args;
    }

    TradeLineTpSlChange change(bool takeProfit, const QVariantMap &row, double price) const
    {
        TradeLineTpSlChange result;
        result.account = *orders->findAccount(QStringLiteral("id:7"));
        result.accountKey = QStringLiteral("id:7");
        result.takeProfit = takeProfit;
        result.row = row;
        result.symbol = QStringLiteral("BTCUSDT");
        result.newPrice = price;
        result.platform = QStringLiteral("ByBit");
        return result;
    }

    OrderService *orders = nullptr;
};

TEST_F(BybitModifyHarnessTest, ATakeProfitDragCancelsTheGroupAndPlacesItAgain)
{
    const QVariantMap main = spotRow(kGroup + "_main", "1001",
                                     {{"side", "Buy"}, {"type", "Limit"}, {"price", 60000.0}});
    const QVariantMap takeProfit = spotRow(kGroup + "_tp", "1002", {{"side", "Sell"}, {"triggerPrice", 66000.0}});
    const QVariantMap stopLoss = spotRow(kGroup + "_sl", "1003", {{"side", "Sell"}, {"triggerPrice", 58000.0}});
    orders->spotOpenOrders.set({main, takeProfit, stopLoss});

    const OrderResult result = runTask(
        BybitTradeLineModify::modifyTpSl(TradeLineTarget::spotOpenOrder, change(true, takeProfit, 67000)));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();

    QStringList cancelled;
    for (const QJsonObject &args : argsOf(QStringLiteral("order.cancel"))) {
        EXPECT_EQ(args.value("category").toString(), QStringLiteral("spot"));
        cancelled << args.value("orderId").toString();
    }
    cancelled.sort();
    EXPECT_EQ(cancelled, (QStringList{"1001", "1002", "1003"}));

    const QString g2 = QStringLiteral("lm_spot_tpsl_") + QString::number(clock->nowMicros(), 36);
    const QList<QJsonObject> created = argsOf(QStringLiteral("order.create"));
    ASSERT_EQ(created.size(), 3);
    EXPECT_EQ(created[0].value("orderLinkId").toString(), g2 + "_main");
    EXPECT_EQ(created[0].value("side").toString(), QStringLiteral("Buy"));
    EXPECT_EQ(created[0].value("orderType").toString(), QStringLiteral("Limit"));
    EXPECT_EQ(created[0].value("price").toString(), QStringLiteral("60000"));
    EXPECT_EQ(created[1].value("orderLinkId").toString(), g2 + "_tp");
    EXPECT_EQ(created[1].value("side").toString(), QStringLiteral("Sell"));
    EXPECT_EQ(created[1].value("triggerPrice").toString(), QStringLiteral("67000"));
    EXPECT_EQ(created[1].value("orderFilter").toString(), QStringLiteral("StopOrder"));
    EXPECT_EQ(created[2].value("orderLinkId").toString(), g2 + "_sl");
    EXPECT_EQ(created[2].value("triggerPrice").toString(), QStringLiteral("58000"));

    bool shown = false;
    for (const QVariantMap &row : orders->spotOpenOrders.value())
        shown = shown
                || (row.value("groupKey").toString() == g2 && row.value("groupedOrderCount").toInt() == 3
                    && row.value("__localOptimisticAmend").toBool());
    EXPECT_TRUE(shown);
}

TEST_F(BybitModifyHarnessTest, ALimitDragOfAnOrderWithoutLegsIsOneSignedAmend)
{
    rest.handle("POST", QStringLiteral("/v5/order/amend"),
                signedReply(R"({"retCode":0,"retMsg":"OK","result":{"orderId":"1001","orderLinkId":""}})"));
    const QVariantMap main = spotRow("plain-1", "1001", {{"side", "Buy"}, {"type", "Limit"}, {"price", 60000.0}});
    orders->spotOpenOrders.set({main});

    TradeLineLimitModifyContext context;
    context.accountKey = QStringLiteral("id:7");
    context.account = *orders->findAccount(context.accountKey);
    context.row = main;
    context.newPrice = 60500;
    context.symbol = QStringLiteral("BTCUSDT");
    context.platform = QStringLiteral("ByBit");
    context.platformUpper = QStringLiteral("BYBIT");
    const TradeLineFastPathResult fast = runTask(BybitTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(fast.handled);
    ASSERT_TRUE(fast.result->success) << fast.result->message.value_or(QString()).toStdString();

    const QList<RecordedHttpRequest> amends = requestsTo(QStringLiteral("/v5/order/amend"));
    ASSERT_EQ(amends.size(), 1);
    EXPECT_EQ(amends[0].body, R"({"category":"spot","symbol":"BTCUSDT","orderId":"1001","price":"60500"})");
    EXPECT_TRUE(hasValidSignature(amends[0]));
    EXPECT_TRUE(venue->framesWithOp(QStringLiteral("order.cancel")).isEmpty());
    EXPECT_EQ(orders->spotOpenOrders.value().first().value("price").toDouble(), 60500.0);
}

// The group's new main order refused after the group was cancelled: the
// group goes back as it stood (main, take-profit and stop-loss) under a new
// group id, once, and the trader reads both facts; a refused restore is said
// as such and nothing more is sent.
TEST_F(BybitModifyHarnessTest, ARefusedRebuildPutsTheGroupBackOnce)
{
    struct Case {
        const char *name;
        bool refuseOnce;
        const char *code;
        int creates;
    };
    for (const Case &c : {Case{"restored", true, "move-refused-original-restored", 4},
                          Case{"restore refused", false, "move-refused-original-lost", 2}}) {
        SCOPED_TRACE(c.name);
        ws.clearFrames();
        venue->createReply = BybitTradeVenue::Reply::refuse;
        venue->refuseOnce = c.refuseOnce;
        const QVariantMap main = spotRow(kGroup + "_main", "1001",
                                         {{"side", "Buy"}, {"type", "Limit"}, {"price", 60000.0}});
        const QVariantMap takeProfit = spotRow(kGroup + "_tp", "1002", {{"side", "Sell"}, {"triggerPrice", 66000.0}});
        const QVariantMap stopLoss = spotRow(kGroup + "_sl", "1003", {{"side", "Sell"}, {"triggerPrice", 58000.0}});
        orders->spotOpenOrders.set({main, takeProfit, stopLoss});

        const OrderResult result = runTask(
            BybitTradeLineModify::modifyTpSl(TradeLineTarget::spotOpenOrder, change(true, takeProfit, 67000)));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_TRUE(result.message.value_or(QString()).contains(QStringLiteral("Available balance is insufficient")));
        EXPECT_EQ(argsOf(QStringLiteral("order.cancel")).size(), 3);
        const QList<QJsonObject> created = argsOf(QStringLiteral("order.create"));
        ASSERT_EQ(created.size(), c.creates);
        const QString moved = created[0].value("orderLinkId").toString();
        const QString restored = created[1].value("orderLinkId").toString();
        EXPECT_TRUE(restored.endsWith(QStringLiteral("_main")));
        EXPECT_NE(restored, moved);
        EXPECT_EQ(created[1].value("price").toString(), QStringLiteral("60000"));
        EXPECT_EQ(created[1].value("side").toString(), QStringLiteral("Buy"));
        if (c.creates == 4) {
            // The legs at the prices they had, not the dragged one.
            EXPECT_EQ(created[2].value("triggerPrice").toString(), QStringLiteral("66000"));
            EXPECT_EQ(created[3].value("triggerPrice").toString(), QStringLiteral("58000"));
            EXPECT_EQ(created[2].value("orderLinkId").toString().chopped(3), restored.chopped(5));
        }
    }
}

} // namespace
