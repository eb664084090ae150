#include "chart/src/drawing/three_point_drawing_object.h"

QList<ChartDataPoint *> ThreePointDrawingObject::movableAnchors()
{
    QList<ChartDataPoint *> anchors = TwoPointDrawingObject::movableAnchors();
    if (m_third)
        anchors.append(&*m_third);
    return anchors;
}

void ThreePointDrawingObject::update(double index, double price)
{
    if (m_step <= 1)
        setEnd(index, price);
    else
        setThird(index, price);
}

void ThreePointDrawingObject::nextStep()
{
    if (m_step < 3)
        ++m_step;
}

void ThreePointDrawingObject::updateHandle(int handle, double index, double price)
{
    if (handle == 2)
        setThird(index, price);
    else
        TwoPointDrawingObject::updateHandle(handle, index, price);
}

std::optional<int> ThreePointDrawingObject::thirdFirstHandle(double index, double price, double priceTolerance,
                                                             bool nearer) const
{
    if (m_third && isNearHandle(*m_third, index, price, priceTolerance))
        return 2;
    return nearer ? nearerHandle(index, price, priceTolerance) : firstNearHandle(index, price, priceTolerance);
}

void ThreePointDrawingObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    paintHandle(painter, toPixel(m_start, toScreen));
    paintHandle(painter, toPixel(m_end, toScreen));
    if (m_third)
        paintHandle(painter, toPixel(*m_third, toScreen));
}

void ThreePointDrawingObject::nextStepSeedingThird(ChartDataPoint seed)
{
    if (m_step < 2) {
        m_step = 2;
        m_third = seed;
    } else if (m_step == 2) {
        m_step = 3;
    }
}
