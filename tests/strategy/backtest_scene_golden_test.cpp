// Every built-in template replayed with a chart watching gives the trader the
// same pictures as the recorded files in tests/data/strategy/golden/
// (<template>.scene.txt): the scene the window holds after each progress
// message, merged as the run driver merges it, and the finished run's scene
// node by node. The scene builder may change how it builds and sends the
// scene, never what the chart ends up showing.
//
// The files were recorded from the scene builder that upserted each node's
// keyed map every bar and sent the changed nodes' lists per message, before
// any change to how the scene is built, and again when a list that reached
// its cap between two messages came to travel as the items it gained (the
// window had kept some the run dropped and missed as many new ones; the
// finished scene is now checked against the run's own below); set
// OMBRIX_WRITE_STRATEGY_GOLDEN=1 to record them anew (only when a change of
// the picture is intended).
//
// 7000 bars run past the scene's caps (6000 points a plot, 3000 items a
// list), so the lists' trimming is pinned too.
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_run_driver.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/strategy/template_replay_request.h"
#include "tests/support/task_runner.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

constexpr int kBars = 7000;
const QString kSceneKey = QStringLiteral("chart.visual.scene");
const char *const kListKeys[] = {"points", "spans", "levels", "lines", "boxes", "bars", "rows", "items"};

QString digest(const QCborValue &value)
{
    return QString::fromLatin1(QCryptographicHash::hash(value.toCbor(), QCryptographicHash::Sha1).toHex());
}

QString json(const QCborValue &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
}

// A node as lines: its fields without the item lists, then each list's
// length, digest and newest item, so a difference names the node and list.
void describeNode(QStringList &lines, const QString &layerId, const QCborMap &node)
{
    QCborMap fields = node;
    for (const char *key : kListKeys)
        fields.remove(QLatin1String(key));
    const QString name = layerId + u'/' + node.value(QStringLiteral("id")).toString();
    lines << QStringLiteral("node %1 %2").arg(name, json(fields));
    for (const char *key : kListKeys) {
        const QCborValue list = node.value(QLatin1String(key));
        if (list.isUndefined())
            continue;
        const QCborArray items = list.toArray();
        lines << QStringLiteral("list %1 %2 n=%3 %4 last=%5")
                     .arg(name, QLatin1String(key))
                     .arg(items.size())
                     .arg(digest(list), items.isEmpty() ? QStringLiteral("-") : json(items.last()));
    }
}

// The window's record of a watched run: the scene's digest after each
// message, then the finished scene layer by layer and node by node.
QStringList sceneRecord(const QString &templateId)
{
    static const BacktestCandles bars(kBars);
    // A message per hundredth of the run, as the run driver asks.
    BlueprintBacktestReplayRequest request = templateReplayRequest(templateId, bars, kBars / 100).value();
    request.chartWatching = true;

    QStringList lines;
    BlueprintRuntimeState received;
    const auto frame = [&](qint64 bars) {
        lines << QStringLiteral("frame %1 %2").arg(bars).arg(digest(received.value(kSceneKey)));
    };
    BlueprintBacktestReplay::Hooks hooks;
    hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        BlueprintRunDriver::mergeReplayProgress(received, progress);
        frame(progress.processedBars);
        co_return;
    };
    const BlueprintBacktestReplayResponse response = testing_support::runTask(BlueprintBacktestReplay::run(request,
                                                                                                           hooks),
                                                                              std::chrono::minutes(5));
    BlueprintRunDriver::mergeReplayState(received, response.finalRuntimeState);
    frame(-1);
    const QCborMap scene = received.value(kSceneKey).toMap();
    for (const QCborValue &layerValue : scene.value(QStringLiteral("layers")).toArray()) {
        QCborMap layer = layerValue.toMap();
        const QCborArray nodes = layer.take(QStringLiteral("nodes")).toArray();
        const QString layerId = layer.value(QStringLiteral("id")).toString();
        lines << QStringLiteral("layer %1 %2 nodes=%3").arg(layerId, json(layer)).arg(nodes.size());
        for (const QCborValue &node : nodes)
            describeNode(lines, layerId, node.toMap());
    }
    return lines;
}

QString goldenPath(const QString &templateId)
{
    return QStringLiteral(OMBRIX_TEST_DATA_DIR "/strategy/golden/%1.scene.txt").arg(templateId);
}

} // namespace

TEST(BacktestSceneGolden, EveryTemplateShowsTheRecordedSceneAfterEachMessageAndAtTheEnd)
{
    useEnglishTexts();
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        const QStringList lines = sceneRecord(builtIn.id);
        const QString path = goldenPath(builtIn.id);
        if (qEnvironmentVariableIntValue("OMBRIX_WRITE_STRATEGY_GOLDEN") == 1) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
            out.write(lines.join(u'\n').toUtf8() + '\n');
            continue;
        }
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList golden = QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_GT(golden.size(), 100) << "a message per hundredth of the run and the scene's nodes";
        const qsizetype common = std::min(golden.size(), lines.size());
        // The finished scene's lines name the node that differs: they are compared first.
        const qsizetype framesEnd = golden.indexOf(QRegularExpression(QStringLiteral("^layer ")));
        for (qsizetype i = std::max<qsizetype>(framesEnd, 0); i < common; ++i)
            ASSERT_EQ(lines.at(i).toStdString(), golden.at(i).toStdString()) << "line " << i + 1;
        for (qsizetype i = 0; i < common; ++i)
            ASSERT_EQ(lines.at(i).toStdString(), golden.at(i).toStdString()) << "line " << i + 1;
        ASSERT_EQ(lines.size(), golden.size());
    }
}

// The scene the window ends with, merged message by message, is the run's
// own finished scene: the lists that passed their caps between two messages
// hold the same items, none kept that the run dropped and none missed.
TEST(BacktestSceneGolden, TheWindowsFinishedSceneIsTheRunsOwn)
{
    useEnglishTexts();
    static const BacktestCandles bars(kBars);
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        BlueprintBacktestReplayRequest request = templateReplayRequest(builtIn.id, bars, kBars / 100).value();
        request.chartWatching = true;
        BlueprintRuntimeState received;
        BlueprintBacktestReplay::Hooks hooks;
        hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
            BlueprintRunDriver::mergeReplayProgress(received, progress);
            co_return;
        };
        const BlueprintBacktestReplayResponse watched = testing_support::runTask(BlueprintBacktestReplay::run(request,
                                                                                                              hooks),
                                                                                 std::chrono::minutes(5));
        BlueprintRunDriver::mergeReplayState(received, watched.finalRuntimeState);
        // The same run without messages ends with its whole state.
        request.emitProgress = false;
        const BlueprintBacktestReplayResponse whole = testing_support::runTask(BlueprintBacktestReplay::run(request,
                                                                                                            {}),
                                                                               std::chrono::minutes(5));
        const QCborMap runs = whole.finalRuntimeState.value(kSceneKey).toMap();
        const QCborMap windows = received.value(kSceneKey).toMap();
        const QCborArray runLayers = runs.value(QStringLiteral("layers")).toArray();
        const QCborArray windowLayers = windows.value(QStringLiteral("layers")).toArray();
        ASSERT_EQ(windowLayers.size(), runLayers.size());
        for (qsizetype l = 0; l < runLayers.size(); ++l) {
            const QCborArray runNodes = runLayers.at(l).toMap().value(QStringLiteral("nodes")).toArray();
            const QCborArray windowNodes = windowLayers.at(l).toMap().value(QStringLiteral("nodes")).toArray();
            ASSERT_EQ(windowNodes.size(), runNodes.size()) << "layer " << l;
            for (qsizetype n = 0; n < runNodes.size(); ++n) {
                const QCborMap runNode = runNodes.at(n).toMap();
                const QCborMap windowNode = windowNodes.at(n).toMap();
                const std::string name = runNode.value(QStringLiteral("id")).toString().toStdString();
                ASSERT_EQ(windowNode.value(QStringLiteral("id")), runNode.value(QStringLiteral("id")));
                for (auto it = runNode.cbegin(); it != runNode.cend(); ++it)
                    EXPECT_TRUE(windowNode.value(it.key()) == it.value())
                        << name << " " << it.key().toString().toStdString();
                EXPECT_EQ(windowNode.size(), runNode.size()) << name;
            }
        }
    }
}
