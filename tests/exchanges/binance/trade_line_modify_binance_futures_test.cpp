// Binance futures take-profit/stop-loss drags (protective orders replaced,
// pending groups changed in place) and the socket amends of a dragged limit
// line with their fallback rule.
#include "exchanges/binance/modify/binance_trade_line_modify.h"
#include "exchanges/binance/modify/binance_trade_line_modify_futures_tp_sl.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"
#include "tests/exchanges/binance/trade_line_modify_binance_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

QVariantMap with(QVariantMap row, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// The take-profit of a long position: a reduce-only algo order selling.
QVariantMap takeProfitOrder(const QVariantMap &changes = {})
{
    return with({{"platform", "Binance"},
                 {"accountKey", "id:1"},
                 {"symbol", "BTCUSDT"},
                 {"side", "SELL"},
                 {"positionSide", "LONG"},
                 {"type", "TAKE_PROFIT_MARKET"},
                 {"reduceOnly", true},
                 {"isAlgo", true},
                 {"algoId", "5001"},
                 {"clientAlgoId", "grp_tp"},
                 {"baseQty", 0.5},
                 {"takeProfitPrice", 70000.0},
                 {"stopPrice", 70000.0}},
                changes);
}

QVariantMap longPosition(const QVariantMap &changes = {})
{
    return with({{"platform", "Binance"},
                 {"accountKey", "id:1"},
                 {"symbol", "BTCUSDT"},
                 {"positionSide", "LONG"},
                 {"side", "BUY"},
                 {"qty", 2.0},
                 {"markPrice", 65000.0},
                 {"takeProfitPrice", 70000.0},
                 {"productType", "USDT-FUTURES"}},
                changes);
}

class BinanceFuturesTpSlTest : public BinanceModifyFixture {
protected:
    OrderResult drag(TradeLineTarget target, bool takeProfit, const QVariantMap &row, double price)
    {
        TradeLineTpSlChange change;
        change.account = *service->findAccount(key);
        change.accountKey = key;
        change.takeProfit = takeProfit;
        change.row = row;
        change.symbol = QStringLiteral("BTCUSDT");
        change.newPrice = price;
        change.platform = QStringLiteral("Binance");
        return runTask(BinanceTradeLineModify::modifyTpSl(target, change));
    }
    OrderResult dragOrder(bool takeProfit, const QVariantMap &row, double price)
    {
        return drag(TradeLineTarget::futuresOpenOrder, takeProfit, row, price);
    }
    OrderResult dragPosition(bool takeProfit, const QVariantMap &row, double price)
    {
        return drag(TradeLineTarget::futuresPosition, takeProfit, row, price);
    }
};

TEST_F(BinanceFuturesTpSlTest, AProtectiveOrderIsCancelledThenReplacedWithItsOwnIdentity)
{
    service->futuresOpenOrders.set({takeProfitOrder()});
    service->futuresPositions.set({longPosition()});
    const OrderResult result = dragOrder(true, takeProfitOrder(), 72000);

    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("placed-1"));
    ASSERT_EQ(connector->calls, (QStringList{"cancel", "submit"}));
    const QVariantMap &cancelled = connector->cancelled.first();
    EXPECT_EQ(cancelled.value("platform"), QStringLiteral("Binance"));
    EXPECT_TRUE(cancelled.value("disableGroupedCancel").toBool()); // only this order, never its group
    EXPECT_TRUE(cancelled.value("suppressTradeLineCancelOverride").toBool());
    EXPECT_EQ(cancelled.value("algoId"), QStringLiteral("5001"));

    const OrderRequest &request = connector->submitted.first();
    EXPECT_EQ(request.marketType(), OrderMarketType::futures);
    EXPECT_EQ(request.side(), OrderSide::sell);
    EXPECT_EQ(request.type(), OrderTypeKind::marketStopLoss);
    EXPECT_DOUBLE_EQ(request.quantity(), 0.5);
    EXPECT_EQ(request.triggerPrice(), 72000.0);
    EXPECT_EQ(request.referencePrice(), 65000.0); // the position's mark price
    EXPECT_FALSE(request.price());
    EXPECT_FALSE(request.timeInForce());
    EXPECT_TRUE(request.isReduceOnly());
    EXPECT_FALSE(request.clientOrderId()); // an algo order carries its id as "clientAlgoId"
    EXPECT_EQ(request.mode(), QStringLiteral("USDT-FUTURES"));
    EXPECT_EQ(request.extra(), (QVariantMap{{"algoOrderType", "TAKE_PROFIT_MARKET"},
                                            {"positionSide", "LONG"},
                                            {"clientAlgoId", "grp_tp"}}));

    // Shown at once: the order and the position carry the new price, with cues.
    EXPECT_EQ(service->futuresOpenOrders.value().first().value("takeProfitPrice").toDouble(), 72000.0);
    EXPECT_EQ(service->futuresPositions.value().first().value("takeProfitPrice").toDouble(), 72000.0);
    EXPECT_EQ(service->cueBook().pendingCues().size(), 2);
}

TEST_F(BinanceFuturesTpSlTest, ACloseAllOrderIsReplacedAsOneSoAGrownPositionStaysCovered)
{
    const QVariantMap closeAll = takeProfitOrder({{"reduceOnly", false}, {"closePosition", true}, {"baseQty", 0}});
    service->futuresOpenOrders.set({closeAll});
    service->futuresPositions.set({longPosition()});
    ASSERT_TRUE(dragOrder(true, closeAll, 72000).success);
    const OrderRequest &request = connector->submitted.first();
    EXPECT_EQ(request.extra().value("closePosition"), QVariant(true));
    EXPECT_DOUBLE_EQ(request.quantity(), 2.0); // the adapter drops it for a close-all order

    // A fixed-quantity protective order stays one.
    service->futuresOpenOrders.set({takeProfitOrder()});
    ASSERT_TRUE(dragOrder(true, takeProfitOrder(), 72000).success);
    EXPECT_FALSE(connector->submitted.last().extra().contains("closePosition"));
}

// The quantity is settled before the cancel: an order that cannot be
// replaced stays where it is.
TEST_F(BinanceFuturesTpSlTest, QuantityComesFromTheOrderThenThePositionAndIsCheckedBeforeTheCancel)
{
    const QVariantMap noBase = takeProfitOrder({{"baseQty", QVariant()}, {"qty", 0.3}});
    service->futuresOpenOrders.set({noBase});
    service->futuresPositions.set({longPosition({{"qty", 1.5}})});
    ASSERT_TRUE(dragOrder(true, noBase, 72000).success);
    EXPECT_DOUBLE_EQ(connector->submitted.last().quantity(), 1.5);

    service->futuresPositions.set({});
    ASSERT_TRUE(dragOrder(true, noBase, 72000).success);
    EXPECT_DOUBLE_EQ(connector->submitted.last().quantity(), 0.3);

    connector->calls.clear();
    const QVariantMap none = takeProfitOrder({{"baseQty", QVariant()}, {"qty", 0}});
    service->futuresOpenOrders.set({none});
    const OrderResult result = dragOrder(true, none, 72000);
    EXPECT_EQ(result.code(), QStringLiteral("binance-tpsl-qty-invalid"));
    EXPECT_EQ(result.message,
              QStringLiteral("Binance take-profit/stop-loss quantity is invalid and cannot be modified by drag"));
    EXPECT_TRUE(connector->calls.isEmpty());
}

TEST_F(BinanceFuturesTpSlTest, AFailedCancelStopsOnlyWhileTheOrderIsStillListed)
{
    connector->cancelReply = OrderResult::fail(QStringLiteral("Unknown order sent."), QStringLiteral("Binance"),
                                               QStringLiteral("cancel-failed"));
    // Triggered meanwhile: gone from the list, so the replacement is placed.
    service->futuresOpenOrders.set({});
    EXPECT_TRUE(dragOrder(true, takeProfitOrder(), 72000).success);
    EXPECT_EQ(connector->calls, (QStringList{"cancel", "submit"}));

    // Another take-profit of the symbol and side is listed: the cancel's failure stands.
    connector->calls.clear();
    service->futuresOpenOrders.set({takeProfitOrder({{"algoId", "6001"}, {"clientAlgoId", "other_tp"}})});
    const OrderResult result = dragOrder(true, takeProfitOrder(), 72000);
    EXPECT_EQ(result.code(), QStringLiteral("cancel-failed"));
    EXPECT_EQ(connector->calls, (QStringList{"cancel"}));
}

// A replacement refused after the cancel went through puts the original back
// (its trigger, side, size, a new id) and says both; an unknown outcome is
// never followed by a second order.
TEST_F(BinanceFuturesTpSlTest, ARefusedReplacementPutsTheOriginalBackAndSaysSo)
{
    const OrderResult refused = OrderResult::fail(QStringLiteral("Order would immediately trigger."),
                                                  QStringLiteral("Binance"), QStringLiteral("-2021"));
    const OrderResult unknown = OrderResult::fail(QStringLiteral("no answer"), QStringLiteral("Binance"),
                                                  OrderResult::outcomeUnknownCode());
    const OrderResult placed = OrderResult::ok(QStringLiteral("Binance"), QVariantMap{}, QStringLiteral("placed-2"));
    struct Case {
        const char *name;
        QList<OrderResult> replies;
        QStringList calls;
        QString code;
        const char *says;
    };
    const QList<Case> cases{
        {"restored",
         {refused, placed},
         {"cancel", "submit", "submit"},
         QStringLiteral("move-refused-original-restored"),
         "The exchange refused the moved order: Order would immediately trigger. The original order was placed again "
         "at 70000"},
        {"restore refused",
         {refused, refused},
         {"cancel", "submit", "submit"},
         QStringLiteral("move-refused-original-lost"),
         "Placing the original again at 70000 failed too"},
        {"restore unknown",
         {refused, unknown},
         {"cancel", "submit", "submit"},
         OrderResult::outcomeUnknownCode(),
         "it will not be sent again"},
        {"replacement unknown", {unknown}, {"cancel", "submit"}, OrderResult::outcomeUnknownCode(), "no answer"},
    };
    for (const Case &sample : cases) {
        connector->calls.clear();
        connector->submitted.clear();
        connector->submitReplies = sample.replies;
        service->futuresOpenOrders.set({takeProfitOrder()});
        service->futuresPositions.set({longPosition()});
        const OrderResult result = dragOrder(true, takeProfitOrder(), 66000);
        EXPECT_FALSE(result.success) << sample.name;
        EXPECT_EQ(connector->calls, sample.calls) << sample.name;
        EXPECT_EQ(result.code(), sample.code) << sample.name;
        EXPECT_TRUE(result.message.value_or(QString()).contains(QString::fromUtf8(sample.says)))
            << sample.name << ": " << result.message.value_or(QString()).toStdString();
        if (connector->submitted.size() < 2)
            continue;
        const OrderRequest &original = connector->submitted[1];
        EXPECT_EQ(original.triggerPrice(), 70000.0) << sample.name;
        EXPECT_EQ(original.side(), OrderSide::sell) << sample.name;
        EXPECT_DOUBLE_EQ(original.quantity(), 0.5) << sample.name;
        EXPECT_TRUE(original.isReduceOnly()) << sample.name;
        const QString newId = original.extra().value("clientAlgoId").toString();
        EXPECT_FALSE(newId.isEmpty()) << sample.name;
        EXPECT_NE(newId, QStringLiteral("grp_tp")) << sample.name << ": the original goes back under a new id";
    }
}

TEST_F(BinanceFuturesTpSlTest, AnOrderWithoutClientIdsGetsADragIdOfItsKind)
{
    const QVariantMap plain = takeProfitOrder({{"isAlgo", false},
                                               {"algoId", QVariant()},
                                               {"clientAlgoId", QVariant()},
                                               {"orderId", "77"},
                                               {"type", "STOP_MARKET"},
                                               {"takeProfitPrice", QVariant()},
                                               {"stopLossPrice", 60000.0}});
    service->futuresOpenOrders.set({plain});
    ASSERT_TRUE(dragOrder(false, plain, 61000).success);
    const OrderRequest &request = connector->submitted.first();
    EXPECT_EQ(request.clientOrderId(), QStringLiteral("lm_tpsl_drag_%1_sl").arg(clock->nowMs()));
    EXPECT_EQ(request.extra().value("algoOrderType"), QStringLiteral("STOP_MARKET"));
    EXPECT_FALSE(request.extra().contains("clientAlgoId"));
}

TEST_F(BinanceFuturesTpSlTest, APositionDragPicksTheProtectiveOrderOfItsSide)
{
    const QVariantMap longTp = takeProfitOrder({{"algoId", "1"}, {"clientAlgoId", "a_tp"}});
    const QVariantMap shortTp = takeProfitOrder({{"algoId", "2"},
                                                 {"clientAlgoId", "b_tp"},
                                                 {"side", "BUY"},
                                                 {"positionSide", "SHORT"},
                                                 {"takeProfitPrice", 50000.0}});
    service->futuresOpenOrders.set({longTp, shortTp});
    const QVariantMap shortPosition = longPosition(
        {{"positionSide", "SHORT"}, {"side", "SELL"}, {"takeProfitPrice", 50000.0}});
    service->futuresPositions.set({shortPosition});
    ASSERT_TRUE(dragPosition(true, shortPosition, 49000).success);
    EXPECT_EQ(connector->cancelled.first().value("algoId"), QStringLiteral("2"));
    EXPECT_EQ(connector->submitted.first().side(), OrderSide::buy);

    // Two on the same side: the one nearest the position's take-profit.
    const QVariantMap nearer = takeProfitOrder(
        {{"algoId", "3"}, {"clientAlgoId", "c_tp"}, {"takeProfitPrice", 69990.0}});
    const QVariantMap farther = takeProfitOrder(
        {{"algoId", "4"}, {"clientAlgoId", "d_tp"}, {"takeProfitPrice", 80000.0}});
    service->futuresOpenOrders.set({farther, nearer});
    ASSERT_TRUE(dragPosition(true, longPosition(), 71000).success);
    EXPECT_EQ(connector->cancelled.last().value("algoId"), QStringLiteral("3"));

    // The position's own algo id wins over any guess.
    ASSERT_TRUE(dragPosition(true, longPosition({{"tpAlgoId", "4"}}), 71000).success);
    EXPECT_EQ(connector->cancelled.last().value("algoId"), QStringLiteral("4"));
}

TEST_F(BinanceFuturesTpSlTest, APendingGroupTakesTheNewPriceWithoutAnExchangeCall)
{
    DeferredTpSlRegistration registration;
    registration.accountKey = key;
    registration.entrySide = OrderSide::buy;
    registration.groupId = QStringLiteral("lm_otsl_1");
    registration.mainClientOrderId = QStringLiteral("lm_otsl_1_main");
    registration.mainAlgoId = QStringLiteral("9001");
    registration.symbol = QStringLiteral("BTCUSDT");
    registration.takeProfitPrice = 70000;
    registration.stopLossPrice = 60000;
    BinanceDeferredTpSl::of(*service).registerGroup(registration);
    const QVariantMap entry{{"platform", "Binance"}, {"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"side", "BUY"},
                            {"type", "STOP_MARKET"}, {"algoId", "9001"},     {"isAlgo", true}};
    service->futuresOpenOrders.set({entry});

    const OrderResult result = dragOrder(true, entry, 71000);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("9001"));
    EXPECT_EQ(result.raw->value("pending"), QVariant(true));
    EXPECT_EQ(result.raw->value("takeProfitPrice").toDouble(), 71000.0);
    EXPECT_EQ(result.raw->value("stopLossPrice").toDouble(), 60000.0);
    EXPECT_TRUE(connector->calls.isEmpty());
    EXPECT_EQ(BinanceDeferredTpSl::of(*service).groups(key).first().takeProfitPrice, 71000.0);

    // A position whose stop-loss still waits in the group: found by symbol and side.
    ASSERT_TRUE(dragPosition(false, longPosition(), 61000).success);
    EXPECT_EQ(BinanceDeferredTpSl::of(*service).groups(key).first().stopLossPrice, 61000.0);
    EXPECT_TRUE(connector->calls.isEmpty());
}

TEST_F(BinanceFuturesTpSlTest, NothingToChangeIsTheTargetMissingFailureOfTheEntry)
{
    const QVariantMap entry{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"side", "BUY"}, {"orderId", "1"}};
    EXPECT_EQ(dragOrder(true, entry, 70000).code(), QStringLiteral("binance-open-order-tpsl-target-missing"));
    const OrderResult position = dragPosition(false, longPosition(), 60000);
    EXPECT_EQ(position.code(), QStringLiteral("binance-position-tpsl-target-missing"));
    EXPECT_EQ(position.message,
              QStringLiteral(
                  "No modifiable take-profit/stop-loss order was found. Refresh current orders and try again"));
    EXPECT_TRUE(connector->calls.isEmpty());
}

// ---- Socket amends of a dragged limit line ----

class BinanceFastAmendTest : public BinanceModifyFixture {
protected:
    TradeLineLimitModifyContext context(bool futures, const QVariantMap &row, double price = 64000)
    {
        TradeLineLimitModifyContext result;
        result.accountKey = key;
        result.account = *service->findAccount(key);
        result.row = row;
        result.newPrice = price;
        result.isFutures = futures;
        result.symbol = QStringLiteral("BTCUSDT");
        result.platform = QStringLiteral("Binance");
        result.platformUpper = QStringLiteral("BINANCE");
        result.quantity = 0.5;
        result.side = OrderSide::buy;
        result.timeInForce = QStringLiteral("GTC");
        result.positionSide = futures ? QStringLiteral("LONG") : QString();
        return result;
    }
    TradeLineFastPathResult amend(const TradeLineLimitModifyContext &context)
    {
        return runTask(BinanceTradeLineModify::tryFastModify(context));
    }
    static OrderResult replied(const QVariantMap &result)
    {
        return OrderResult::ok(QStringLiteral("Binance"),
                               QVariantMap{{"id", "r1"}, {"status", 200}, {"result", result}}, QStringLiteral("r1"));
    }
};

const QVariantMap kFuturesLimit{{"platform", "Binance"}, {"accountKey", "id:1"},     {"symbol", "BTCUSDT"},
                                {"orderId", "8001"},     {"clientOrderId", "cid-1"}, {"side", "BUY"},
                                {"type", "LIMIT"},       {"price", 63000.0},         {"baseQty", 0.5},
                                {"qty", 31500.0},        {"status", "NEW"}};

TEST_F(BinanceFastAmendTest, AFuturesLimitMovesByOrderModifyAndItsRowAtOnce)
{
    service->futuresOpenOrders.set({kFuturesLimit});
    connector->amendReply = replied({{"orderId", 8001}, {"status", "NEW"}, {"updateTime", qint64(1700000001234)}});
    const TradeLineFastPathResult fast = amend(context(true, kFuturesLimit));

    ASSERT_TRUE(fast.handled);
    EXPECT_TRUE(fast.result->success);
    ASSERT_EQ(connector->calls, (QStringList{"order.modify"}));
    const auto &change = connector->changes.first();
    EXPECT_EQ(change.orderId, QStringLiteral("8001"));
    EXPECT_EQ(change.clientOrderId, QStringLiteral("cid-1"));
    EXPECT_EQ(change.positionSide, QStringLiteral("LONG"));
    EXPECT_EQ(change.price, 64000.0);
    EXPECT_EQ(change.quantity, 0.5);
    EXPECT_EQ(change.symbol, QStringLiteral("BTCUSDT"));

    const QVariantMap row = service->futuresOpenOrders.value().first();
    EXPECT_EQ(row.value("price").toDouble(), 64000.0);
    EXPECT_EQ(row.value("baseQty").toDouble(), 0.5); // no "origQty" in the reply: the row's own
    EXPECT_EQ(row.value("qty").toDouble(), 32000.0); // quote value at the new price
    EXPECT_EQ(row.value("updateTime").toLongLong(), 1700000001234);
    EXPECT_EQ(service->cueBook().amendedPrices().size(), 1);
    EXPECT_EQ(service->lastWsOpenOrderUpdateAtMs(key), clock->nowMs());
}

TEST_F(BinanceFastAmendTest, ASpotCancelReplaceSwapsTheOldRowForTheNewOrder)
{
    const QVariantMap spot{{"platform", "Binance"},
                           {"accountKey", "id:1"},
                           {"symbol", "BTCUSDT"},
                           {"orderId", "100"},
                           {"clientOrderId", "cid-s"},
                           {"side", "BUY"},
                           {"type", "LIMIT"},
                           {"price", 63000.0},
                           {"qty", 0.5},
                           {"orderListId", -1},
                           {"note", "kept"}};
    service->spotOpenOrders.set({spot});
    connector->amendReply = replied({{"cancelResult", "SUCCESS"},
                                     {"newOrderResponse", QVariantMap{{"orderId", 101},
                                                                      {"clientOrderId", "cid-s"},
                                                                      {"status", "NEW"},
                                                                      {"origQty", "0.50000000"},
                                                                      {"transactTime", qint64(1700000002000)}}}});
    const TradeLineFastPathResult fast = amend(context(false, spot));
    ASSERT_TRUE(fast.handled && fast.result->success);
    ASSERT_EQ(connector->calls, (QStringList{"order.cancelReplace"}));
    EXPECT_EQ(connector->moves.first().orderId, QStringLiteral("100"));
    EXPECT_EQ(connector->moves.first().timeInForce, QStringLiteral("GTC"));

    const QList<QVariantMap> rows = service->spotOpenOrders.value();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("orderId").toString(), QStringLiteral("101"));
    EXPECT_EQ(rows.first().value("note"), QStringLiteral("kept"));
    EXPECT_EQ(rows.first().value("price").toDouble(), 64000.0);
    EXPECT_EQ(rows.first().value("time").toLongLong(), 1700000002000);
}

TEST_F(BinanceFastAmendTest, WhatTheFastPathLeavesAlone)
{
    TradeLineLimitModifyContext okx = context(true, kFuturesLimit);
    okx.platformUpper = QStringLiteral("OKX");
    EXPECT_FALSE(amend(okx).handled);
    TradeLineLimitModifyContext trigger = context(false, kFuturesLimit);
    trigger.isTriggerMain = true; // spot trigger orders go to the cancel-and-resubmit
    EXPECT_FALSE(amend(trigger).handled);
    EXPECT_TRUE(connector->calls.isEmpty());
}

// Only an amend Binance never acted on (the socket never carried it, or does
// not offer the operation: told by result codes) falls back to the
// cancel-and-resubmit; any other answer of Binance's is final whatever its
// words, and so is an unanswered amend: shown with its message, and the
// open orders are refreshed.
TEST_F(BinanceFastAmendTest, FailuresFallBackOnlyWhenTheAmendCouldNotBeTried)
{
    const auto errorReply = [](int code, const char *message) {
        return QVariantMap{{"id", "r1"}, {"status", 400}, {"error", QVariantMap{{"code", code}, {"msg", message}}}};
    };
    struct Case {
        const char *name;
        OrderResult result;
        bool fallsBack;
    };
    const QString b = QStringLiteral("Binance");
    const QList<Case> cases{
        {"an answer reading unknown method", OrderResult::fail("x", b, "r", errorReply(-1, "Unknown METHOD.")), false},
        {"an answer reading unknown variant", OrderResult::fail("x", b, "r", errorReply(-1100, "unknown variant `x`")),
         false},
        {"the socket does not offer the operation (-1020)",
         OrderResult::fail("x", b, "r", errorReply(-1020, "This operation is not supported.")), true},
        {"unknown order", OrderResult::fail("x", b, "r", errorReply(-2011, "Unknown order sent.")), false},
        {"price filter", OrderResult::fail("x", b, "r", errorReply(-1013, "Filter failure: PRICE_FILTER")), false},
        {"reply without error or status", OrderResult::fail("x", b, "r", QVariantMap{{"id", "r1"}}), false},
        {"no reply, no message", OrderResult::fail("", b, "r"), false},
        {"socket not ready",
         OrderResult::fail(i18n("order_ws_stream_not_established"), b, OrderResult::socketNotReadyCode()), true},
        {"socket not ready, any text", OrderResult::fail("x", b, OrderResult::socketNotReadyCode()), true},
        {"words of a missing address without its code",
         OrderResult::fail(i18n("order_ws_url_not_configured_keyword"), b, "r"), false},
        {"words of a handshake without its code", OrderResult::fail("WebSocket handshake failed", b, "r"), false},
        {"paused", OrderResult::fail(i18n("exchange_requests_paused", {{"platform", b}, {"seconds", "60"}}), b, "r"),
         false},
        {"timed out", OrderResult::fail(i18n("order_response_timeout_seconds", {{"seconds", "8"}}), b, "r"), false},
        {"own adapter failure",
         OrderResult::fail("Binance futures adapter is unavailable", b, "binance-futures-adapter-missing"), false},
        {"success", OrderResult::ok(b), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BinanceTradeLineModify::shouldFallbackToGenericModify(c.result), c.fallsBack);
    }

    service->futuresOpenOrders.set({kFuturesLimit});
    for (const Case &c : cases) {
        if (c.result.success)
            continue;
        SCOPED_TRACE(c.name);
        connector->calls.clear();
        connector->amendReply = c.result;
        const TradeLineFastPathResult fast = amend(context(true, kFuturesLimit));
        EXPECT_EQ(fast.handled, !c.fallsBack);
        if (fast.handled) {
            EXPECT_EQ(fast.result->message, c.result.message);
            EXPECT_EQ(connector->calls, (QStringList{"order.modify", "refreshFutures"}));
        } else {
            EXPECT_EQ(connector->calls, (QStringList{"order.modify"}));
        }
        EXPECT_EQ(service->futuresOpenOrders.value().first().value("price").toDouble(), 63000.0); // untouched
    }
}

TEST(BinanceFastAmendRules, ReplyRowsAndAmendedSpotQuantities)
{
    const QVariantMap spotReply{
        {"result", QVariantMap{{"cancelResult", "SUCCESS"}, {"newOrderResponse", QVariantMap{{"orderId", 2}}}}}};
    EXPECT_EQ(BinanceTradeLineModify::amendReplyRow(spotReply, false), (QVariantMap{{"orderId", 2}}));
    EXPECT_EQ(BinanceTradeLineModify::amendReplyRow(spotReply, true).value("cancelResult"), QStringLiteral("SUCCESS"));
    EXPECT_TRUE(BinanceTradeLineModify::amendReplyRow(QVariantMap{{"result", "x"}}, true).isEmpty());
    EXPECT_TRUE(BinanceTradeLineModify::amendReplyRow(std::nullopt, true).isEmpty());

    const QVariantMap row{{"qty", 0.5}, {"status", "PARTIALLY_FILLED"}};
    QVariantMap amended = BinanceTradeLineModify::amendedRow(row, {}, false, 10, 0.5, "IOC");
    EXPECT_EQ(amended.value("qty").toDouble(), 0.5);
    EXPECT_EQ(amended.value("status"), QStringLiteral("PARTIALLY_FILLED"));
    EXPECT_EQ(amended.value("timeInForce"), QStringLiteral("IOC"));
    amended = BinanceTradeLineModify::amendedRow({}, {{"origQty", "0.4"}}, true, 10, 0.5, "GTC");
    EXPECT_EQ(amended.value("baseQty").toDouble(), 0.4);
    EXPECT_EQ(amended.value("qty").toDouble(), 4.0);
    EXPECT_EQ(amended.value("status"), QStringLiteral("NEW"));
}

// Without a registered Binance adapter the real connector answers its own
// failure, which is final.
TEST(BinanceFastAmendConnector, AMissingAdapterIsAFinalFailure)
{
    ServiceLocator::instance().reset();
    auto clock = std::make_shared<FakeClock>();
    const auto previous = Clock::install(clock);
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    auto *cache = static_cast<FakeAccountCache *>(
        &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    cache->accounts.set({{{"id", "1"}, {"platform", "Binance"}, {"apiKey", "k"}, {"apiSecret", "s"}}});
    OrderService &service = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    service.registerAdapter(std::make_shared<FakeOrderAdapter>(QStringLiteral("Binance")), OrderMarketType::futures);

    TradeLineLimitModifyContext context;
    context.accountKey = QStringLiteral("id:1");
    context.account = *service.findAccount(context.accountKey);
    context.row = kFuturesLimit;
    context.isFutures = true;
    context.newPrice = 64000;
    context.quantity = 0.5;
    context.symbol = QStringLiteral("BTCUSDT");
    context.platformUpper = QStringLiteral("BINANCE");
    const TradeLineFastPathResult fast = runTask(BinanceTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(fast.handled);
    EXPECT_EQ(fast.result->code(), QStringLiteral("binance-futures-adapter-missing"));
    EXPECT_EQ(fast.result->message, QStringLiteral("Binance futures adapter is unavailable"));
    EXPECT_EQ(fast.result->platform, QStringLiteral("Binance"));
    ServiceLocator::instance().reset();
    testing_support::finishReleasedWork(); // the refresh the amend scheduled ends here
    Clock::install(previous);
}

} // namespace
