#pragma once

#include "chart/src/interaction/chart_interaction_handler.h"
#include "chart/src/interaction/trade_line_interaction.h"

// The chart view's input routing: trade lines get every press and scale
// gesture first and the interaction handler only what they decline; hover
// and exit reach both. Keys: Delete and Backspace delete the selected
// drawing, except while a drawing's text is edited, when they belong to the
// text input.
class ChartInputRouter {
public:
    ChartInputRouter(ChartInteractionHandler &handler, TradeLineInteraction &tradeLines);

    // Whether a drawing's text is being edited in place.
    std::function<bool()> isEditingText;

    void pointerDown(int buttons, QPointF local);
    void pointerUp(QPointF local);
    void scaleStart(QPointF focal, QPointF local);
    void scaleUpdate(const ChartScaleUpdate &update);
    void scaleEnd();
    void hover(QPointF local);
    void exit();
    // True when the key was used.
    bool keyPress(int key);

private:
    ChartInteractionHandler &m_handler;
    TradeLineInteraction &m_tradeLines;
};
