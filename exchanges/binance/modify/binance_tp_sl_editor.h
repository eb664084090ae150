#pragma once

#include "core/trading/tp_sl_editor.h"

// Binance: spot take-profit/stop-loss changed by one request with both
// levels; a position's legs form one "lm_otsl_" group.
class BinanceTpSlEditor final : public TpSlEditor {
public:
    bool editsSpotOpenOrderTpSl() const override { return true; }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override;
    bool clearsSpotTpSlLegOnOrder() const override { return true; }

    bool editsPositionTpSl() const override { return true; }
    bool groupsPositionTpSl() const override { return true; }
};
