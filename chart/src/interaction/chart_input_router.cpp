#include "chart/src/interaction/chart_input_router.h"

ChartInputRouter::ChartInputRouter(ChartInteractionHandler &handler, TradeLineInteraction &tradeLines)
    : m_handler(handler), m_tradeLines(tradeLines)
{
}

void ChartInputRouter::pointerDown(int buttons, QPointF local)
{
    if (!m_tradeLines.pointerDown(buttons, local))
        m_handler.onPointerDown(buttons, local);
}

void ChartInputRouter::pointerUp(QPointF local)
{
    m_tradeLines.pointerUp(local);
}

void ChartInputRouter::scaleStart(QPointF focal, QPointF local)
{
    if (!m_tradeLines.scaleStart(local))
        m_handler.onScaleStart(focal, local);
}

void ChartInputRouter::scaleUpdate(const ChartScaleUpdate &update)
{
    if (!m_tradeLines.scaleUpdate(update.localFocal))
        m_handler.onScaleUpdate(update);
}

void ChartInputRouter::scaleEnd()
{
    if (!m_tradeLines.scaleEnd())
        m_handler.onScaleEnd();
}

void ChartInputRouter::hover(QPointF local)
{
    m_tradeLines.updateHovered(local);
    m_handler.onHover(local);
}

void ChartInputRouter::exit()
{
    m_tradeLines.updateHovered({}, true);
    m_handler.onExit();
}

bool ChartInputRouter::keyPress(int key)
{
    // While text is edited the hidden input takes Delete and Backspace.
    if (isEditingText && isEditingText())
        return false;
    return m_handler.drawings().keyPress(key);
}
