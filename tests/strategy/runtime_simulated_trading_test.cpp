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

#include <string>
#include <vector>

// The strategy nodes hand their extra entries to the build: the simulated
// extension gives the intent the interface's own way gives (build, attach the
// order-marker references of "plot", then insert the entries), key for key
// and in the same order, with and without references to attach, after the
// entries' keys or the node's params changed from one order to the next.
TEST(BlueprintRuntimeSimulatedTrading, ExtraEntriesGiveTheIntentOfInsertingThemAfterTheBuild)
{
    useEnglishTexts();
    using Entries = BlueprintRuntimeTradingExtension::ExtraEntries;
    struct Case {
        QCborMap params;
        QCborMap inputs;
        Entries entries;
    };
    const QCborMap plot{{QStringLiteral("kind"), QStringLiteral("order_plot")},
                        {QStringLiteral("nodeId"), QStringLiteral("plot_1")}};
    const std::vector<Case> cases = {
        {{{QStringLiteral("qty"), 50}},
         {{QStringLiteral("symbol"), QStringLiteral("ETHUSDT")}},
         {{QLatin1StringView("label"), QStringLiteral("Long")},
          {QLatin1StringView("trigger"), QStringLiteral("long")}}},
        {{{QStringLiteral("qty"), 50}},
         {{QStringLiteral("symbol"), QStringLiteral("ETHUSDT")}, {QStringLiteral("plot"), plot}},
         {{QLatin1StringView("label"), QStringLiteral("Long")},
          {QLatin1StringView("trigger"), QStringLiteral("long")}}},
        {{{QStringLiteral("qty"), 50}},
         {{QStringLiteral("symbol"), QStringLiteral("ETHUSDT")}},
         {{QLatin1StringView("qty"), 7}, {QLatin1StringView("label"), QStringLiteral("x")}}},
        {{{QStringLiteral("qty"), 60}, {QStringLiteral("label"), QStringLiteral("p")}},
         {{QStringLiteral("symbol"), QStringLiteral("ETHUSDT")}, {QStringLiteral("sideInput"), QStringLiteral("SELL")}},
         {{QLatin1StringView("label"), QStringLiteral("Long")},
          {QLatin1StringView("trigger"), QStringLiteral("long")}}},
        {{{QStringLiteral("qty"), 50}}, {{QStringLiteral("symbol"), QStringLiteral("ETHUSDT")}}, {}},
    };
    BlueprintRuntimeSimulatedTrading trading;
    const BlueprintNodeSchema schema{.id = QStringLiteral("order.place_market")};
    const BlueprintRuntimeMarketSnapshot snapshot;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i));
            const Case &c = cases[i];
            const BlueprintNodeInstance node(QStringLiteral("entry_1"), schema.id, {}, {}, c.params);
            const auto stateOf = [] {
                BlueprintRuntimeState state;
                state.insert(QStringLiteral("context.marketType"), QStringLiteral("futures"));
                state.insert(QStringLiteral("backtest.initialCapital"), 10000);
                state.insert(QStringLiteral("backtest.index"), 1);
                state.insert(QStringLiteral("backtest.series.ETHUSDT"), QCborArray{2005.0, 2015.0, 2025.0});
                return state;
            };
            BlueprintRuntimeState viaInterface = stateOf();
            BlueprintRuntimeState viaShape = stateOf();
            const QCborMap expected =
                trading.BlueprintRuntimeTradingExtension::buildOrderIntentWithExtra(c.inputs, snapshot, node,
                                                                                    1'700'000'000'000,
                                                                                    QStringLiteral("backtest"),
                                                                                    viaInterface, schema, c.entries);
            const QCborMap built = trading.buildOrderIntentWithExtra(c.inputs, snapshot, node, 1'700'000'000'000,
                                                                     QStringLiteral("backtest"), viaShape, schema,
                                                                     c.entries);
            EXPECT_EQ(built.toCborValue().toCbor(), expected.toCborValue().toCbor());
            EXPECT_EQ(viaShape.toJson(), viaInterface.toJson());
            EXPECT_EQ(built.value(QStringLiteral("extra")).toMap().contains(QStringLiteral("plotRefs")),
                      c.inputs.contains(QStringLiteral("plot")));
        }
    }
}
