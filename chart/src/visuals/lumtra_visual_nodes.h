#pragma once

// The node kinds of a visual scene and their items. Every scene object is an
// immutable value once built; nodes are shared by pointer between the
// controller and every reader.

#include "chart/src/visuals/lumtra_visual_anchor.h"
#include "chart/src/visuals/lumtra_visual_bar_style.h"
#include "chart/src/visuals/lumtra_visual_enums.h"
#include "chart/src/visuals/lumtra_visual_pane_target.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <memory>
#include <optional>

enum class LumtraVisualNodeKind { plot, fill, level, line, box, background, barColor, textShape, table };

struct LumtraVisualNode {
    virtual ~LumtraVisualNode() = default;
    virtual LumtraVisualNodeKind kind() const = 0;

    QString id;
    bool visible = true;
    qint64 zIndex = 0;
    LumtraVisualRenderLayer layer = LumtraVisualRenderLayer::overlay;
    LumtraVisualPaneTarget pane;
};

using LumtraVisualNodePtr = std::shared_ptr<const LumtraVisualNode>;

// The node as its concrete kind, or null when it is another kind.
template <class Node>
const Node *visualNodeAs(const LumtraVisualNode &node)
{
    return node.kind() == Node::kKind ? static_cast<const Node *>(&node) : nullptr;
}

struct LumtraVisualValuePoint {
    LumtraVisualAnchor anchor;
    double value = 0;
    std::optional<QRgb> color;

    friend bool operator==(const LumtraVisualValuePoint &, const LumtraVisualValuePoint &) = default;
};

struct LumtraVisualPlotNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::plot;
    LumtraVisualNodeKind kind() const override { return kKind; }

    LumtraVisualPlotStyle style = LumtraVisualPlotStyle::line;
    QList<LumtraVisualValuePoint> points;
    QRgb color = 0xFF67E8F9;
    double lineWidth = 1.0;
    double histBase = 0.0;
    std::optional<qint64> showLast;
    bool trackPrice = false;
};

struct LumtraVisualFillPoint {
    LumtraVisualAnchor anchor;
    double upper = 0;
    double lower = 0;

    friend bool operator==(const LumtraVisualFillPoint &, const LumtraVisualFillPoint &) = default;
};

struct LumtraVisualFillNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::fill;
    LumtraVisualNodeKind kind() const override { return kKind; }

    QList<LumtraVisualFillPoint> points;
    QRgb color = 0x1F38BDF8;
    std::optional<qint64> showLast;
    bool fillGaps = true;
    bool fullWidth = false;
    bool affectsBounds = true;
};

struct LumtraVisualLevelLine {
    double value = 0;
    std::optional<LumtraVisualAnchor> start;
    std::optional<LumtraVisualAnchor> end;
    QRgb color = 0xFF38BDF8;
    double lineWidth = 1.0;
    LumtraVisualStrokeStyle strokeStyle = LumtraVisualStrokeStyle::solid;
    std::optional<QString> label;
    bool fullWidth = false;
    bool affectsBounds = true;

    friend bool operator==(const LumtraVisualLevelLine &, const LumtraVisualLevelLine &) = default;
};

struct LumtraVisualLevelNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::level;
    LumtraVisualNodeKind kind() const override { return kKind; }

    QList<LumtraVisualLevelLine> levels;
};

struct LumtraVisualLineSegment {
    LumtraVisualAnchor start = LumtraVisualAnchor::atTime(0);
    LumtraVisualAnchor end = LumtraVisualAnchor::atTime(0);
    double startValue = 0;
    double endValue = 0;
    QRgb color = 0xFF38BDF8;
    double lineWidth = 1.0;
    LumtraVisualStrokeStyle strokeStyle = LumtraVisualStrokeStyle::solid;

    friend bool operator==(const LumtraVisualLineSegment &, const LumtraVisualLineSegment &) = default;
};

struct LumtraVisualLineNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::line;
    LumtraVisualNodeKind kind() const override { return kKind; }

    QList<LumtraVisualLineSegment> lines;
    bool affectsBounds = true;
};

struct LumtraVisualBoxItem {
    LumtraVisualAnchor left = LumtraVisualAnchor::atTime(0);
    LumtraVisualAnchor right = LumtraVisualAnchor::atTime(0);
    double top = 0;
    double bottom = 0;
    std::optional<QRgb> fillColor;
    QRgb borderColor = 0xFF38BDF8;
    double borderWidth = 1.0;
    LumtraVisualStrokeStyle strokeStyle = LumtraVisualStrokeStyle::solid;
    std::optional<QString> text;
    std::optional<QRgb> textColor;

    friend bool operator==(const LumtraVisualBoxItem &, const LumtraVisualBoxItem &) = default;
};

struct LumtraVisualBoxNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::box;
    LumtraVisualNodeKind kind() const override { return kKind; }

    QList<LumtraVisualBoxItem> boxes;
    bool affectsBounds = true;
};

struct LumtraVisualBackgroundSpan {
    LumtraVisualAnchor start = LumtraVisualAnchor::atTime(0);
    LumtraVisualAnchor end = LumtraVisualAnchor::atTime(0);
    QRgb color = 0x1F22C55E;
    bool fillPane = false;

    friend bool operator==(const LumtraVisualBackgroundSpan &, const LumtraVisualBackgroundSpan &) = default;
};

struct LumtraVisualBackgroundNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::background;
    LumtraVisualNodeKind kind() const override { return kKind; }

    QList<LumtraVisualBackgroundSpan> spans;
};

struct LumtraVisualBarColorPoint {
    LumtraVisualAnchor anchor = LumtraVisualAnchor::atTime(0);
    LumtraVisualBarStyle style;

    friend bool operator==(const LumtraVisualBarColorPoint &, const LumtraVisualBarColorPoint &) = default;
};

// Only visible nodes on the main pane colour bars.
struct LumtraVisualBarColorNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::barColor;
    LumtraVisualNodeKind kind() const override { return kKind; }

    QList<LumtraVisualBarColorPoint> points;
};

struct LumtraVisualTextShapeItem {
    LumtraVisualAnchor anchor = LumtraVisualAnchor::atTime(0);
    double value = 0;
    LumtraVisualTextShape shape = LumtraVisualTextShape::flag;
    std::optional<QString> iconName;
    QRgb color = 0xFF38BDF8;
    std::optional<QRgb> borderColor;
    double borderWidth = 0;
    bool scaleWithBar = false;
    std::optional<QString> barBodyPlacement;
    std::optional<QString> barBodyHorizontalPlacement;
    std::optional<QString> barExtremaPlacement;
    double barBodyOutsideFraction = 0;
    double rotationRadians = 0;
    // Its sign is also the marker's stacking direction.
    double yOffsetPx = 0;
    std::optional<QString> text;
    std::optional<QRgb> textColor;
    double size = 10;

    friend bool operator==(const LumtraVisualTextShapeItem &, const LumtraVisualTextShapeItem &) = default;
};

struct LumtraVisualTextShapeNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::textShape;
    LumtraVisualNodeKind kind() const override { return kKind; }

    QList<LumtraVisualTextShapeItem> items;
    bool affectsBounds = false;
};

struct LumtraVisualTableCell {
    QString text;
    std::optional<QRgb> backgroundColor;
    std::optional<QRgb> textColor;
    LumtraVisualTextAlign align = LumtraVisualTextAlign::start;
    bool emphasize = false;

    friend bool operator==(const LumtraVisualTableCell &, const LumtraVisualTableCell &) = default;
};

struct LumtraVisualTableRow {
    QList<LumtraVisualTableCell> cells;

    friend bool operator==(const LumtraVisualTableRow &, const LumtraVisualTableRow &) = default;
};

// Laid over the chart by the table overlay, never painted on the canvas.
struct LumtraVisualTableNode final : LumtraVisualNode {
    static constexpr LumtraVisualNodeKind kKind = LumtraVisualNodeKind::table;
    LumtraVisualNodeKind kind() const override { return kKind; }

    LumtraVisualTablePlacement placement = LumtraVisualTablePlacement::topRight;
    QList<LumtraVisualTableRow> rows;
    std::optional<QString> title;
    std::optional<QRgb> backgroundColor;
    std::optional<QRgb> borderColor;
};
