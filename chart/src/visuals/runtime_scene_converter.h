#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/visuals/lumtra_visual_scene.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <typeindex>
#include <vector>

// The outcome of one conversion: a scene, or the reason the document could
// not be converted (then the chart keeps the scene it had).
struct SceneBuildResult {
    LumtraVisualScenePtr scene;
    QString error;

    bool ok() const { return scene != nullptr; }
};

// Turns a strategy run's scene document (the runtime state's
// "chart.visual.scene" value) into a visual scene for one candle list, then
// stacks text-shape markers that would overlap. Pure: reads nothing else and
// changes neither argument.
// Items one build converted, kept for the next: while the next document
// hands the same shared item maps (a playback frame mostly moves a few items
// in and out), their conversions are taken over instead of redone. An item
// map's content cannot change while it is shared, so reuse is exact.
class SceneBuildMemo {
public:
    struct Slot {
        std::type_index type = typeid(void);
        QList<QVariantMap> maps;
        std::shared_ptr<const void> items;
    };
    void clear() { nodeSlots.clear(); }
    std::vector<Slot> nodeSlots; // by node position in the document
};

class BackTestChartVisualSceneBuilder {
public:
    // Nodes of the whole scene beyond this are dropped.
    static constexpr qsizetype kMaxNodes = 10'000;

    static SceneBuildResult build(const QVariantMap &document, const KLineList &bars);
    // The same, reusing what the memo's previous build converted; the memo
    // then holds this build's items.
    static SceneBuildResult build(const QVariantMap &document, const KLineList &bars, SceneBuildMemo &memo);

private:
    static SceneBuildResult build(const QVariantMap &document, const KLineList &bars, SceneBuildMemo *memo);
};
