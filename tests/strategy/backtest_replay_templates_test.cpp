#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/templates/blueprint_template_library.h"

#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QCryptographicHash>

using testing_support::runTask;

namespace {

QString orderHash(const QList<BlueprintRuntimeExecuteResult> &results)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const BlueprintRuntimeExecuteResult &result : results) {
        for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents) {
            hash.addData(QStringLiteral("%1|%2|%3|%4|%5|%6\n")
                             .arg(result.barIndex)
                             .arg(intent.side, intent.status)
                             .arg(intent.qty, 0, 'g', 12)
                             .arg(intent.fillPrice, 0, 'g', 12)
                             .arg(intent.fee, 0, 'g', 12)
                             .toUtf8());
        }
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

} // namespace

TEST(BlueprintBacktestReplayTemplates, EachBuiltInReplaysInTheWorker)
{
    useEnglishTexts();
    const BacktestCandles candles(600);
    // Trades, wins (win rate = wins / trades), final equity, maximum drawdown %, order-list hash.
    struct Expected {
        qint64 trades = -1, wins = -1;
        double equity = 0, drawdownPct = 0;
        QString orderHash;
    };
    const QHash<QString, Expected> expectations = {
        {QStringLiteral("tpl_demo_grid_trading"), {3, 1, 593.734052, 51.398367, QStringLiteral("15882711ddaf6ac6")}},
        {QStringLiteral("tpl_simple_trend_trading"), {0, 0, 998.073591, 2.347229, QStringLiteral("0fc4fe861971d44d")}},
        {QStringLiteral("tpl_demo_martingale"), {4, 4, 1003.835042, 4.306997, QStringLiteral("70ba4dee531c74f0")}},
        {QStringLiteral("tpl_range_oscillation_trading"),
         {3, 1, 980.575811, 2.056575, QStringLiteral("bf8d9eee83c7fd7a")}},
        {QStringLiteral("tpl_breakout_trading"), {8, 4, 1006.793695, 0.695366, QStringLiteral("544095a64b24f05d")}},
    };
    ASSERT_EQ(BlueprintTemplateLibrary::builtIns().size(), expectations.size());
    BlueprintBacktestIsolateService service;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        BlueprintBacktestReplayRequest request;
        request.compiled = *compileBlueprint(builtIn.build());
        request.runtimeSeed = candles.runtimeSeed();
        request.timeline = candles.timeline;
        request.replayBars = candles.timeline.size();
        request.emitProgress = true;
        request.progressChunkBars = 50;
        QList<BlueprintRuntimeExecuteResult> results;
        const BlueprintBacktestReplayResponse response = runTask(
            service.runReplay(request, [&](const BlueprintBacktestReplayProgress &progress) {
                results.append(progress.results);
            }));
        const QCborMap &stats = response.finalRuntimeState;
        const Expected &expected = expectations.value(builtIn.id);
        const qint64 wins = stats.value(QStringLiteral("stats.winTrades")).toInteger();
        const qint64 losses = stats.value(QStringLiteral("stats.lossTrades")).toInteger();
        EXPECT_EQ(wins + losses, expected.trades);
        EXPECT_EQ(wins, expected.wins);
        EXPECT_NEAR(stats.value(QStringLiteral("stats.equity")).toDouble(), expected.equity, 1e-5);
        EXPECT_NEAR(stats.value(QStringLiteral("stats.maxDrawdownPct")).toDouble(), expected.drawdownPct, 1e-5);
        EXPECT_EQ(orderHash(results), expected.orderHash);
    }
}

// Replays of one plan that run at once, their bars interleaved on one
// thread, each give what it gives alone.
TEST(BlueprintBacktestReplayTemplates, InterleavedReplaysOfOnePlanGiveWhatEachGivesAlone)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    const std::optional<BlueprintTemplate> breakout = BlueprintTemplateLibrary::builtIn(
        QStringLiteral("tpl_breakout_trading"));
    ASSERT_TRUE(breakout);
    BlueprintBacktestReplayRequest request;
    request.compiled = *compileBlueprint(breakout->build());
    request.runtimeSeed = candles.runtimeSeed();
    request.timeline = candles.timeline;
    request.replayBars = candles.timeline.size();
    BlueprintBacktestReplayRequest later = request;
    later.startIndex = 150;

    const BlueprintBacktestReplayResponse aloneFirst = runTask(BlueprintBacktestReplay::run(request));
    const BlueprintBacktestReplayResponse aloneLater = runTask(BlueprintBacktestReplay::run(later));
    ASSERT_FALSE(aloneFirst.results.isEmpty());
    ASSERT_FALSE(aloneLater.results.isEmpty());

    // Each bar waits for the event loop, where the other replay's bar runs.
    QList<int> barsRun;
    const auto yielding = [&barsRun](int replay) {
        BlueprintBacktestReplay::Hooks hooks;
        hooks.beforeBar = [&barsRun, replay]() -> QCoro::Task<> {
            barsRun.append(replay);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        };
        return hooks;
    };
    const auto both =
        [&]() -> QCoro::Task<std::pair<BlueprintBacktestReplayResponse, BlueprintBacktestReplayResponse>> {
        QCoro::Task<BlueprintBacktestReplayResponse> first = BlueprintBacktestReplay::run(request, yielding(1));
        QCoro::Task<BlueprintBacktestReplayResponse> second = BlueprintBacktestReplay::run(later, yielding(2));
        BlueprintBacktestReplayResponse firstResponse = co_await std::move(first);
        co_return std::pair(std::move(firstResponse), co_await std::move(second));
    };
    const auto [interleavedFirst, interleavedLater] = runTask(both());
    ASSERT_LT(barsRun.indexOf(2), barsRun.lastIndexOf(1));
    EXPECT_EQ(interleavedFirst.finalRuntimeState, aloneFirst.finalRuntimeState);
    EXPECT_EQ(interleavedLater.finalRuntimeState, aloneLater.finalRuntimeState);
    EXPECT_EQ(orderHash(interleavedFirst.results), orderHash(aloneFirst.results));
    EXPECT_EQ(orderHash(interleavedLater.results), orderHash(aloneLater.results));
}
