// Inline edits of futures open orders through the real order service with
// scripted adapters: the path per exchange, the Binance legs, the pending row,
// the busy mask, cues and alerts in order.
#include "core/trading/futures_open_order_modify_use_case.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"
#include "tests/integration/trading/use_case_fixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class FuturesOpenOrderModifyTest : public TradingUseCaseFixture {
protected:
    bool modify(const QVariantMap &order, FuturesOpenOrderModifyIntent intent)
    {
        intent.row = order;
        return runTask(FuturesOpenOrderModifyUseCase().execute(intent, pending, titledAlert()));
    }

    static QVariantMap limitOrder(const QString &key, const char *platform)
    {
        return row({{"accountKey", key},
                    {"platform", platform},
                    {"symbol", "BTCUSDT"},
                    {"side", "BUY"},
                    {"type", "LIMIT"},
                    {"orderId", "1"},
                    {"price", 100},
                    {"qty", 2},
                    {"takeProfitPrice", 110},
                    {"timeInForce", "GTC"}});
    }

    // A Binance stop order with its group: itself and both legs.
    static QVariantMap binanceTriggerOrder(const QString &key, bool reduceOnly)
    {
        const QVariantMap entry = row({{"algoId", "5001"}, {"type", "STOP_MARKET"}, {"reduceOnly", reduceOnly}});
        const QVariantMap tpLeg = row({{"algoId", "5002"},
                                       {"clientAlgoId", "LM_OTSL_7_TP"},
                                       {"type", "TAKE_PROFIT_MARKET"},
                                       {"reduceOnly", true},
                                       {"side", "SELL"},
                                       {"positionSide", "LONG"}});
        const QVariantMap slLeg = row({{"algoId", "5003"},
                                       {"clientAlgoId", "x_sl"},
                                       {"type", "STOP_MARKET"},
                                       {"reduceOnly", true},
                                       {"side", "SELL"},
                                       {"positionSide", "LONG"}});
        return row({{"accountKey", key},
                    {"platform", "Binance"},
                    {"symbol", "BTCUSDT"},
                    {"side", reduceOnly ? "SELL" : "BUY"},
                    {"positionSide", "LONG"},
                    {"type", "STOP_MARKET"},
                    {"stopPrice", 105},
                    {"qty", 0.01},
                    {"isAlgo", true},
                    {"algoId", "5001"},
                    {"clientAlgoId", "lm_otsl_7_main"},
                    {"groupKey", "lm_otsl_7"},
                    {"reduceOnly", reduceOnly},
                    {"takeProfitPrice", 120},
                    {"stopLossPrice", 90},
                    {"groupedOrders", QVariantList{entry, tpLeg, slLeg}}});
    }
};

TEST_F(FuturesOpenOrderModifyTest, NothingChangedAnswersTrueWithoutAnyCall)
{
    const QString key = addAccount("1", "OKX");
    FuturesOpenOrderModifyIntent intent;
    intent.price = 100.000000005;
    intent.tp = 110;
    EXPECT_TRUE(modify(limitOrder(key, "OKX"), intent));
    EXPECT_TRUE(log->isEmpty()) << log->join(", ").toStdString();
}

TEST_F(FuturesOpenOrderModifyTest, GatesRefuseWithoutMaskOrCue)
{
    const QString key = addAccount("1", "OKX");
    QVariantMap market = limitOrder(key, "OKX");
    market.insert("type", "MARKET");
    FuturesOpenOrderModifyIntent intent;
    intent.tp = 120;
    EXPECT_FALSE(modify(market, intent));
    EXPECT_FALSE(modify(row({{"accountKey", key}, {"symbol", "BTCUSDT"}, {"type", "LIMIT"}}), intent));
    pending->openOrderType = 2; // a conditional order without its trigger
    QVariantMap trigger = limitOrder(key, "OKX");
    trigger.insert("type", "STOP");
    trigger.insert("stopLossPrice", 90);
    EXPECT_FALSE(modify(trigger, intent));
    EXPECT_EQ(*log,
              (QStringList{"alert:-|Only limit orders can be modified",
                           "alert:-|Missing account / trading pair / platform information, unable to modify order",
                           "alert:-|Missing trigger price, unable to modify conditional order"}));
}

TEST_F(FuturesOpenOrderModifyTest, OkxAmendsAttachedTakeProfitInPlaceWithoutCue)
{
    const QString key = addAccount("1", "OKX");
    FuturesOpenOrderModifyIntent intent;
    intent.tp = 115;
    EXPECT_TRUE(modify(limitOrder(key, "OKX"), intent));
    EXPECT_EQ(*log, (QStringList{"mask", "pending:modify price=100 tp=115 sl=0 allowSame=1", "okxOpenOrder tp=115 sl=-",
                                 "unmask"}));

    // Clearing a take-profit the order does not have still counts as a change.
    log->clear();
    QVariantMap bare = limitOrder(key, "OKX");
    bare.remove("takeProfitPrice");
    FuturesOpenOrderModifyIntent clear;
    clear.clearTp = true;
    EXPECT_TRUE(modify(bare, clear));
    EXPECT_EQ(events("okx"), QStringList{"okxOpenOrder tp=0 sl=-"});
}

TEST_F(FuturesOpenOrderModifyTest, APriceChangeCancelsAndRebuildsWithAttachedLevels)
{
    const QString key = addAccount("1", "OKX");
    FuturesOpenOrderModifyIntent intent;
    intent.price = 101;
    intent.sl = 95;
    EXPECT_TRUE(modify(limitOrder(key, "OKX"), intent));
    EXPECT_EQ(*log, (QStringList{"mask", "pending:modify price=101 tp=110 sl=95 allowSame=0", "cancel:1",
                                 "submit:limit", "cue:open", "unmask"}));
    const OrderRequest rebuilt = adapter("OKX").submitted.first();
    EXPECT_EQ(rebuilt.price(), 101);
    EXPECT_EQ(rebuilt.timeInForce(), QStringLiteral("GTC"));
    EXPECT_EQ(rebuilt.extra().value("tp_trigger_price").toDouble(), 110);
    EXPECT_EQ(rebuilt.extra().value("sl_trigger_price").toDouble(), 95);
    EXPECT_FALSE(rebuilt.clientOrderId().has_value());
}

TEST_F(FuturesOpenOrderModifyTest, ABitgetPlanCloseOrderLosingALevelIsRebuiltNotUpdated)
{
    const QString key = addAccount("1", "Bitget");
    pending->openOrderType = 2;
    const QVariantMap plan = row({{"accountKey", key},
                                  {"platform", "Bitget"},
                                  {"symbol", "BTCUSDT"},
                                  {"side", "SELL"},
                                  {"holdSide", "long"},
                                  {"type", "TRIGGER"},
                                  {"isPlan", true},
                                  {"tradeSide", "close"},
                                  {"orderId", "p1"},
                                  {"stopPrice", 95},
                                  {"qty", 1},
                                  {"takeProfitPrice", 120},
                                  {"stopLossPrice", 90}});
    FuturesOpenOrderModifyIntent intent;
    intent.clearSl = true;
    EXPECT_TRUE(modify(plan, intent));
    EXPECT_TRUE(events("bitgetOpenOrder").isEmpty());
    EXPECT_EQ(events("cancel:"), QStringList{"cancel:p1"});
    const OrderRequest rebuilt = adapter("Bitget").submitted.first();
    EXPECT_EQ(rebuilt.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(rebuilt.triggerPrice(), 95);
    EXPECT_TRUE(rebuilt.isReduceOnly());
    EXPECT_EQ(rebuilt.extra().value("positionSide").toString(), "LONG");
    EXPECT_EQ(rebuilt.extra().value("tradeSide").toString(), "close");
    EXPECT_EQ(rebuilt.extra().value("tp_trigger_price").toDouble(), 120);
    EXPECT_FALSE(rebuilt.extra().contains("sl_trigger_price"));

    // A plain Bitget order's levels are updated in place.
    log->clear();
    pending->openOrderType = 0;
    FuturesOpenOrderModifyIntent tp;
    tp.tp = 125;
    EXPECT_TRUE(modify(limitOrder(key, "Bitget"), tp));
    EXPECT_EQ(events("bitgetOpenOrder"), QStringList{"bitgetOpenOrder tp=125 sl=-"});
    // The exchange is handed both levels: the new take-profit and no stop-loss.
    const OpenOrderTpSlEdit updated = editors.value("bitget")->futuresOpenOrderEdits.last();
    EXPECT_EQ(updated.takeProfit, 125);
    EXPECT_EQ(updated.stopLoss, 0);
    EXPECT_EQ(events("cue:"), QStringList{"cue:open"});
}

TEST_F(FuturesOpenOrderModifyTest, ABybitTriggerOrderAlreadyGoneIsStillRebuilt)
{
    const QString key = addAccount("1", "ByBit");
    pending->openOrderType = 2;
    adapter("ByBit").cancelReplies.insert("b1", {{"success", false}, {"message", "order not exists"}});
    const QVariantMap trigger = row({{"accountKey", key},
                                     {"platform", "ByBit"},
                                     {"symbol", "BTCUSDT"},
                                     {"side", "SELL"},
                                     {"type", "STOP_MARKET"},
                                     {"orderId", "b1"},
                                     {"stopPrice", 95},
                                     {"qty", 1},
                                     {"triggerDirection", "2"}});
    FuturesOpenOrderModifyIntent intent;
    intent.tp = 80;
    EXPECT_TRUE(modify(trigger, intent));
    ASSERT_EQ(adapter("ByBit").cancelled.size(), 1);
    EXPECT_TRUE(adapter("ByBit").cancelled.first().value("strictCancelVerify").toBool());
    ASSERT_EQ(adapter("ByBit").submitted.size(), 1);
    EXPECT_EQ(adapter("ByBit").submitted.first().extra().value("bybitTriggerDirection").toInt(), 2);

    // While the order is still listed the failed cancel stops the edit.
    log->clear();
    service->futuresOpenOrders.set({trigger});
    EXPECT_FALSE(modify(trigger, intent));
    EXPECT_EQ(*log, (QStringList{"mask", "pending:modify price=0 tp=80 sl=0 allowSame=0", "cancel:b1", "pending:clear",
                                 "cue:error", "unmask", "alert:Modify failed|Exception: order not exists"}));
}

TEST_F(FuturesOpenOrderModifyTest, AnUntriggeredBinanceEntryDefersItsNewLegs)
{
    const QString key = addAccount("1", "Binance");
    FuturesOpenOrderModifyIntent intent;
    intent.tp = 125;
    EXPECT_TRUE(modify(binanceTriggerOrder(key, false), intent));

    // Only the old take-profit leg went, alone; nothing was placed.
    EXPECT_EQ(events("cancel:"), QStringList{"cancel:5002"});
    EXPECT_TRUE(adapter("Binance").cancelled.first().value("disableGroupedCancel").toBool());
    EXPECT_TRUE(events("submit:").isEmpty());
    const auto groups = BinanceDeferredTpSl::of(*service).groups(key);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().groupId, "lm_otsl_7");
    EXPECT_EQ(groups.first().mainAlgoId, "5001");
    EXPECT_EQ(groups.first().mainClientAlgoId, "lm_otsl_7_main");
    EXPECT_EQ(groups.first().mainClientOrderId, "lm_otsl_7_main");
    EXPECT_EQ(groups.first().takeProfitPrice, 125);
    EXPECT_EQ(groups.first().stopLossPrice, 90);
    EXPECT_EQ(events("cue:"), QStringList{"cue:open"});
}

TEST_F(FuturesOpenOrderModifyTest, AReduceOnlyBinanceOrderIsRebuiltWithItsGroupsLegs)
{
    const QString key = addAccount("1", "Binance");
    FuturesOpenOrderModifyIntent intent;
    intent.price = 94;
    intent.tp = 121;
    EXPECT_TRUE(modify(binanceTriggerOrder(key, true), intent));
    EXPECT_EQ(events("submit:"), (QStringList{"submit:marketStopLoss", "submit:LM_OTSL_7_TP", "submit:lm_otsl_7_sl"}));
    const QList<OrderRequest> sent = adapter("Binance").submitted;
    EXPECT_EQ(sent[0].clientOrderId(), QStringLiteral("lm_otsl_7_main"));
    EXPECT_EQ(sent[0].triggerPrice(), 105);
    EXPECT_EQ(sent[0].extra().value("algoOrderType").toString(), "STOP_MARKET");
    EXPECT_FALSE(sent[0].extra().contains("tp_trigger_price"));
    EXPECT_EQ(sent[1].triggerPrice(), 121);
    EXPECT_EQ(sent[1].side(), OrderSide::sell);
    EXPECT_TRUE(sent[1].isReduceOnly());
    EXPECT_EQ(sent[1].extra().value("workingType").toString(), "CONTRACT_PRICE");
    EXPECT_EQ(sent[2].triggerPrice(), 90);
    EXPECT_TRUE(BinanceDeferredTpSl::of(*service).groups(key).isEmpty());
}

TEST_F(FuturesOpenOrderModifyTest, ALegThatWouldFireAtOnceStopsBothLegs)
{
    const QString key = addAccount("1", "Binance");
    FuturesOpenOrderModifyIntent intent;
    intent.price = 94;
    intent.tp = 93; // a sell take-profit below the reference price fires at once
    EXPECT_FALSE(modify(binanceTriggerOrder(key, true), intent));
    EXPECT_EQ(events("submit:"), QStringList{"submit:marketStopLoss"});
    const QStringList alerts = events("alert:");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(
        alerts.first().startsWith("alert:Modify failed|Exception: The Take profit price would trigger immediately"))
        << alerts.first().toStdString();
    EXPECT_EQ(log->mid(log->size() - 4), (QStringList{"pending:clear", "cue:error", "unmask", alerts.first()}));
}

TEST_F(FuturesOpenOrderModifyTest, AnHtxRebuildMovesThePendingRowToTheNewOrder)
{
    const QString key = addAccount("1", "HTX");
    adapter("HTX").submitReply = [](const OrderRequest &) {
        return OrderResult::ok("HTX", QVariantMap{{"data", QVariantMap{{"order_id", 778}}}, {"clientOrderId", " c9 "}});
    };
    FuturesOpenOrderModifyIntent intent;
    intent.price = 99;
    EXPECT_TRUE(modify(limitOrder(key, "HTX"), intent));
    ASSERT_EQ(pending->nextRows.size(), 1);
    const QVariantMap next = pending->nextRows.first();
    EXPECT_EQ(next.value("orderId").toString(), "778");
    EXPECT_EQ(next.value("clientOrderId").toString(), "c9");
    EXPECT_EQ(next.value("status").toString(), "SUBMITTED");
    EXPECT_DOUBLE_EQ(next.value("quoteQty").toDouble(), 198);
    EXPECT_EQ(next.value("time").toLongLong(), clock->nowMs());
}

TEST_F(FuturesOpenOrderModifyTest, ARebuiltTriggerOrderDropsItsPendingRowLaterUnlessTheListClosed)
{
    const QString key = addAccount("1", "OKX");
    pending->openOrderType = 2;
    QVariantMap trigger = limitOrder(key, "OKX");
    trigger.insert("type", "STOP");
    trigger.insert("stopPrice", 95);
    trigger.remove("takeProfitPrice");
    FuturesOpenOrderModifyIntent intent;
    intent.price = 96;
    EXPECT_TRUE(modify(trigger, intent));
    EXPECT_TRUE(events("pending:clear").isEmpty());
    clock->advance(1200ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(events("pending:clear"), QStringList{"pending:clear"});

    log->clear();
    EXPECT_TRUE(modify(trigger, intent));
    pending->closed = true;
    clock->advance(1200ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(events("pending:clear").isEmpty());
}

} // namespace
