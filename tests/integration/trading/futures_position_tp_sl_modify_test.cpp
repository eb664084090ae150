// Position take-profit/stop-loss changes per exchange through the real order
// service with scripted adapters: what is cancelled, amended or placed, the
// pending values, the mask and the cues.
#include "core/trading/futures_position_tp_sl_modify_use_case.h"
#include "exchanges/bybit/orders/bybit_position_tp_sl.h"
#include "tests/integration/trading/use_case_fixture.h"

#include <gtest/gtest.h>

namespace {

// The Bybit connector's trading-stop request: logs "trading-stop tp=… sl=…".
class RecordingBybitTradingStop final : public BybitPositionTpSlOperations {
public:
    explicit RecordingBybitTradingStop(EventLog log) : m_log(std::move(log)) {}
    QCoro::Task<QVariantMap> updateFuturesPositionTpSlByContext(QVariantMap, std::optional<QString> category,
                                                                std::optional<QString>, TradePlatformService &,
                                                                std::optional<double> sl, QString,
                                                                std::optional<double> tp) override
    {
        m_log->append(
            QStringLiteral("trading-stop tp=%1 sl=%2 category=%3")
                .arg(RecordingPendingRows::price(tp), RecordingPendingRows::price(sl), category.value_or("-")));
        co_return QVariantMap{{"success", true}};
    }
    std::optional<QString> validateFuturesPositionTpSl(const QVariantMap &, std::optional<double>,
                                                       std::optional<double>) const override
    {
        return std::nullopt;
    }

private:
    EventLog m_log;
};

class FuturesPositionTpSlModifyTest : public TradingUseCaseFixture {
protected:
    bool change(const QVariantMap &position, FuturesPositionTpSlModifyIntent intent)
    {
        intent.row = position;
        return runTask(FuturesPositionTpSlModifyUseCase().execute(intent, pending, errorAlert()));
    }

    static QVariantMap position(const QString &key, const char *platform)
    {
        return row({{"accountKey", key},
                    {"platform", platform},
                    {"symbol", "BTCUSDT"},
                    {"side", "BUY"},
                    {"positionSide", "LONG"},
                    {"qty", 2},
                    {"tp", 110},
                    {"sl", 90},
                    {"currentPrice", 100}});
    }
};

TEST_F(FuturesPositionTpSlModifyTest, NoChangeOnASupportedExchangeDoesNothing)
{
    const QString key = addAccount("1", "Binance");
    FuturesPositionTpSlModifyIntent intent;
    intent.tp = 110.000000001;
    EXPECT_TRUE(change(position(key, "Binance"), intent));
    EXPECT_TRUE(log->isEmpty());

    EXPECT_FALSE(change(row({{"accountKey", key}, {"symbol", "BTCUSDT"}, {"qty", 0}}), intent));
    // Elsewhere nothing to do is a refusal, never a silent success.
    EXPECT_FALSE(change(position(key, "Kraken"), {}));
    EXPECT_EQ(*log, (QStringList{"alert:Missing account / trading pair / quantity, unable to set TP/SL",
                                 "alert:Please enter at least take profit or stop loss"}));
}

TEST_F(FuturesPositionTpSlModifyTest, ClearingTheBinanceStopLossCancelsItAndPlacesNothing)
{
    const QString key = addAccount("1", "Binance");
    QVariantMap binance = position(key, "Binance");
    binance.insert("slAlgoId", "61");
    FuturesPositionTpSlModifyIntent intent;
    intent.clearSl = true;
    EXPECT_TRUE(change(binance, intent));
    EXPECT_EQ(*log, (QStringList{"pending:tpsl tp=- sl=0", "mask", "cancel:61", "cue:open", "unmask"}));
}

TEST_F(FuturesPositionTpSlModifyTest, ANewBinanceTakeProfitJoinsTheExistingGroup)
{
    const QString key = addAccount("1", "Binance");
    QVariantMap binance = position(key, "Binance");
    binance.insert("tpClientAlgoId", "lm_otsl_5_tp");
    FuturesPositionTpSlModifyIntent intent;
    intent.tp = 120;
    EXPECT_TRUE(change(binance, intent));
    EXPECT_EQ(*log, (QStringList{"pending:tpsl tp=120 sl=-", "mask", "cancel:lm_otsl_5_tp", "submit:lm_otsl_5_tp",
                                 "cue:open", "unmask"}));
    const OrderRequest sent = adapter("Binance").submitted.first();
    EXPECT_EQ(sent.side(), OrderSide::sell);
    EXPECT_EQ(sent.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(sent.triggerPrice(), 120);
    EXPECT_EQ(sent.referencePrice(), 100);
    EXPECT_EQ(sent.quantity(), 2);
    EXPECT_TRUE(sent.isReduceOnly());
    EXPECT_EQ(sent.extra().value("algoOrderType").toString(), "TAKE_PROFIT_MARKET");
    EXPECT_EQ(sent.extra().value("positionSide").toString(), "LONG");
}

TEST_F(FuturesPositionTpSlModifyTest, OkxAmendsWhereItCanElseReplaces)
{
    const QString key = addAccount("1", "OKX");
    QVariantMap okx = position(key, "OKX");
    okx.insert("tpAlgoId", "a7");
    FuturesPositionTpSlModifyIntent intent;
    intent.tp = 115;
    EXPECT_TRUE(change(okx, intent));
    EXPECT_EQ(*log,
              (QStringList{"pending:tpsl tp=115 sl=-", "mask", "okxAlgo:a7/- tp=115 sl=-", "cue:open", "unmask"}));

    log->clear();
    service->futuresOpenOrders.set({row({{"accountKey", key},
                                         {"platform", "OKX"},
                                         {"symbol", "BTCUSDT"},
                                         {"side", "SELL"},
                                         {"positionSide", "LONG"},
                                         {"reduceOnly", true},
                                         {"orderId", "o1"},
                                         {"type", "TAKE_PROFIT"}})});
    okx.remove("tpAlgoId"); // the listed order has no algo id to amend
    EXPECT_TRUE(change(okx, intent));
    EXPECT_EQ(events("cancel:"), QStringList{"cancel:o1"});
    EXPECT_EQ(events("submit:").size(), 1);
    EXPECT_TRUE(adapter("OKX").submitted.first().extra().value("okxQuantityInContract").toBool());
    // The row shows the base coin; the replacement counts the position's contracts.
    okx.insert("qty", 0.02);
    okx.insert("contracts", 2);
    EXPECT_TRUE(change(okx, intent));
    EXPECT_EQ(adapter("OKX").submitted.last().quantity(), 2);

    log->clear();
    FuturesPositionTpSlModifyIntent clear;
    clear.clearTp = true;
    okx.insert("tpAlgoId", "a7");
    EXPECT_TRUE(change(okx, clear));
    EXPECT_TRUE(events("okxAlgo").isEmpty());
    EXPECT_TRUE(events("submit:").isEmpty());
}

TEST_F(FuturesPositionTpSlModifyTest, BybitSetsTheTradingStopEvenWhenTheCleanUpFails)
{
    const QString key = addAccount("1", "ByBit");
    ServiceLocator::instance().put<BybitPositionTpSlOperations>(std::make_unique<RecordingBybitTradingStop>(log));
    adapter("ByBit").cancelReplies.insert("c1", {{"success", false}});
    service->futuresOpenOrders.set({row({{"accountKey", key},
                                         {"platform", "ByBit"},
                                         {"symbol", "BTCUSDT"},
                                         {"side", "SELL"},
                                         {"positionSide", "LONG"},
                                         {"isAlgo", true},
                                         {"orderId", "c1"},
                                         {"type", "STOP"}})});
    QVariantMap bybit = position(key, "ByBit");
    bybit.insert("productType", "linear");
    FuturesPositionTpSlModifyIntent intent;
    intent.clearSl = true;
    intent.tp = 112;
    EXPECT_TRUE(change(bybit, intent));
    EXPECT_EQ(events("trading-stop"), QStringList{"trading-stop tp=112 sl=0 category=linear"});
    EXPECT_EQ(events("cue:"), QStringList{"cue:open"});
    EXPECT_TRUE(events("submit:").isEmpty());
}

TEST_F(FuturesPositionTpSlModifyTest, HtxOrdersAreMarkedAndFailuresWithdrawThePendingValues)
{
    const QString key = addAccount("1", "HTX");
    FuturesPositionTpSlModifyIntent intent;
    intent.tp = 120;
    intent.sl = 80;
    adapter("HTX").submitReply = [](const OrderRequest &request) {
        return request.extra().value("algoOrderType").toString() == QLatin1String("STOP_MARKET")
                   ? OrderResult::fail(QString(), "HTX", "rejected")
                   : OrderResult::ok("HTX", QVariantMap{});
    };
    EXPECT_FALSE(change(position(key, "HTX"), intent));
    const OrderRequest tp = adapter("HTX").submitted.first();
    EXPECT_EQ(tp.extra().value("htxOrderKind").toString(), "TPSL");
    EXPECT_TRUE(tp.extra().value("htxQuantityInContract").toBool());
    EXPECT_EQ(log->mid(log->size() - 4), (QStringList{"pending:clear-tpsl tp=1 sl=1", "cue:error", "unmask",
                                                      "alert:Exception: Failed to place stop loss order"}));
}

// Bitget replaces the orders and holds the new level on the listed position
// until the lagging snapshots show it; HTX only replaces.
TEST_F(FuturesPositionTpSlModifyTest, BitgetHoldsTheNewLevelsOnThePosition)
{
    for (const auto &[id, platform] : {std::pair{"1", "Bitget"}, std::pair{"2", "HTX"}}) {
        SCOPED_TRACE(platform);
        const QString key = addAccount(id, platform);
        const QVariantMap held = position(key, platform);
        service->futuresPositions.set({held});
        FuturesPositionTpSlModifyIntent intent;
        intent.tp = 120;
        ASSERT_TRUE(change(held, intent));
        ASSERT_FALSE(adapter(platform).submitted.isEmpty());
        const OrderRequest tp = adapter(platform).submitted.last();
        EXPECT_EQ(tp.triggerPrice(), 120.0);
        EXPECT_EQ(tp.extra().value("algoOrderType").toString(), "TAKE_PROFIT_MARKET");
        const double shown = service->futuresPositions.value().value(0).value("takeProfitPrice").toDouble();
        EXPECT_EQ(shown, QLatin1String(platform) == QLatin1String("Bitget") ? 120.0 : 0.0);
    }
}

TEST_F(FuturesPositionTpSlModifyTest, OptimisticRowsReadTheirLevelsFromTheOrderFields)
{
    const QString key = addAccount("1", "HTX");
    QVariantMap optimistic = position(key, "HTX");
    optimistic.remove("tp");
    optimistic.insert("takeProfitPrice", 110);
    FuturesPositionTpSlModifyIntent intent;
    intent.tp = 110;
    // The take-profit already stands: nothing is placed twice.
    EXPECT_TRUE(change(optimistic, intent));
    EXPECT_TRUE(log->isEmpty());
}

} // namespace
