#pragma once

#include "chart/src/visuals/lumtra_visual_nodes.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct LumtraVisualLayer {
    QString id;
    std::optional<QString> label;
    // An invisible layer contributes nothing to drawing or bounds.
    bool visible = true;
    qint64 zIndex = 0;
    QList<LumtraVisualNodePtr> nodes;
};

// Everything a strategy run asks the chart to draw over the candles.
struct LumtraVisualScene {
    QList<LumtraVisualLayer> layers;

    // The one shared scene with nothing to draw.
    static const std::shared_ptr<const LumtraVisualScene> &empty();
};

using LumtraVisualScenePtr = std::shared_ptr<const LumtraVisualScene>;
