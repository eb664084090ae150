#include "blueprint_core/services/blueprint_backtest_isolate_service.h"
#include "blueprint_core/services/blueprint_template_library.h"

#include "runtime_test_support.h"
#include "support/task_runner.h"

#include <QCborArray>
#include <QCryptographicHash>

#include <cmath>

using testing_support::runTask;

namespace {

// 600 one-minute ETHUSDT bars: a slow wave with a deterministic wobble
// (fixed-seed linear congruential steps), so averages cross and grids trade.
struct Candles {
    QCborArray opens, closes, highs, lows, times;
    QList<qint64> timeline;
};

Candles makeCandles(int count)
{
    Candles candles;
    quint64 seed = 20240601;
    double close = 2000.0;
    for (int bar = 0; bar < count; ++bar) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double wobble = double((seed >> 33) % 2001) / 1000.0 - 1.0;
        const double open = close;
        close = 2000.0 + 120.0 * std::sin(bar / 40.0) + 15.0 * wobble;
        const qint64 time = 1'700'000'000'000 + qint64(bar) * 60'000;
        candles.opens.append(open);
        candles.closes.append(close);
        candles.highs.append(std::max(open, close) + 2.0);
        candles.lows.append(std::min(open, close) - 2.0);
        candles.times.append(time);
        candles.timeline.append(time);
    }
    return candles;
}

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
    const Candles candles = makeCandles(600);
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
        {QStringLiteral("tpl_range_oscillation_trading"), {3, 1, 980.575811, 2.056575, QStringLiteral("bf8d9eee83c7fd7a")}},
        {QStringLiteral("tpl_breakout_trading"), {8, 4, 1006.793695, 0.695366, QStringLiteral("544095a64b24f05d")}},
    };
    ASSERT_EQ(BlueprintTemplateLibrary::builtIns().size(), expectations.size());
    BlueprintBacktestIsolateService service;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        BlueprintBacktestReplayRequest request;
        request.compiled = *compileBlueprint(builtIn.build());
        request.runtimeSeed = {{QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT")},
                               {QStringLiteral("backtest.enabled"), true},
                               {QStringLiteral("backtest.initialCapital"), 10000},
                               {QStringLiteral("backtest.interval"), QStringLiteral("1m")},
                               {QStringLiteral("backtest.open.ETHUSDT"), candles.opens},
                               {QStringLiteral("backtest.high.ETHUSDT"), candles.highs},
                               {QStringLiteral("backtest.low.ETHUSDT"), candles.lows},
                               {QStringLiteral("backtest.close.ETHUSDT"), candles.closes},
                               {QStringLiteral("backtest.series.ETHUSDT"), candles.closes},
                               {QStringLiteral("backtest.time.ETHUSDT"), candles.times}};
        request.timeline = candles.timeline;
        request.replayBars = candles.timeline.size();
        request.emitProgress = true;
        request.progressChunkBars = 50;
        QList<BlueprintRuntimeExecuteResult> results;
        const BlueprintBacktestReplayResponse response = runTask(
            service.runReplay(request, [&](const BlueprintBacktestReplayProgress &progress) { results.append(progress.results); }));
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
