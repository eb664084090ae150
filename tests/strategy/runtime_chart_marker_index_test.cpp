// Markers stacked through the bar-time index give what a read of the whole
// scene gives, frame after frame of a long run: new nodes, replaced items,
// lists past their cap, order plots dropped from the head, nodes removed,
// a node turned into another kind and a scene put in whole from outside.
#include "strategy/scene/blueprint_runtime_chart_markers.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <random>

using namespace BlueprintRuntimeChartMarkers;
using namespace BlueprintRuntimeChartScene;

namespace {

constexpr qint64 kBarMs = 60'000;
constexpr qint64 kFirstBar = 1'700'000'000'000;

// The same state with no kept index: every marker reads the whole scene.
BlueprintRuntimeState withoutIndex(const BlueprintRuntimeState &state)
{
    return BlueprintRuntimeState::fromJson(state.toJson());
}

struct Probe {
    qint64 bar;
    QString pane;
    QString placement;
    double value;
    double offset;
};

// Every probe answered the same with and without the index.
void expectSameStacking(const BlueprintRuntimeState &state, const QList<Probe> &probes, int frame)
{
    const BlueprintRuntimeState plain = withoutIndex(state);
    for (const Probe &probe : probes) {
        const QCborMap anchor = anchorForTimestamp(kFirstBar + probe.bar * kBarMs);
        EXPECT_EQ(stackYOffset(anchor, probe.placement, probe.pane, state, probe.offset, 9.0, probe.value),
                  stackYOffset(anchor, probe.placement, probe.pane, plain, probe.offset, 9.0, probe.value))
            << "frame " << frame << " bar " << probe.bar << " pane " << probe.pane.toStdString();
        const QList<GroupMember> group{{6.0, probe.offset}, {8.0, probe.offset * 2}};
        for (const QString &skip : {QString(), QStringLiteral("labels")}) {
            EXPECT_EQ(stackGroupDelta(anchor, probe.placement, probe.offset < 0 ? -1 : 1, group, skip, probe.pane,
                                      probe.value, state),
                      stackGroupDelta(anchor, probe.placement, probe.offset < 0 ? -1 : 1, group, skip, probe.pane,
                                      probe.value, plain))
                << "frame " << frame << " bar " << probe.bar;
        }
    }
}

} // namespace

TEST(BlueprintRuntimeChartMarkerIndex, IndexedStackingEqualsTheFullSceneReadOverALongRun)
{
    std::mt19937 random(64);
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const QStringList nodeIds{QStringLiteral("labels"), QStringLiteral("shapes"), QStringLiteral("flags")};
    const QStringList panes{QStringLiteral("main"), QStringLiteral("sub1")};
    const QStringList placements{QString(), QStringLiteral("above"), QStringLiteral("below")};
    const QStringList shapes{QStringLiteral("circle"), QStringLiteral("triangleUp"), QStringLiteral("text"),
                             QStringLiteral("diamond")};

    // One run kept with its index, one re-read from its document before every
    // write: both must end with the same scene.
    BlueprintRuntimeState indexed;
    // A long history first, so the run pushes the list past its cap.
    const MarkerNode history{QStringLiteral("markers"), QStringLiteral("Markers"), QStringLiteral("labels"),
                             QCborMap{{QStringLiteral("pane"), QStringLiteral("main")}}};
    for (qint64 i = kItemCap - 40; i > 0; --i) {
        appendItem(history,
                   MarkerItem{.value = 100.0,
                              .shape = QStringLiteral("circle"),
                              .anchor = anchorForTimestamp(kFirstBar - i * kBarMs),
                              .disableStacking = true},
                   kFirstBar, indexed);
    }
    BlueprintRuntimeState reread = withoutIndex(indexed);
    int orderPlots = 0;
    for (int frame = 0; frame < 400; ++frame) {
        const qint64 bar = frame / 2;
        const int writes = 1 + pick(4);
        for (int w = 0; w < writes; ++w) {
            const qint64 at = std::max<qint64>(0, bar - pick(3));
            const QString nodeId = nodeIds.at(pick(nodeIds.size()));
            const MarkerNode node{QStringLiteral("markers"), QStringLiteral("Markers"), nodeId,
                                  QCborMap{{QStringLiteral("pane"), panes.at(pick(panes.size()))}}};
            const double offset = (pick(2) ? -1.0 : 1.0) * (pick(3) * 5.0);
            const MarkerItem item{.color = pick(2) ? QStringLiteral("#FF00FF00") : QStringLiteral("#FFFF0000"),
                                  .size = 8.0 + pick(3) * 4.0,
                                  .value = 100.0 + pick(3),
                                  .shape = shapes.at(pick(shapes.size())),
                                  .text = pick(2) ? QStringLiteral("Buy") : QString(),
                                  .anchor = anchorForTimestamp(kFirstBar + at * kBarMs),
                                  .yOffsetPx = offset,
                                  .disableStacking = pick(5) == 0,
                                  .replaceSlot = pick(4) == 0 ? QStringLiteral("last") : QString(),
                                  .barExtremaPlacement = placements.at(pick(placements.size()))};
            appendItem(node, item, kFirstBar + bar * kBarMs, indexed);
            reread = withoutIndex(reread);
            appendItem(node, item, kFirstBar + bar * kBarMs, reread);
        }
        // A small node per fill, in the order-plot layer, trimmed from the head.
        if (frame % 3 == 0) {
            const QString id = QStringLiteral("plot_%1").arg(orderPlots++);
            const MarkerNode node{QStringLiteral("orderPlots"), QStringLiteral("Order Plots"), id,
                                  QCborMap{{QStringLiteral("pane"), QStringLiteral("main")}}};
            const MarkerItem item{.color = QStringLiteral("#FF38BDF8"),
                                  .value = 101.0,
                                  .shape = QStringLiteral("text"),
                                  .text = QStringLiteral("Enter Long"),
                                  .anchor = anchorForTimestamp(kFirstBar + bar * kBarMs),
                                  .yOffsetPx = -12.0,
                                  .barExtremaPlacement = QStringLiteral("above")};
            for (BlueprintRuntimeState *state : {&indexed, &reread}) {
                appendItem(node, item, kFirstBar + bar * kBarMs, *state);
                trimMarkerLayerHead(*state, QStringLiteral("orderPlots"), 20);
            }
        }
        // Now and then: a node removed, a node taken over by another kind, the
        // scene put back whole as a copy from outside.
        if (frame % 97 == 50) {
            removeNode(indexed, QStringLiteral("markers"), QStringLiteral("shapes"));
            removeNode(reread, QStringLiteral("markers"), QStringLiteral("shapes"));
        }
        if (frame % 131 == 70) {
            const NodeRecipe line{.kind = QStringLiteral("line"),
                                  .layerId = QStringLiteral("markers"),
                                  .nodeId = QStringLiteral("flags"),
                                  .pane = QStringLiteral("main")};
            upsertNode(indexed, line, [](QCborMap &) {});
            upsertNode(reread, line, [](QCborMap &) {});
        }
        if (frame % 151 == 100)
            indexed.insert(sceneKey(), QCborValue(indexed.value(sceneKey()).toMap()));

        QList<Probe> probes;
        for (qint64 back = 0; back < 4; ++back) {
            for (const QString &pane : panes) {
                const QString &placement = placements.at(pick(placements.size()));
                probes.append(
                    {std::max<qint64>(0, bar - back), pane, placement, 100.0 + pick(3), (pick(2) ? -1.0 : 1.0) * 4.0});
            }
        }
        expectSameStacking(indexed, probes, frame);
        ASSERT_EQ(indexed.value(sceneKey()), reread.value(sceneKey())) << "frame " << frame;
        if (HasFailure())
            return;
    }
    // The run did reach the cases it is about.
    const QCborArray labels = findNode(indexed, QStringLiteral("markers"), QStringLiteral("labels"))
                                  ->value(QStringLiteral("items"))
                                  .toArray();
    EXPECT_EQ(labels.size(), kItemCap);
    EXPECT_EQ(layerNodeCount(indexed, QStringLiteral("orderPlots")), 20);
}

// A backtest lets its marker nodes hold their items beside the scene between
// the reads of it: stacking and replacing must read the held items as they
// would the written ones, and flushed the scene must be the one the writes
// make one by one, through the cap, a node removed, a node taken over by
// another kind, a parameter changed and the scene put back whole from outside.
TEST(BlueprintRuntimeChartMarkerIndex, ItemsHeldBesideTheSceneWriteWhatTheBarsWouldHave)
{
    std::mt19937 random(94);
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const QStringList nodeIds{QStringLiteral("labels"), QStringLiteral("shapes"), QStringLiteral("flags")};
    const QStringList panes{QStringLiteral("main"), QStringLiteral("sub1")};
    const QStringList placements{QString(), QStringLiteral("above"), QStringLiteral("below")};
    const QStringList shapes{QStringLiteral("circle"), QStringLiteral("triangleUp"), QStringLiteral("text")};
    BlueprintRuntimeState direct;
    BlueprintRuntimeState holding;
    allowHeldWrites(holding);
    const auto bothWrite = [&](const MarkerNode &node, const MarkerItem &item, qint64 nowMs) {
        MarkerNode held = node;
        held.heldInBacktest = true;
        EXPECT_EQ(appendItem(held, item, nowMs, holding), appendItem(node, item, nowMs, direct));
    };
    // A long history first, so the run pushes the list past its cap.
    const MarkerNode history{QStringLiteral("markers"), QStringLiteral("Markers"), QStringLiteral("labels"),
                             QCborMap{{QStringLiteral("pane"), QStringLiteral("main")}}};
    for (qint64 i = kItemCap - 40; i > 0; --i) {
        bothWrite(history,
                  MarkerItem{.value = 100.0,
                             .shape = QStringLiteral("circle"),
                             .anchor = anchorForTimestamp(kFirstBar - i * kBarMs),
                             .disableStacking = true},
                  kFirstBar);
    }
    int orderPlots = 0;
    for (int frame = 0; frame < 3300; ++frame) {
        const qint64 bar = frame / 2;
        const qint64 nowMs = kFirstBar + bar * kBarMs;
        const int writes = 1 + pick(3);
        for (int w = 0; w < writes; ++w) {
            const qint64 at = std::max<qint64>(0, bar - pick(3));
            const QString nodeId = nodeIds.at(pick(nodeIds.size()));
            const QString pane = nodeId == u"labels" ? QStringLiteral("main") : panes.at(pick(panes.size()));
            const MarkerNode node{QStringLiteral("markers"), QStringLiteral("Markers"), nodeId,
                                  QCborMap{{QStringLiteral("pane"), pane},
                                           {QStringLiteral("zIndex"), frame > 2000 && frame < 2100 ? 3 : 0}}};
            const MarkerItem item{.color = pick(2) ? QStringLiteral("#FF00FF00") : QStringLiteral("#FFFF0000"),
                                  .size = 8.0 + pick(3) * 4.0,
                                  .value = 100.0 + pick(3),
                                  .shape = shapes.at(pick(shapes.size())),
                                  .text = pick(2) ? QStringLiteral("Buy") : QString(),
                                  .anchor = anchorForTimestamp(kFirstBar + at * kBarMs),
                                  .yOffsetPx = (pick(2) ? -1.0 : 1.0) * (pick(3) * 5.0),
                                  .disableStacking = pick(5) == 0,
                                  .replaceSlot = pick(4) == 0 ? QStringLiteral("last") : QString(),
                                  .barExtremaPlacement = placements.at(pick(placements.size()))};
            bothWrite(node, item, nowMs);
        }
        // Order plots are written once each, straight into the scene, and stack on the held items.
        if (frame % 5 == 0) {
            const MarkerNode node{QStringLiteral("orderPlots"), QStringLiteral("Order Plots"),
                                  QStringLiteral("plot_%1").arg(orderPlots++),
                                  QCborMap{{QStringLiteral("pane"), QStringLiteral("main")}}};
            const MarkerItem item{.color = QStringLiteral("#FF38BDF8"),
                                  .value = 101.0,
                                  .shape = QStringLiteral("text"),
                                  .text = QStringLiteral("Enter Long"),
                                  .anchor = anchorForTimestamp(nowMs),
                                  .yOffsetPx = -12.0,
                                  .barExtremaPlacement = QStringLiteral("above")};
            EXPECT_EQ(appendItem(node, item, nowMs, holding), appendItem(node, item, nowMs, direct));
            trimMarkerLayerHead(holding, QStringLiteral("orderPlots"), 20);
            trimMarkerLayerHead(direct, QStringLiteral("orderPlots"), 20);
        }
        if (frame % 997 == 500) {
            removeNode(holding, QStringLiteral("markers"), QStringLiteral("shapes"));
            removeNode(direct, QStringLiteral("markers"), QStringLiteral("shapes"));
        }
        if (frame % 1301 == 700) {
            const NodeRecipe line{.kind = QStringLiteral("line"),
                                  .layerId = QStringLiteral("markers"),
                                  .nodeId = QStringLiteral("flags"),
                                  .pane = QStringLiteral("main")};
            upsertNode(holding, line, [](QCborMap &) {});
            upsertNode(direct, line, [](QCborMap &) {});
        }
        if (frame == 2900) {
            flushHeldWrites(holding);
            holding.insert(sceneKey(), QCborValue(holding.value(sceneKey()).toMap()));
        }
        // The next bar's markers stack on this one's as the written scene has them.
        for (const QString &pane : panes) {
            const QCborMap anchor = anchorForTimestamp(nowMs);
            const QString &placement = placements.at(pick(placements.size()));
            const double offset = pick(2) ? -4.0 : 4.0;
            EXPECT_EQ(stackYOffset(anchor, placement, pane, holding, offset, 9.0, 101.0),
                      stackYOffset(anchor, placement, pane, direct, offset, 9.0, 101.0))
                << "frame " << frame;
            const QList<GroupMember> group{{6.0, offset}, {8.0, offset * 2}};
            EXPECT_EQ(stackGroupDelta(anchor, placement, offset < 0 ? -1 : 1, group, QStringLiteral("labels"), pane,
                                      101.0, holding),
                      stackGroupDelta(anchor, placement, offset < 0 ? -1 : 1, group, QStringLiteral("labels"), pane,
                                      101.0, direct))
                << "frame " << frame;
        }
        if (frame % 211 == 0 || frame == 3299) {
            flushHeldWrites(holding);
            ASSERT_EQ(holding.value(sceneKey()), direct.value(sceneKey())) << "frame " << frame;
        }
        if (HasFailure())
            return;
    }
    // The run did reach the cases it is about.
    EXPECT_EQ(findNode(direct, QStringLiteral("markers"), QStringLiteral("labels"))
                  ->value(QStringLiteral("items"))
                  .toArray()
                  .size(),
              kItemCap);
}
