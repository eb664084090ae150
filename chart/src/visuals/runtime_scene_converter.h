#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/visuals/lumtra_visual_scene.h"

#include <QString>
#include <QVariantMap>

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
class BackTestChartVisualSceneBuilder {
public:
    // Nodes of the whole scene beyond this are dropped.
    static constexpr qsizetype kMaxNodes = 10'000;

    static SceneBuildResult build(const QVariantMap &document, const KLineList &bars);
};
