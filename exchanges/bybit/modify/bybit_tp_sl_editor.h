#pragma once

#include "core/trading/tp_sl_editor.h"

// Bybit: spot take-profit/stop-loss changed by one request with both levels;
// a position's levels set on the position itself. A futures open order is
// rebuilt: a trigger order's cancel checked strictly, an order already gone
// placed again all the same, its trigger direction kept.
class BybitTpSlEditor final : public TpSlEditor {
public:
    bool editsSpotOpenOrderTpSl() const override { return true; }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override;
    bool cancelsSpotTpSlLegAlone() const override { return true; }

    bool editsPositionTpSl() const override { return true; }
    QCoro::Task<> applyPositionTpSl(FuturesPositionTpSlChange &change) override;

    bool verifiesTriggerOrderCancel() const override { return true; }
    bool rebuildsWhenCancelledOrderIsGone() const override { return true; }
    void addRebuiltFuturesOrderExtra(const FuturesOpenOrderEdit &edit, QVariantMap &extra) const override;
    bool refreshesOpenOrdersAfterRebuild() const override { return true; }
};
