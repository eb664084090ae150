#pragma once

#include "chart/src/renderer/lumtra_visual_style.h"
#include "chart/src/visuals/lumtra_visual_nodes.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ChartCoordinateMapper;
class LumtraVisualController;

// The scene's table nodes laid over the chart as framed boards, each docked
// at one of six placements. It sits in the chart view's scene-table slot,
// paints in its own layer (so canvas repaints never repaint it) and lets
// every pointer event through to the chart beneath.
class LumtraVisualTableOverlay : public QWidget {
    Q_OBJECT
public:
    struct Frame {
        const LumtraVisualController *controller = nullptr;
        std::shared_ptr<const ChartCoordinateMapper> mapper;
        // The price-axis width on the side the axis is on, else 0.
        double leftInset = 0;
        double rightInset = 0;
        // The height the chart view may take, and that of its top overlay.
        double availableHeight = 0;
        double topInset = 0;
        // The height of the top bar's row alone (the quick-trade pad below it
        // left out): no table reaches above it.
        double rowInset = 0;
        // What the chart shows over its plot (the legend, the quick-trade
        // pad, badges, the indicator headers), in this overlay's
        // coordinates, read at each layout: a table lies clear of it.
        std::function<QList<QRectF>()> keepClear;
    };
    // Distances from the overlay's edges; each placement sets two.
    struct Position {
        std::optional<double> left, top, right, bottom;
    };

    explicit LumtraVisualTableOverlay(QWidget *parent = nullptr);

    void setFrame(Frame frame);
    const Frame &frame() const { return m_frame; }

    // The table's width, frame included: 108 px per column between 180 px
    // and the larger of 220 px and 82% of the chart content.
    static double resolveMaxTableWidth(const LumtraVisualTableNode &node, double chartContentWidth);
    Position positionFor(const LumtraVisualTableNode &node) const;
    // Where each visible table lies, in paint order.
    QList<QRectF> tableRects() const;
    // Each cell's text as it is drawn: the padded box it is drawn in, the text
    // shown there (elided from the right only when the chart is too narrow
    // for it) and the font; tables in paint order, cells row by row. Rows a
    // chart too low for the table leaves out have none.
    struct CellText {
        QRectF box;
        QString text;
        QFont font;
    };
    QList<CellText> cellTexts() const;
    // Each visible table's title as drawn: its own, followed by "+N" when N
    // of its rows find no room.
    QStringList titleTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct RowLayout {
        QList<double> cellHeights;
        double height = 0;
    };
    // The style's sizes, or tighter ones for a chart too low for them.
    struct Metrics {
        double fontSize = 0;
        QMarginsF cellPadding;
        QMarginsF tablePadding;
        double titleGap = 0;
        // The table only as wide as its cells need, not its share of the chart.
        bool fitCells = false;
        QFont cellFont(bool emphasize) const;
    };
    struct TableLayout {
        std::shared_ptr<const LumtraVisualTableNode> node;
        Metrics metrics;
        QRectF rect;
        QString title;
        double titleHeight = 0;
        // The rows shown, from the first; the others are counted in the title.
        QList<RowLayout> rows;
        // Each column's share of a group: equal while every cell fits its
        // share, else as wide as its widest word.
        QList<double> columnWidths;
        // The rows stand in this many groups side by side, read down the
        // first group, then the next: a low chart shows them all.
        int groups = 1;
        // How many rows each group holds, and each such line's height.
        int linesPerGroup() const;
        QList<double> lineHeights() const;
        double groupWidth() const;
    };
    QList<TableLayout> layoutTables() const;
    TableLayout layoutTable(const std::shared_ptr<const LumtraVisualTableNode> &node) const;
    // Nothing when its groups side by side are wider than the chart.
    std::optional<TableLayout> measureTable(const std::shared_ptr<const LumtraVisualTableNode> &node,
                                            const Metrics &metrics, int groups = 1) const;
    // The title as shown and the height, from the rows kept.
    void sizeTable(TableLayout &table) const;
    // Whether it found a place clear of what the chart shows, inside the plot,
    // on its own side or, mirrored, on the other.
    bool placeTable(TableLayout &table, const QList<QRectF> &keepClear, bool mirrored) const;
    Metrics metrics(bool compact) const;
    double plotBottom() const;
    void paintTable(QPainter &painter, const TableLayout &table) const;
    QList<CellText> cellTextsOf(const TableLayout &table) const;

    Frame m_frame;
    const LumtraVisualStyle &m_style = LumtraVisualStyle::standard();
};
