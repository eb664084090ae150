#include "strategy/runtime/blueprint_runtime_simulated_trading.h"

#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QCborArray>

using testing_support::runTask;

// The fixture strategy's order, built, risk-checked, matched and booked by
// the real simulated extension in one backtest tick.
TEST(BlueprintRuntimeSimulatedTrading, BacktestTickFillsAtTheNextOpenAndBooksIt)
{
    useEnglishTexts();
    BlueprintRuntimeService service({.catalog = nullptr,
                                     .trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                     .chart = std::make_shared<FakeChartSceneBuilder>()});
    const qint64 barTime = 1'700'000'040'000;
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
    state.insert(QStringLiteral("backtest.enabled"), true);
    state.insert(QStringLiteral("backtest.initialCapital"), 10000);
    state.insert(QStringLiteral("backtest.interval"), QStringLiteral("1m"));
    state.insert(QStringLiteral("backtest.index"), 1);
    state.insert(QStringLiteral("backtest.open.ETHUSDT"), QCborArray{2000.0, 2010.0, 2020.0});
    state.insert(QStringLiteral("backtest.series.ETHUSDT"), QCborArray{2005.0, 2015.0, 2025.0});
    state.insert(QStringLiteral("backtest.time.ETHUSDT"), QCborArray{barTime - 60000, barTime, barTime + 60000});

    const BlueprintRuntimeExecuteResult result = runTask(
        service.executeOnce(compileFixture(QStringLiteral("valid_strategy")), false, QStringLiteral("backtest"), state,
                            {.nowMs = barTime}));
    ASSERT_EQ(result.orderIntents.size(), 1);
    const BlueprintRuntimeOrderIntent &fill = result.orderIntents.front();
    EXPECT_EQ(fill.status, QStringLiteral("FILLED_MARKET"));
    EXPECT_EQ(fill.symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(fill.fillPrice, 2020.0);
    EXPECT_EQ(fill.extra.value(QStringLiteral("openTimeMs")).toInteger(), barTime + 60000);
    EXPECT_GT(fill.qty, 0.0);
    EXPECT_DOUBLE_EQ(fill.fee, fill.qty * 2020.0 * 2 / 10000);
    EXPECT_DOUBLE_EQ(result.estimatedPnlDelta, -fill.fee);

    const BlueprintRuntimeState &next = result.nextRuntimeState;
    const double position = next.value(QStringLiteral("position.ETHUSDT.qty")).toDouble();
    EXPECT_DOUBLE_EQ(std::abs(position), fill.qty);
    EXPECT_DOUBLE_EQ(next.value(QStringLiteral("stats.totalFees")).toDouble(), fill.fee);
    EXPECT_DOUBLE_EQ(next.value(QStringLiteral("stats.equity")).toDouble(), 1000.0 - fill.fee);
}
