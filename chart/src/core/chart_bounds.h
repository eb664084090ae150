#pragma once

// A value range of one pane: max maps to the pane's top edge, min to its
// bottom edge.
struct ChartBounds {
    double max = 1;
    double min = 0;

    friend bool operator==(const ChartBounds &, const ChartBounds &) = default;
};
