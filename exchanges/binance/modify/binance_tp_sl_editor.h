#pragma once

#include "core/trading/tp_sl_editor.h"

// Binance: spot take-profit/stop-loss changed by one request with both
// levels; a position's legs form one "lm_otsl_" group, and so do a futures
// open order's (BinanceOpenOrderLegs).
class BinanceTpSlEditor final : public TpSlEditor {
public:
    bool editsSpotOpenOrderTpSl() const override { return true; }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override;
    bool clearsSpotTpSlLegOnOrder() const override { return true; }

    bool editsPositionTpSl() const override { return true; }
    QCoro::Task<> applyPositionTpSl(FuturesPositionTpSlChange &change) override;

    bool keepsOpenOrderTpSlAsGroupLegs() const override { return true; }
    QCoro::Task<> replaceFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit) override;
    QCoro::Task<> placeFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit,
                                            std::optional<QVariantMap> reply) override;
    QString triggerGroupAlgoType(const QVariantMap &row) const override;
};
