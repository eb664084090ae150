#pragma once

#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// One take-profit/stop-loss edit of an open order: the levels the order ends
// with (0: none) and which of them the edit changes.
struct OpenOrderTpSlEdit {
    QString accountKey;
    QVariantMap row;
    QString symbol;
    double takeProfit = 0;
    double stopLoss = 0;
    bool takeProfitChanged = false;
    bool stopLossChanged = false;

    std::optional<double> changedTakeProfit() const
    {
        return takeProfitChanged ? std::optional(takeProfit) : std::nullopt;
    }
    std::optional<double> changedStopLoss() const { return stopLossChanged ? std::optional(stopLoss) : std::nullopt; }
};

// A stand-alone take-profit or stop-loss order of a futures position moved to
// a new price: by its order id, else by its client id.
struct ProtectiveOrderAmend {
    QString accountKey;
    std::optional<QString> algoId;
    std::optional<QString> clientAlgoId;
    QString symbol;
    bool takeProfit = false;
    double price = 0;
};

// What an exchange does with the take-profit/stop-loss edits of the trading
// lists (spot open orders, futures positions), so the use cases name no
// exchange. Each exchange installs its own (registerOrderParts); the default
// edits nothing and answers every request with "order-modification-unavailable".
class TpSlEditor {
public:
    virtual ~TpSlEditor() = default;

    // ---- Spot open orders ----
    // Whether a spot open order's take-profit/stop-loss can be edited.
    virtual bool editsSpotOpenOrderTpSl() const { return false; }
    // Whether only a plain limit order's levels are changed in place, and any
    // other order (or a removal) is cancelled and placed again with the new
    // levels ("tp_trigger_price"/"sl_trigger_price").
    virtual bool replacesSpotOrderUnlessPlainLimit() const { return false; }
    virtual QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit);

    // ---- Spot take-profit/stop-loss lines removed from the chart ----
    // Whether removing a spot order's take-profit or stop-loss line clears
    // that leg on the order (updateSpotOpenOrderTpSl, the leg at 0) rather
    // than cancelling the order.
    virtual bool clearsSpotTpSlLegOnOrder() const { return false; }
    // Whether a spot take-profit/stop-loss leg order cancelled from the chart
    // goes alone, not with the rest of its group.
    virtual bool cancelsSpotTpSlLegAlone() const { return false; }

    // ---- Futures positions ----
    // Whether a futures position's take-profit/stop-loss can be edited; the
    // protective orders of other exchanges are only placed and removed as asked.
    virtual bool editsPositionTpSl() const { return false; }
    // Whether protective orders are sized by the position's "contracts" (kept
    // beside the base-coin quantity the row shows) when the row has them.
    virtual bool sizesPositionOrdersInContracts() const { return false; }
    // Extras a position's new take-profit/stop-loss order carries.
    virtual void addPositionProtectiveOrderExtra(QVariantMap &) const {}
    // Whether a position's two protective orders form one group ("<group>_tp"
    // and "<group>_sl"): new legs join the group of the listed ones, and the
    // old legs are cancelled by their ids, a leg that is gone counting as
    // cancelled.
    virtual bool groupsPositionTpSl() const { return false; }
    // Whether the levels are set on the position itself in one request (the
    // order service's position take-profit/stop-loss update), after its old
    // protective orders are cancelled where that still succeeds.
    virtual bool setsTpSlOnPosition() const { return false; }
    // Whether a position's protective order is moved in place (amendProtectiveOrder)
    // rather than cancelled and placed again.
    virtual bool amendsPositionProtectiveOrders() const { return false; }
    virtual QCoro::Task<OrderResult> amendProtectiveOrder(ProtectiveOrderAmend amend);
    // Whether the new levels are held against the stream's lagging snapshots
    // once they are sent.
    virtual bool holdsPendingPositionTpSl() const { return false; }
};

// The installed editors by exchange (platform key, any letter case).
class TpSlEditors {
public:
    TpSlEditors() = delete;

    // Installs (or with none removes) the exchange's editor; the one it replaced.
    static std::shared_ptr<TpSlEditor> install(const QString &platform, std::shared_ptr<TpSlEditor> editor);
    // The exchange's editor, else the default one.
    static std::shared_ptr<TpSlEditor> of(const QString &platform);
};
