// Every built-in template backtested over fixed candles gives the same orders,
// fills, fees and final statistics to the last bit as the recorded files in
// tests/data/strategy/golden/. The engine may change how it computes, never
// what. Set OMBRIX_WRITE_STRATEGY_GOLDEN=1 to record the files anew (only when
// a behaviour change is intended).
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/templates/blueprint_template_library.h"

#include "tests/strategy/golden_candles.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QCborArray>
#include <QDir>
#include <QFile>

#include <cstdio>

using testing_support::runTask;

namespace {

constexpr int kRandomWalkBars = 100'000;
constexpr int kRecordedBars = 20'000;

// Doubles exactly: 17 significant digits give the same bits back.
QString exact(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return QString::fromLatin1(text);
}

QString scalar(const QCborValue &value)
{
    if (value.isDouble())
        return exact(value.toDouble());
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isString())
        return u'"' + value.toString() + u'"';
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isUndefined())
        return QStringLiteral("undefined");
    return QStringLiteral("<%1>").arg(int(value.type()));
}

// Scalar entries of a map as "key=value", keys sorted (nested lists and maps are left out).
QString scalars(const QCborMap &map)
{
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.value().isArray() && !it.value().isMap())
            entries.append(it.key().toString() + u'=' + scalar(it.value()));
    }
    entries.sort();
    return entries.join(u' ');
}

QString orderLine(const BlueprintRuntimeExecuteResult &result, const BlueprintRuntimeOrderIntent &intent)
{
    return QStringLiteral("order bar=%1 time=%2 id=%3 node=%4 symbol=%5 side=%6 type=%7 status=%8 reason=\"%9\" ")
               .arg(result.barIndex)
               .arg(result.timeMs)
               .arg(intent.intentId, intent.sourceNodeId, intent.symbol, intent.side, intent.orderType, intent.status,
                    intent.reason)
           + QStringLiteral("qty=%1 requested=%2 fill=%3 fee=%4 pnl=%5 | %6")
                 .arg(exact(intent.qty), exact(intent.requestedPrice), exact(intent.fillPrice), exact(intent.fee),
                      exact(intent.realizedPnl), scalars(intent.extra));
}

struct Replayed {
    QStringList lines;
    QList<BlueprintRuntimeExecuteResult> results;
    QCborMap finalState;
};

// The replay's record: every order with its fill and fee, then the final statistics and positions.
Replayed replay(const BlueprintDocument &document, const GoldenCandles &candles, bool chartWatching, bool spot = false)
{
    BlueprintBacktestReplayRequest request;
    request.compiled = *compileBlueprint(document);
    request.runtimeSeed = candles.runtimeSeed();
    if (spot)
        request.runtimeSeed.insert(QStringLiteral("context.marketType"), QStringLiteral("spot"));
    request.timeline = candles.timeline;
    request.replayBars = candles.timeline.size();
    request.emitProgress = true;
    request.progressChunkBars = 1000;
    request.chartWatching = chartWatching;
    Replayed replayed;
    const auto record = [&replayed](const QList<BlueprintRuntimeExecuteResult> &results) {
        for (const BlueprintRuntimeExecuteResult &result : results) {
            if (!result.orderIntents.isEmpty())
                replayed.results.append(result);
            for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
                replayed.lines.append(orderLine(result, intent));
        }
    };
    BlueprintBacktestReplay::Hooks hooks;
    hooks.onProgress = [&record](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        record(progress.results);
        co_return;
    };
    const BlueprintBacktestReplayResponse response = runTask(BlueprintBacktestReplay::run(request, hooks),
                                                             std::chrono::hours(1));
    record(response.results);
    replayed.finalState = response.finalRuntimeState;
    replayed.finalState.remove(QStringLiteral("chart.visual.scene"));
    replayed.lines.append(QStringLiteral("final ") + scalars(replayed.finalState));
    return replayed;
}

Replayed replay(const QString &templateId, const GoldenCandles &candles, bool chartWatching, bool spot = false)
{
    return replay(BlueprintTemplateLibrary::builtIn(templateId)->build(), candles, chartWatching, spot);
}

QStringList replayRecord(const QString &templateId, const GoldenCandles &candles, bool chartWatching)
{
    return replay(templateId, candles, chartWatching).lines;
}

struct GoldenSeries {
    const char *name;
    const GoldenCandles &(*candles)();
};

const GoldenCandles &randomWalk()
{
    static const GoldenCandles candles = GoldenCandles::randomWalk(kRandomWalkBars);
    return candles;
}

const GoldenCandles &recorded()
{
    static const GoldenCandles candles = GoldenCandles::recordedShape(kRecordedBars);
    return candles;
}

QString goldenPath(const QString &templateId, const char *series)
{
    return QStringLiteral(OMBRIX_TEST_DATA_DIR "/strategy/golden/%1.%2.txt").arg(templateId, QLatin1String(series));
}

// Compares with the golden file (or writes it when asked), naming the first line that differs.
void checkAgainstGolden(const QString &path, const QStringList &lines)
{
    if (qEnvironmentVariableIntValue("OMBRIX_WRITE_STRATEGY_GOLDEN") == 1) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(lines.join(u'\n').toUtf8() + '\n');
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList golden = QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const qsizetype common = std::min(golden.size(), lines.size());
    for (qsizetype i = 0; i < common; ++i)
        ASSERT_EQ(lines.at(i).toStdString(), golden.at(i).toStdString())
            << "line " << i + 1 << " of " << path.toStdString();
    ASSERT_EQ(lines.size(), golden.size()) << path.toStdString();
}

class BlueprintBacktestGolden : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { useEnglishTexts(); }
    QString templateId() const { return QString::fromStdString(GetParam()); }
};

} // namespace

TEST_P(BlueprintBacktestGolden, RandomWalkWithoutChart)
{
    checkAgainstGolden(goldenPath(templateId(), "random_walk"), replayRecord(templateId(), randomWalk(), false));
}

TEST_P(BlueprintBacktestGolden, RecordedShapeWithoutChart)
{
    checkAgainstGolden(goldenPath(templateId(), "recorded"), replayRecord(templateId(), recorded(), false));
}

// The chart's scene work never changes an order: the same file with a chart watching.
TEST_P(BlueprintBacktestGolden, RecordedShapeWithChart)
{
    if (qEnvironmentVariableIntValue("OMBRIX_WRITE_STRATEGY_GOLDEN") == 1)
        GTEST_SKIP() << "recording without the chart";
    checkAgainstGolden(goldenPath(templateId(), "recorded"), replayRecord(templateId(), recorded(), true));
}

// A spot run of 10000 cash: its statistics are the cash and coins its fills
// leave, worked out here from the fills alone. Spot neither shorts nor
// borrows, every market order fills at the next bar's open, and the
// drawdown is the deepest fall of cash plus coins at a bar's close below
// the highest such value before it, starting at the initial cash.
TEST_P(BlueprintBacktestGolden, RecordedShapeSpotMatchesItsFills)
{
    const GoldenCandles &candles = recorded();
    const Replayed spot = replay(templateId(), candles, false, true);
    checkAgainstGolden(goldenPath(templateId(), "recorded_spot"), spot.lines);

    constexpr double capital = 10000.0;
    double cash = capital;
    double coins = 0.0;
    double peak = capital;
    double deepest = 0.0;
    int fills = 0;
    qsizetype bar = 0;
    const auto closeAt = [&candles](qsizetype at) { return candles.closes.at(at).toDouble(); };
    // Equity at each close up to (not including) `until`.
    const auto markUntil = [&](qsizetype until) {
        for (; bar < until; ++bar) {
            const double equity = cash + coins * closeAt(bar);
            peak = std::max(peak, equity);
            deepest = std::max(deepest, (peak - equity) / peak * 100.0);
        }
    };
    for (const BlueprintRuntimeExecuteResult &result : spot.results) {
        for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents) {
            if (!intent.status.startsWith(u"FILLED"))
                continue;
            const qsizetype execution = result.barIndex + 1;
            ASSERT_LT(execution, candles.closes.size());
            EXPECT_EQ(intent.fillPrice, candles.opens.at(execution).toDouble()) << intent.intentId.toStdString();
            markUntil(execution);
            const double amount = intent.qty * intent.fillPrice;
            if (intent.side == u"BUY") {
                cash -= amount + intent.fee;
                coins += intent.qty;
            } else {
                cash += amount - intent.fee;
                coins -= intent.qty;
            }
            EXPECT_GE(coins, -1e-9) << "a spot sale of coins not held: " << intent.intentId.toStdString();
            EXPECT_GE(cash, -1e-6) << "a spot purchase beyond the cash: " << intent.intentId.toStdString();
            ++fills;
        }
    }
    markUntil(candles.closes.size());
    const double lastClose = closeAt(candles.closes.size() - 1);
    const double pnl = cash + coins * lastClose - capital;

    const auto stat = [&spot](const char *key) { return spot.finalState.value(QLatin1String(key)).toDouble(); };
    EXPECT_GT(fills, 0);
    EXPECT_NEAR(stat("stats.realizedPnl") + stat("stats.unrealizedPnl"), pnl, 1e-6);
    EXPECT_NEAR(stat("stats.equity") - capital, pnl, 1e-6);
    // A spot account's balance is its cash and its coins at the last close.
    EXPECT_NEAR(stat("stats.marginBalance"), cash + coins * lastClose, 1e-6);
    EXPECT_NEAR(stat("stats.maxDrawdownPct"), deepest, 1e-6);
    EXPECT_NEAR(spot.finalState.value(QStringLiteral("position.ETHUSDT.qty")).toDouble(), coins, 1e-9);
}

// Runs of one document in one process share what the process keeps between
// runs (the catalog's schemas, the node families, the per-thread memos):
// futures, spot and a chart watching, one after another and again, each
// gives its own record, as a run in a process of its own does.
TEST_P(BlueprintBacktestGolden, RunsOfOneDocumentOneAfterAnotherGiveTheirRecords)
{
    if (qEnvironmentVariableIntValue("OMBRIX_WRITE_STRATEGY_GOLDEN") == 1)
        GTEST_SKIP() << "recording a run at a time";
    const BlueprintDocument document = BlueprintTemplateLibrary::builtIn(templateId())->build();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        checkAgainstGolden(goldenPath(templateId(), "recorded"), replay(document, recorded(), false).lines);
        checkAgainstGolden(goldenPath(templateId(), "recorded_spot"), replay(document, recorded(), false, true).lines);
        checkAgainstGolden(goldenPath(templateId(), "recorded"), replay(document, recorded(), true).lines);
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltInTemplates, BlueprintBacktestGolden,
                         ::testing::Values("tpl_demo_grid_trading", "tpl_simple_trend_trading", "tpl_demo_martingale",
                                           "tpl_range_oscillation_trading", "tpl_breakout_trading"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param.substr(4); });

TEST(BlueprintBacktestGoldenSet, CoversEveryBuiltInTemplate)
{
    QStringList ids;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns())
        ids.append(builtIn.id);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("tpl_breakout_trading"), QStringLiteral("tpl_demo_grid_trading"),
                                QStringLiteral("tpl_demo_martingale"), QStringLiteral("tpl_range_oscillation_trading"),
                                QStringLiteral("tpl_simple_trend_trading")}));
}
