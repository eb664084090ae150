#pragma once

#include "chart/src/core/kline_entity.h"

#include <QRgb>
#include <QString>

#include <optional>

class LumtraChartStyle;

// The open, high, low and close of the candle the top bar describes (the
// one under the crosshair, else the last one), with the change since the
// open. Every text reads "--" when there is no candle.
struct ChartTopBarValues {
    QString open;
    QString high;
    QString low;
    QString close;
    QString change;
    QString percent;
    QRgb valueColor = 0;

    // "65,000.00 (+120.00, +0.18%)"
    QString closeWithChange() const;

    static ChartTopBarValues describe(const KLineList &candles, std::optional<int> crosshairIndex,
                                      const LumtraChartStyle &style);
};

// What the top bar shows and how much room it takes, without widgets.
struct ChartTopBarContent {
    bool showDepthButton = true;
    bool showTradeButton = true;
    bool showSymbolTitle = false;
    bool showOhlc = false;
    QString symbolName;
    bool hasTopRightOverlay = false;
    bool paneMaximized = false; // a maximised indicator pane hides the bar
    bool panelShown = false;    // the quick-trade panel is open

    static constexpr double kPanelHeight = 87;
    static constexpr double kRowHeightWithOverlay = 24;
    static constexpr double kRowHeight = 22;
    static constexpr double kMaxTopRightWidth = 280;

    // Whether the bar is built at all.
    bool isBuilt() const;
    // Whether it holds something visible (an empty title does not count).
    bool hasVisibleContent() const;
    double estimatedHeight() const;
    // The top inset of the indicator overlay: 0 without visible content,
    // else the estimate or the larger measured height.
    double resolvedHeight(double measured) const;
    // The widest the caller's top-right element may be in a band that wide.
    static double topRightLimit(std::optional<double> bandWidth);
};
