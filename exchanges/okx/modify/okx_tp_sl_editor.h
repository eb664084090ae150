#pragma once

#include "core/trading/tp_sl_editor.h"

// OKX: spot take-profit/stop-loss changed by one request that carries only
// the changed legs; a position's protective algo orders counted in contracts
// and amended in place; a swap open order's attached legs amended in place,
// the request carrying only the changed ones.
class OkxTpSlEditor final : public TpSlEditor {
public:
    bool editsSpotOpenOrderTpSl() const override { return true; }
    QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit) override;
    bool clearsSpotTpSlLegOnOrder() const override { return true; }

    bool editsPositionTpSl() const override { return true; }
    bool sizesPositionOrdersInContracts() const override { return true; }
    void addPositionProtectiveOrderExtra(QVariantMap &extra) const override;
    QCoro::Task<> applyPositionTpSl(FuturesPositionTpSlChange &change) override;
    QCoro::Task<OrderResult> amendProtectiveOrder(ProtectiveOrderAmend amend) override;

    QStringList ownOpenOrderEditFields() const override { return {QStringLiteral("okxTickSz")}; }
    bool editsFuturesOpenOrderTpSlInPlace() const override { return true; }
    QCoro::Task<OrderResult> updateFuturesOpenOrderTpSl(OpenOrderTpSlEdit edit) override;
};
