#pragma once

#include "chart/src/core/chart_coordinate_mapper.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ChartTextPainter;
class QPainter;

// Line pattern of a drawing; the toolbar picks its icon by ordinal.
enum class LineStyle { solid, dashed, dotted };

// Which part of a two-point line a drag moves.
enum class MoveMode { none, moveStart, moveEnd, moveAll };

// The buttons a drawing offers on its floating toolbar.
enum class DrawingToolbarActionId { color, width, fontSize, dashed, lock, deleteAction };

// Text forms: "LineStyle.dashed", "MoveMode.moveAll", "DrawingToolbarActionId.delete".
QString toString(LineStyle style);
QString toString(MoveMode mode);
QString toString(DrawingToolbarActionId id);

// Where a drawing's labels may not lie, and where its last paint put them.
struct DrawingLabelRoom {
    QList<QRectF> keepOut;
    QList<QRectF> placed;
};

// The base of every drawing a user puts on a chart. Anchors live in data
// space (fractional bar index, price), so a drawing stays on its candles
// while the chart scrolls and zooms. Handles are numbered from 0; 99 is the
// body.
//
// Pixels: with a mapper a drawing paints and hit-tests on the canvas of the
// chart content (the mapper's dataToCanvas), so it is hit where it is drawn
// whichever side the price axis stands on; without one it paints through
// the painter's toScreen.
class DrawingObject {
public:
    using ToScreen = std::function<QPointF(double index, double price)>;
    using MapperPtr = std::shared_ptr<const ChartCoordinateMapper>;
    static constexpr int kBodyHandle = 99;
    // The window of a handle search in bars, whatever the caller passes.
    static constexpr double kHandleIndexTolerance = 3;
    // Pixel distance within which a drawn line is hit.
    static constexpr double kHitDistance = 8;

    virtual ~DrawingObject() = default;

    bool selected = false;
    bool hovered = false;
    QRgb baseColor = 0xFF2196F3;
    LineStyle style = LineStyle::solid;
    // A locked drawing can be selected but neither moved nor reshaped.
    bool locked = false;

    virtual double strokeWidth() const { return m_strokeWidth; }
    virtual void setStrokeWidth(double width) { m_strokeWidth = width; }
    // True makes the style dashed, false solid.
    void setDashed(bool dashed) { style = dashed ? LineStyle::dashed : LineStyle::solid; }

    virtual void paint(QPainter &painter, const ToScreen &toScreen) = 0;
    virtual void paintSelection(QPainter &painter, const ToScreen &toScreen) = 0;
    virtual bool hitTest(double index, double price) const = 0;
    virtual std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                              double extra) const = 0;
    virtual void updateHandle(int handle, double index, double price) = 0;
    // A body drag. The defaults record the press and the anchors and shift
    // every anchor by the pointer's distance from the press.
    virtual void startMoving(double index, double price);
    virtual void updateMoving(double index, double price);
    virtual void finishMoving();
    // Moves the point being placed.
    virtual void update(double index, double price) = 0;
    // Fixes the current point of a three-click drawing.
    virtual void nextStep() {}
    // Points fixed so far while placing.
    virtual int step() const { return 1; }
    virtual std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                                    double startPrice) const = 0;
    virtual double startIndex() const = 0;
    virtual double startPrice() const = 0;
    virtual QList<DrawingToolbarActionId> toolbarActions() const = 0;
    // False keeps the drawing out of the handle search.
    virtual bool interactive() const { return true; }
    virtual bool showsToolbar() const { return true; }
    // Whether its picture follows the candles' values (a live tick may move it).
    virtual bool readsCandles() const { return false; }

    // The mapper of the chart's latest layout; the drawing does not own the layout.
    virtual void setMapper(MapperPtr mapper) { m_mapper = std::move(mapper); }
    const MapperPtr &mapper() const { return m_mapper; }

    bool isMoving() const { return m_moving; }

    // Where the chart shows headers over the canvas, set before each paint:
    // the drawing's labels keep clear of it, and the paint notes where they went.
    void setLabelKeepOut(QList<QRectF> rects)
    {
        m_labelRoom.keepOut = std::move(rects);
        m_labelRoom.placed.clear();
    }
    DrawingLabelRoom &labelRoom() { return m_labelRoom; }

    // The text layouter drawings set their labels with; tests install one
    // with fixed metrics, none restores the shared default.
    static ChartTextPainter &textPainter();
    static void setTextPainter(std::shared_ptr<ChartTextPainter> painter);

protected:
    // The anchors a body drag shifts, in a fixed order; absent points are left out.
    virtual QList<ChartDataPoint *> movableAnchors() { return {}; }

    // A data point in pixels: through the mapper when there is one, else through toScreen.
    QPointF toPixel(double index, double price, const ToScreen &toScreen) const;
    QPointF toPixel(ChartDataPoint point, const ToScreen &toScreen) const
    {
        return toPixel(point.index, point.price, toScreen);
    }
    // Through the mapper only; the caller checks that there is one.
    QPointF toCanvas(ChartDataPoint point) const { return m_mapper->dataToCanvas(point.index, point.price); }
    // Whether a handle search at (index, price) reaches the point.
    static bool isNearHandle(ChartDataPoint point, double index, double price, double priceTolerance);
    // The round selection handle: white disc of radius 4 px with a 1-px rim.
    void paintHandle(QPainter &painter, QPointF centre) const;

    // Moving state, for classes that choose their own move.
    bool m_moving = false;
    std::optional<ChartDataPoint> m_dragStart;
    QList<ChartDataPoint> m_dragOrigins;

private:
    double m_strokeWidth = 1.0;
    MapperPtr m_mapper;
    DrawingLabelRoom m_labelRoom;
};

using DrawingObjectPtr = std::shared_ptr<DrawingObject>;
