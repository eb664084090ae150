#pragma once

#include <QList>
#include <QPointF>
#include <QRgb>

#include <functional>
#include <memory>
#include <optional>

class ChartCoordinateMapper;
class QPainter;

// Line pattern of a drawing; the toolbar picks its icon by ordinal.
enum class LineStyle { solid, dashed, dotted };

// Which part of a two-point line a drag moves.
enum class MoveMode { none, moveStart, moveEnd, moveAll };

// The buttons a drawing offers on its floating toolbar.
enum class DrawingToolbarActionId { color, width, fontSize, dashed, lock, deleteAction };

// The base of every drawing a user puts on a chart. Anchors live in data
// space (fractional bar index, price), so a drawing stays on its candles
// while the chart scrolls and zooms. Handles are numbered from 0; 99 is the
// body.
class DrawingObject {
public:
    using ToScreen = std::function<QPointF(double index, double price)>;
    static constexpr int kBodyHandle = 99;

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

    // Maps through the mapper when there is one, else through toScreen.
    virtual void paint(QPainter &painter, const ToScreen &toScreen) = 0;
    virtual void paintSelection(QPainter &painter, const ToScreen &toScreen) = 0;
    virtual bool hitTest(double index, double price) const = 0;
    virtual std::optional<int> hitTestHandles(double index, double price, double indexTolerance,
                                              double priceTolerance, double extra) const = 0;
    virtual void updateHandle(int handle, double index, double price) = 0;
    virtual void startMoving(double index, double price) = 0;
    virtual void updateMoving(double index, double price) = 0;
    virtual void finishMoving() = 0;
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

    // The mapper of the chart's latest layout; the drawing does not own the layout.
    virtual void setMapper(std::shared_ptr<const ChartCoordinateMapper> mapper) { m_mapper = std::move(mapper); }
    const std::shared_ptr<const ChartCoordinateMapper> &mapper() const { return m_mapper; }

private:
    double m_strokeWidth = 1.0;
    std::shared_ptr<const ChartCoordinateMapper> m_mapper;
};
