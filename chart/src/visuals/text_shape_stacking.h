#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/visuals/lumtra_visual_scene.h"

#include <QList>
#include <QString>

#include <optional>

// How a marker's bar is keyed for stacking: by index or by bar time.
struct TextShapeAnchorSlot {
    QString anchorKind; // "index" or "time"
    qint64 anchorValue = 0;

    friend bool operator==(const TextShapeAnchorSlot &, const TextShapeAnchorSlot &) = default;
};

// Pushes apart the text-shape markers of different nodes that would share
// one spot (same pane, bar, value or extrema placement and direction), so
// that they form a stack growing away from the bar with 5 px between
// neighbours. Works on estimated sizes and changes only yOffsetPx.
class TextShapeStacking {
public:
    static constexpr double kStackGapPx = 5;

    // A new layer list: text-shape nodes are rebuilt, every other node is
    // kept as the same object.
    static QList<LumtraVisualLayer> normalizeTextShapeScene(const QList<LumtraVisualLayer> &layers,
                                                            const KLineList &bars);
    // None when the marker cannot be placed (an exact anchor that misses).
    static std::optional<TextShapeAnchorSlot> textShapeRenderedAnchorSlot(const LumtraVisualAnchor &anchor,
                                                                          const KLineList &bars);
    static double estimateTextShapeHalfExtentPx(const LumtraVisualTextShapeItem &item);
};
