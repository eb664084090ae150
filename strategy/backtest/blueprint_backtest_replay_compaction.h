#pragma once

#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QSet>

#include <array>
#include <optional>
#include <vector>

// What the replay's progress messages carry, kept small: the running
// statistics, the positions and the chart scene (whole once, then patches
// with list tails), and tick results with reduced extras, bounded trace
// values and no runtime state.
namespace BlueprintBacktestReplayCompaction {

// Remembers what of the chart scene the receiver already has (full lengths
// and signatures, not the capped lengths that were sent). One per replay.
// A patch names the nodes ("removed" of a layer entry) and the layers
// ("removedLayers") that left the scene since the last one.
class ChartSceneProgressTracker {
public:
    bool fullSceneSent() const { return m_fullSceneSent; }
    // Forgets everything and records this scene as sent.
    void recordFullScene(const QCborMap &scene);
    // The full form on the first call with a scene, then patches; none when
    // there is no scene or nothing changed.
    std::optional<QCborMap> buildPayload(const BlueprintRuntimeState &state);
    // Whether the next payload reads none of the layer's nodes: the receiver
    // has the layer and no write since the last payload touched it, so its
    // lists may lag what the receiver was handed as they are.
    bool skipsLayer(const BlueprintRuntimeState &state, const QString &layerId) const;
    // Records the points and bands handed to the receiver as they are (after
    // the message's payload): its lists are those of the nodes with them in.
    void recordPointTails(const BlueprintRuntimeChartScene::HeldTails &tails);

private:
    void readAllNodes(const BlueprintRuntimeState &state, const QCborMap &layer, const QString &layerId,
                      const BlueprintRuntimeChartScene::SceneWriteMark *mark, bool layerChanged,
                      QCborArray &nodeEntries, QCborArray &removed);
    void readChangedNodes(const BlueprintRuntimeState &state, const QString &layerId,
                          const BlueprintRuntimeChartScene::LayerChanges &changes, QCborArray &nodeEntries,
                          QCborArray &removed);
    void appendNodeEntry(QCborArray &nodeEntries, const QString &layerId, const QString &nodeId, const QCborMap &node,
                         bool layerChanged);
    // A node's value per scene list key (undefined where it has none).
    using NodeLists = std::array<QCborValue, 8>;
    // Forgets the layers whose ids are not given; gives their ids.
    QCborArray forgetLayersOtherThan(const QSet<QString> &layerIds);
    QCborMap buildNodeEntry(const QString &nodeKey, const NodeLists &lists, QCborMap meta, bool replaced);

    bool m_fullSceneSent = false;
    // The scene's revision when it was last compared: an unwritten scene is not read again.
    qint64 m_sceneRevision = 0;
    // Where the scene's own writes stood at the last comparison.
    BlueprintRuntimeChartScene::SceneWriteMark m_writeMark;
    // The node ids each layer had when last compared, so nodes the scene
    // dropped (a capped layer's oldest) leave the receiver's copy too.
    QHash<QString, QSet<QString>> m_layerNodeIds;
    // Each node's keys other than its lists as last compared: a node whose
    // keys would read the same as JSON is not sent again.
    QHash<QString, QCborMap> m_nodes;
    // The same of each layer (its keys but "nodes").
    QHash<QString, QCborMap> m_layers;
    // Each node list as last compared: its length and its newest item (to
    // find where a capped list's new items start).
    struct ListRecord {
        qsizetype length = 0;
        QCborValue last;
        // A list sent whole (not as tails) as last compared.
        QCborArray whole;
    };
    // A node's records by scene list key.
    using ListRecords = std::array<std::optional<ListRecord>, 8>;
    QHash<QString, ListRecords> m_lists;
    static ListRecord listRecord(const QString &key, const QCborArray &list);
};

// The eleven statistics keys (null when absent), the scene payload and the
// "position." entries.
QCborMap buildReplayProgressRuntimeState(const BlueprintRuntimeState &state,
                                         const std::optional<QCborMap> &scenePayload);

QCborMap compactChartSceneForProgress(const QCborMap &scene);

BlueprintRuntimeExecuteResult compactReplayDebugResult(const BlueprintRuntimeExecuteResult &result,
                                                       const QList<BlueprintRuntimeDiagnostic> &diagnostics,
                                                       bool includeTraces);
BlueprintRuntimeOrderIntent compactReplayOrderIntent(const BlueprintRuntimeOrderIntent &intent);
BlueprintRuntimeNodeTrace compactReplayNodeTrace(const BlueprintRuntimeNodeTrace &trace);
// Texts to 180 characters, maps and lists to 12 entries, two levels deep.
QCborValue compactDebugTraceValue(const QCborValue &value, int depth = 0);

} // namespace BlueprintBacktestReplayCompaction
