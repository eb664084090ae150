#pragma once

#include "chart/src/indicators/indicator_instance.h"

#include <QList>
#include <QRectF>

#include <optional>

class ChartCoordinateMapper;
class IndicatorController;

// One indicator pane's header: its instance, header rectangle and the pane
// area below it (header top to the next header's top).
struct IndicatorPaneHeaderPlace {
    int position = 0;
    IndicatorInstancePtr instance;
    QRectF header;
    QRectF area;

    friend bool operator==(const IndicatorPaneHeaderPlace &, const IndicatorPaneHeaderPlace &) = default;
};

// Where the indicator overlay puts its parts for one layout of the chart.
// Coordinates are the chart view's (the price axis on the left included).
struct IndicatorOverlayLayout {
    static constexpr double kStripHeight = 5;
    static constexpr double kMinPaneHeight = 30;
    static constexpr double kMaxPaneHeight = 400;
    static constexpr double kMinMainHeight = 80;

    bool showMainBlock = false;
    QPointF mainOrigin;
    double mainMaxWidth = 0;
    QList<IndicatorPaneHeaderPlace> paneHeaders;
    // One strip per counted pane, the y of its top edge; the first is the
    // top strip of the first pane, the others lie between two panes.
    QList<double> stripTops;
    std::optional<int> maximizedPosition;

    static IndicatorOverlayLayout compute(const IndicatorController &indicators, const ChartCoordinateMapper &mapper,
                                          double leftInset, double chartWidth, double topInset);
    // The y of the strip above pane i, kept between its neighbours.
    static double stripTop(const QList<double> &headerTops, int i);

    friend bool operator==(const IndicatorOverlayLayout &, const IndicatorOverlayLayout &) = default;
};

// The bar whose values the indicator headers show: the crosshair's bar, else
// the last one, within the data; -1 without candles.
int indicatorActiveIndex(int candleCount, std::optional<int> crosshairIndex);

// A resize strip moved by dy px (positive downwards); false when the move is
// ignored because a pane would leave [30, 400] px, or the main pane of
// mainHeight px is too low to give way.
bool dragTopPaneStrip(IndicatorController &indicators, const IndicatorInstancePtr &firstPane, double mainHeight,
                      double dy);
bool dragBetweenPanes(IndicatorController &indicators, const IndicatorInstancePtr &upper,
                      const IndicatorInstancePtr &lower, double dy);
