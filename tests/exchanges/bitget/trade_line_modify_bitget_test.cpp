// Bitget futures modifications over recording connector fakes: which amend a
// row gets, the exact request fields, failures and their codes, the rows and
// markers written afterwards, and the order of cancels and placements.
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_row_prices.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_futures.h"
#include "tests/exchanges/bitget/trade_line_modify_bitget_support.h"

#include <gtest/gtest.h>

namespace {

using namespace bitget_modify_test;
using testing_support::runTask;

// A plain futures limit order with both preset levels.
QVariantMap limitOrder()
{
    return {{"platform", "Bitget"},
            {"accountKey", "id:1"},
            {"symbol", "BTCUSDT"},
            {"orderId", "100"},
            {"clientOrderId", "c100"},
            {"productType", "USDT-FUTURES"},
            {"marginCoin", "USDT"},
            {"type", "LIMIT"},
            {"side", "BUY"},
            {"positionSide", "LONG"},
            {"tradeSide", "open"},
            {"price", 100.0},
            {"qty", "2"},
            {"takeProfitPrice", 120.0},
            {"stopLossPrice", 90.0}};
}

// A plan order that opens at a limit price when triggered.
QVariantMap planOrder()
{
    QVariantMap row = limitOrder();
    row.insert({{"orderId", "200"},
                {"clientOrderId", "c200"},
                {"isPlan", true},
                {"type", "LIMIT"},
                {"planType", "normal_plan"},
                {"triggerPrice", 105.0},
                {"triggerType", "mark_price"}});
    return row;
}

// A reduce-only take-profit order protecting the long position.
QVariantMap protectiveTakeProfit()
{
    return {{"platform", "Bitget"},         {"accountKey", "id:1"},
            {"symbol", "BTCUSDT"},          {"orderId", "300"},
            {"clientOrderId", "c300"},      {"productType", "USDT-FUTURES"},
            {"type", "TAKE_PROFIT_MARKET"}, {"side", "SELL"},
            {"positionSide", "LONG"},       {"reduceOnly", true},
            {"triggerPrice", 130.0},        {"qty", "2"},
            {"planType", "profit_plan"}};
}

class BitgetFuturesModifyTest : public BitgetModifyFixture {
protected:
    OrderResult drag(bool takeProfit, const QVariantMap &row, double price)
    {
        return runTask(
            BitgetTradeLineModify::modifyTpSl(TradeLineTarget::futuresOpenOrder, change(takeProfit, row, price)));
    }
    OrderResult dragPosition(bool takeProfit, const QVariantMap &position, double price)
    {
        return runTask(
            BitgetTradeLineModify::modifyTpSl(TradeLineTarget::futuresPosition, change(takeProfit, position, price)));
    }
};

TEST(BitgetRowTests, TriggerMainAndProtectiveOrders)
{
    struct Case {
        const char *name;
        QVariantMap row;
        bool protective;
        bool triggerMain;
    };
    const QVariantMap plain{{"platform", "Bitget"}, {"type", "LIMIT"}, {"price", 100}};
    const auto with = [&](QVariantMap row, const QVariantMap &more) {
        row.insert(more);
        return row;
    };
    const QList<Case> cases{
        {"plain limit", plain, false, false},
        {"isPlan", with(plain, {{"isPlan", true}}), false, true},
        {"isAlgo", with(plain, {{"isAlgo", true}}), false, true},
        {"isPlan as text does not count", with(plain, {{"isPlan", "true"}}), false, false},
        {"own trigger price", with(plain, {{"triggerPrice", "105"}}), false, true},
        {"lone preset take-profit reads as a trigger", with(plain, {{"takeProfitPrice", 120}}), false, true},
        {"both preset levels", with(plain, {{"takeProfitPrice", 120}, {"stopLossPrice", 90}}), false, false},
        {"reduce-only take-profit", with(plain, {{"reduceOnly", true}, {"type", "TAKE_PROFIT_MARKET"}}), true, false},
        {"close-position stop", with(plain, {{"closePosition", true}, {"type", "STOP_MARKET"}, {"triggerPrice", 90}}),
         true, false},
        {"other platform", with(plain, {{"platform", "Binance"}, {"isPlan", true}}), false, false},
        {"platform spelled loosely", with(plain, {{"platform", " bitget "}, {"isPlan", true}}), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BitgetTradeLineModify::isProtectiveTpSlOrder(c.row), c.protective);
        EXPECT_EQ(BitgetTradeLineModify::isTriggerMainOrder(c.row), c.triggerMain);
    }
}

TEST_F(BitgetFuturesModifyTest, InPlaceAmendPicksTheAmendByTheRowAndSendsBothLevels)
{
    QVariantMap limitStop = protectiveTakeProfit();
    limitStop.insert({{"type", "TAKE_PROFIT_LIMIT"}, {"price", 129.5}, {"qty", 0}, {"baseQty", "1.5"}});
    struct Case {
        const char *name;
        QVariantMap row;
        double stopLoss;
        double takeProfit;
        const char *call;
        QVariantMap expected;
    };
    const QList<Case> cases{
        {"plain limit: preset amend, a level of 0 clears it",
         limitOrder(),
         0,
         125,
         "preset",
         {{"orderId", "100"},
          {"clientOrderId", "c100"},
          {"productType", "USDT-FUTURES"},
          {"marginCoin", "USDT"},
          {"symbol", "BTCUSDT"},
          {"takeProfit", 125.0},
          {"stopLoss", 0.0}}},
        {"negative level is none", limitOrder(), -3, 125, "preset", {{"stopLoss", 0.0}}},
        {"plan order: trigger, price and size sent again",
         planOrder(),
         95,
         125,
         "plan",
         {{"orderId", "200"},
          {"planType", "normal_plan"},
          {"triggerPriceType", "mark_price"},
          {"limit", true},
          {"newTriggerPrice", 105.0},
          {"newPrice", 100.0},
          {"newSize", 2.0},
          {"takeProfit", 125.0},
          {"stopLoss", 95.0}}},
        {"protective market TP: trigger = TP, no execute price",
         protectiveTakeProfit(),
         0,
         135,
         "tpsl",
         {{"orderId", "300"},
          {"triggerPrice", 135.0},
          {"executePrice", 0.0},
          {"size", "2"},
          {"triggerPriceType", "fill_price"}}},
        {"protective limit stop: trigger = SL without TP, execute at its price, base quantity",
         limitStop,
         128,
         0,
         "tpsl",
         {{"triggerPrice", 128.0}, {"executePrice", 129.5}, {"size", "1.5"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.calls.clear();
        service->futuresOpenOrders.set({c.row});
        const OrderResult result = runTask(BitgetTradeLineModify::updateOpenOrderTpSl(kKey, c.row,
                                                                                      QStringLiteral("BTCUSDT"),
                                                                                      c.stopLoss, c.takeProfit));
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        ASSERT_EQ(log.names(), QStringList{QLatin1String(c.call)});
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(log.calls[0].args.value(it.key()), it.value()) << it.key().toStdString();
        // The listed row shows the levels at once, marked as amended locally, under its ids.
        const QVariantMap row = service->futuresOpenOrders.value().first();
        EXPECT_TRUE(row.value("__localOptimisticAmend").toBool());
        EXPECT_EQ(row.value("orderId"), c.row.value("orderId"));
        EXPECT_EQ(row.value("takeProfitPrice").toDouble(), std::max(c.takeProfit, 0.0));
        EXPECT_EQ(row.value("stopLossPrice").toDouble(), std::max(c.stopLoss, 0.0));
        EXPECT_EQ(row.value("updateTime").toLongLong(), kNowMs);
    }
    EXPECT_EQ(service->lastWsOpenOrderUpdateAtMs(kKey), kNowMs);
}

TEST_F(BitgetFuturesModifyTest, InPlaceAmendRefusals)
{
    QVariantMap noMode = limitOrder();
    noMode.remove("productType");
    struct Case {
        const char *name;
        QString key;
        QVariantMap row;
        bool adapter;
        const char *code;
        const char *message;
        const char *platform;
    };
    const QList<Case> cases{
        {"unknown account", "id:9", limitOrder(), true, "account-not-found", "Account not found", ""},
        {"no Bitget futures adapter", kKey, limitOrder(), false, "bitget-futures-adapter-missing",
         "Bitget futures adapter is unavailable", "Bitget"},
        {"no product type", kKey, noMode, true, "bitget-product-type-missing",
         "Missing Bitget productType, unable to modify take-profit/stop-loss", "Bitget"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connector->futuresAdapter = c.adapter;
        const OrderResult result = runTask(
            BitgetTradeLineModify::updateOpenOrderTpSl(c.key, c.row, QStringLiteral("BTCUSDT"), 90, 120));
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_EQ(result.message, QString::fromUtf8(c.message));
        EXPECT_EQ(result.platform, QLatin1String(c.platform));
    }
    EXPECT_TRUE(log.calls.isEmpty());

    // A refused amend comes back unchanged and leaves the list alone.
    connector->futuresAdapter = true;
    service->futuresOpenOrders.set({limitOrder()});
    log.replies.insert("preset", OrderResult::fail("Bitget 错误: 40768 Order does not exist", "Bitget", "r-1"));
    const OrderResult refused = runTask(
        BitgetTradeLineModify::updateOpenOrderTpSl(kKey, limitOrder(), QStringLiteral("BTCUSDT"), 90, 121));
    EXPECT_EQ(refused.code(), QStringLiteral("r-1"));
    EXPECT_EQ(service->futuresOpenOrders.value().first(), limitOrder());
}

TEST_F(BitgetFuturesModifyTest, DraggingATakeProfitOfALimitOrderAmendsItWithTheCurrentStopLoss)
{
    service->futuresOpenOrders.set({limitOrder()});
    const OrderResult result = drag(true, limitOrder(), 126);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(log.names(), QStringList{"preset"});
    EXPECT_EQ(log.calls[0].args.value("takeProfit").toDouble(), 126.0);
    EXPECT_EQ(log.calls[0].args.value("stopLoss").toDouble(), 90.0);
    const QVariantMap row = service->futuresOpenOrders.value().first();
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("100"));
    EXPECT_EQ(row.value("takeProfitPrice").toDouble(), 126.0);
    EXPECT_EQ(row.value("stopLossPrice").toDouble(), 90.0);

    // A plan order's TP/SL go through the plan amend, the trigger unchanged.
    log.calls.clear();
    ASSERT_TRUE(drag(false, planOrder(), 93).success);
    ASSERT_EQ(log.names(), QStringList{"plan"});
    EXPECT_EQ(log.calls[0].args.value("newTriggerPrice").toDouble(), 105.0);
    EXPECT_EQ(log.calls[0].args.value("stopLoss").toDouble(), 93.0);
    EXPECT_EQ(log.calls[0].args.value("takeProfit").toDouble(), 120.0);
}

TEST_F(BitgetFuturesModifyTest, ATriggerOrderWithoutTheBitgetTagIsCancelledAndPlacedAgain)
{
    QVariantMap row = planOrder();
    row.remove("platform");
    row.insert("algoOrderType", " STOP_LIMIT ");
    service->futuresOpenOrders.set({row});
    const OrderResult result = drag(true, row, 127);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(log.names(), (QStringList{"cancel", "submit"}));
    EXPECT_TRUE(log.calls[0].args.value("suppressTradeLineCancelOverride").toBool());
    EXPECT_EQ(log.calls[0].args.value("platform").toString(), QStringLiteral("Bitget"));
    const OrderRequest &request = *log.calls[1].request;
    EXPECT_EQ(request.type(), OrderTypeKind::limitStopLoss);
    EXPECT_EQ(request.side(), OrderSide::buy);
    EXPECT_EQ(request.quantity(), 2.0);
    EXPECT_EQ(request.price(), 100.0);
    EXPECT_EQ(request.triggerPrice(), 105.0);
    EXPECT_EQ(request.timeInForce(), QStringLiteral("GTC"));
    EXPECT_EQ(request.mode(), QStringLiteral("USDT-FUTURES"));
    EXPECT_FALSE(request.clientOrderId().has_value());
    EXPECT_EQ(request.extra(), (QVariantMap{{"positionSide", "LONG"},
                                            {"tp_trigger_price", 127.0},
                                            {"sl_trigger_price", 90.0},
                                            {"tradeSide", "open"},
                                            {"algoOrderType", "STOP_LIMIT"}}));

    // A placement refused after the cancel puts the original back once (here refused too: said so); no row is written.
    log.calls.clear();
    service->futuresOpenOrders.set({row});
    log.replies.insert("submit", OrderResult::fail("Bitget 错误: 40762 balance", "Bitget", "s-1"));
    EXPECT_EQ(drag(true, row, 127).code(), QStringLiteral("move-refused-original-lost"));
    EXPECT_EQ(log.names(), (QStringList{"cancel", "submit", "submit"}));
    EXPECT_TRUE(service->futuresOpenOrders.value().isEmpty());

    // A failed cancel ends it with the old order standing; nothing is placed.
    log.calls.clear();
    service->futuresOpenOrders.set({row});
    log.replies.insert("cancel", OrderResult::fail("Order not found", "Bitget", "x"));
    EXPECT_FALSE(drag(true, row, 127).success);
    EXPECT_EQ(log.names(), QStringList{"cancel"});
    EXPECT_EQ(service->futuresOpenOrders.value(), QList<QVariantMap>{row});
}

TEST_F(BitgetFuturesModifyTest, PrimaryOrderChecksRunBeforeAnythingIsSent)
{
    const auto with = [](QVariantMap row, const QVariantMap &more) {
        row.insert(more);
        return row;
    };
    QVariantMap noQty = limitOrder();
    noQty.remove("qty");
    QVariantMap noPrice = limitOrder();
    noPrice.remove("price");
    QVariantMap stopWithoutTrigger = with(limitOrder(), {{"isAlgo", true}, {"type", "STOP_MARKET"}});
    stopWithoutTrigger.remove("takeProfitPrice"); // both levels present: no lone level reads as trigger
    struct Case {
        const char *name;
        QVariantMap row;
        const char *code;
    };
    const QList<Case> cases{
        {"no quantity", noQty, "bitget-open-order-tpsl-qty-invalid"},
        {"limit without price", noPrice, "bitget-open-order-tpsl-price-missing"},
        {"stop without trigger", with(stopWithoutTrigger, {{"takeProfitPrice", 120}}),
         "bitget-open-order-tpsl-trigger-missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderResult result = drag(true, c.row, 130);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_EQ(result.platform, QStringLiteral("Bitget"));
    }
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(BitgetFuturesModifyTest, ARefusedProtectiveAmendIsCancelledAndPlacedAgain)
{
    service->futuresOpenOrders.set({protectiveTakeProfit()});
    log.replies.insert("tpsl", OrderResult::fail("Bitget 错误: 43011 rejected", "Bitget", "r-2"));
    log.replies.insert("submit",
                       OrderResult::ok("Bitget", QVariantMap{{"data", QVariantMap{{"orderId", "301"}}}}, "s"));
    const OrderResult result = drag(true, protectiveTakeProfit(), 140);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(log.names(), (QStringList{"tpsl", "cancel", "submit"}));
    const OrderRequest &request = *log.calls[2].request;
    EXPECT_EQ(request.side(), OrderSide::sell);
    EXPECT_EQ(request.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(request.triggerPrice(), 140.0);
    EXPECT_FALSE(request.price().has_value());
    EXPECT_EQ(request.reduceOnly(), true);
    EXPECT_EQ(request.quantity(), 2.0);
    EXPECT_FALSE(request.timeInForce().has_value());
    EXPECT_EQ(request.extra(), (QVariantMap{{"algoOrderType", "TAKE_PROFIT_MARKET"}, {"positionSide", "LONG"}}));
    // The new order shows at once, submitted.
    const std::optional<QVariantMap> row = listed(service->futuresOpenOrders, "orderId", "301");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value("status").toString(), QStringLiteral("SUBMITTED"));
    EXPECT_EQ(row->value("triggerPrice").toDouble(), 140.0);
    EXPECT_EQ(row->value("takeProfitPrice").toDouble(), 140.0);
    EXPECT_EQ(row->value("stopLossPrice").toDouble(), 0.0);
    EXPECT_FALSE(listed(service->futuresOpenOrders, "orderId", "300").has_value());

    // Without Bitget's own adapter it goes straight to cancel and place.
    log.calls.clear();
    connector->futuresAdapter = false;
    service->futuresOpenOrders.set({protectiveTakeProfit()});
    ASSERT_TRUE(drag(true, protectiveTakeProfit(), 140).success);
    EXPECT_EQ(log.names(), (QStringList{"cancel", "submit"}));
}

TEST_F(BitgetFuturesModifyTest, APositionTakeProfitWithoutOrderPlacesANewOneSizedByTheAbsoluteQuantity)
{
    const QVariantMap shortPosition{{"platform", "Bitget"},          {"accountKey", kKey},
                                    {"symbol", "BTCUSDT"},           {"side", "SELL"},
                                    {"positionSide", "SHORT"},       {"qty", -2},
                                    {"productType", "USDT-FUTURES"}, {"currentPrice", 101.5}};
    service->futuresPositions.set({shortPosition});
    const OrderResult result = dragPosition(true, shortPosition, 95);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(log.names(), QStringList{"submit"});
    const OrderRequest &request = *log.calls[0].request;
    EXPECT_EQ(request.quantity(), 2.0);
    EXPECT_EQ(request.side(), OrderSide::buy);
    EXPECT_EQ(request.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(request.referencePrice(), 101.5);
    EXPECT_EQ(request.triggerPrice(), 95.0);
    EXPECT_EQ(request.reduceOnly(), true);
    EXPECT_EQ(request.mode(), QStringLiteral("USDT-FUTURES"));
    EXPECT_EQ(request.extra(), (QVariantMap{{"algoOrderType", "TAKE_PROFIT_MARKET"}, {"positionSide", "SHORT"}}));
    // The position shows the new level at once; no open-order row is added.
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(service->futuresPositions.value().first()), 95.0);
    EXPECT_TRUE(service->futuresOpenOrders.value().isEmpty());

    QVariantMap flat = shortPosition;
    flat.insert("qty", 0);
    log.calls.clear();
    EXPECT_EQ(dragPosition(false, flat, 105).code(), QStringLiteral("bitget-position-tpsl-qty-invalid"));
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(BitgetFuturesModifyTest, APositionDragAmendsTheFirstMatchingProtectiveOrder)
{
    const QVariantMap longPosition{{"platform", "Bitget"},         {"accountKey", kKey},
                                   {"symbol", "BTCUSDT"},          {"side", "BUY"},
                                   {"positionSide", "LONG"},       {"qty", 2},
                                   {"productType", "USDT-FUTURES"}};
    QVariantMap second = protectiveTakeProfit();
    second.insert({{"orderId", "302"}, {"clientOrderId", "c302"}});
    QVariantMap stop = protectiveTakeProfit();
    stop.insert({{"orderId", "303"}, {"type", "STOP_MARKET"}, {"clientOrderId", "c303"}});
    QVariantMap otherSymbol = protectiveTakeProfit();
    otherSymbol.insert({{"orderId", "304"}, {"clientOrderId", "c304"}, {"symbol", "ETHUSDT"}});
    service->futuresOpenOrders.set({otherSymbol, stop, protectiveTakeProfit(), second});
    service->futuresPositions.set({longPosition});
    ASSERT_TRUE(dragPosition(true, longPosition, 150).success);
    ASSERT_EQ(log.names(), QStringList{"tpsl"});
    EXPECT_EQ(log.calls[0].args.value("orderId").toString(), QStringLiteral("300"));
    EXPECT_EQ(log.calls[0].args.value("triggerPrice").toDouble(), 150.0);
    EXPECT_EQ(listed(service->futuresOpenOrders, "orderId", "300")->value("takeProfitPrice").toDouble(), 150.0);
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(service->futuresPositions.value().first()), 150.0);

    // A protective order without a size, dragged through a short position,
    // is placed again with the position's size as a positive number.
    QVariantMap sizeless = protectiveTakeProfit();
    sizeless.insert({{"orderId", "305"}, {"clientOrderId", "c305"}, {"positionSide", "SHORT"}, {"qty", 0}});
    sizeless.remove("side");
    const QVariantMap shortPosition{{"platform", "Bitget"}, {"accountKey", kKey},      {"symbol", "BTCUSDT"},
                                    {"side", "SELL"},       {"positionSide", "SHORT"}, {"qty", "-3"}};
    service->futuresOpenOrders.set({sizeless});
    connector->futuresAdapter = false;
    log.calls.clear();
    ASSERT_TRUE(dragPosition(true, shortPosition, 80).success);
    ASSERT_EQ(log.names(), (QStringList{"cancel", "submit"}));
    EXPECT_EQ(log.calls[1].request->quantity(), 3.0);
    EXPECT_EQ(log.calls[1].request->side(), OrderSide::buy);
}

TEST_F(BitgetFuturesModifyTest, FastPathAmendsEveryFuturesOrderAndItsAnswerIsFinal)
{
    TradeLineLimitModifyContext context;
    context.accountKey = kKey;
    context.account = accountRow;
    context.row = limitOrder();
    context.newPrice = 101;
    context.isFutures = true;
    context.symbol = QStringLiteral("BTCUSDT");
    context.platform = QStringLiteral("Bitget");
    context.platformUpper = QStringLiteral("BITGET");
    context.quantity = 2;
    service->futuresOpenOrders.set({limitOrder()});
    log.replies.insert("limit", OrderResult::ok("Bitget",
                                                QVariantMap{{"__localNewClientOid", "lm_mod_1700000000000_7"},
                                                            {"__localNewPrice", 101.5},
                                                            {"__localNewSize", 2.0}},
                                                "m"));
    TradeLineFastPathResult taken = runTask(TradeLineModifiers::of("Bitget")->tryFastModify(context));
    ASSERT_TRUE(taken.handled);
    ASSERT_TRUE(taken.result->success);
    ASSERT_EQ(log.names(), QStringList{"limit"});
    EXPECT_EQ(log.calls[0].args.value("newPrice").toDouble(), 101.0);
    EXPECT_EQ(log.calls[0].args.value("newSize").toDouble(), 2.0);
    EXPECT_EQ(log.calls[0].args.value("takeProfit").toDouble(), 120.0);
    EXPECT_EQ(log.calls[0].args.value("stopLoss").toDouble(), 90.0);
    // The old row leaves; the re-issued order takes its place with the aligned price.
    ASSERT_EQ(service->futuresOpenOrders.value().size(), 1);
    const QVariantMap row = service->futuresOpenOrders.value().first();
    EXPECT_EQ(row.value("orderId").toString(), QString());
    EXPECT_EQ(row.value("clientOrderId").toString(), QStringLiteral("lm_mod_1700000000000_7"));
    EXPECT_EQ(row.value("price").toDouble(), 101.5);
    EXPECT_EQ(row.value("quoteQty").toDouble(), 203.0);
    EXPECT_EQ(row.value("status").toString(), QStringLiteral("SUBMITTED"));
    EXPECT_TRUE(row.value("__localOptimisticAmend").toBool());
    EXPECT_EQ(row.value("side").toString(), QStringLiteral("BUY"));

    // A refused amend is final: nothing is cancelled, the list stays.
    log.calls.clear();
    service->futuresOpenOrders.set({limitOrder()});
    log.replies.insert("limit", OrderResult::fail("Bitget 错误: 40768 Order does not exist", "Bitget", "r-3"));
    taken = runTask(TradeLineModifiers::of("Bitget")->tryFastModify(context));
    ASSERT_TRUE(taken.handled);
    EXPECT_EQ(taken.result->code(), QStringLiteral("r-3"));
    EXPECT_EQ(log.names(), QStringList{"limit"});
    EXPECT_EQ(service->futuresOpenOrders.value().first(), limitOrder());

    // A plan order's trigger moves under the same ids; its limit price stays.
    log.calls.clear();
    context.row = planOrder();
    context.typeKind = OrderTypeKind::limitStopLoss;
    context.newPrice = 107;
    service->futuresOpenOrders.set({planOrder()});
    taken = runTask(TradeLineModifiers::of("Bitget")->tryFastModify(context));
    ASSERT_TRUE(taken.result->success);
    ASSERT_EQ(log.names(), QStringList{"plan"});
    EXPECT_EQ(log.calls[0].args.value("newTriggerPrice").toDouble(), 107.0);
    EXPECT_EQ(log.calls[0].args.value("newPrice").toDouble(), 100.0);
    EXPECT_EQ(log.calls[0].args.value("limit").toBool(), true);
    const QVariantMap plan = service->futuresOpenOrders.value().first();
    EXPECT_EQ(plan.value("orderId").toString(), QStringLiteral("200"));
    EXPECT_EQ(plan.value("triggerPrice").toDouble(), 107.0);
    EXPECT_EQ(plan.value("price").toDouble(), 100.0);

    // Without a product type it fails and is not resubmitted.
    log.calls.clear();
    context.row.remove("productType");
    taken = runTask(TradeLineModifiers::of("Bitget")->tryFastModify(context));
    ASSERT_TRUE(taken.handled);
    EXPECT_EQ(taken.result->code(), QStringLiteral("bitget-product-type-missing"));
    EXPECT_EQ(taken.result->message, QStringLiteral("Missing Bitget productType, unable to modify conditional order"));
    EXPECT_TRUE(log.calls.isEmpty());

    // Another exchange's order is left to its own paths.
    context.platformUpper = QStringLiteral("OKX");
    EXPECT_FALSE(runTask(TradeLineModifiers::of("Bitget")->tryFastModify(context)).handled);
}

} // namespace
