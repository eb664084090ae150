// The home data list's row rules: futures sub-tabs per exchange, the
// open-order assembly (HTX attachment, Binance groups, stable places), the
// pending edits and pending TP/SL values on the fake clock, the spot merge
// and trade rows, balances and the position summary.

#include "core/exchange_kit/row_readers.h"
#include "core/trading/data_list/futures_open_order_assembly.h"
#include "core/trading/data_list/futures_open_order_classification.h"
#include "core/trading/data_list/home_data_list_controller.h"
#include "core/trading/data_list/spot_order_rows.h"
#include "tests/core/trading/trading_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using Classification = FuturesOpenOrderClassification;
using Assembly = FuturesOpenOrderAssembly;

namespace {

QStringList values(const QList<QVariantMap> &rows, const char *key)
{
    QStringList list;
    for (const QVariantMap &r : rows)
        list.append(RowReaders::text(r.value(QLatin1String(key))));
    return list;
}

class HomeDataListRowsTest : public OrderServiceFixture {};

struct SubTabCase {
    const char *name;
    QVariantMap row;
    int expected;
};

TEST_F(HomeDataListRowsTest, SubTabsFollowEachExchangesRules)
{
    const QList<SubTabCase> cases{
        {"binance limit", row({{"platform", "Binance"}, {"type", "LIMIT"}}), 0},
        {"binance algo TP reduce-only",
         row({{"platform", "Binance"}, {"type", "TAKE_PROFIT_MARKET"}, {"isAlgo", true}, {"reduceOnly", true}}), 2},
        {"binance stop closePosition", row({{"platform", "Binance"}, {"type", "STOP_MARKET"}, {"closePosition", true}}),
         1},
        {"binance stop not closing", row({{"platform", "Binance"}, {"type", "STOP_MARKET"}}), 2},
        {"binance trailing", row({{"platform", "Binance"}, {"type", "TRAILING_STOP_MARKET"}}), 2},
        {"binance leg grouped with entry",
         row({{"platform", "Binance"},
              {"type", "STOP_MARKET"},
              {"groupedOrders", QVariantList{row({{"type", "LIMIT"}})}}}),
         0},
        {"bybit plain with planType", row({{"platform", "Bybit"}, {"planType", "TakeProfit"}}), 0},
        {"bybit partial SL closing",
         row({{"platform", "Bybit"}, {"isPlan", true}, {"planType", "PartialStopLoss"}, {"reduceOnly", true}}), 1},
        {"bybit partial SL opening", row({{"platform", "Bybit"}, {"isPlan", true}, {"planType", "PartialStopLoss"}}),
         2},
        {"bybit algo other", row({{"platform", "Bybit"}, {"isAlgo", true}, {"planType", "Other"}}), 2},
        {"okx explicit open tab",
         row({{"platform", "OKX"}, {"okxOpenOrderTypeTab", 1}, {"algoOrdType", "trigger"}, {"algoId", "a"}}), 1},
        {"okx history tab text", row({{"platform", "OKX"}, {"okxHistoryTypeTab", "2"}, {"okxOpenOrderTypeTab", 1}}), 2},
        {"okx history tab 5 ignored", row({{"platform", "OKX"}, {"okxHistoryTypeTab", 5}}), 0},
        {"okx plain limit with tpTriggerPx", row({{"platform", "OKX"}, {"type", "limit"}, {"tpTriggerPx", 110}}), 0},
        {"okx conditional", row({{"platform", "OKX"}, {"algoId", "1"}, {"algoOrdType", "conditional"}}), 1},
        {"okx trigger", row({{"platform", "OKX"}, {"algoId", "1"}, {"algoOrdType", "trigger"}}), 2},
        {"okx oco", row({{"platform", "OKX"}, {"algoId", "1"}, {"algoOrdType", "oco"}}), 1},
        {"okx bare algo", row({{"platform", "OKX"}, {"algoId", "1"}}), 2},
        {"htx history tab", row({{"platform", "HTX"}, {"htxHistoryTypeTab", 2}}), 2},
        {"htx algo sl", row({{"platform", "HTX"}, {"isAlgo", true}, {"tpslOrderType", "sl"}}), 1},
        {"htx algo trigger", row({{"platform", "HTX"}, {"isAlgo", true}, {"stopPrice", 0}, {"algoSubType", "TRIGGER"}}),
         2},
        {"htx plain with stop", row({{"platform", "HTX"}, {"stopPrice", 100}}), 0},
        {"bitget ptp", row({{"platform", "Bitget"}, {"isPlan", true}, {"planType", " PTP "}}), 1},
        {"bitget track", row({{"platform", "Bitget"}, {"isPlan", true}, {"planType", "track_plan"}}), 2},
        {"bitget other tp-like not closing",
         row({{"platform", "Bitget"}, {"isPlan", true}, {"planType", "x"}, {"type", "TAKE_PROFIT"}}), 2},
        {"pending stays in its tab",
         row({{"platform", "Binance"}, {"type", "LIMIT"}, {"isPendingModify", true}, {"pendingOpenOrderTypeTab", 2}}),
         2},
        {"pending tab 3 ignored",
         row({{"platform", "Binance"}, {"type", "LIMIT"}, {"isPendingModify", true}, {"pendingOpenOrderTypeTab", 3}}),
         0},
    };
    for (const SubTabCase &c : cases)
        EXPECT_EQ(Classification::resolveFuturesOpenOrderType(c.row), c.expected) << c.name;
}

TEST_F(HomeDataListRowsTest, TpAndSlPricesReadTheFirstPresentKeyThenAttachedThenStopPrice)
{
    EXPECT_EQ(Classification::extractOrderTakeProfitPrice(row({{"takeProfitPrice", 0}, {"tpTriggerPx", 105}})), 0);
    EXPECT_EQ(Classification::extractOrderTakeProfitPrice(row({{"tpOrdPx", "105.5"}})), 105.5);
    const QVariantList attached{row({{"tpOrdPx", -1}, {"tpTriggerPx", 100}}), row({{"tpOrdPx", 120}})};
    EXPECT_EQ(Classification::extractOrderTakeProfitPrice(row({{"attachAlgoOrds", attached}})), 120);
    EXPECT_EQ(Classification::extractOrderStopLossPrice(
                  row({{"type", "STOP_MARKET"}, {"reduceOnly", true}, {"stopPrice", 95}})),
              95);
    EXPECT_EQ(Classification::extractOrderStopLossPrice(row({{"type", "STOP_MARKET"}, {"stopPrice", 95}})), 0);
}

TEST_F(HomeDataListRowsTest, OkxTpSlOrderSplitsIntoLegsInBothLanguages)
{
    const QVariantMap order = row({{"platform", "OKX"},
                                   {"orderId", "9"},
                                   {"algoId", "a9"},
                                   {"algoOrdType", "conditional"},
                                   {"takeProfitPrice", 110},
                                   {"stopLossPrice", 90}});
    const QVariantMap slOnly = row({{"platform", "OKX"},
                                    {"orderId", "10"},
                                    {"algoId", "a10"},
                                    {"algoOrdType", "conditional"},
                                    {"stopLossPrice", 90},
                                    {"price", 50}});
    const QVariantMap binance = row(
        {{"platform", "Binance"}, {"type", "STOP_MARKET"}, {"closePosition", true}, {"orderId", "b"}});
    QList<QVariantMap> legs = Classification::filterFuturesOpenOrdersByType({order, slOnly, binance}, 1);
    ASSERT_EQ(legs.size(), 4);
    EXPECT_EQ(values(legs, "okxTpSlSplitKey"), (QStringList{"9_tp", "9_sl", "10_sl", ""}));
    EXPECT_EQ(legs[0].value("stopPrice").toDouble(), 110);
    EXPECT_EQ(legs[1].value("stopPrice").toDouble(), 90);
    EXPECT_EQ(legs[0].value("typeLabel"), "MarketTake profit");
    EXPECT_EQ(legs[2].value("typeLabel"), "LimitStop loss");
    EXPECT_EQ(Classification::filterFuturesOpenOrdersByType({order}, 0).size(), 0);

    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    legs = Classification::filterFuturesOpenOrdersByType({order}, 1);
    ASSERT_EQ(legs.size(), 2);
    EXPECT_EQ(values(legs, "okxTpSlSplitKey"), (QStringList{"9_tp", "9_sl"}));
    EXPECT_EQ(legs[0].value("typeLabel"), Translation::text("market_keyword") + Translation::text("take_profit"));
    EXPECT_FALSE(legs[0].value("typeLabel").toString().contains(' '));
}

TEST_F(HomeDataListRowsTest, BinanceLegsFoldIntoOneGroupRowWithTheirTpAndSl)
{
    const QVariantMap main = row({{"platform", "Binance"},
                                  {"clientOrderId", "lm_otsl_T_main"},
                                  {"type", "LIMIT"},
                                  {"side", "buy"},
                                  {"price", 100},
                                  {"time", 3000}});
    const QVariantMap tp = row({{"platform", "Binance"},
                                {"clientAlgoId", "lm_otsl_T_tp"},
                                {"type", "TAKE_PROFIT_MARKET"},
                                {"side", "SELL"},
                                {"reduceOnly", true},
                                {"stopPrice", 120},
                                {"time", 2000}});
    const QVariantMap sl = row({{"platform", "Binance"},
                                {"clientAlgoId", "lm_otsl_T_sl"},
                                {"type", "STOP_MARKET"},
                                {"side", "SELL"},
                                {"reduceOnly", true},
                                {"stopPrice", 90},
                                {"time", 1000}});
    const QVariantMap okx = row({{"platform", "OKX"}, {"clientOrderId", "lm_otsl_X_main"}, {"type", "LIMIT"}});
    const QList<QVariantMap> grouped = Assembly::groupOrderLegs({main, tp, sl, okx});
    ASSERT_EQ(grouped.size(), 2);
    const QVariantMap &group = grouped[0];
    EXPECT_EQ(group.value("groupKey"), "lm_otsl_T");
    EXPECT_EQ(group.value("groupedOrderCount").toInt(), 3);
    EXPECT_EQ(group.value("clientOrderId"), "lm_otsl_T_main");
    EXPECT_EQ(group.value("side"), "BUY");
    EXPECT_EQ(group.value("takeProfitPrice").toDouble(), 120);
    EXPECT_EQ(group.value("stopLossPrice").toDouble(), 90);
    EXPECT_EQ(group.value("stopPrice").toDouble(), 100);
    EXPECT_EQ(group.value("typeLabel"), "Limit TP/SL");
    EXPECT_FALSE(grouped[1].contains("groupKey")) << "grouping is for Binance rows only";

    EXPECT_EQ(Assembly::resolveFuturesOrderGroupKey(row({{"clientOrderId", "x_OTOCO_12"}})), "x_OTOCO");
    EXPECT_EQ(Assembly::resolveFuturesOrderGroupKey(row({{"clientOrderId", "plain"}})), "");
}

TEST_F(HomeDataListRowsTest, HtxTpSlAttachesByRelationThenOnlyToAnEqualQuantityCandidate)
{
    const auto primary = [](const char *id, double qty, qint64 time) {
        return row({{"platform", "HTX"},
                    {"accountKey", "id:1"},
                    {"symbol", "BTC-USDT"},
                    {"orderId", id},
                    {"qty", qty},
                    {"time", time},
                    {"type", "LIMIT"}});
    };
    const auto tpSl = [](double qty) {
        return row({{"platform", "HTX"},
                    {"accountKey", "id:1"},
                    {"symbol", "BTC-USDT"},
                    {"isAlgo", true},
                    {"tpslOrderType", "tp"},
                    {"takeProfitPrice", 130},
                    {"qty", qty},
                    {"time", 1000}});
    };
    // An explicit relation wins over a nearer quantity.
    QVariantMap related = tpSl(1);
    related.insert("relation_order_id", "far");
    QList<QVariantMap> out = Assembly::attachTpSlToPrimaryOrders(
        {primary("near", 1, 1000), primary("far", 5, 1000), related});
    EXPECT_FALSE(out[0].contains("takeProfitPrice"));
    EXPECT_EQ(out[1].value("takeProfitPrice").toDouble(), 130);

    // Without relation: equal quantity only, nearest time among those.
    out = Assembly::attachTpSlToPrimaryOrders(
        {primary("a", 2, 5000), primary("b", 2, 1500), primary("c", 1.5, 1000), tpSl(2)});
    EXPECT_EQ(values(out, "takeProfitPrice"), (QStringList{"", "130", "", "130"}));
    out = Assembly::attachTpSlToPrimaryOrders({primary("a", 3, 1000), tpSl(2)});
    EXPECT_FALSE(out[0].contains("takeProfitPrice")) << "no candidate of equal quantity: no guess";

    // Without a quantity only a single candidate takes it.
    out = Assembly::attachTpSlToPrimaryOrders({primary("a", 3, 1000), tpSl(0)});
    EXPECT_EQ(out[0].value("takeProfitPrice").toDouble(), 130);
    out = Assembly::attachTpSlToPrimaryOrders({primary("a", 3, 1000), primary("b", 4, 1000), tpSl(0)});
    EXPECT_EQ(values(out, "takeProfitPrice"), (QStringList{"", "", "130"}));
    EXPECT_EQ(Classification::resolveFuturesOpenOrderType(out[2]), 1) << "it stays in its own sub-tab";
}

TEST_F(HomeDataListRowsTest, OpenOrdersSortNewestFirstAndKeepTheirPlacesOnceShown)
{
    const auto order = [](const char *id, QVariant time) {
        return row(
            {{"platform", "Bybit"}, {"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"orderId", id}, {"time", time}});
    };
    // Seconds count as thousands of milliseconds; a row without time sorts last.
    QList<QVariantMap> sorted = Assembly::stableSortOpenOrdersByTimeDesc(
        {order("none", QVariant()), order("sec", 1'700'000'001), order("ms", 1'700'000'000'500LL)});
    EXPECT_EQ(values(sorted, "orderId"), (QStringList{"sec", "ms", "none"}));

    Assembly::DisplayAnchors anchors;
    QList<QVariantMap> shown = Assembly::stabilizeDisplayOrder(Assembly::stableSortOpenOrdersByTimeDesc(
                                                                   {order("a", 3000), order("b", 2000)}),
                                                               anchors);
    EXPECT_EQ(values(shown, "orderId"), (QStringList{"a", "b"}));
    // "b" gets a newer update: the shown rows keep their order.
    shown = Assembly::stabilizeDisplayOrder(Assembly::stableSortOpenOrdersByTimeDesc(
                                                {order("a", 3000), order("b", 9000)}),
                                            anchors);
    EXPECT_EQ(values(shown, "orderId"), (QStringList{"a", "b"}));
    // A new order takes its time-sorted place next to its neighbours.
    shown = Assembly::stabilizeDisplayOrder(Assembly::stableSortOpenOrdersByTimeDesc(
                                                {order("a", 3000), order("b", 9000), order("c", 1000)}),
                                            anchors);
    EXPECT_EQ(values(shown, "orderId"), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(anchors.size(), 3);
}

class PendingEditsTest : public OrderServiceFixture {
protected:
    QVariantMap order(const char *id, double price) const
    {
        return row({{"platform", "Bybit"},
                    {"accountKey", "id:1"},
                    {"symbol", "BTCUSDT"},
                    {"orderId", id},
                    {"type", "LIMIT"},
                    {"side", "BUY"},
                    {"price", price},
                    {"qty", 1},
                    {"time", 1000}});
    }
    FuturesOpenOrderPendingEdits edits;
    Assembly::DisplayAnchors anchors;
};

TEST_F(PendingEditsTest, TheEditShowsAtOnceAndTheReplacementConfirmsIt)
{
    const QVariantMap original = order("1", 100);
    edits.set({original, 105, 1, 0, 0}, clock->nowMs());
    QList<QVariantMap> shown = edits.apply({original}, {});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].value("price").toDouble(), 105);
    EXPECT_TRUE(shown[0].value("orderId").toString().startsWith("pending_modify_"));
    EXPECT_EQ(shown[0].value("pendingSourceOrderId"), "1");

    // The old order (same id) never confirms; the replacement hides behind the pending row, then confirms it.
    edits.reconcile({original}, clock->nowMs(), anchors);
    EXPECT_EQ(edits.size(), 1);
    const QVariantMap replacement = order("2", 105);
    EXPECT_EQ(edits.apply({original, replacement}, {}).size(), 1);
    edits.reconcile({replacement}, clock->nowMs(), anchors);
    EXPECT_TRUE(edits.isEmpty());
}

TEST_F(PendingEditsTest, ARecordExpiresAfterTwentySecondsNotAtTwenty)
{
    edits.set({order("1", 100), 105, 1, 0, 0}, clock->nowMs());
    clock->advance(20000ms);
    edits.reconcile({}, clock->nowMs(), anchors);
    EXPECT_EQ(edits.size(), 1) << "20000 ms old is kept";
    clock->advance(1ms);
    edits.reconcile({}, clock->nowMs(), anchors);
    EXPECT_TRUE(edits.isEmpty()) << "20001 ms old is removed";
}

TEST_F(PendingEditsTest, SameIdentityEditsConfirmOnTheirTpAndClearedTpsWaitForTheLiveRow)
{
    QVariantMap okx = order("9", 100);
    okx.insert("platform", "OKX");
    FuturesOpenOrderPendingModify modify{okx, 100, 1, 130, 0};
    modify.tpChanged = true;
    modify.allowSameIdentityApply = true;
    edits.set(modify, clock->nowMs());
    QVariantMap live = okx;
    edits.reconcile({live}, clock->nowMs(), anchors);
    EXPECT_EQ(edits.size(), 1) << "the live row does not show the new TP yet";
    live.insert("takeProfitPrice", 130.000000001);
    edits.reconcile({live}, clock->nowMs(), anchors);
    EXPECT_TRUE(edits.isEmpty());

    QVariantMap algo = row({{"platform", "Binance"},
                            {"accountKey", "id:1"},
                            {"symbol", "ETHUSDT"},
                            {"algoId", "77"},
                            {"isAlgo", true},
                            {"side", "SELL"},
                            {"stopPrice", 50},
                            {"takeProfitPrice", 40}});
    FuturesOpenOrderPendingModify cleared{algo, 0, 1, 0, 0};
    cleared.tpChanged = true;
    cleared.allowSameIdentityApply = true;
    edits.set(cleared, clock->nowMs());
    edits.reconcile({algo}, clock->nowMs(), anchors);
    EXPECT_EQ(edits.size(), 1) << "the live row still shows a TP";
    algo.remove("takeProfitPrice");
    edits.reconcile({algo}, clock->nowMs(), anchors);
    EXPECT_TRUE(edits.isEmpty());
}

TEST_F(PendingEditsTest, PendingRowsOfAnotherAccountNeitherShowNorHide)
{
    QVariantMap other = order("5", 100);
    other.insert("accountKey", "id:2");
    edits.set({other, 110, 1, 0, 0}, clock->nowMs());
    const auto keepCurrent = [](const QList<QVariantMap> &rows) {
        QList<QVariantMap> kept;
        for (const QVariantMap &r : rows) {
            if (r.value("accountKey") == "id:1")
                kept.append(r);
        }
        return kept;
    };
    const QList<QVariantMap> shown = edits.apply({order("1", 100)}, keepCurrent);
    EXPECT_EQ(values(shown, "orderId"), QStringList{"1"});
}

TEST_F(HomeDataListRowsTest, PendingTpSlValuesFollowTheirWindows)
{
    PendingTpSlValues values;
    values.set("k", 120.0, std::nullopt, clock->nowMs());
    clock->advance(1000ms);
    values.reconcile({{"k", 120, 0}}, clock->nowMs());
    EXPECT_EQ(values.takeProfit("k"), 120.0) << "confirmed but younger than 4000 ms";
    clock->advance(3000ms);
    values.reconcile({{"k", 120, 0}}, clock->nowMs());
    EXPECT_FALSE(values.takeProfit("k"));

    values.set("gone", std::nullopt, 0.0, clock->nowMs());
    clock->advance(1500ms);
    values.reconcile({}, clock->nowMs());
    EXPECT_EQ(values.stopLoss("gone"), 0.0) << "1500 ms is not yet more than 1500";
    clock->advance(1ms);
    values.reconcile({}, clock->nowMs());
    EXPECT_FALSE(values.stopLoss("gone"));

    values.set("never", 99.0, std::nullopt, clock->nowMs());
    clock->advance(15001ms);
    values.reconcile({{"never", 80, 0}}, clock->nowMs());
    EXPECT_FALSE(values.takeProfit("never"));
}

TEST_F(HomeDataListRowsTest, SpotLegsMergeIntoOneRowAndCountOnce)
{
    const QList<QVariantMap> legs{
        row({{"accountKey", "id:1"},
             {"symbol", "BTCUSDT"},
             {"clientOrderId", "lm_spot_tpsl_17_main"},
             {"orderId", "m"},
             {"type", "LIMIT"},
             {"side", "BUY"},
             {"price", 100}}),
        row({{"accountKey", "id:1"},
             {"symbol", "BTCUSDT"},
             {"clientOrderId", "lm_spot_tpsl_17_tp"},
             {"orderId", "t"},
             {"type", "LIMIT"},
             {"side", "SELL"},
             {"price", 120}}),
        row({{"accountKey", "id:1"},
             {"symbol", "BTCUSDT"},
             {"clientOrderId", "lm_spot_tpsl_17_sl"},
             {"orderId", "s"},
             {"type", "STOP_LOSS_LIMIT"},
             {"side", "SELL"},
             {"price", 90}}),
        row({{"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"orderId", "m"}}), // the main leg again, ungrouped
        row({{"accountKey", "id:1"}, {"symbol", "ETHUSDT"}, {"orderId", "e"}, {"orderListId", -1}}),
    };
    const QList<QVariantMap> merged = SpotOrderRows::mergeSpotOpenOrdersForUi(legs);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].value("takeProfitPrice").toDouble(), 120);
    EXPECT_EQ(merged[0].value("sl").toDouble(), 90);
    EXPECT_EQ(merged[0].value("groupedOrderCount").toInt(), 3);
    EXPECT_EQ(merged[0].value("typeLabel"), "Limit order");
    EXPECT_EQ(merged[1].value("orderId"), "e");

    HomeDataListController controller;
    EXPECT_EQ(controller.countSpotOpenOrdersForDisplay(legs.mid(0, 3), false), 1);
    EXPECT_EQ(SpotOrderRows::resolveSpotUiGroupKey(row({{"platform", "Bybit"}, {"parentOrderLinkId", "ABC"}})),
              SpotOrderRows::resolveSpotUiGroupKey(row({{"platform", "bybit"}, {"parentOrderLinkId", "abc"}})));
}

TEST_F(HomeDataListRowsTest, TradeFeesAndFallbacksToTheirOrder)
{
    const QHash<QString, QVariantMap> none;
    QVariantMap trade = SpotOrderRows::buildSpotTradeRow(row({{"fee", "-0.00012"}, {"commissionAsset", "bnb"}}), none);
    EXPECT_EQ(SpotOrderRows::buildSpotTradeFeeText(trade), "0.00012000 BNB");
    EXPECT_EQ(SpotOrderRows::parseFlexibleFee(QVariantList{row({{"fee", 0.3}}), row({{"fee", 0.4}})}), 0.3);
    EXPECT_EQ(SpotOrderRows::parseFlexibleFee(QStringLiteral("0.1 USDT")), 0.1);
    EXPECT_EQ(SpotOrderRows::buildSpotTradeFeeText(SpotOrderRows::buildSpotTradeRow(row({}), none)), "--");

    const QVariantMap order = row({{"accountKey", "id:1"},
                                   {"symbol", "BTC/USDT"},
                                   {"orderId", "7"},
                                   {"price", 60000},
                                   {"executedQty", 0.5},
                                   {"quoteExecutedQty", 30000},
                                   {"time", 1}});
    const auto lookup = SpotOrderRows::buildSpotTradeOrderLookup({order});
    trade = SpotOrderRows::buildSpotTradeRow(row({{"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"orderId", "7"}}),
                                             lookup);
    EXPECT_EQ(trade.value("price").toDouble(), 60000);
    EXPECT_EQ(trade.value("qty").toDouble(), 0.5);
    EXPECT_EQ(trade.value("quoteQty").toDouble(), 30000);
    trade = SpotOrderRows::buildSpotTradeRow(
        row({{"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"orderId", "8"}, {"price", 0}}), lookup);
    EXPECT_EQ(SpotOrderRows::buildSpotTradeAmountText(trade.value("price"), QString()), "--");
}

TEST_F(HomeDataListRowsTest, BalancesPreferUsdtAndUsdcAndTheAssetListDropsEmptyOnes)
{
    const QVariantList balance{row({{"asset", "USDT"}, {"amount", 0}}), row({{"asset", "usdc"}, {"amount", 25}}),
                               row({{"asset", "BTC"}, {"amount", 0.5}})};
    using Info = HomeDataListController::BalanceInfo;
    EXPECT_EQ(HomeDataListController::resolveBalanceInfos(balance, {"USDT", "USDC"}),
              (QList<Info>{{"USDT", 0}, {"USDC", 25}}));
    EXPECT_EQ(HomeDataListController::resolveAllBalanceInfos(balance), (QList<Info>{{"USDC", 25}, {"BTC", 0.5}}));
    const QVariantList other{row({{"asset", "ETH"}, {"amount", 0}}), row({{"asset", "BTC"}, {"amount", 2}})};
    EXPECT_EQ(HomeDataListController::resolveBalanceInfos(other, {"USDT", "USDC"}), (QList<Info>{{"BTC", 2}}));
    EXPECT_EQ(HomeDataListController::resolveBalanceInfos(1500, {"USDT"}), (QList<Info>{{"", 1500}}));

    const auto summary = HomeDataListController::buildFuturesPositionSummary(
        {row({{"unrealizedPnl", "5"}, {"notional", -200}, {"margin", 20}}),
         row({{"unrealizedPnl", -2}, {"notional", 100}, {"margin", "x"}})});
    EXPECT_EQ(summary.floatingPnl, 3);
    EXPECT_EQ(summary.totalPositionSize, 300);
    EXPECT_EQ(summary.totalMargin, 20);
}

} // namespace
