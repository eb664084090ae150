#pragma once

#include "chart/src/renderer/lumtra_visual_style.h"
#include "chart/src/visuals/lumtra_visual_nodes.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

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
    // for it) and the font; tables in paint order, cells row by row.
    struct CellText {
        QRectF box;
        QString text;
        QFont font;
    };
    QList<CellText> cellTexts() const;
    static QFont cellFont(bool emphasize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct RowLayout {
        QList<double> cellHeights;
        double height = 0;
    };
    struct TableLayout {
        std::shared_ptr<const LumtraVisualTableNode> node;
        QRectF rect;
        double titleHeight = 0;
        QList<RowLayout> rows;
        // Each column's share of the grid: equal while every cell fits its
        // share, else as wide as its widest word.
        QList<double> columnWidths;
    };
    QList<TableLayout> layoutTables() const;
    TableLayout layoutTable(const std::shared_ptr<const LumtraVisualTableNode> &node) const;
    void paintTable(QPainter &painter, const TableLayout &table) const;
    QList<CellText> cellTextsOf(const TableLayout &table) const;

    Frame m_frame;
    const LumtraVisualStyle &m_style = LumtraVisualStyle::standard();
};
