// Spot take-profit/stop-loss changes: the gates, the exchange operation per
// platform, Bitget's direct update or rebuild, pending values, the chart's
// lines, mask, cues and alerts.
#include "core/shell/home_presentation_bridge_service.h"
#include "core/trading/spot_open_order_tp_sl_modify_use_case.h"
#include "core/trading/trade_line_model.h"
#include "tests/integration/trading/use_case_fixture.h"

#include <gtest/gtest.h>

namespace {

class SpotOpenOrderTpSlModifyTest : public TradingUseCaseFixture {
protected:
    bool change(const QVariantMap &order, SpotOpenOrderTpSlModifyIntent intent)
    {
        intent.row = order;
        return runTask(SpotOpenOrderTpSlModifyUseCase().execute(intent, pending, errorAlert()));
    }

    static QVariantMap order(const QString &key, const char *platform)
    {
        return row({{"accountKey", key},
                    {"platform", platform},
                    {"symbol", "btcusdt"},
                    {"side", "buy"},
                    {"type", "LIMIT"},
                    {"orderId", "s1"},
                    {"orderListId", "77"},
                    {"price", 100},
                    {"qty", 1},
                    {"executedQty", 0.25},
                    {"takeProfitPrice", 110},
                    {"stopLossPrice", 90},
                    {"timeInForce", "GTC"}});
    }

    // The home chart's line updates, as "lines tp=… sl=…".
    void watchChartLines()
    {
        auto &bridge = HomePresentationBridgeService::install();
        ChartPresentation chart;
        chart.syncPendingSpotOpenOrderTradeLineOverrides = [log = log](std::shared_ptr<const TradeLineEntity> entity,
                                                                       std::optional<double> tp,
                                                                       std::optional<double> sl) {
            log->append(QStringLiteral("lines %1 tp=%2 sl=%3")
                            .arg(entity->orderId(), RecordingPendingRows::price(tp), RecordingPendingRows::price(sl)));
        };
        bridge.registerChartPresentation(chart);
    }
};

TEST_F(SpotOpenOrderTpSlModifyTest, GatesAnswerBeforeAnyMask)
{
    const QString key = addAccount("1", "Binance");
    SpotOpenOrderTpSlModifyIntent intent;
    intent.tp = 120;
    EXPECT_FALSE(change(order(key, "HTX"), intent));
    QVariantMap noSide = order(key, "Binance");
    noSide.insert("side", "");
    EXPECT_FALSE(change(noSide, intent));
    QVariantMap filled = order(key, "Binance");
    filled.insert("qty", 0);
    EXPECT_FALSE(change(filled, intent));
    EXPECT_FALSE(change(order("id:9", "Binance"), intent));
    EXPECT_EQ(*log,
              (QStringList{
                  "alert:HTX spot market/limit TP/SL orders do not support TP/SL modification yet",
                  "alert:Missing account, trading pair, or side information, unable to modify take profit / stop loss",
                  "alert:The remaining order quantity is invalid, unable to modify take profit / stop loss",
                  "alert:The corresponding account was not found, unable to modify take profit / stop loss"}));
}

TEST_F(SpotOpenOrderTpSlModifyTest, NothingToChangeAnswersTrueAtOnce)
{
    const QString key = addAccount("1", "OKX");
    QVariantMap withoutTp = order(key, "OKX");
    withoutTp.insert("takeProfitPrice", 0);
    SpotOpenOrderTpSlModifyIntent clear;
    clear.clearTp = true;
    EXPECT_TRUE(change(withoutTp, clear));
    SpotOpenOrderTpSlModifyIntent same;
    same.tp = 110.00000001;
    EXPECT_TRUE(change(order(key, "OKX"), same));
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(SpotOpenOrderTpSlModifyTest, OkxSendsOnlyTheChangedLegAndMovesTheChartLines)
{
    const QString key = addAccount("1", "OKX");
    watchChartLines();
    SpotOpenOrderTpSlModifyIntent intent;
    intent.tp = 115;
    EXPECT_TRUE(change(order(key, "OKX"), intent));
    EXPECT_EQ(*log, (QStringList{"mask", "pending:spot tp=115 sl=-", "okxSpot tp=115 sl=-", "lines s1 tp=115 sl=-",
                                 "cue:open", "unmask"}));
    EXPECT_EQ(tpSl->rows.first().value("orderId").toString(), "s1");
}

TEST_F(SpotOpenOrderTpSlModifyTest, BinanceAndBybitGetBothLevels)
{
    const QString key = addAccount("1", "Binance");
    SpotOpenOrderTpSlModifyIntent intent;
    intent.clearSl = true;
    EXPECT_TRUE(change(order(key, "Binance"), intent));
    EXPECT_EQ(events("binanceSpot"), QStringList{"binanceSpot tp=- sl=0"});
    ASSERT_EQ(editors.value("binance")->edits.size(), 1);
    EXPECT_EQ(editors.value("binance")->edits.first().takeProfit, 110);
    EXPECT_EQ(editors.value("binance")->edits.first().stopLoss, 0);
    EXPECT_EQ(events("pending:"), QStringList{"pending:spot tp=- sl=0"});

    // A refused change withdraws its pending value.
    log->clear();
    addAccount("2", "ByBit");
    tpSl->reply = OrderResult::fail(QString(), "ByBit", "bybit-spot-open-order-qty-invalid");
    SpotOpenOrderTpSlModifyIntent tp;
    tp.tp = 130;
    EXPECT_FALSE(change(order("id:2", "ByBit"), tp));
    EXPECT_EQ(*log, (QStringList{"mask", "pending:spot tp=130 sl=-", "bybitSpot tp=130 sl=-", "cue:error",
                                 "pending:clear-spot tp=1 sl=0", "unmask",
                                 "alert:Exception: Failed to modify spot take profit / stop loss order"}));
    ASSERT_EQ(editors.value("bybit")->edits.size(), 1);
    EXPECT_EQ(editors.value("bybit")->edits.first().stopLoss, 90);
}

TEST_F(SpotOpenOrderTpSlModifyTest, BitgetUpdatesPlainLimitOrdersAndRebuildsTheRest)
{
    const QString key = addAccount("1", "Bitget");
    SpotOpenOrderTpSlModifyIntent tp;
    tp.tp = 120;
    EXPECT_TRUE(change(order(key, "Bitget"), tp));
    EXPECT_EQ(*log, (QStringList{"mask", "pending:spot tp=120 sl=-", "bitgetSpot tp=120 sl=-", "cue:open", "unmask"}));
    ASSERT_EQ(editors.value("bitget")->edits.size(), 1);
    EXPECT_EQ(editors.value("bitget")->edits.first().stopLoss, 90);

    log->clear();
    SpotOpenOrderTpSlModifyIntent clear;
    clear.clearSl = true;
    EXPECT_TRUE(change(order(key, "Bitget"), clear));
    EXPECT_EQ(*log, (QStringList{"mask", "cancel:s1", "submit:limit", "cue:open", "unmask"}));
    const OrderRequest rebuilt = adapter("Bitget").submitted.first();
    EXPECT_EQ(rebuilt.marketType(), OrderMarketType::spot);
    EXPECT_EQ(rebuilt.side(), OrderSide::buy);
    EXPECT_EQ(rebuilt.quantity(), 0.75);
    EXPECT_EQ(rebuilt.price(), 100);
    EXPECT_EQ(rebuilt.extra(), (QVariantMap{{"tp_trigger_price", 110.0}}));

    // A failed cancel submits nothing; this path sets no pending values and plays no error cue.
    log->clear();
    adapter("Bitget").cancelReplies.insert("s1", {{"success", false}});
    EXPECT_FALSE(change(order(key, "Bitget"), clear));
    EXPECT_TRUE(events("submit:").isEmpty());
    EXPECT_TRUE(events("cue:").isEmpty());
    EXPECT_TRUE(log->last().startsWith("alert:Exception: ")) << log->last().toStdString();
    EXPECT_TRUE(log->contains("unmask"));
}

} // namespace
