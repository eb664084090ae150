#pragma once

#include "core/trading/tp_sl_editor.h"

// Bybit: spot take-profit/stop-loss changed by one request with both levels;
// a position's levels set on the position itself.
class BybitTpSlEditor final : public TpSlEditor {
public:
    bool editsSpotOpenOrderTpSl() const override { return true; }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override;
    bool cancelsSpotTpSlLegAlone() const override { return true; }

    bool editsPositionTpSl() const override { return true; }
    bool setsTpSlOnPosition() const override { return true; }
};
