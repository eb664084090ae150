#pragma once

#include "core/trading/tp_sl_editor.h"

// HTX: a position's protective orders are take-profit/stop-loss orders
// counted in contracts; spot take-profit/stop-loss are not edited. The
// pending row of a rebuilt futures open order follows the new order's ids.
class HtxTpSlEditor final : public TpSlEditor {
public:
    bool editsPositionTpSl() const override { return true; }
    void addPositionProtectiveOrderExtra(QVariantMap &extra) const override;

    std::optional<QVariantMap> rebuiltOrderIds(const std::optional<QVariantMap> &reply) const override;
};
