// Bybit spot order groups: identity, the main order of a group, the inline
// amend with its cues, and the group replacement (cancel, main order, legs).
#include "exchanges/bybit/modify/bybit_trade_line_modify.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify_spot_group.h"
#include "tests/exchanges/bybit/trade_line_modify_bybit_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;
using Group = BybitSpotGroupModify;

const QString kGroup = QStringLiteral("lm_spot_tpsl_1699999999000");

QVariantMap with(QVariantMap row, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

QVariantMap spotRow(const QString &clientId, const QString &orderId, const QVariantMap &changes = {})
{
    return with({{"platform", "ByBit"},
                 {"accountKey", "id:1"},
                 {"symbol", "BTCUSDT"},
                 {"clientOrderId", clientId},
                 {"orderId", orderId}},
                changes);
}

QVariantMap mainOrder(const QVariantMap &changes = {})
{
    return spotRow(kGroup + "_main", "m1",
                   with({{"side", "Buy"}, {"type", "Limit"}, {"price", 100.0}, {"qty", 1.0}, {"status", "NEW"}},
                        changes));
}

QVariantMap takeProfitLeg(const QVariantMap &changes = {})
{
    return spotRow(kGroup + "_tp", "t1",
                   with({{"side", "Sell"}, {"triggerPrice", 120.0}, {"qty", 1.0}, {"isTpSl", true}}, changes));
}

QVariantMap stopLossLeg(const QVariantMap &changes = {})
{
    return spotRow(kGroup + "_sl", "s1",
                   with({{"side", "Sell"}, {"triggerPrice", 90.0}, {"qty", 1.0}, {"isTpSl", true}}, changes));
}

class BybitSpotGroupTest : public BybitModifyFixture {
protected:
    OrderResult drag(bool takeProfit, const QVariantMap &row, double price)
    {
        return runTask(
            BybitTradeLineModify::modifyTpSl(TradeLineTarget::spotOpenOrder, change(takeProfit, row, price)));
    }
    TradeLineFastPathResult dragPrice(const QVariantMap &row, double price, bool futures = false)
    {
        TradeLineLimitModifyContext context;
        context.accountKey = key;
        context.account = *service->findAccount(key);
        context.row = row;
        context.newPrice = price;
        context.isFutures = futures;
        context.symbol = QStringLiteral("BTCUSDT");
        context.platform = QStringLiteral("ByBit");
        context.platformUpper = QStringLiteral("BYBIT");
        return runTask(BybitTradeLineModify::tryFastModify(context));
    }
    QString nextGroup() const { return QStringLiteral("lm_spot_tpsl_") + QString::number(clock->nowMicros(), 36); }
    std::optional<QVariantMap> listedRow(const QString &clientId) const
    {
        for (const QVariantMap &row : service->spotOpenOrders.value())
            if (row.value("clientOrderId").toString() == clientId)
                return row;
        return std::nullopt;
    }
};

// A take-profit drag on a group with both legs: one group cancel, then the
// main order, the take-profit leg at the new price and the stop-loss leg at
// its old price, all under the new group id, and the new main order's row.
TEST_F(BybitSpotGroupTest, ATakeProfitDragReplacesAGroupWithBothLegs)
{
    service->spotOpenOrders.set({mainOrder(), takeProfitLeg(), stopLossLeg()});
    connector->submitReplies = {
        OrderResult::ok(QStringLiteral("ByBit"),
                        QVariantMap{{"data", QVariantMap{{"orderId", "m2"}, {"orderLinkId", nextGroup() + "_main"}}}},
                        QStringLiteral("main-placed"))};
    const OrderResult result = drag(true, takeProfitLeg(), 125);

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("main-placed"));
    EXPECT_EQ(result.raw->value("__localNewPrice").toDouble(), 100.0);
    EXPECT_EQ(connector->calls, (QStringList{"cancelSpot", "submit", "submit", "submit", "refreshSpot"}));

    const QVariantMap &cancel = connector->cancelled.first();
    EXPECT_EQ(cancel.value("clientOrderId").toString(), kGroup + "_main");
    EXPECT_EQ(cancel.value("platform"), QStringLiteral("ByBit"));
    EXPECT_TRUE(cancel.value("suppressTradeLineCancelOverride").toBool());
    EXPECT_TRUE(cancel.value("suppressSpotSnapshotRefresh").toBool());
    const QVariantList members = cancel.value("groupedOrders").toList();
    EXPECT_EQ(members.size(), 3);
    for (const QVariant &member : members)
        EXPECT_TRUE(member.toMap().value("suppressSpotSnapshotRefresh").toBool());

    const QString g2 = nextGroup();
    const OrderRequest &main = connector->submitted[0];
    EXPECT_EQ(main.clientOrderId(), g2 + "_main");
    EXPECT_EQ(main.side(), OrderSide::buy);
    EXPECT_EQ(main.type(), OrderTypeKind::limit);
    EXPECT_EQ(main.price(), 100.0);
    EXPECT_DOUBLE_EQ(main.quantity(), 1.0);
    EXPECT_EQ(main.timeInForce(), QStringLiteral("GTC"));
    EXPECT_FALSE(main.triggerPrice());
    EXPECT_TRUE(main.extra().isEmpty());
    const OrderRequest &tp = connector->submitted[1];
    EXPECT_EQ(tp.clientOrderId(), g2 + "_tp");
    EXPECT_EQ(tp.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(tp.side(), OrderSide::sell);
    EXPECT_EQ(tp.triggerPrice(), 125.0);
    EXPECT_DOUBLE_EQ(tp.quantity(), 1.0);
    EXPECT_FALSE(tp.price());
    EXPECT_FALSE(tp.timeInForce());
    EXPECT_EQ(tp.extra().value("bybitSpotOrderFilter"), QStringLiteral("StopOrder"));
    EXPECT_EQ(tp.extra().value("bybitTriggerDirection").toInt(), 1); // above the order price
    const OrderRequest &sl = connector->submitted[2];
    EXPECT_EQ(sl.clientOrderId(), g2 + "_sl");
    EXPECT_EQ(sl.triggerPrice(), 90.0);
    EXPECT_EQ(sl.side(), OrderSide::sell);
    EXPECT_EQ(sl.extra().value("bybitTriggerDirection").toInt(), 2);

    const std::optional<QVariantMap> local = listedRow(g2 + "_main");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->value("groupedOrderCount").toInt(), 3);
    EXPECT_EQ(local->value("__localOptimisticAmend"), QVariant(true));
    EXPECT_EQ(local->value("orderId").toString(), QStringLiteral("m2"));
    EXPECT_EQ(local->value("groupKey").toString(), g2);
    EXPECT_EQ(local->value("takeProfitPrice").toDouble(), 125.0);
    EXPECT_EQ(local->value("stopLossPrice").toDouble(), 90.0);
    EXPECT_EQ(local->value("status").toString(), QStringLiteral("NEW"));
    EXPECT_EQ(local->value("quoteQty").toDouble(), 100.0);
    EXPECT_EQ(service->cueBook().pendingCues().size(), 2); // both levels were given
}

TEST_F(BybitSpotGroupTest, ClearedLegsAreNotPlacedAgain)
{
    service->spotOpenOrders.set({mainOrder(), takeProfitLeg(), stopLossLeg()});
    ASSERT_TRUE(runTask(BybitTradeLineModify::updateSpotOpenOrderTpSl(key, mainOrder(), "BTCUSDT", 88, 0)).success);
    ASSERT_EQ(connector->submitted.size(), 2);
    EXPECT_EQ(connector->submitted[1].clientOrderId(), nextGroup() + "_sl");
    EXPECT_EQ(connector->submitted[1].triggerPrice(), 88.0);
    EXPECT_EQ(listedRow(nextGroup() + "_main")->value("groupedOrderCount").toInt(), 2);
}

TEST_F(BybitSpotGroupTest, ASellGroupPlacesBuyLegsAndSourceLegsKeepTheirFilterAndDirection)
{
    const QVariantMap sell = mainOrder({{"side", "sell"}});
    service->spotOpenOrders.set(
        {sell,
         takeProfitLeg(
             {{"side", "Buy"}, {"triggerPrice", 80.0}, {"triggerDirection", "2"}, {"planType", "TAKE_PROFIT"}}),
         stopLossLeg({{"side", "Buy"}, {"triggerPrice", 110.0}, {"orderFilter", "tpslOrder"}})});
    ASSERT_TRUE(drag(false, sell, 112).success);
    const OrderRequest &main = connector->submitted[0];
    EXPECT_EQ(main.side(), OrderSide::sell);
    const OrderRequest &tp = connector->submitted[1];
    EXPECT_EQ(tp.side(), OrderSide::buy);
    EXPECT_EQ(tp.extra().value("bybitTriggerDirection").toInt(), 2);                  // stored direction kept
    EXPECT_EQ(tp.extra().value("bybitSpotOrderFilter"), QStringLiteral("tpslOrder")); // its plan type
    const OrderRequest &sl = connector->submitted[2];
    EXPECT_EQ(sl.triggerPrice(), 112.0);
    EXPECT_EQ(sl.extra().value("bybitSpotOrderFilter"), QStringLiteral("tpslOrder"));
    EXPECT_EQ(sl.extra().value("bybitTriggerDirection").toInt(), 1);
}

// Refusals come before any request: the group stays as it is.
TEST_F(BybitSpotGroupTest, RefusedReplacementsSendNothing)
{
    struct Case {
        const char *name;
        QVariantMap main;
        const char *code;
        QString message;
    };
    const QList<Case> cases{
        {"fully filled", mainOrder({{"executedQty", 1.0}}), "bybit-spot-open-order-qty-invalid",
         "The remaining order quantity is invalid, unable to modify take profit / stop loss"},
        {"no side", mainOrder({{"side", ""}}), "bybit-spot-open-order-side-invalid",
         "Missing account, trading pair, or side information, unable to modify take profit / stop loss"},
        {"neither price nor trigger", mainOrder({{"price", QVariant()}}), "bybit-spot-open-order-price-missing",
         "Original order price is invalid and cannot be used to modify the order"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->spotOpenOrders.set({c.main, takeProfitLeg()});
        const OrderResult result = drag(true, c.main, 125);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.platform, QStringLiteral("ByBit"));
    }
    // Only the legs are left: nothing is placed in the main order's stead.
    service->spotOpenOrders.set({takeProfitLeg(), stopLossLeg()});
    EXPECT_EQ(drag(true, takeProfitLeg(), 125).code(), QStringLiteral("bybit-spot-open-order-main-missing"));
    EXPECT_TRUE(connector->calls.isEmpty());
}

TEST_F(BybitSpotGroupTest, APartlyFilledMainIsPlacedAgainWithWhatRemains)
{
    const QVariantMap partly = mainOrder({{"executedQty", "0.25"}});
    service->spotOpenOrders.set({partly, takeProfitLeg()});
    ASSERT_TRUE(drag(true, partly, 125).success);
    for (const OrderRequest &request : connector->submitted)
        EXPECT_DOUBLE_EQ(request.quantity(), 0.75);
}

TEST_F(BybitSpotGroupTest, FailuresAfterTheCancelEndTheReplacementWhereTheyHappen)
{
    service->spotOpenOrders.set({mainOrder(), takeProfitLeg(), stopLossLeg()});
    connector->cancelReply = OrderResult::fail("partly cancelled", "ByBit", "cancel-spot-group-failed");
    EXPECT_EQ(drag(true, takeProfitLeg(), 125).code(), QStringLiteral("cancel-spot-group-failed"));
    EXPECT_EQ(connector->calls, (QStringList{"cancelSpot"}));

    connector->calls.clear();
    connector->cancelReply = OrderResult::ok("ByBit");
    connector->submitReplies = {OrderResult::ok("ByBit"), OrderResult::fail("Insufficient balance", "ByBit", "x")};
    const OrderResult leg = drag(true, takeProfitLeg(), 125);
    EXPECT_EQ(leg.message, QStringLiteral("Insufficient balance"));
    EXPECT_EQ(connector->calls, (QStringList{"cancelSpot", "submit", "submit", "refreshSpot"})); // no stop-loss leg
    EXPECT_FALSE(listedRow(nextGroup() + "_main"));
}

TEST_F(BybitSpotGroupTest, AMainOrderWithoutLegsIsAmendedInPlace)
{
    const QVariantMap inlineMain = mainOrder({{"takeProfitPrice", 120.0}, {"tp", 120.0}});
    service->spotOpenOrders.set({inlineMain, spotRow("other", "o1", {{"price", 50.0}})});
    connector->amendReply = {{"success", true}, {"retCode", 0}};
    const OrderResult result = drag(true, inlineMain, 125);

    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("bybit-spot-order-amend"));
    EXPECT_EQ(result.platform, QStringLiteral("Bybit"));
    EXPECT_FALSE(result.raw->contains("__localNewPrice"));
    EXPECT_EQ(connector->calls, (QStringList{"amend", "refreshSpot"}));
    const ByBitService::SpotAmend &amend = connector->amends.first();
    EXPECT_EQ(amend.takeProfit, 125.0);
    EXPECT_EQ(amend.stopLoss, 0.0); // the removal of a stop-loss that is not there
    EXPECT_FALSE(amend.price);
    EXPECT_FALSE(amend.triggerPrice);
    EXPECT_EQ(connector->amendApiKeys.first(), QStringLiteral("key-1"));

    const std::optional<QVariantMap> row = listedRow(kGroup + "_main");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("__localOptimisticAmend"), QVariant(true));
    EXPECT_EQ(row->value("takeProfitPrice").toDouble(), 125.0);
    EXPECT_EQ(service->cueBook().pendingCues().size(), 1); // the unchanged stop-loss sets none
}

TEST_F(BybitSpotGroupTest, ARefusedAmendUndoesItsCuesAndReplacesNothing)
{
    const QVariantMap inlineMain = mainOrder({{"takeProfitPrice", 120.0}});
    service->spotOpenOrders.set({inlineMain});
    connector->amendReply = {{"success", false}, {"message", "Bybit error: 170213 Order does not exist."}};
    const OrderResult result = drag(true, inlineMain, 125);
    EXPECT_EQ(result.code(), QStringLiteral("bybit-spot-open-order-amend-failed"));
    EXPECT_EQ(result.message, QStringLiteral("Bybit error: 170213 Order does not exist."));
    EXPECT_TRUE(service->cueBook().pendingCues().isEmpty());
    EXPECT_EQ(connector->calls, (QStringList{"amend"}));
    EXPECT_EQ(listedRow(kGroup + "_main")->value("takeProfitPrice").toDouble(), 120.0);

    connector->amendReply = {{"success", false}};
    EXPECT_EQ(drag(true, inlineMain, 125).message, QStringLiteral("Failed to modify order"));
}

// A price drag of a Bybit spot line ends here, amended or replaced, never
// handed to the cancel-and-resubmit.
TEST_F(BybitSpotGroupTest, PriceDragsAmendOrReplaceTheMainOrder)
{
    const QVariantMap plain = mainOrder({{"takeProfitPrice", 120.0}});
    service->spotOpenOrders.set({plain});
    TradeLineFastPathResult fast = dragPrice(plain, 101);
    ASSERT_TRUE(fast.handled && fast.result->success);
    EXPECT_EQ(connector->amends.last().price, 101.0);
    EXPECT_FALSE(connector->amends.last().takeProfit); // the inline exits stay
    EXPECT_EQ(listedRow(kGroup + "_main")->value("price").toDouble(), 101.0);
    EXPECT_EQ(listedRow(kGroup + "_main")->value("quoteQty").toDouble(), 101.0);

    const QVariantMap conditional = mainOrder({{"price", 99.0}, {"triggerPrice", 98.0}});
    service->spotOpenOrders.set({conditional});
    ASSERT_TRUE(dragPrice(conditional, 97).handled);
    EXPECT_EQ(connector->amends.last().triggerPrice, 97.0);
    EXPECT_FALSE(connector->amends.last().price);

    // With legs: replaced; a limit-stop main order moves its trigger and keeps its price.
    connector->calls.clear();
    service->spotOpenOrders.set({conditional, stopLossLeg({{"triggerPrice", 80.0}})});
    fast = dragPrice(stopLossLeg({{"triggerPrice", 80.0}}), 97);
    ASSERT_TRUE(fast.handled && fast.result->success);
    EXPECT_EQ(connector->calls, (QStringList{"cancelSpot", "submit", "submit", "refreshSpot"}));
    const OrderRequest &main = connector->submitted[connector->submitted.size() - 2];
    EXPECT_EQ(main.type(), OrderTypeKind::limitStopLoss);
    EXPECT_EQ(main.triggerPrice(), 97.0);
    EXPECT_EQ(main.price(), 99.0);
    EXPECT_EQ(main.extra().value("bybitSpotOrderFilter"), QStringLiteral("StopOrder"));
    EXPECT_EQ(fast.result->raw->value("__localNewPrice").toDouble(), 97.0);
    EXPECT_EQ(listedRow(nextGroup() + "_main")->value("status").toString(), QStringLiteral("UNTRIGGERED"));

    // A refused amend is final too.
    connector->amendReply = {{"success", false}, {"message", "price out of range"}};
    service->spotOpenOrders.set({plain});
    fast = dragPrice(plain, 101);
    EXPECT_TRUE(fast.handled);
    EXPECT_EQ(fast.result->code(), QStringLiteral("bybit-spot-open-order-amend-failed"));

    EXPECT_FALSE(dragPrice(plain, 101, true).handled); // futures: the cancel-and-resubmit
    TradeLineLimitModifyContext other;
    other.platformUpper = QStringLiteral("OKX");
    EXPECT_FALSE(runTask(BybitTradeLineModify::tryFastModify(other)).handled);
}

TEST_F(BybitSpotGroupTest, AnUnknownAccountFailsWithoutPlatform)
{
    TradeLineLimitModifyContext context;
    context.accountKey = QStringLiteral("id:9");
    context.platformUpper = QStringLiteral("BYBIT");
    context.row = mainOrder();
    context.symbol = QStringLiteral("BTCUSDT");
    context.newPrice = 101;
    const TradeLineFastPathResult fast = runTask(BybitTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(fast.handled);
    EXPECT_EQ(fast.result->code(), QStringLiteral("account-not-found"));
    EXPECT_TRUE(fast.result->platform.isEmpty());
    EXPECT_TRUE(connector->calls.isEmpty());
}

TEST_F(BybitSpotGroupTest, TheMainOrderOfAGroupCarriesItsLegsPrices)
{
    // From the grouped orders of a row.
    QVariantMap grouped = mainOrder();
    grouped.insert("groupedOrders", QVariantList{mainOrder(), takeProfitLeg(), stopLossLeg()});
    QVariantMap main = Group::resolveMainOrder(*service, key, grouped, "btcusdt");
    EXPECT_EQ(main.value("orderId").toString(), QStringLiteral("m1"));
    EXPECT_EQ(main.value("takeProfitPrice").toDouble(), 120.0);
    EXPECT_EQ(main.value("sl").toDouble(), 90.0);
    EXPECT_EQ(main.value("groupKey").toString(), kGroup);
    EXPECT_EQ(main.value("groupedOrders").toList().size(), 3);
    EXPECT_FALSE(Group::canAmendInline(main));

    // From a leg whose main order is listed; an upper-case group key is the same group;
    // rows of another account, symbol or group stay out; the live row wins over the copy.
    service->spotOpenOrders.set({mainOrder({{"groupKey", kGroup.toUpper()}, {"price", 101.0}}),
                                 spotRow(kGroup + "_main", "x1", {{"accountKey", "id:2"}}),
                                 spotRow(kGroup + "_tp", "x2", {{"symbol", "ETHUSDT"}}),
                                 spotRow("lm_spot_tpsl_5_main", "x3")});
    main = Group::resolveMainOrder(*service, key, takeProfitLeg(), "BTCUSDT");
    EXPECT_EQ(main.value("orderId").toString(), QStringLiteral("m1"));
    EXPECT_EQ(main.value("price").toDouble(), 101.0);
    EXPECT_EQ(main.value("groupedOrders").toList().size(), 2);

    // A row of no group is its own main order under a fresh millisecond id.
    main = Group::resolveMainOrder(*service, key, spotRow("plain", "p1", {{"price", 5.0}}), "BTCUSDT");
    EXPECT_EQ(main.value("orderId").toString(), QStringLiteral("p1"));
    EXPECT_EQ(main.value("groupKey").toString(), QStringLiteral("lm_spot_tpsl_%1").arg(clock->nowMs()));
    EXPECT_TRUE(main.value("groupedOrders").toList().isEmpty());
    EXPECT_TRUE(Group::canAmendInline(main));
}

TEST(BybitSpotGroupRules, IdentityDirectionFilterAndNumbers)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US")); // the type labels are read in English
    EXPECT_EQ(Group::ownGroupId({{"clientOrderId", " LM_SPOT_TPSL_abc_TP "}}), QStringLiteral("lm_spot_tpsl_abc"));
    EXPECT_EQ(Group::ownGroupId({{"orderLinkId", "lm_spot_tpsl_9_main"}}), QStringLiteral("lm_spot_tpsl_9"));
    EXPECT_EQ(Group::ownGroupId({{"groupKey", "lm_spot_tpsl_7_main"}}), QStringLiteral("lm_spot_tpsl_7_main"));
    EXPECT_EQ(Group::ownGroupId({{"clientOrderId", "lm_spot_tpsl_9_x"}}), QString());
    EXPECT_EQ(Group::ownGroupId({{"groupedOrders", QVariantList{QVariantMap{{"orderLinkId", "lm_spot_tpsl_4_sl"}}}}}),
              QStringLiteral("lm_spot_tpsl_4"));
    EXPECT_FALSE(Group::canAmendInline({{"symbol", "BTCUSDT"}}));
    EXPECT_FALSE(Group::canAmendInline({{"orderId", "1"}, {"isTpSl", true}}));

    EXPECT_EQ(Group::triggerDirection(100, 101), 1);
    EXPECT_EQ(Group::triggerDirection(100, 99), 2);
    EXPECT_FALSE(Group::triggerDirection(100, 100.000000001));
    EXPECT_FALSE(Group::triggerDirection(0, 99));
    EXPECT_EQ(Group::orderFilter({{"orderFilter", " OrderFilterX "}}), QStringLiteral("OrderFilterX"));
    EXPECT_EQ(Group::orderFilter({{"planType", "PartialStopLoss"}}), QStringLiteral("StopOrder")); // no "STOP_LOSS"
    EXPECT_EQ(Group::orderFilter({{"planType", "STOP_LOSS"}}), QStringLiteral("tpslOrder"));
    EXPECT_EQ(Group::orderFilter({{"typeLabel", "Limit / Take profit"}}), QStringLiteral("tpslOrder"));
    EXPECT_EQ(Group::orderFilter({}), QStringLiteral("StopOrder"));
    EXPECT_EQ(Group::toInt(2.9), 2);
    EXPECT_EQ(Group::toInt(" 2 "), 2);
    EXPECT_EQ(Group::toInt("x"), 0);
    EXPECT_EQ(Group::spotTypeKind({{"price", 1}, {"triggerPrice", 2}}), OrderTypeKind::limitStopLoss);
    EXPECT_EQ(Group::spotTypeKind({{"stopPrice", 2}}), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(Group::remainingQuantity({{"qty", 1}, {"executedQty", 1}}), 0.0);
    EXPECT_EQ(Group::remainingQuantity({{"qty", 1}, {"executedQty", QVariant()}, {"filledQty", 0.5}}), 0.5);
}

} // namespace
