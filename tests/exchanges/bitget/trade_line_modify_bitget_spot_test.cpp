// Bitget spot modifications: the price grid as pure tables, then the
// cancel-replace and cancel-and-place paths over recording connector fakes.
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_row_prices.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_spot.h"
#include "tests/exchanges/bitget/trade_line_modify_bitget_support.h"

#include <gtest/gtest.h>

namespace {

using namespace bitget_modify_test;
using Spot = BitgetSpotTradeLineModify;
using testing_support::runTask;

TEST(BitgetSpotPriceGrid, DecimalCountsAndHints)
{
    struct Count {
        QVariant value;
        int decimals;
    };
    const QList<Count> counts{{"0.012300", 4}, {"1.50", 1}, {"25000", 0}, {"-3.5", -1}, {QVariant(), -1},
                              {" ", -1},       {"abc", -1}, {0.0123, 4},  {"7.", 0},    {"100.00", 0}};
    for (const Count &c : counts)
        EXPECT_EQ(Spot::decimalCount(c.value), c.decimals) << c.value.toString().toStdString();

    struct Hint {
        const char *name;
        int rowDecimals;
        std::optional<int> catalog;
        int chart;
        std::optional<int> hint;
    };
    const QList<Hint> hints{
        {"row decimals win", 4, std::nullopt, 2, 4},
        {"chart stands in for a whole-number row", 0, std::nullopt, 2, 2},
        {"catalog 0 skips the chart: no hint", 0, 0, 2, std::nullopt},
        {"catalog larger than the row", 1, 3, 2, 3},
        {"negative catalog lets the chart in", 1, -1, 2, 2},
        {"a row of two decimals keeps the chart out", 2, std::nullopt, 5, 2},
        {"nothing at all", -1, std::nullopt, -1, std::nullopt},
    };
    for (const Hint &h : hints)
        EXPECT_EQ(Spot::priceScaleHint(h.rowDecimals, h.catalog, h.chart), h.hint) << h.name;
    // Without a catalog or chart settings the row alone decides.
    EXPECT_EQ(Spot::priceScaleHintFromOrder({{"price", "100"}, {"takeProfitPrice", "0.012300"}, {"sl", "1.5"}}), 4);
}

TEST(BitgetSpotPriceGrid, AlignmentPutsADropOnTheGridAwayFromTheCurrentPrice)
{
    struct Case {
        std::optional<int> hint;
        double current;
        double target;
        double aligned;
    };
    const QList<Case> cases{
        {2, 100.00, 100.004, 100.01},
        {2, 100.00, 99.996, 99.99},
        {2, 100.00, 100.000005, 100.00},
        {2, 100.004, 100.006, 100.01},
        {2, 100.006, 100.004, 100.00},
        {2, 0, 123.456, 123.45},
        {2, 0.01, 0.004, 0.004}, // a move down to zero keeps the dropped price
        {4, 0.0123, 0.01234, 0.0124},
        // Values exactly on the grid stay where they were dropped.
        {2, 100.05, 100.01, 100.01},
        {2, 100.00, 100.02, 100.02},
        {2, 0, 100.01, 100.01},
        {1, 0.3, 0.7, 0.7},
        {4, 1.0, 1.0003, 1.0003},
        // A drop within one tick still moves one tick.
        {2, 100.00, 100.002, 100.01},
        {std::nullopt, 100, 100.123456, 100.123456},
        {2, 100, 0, 0},
        {2, 100, -5, -5},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(Spot::alignPrice(c.hint, c.current, c.target), c.aligned)
            << "hint " << c.hint.value_or(-1) << " current " << c.current << " target " << c.target;

    EXPECT_DOUBLE_EQ(Spot::truncateDecimals(2, 100.01), 100.01);
    EXPECT_DOUBLE_EQ(Spot::truncateDecimals(2, 100.019), 100.01);
    EXPECT_DOUBLE_EQ(Spot::truncateDecimals(2, -1.239), -1.23);
    EXPECT_DOUBLE_EQ(Spot::roundDecimals(2, 1.005000001), 1.01);
    EXPECT_DOUBLE_EQ(Spot::roundDecimals(0, -2.5), -3.0);
    EXPECT_DOUBLE_EQ(Spot::truncateDecimals(-1, 1.2345), 1.2345);
}

TEST(BitgetSpotRows, RemainingQuantityTypeKindAndPlanOrders)
{
    struct Case {
        const char *name;
        QVariantMap row;
        double remaining;
    };
    const QList<Case> cases{
        {"partly filled", {{"qty", "10"}, {"executedQty", "4"}}, 6},
        {"fully filled leaves nothing", {{"qty", 10}, {"executedQty", 10}}, 0},
        {"nothing filled", {{"qty", 10}}, 10},
        {"filledQty when executedQty is absent", {{"qty", 10}, {"filledQty", 2.5}}, 7.5},
        {"a present executedQty hides filledQty", {{"qty", 10}, {"executedQty", 0}, {"filledQty", 2}}, 10},
        {"no quantity", {{"executedQty", 1}}, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(Spot::remainingQuantity(c.row), c.remaining) << c.name;

    EXPECT_EQ(Spot::typeKind({{"price", 1}}), OrderTypeKind::limit);
    EXPECT_EQ(Spot::typeKind({}), OrderTypeKind::market);
    EXPECT_EQ(Spot::typeKind({{"price", 1}, {"triggerPrice", 2}}), OrderTypeKind::limitStopLoss);
    EXPECT_EQ(Spot::typeKind({{"stopPrice", 2}}), OrderTypeKind::marketStopLoss);
    // Only the order's own trigger makes a plan order, not a lone preset level.
    EXPECT_FALSE(Spot::isPlanOrder({{"price", 1}, {"takeProfitPrice", 2}}));
    EXPECT_TRUE(Spot::isPlanOrder({{"triggerPrice", "2"}}));
    EXPECT_FALSE(Spot::isPlanOrder({{"triggerPrice", 0}, {"stopPrice", 2}})); // a present 0 hides stopPrice
    EXPECT_TRUE(Spot::isPlanOrder({{"isPlan", true}}));
}

// A spot buy limit order at 100.25 with both preset levels.
QVariantMap spotOrder()
{
    return {{"platform", "Bitget"},     {"accountKey", "id:1"},    {"symbol", "btcusdt"},
            {"orderId", "500"},         {"clientOrderId", "c500"}, {"side", "BUY"},
            {"type", "LIMIT"},          {"price", "100.25"},       {"qty", "10"},
            {"takeProfitPrice", 110.0}, {"stopLossPrice", 90.0},   {"executeTakeProfitPrice", "110.5"}};
}

class BitgetSpotModifyTest : public BitgetModifyFixture {
protected:
    void SetUp() override
    {
        BitgetModifyFixture::SetUp();
        QVariantMap other = spotOrder();
        other.insert({{"orderId", "499"}, {"clientOrderId", "c499"}});
        service->spotOpenOrders.set({other, spotOrder()});
        log.replies.insert("replace",
                           OrderResult::ok("Bitget",
                                           QVariantMap{{"data", QVariantMap{{"orderId", "501"}, {"clientOid", "n501"}}},
                                                       {"__localNewPrice", 100.25},
                                                       {"__localNewSize", 6.0}},
                                           "rp"));
    }

    OrderResult update(const QVariantMap &row, double stopLoss, double takeProfit)
    {
        return runTask(
            BitgetTradeLineModify::updateSpotOpenOrderTpSl(kKey, row, QStringLiteral("btcusdt"), stopLoss, takeProfit));
    }
    OrderResult drag(bool takeProfit, const QVariantMap &row, double price)
    {
        return runTask(
            BitgetTradeLineModify::modifyTpSl(TradeLineTarget::spotOpenOrder, change(takeProfit, row, price)));
    }
    TradeLineFastPathResult limitDrag(const QVariantMap &row, double price, double quantity)
    {
        TradeLineLimitModifyContext context;
        context.accountKey = kKey;
        context.account = accountRow;
        context.row = row;
        context.newPrice = price;
        context.symbol = QStringLiteral("BTCUSDT");
        context.platform = QStringLiteral("Bitget");
        context.platformUpper = QStringLiteral("BITGET");
        context.quantity = quantity;
        return runTask(TradeLineModifiers::of("Bitget")->tryFastModify(context));
    }
};

TEST_F(BitgetSpotModifyTest, TpSlChangeChecksEverythingBeforeTheCancelReplace)
{
    QVariantMap filled = spotOrder();
    filled.insert("executedQty", "10");
    QVariantMap plan = spotOrder();
    plan.insert("triggerPrice", 99);
    struct Case {
        const char *name;
        QVariantMap row;
        double stopLoss;
        double takeProfit;
        const char *code;
        const char *message;
    };
    const QList<Case> cases{
        {"TP equal to the order price", spotOrder(), 90, 100.25, "bitget-spot-open-order-tp-direction-invalid",
         "Bitget spot buy-order take-profit price must be above order price 100.2500"},
        {"SL equal to the order price", spotOrder(), 100.25, 110, "bitget-spot-open-order-sl-direction-invalid",
         "Bitget spot buy-order stop-loss price must be below order price 100.2500"},
        {"a fully filled order is not placed again", filled, 90, 111, "bitget-spot-open-order-invalid",
         "Bitget spot order price or quantity is invalid and cannot be used to modify take-profit/stop-loss"},
        {"plan order", plan, 90, 111, "bitget-spot-plan-modify-unsupported",
         "Bitget spot plan orders do not support direct TP/SL modification on current orders"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderResult result = update(c.row, c.stopLoss, c.takeProfit);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_EQ(result.message, QString::fromUtf8(c.message));
    }
    QVariantMap sell = spotOrder();
    sell.insert("side", "SELL");
    // A sell order's take-profit lies below it and its stop-loss above; only a changed level is judged.
    EXPECT_EQ(update(sell, 95, 110).code(), QStringLiteral("bitget-spot-open-order-sl-direction-invalid"));
    EXPECT_EQ(update(sell, 101, 105).code(), QStringLiteral("bitget-spot-open-order-tp-direction-invalid"));

    // Aligned to within a hair of the current levels: nothing to send.
    const OrderResult noop = update(spotOrder(), 90, 110.000005);
    EXPECT_TRUE(noop.success);
    EXPECT_EQ(noop.requestId, QStringLiteral("bitget-spot-open-order-tpsl-noop"));
    EXPECT_EQ(noop.raw, (QVariantMap{{"success", true}}));
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(BitgetSpotModifyTest, APartlyFilledOrderIsReplacedWithWhatIsLeftAndTheRowKeepsItsPlace)
{
    QVariantMap row = spotOrder();
    row.insert("executedQty", "4");
    service->spotOpenOrders.mutate([&](QList<QVariantMap> &rows) { rows[1] = row; });
    // TP cleared (0), SL moved to a grid price.
    const OrderResult result = update(row, 95.004, 0);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(log.names(), QStringList{"replace"});
    const QVariantMap &args = log.calls[0].args;
    EXPECT_EQ(args.value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(args.value("orderId").toString(), QStringLiteral("500"));
    EXPECT_EQ(args.value("clientOrderId").toString(), QStringLiteral("c500"));
    EXPECT_EQ(args.value("price").toDouble(), 100.25);
    EXPECT_EQ(args.value("size").toDouble(), 6.0);
    EXPECT_EQ(args.value("hint").toInt(), 2);
    EXPECT_FALSE(args.value("takeProfit").isValid());
    EXPECT_EQ(args.value("stopLoss").toDouble(), 95.01); // up from 90, so rounded up
    EXPECT_EQ(args.value("takeProfitExecute").toDouble(), 110.5);
    EXPECT_FALSE(args.value("stopLossExecute").isValid());

    const QList<QVariantMap> rows = service->spotOpenOrders.value();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("orderId").toString(), QStringLiteral("499"));
    const QVariantMap &replaced = rows[1];
    EXPECT_EQ(replaced.value("orderId").toString(), QStringLiteral("501"));
    EXPECT_EQ(replaced.value("clientOrderId").toString(), QStringLiteral("n501"));
    EXPECT_EQ(replaced.value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(replaced.value("qty").toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(replaced.value("quoteQty").toDouble(), 601.5);
    EXPECT_EQ(replaced.value("takeProfitPrice").toDouble(), 0.0);
    EXPECT_EQ(replaced.value("stopLossPrice").toDouble(), 95.01);
    EXPECT_EQ(replaced.value("executeTakeProfitPrice").toDouble(), 110.5);
    EXPECT_TRUE(replaced.value("__localOptimisticAmend").toBool());
    EXPECT_EQ(service->lastWsOpenOrderUpdateAtMs(kKey), kNowMs);

    // A refused cancel-replace comes back unchanged and writes nothing.
    log.replies.insert("replace", OrderResult::fail("Bitget 错误: order status error", "Bitget", "r-9"));
    EXPECT_EQ(update(spotOrder(), 95.5, 0).code(), QStringLiteral("r-9"));
    EXPECT_EQ(service->spotOpenOrders.value()[1].value("orderId").toString(), QStringLiteral("501"));
}

TEST_F(BitgetSpotModifyTest, LimitPriceDragGoesOnTheGridWithTheRemainingQuantity)
{
    // A drop that does not reach the next tick sends nothing.
    TradeLineFastPathResult taken = limitDrag(spotOrder(), 100.250005, 10);
    ASSERT_TRUE(taken.handled);
    EXPECT_EQ(taken.result->code(), QStringLiteral("bitget-spot-price-unchanged-after-quantize"));
    EXPECT_EQ(taken.result->message, i18n("minimum_price_tick_not_reached_continue_dragging"));
    EXPECT_TRUE(log.calls.isEmpty());

    QVariantMap partly = spotOrder();
    partly.insert("executedQty", 4);
    taken = limitDrag(partly, 100.254, 10);
    ASSERT_TRUE(taken.result->success);
    ASSERT_EQ(log.names(), QStringList{"replace"});
    EXPECT_DOUBLE_EQ(log.calls[0].args.value("price").toDouble(), 100.26);
    EXPECT_EQ(log.calls[0].args.value("size").toDouble(), 6.0);
    EXPECT_EQ(log.calls[0].args.value("takeProfit").toDouble(), 110.0);
    EXPECT_EQ(log.calls[0].args.value("stopLoss").toDouble(), 90.0);
    EXPECT_EQ(service->spotOpenOrders.value()[1].value("orderId").toString(), QStringLiteral("501"));
    // The reply's aligned price carries the chart line.
    EXPECT_EQ(taken.result->raw->value("__localNewPrice").toDouble(), 100.25);

    // A fully filled order fails with the quantity code; nothing is sent.
    log.calls.clear();
    QVariantMap filled = spotOrder();
    filled.insert("executedQty", 10);
    taken = limitDrag(filled, 101, 10);
    EXPECT_EQ(taken.result->code(), QStringLiteral("bitget-spot-qty-invalid"));
    EXPECT_TRUE(log.calls.isEmpty());

    // Spot trigger orders are left to the cancel-and-resubmit.
    for (const QVariantMap &more :
         {QVariantMap{{"triggerPrice", "99"}}, QVariantMap{{"isPlan", true}}, QVariantMap{{"stopPrice", 98}}}) {
        QVariantMap trigger = spotOrder();
        trigger.insert(more);
        EXPECT_FALSE(limitDrag(trigger, 101, 10).handled);
    }
    // A lone preset level is no trigger.
    QVariantMap loneTp = spotOrder();
    loneTp.remove("stopLossPrice");
    EXPECT_TRUE(limitDrag(loneTp, 101, 10).handled);
}

TEST_F(BitgetSpotModifyTest, DraggedTpSlLinesByOrderKind)
{
    // A limit order with only a take-profit is no plan order: its stop-loss is added through the cancel-replace.
    QVariantMap loneTp = spotOrder();
    loneTp.remove("stopLossPrice");
    ASSERT_TRUE(drag(false, loneTp, 95).success);
    ASSERT_EQ(log.names(), QStringList{"replace"});
    EXPECT_EQ(log.calls[0].args.value("stopLoss").toDouble(), 95.0);
    EXPECT_EQ(log.calls[0].args.value("takeProfit").toDouble(), 110.0);

    // A plan order's own trigger refuses it.
    log.calls.clear();
    QVariantMap plan = spotOrder();
    plan.insert("triggerPrice", 99);
    const OrderResult refused = drag(true, plan, 115);
    EXPECT_EQ(refused.code(), QStringLiteral("bitget-spot-trigger-main-tpsl-unsupported"));
    EXPECT_EQ(refused.platform, QStringLiteral("Bitget"));

    struct Case {
        const char *name;
        QVariantMap more;
        const char *code;
    };
    const QList<Case> cases{
        {"fully filled", {{"executedQty", 10}}, "bitget-spot-qty-invalid"},
        {"no side", {{"side", " "}}, "bitget-spot-side-invalid"},
    };
    for (const Case &c : cases) {
        QVariantMap row = spotOrder();
        row.insert(c.more);
        EXPECT_EQ(drag(true, row, 115).code(), QLatin1String(c.code)) << c.name;
    }
    EXPECT_EQ(drag(true, spotOrder(), 110).requestId, QStringLiteral("bitget-spot-open-order-tpsl-noop"));
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(BitgetSpotModifyTest, AMarketKindOrderIsCancelledThenPlacedWithTheLevelsAsExtras)
{
    QVariantMap market = spotOrder();
    market.remove("price");
    market.insert({{"type", "MARKET"}, {"timeInForce", " IOC "}, {"executedQty", 3}});
    const OrderResult result = drag(false, market, 88);
    ASSERT_TRUE(result.success);
    ASSERT_EQ(log.names(), (QStringList{"cancel", "submit"}));
    EXPECT_TRUE(log.calls[0].args.value("suppressTradeLineCancelOverride").toBool());
    const OrderRequest &request = *log.calls[1].request;
    EXPECT_EQ(request.marketType(), OrderMarketType::spot);
    EXPECT_EQ(request.symbol(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(request.type(), OrderTypeKind::market);
    EXPECT_EQ(request.side(), OrderSide::buy);
    EXPECT_EQ(request.quantity(), 7.0);
    EXPECT_FALSE(request.price().has_value());
    EXPECT_FALSE(request.triggerPrice().has_value());
    EXPECT_EQ(request.timeInForce(), QStringLiteral("IOC"));
    EXPECT_EQ(request.clientOrderId(), QStringLiteral("lm_spot_tpsl_drag_%1_sl").arg(kNowMs));
    EXPECT_EQ(request.extra(), (QVariantMap{{"tp_trigger_price", 110.0}, {"sl_trigger_price", 88.0}}));
    EXPECT_FALSE(request.reduceOnly().has_value());

    // A refused cancel places nothing.
    log.calls.clear();
    service->spotOpenOrders.set({market});
    log.replies.insert("cancel", OrderResult::fail("Order does not exist", "Bitget", "x"));
    const OrderResult failed = drag(true, market, 120);
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.code().isEmpty());
    EXPECT_EQ(failed.platform, QStringLiteral("Bitget"));
    EXPECT_EQ(log.names(), QStringList{"cancel"});
}

} // namespace
