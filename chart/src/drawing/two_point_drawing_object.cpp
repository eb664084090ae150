#include "chart/src/drawing/two_point_drawing_object.h"

#include "chart/src/drawing/line_object.h"

#include <QPainter>

#include <cmath>

TwoPointDrawingObject::TwoPointDrawingObject(MapperPtr mapper, double index, double price)
    : m_start{index, price}, m_end{index, price}
{
    setMapper(std::move(mapper));
}

void TwoPointDrawingObject::updateHandle(int handle, double index, double price)
{
    if (handle == 0)
        setStart(index, price);
    else if (handle == 1)
        setEnd(index, price);
}

void TwoPointDrawingObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    paintEndHandles(painter, toScreen);
}

std::optional<int> TwoPointDrawingObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                         double) const
{
    return nearerHandle(index, price, priceTolerance);
}

QList<DrawingToolbarActionId> TwoPointDrawingObject::toolbarActions() const
{
    return lineToolbarActions();
}

std::optional<int> TwoPointDrawingObject::nearerHandle(double index, double price, double priceTolerance) const
{
    const bool nearStart = isNearHandle(m_start, index, price, priceTolerance);
    const bool nearEnd = isNearHandle(m_end, index, price, priceTolerance);
    if (nearStart && nearEnd) {
        const double toStart = std::hypot(index - m_start.index, price - m_start.price);
        const double toEnd = std::hypot(index - m_end.index, price - m_end.price);
        return toEnd < toStart ? 1 : 0;
    }
    if (nearStart)
        return 0;
    if (nearEnd)
        return 1;
    return std::nullopt;
}

std::optional<int> TwoPointDrawingObject::firstNearHandle(double index, double price, double priceTolerance) const
{
    if (isNearHandle(m_start, index, price, priceTolerance))
        return 0;
    if (isNearHandle(m_end, index, price, priceTolerance))
        return 1;
    return std::nullopt;
}

bool TwoPointDrawingObject::hitsSegmentInData(double index, double price, double indexTolerance, double priceTolerance,
                                              double priceSlope) const
{
    const double dI = m_end.index - m_start.index;
    const double dP = m_end.price - m_start.price;
    if (dI == 0 && dP == 0)
        return std::abs(index - m_start.index) <= 0.8 && std::abs(price - m_start.price) <= 0.02;
    const double t = std::clamp(((index - m_start.index) * dI + (price - m_start.price) * dP) / (dI * dI + dP * dP),
                                0.0, 1.0);
    const double nearestIndex = m_start.index + dI * t;
    const double nearestPrice = m_start.price + dP * t;
    return std::abs(index - nearestIndex) <= indexTolerance
           && std::abs(price - nearestPrice) <= priceTolerance + priceSlope * std::abs(dP);
}

void TwoPointDrawingObject::paintEndHandles(QPainter &painter, const ToScreen &toScreen, bool roundCentres) const
{
    for (const ChartDataPoint &point : {m_start, m_end}) {
        QPointF centre = toPixel(point, toScreen);
        if (roundCentres)
            centre = QPointF(std::round(centre.x()), std::round(centre.y()));
        paintHandle(painter, centre);
    }
}

OnePointDrawingObject::OnePointDrawingObject(MapperPtr mapper, double index, double price) : m_anchor{index, price}
{
    setMapper(std::move(mapper));
}

void OnePointDrawingObject::updateHandle(int handle, double index, double price)
{
    if (handle == 0)
        m_anchor = {index, price};
}

std::optional<int> OnePointDrawingObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                         double) const
{
    if (isNearHandle(m_anchor, index, price, priceTolerance))
        return 0;
    return std::nullopt;
}

void OnePointDrawingObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    paintHandle(painter, toPixel(m_anchor, toScreen));
}
