#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/visuals/lumtra_visual_scene.h"

#include <QCborArray>
#include <QCborMap>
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

// One node of a scene document converted once, but for the list of items it
// draws: a build makes the node from chosen entries of that list. The first
// build after the list changed converts each entry not converted yet (the
// chosen ones first: one that does not convert fails the build that chooses
// it). Serves one document: every build is given the same list. A playback
// frame then costs copying the items it keeps, not a conversion.
class SceneNodeTemplate {
public:
    virtual ~SceneNodeTemplate() = default;
    // Null for a kind the chart does not draw. `node` is the node's map; its
    // own fields are read now (throws SceneJsonError where they do not
    // convert), its drawn list too if the map holds it.
    static std::unique_ptr<SceneNodeTemplate> make(const QVariantMap &node);
    // The key of the list the node draws ("points", "levels", ...).
    virtual const char *listKey() const = 0;
    // The node as converted from the map given to make().
    virtual LumtraVisualNodePtr node() const = 0;
    // Chosen entries of the list: the positions begin..end-1.
    struct ItemRun {
        qsizetype begin = 0;
        qsizetype end = 0;
        friend bool operator==(const ItemRun &, const ItemRun &) = default;
    };
    // Runs in list order, apart from one another.
    using ItemRuns = std::vector<ItemRun>;
    // The node drawing the entries of `items` in `runs`, in list order; the
    // same node again when the runs did not change. Throws SceneJsonError
    // where a chosen entry does not convert.
    virtual LumtraVisualNodePtr withItems(const QCborArray &items, const ItemRuns &runs) = 0;
    // The drawn list changed between builds: its `dropped` oldest entries
    // are gone, the rest keep their order but for `changed` (positions in the
    // new list), and the list now holds `size` entries (new ones at its end).
    // Conversions of the entries that stayed are kept.
    struct ItemEdit {
        qsizetype dropped = 0;
        std::vector<qsizetype> changed;
        qsizetype size = 0;
    };
    virtual void editItems(const ItemEdit &edit) = 0;
};

class BackTestChartVisualSceneBuilder {
public:
    // Nodes of the whole scene beyond this are dropped.
    static constexpr qsizetype kMaxNodes = 10'000;

    static SceneBuildResult build(const QVariantMap &document, const KLineList &bars);
    // The same, reusing what the memo's previous build converted; the memo
    // then holds this build's items.
    static SceneBuildResult build(const QVariantMap &document, const KLineList &bars, SceneBuildMemo &memo);

    // For builds from node templates: a layer's own fields (throws
    // SceneJsonError where they do not convert), and the scene of converted
    // layers with its text-shape markers stacked as build() stacks them.
    static LumtraVisualLayer layerFields(const QVariantMap &layer);
    static SceneBuildResult assemble(const QList<LumtraVisualLayer> &layers, const KLineList &bars);

private:
    static SceneBuildResult build(const QVariantMap &document, const KLineList &bars, SceneBuildMemo *memo);
};
