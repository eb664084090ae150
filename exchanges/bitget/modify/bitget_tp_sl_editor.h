#pragma once

#include "core/trading/tp_sl_editor.h"

// Bitget: a plain spot limit order's take-profit/stop-loss changed in place,
// any other spot order placed again; a position's new levels held until the
// snapshots list them.
class BitgetTpSlEditor final : public TpSlEditor {
public:
    bool editsSpotOpenOrderTpSl() const override { return true; }
    bool replacesSpotOrderUnlessPlainLimit() const override { return true; }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override;

    bool editsPositionTpSl() const override { return true; }
    bool holdsPendingPositionTpSl() const override { return true; }
};
