#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/lumtra_trade_line.h"
#include "chart/src/renderer/lumtra_trade_line_label_layout.h"
#include "chart/src/renderer/trade_line_painter.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class ChartCoordinateMapper;
class LumtraChartController;
class LumtraChartStyle;

enum class TradeLineHitTarget { body, closeHandle, dragHandle };

struct TradeLineHit {
    int index = 0;
    TradeLineHitTarget target = TradeLineHitTarget::body;
    friend bool operator==(const TradeLineHit &, const TradeLineHit &) = default;
};

// The dashed guide of a dragged line from its starting price to the preview
// price, with the price difference beside it (view coordinates).
struct TradeLineDragGuide {
    QRectF line; // a 6 px wide strip, the dashes run down its middle
    QRectF textRect;
    QString text; // "+1,234.50"
    QRgb color = 0;
};

// One line as shown: while a line is dragged it appears twice, as a ghost at
// its starting price (not interactive) and at the preview price.
struct TradeLineDisplayEntry {
    int index = 0;
    LumtraTradeLinePtr line;
    double opacityFactor = 1.0;
    bool interactive = true;
};

// The chart view's trade-line interaction without widgets: which lines are
// shown, their label geometry, what lies under the pointer, drags with their
// price constraints and price-scale widening, and the four trade-line
// callbacks. Positions are in the chart view's coordinates. A drag follows
// the grabbed line (its type, group key and label), not its place in the
// list, so a live update that reorders the lines never moves another order.
class TradeLineInteraction {
public:
    // Measures a label text (font size 10, weight 600).
    using TextMeasurer = std::function<QSizeF(const QString &)>;

    static constexpr double kHandleMargin = 4;
    static constexpr double kBandHalfHeight = 8;
    static constexpr double kPriceEpsilon = 1e-9;

    TradeLineInteraction(LumtraChartController &chart, TextMeasurer measure);

    std::function<void(const LumtraTradeLineTapDetails &)> onTradeLineTap;
    std::function<void(const LumtraTradeLineChangeDetails &)> onTradeLineChanged;
    std::function<void(const LumtraTradeLineChangeDetails &)> onTradeLineChangeEnd;
    std::function<void(const LumtraTradeLineRemoveDetails &)> onTradeLineRemoveRequested;
    // The shown state changed (hover, drag preview, widening): repaint.
    std::function<void()> onStateChanged;

    // A new list from the parent. A running drag finds its line again; when
    // the line is gone the drag ends without a change callback.
    void setTradeLines(QList<LumtraTradeLinePtr> lines, bool showTradeLines);
    // After every layout.
    void setLayout(std::shared_ptr<const ChartCoordinateMapper> mapper, std::shared_ptr<const LumtraChartStyle> style,
                   QSizeF constraints);

    // Height of the chart's top bar. A label stays centred on its line; where
    // that puts it over the bar or over what `setLabelKeepOut` gives (the
    // legend, the quick-trade panel, the badge) or `setLabelYielding` (the
    // indicator headers), it moves right along its line past them, or past
    // the first only where the line leaves no room (the headers' values give
    // way to it); only under the bar, when nothing is given or the line
    // leaves no room, it goes below the bar.
    void setLabelTopInset(double inset) { m_labelTopInset = inset; }
    void setLabelKeepOut(QList<QRectF> rects) { m_labelKeepOut = std::move(rects); }
    void setLabelYielding(QList<QRectF> rects) { m_labelYielding = std::move(rects); }

    const QList<LumtraTradeLinePtr> &tradeLines() const { return m_lines; }
    QList<TradeLineDisplayEntry> displayEntries() const;
    std::optional<LumtraTradeLineLabelLayout> labelLayout(const LumtraTradeLine &line) const;
    bool isWithinVisibleBounds(const LumtraTradeLine &line) const;
    int axisDecimals() const;
    QString formatLabel(const LumtraTradeLine &line, int decimals) const;
    static QString formatAxisPrice(int decimals, double value);
    // A price difference with its sign; one that rounds to 0 has none.
    static QString formatPriceDelta(int decimals, double delta);
    std::optional<TradeLineDragGuide> dragGuide() const;
    std::optional<TradeLineHit> findHitAt(QPointF local, bool allowClose) const;

    // The chart surface's gestures; each answers whether it took the event.
    bool pointerDown(int buttons, QPointF local);
    // A release: a close handle asks for removal when released over itself.
    bool pointerUp(QPointF local);
    void updateHovered(QPointF local, bool forceClear = false);
    bool scaleStart(QPointF local);
    bool scaleUpdate(QPointF local);
    bool scaleEnd();

    // The label overlay's drag handle, close icon and body.
    bool startLabelDrag(int index);
    bool updateLabelDrag(QPointF local);
    bool endLabelDrag();
    void tapAtIndex(int index);
    void removeRequested(int index);

    double constrainDraggedPrice(int index, double price) const;
    std::optional<ChartBounds> buildDragPriceBoundsOverride(double price) const;
    static QString sideToken(const LumtraTradeLine &line);

    // For the painters and the next mapper.
    TradeLineDrag drag() const;
    const std::optional<ChartBounds> &priceBoundsOverride() const { return m_boundsOverride; }
    bool isDragging() const { return m_dragIndex.has_value(); }
    std::optional<TradeLineHit> hovered() const { return m_hovered; }
    // Drops every hover, pending and drag state and unblocks the crosshair.
    void clearInteractionState();

private:
    // What identifies a line across list updates.
    struct LineKey {
        LumtraTradeLineType type;
        QString groupKey;
        QString label;
        friend bool operator==(const LineKey &, const LineKey &) = default;
    };
    static LineKey keyOf(const LumtraTradeLine &line);
    std::optional<int> findLine(const LineKey &key, std::optional<int> preferred) const;
    bool validIndex(int index) const { return index >= 0 && index < m_lines.size(); }
    double chartLeft() const;
    double chartRight() const;
    void beginDrag(int index);
    bool dragTo(double y);
    bool endDrag();
    void setHovered(std::optional<TradeLineHit> hit);
    void changed();
    double constrainLimitOrder(int index, double price) const;
    double constrainStopLoss(int index, double price) const;

    LumtraChartController &m_chart;
    TextMeasurer m_measure;
    QList<LumtraTradeLinePtr> m_lines;
    bool m_showTradeLines = true;
    std::shared_ptr<const ChartCoordinateMapper> m_mapper;
    std::shared_ptr<const LumtraChartStyle> m_style;
    QSizeF m_constraints;
    double m_labelTopInset = 0;
    QList<QRectF> m_labelKeepOut;
    QList<QRectF> m_labelYielding;

    std::optional<TradeLineHit> m_hovered;
    std::optional<int> m_pendingDragIndex;
    std::optional<std::pair<int, LineKey>> m_pendingClose;
    std::optional<int> m_dragIndex;
    std::optional<LineKey> m_dragKey;
    std::optional<double> m_previewPrice;
    std::optional<ChartBounds> m_boundsOverride;
    LumtraTradeLinePtr m_origin;
};
