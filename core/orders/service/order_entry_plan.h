#pragma once

#include "core/orders/contract/order_request.h"

#include <QList>
#include <QString>

#include <optional>

// How an order window takes an entry's take-profit/stop-loss on an exchange.
enum class EntryTpSl {
    offered,          // behind the window's checkbox
    offeredUnchecked, // behind the checkbox, and typed levels count with it off too
    unoffered,        // no checkbox; levels set otherwise still reach the plan
    refused,          // neither the checkbox nor the level inputs
};

// What an order window reads of an exchange for an entry of one market,
// before anything is sent (OrderPolicy::entryTerms).
struct OrderEntryTerms {
    EntryTpSl limitTpSl = EntryTpSl::offered;
    EntryTpSl marketTpSl = EntryTpSl::offered;
    EntryTpSl triggerTpSl = EntryTpSl::offered; // the stop-loss kinds, market or limit
    // The window warms the exchange's order context when it opens
    // (OrderService::preloadOrderContext).
    bool warmsOrderContext = false;
    // A spot window's tradable amount is the exchange's own answer
    // (fetchSpotMaxAvailSize), 0 until it comes, not the account's balance.
    bool asksTradableSize = false;
    // A spot trigger order goes although the account's disable reason names
    // take-profit/stop-loss.
    bool triggerIgnoresTpSlReason = false;

    EntryTpSl tpSl(OrderTypeKind kind) const;
};

// An order window's entry and the take-profit/stop-loss the trader gave it.
struct OrderEntry {
    OrderRequest::Fields order;       // as the window makes it, with the window's extras
    std::optional<double> takeProfit; // above 0 when given
    std::optional<double> stopLoss;   // above 0 when given
    // The group the entry and its legs would form ("<group>_main", "_tp",
    // "_sl"); empty when the trader asked for no take-profit/stop-loss.
    QString groupId;
    // A leg that is an order of its own: its size, and the price telling
    // which way its trigger points.
    double legQuantity = 0;
    OrderQuantityUnit legUnit = OrderQuantityUnit::base;
    std::optional<double> legReferencePrice;

    bool hasTpSl() const { return takeProfit || stopLoss; }
    bool isTrigger() const
    {
        return order.type == OrderTypeKind::marketStopLoss || order.type == OrderTypeKind::limitStopLoss;
    }
};

// A take-profit or stop-loss that is an order of its own.
struct OrderEntryLeg {
    bool takeProfit = false;
    OrderRequest::Fields order;
    // Goes with the entry in one request (an order list), not sent by the window.
    bool withEntry = false;
};

// How an entry goes to its exchange (OrderPolicy::planSpotEntry,
// planFuturesEntry): the entry with the exchange's extras and client id, and
// its take-profit/stop-loss legs.
struct OrderEntryPlan {
    // The take-profit/stop-loss the exchange places once the entry fills
    // (OrderPolicy::deferTpSl): registered before the entry goes, or once it
    // is accepted, with its ids.
    enum class Deferral { none, beforeEntry, afterEntry };

    OrderRequest::Fields order;
    QList<OrderEntryLeg> legs; // take-profit first
    Deferral deferral = Deferral::none;
};

// The building blocks the exchanges' plans share.
namespace OrderEntryPlans {

// The entry as the window made it, nothing of its exchange's.
OrderEntryPlan asTyped(const OrderEntry &entry);
// Names the entry "<group>_main" when it has a group.
void nameByGroup(OrderEntryPlan &plan, const OrderEntry &entry);
// The given levels on the entry itself ("tp_trigger_price", "sl_trigger_price").
void putLevelsOnEntry(OrderEntryPlan &plan, const OrderEntry &entry);
// The entry named by its group with its given levels on it.
OrderEntryPlan withLevelsOnEntry(const OrderEntry &entry);
// Each given level as a market order of its own fired at it, take-profit
// first: the entry's other side, sized as the entry's legs, its "algoOrderType"
// and "clientAlgoId" ("<group>_tp", "_sl"); reduce-only on futures.
QList<OrderEntryLeg> protectiveLegs(const OrderEntry &entry);

} // namespace OrderEntryPlans
