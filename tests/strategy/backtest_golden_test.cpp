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

// The replay's record: every order with its fill and fee, then the final statistics and positions.
QStringList replayRecord(const QString &templateId, const GoldenCandles &candles, bool chartWatching)
{
    const std::optional<BlueprintTemplate> builtIn = BlueprintTemplateLibrary::builtIn(templateId);
    BlueprintBacktestReplayRequest request;
    request.compiled = *compileBlueprint(builtIn->build());
    request.runtimeSeed = candles.runtimeSeed();
    request.timeline = candles.timeline;
    request.replayBars = candles.timeline.size();
    request.emitProgress = true;
    request.progressChunkBars = 1000;
    request.chartWatching = chartWatching;
    QStringList lines;
    const auto record = [&lines](const QList<BlueprintRuntimeExecuteResult> &results) {
        for (const BlueprintRuntimeExecuteResult &result : results) {
            for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
                lines.append(orderLine(result, intent));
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
    QCborMap finalStats = response.finalRuntimeState;
    finalStats.remove(QStringLiteral("chart.visual.scene"));
    lines.append(QStringLiteral("final ") + scalars(finalStats));
    return lines;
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
