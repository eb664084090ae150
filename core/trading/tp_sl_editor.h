#pragma once

#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

struct FuturesOpenOrderEdit;
struct FuturesPositionTpSlChange;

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
    // Carries out a position's take-profit/stop-loss change from the steps
    // the change offers: by default its old protective orders are cancelled
    // and the new levels placed as orders of their own (replaceOrders).
    virtual QCoro::Task<> applyPositionTpSl(FuturesPositionTpSlChange &change);
    // Moves a position's protective order in place (the change's
    // amendOrReplaceOrders step).
    virtual QCoro::Task<OrderResult> amendProtectiveOrder(ProtectiveOrderAmend amend);

    // ---- Futures open orders ----
    // Fields of this exchange's own that an edit of a pending row borrows
    // from the live order (beside the ids and levels every exchange keeps).
    virtual QStringList ownOpenOrderEditFields() const { return {}; }
    // Reads the exchange's own side fields of the edited order (reduce-only,
    // position side) into the edit.
    virtual void readFuturesOpenOrderSides(FuturesOpenOrderEdit &) const {}
    // Whether a futures open order's take-profit/stop-loss, its price kept,
    // is changed on the order itself (updateFuturesOpenOrderTpSl) rather than
    // the order cancelled and placed again.
    virtual bool editsFuturesOpenOrderTpSlInPlace() const { return false; }
    // Whether a closing plan order (reduce-only or close-position) that loses
    // a level is still cancelled and placed again.
    virtual bool replacesClosingPlanOrderLosingALevel() const { return false; }
    // Whether a successful in-place change plays the open-position cue.
    virtual bool cuesFuturesOpenOrderTpSlUpdate() const { return false; }
    virtual QCoro::Task<OrderResult> updateFuturesOpenOrderTpSl(OpenOrderTpSlEdit edit);
    // Whether an order's take-profit/stop-loss are orders of their own in the
    // order's group: a rebuilt order takes the group's "<group>_main" client
    // id and carries no levels, its legs follow it (placeFuturesOpenOrderLegs),
    // and a trigger order whose levels alone change stays while only its legs
    // are replaced (replaceFuturesOpenOrderLegs). Both raise a
    // TradingUseCaseError on a refused or failed step.
    virtual bool keepsOpenOrderTpSlAsGroupLegs() const { return false; }
    virtual QCoro::Task<> replaceFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit);
    // `reply`: the exchange's answer to the rebuilt order.
    virtual QCoro::Task<> placeFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit, std::optional<QVariantMap> reply);
    // The algo type a rebuilt trigger order keeps from its existing group;
    // empty for the one its levels give.
    virtual QString triggerGroupAlgoType(const QVariantMap &) const { return {}; }
    // Whether the cancel of an edited trigger order asks for a strict check
    // ("strictCancelVerify").
    virtual bool verifiesTriggerOrderCancel() const { return false; }
    // Whether a failed cancel of the edited order still goes on to place the
    // rebuilt one when the order is no longer listed.
    virtual bool rebuildsWhenCancelledOrderIsGone() const { return false; }
    // Extras a rebuilt futures open order carries.
    virtual void addRebuiltFuturesOrderExtra(const FuturesOpenOrderEdit &, QVariantMap &) const {}
    // The new order's ids ("orderId", "clientOrderId") read from the reply to
    // a rebuilt order, when the pending row follows the new order; none keeps
    // the pending row on the old ids.
    virtual std::optional<QVariantMap> rebuiltOrderIds(const std::optional<QVariantMap> &) const
    {
        return std::nullopt;
    }
    // Whether the open orders are read again after a rebuild; otherwise the
    // pending row of a rebuilt trigger order whose levels stayed is dropped
    // shortly after.
    virtual bool refreshesOpenOrdersAfterRebuild() const { return false; }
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
