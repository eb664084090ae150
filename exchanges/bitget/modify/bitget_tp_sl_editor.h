#pragma once

#include "core/trading/tp_sl_editor.h"

// Bitget: a plain spot limit order's take-profit/stop-loss changed in place,
// any other spot order placed again; a position's new levels held until the
// snapshots list them. A futures open order's levels are changed in place
// (a closing plan order losing one is placed again), its "tradeSide" says
// reduce-only and its position side is the hold side ("LONG"/"SHORT").
class BitgetTpSlEditor final : public TpSlEditor {
public:
    bool editsSpotOpenOrderTpSl() const override { return true; }
    bool replacesSpotOrderUnlessPlainLimit() const override { return true; }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override;

    bool editsPositionTpSl() const override { return true; }
    QCoro::Task<> applyPositionTpSl(FuturesPositionTpSlChange &change) override;

    void readFuturesOpenOrderSides(FuturesOpenOrderEdit &edit) const override;
    bool editsFuturesOpenOrderTpSlInPlace() const override { return true; }
    bool replacesClosingPlanOrderLosingALevel() const override { return true; }
    bool cuesFuturesOpenOrderTpSlUpdate() const override { return true; }
    QCoro::Task<OrderResult> updateFuturesOpenOrderTpSl(OpenOrderTpSlEdit edit) override;
    void addRebuiltFuturesOrderExtra(const FuturesOpenOrderEdit &edit, QVariantMap &extra) const override;
    bool refreshesOpenOrdersAfterRebuild() const override { return true; }
};
