#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/visuals/lumtra_visual_enums.h"

#include <optional>

// Locates one bar: by absolute index when present, else by timestamp.
struct LumtraVisualAnchor {
    std::optional<qint64> index;
    std::optional<qint64> timestamp;
    LumtraVisualAnchorSnap snap = LumtraVisualAnchorSnap::nearest;

    static LumtraVisualAnchor atIndex(qint64 index) { return {index, std::nullopt, LumtraVisualAnchorSnap::nearest}; }
    static LumtraVisualAnchor atTime(qint64 timestamp, LumtraVisualAnchorSnap snap = LumtraVisualAnchorSnap::nearest)
    {
        return {std::nullopt, timestamp, snap};
    }

    // The bar index for bars (oldest first, ascending timestamps). An index
    // is returned unchecked; a timestamp is searched and snapped.
    std::optional<qint64> resolveIndex(const KLineList &bars) const;

    friend bool operator==(const LumtraVisualAnchor &, const LumtraVisualAnchor &) = default;
};
