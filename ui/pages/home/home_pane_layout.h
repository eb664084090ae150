#pragma once

// The home page's pane geometry as pure functions of the available size and
// the controller's stored sizes and fractions. Nothing here is stored: the
// layout is computed again on every resize and divider drag.
namespace HomePaneLayout {

struct Limits {
    double dividerHitSize = 5;
    double dividerLineWidth = 1;
    double minLeftWidth = 150;
    double minRightWidth = 220;
    double minChartHeight = 120;
    double minDataListHeight = 120;
    double minMarketPaneHeight = 250;
    double minResourcePaneHeight = 120;
};

// The two columns of a page W px wide.
struct Columns {
    double available = 0; // A: the width less the divider line
    double lo = 0;        // bounds of the left column's width
    double hi = 0;
    double left = 0;
    double right = 0;
};
Columns columns(double pageWidth, double leftWidth, const Limits &limits);
// The divider bounds of a page whose available width is A.
void leftWidthBounds(double available, const Limits &limits, double &lo, double &hi);

// The right column (chart board above the data list) of height Hr.
struct RightColumn {
    double available = 0; // B
    double minTop = 0;
    double maxTop = 0;
    double chartHeight = 0;
    double dataListTop = 0;
    double dataListHeight = 0;
};
RightColumn rightColumn(double columnHeight, double topHeightFraction, const Limits &limits);

// The fractions that bound the market/resource divider of a left column Hl high.
struct LeftColumnBounds {
    double minMarket = 0;
    double minResource = 0;
    double maxMarket = 0;
    double lo = 0; // the smaller of minMarket and maxMarket
};
LeftColumnBounds leftColumnBounds(double columnHeight, const Limits &limits);

// Flex weights (whole numbers, at least 1) of the market and resource panes.
struct PaneWeights {
    int market = 1;
    int resource = 1;
};
PaneWeights paneWeights(double marketFraction);

double clamp(double value, double lo, double hi);

} // namespace HomePaneLayout
