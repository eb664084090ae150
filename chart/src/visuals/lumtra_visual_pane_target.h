#pragma once

#include "chart/src/visuals/lumtra_visual_enums.h"

#include <QtGlobal>

#include <optional>

// Names a pane; indicatorIndex counts the chart's indicator panes from 0 and
// is meaningful only for the indicator kind.
struct LumtraVisualPaneTarget {
    LumtraVisualPaneKind kind = LumtraVisualPaneKind::main;
    std::optional<qint64> indicatorIndex;

    static const LumtraVisualPaneTarget &mainPane();
    static LumtraVisualPaneTarget indicator(qint64 index) { return {LumtraVisualPaneKind::indicator, index}; }

    // Same kind and same index; an absent index never equals a present one.
    friend bool operator==(const LumtraVisualPaneTarget &, const LumtraVisualPaneTarget &) = default;
};
