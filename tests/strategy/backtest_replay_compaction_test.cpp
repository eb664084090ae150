#include "strategy/backtest/blueprint_backtest_replay_compaction.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/runtime/blueprint_runtime_matching.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "tests/strategy/blueprint_test_support.h"

#include <gtest/gtest.h>

#include <QCborArray>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

using namespace BlueprintBacktestReplayCompaction;

namespace {

// A receiver keeps as many points as the run's scene holds.
constexpr int kLimit = BlueprintRuntimeChartScene::kPointCap;

QCborArray numbers(int from, int count)
{
    QCborArray list;
    for (int i = 0; i < count; ++i)
        list.append(from + i);
    return list;
}

BlueprintRuntimeState sceneState(const QCborArray &points, const QString &label = QStringLiteral("SMA"),
                                 const QCborArray &levels = {1, 2})
{
    const QCborMap node{{QStringLiteral("id"), QStringLiteral("plot")},
                        {QStringLiteral("color"), QStringLiteral("#f80")},
                        {QStringLiteral("points"), points},
                        {QStringLiteral("levels"), levels}};
    const QCborMap layer{{QStringLiteral("id"), QStringLiteral("main")},
                         {QStringLiteral("label"), label},
                         {QStringLiteral("nodes"), QCborArray{node}}};
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("chart.visual.scene"), QCborMap{{QStringLiteral("layers"), QCborArray{layer}}});
    return state;
}

QCborMap onlyNodeEntry(const QCborMap &payload)
{
    const QCborMap layer = payload.value(QStringLiteral("layers")).toArray().first().toMap();
    return layer.value(QStringLiteral("nodes")).toArray().first().toMap();
}

} // namespace

TEST(BlueprintBacktestReplayCompaction, SceneGoesWholeOnceThenAsTailsAndReplacements)
{
    ChartSceneProgressTracker tracker;
    std::optional<QCborMap> payload = tracker.buildPayload(sceneState(numbers(0, kLimit + 3200)));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->value(QStringLiteral("mode")).toString(), QStringLiteral("full"));
    const QCborArray sentPoints = payload->value(QStringLiteral("scene"))
                                      .toMap()
                                      .value(QStringLiteral("layers"))
                                      .toArray()
                                      .first()
                                      .toMap()
                                      .value(QStringLiteral("nodes"))
                                      .toArray()
                                      .first()
                                      .toMap()
                                      .value(QStringLiteral("points"))
                                      .toArray();
    EXPECT_EQ(sentPoints.size(), kLimit);
    EXPECT_EQ(sentPoints.first().toInteger(), 3200);

    // Nothing changed: no payload, and the delta has no scene key.
    EXPECT_FALSE(tracker.buildPayload(sceneState(numbers(0, kLimit + 3200))));
    EXPECT_FALSE(buildReplayProgressRuntimeState(sceneState(numbers(0, kLimit + 3200)), std::nullopt)
                     .contains(QStringLiteral("chart.visual.scene.patch")));

    // Twenty points more: the tail with the node's meta keys and its limit.
    payload = tracker.buildPayload(sceneState(numbers(0, kLimit + 3220)));
    ASSERT_TRUE(payload);
    QCborMap entry = onlyNodeEntry(*payload);
    EXPECT_EQ(entry.value(QStringLiteral("points")).toArray(), numbers(kLimit + 3200, 20));
    EXPECT_EQ(entry.value(QStringLiteral("color")).toString(), QStringLiteral("#f80"));
    EXPECT_EQ(entry.value(QStringLiteral("__listLimits")).toMap().value(QStringLiteral("points")).toInteger(), kLimit);
    EXPECT_FALSE(entry.contains(QStringLiteral("replace")));
    EXPECT_FALSE(entry.contains(QStringLiteral("levels")));

    // The oldest point dropped as one was added: replace the list's last kLimit.
    payload = tracker.buildPayload(sceneState(numbers(1, kLimit + 3220)));
    entry = onlyNodeEntry(*payload);
    EXPECT_EQ(entry.value(QStringLiteral("__replaceLists")).toArray(), QCborArray{QStringLiteral("points")});
    EXPECT_EQ(entry.value(QStringLiteral("points")).toArray().size(), kLimit);

    // Changed levels: the node travels whole.
    payload = tracker.buildPayload(sceneState(numbers(1, kLimit + 3220), QStringLiteral("SMA"), {1, 3}));
    entry = onlyNodeEntry(*payload);
    EXPECT_TRUE(entry.value(QStringLiteral("replace")).isTrue());
    EXPECT_EQ(entry.value(QStringLiteral("levels")).toArray(), (QCborArray{1, 3}));
    EXPECT_EQ(entry.value(QStringLiteral("points")).toArray().size(), kLimit);

    // A changed layer label: the layer travels whole.
    payload = tracker.buildPayload(sceneState(numbers(1, kLimit + 3220), QStringLiteral("EMA"), {1, 3}));
    const QCborMap layerEntry = payload->value(QStringLiteral("layers")).toArray().first().toMap();
    EXPECT_TRUE(layerEntry.value(QStringLiteral("replace")).isTrue());
    EXPECT_EQ(layerEntry.value(QStringLiteral("layer")).toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("EMA"));

    const QCborMap delta = buildReplayProgressRuntimeState(sceneState({}), payload);
    EXPECT_TRUE(delta.contains(QStringLiteral("chart.visual.scene.patch")));
}

namespace {

// Plot points at minutes first..first+count-1, as a plot draws them.
QCborArray timedPoints(int first, int count, double value = 1.0)
{
    QCborArray list;
    for (int i = first; i < first + count; ++i)
        list.append(QCborMap{{QStringLiteral("anchor"), BlueprintRuntimeChartScene::anchorForTimestamp(i * 60000LL)},
                             {QStringLiteral("value"), value + i}});
    return list;
}

} // namespace

TEST(BlueprintBacktestReplayCompaction, ACappedListThatMovedOnTravelsAsItsNewPoints)
{
    // Each case: the points before, the points after, how many points the
    // patch carries and whether it replaces the receiver's list.
    struct Case {
        const char *name;
        QCborArray before;
        QCborArray after;
        qsizetype sent;
        bool replaces;
    };
    // Lists at the receiver's limit, as a run's capped plot holds them.
    constexpr int kFull = kLimit;
    QCborArray lastRedrawn = timedPoints(100, kFull);
    lastRedrawn[lastRedrawn.size() - 1] = timedPoints(kFull + 99, 1, 5.0).first();
    // The newest point drawn once more before the next: the receiver must not lose the copy.
    QCborArray repeated = timedPoints(52, kFull - 2);
    repeated.append(repeated.last());
    repeated.append(timedPoints(kFull + 50, 1).first());
    // A new point anchored before the receiver's newest (a marker on an earlier bar): the list no longer rises.
    QCborArray earlierLast = timedPoints(30, kFull - 1);
    earlierLast.append(timedPoints(5, 1).first());
    const std::vector<Case> cases = {
        {"capped, 30 points on", timedPoints(0, kFull), timedPoints(30, kFull), 30, false},
        {"capped, the newest new point anchored earlier", timedPoints(0, kFull), earlierLast, 30, false},
        {"capped, one point on", timedPoints(0, kFull), timedPoints(1, kFull), 1, false},
        {"shorter than the receiver's limit", timedPoints(0, 1000), timedPoints(30, 1000), 1000, true},
        {"more new points than the limit", timedPoints(0, kFull + 200), timedPoints(kFull + 100, kFull + 200), kLimit,
         true},
        {"the newest point redrawn", timedPoints(100, kFull), lastRedrawn, kLimit, true},
        {"the newest point repeated", timedPoints(50, kFull), repeated, kLimit, true},
    };
    for (const Case &c : cases) {
        ChartSceneProgressTracker tracker;
        BlueprintRuntimeState received;
        const auto send = [&](const BlueprintRuntimeState &state) {
            const std::optional<QCborMap> payload = tracker.buildPayload(state);
            BlueprintRunDriver::mergeReplayState(received, buildReplayProgressRuntimeState(state, payload));
            return payload;
        };
        send(sceneState(c.before));
        const BlueprintRuntimeState after = sceneState(c.after);
        const std::optional<QCborMap> payload = send(after);
        ASSERT_TRUE(payload) << c.name;
        const QCborMap entry = onlyNodeEntry(*payload);
        EXPECT_EQ(entry.value(QStringLiteral("points")).toArray().size(), c.sent) << c.name;
        EXPECT_EQ(entry.contains(QStringLiteral("__replaceLists")), c.replaces) << c.name;
        EXPECT_EQ(received.value(QStringLiteral("chart.visual.scene")),
                  compactChartSceneForProgress(after.value(QStringLiteral("chart.visual.scene")).toMap()))
            << c.name;
    }
}

namespace {

// Appends a point to the node through the scene's own edits.
void editPlot(BlueprintRuntimeState &state, const QString &nodeId, const std::function<void(QCborMap &)> &edit,
              const QString &pane = QStringLiteral("main"))
{
    BlueprintRuntimeChartScene::upsertNode(state,
                                           {.kind = QStringLiteral("plot"),
                                            .layerId = QStringLiteral("main"),
                                            .nodeId = nodeId,
                                            .pane = pane,
                                            .renderLayer = QStringLiteral("overlay")},
                                           edit);
}

void drawPoint(BlueprintRuntimeState &state, const QString &nodeId, int point,
               const QString &pane = QStringLiteral("main"))
{
    editPlot(
        state, nodeId,
        [point](QCborMap &node) {
            QCborArray points = node.value(QStringLiteral("points")).toArray();
            points.append(point);
            node.insert(QStringLiteral("points"), points);
        },
        pane);
}

QStringList patchedNodeIds(const std::optional<QCborMap> &payload)
{
    QStringList ids;
    if (!payload)
        return ids;
    for (const QCborValue &layer : payload->value(QStringLiteral("layers")).toArray())
        for (const QCborValue &node : layer.toMap().value(QStringLiteral("nodes")).toArray())
            ids << node.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

} // namespace

TEST(BlueprintBacktestReplayCompaction, PatchesReadWhatWasWrittenAndSeeChangesMadeElsewhere)
{
    BlueprintRuntimeState state;
    drawPoint(state, QStringLiteral("a"), 1);
    drawPoint(state, QStringLiteral("b"), 1);
    ChartSceneProgressTracker tracker;
    ASSERT_TRUE(tracker.buildPayload(state));

    drawPoint(state, QStringLiteral("a"), 2);
    EXPECT_EQ(patchedNodeIds(tracker.buildPayload(state)), QStringList{QStringLiteral("a")});

    // Node b's points replaced straight in the state, then a written as usual:
    // the patch carries both.
    QCborMap scene = state.value(QStringLiteral("chart.visual.scene")).toMap();
    QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
    QCborMap layer = layers.at(0).toMap();
    QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
    QCborMap b = nodes.at(1).toMap();
    b.insert(QStringLiteral("points"), QCborArray{7, 8});
    nodes[1] = b;
    layer.insert(QStringLiteral("nodes"), nodes);
    layers[0] = layer;
    scene.insert(QStringLiteral("layers"), layers);
    state.insert(QStringLiteral("chart.visual.scene"), scene);
    drawPoint(state, QStringLiteral("a"), 3);
    EXPECT_EQ(patchedNodeIds(tracker.buildPayload(state)), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    drawPoint(state, QStringLiteral("b"), 9);
    EXPECT_EQ(patchedNodeIds(tracker.buildPayload(state)), QStringList{QStringLiteral("b")});
}

TEST(BlueprintBacktestReplayCompaction, NodesTheSceneDroppedLeaveTheReceiversCopy)
{
    // A capped layer of order marks: each new mark pushes the oldest out.
    const auto marks = [](QStringList ids) {
        QCborArray nodes;
        for (const QString &id : ids)
            nodes.append(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("kind"), QStringLiteral("mark")}});
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("chart.visual.scene"),
                     QCborMap{{QStringLiteral("layers"),
                               QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("orders")},
                                                   {QStringLiteral("nodes"), nodes}}}}});
        return state;
    };
    const auto receivedIds = [](const BlueprintRuntimeState &received) {
        QStringList ids;
        const QCborMap scene = received.value(QStringLiteral("chart.visual.scene")).toMap();
        for (const QCborValue &node :
             scene.value(QStringLiteral("layers")).toArray().first().toMap().value(QStringLiteral("nodes")).toArray())
            ids << node.toMap().value(QStringLiteral("id")).toString();
        return ids;
    };
    ChartSceneProgressTracker tracker;
    BlueprintRuntimeState received;
    const auto send = [&](const BlueprintRuntimeState &state) {
        BlueprintRunDriver::mergeReplayState(received,
                                             buildReplayProgressRuntimeState(state, tracker.buildPayload(state)));
    };
    send(marks({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_EQ(receivedIds(received), (QStringList{"a", "b", "c"}));

    const BlueprintRuntimeState capped = marks({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    const std::optional<QCborMap> patch = tracker.buildPayload(capped);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->value(QStringLiteral("layers")).toArray().first().toMap().value(QStringLiteral("removed")),
              QCborArray{QStringLiteral("a")});
    BlueprintRunDriver::mergeReplayState(received, buildReplayProgressRuntimeState(capped, patch));
    EXPECT_EQ(receivedIds(received), (QStringList{"b", "c", "d"})) << "the receiver kept a mark the run dropped";

    // Only drops, nothing new: still a patch.
    send(marks({QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(receivedIds(received), (QStringList{"c", "d"}));
}

namespace {

// An order mark in a layer capped at three, the oldest dropped first.
void drawMark(BlueprintRuntimeState &state, const QString &nodeId)
{
    BlueprintRuntimeChartScene::upsertNode(state,
                                           {.kind = QStringLiteral("mark"),
                                            .layerId = QStringLiteral("orders"),
                                            .nodeId = nodeId,
                                            .pane = QStringLiteral("main"),
                                            .renderLayer = QStringLiteral("overlay")},
                                           [](QCborMap &) {});
    BlueprintRuntimeChartScene::trimLayerHead(state, QStringLiteral("orders"), 3);
}

// The payload as readable text, its removed ids sorted: they name a set.
QString readablePayload(const std::optional<QCborMap> &payload)
{
    if (!payload)
        return QStringLiteral("none");
    QCborMap sorted = *payload;
    QCborArray layers = sorted.value(QStringLiteral("layers")).toArray();
    for (qsizetype i = 0; i < layers.size(); ++i) {
        QCborMap layer = layers.at(i).toMap();
        if (!layer.contains(QStringLiteral("removed")))
            continue;
        QStringList ids;
        for (const QCborValue &id : layer.value(QStringLiteral("removed")).toArray())
            ids << id.toString();
        ids.sort();
        layer.insert(QStringLiteral("removed"), QCborArray::fromStringList(ids));
        layers[i] = layer;
    }
    sorted.insert(QStringLiteral("layers"), layers);
    return QCborValue(sorted).toDiagnosticNotation();
}

} // namespace

TEST(BlueprintBacktestReplayCompaction, PatchesFromTheWriteMarksMatchAComparisonOfTheWholeScene)
{
    using BlueprintRuntimeChartScene::removeNode;
    const auto removeMark = [](BlueprintRuntimeState &state, const char *id) {
        removeNode(state, QStringLiteral("orders"), QString::fromLatin1(id));
    };
    const std::vector<std::pair<const char *, std::function<void(BlueprintRuntimeState &)>>> steps = {
        {"first scene",
         [](BlueprintRuntimeState &state) {
             drawPoint(state, QStringLiteral("a"), 1);
             drawPoint(state, QStringLiteral("b"), 1);
             drawMark(state, QStringLiteral("m1"));
             drawMark(state, QStringLiteral("m2"));
         }},
        {"points and a mark over the cap",
         [](BlueprintRuntimeState &state) {
             drawPoint(state, QStringLiteral("a"), 2);
             drawMark(state, QStringLiteral("m3"));
             drawMark(state, QStringLiteral("m4"));
         }},
        {"a node removed",
         [&](BlueprintRuntimeState &state) {
             removeNode(state, QStringLiteral("main"), QStringLiteral("b"));
             drawMark(state, QStringLiteral("m5"));
         }},
        {"a removed node back, a mark added and dropped again",
         [&](BlueprintRuntimeState &state) {
             drawPoint(state, QStringLiteral("b"), 5);
             drawMark(state, QStringLiteral("m6"));
             drawMark(state, QStringLiteral("m7"));
             drawMark(state, QStringLiteral("m8"));
             drawMark(state, QStringLiteral("m9"));
             removeMark(state, "m8");
         }},
        {"a layer emptied and made anew",
         [&](BlueprintRuntimeState &state) {
             removeMark(state, "m5");
             removeMark(state, "m7");
             removeMark(state, "m9");
             drawMark(state, QStringLiteral("m10"));
         }},
        {"more changes than the marks keep",
         [](BlueprintRuntimeState &state) {
             for (int i = 0; i < 10000; ++i)
                 drawMark(state, QStringLiteral("n%1").arg(i));
             drawPoint(state, QStringLiteral("a"), 3);
         }},
        {"nothing written", [](BlueprintRuntimeState &) {}},
        {"a new node", [](BlueprintRuntimeState &state) { drawPoint(state, QStringLiteral("c"), 1); }},
        {"a field added beside the points",
         [](BlueprintRuntimeState &state) {
             editPlot(state, QStringLiteral("a"), [](QCborMap &node) { node.insert(QStringLiteral("style"), 1); });
         }},
        {"the field's number written as a double",
         [](BlueprintRuntimeState &state) {
             editPlot(state, QStringLiteral("a"), [](QCborMap &node) { node.insert(QStringLiteral("style"), 1.0); });
         }},
        {"the field's value changed with a point",
         [](BlueprintRuntimeState &state) {
             drawPoint(state, QStringLiteral("a"), 4);
             editPlot(state, QStringLiteral("a"),
                      [](QCborMap &node) { node.insert(QStringLiteral("style"), QStringLiteral("dots")); });
         }},
        {"a common field moved after the points",
         [](BlueprintRuntimeState &state) {
             editPlot(state, QStringLiteral("c"), [](QCborMap &node) {
                 const QCborValue pane = node.take(QStringLiteral("pane"));
                 node.insert(QStringLiteral("pane"), pane);
             });
         }},
        {"a field removed and a pane changed",
         [](BlueprintRuntimeState &state) {
             editPlot(state, QStringLiteral("a"), [](QCborMap &node) { node.remove(QStringLiteral("style")); });
             drawPoint(state, QStringLiteral("c"), 2, QStringLiteral("indicator:0"));
         }},
        {"a list sent whole",
         [](BlueprintRuntimeState &state) {
             editPlot(state, QStringLiteral("a"), [](QCborMap &node) {
                 node.insert(QStringLiteral("levels"), QCborArray{1, 2});
             });
         }},
        {"the same list written again",
         [](BlueprintRuntimeState &state) {
             editPlot(state, QStringLiteral("a"), [](QCborMap &node) {
                 node.insert(QStringLiteral("levels"), QCborArray{1, 2});
             });
         }},
        {"the list changed",
         [](BlueprintRuntimeState &state) {
             editPlot(state, QStringLiteral("a"), [](QCborMap &node) {
                 node.insert(QStringLiteral("levels"), QCborArray{1, 3});
             });
         }},
        {"a layer's label changed",
         [](BlueprintRuntimeState &state) {
             BlueprintRuntimeChartScene::upsertNode(state,
                                                    {.kind = QStringLiteral("plot"),
                                                     .layerId = QStringLiteral("main"),
                                                     .layerLabel = QStringLiteral("Main"),
                                                     .nodeId = QStringLiteral("a"),
                                                     .pane = QStringLiteral("main"),
                                                     .renderLayer = QStringLiteral("overlay")},
                                                    [](QCborMap &) {});
         }},
        {"a point after the layer changed",
         [](BlueprintRuntimeState &state) { drawPoint(state, QStringLiteral("a"), 6); }},
    };
    BlueprintRuntimeState state;
    // The same scene put in whole each time: nothing marks its writes.
    BlueprintRuntimeState putInWhole;
    ChartSceneProgressTracker marked;
    ChartSceneProgressTracker compared;
    BlueprintRuntimeState received;
    for (const auto &[name, step] : steps) {
        step(state);
        putInWhole.insert(QStringLiteral("chart.visual.scene"), state.value(QStringLiteral("chart.visual.scene")));
        const std::optional<QCborMap> payload = marked.buildPayload(state);
        EXPECT_EQ(readablePayload(payload), readablePayload(compared.buildPayload(putInWhole))) << name;
        BlueprintRunDriver::mergeReplayState(received, buildReplayProgressRuntimeState(state, payload));
        EXPECT_EQ(received.value(QStringLiteral("chart.visual.scene")),
                  compactChartSceneForProgress(state.value(QStringLiteral("chart.visual.scene")).toMap()))
            << name;
    }
    EXPECT_EQ(received.value(QStringLiteral("chart.visual.scene")),
              compactChartSceneForProgress(state.value(QStringLiteral("chart.visual.scene")).toMap()));
}

namespace {

// A run's scene written through the scene's own edits at random: plots
// that grow past their cap, a newest point drawn again, marks whose items
// grow past theirs, order marks of a capped layer, a node removed and drawn
// anew, changed fields and whole lists, and the scene put back whole from
// outside. Each plot's and mark's times rise, as a run's bars do.
class RandomScene {
public:
    explicit RandomScene(unsigned seed) : m_random(seed)
    {
        grow(kPlots[0], QStringLiteral("points"), 1, BlueprintRuntimeChartScene::kPointCap);
    }

    BlueprintRuntimeState state;

    // One random change.
    void step()
    {
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            grow(kPlots[pick(2)], QStringLiteral("points"), pick(4) == 0 ? 500 + pick(2500) : 1 + pick(40),
                 BlueprintRuntimeChartScene::kPointCap);
            break;
        case 3:
            grow(QStringLiteral("marks"), QStringLiteral("items"), pick(3) == 0 ? 400 + pick(1500) : 1 + pick(30),
                 BlueprintRuntimeChartScene::kItemCap);
            break;
        case 4:
            redrawNewest(kPlots[pick(2)]);
            break;
        case 5:
            for (int i = 1 + pick(4); i > 0; --i)
                drawMark(state, QStringLiteral("o%1").arg(m_marks++));
            break;
        case 6:
            BlueprintRuntimeChartScene::removeNode(state, QStringLiteral("main"), kPlots[pick(2)]);
            break;
        case 7:
            write(kPlots[pick(2)], [&](QCborMap &node) {
                node.insert(QStringLiteral("color"), pick(2) ? QStringLiteral("#f80") : QStringLiteral("#08f"));
            });
            break;
        case 8:
            write(kPlots[pick(2)], [&](QCborMap &node) {
                node.insert(QStringLiteral("levels"), QCborArray{pick(3), pick(3)});
            });
            break;
        default: {
            // Put back whole, maybe with a plot's newest point drawn again in the copy.
            const QCborValue scene = state.value(QStringLiteral("chart.visual.scene"));
            state.insert(QStringLiteral("chart.visual.scene"), scene.toMap());
            if (pick(2))
                redrawNewest(kPlots[pick(2)]);
        }
        }
    }
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

private:
    inline static const QString kPlots[] = {QStringLiteral("a"), QStringLiteral("b")};

    void write(const QString &nodeId, const std::function<void(QCborMap &)> &edit)
    {
        BlueprintRuntimeChartScene::upsertNode(state,
                                               {.kind = QStringLiteral("plot"),
                                                .layerId = QStringLiteral("main"),
                                                .nodeId = nodeId,
                                                .pane = QStringLiteral("main"),
                                                .renderLayer = QStringLiteral("overlay")},
                                               edit);
    }
    void grow(const QString &nodeId, const QString &key, int count, qsizetype cap)
    {
        write(nodeId, [&](QCborMap &node) {
            QCborArray list = BlueprintRuntimeChartScene::liftList(node, key);
            for (int i = 0; i < count; ++i)
                list.append(item(++m_minute));
            BlueprintRuntimeChartScene::trimListHead(list, cap);
            node.insert(key, list);
        });
    }
    void redrawNewest(const QString &nodeId)
    {
        write(nodeId, [&](QCborMap &node) {
            QCborArray list = BlueprintRuntimeChartScene::liftList(node, QStringLiteral("points"));
            if (!list.isEmpty())
                list[list.size() - 1] = item(
                    BlueprintRuntimeChartScene::anchorTime(list.last().toMap().value(QStringLiteral("anchor")), 0)
                    / 60000);
            node.insert(QStringLiteral("points"), list);
        });
    }
    QCborMap item(qint64 minute)
    {
        return {{QStringLiteral("anchor"), BlueprintRuntimeChartScene::anchorForTimestamp(minute * 60000)},
                {QStringLiteral("value"), double(pick(1000))}};
    }

    std::mt19937 m_random;
    qint64 m_minute = 0;
    int m_marks = 0;
};

// The value with every map's keys in sorted order, and layers and nodes in
// the order of their ids: a node's lists may come in another order than its
// compact form gives them (a list first sent after the node's others is
// added last), and a node (or layer) removed and drawn again between two
// messages keeps its old place in the receiver's copy.
QCborValue withSortedKeys(const QCborValue &value)
{
    if (value.isArray()) {
        std::vector<QCborValue> items;
        for (const QCborValue &item : value.toArray())
            items.push_back(withSortedKeys(item));
        const auto idOf = [](const QCborValue &item) { return item.toMap().value(QStringLiteral("id")).toString(); };
        if (std::all_of(items.cbegin(), items.cend(), [&](const QCborValue &item) { return !idOf(item).isEmpty(); }))
            std::stable_sort(items.begin(), items.end(),
                             [&](const QCborValue &a, const QCborValue &b) { return idOf(a) < idOf(b); });
        QCborArray list;
        for (const QCborValue &item : items)
            list.append(item);
        return list;
    }
    if (!value.isMap())
        return value;
    const QCborMap map = value.toMap();
    std::vector<std::pair<QString, QCborValue>> entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.emplace_back(it.key().toString(), withSortedKeys(it.value()));
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QCborMap sorted;
    for (const auto &[key, item] : entries)
        sorted.insert(key, item);
    return sorted;
}

} // namespace

// The receiver's scene, folded from message to message, is the run's own
// after every message: through lists past their caps, dropped and removed
// nodes, a scene put back whole and a chart hidden and shown again (a new
// tracker, so the next message carries the scene whole).
TEST(BlueprintBacktestReplayCompaction, AFoldedSceneIsTheRunsSceneAfterEveryMessage)
{
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        RandomScene run(seed);
        ChartSceneProgressTracker tracker;
        BlueprintRuntimeState received;
        for (int message = 0; message < 40; ++message) {
            SCOPED_TRACE(message);
            for (int change = 1 + run.pick(3); change > 0; --change)
                run.step();
            if (run.pick(12) == 0)
                tracker = ChartSceneProgressTracker();
            const std::optional<QCborMap> payload = tracker.buildPayload(run.state);
            BlueprintRunDriver::mergeReplayState(received, buildReplayProgressRuntimeState(run.state, payload));
            const QCborValue folded = withSortedKeys(received.value(QStringLiteral("chart.visual.scene")));
            const QCborValue runs = withSortedKeys(
                compactChartSceneForProgress(run.state.value(QStringLiteral("chart.visual.scene")).toMap()));
            ASSERT_TRUE(folded == runs) << "folded " << folded.toDiagnosticNotation().toStdString() << "\nthe run's "
                                        << runs.toDiagnosticNotation().toStdString();
        }
    }
}

TEST(BlueprintBacktestReplayCompaction, DeltaCarriesStatisticsAndPositions)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("position.BTCUSDT.qty"), 1.5);
    state.insert(QStringLiteral("stats.equity"), 1010.0);
    state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{1, 2});
    const QCborMap delta = buildReplayProgressRuntimeState(state, std::nullopt);
    EXPECT_EQ(delta.keys().first().toString(), QStringLiteral("backtest.index"));
    EXPECT_TRUE(delta.value(QStringLiteral("stats.totalFees")).isNull());
    EXPECT_EQ(delta.value(QStringLiteral("stats.equity")).toDouble(), 1010.0);
    EXPECT_EQ(delta.value(QStringLiteral("position.BTCUSDT.qty")).toDouble(), 1.5);
    EXPECT_FALSE(delta.contains(QStringLiteral("backtest.series.BTCUSDT")));
    EXPECT_EQ(delta.size(), 12);
}

TEST(BlueprintBacktestReplayCompaction, DebugValuesAreBounded)
{
    QCborMap wide;
    for (int i = 0; i < 15; ++i)
        wide.insert(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), i);
    QCborMap compact = compactDebugTraceValue(wide).toMap();
    EXPECT_EQ(compact.size(), 13);
    EXPECT_EQ(compact.value(QStringLiteral("__truncated__")).toString(), QStringLiteral("[map:15]"));

    const QCborMap nested{{QStringLiteral("a"), QCborMap{{QStringLiteral("b"), QCborMap{{QStringLiteral("c"), 1}}}}}};
    EXPECT_EQ(
        compactDebugTraceValue(nested).toMap().value(QStringLiteral("a")).toMap().value(QStringLiteral("b")).toString(),
        QStringLiteral("[map:1]"));
    const QString text(200, QLatin1Char('x'));
    EXPECT_EQ(compactDebugTraceValue(text).toString(), QString(180, QLatin1Char('x')) + QStringLiteral("...[len:200]"));
    const QCborArray list = compactDebugTraceValue(numbers(0, 20)).toArray();
    EXPECT_EQ(list.size(), 13);
    EXPECT_EQ(list.last().toString(), QStringLiteral("[more:8]"));

    BlueprintRuntimeOrderIntent intent;
    intent.fee = 0.5;
    intent.extra = {{QStringLiteral("fee"), 0.5}, {QStringLiteral("debug"), 1}};
    EXPECT_EQ(compactReplayOrderIntent(intent).extra, (QCborMap{{QStringLiteral("fee"), 0.5}}));

    BlueprintRuntimeExecuteResult result;
    result.barIndex = 4;
    result.orderIntents = {intent};
    result.nodeTraces = {BlueprintRuntimeNodeTrace{.nodeId = QStringLiteral("n"), .inputs = wide}};
    result.nextRuntimeState.insert(QStringLiteral("x"), 1);
    const BlueprintRuntimeExecuteResult withoutTraces = compactReplayDebugResult(result, {}, false);
    EXPECT_TRUE(withoutTraces.nodeTraces.isEmpty());
    EXPECT_TRUE(withoutTraces.nextRuntimeState.isEmpty());
    EXPECT_EQ(withoutTraces.barIndex, 4);
    EXPECT_EQ(compactReplayDebugResult(result, {}, true).nodeTraces.first().inputs.size(), 13);
}

// Intents with different sets of the kept keys, compacted one after another
// (as a run's opens and closes come): each keeps its own keys in the kept
// order with its own values, whatever was compacted before it.
TEST(BlueprintBacktestReplayCompaction, KeptIntentKeysFollowEachIntent)
{
    struct Case {
        const char *name;
        QCborMap extra;
        QCborMap kept;
    };
    const QString longLabel(200, QLatin1Char('y'));
    const Case cases[] = {
        {"an open",
         {{QStringLiteral("label"), QStringLiteral("Long")},
          {QStringLiteral("qtyMode"), QStringLiteral("fixed")},
          {QStringLiteral("openTimeMs"), 5},
          {QStringLiteral("openPrice"), 100.5}},
         {{QStringLiteral("openPrice"), 100.5},
          {QStringLiteral("openTimeMs"), 5},
          {QStringLiteral("label"), QStringLiteral("Long")}}},
        {"a close",
         {{QStringLiteral("closePrice"), 99.0},
          {QStringLiteral("openPrice"), 100.0},
          {QStringLiteral("equity"), 1000.25},
          {QStringLiteral("orderType"), QStringLiteral("market")}},
         {{QStringLiteral("openPrice"), 100.0},
          {QStringLiteral("closePrice"), 99.0},
          {QStringLiteral("equity"), 1000.25},
          {QStringLiteral("orderType"), QStringLiteral("market")}}},
        {"the open's keys again with other values",
         {{QStringLiteral("openPrice"), -1.0},
          {QStringLiteral("openTimeMs"), QCborValue(QCborValue::Null)},
          {QStringLiteral("label"), longLabel}},
         {{QStringLiteral("openPrice"), -1.0},
          {QStringLiteral("openTimeMs"), QCborValue(QCborValue::Null)},
          {QStringLiteral("label"), compactDebugTraceValue(longLabel)}}},
        {"none kept", {{QStringLiteral("debug"), 1}}, {}},
        {"a close again",
         {{QStringLiteral("closePrice"), 1.0},
          {QStringLiteral("openPrice"), 2.0},
          {QStringLiteral("equity"), 3.0},
          {QStringLiteral("orderType"), QStringLiteral("limit")}},
         {{QStringLiteral("openPrice"), 2.0},
          {QStringLiteral("closePrice"), 1.0},
          {QStringLiteral("equity"), 3.0},
          {QStringLiteral("orderType"), QStringLiteral("limit")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeOrderIntent intent;
        intent.symbol = QStringLiteral("BTCUSDT");
        intent.extra = c.extra;
        const BlueprintRuntimeOrderIntent compact = compactReplayOrderIntent(intent);
        EXPECT_EQ(compact.extra.toCborValue().toCbor(), c.kept.toCborValue().toCbor());
        EXPECT_EQ(compact.symbol, intent.symbol);
    }
}

// Deltas made one after another from different states each carry their own
// state's statistics, in the statistics' order, then its positions.
TEST(BlueprintBacktestReplayCompaction, EachDeltaCarriesItsOwnStatistics)
{
    const char *statistics[] = {"backtest.index",       "stats.realizedPnl", "stats.unrealizedPnl",
                                "stats.maxDrawdownPct", "stats.totalFees",   "stats.winTrades",
                                "stats.lossTrades",     "stats.equity",      "stats.equityPeak",
                                "stats.marginBalance",  "stats.liquidated"};
    const QCborMap states[] = {
        {{QStringLiteral("stats.equity"), 1010.0},
         {QStringLiteral("backtest.index"), 3},
         {QStringLiteral("position.BTCUSDT.qty"), 1.5}},
        {{QStringLiteral("stats.liquidated"), true}, {QStringLiteral("stats.winTrades"), 2}},
        {},
        {{QStringLiteral("stats.equity"), QStringLiteral("990")}, {QStringLiteral("position.ETHUSDT.avgPrice"), 7.0}},
    };
    for (const QCborMap &json : states) {
        SCOPED_TRACE(json.toCborValue().toDiagnosticNotation().toStdString());
        const BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(json);
        QCborMap expected;
        for (const char *key : statistics) {
            const QCborValue value = json.value(QLatin1String(key));
            expected.insert(QLatin1String(key), value.isUndefined() ? QCborValue(QCborValue::Null) : value);
        }
        for (auto it = json.cbegin(); it != json.cend(); ++it) {
            if (it.key().toString().startsWith(QLatin1String("position.")))
                expected.insert(it.key(), it.value());
        }
        EXPECT_EQ(buildReplayProgressRuntimeState(state, std::nullopt).toCborValue().toCbor(),
                  expected.toCborValue().toCbor());
    }
}

// One run's state from message to message: position keys come and go and
// their values change between messages, each of which carries the
// statistics and the positions the state holds then, in its key order,
// with or without a scene payload.
TEST(BlueprintBacktestReplayCompaction, DeltasFollowThePositionKeysOfTheirOwnMessage)
{
    const char *statistics[] = {"backtest.index",       "stats.realizedPnl", "stats.unrealizedPnl",
                                "stats.maxDrawdownPct", "stats.totalFees",   "stats.winTrades",
                                "stats.lossTrades",     "stats.equity",      "stats.equityPeak",
                                "stats.marginBalance",  "stats.liquidated"};
    using Change = std::function<void(BlueprintRuntimeState &)>;
    const auto set = [](const char *key, QCborValue value) -> Change {
        return [key, value](BlueprintRuntimeState &state) { state.insert(QLatin1String(key), value); };
    };
    const auto drop = [](const char *key) -> Change {
        return [key](BlueprintRuntimeState &state) { state.remove(QLatin1String(key)); };
    };
    const Change changes[] = {
        set("stats.equity", 1000.0),       set("position.BTCUSDT.qty", 1.5),
        set("position.BTCUSDT.qty", 2.5),  set("position.BTCUSDT.avgPrice", 100.0),
        set("position.ETHUSDT.qty", -1.0), drop("position.BTCUSDT.qty"),
        set("position.BTCUSDT.qty", 0.0),  set("backtest.index", 7),
        drop("position.ETHUSDT.qty"),      drop("position.BTCUSDT.avgPrice"),
    };
    const QCborMap patch{{QStringLiteral("mode"), QStringLiteral("patch")}, {QStringLiteral("layers"), QCborArray()}};
    for (const bool withScene : {false, true}) {
        SCOPED_TRACE(withScene);
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{1, 2});
        for (size_t i = 0; i < std::size(changes); ++i) {
            SCOPED_TRACE(i);
            changes[i](state);
            const QCborMap json = state.toJson();
            QCborMap expected;
            for (const char *key : statistics) {
                const QCborValue value = json.value(QLatin1String(key));
                expected.insert(QLatin1String(key), value.isUndefined() ? QCborValue(QCborValue::Null) : value);
            }
            if (withScene)
                expected.insert(QStringLiteral("chart.visual.scene.patch"), patch);
            for (auto it = json.cbegin(); it != json.cend(); ++it) {
                if (it.key().toString().startsWith(QLatin1String("position.")))
                    expected.insert(it.key(), it.value());
            }
            const std::optional<QCborMap> payload = withScene ? std::optional<QCborMap>(patch) : std::nullopt;
            EXPECT_EQ(buildReplayProgressRuntimeState(state, payload).toCborValue().toCbor(),
                      expected.toCborValue().toCbor());
        }
    }
}

#include "strategy/runtime/blueprint_runtime_values.h"

#include <string>

namespace {

// Maps of a few shapes, one after another as a run's intents come: the same
// keys at other places, some missing, a key that is no text, a longer key
// with the same start, a key not in Latin-1, and maps shorter than a place
// found before.
std::vector<QCborMap> keyPlaceMaps()
{
    const auto map = [](std::initializer_list<std::pair<QCborValue, QCborValue>> entries) {
        QCborMap out;
        for (const auto &[key, value] : entries)
            out.insert(key, value);
        return out;
    };
    return {
        map({{QStringLiteral("a"), 1}, {QStringLiteral("openPrice"), 2}, {QStringLiteral("equity"), 3}}),
        map({{QStringLiteral("equity"), 4}, {QStringLiteral("openPrice"), 5}}),
        map({{QStringLiteral("openPrice"), 6}}),
        map({{1, 7}, {QStringLiteral("x"), 8}, {QStringLiteral("y"), 9}, {QStringLiteral("equity"), 10}}),
        map({{QStringLiteral("x"), 11}, {QStringLiteral("openPricee"), 12}, {QStringLiteral("openPrice"), 13}}),
        map({{QStringLiteral("a"), 1}, {QStringLiteral("openPrice"), 2}, {QStringLiteral("equity"), 3}}),
        map({{QStringLiteral("q"), 0}, {QString::fromUtf8("equit\u0443"), 14}, {QStringLiteral("openPrice"), 15}}),
        map({}),
        map({{QStringLiteral("a"), 16}, {QStringLiteral("b"), 17}, {QStringLiteral("c"), 18}}),
        map({{QStringLiteral("equity"), 19}, {QStringLiteral("a"), 20}, {QStringLiteral("openPrice"), 21}}),
    };
}

} // namespace

// A key found at the place it held last time gives exactly what a search
// gives, for every map whatever the one before held.
TEST(BlueprintBacktestReplayCompaction, KeyPlaceHintFindsWhatASearchFinds)
{
    const std::vector<QCborMap> maps = keyPlaceMaps();
    for (const char *key : {"openPrice", "equity", "a", "missing"}) {
        const BlueprintRuntimeValues::KeyPlaceHint hint{QLatin1StringView(key)};
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < maps.size(); ++i) {
                SCOPED_TRACE(std::string(key) + " in map " + std::to_string(i));
                const QCborMap &map = maps[i];
                const auto expected = map.constFind(QLatin1StringView(key));
                const auto found = hint.find(map);
                ASSERT_EQ(found - map.constBegin(), expected - map.constBegin());
                if (expected != map.constEnd())
                    EXPECT_EQ(QCborValue(found.value()), QCborValue(expected.value()));
            }
        }
    }
}

namespace {

// The keys a debug frame keeps of an intent's extra.
const char *const kKeptExtraKeys[] = {"openPrice",  "openAmount",  "openTimeMs",  "positionOpenTimeMs",
                                      "closePrice", "closeAmount", "closeTimeMs", "fee",
                                      "balance",    "equity",      "label",       "orderType"};

// The debug frame's copy of extra made the plain way: a search for each kept key.
QByteArray searchedCopy(const QCborMap &extra)
{
    QCborMap out;
    for (const char *key : kKeptExtraKeys) {
        const auto found = extra.constFind(QLatin1StringView(key));
        if (found != extra.constEnd())
            out.insert(QLatin1StringView(key), compactDebugTraceValue(found.value()));
    }
    return out.toCborValue().toCbor();
}

} // namespace

// Compacting intents whose extras hold the kept keys at changing places
// gives, intent after intent, the map of a search for each kept key; and the
// same again for the same shape with other values.
TEST(BlueprintBacktestReplayCompaction, CompactIntentsOfChangingShapesMatchASearch)
{
    const char *other[] = {"qtyMode", "baseValue", "leverage", "marketType", "debug"};
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int c = 0; c < 60; ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        std::vector<const char *> keys;
        for (const char *key : kKeptExtraKeys) {
            if (next() % 4 != 0)
                keys.push_back(key);
        }
        for (const char *key : other) {
            if (next() % 2 != 0)
                keys.push_back(key);
        }
        for (size_t i = keys.size(); i > 1; --i)
            std::swap(keys[i - 1], keys[next() % i]);
        BlueprintRuntimeOrderIntent intent;
        for (const char *key : keys)
            intent.extra.insert(QLatin1StringView(key), double(next()) + 0.5);
        EXPECT_EQ(compactReplayOrderIntent(intent).extra.toCborValue().toCbor(), searchedCopy(intent.extra));
        for (auto it = intent.extra.begin(); it != intent.extra.end(); ++it)
            it.value() = it.value().toDouble() * 2;
        EXPECT_EQ(compactReplayOrderIntent(intent).extra.toCborValue().toCbor(), searchedCopy(intent.extra));
    }
}

// The debug frames' copy of the matcher's own outcomes (opens and closes,
// filled, skipped and rejected, futures and spot, over extras of layouts
// taking turns, more than a matcher keeps, with and without the kept keys)
// is the copy a search for each kept key makes; and so is the copy of an
// outcome written after the matcher made it (a key added, one taken out).
TEST(BlueprintBacktestReplayCompaction, CompactMatchedOutcomesMatchASearch)
{
    const std::vector<QCborMap> extras = {
        cborMapOf({{"qtyMode", QStringLiteral("fixed")}, {"label", QStringLiteral("Long")}, {"orderType", "market"}}),
        cborMapOf({{"qtyMode", QStringLiteral("fixed")}, {"equity", 0.0}, {"label", QString(200, QLatin1Char('x'))}}),
        cborMapOf({{"a", 1}}),
        QCborMap(),
        cborMapOf({{"openPrice", QCborValue()},
                   {"openAmount", QCborValue()},
                   {"closePrice", QCborValue()},
                   {"closeAmount", QCborValue()},
                   {"openTimeMs", QCborValue()},
                   {"closeTimeMs", QCborValue()},
                   {"label", QStringLiteral("L")}}),
        cborMapOf({{"b", 2}, {"orderType", QStringLiteral("limit")}}),
    };
    struct Kind {
        const char *name;
        const char *orderType;
        const char *side;
        double qty;
        bool held;
    };
    const Kind kinds[] = {
        {"an open", "place_market", "BUY", 1.0, false},
        {"a close", "close_position", "SELL", 1.0, true},
        {"a close without a position", "close_position", "SELL", 1.0, false},
        {"a rejected open", "place_market", "BUY", 0.0, false},
        {"a spot sell without holdings", "place_market", "SELL", 1.0, false},
    };
    const QCborMap config = BlueprintRuntimeMatching::resolveExecutionConfig({}, QStringLiteral("backtest"));
    for (const bool spot : {false, true}) {
        for (int pass = 0; pass < 3; ++pass) {
            for (const Kind &kind : kinds) {
                for (size_t i = 0; i < extras.size(); ++i) {
                    SCOPED_TRACE(std::string(spot ? "spot " : "futures ") + kind.name + " pass " + std::to_string(pass)
                                 + " extra " + std::to_string(i));
                    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
                        {{QStringLiteral("backtest.enabled"), true},
                         {QStringLiteral("backtest.initialCapital"), 10000},
                         {QStringLiteral("backtest.interval"), QStringLiteral("1m")},
                         {QStringLiteral("backtest.index"), 0},
                         {QStringLiteral("backtest.open.BTCUSDT"), QCborArray{100.0, 105.0}},
                         {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{101.0, 106.0}},
                         {QStringLiteral("backtest.time.BTCUSDT"), QCborArray{60000, 120000}},
                         {QStringLiteral("context.marketType"), spot ? "spot" : "futures"}});
                    if (kind.held) {
                        state.insert(QStringLiteral("position.BTCUSDT.qty"), 1.0);
                        state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 90.0);
                        state.insert(QStringLiteral("position.BTCUSDT.openTimeMs"), 60000);
                    }
                    BlueprintRuntimeOrderIntent intent;
                    intent.intentId = QStringLiteral("intent_n1");
                    intent.sourceNodeId = QStringLiteral("n1");
                    intent.symbol = QStringLiteral("BTCUSDT");
                    intent.side = QLatin1String(kind.side);
                    intent.qty = kind.qty;
                    intent.orderType = QLatin1String(kind.orderType);
                    intent.extra = extras[i];
                    const BlueprintRuntimeMatchResult result =
                        BlueprintRuntimeMatching::matchOrderIntents(config, {intent}, {}, 1000,
                                                                    QStringLiteral("backtest"), state);
                    ASSERT_EQ(result.intents.size(), 1);
                    BlueprintRuntimeOrderIntent outcome = result.intents.front();
                    EXPECT_EQ(compactReplayOrderIntent(outcome).extra.toCborValue().toCbor(),
                              searchedCopy(outcome.extra));
                    outcome.extra.insert(QLatin1StringView("fee"), 0.25);
                    EXPECT_EQ(compactReplayOrderIntent(outcome).extra.toCborValue().toCbor(),
                              searchedCopy(outcome.extra));
                    outcome.extra.remove(QLatin1StringView("balance"));
                    outcome.extra.remove(QLatin1StringView("label"));
                    EXPECT_EQ(compactReplayOrderIntent(outcome).extra.toCborValue().toCbor(),
                              searchedCopy(outcome.extra));
                }
            }
        }
    }
}
