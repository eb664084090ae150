#pragma once

// Paint phases, painted in this order.
enum class LumtraVisualRenderLayer { background, underlay, overlay, annotation };

// The whole content area (no value scale), the price pane, the volume pane,
// one indicator pane.
enum class LumtraVisualPaneKind { chart, main, volume, indicator };

// Which bar a timestamp between bars resolves to: the previous, the next, the
// closer of the two, or none.
enum class LumtraVisualAnchorSnap { left, right, nearest, exact };

enum class LumtraVisualStrokeStyle { solid, dashed, dotted };

enum class LumtraVisualPlotStyle { line, lineBreak, stepLine, area, histogram, columns, circles, cross };

enum class LumtraVisualBarColorMode { single, trend, theme };

// text draws no shape, only the text.
enum class LumtraVisualTextShape {
    icon,
    circle,
    square,
    diamond,
    triangleUp,
    triangleDown,
    arrowUp,
    arrowDown,
    labelUp,
    labelDown,
    flag,
    text,
};

enum class LumtraVisualTablePlacement { topLeft, topRight, bottomLeft, bottomRight, paneHeaderStart, paneHeaderEnd };

enum class LumtraVisualTextAlign { start, center, end };
