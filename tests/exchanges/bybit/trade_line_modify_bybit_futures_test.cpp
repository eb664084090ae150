// Bybit futures open orders carrying their own take-profit/stop-loss: the
// checks, the confirmed cancel, the same order placed again and its row.
#include "exchanges/bybit/modify/bybit_trade_line_modify.h"
#include "tests/exchanges/bybit/trade_line_modify_bybit_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

QVariantMap futuresOrder(const QVariantMap &changes = {})
{
    QVariantMap row{{"platform", "ByBit"},
                    {"accountKey", "id:1"},
                    {"symbol", "BTCUSDT"},
                    {"orderId", "o-1"},
                    {"side", "Buy"},
                    {"positionSide", "long"},
                    {"type", "Limit"},
                    {"price", 60000.0},
                    {"baseQty", 0.02},
                    {"qty", 1200.0},
                    {"stopLossPrice", 58000.0},
                    {"productType", "linear"},
                    {"timeInForce", "gtc"},
                    {"openTime", qint64(1690000000000)}};
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

class BybitFuturesTpSlTest : public BybitModifyFixture {
protected:
    OrderResult drag(bool takeProfit, const QVariantMap &row, double price)
    {
        return runTask(
            BybitTradeLineModify::modifyTpSl(TradeLineTarget::futuresOpenOrder, change(takeProfit, row, price)));
    }
};

TEST_F(BybitFuturesTpSlTest, ATakeProfitDragPlacesTheSameOrderAgainWithBothLevels)
{
    service->futuresOpenOrders.set({futuresOrder()});
    connector->submitReply = OrderResult::ok(QStringLiteral("ByBit"),
                                             QVariantMap{{"result",
                                                          QVariantMap{{"orderId", "o-2"}, {"orderLinkId", "link-2"}}}},
                                             QStringLiteral("o-2"));
    const OrderResult result = drag(true, futuresOrder(), 63000);

    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("o-2"));
    EXPECT_EQ(connector->calls, (QStringList{"cancelFutures", "submitByKey", "refreshFutures"}));
    const QVariantMap &cancel = connector->cancelled.first();
    EXPECT_TRUE(cancel.value("strictCancelVerify").toBool());
    EXPECT_TRUE(cancel.value("suppressTradeLineCancelOverride").toBool());
    EXPECT_EQ(cancel.value("platform"), QStringLiteral("ByBit"));

    const OrderRequest &request = connector->submitted.first();
    EXPECT_EQ(request.marketType(), OrderMarketType::futures);
    EXPECT_EQ(request.side(), OrderSide::buy);
    EXPECT_EQ(request.type(), OrderTypeKind::limit);
    EXPECT_DOUBLE_EQ(request.quantity(), 0.02);
    EXPECT_EQ(request.price(), 60000.0);
    EXPECT_EQ(request.timeInForce(), QStringLiteral("GTC"));
    EXPECT_FALSE(request.triggerPrice());
    EXPECT_FALSE(request.referencePrice()); // only a stop order carries one
    EXPECT_FALSE(request.isReduceOnly());
    EXPECT_FALSE(request.clientOrderId());
    EXPECT_EQ(request.mode(), QStringLiteral("linear"));
    EXPECT_EQ(request.extra(),
              (QVariantMap{{"positionSide", "LONG"}, {"tp_trigger_price", 63000.0}, {"sl_trigger_price", 58000.0}}));

    // The placed order's row at once: new ids, both levels, the old open time.
    QVariantMap placed;
    for (const QVariantMap &row : service->futuresOpenOrders.value())
        if (row.value("orderId") == QStringLiteral("o-2"))
            placed = row;
    ASSERT_FALSE(placed.isEmpty());
    EXPECT_EQ(placed.value("clientOrderId"), QStringLiteral("link-2"));
    EXPECT_EQ(placed.value("takeProfitPrice").toDouble(), 63000.0);
    EXPECT_EQ(placed.value("stopLossPrice").toDouble(), 58000.0);
    EXPECT_EQ(placed.value("openTime").toLongLong(), 1690000000000);
    EXPECT_EQ(service->cueBook().pendingCues().size(), 1);
}

TEST_F(BybitFuturesTpSlTest, AConditionalOrderKeepsItsTriggerAndDirection)
{
    struct Case {
        const char *name;
        QVariant direction;
        std::optional<int> sent;
    };
    const QList<Case> cases{{"stored 2", "2", 2},
                            {"stored 1.0", 1.0, 1},
                            {"zero", 0, std::nullopt},
                            {"three", 3, std::nullopt},
                            {"absent", QVariant(), std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connector->submitted.clear();
        const QVariantMap stop = futuresOrder({{"type", "Market"},
                                               {"isPlan", true},
                                               {"price", QVariant()},
                                               {"triggerPrice", 61000.0},
                                               {"reduceOnly", true},
                                               {"currentPrice", 60500.0},
                                               {"triggerDirection", c.direction}});
        ASSERT_TRUE(drag(false, stop, 57000).success);
        const OrderRequest &request = connector->submitted.first();
        EXPECT_EQ(request.type(), OrderTypeKind::marketStopLoss);
        EXPECT_EQ(request.triggerPrice(), 61000.0);
        EXPECT_FALSE(request.price());
        EXPECT_FALSE(request.timeInForce());
        EXPECT_EQ(request.referencePrice(), 60500.0);
        EXPECT_TRUE(request.isReduceOnly());
        EXPECT_EQ(request.extra().value("sl_trigger_price").toDouble(), 57000.0);
        EXPECT_FALSE(request.extra().contains("tp_trigger_price"));
        if (c.sent)
            EXPECT_EQ(request.extra().value("bybitTriggerDirection").toInt(), *c.sent);
        else
            EXPECT_FALSE(request.extra().contains("bybitTriggerDirection"));
    }
    // A limit order never passes a direction.
    ASSERT_TRUE(drag(true, futuresOrder({{"triggerDirection", 2}}), 63000).success);
    EXPECT_FALSE(connector->submitted.last().extra().contains("bybitTriggerDirection"));
}

TEST_F(BybitFuturesTpSlTest, ChecksComeBeforeAnythingIsSent)
{
    struct Case {
        const char *name;
        QVariantMap row;
        const char *code;
        QString message;
    };
    const QList<Case> cases{
        {"no quantity", futuresOrder({{"baseQty", 0}, {"qty", QVariant()}}), "bybit-open-order-tpsl-qty-invalid",
         "Order quantity is invalid and cannot be used to modify take-profit/stop-loss"},
        {"limit without price", futuresOrder({{"price", QVariant()}, {"type", "Limit"}}),
         "bybit-open-order-tpsl-price-missing",
         "Original order price is invalid and cannot be used to modify take-profit/stop-loss"},
        {"stop without trigger", futuresOrder({{"isAlgo", true}, {"type", "Stop"}, {"price", QVariant()}}),
         "bybit-open-order-tpsl-trigger-missing",
         "Original conditional order is missing a trigger price and cannot be used to modify take-profit/stop-loss"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderResult result = drag(true, c.row, 63000);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.platform, QStringLiteral("ByBit"));
    }
    EXPECT_TRUE(connector->calls.isEmpty());
}

TEST_F(BybitFuturesTpSlTest, CancelAndPlacementFailuresAndAReplyWithoutIds)
{
    connector->cancelReply = OrderResult::fail("Cancel not confirmed", "ByBit", "cancel-failed");
    EXPECT_EQ(drag(true, futuresOrder(), 63000).code(), QStringLiteral("cancel-failed"));
    EXPECT_EQ(connector->calls, (QStringList{"cancelFutures"}));

    connector->calls.clear();
    connector->cancelReply = OrderResult::ok("ByBit");
    connector->submitReply = OrderResult::fail("Insufficient margin", "ByBit", "x");
    // Refused after the cancel: the original goes back once (refused as well here), and both are said.
    const OrderResult refused = drag(true, futuresOrder(), 63000);
    EXPECT_EQ(refused.code(), QStringLiteral("move-refused-original-lost"));
    EXPECT_TRUE(refused.message.value_or(QString()).contains(QStringLiteral("Insufficient margin")));
    EXPECT_EQ(connector->calls, (QStringList{"cancelFutures", "submitByKey", "submitByKey"}));

    // Placed, but the reply names no order: no row is made up; the refresh brings it.
    connector->calls.clear();
    connector->submitReply = OrderResult::ok("ByBit", QVariantMap{{"retCode", 0}});
    service->futuresOpenOrders.set({});
    EXPECT_TRUE(drag(true, futuresOrder(), 63000).success);
    EXPECT_TRUE(service->futuresOpenOrders.value().isEmpty());
    EXPECT_EQ(connector->calls, (QStringList{"cancelFutures", "submitByKey", "refreshFutures"}));
}

TEST(BybitFuturesTpSlRows, TheOptimisticRowTakesIdsFromTheReplyOrItsData)
{
    const QVariantMap row{{"orderId", "old"}, {"openTime", "0"}};
    const QVariantMap local = BybitTradeLineModify::optimisticOpenOrder(
        "id:1", "ByBit", row, QVariantMap{{"data", QVariantMap{{"orderId", " n-1 "}, {"clientOrderId", "c-1"}}}}, 0, 0,
        5, 7);
    EXPECT_EQ(local.value("orderId"), QStringLiteral("n-1"));
    EXPECT_EQ(local.value("clientOrderId"), QStringLiteral("c-1"));
    EXPECT_FALSE(local.contains("price"));
    EXPECT_EQ(local.value("stopPrice").toDouble(), 7.0);
    EXPECT_EQ(local.value("stopLossPrice").toDouble(), 0.0); // written even when 0
    EXPECT_EQ(local.value("tp").toDouble(), 5.0);
    EXPECT_GT(local.value("openTime").toLongLong(), 0);
}

} // namespace
