#pragma once

#include "core/orders/service/futures_quantity_check.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

struct FuturesQuantityFacts;

// What differs per exchange in how the trading layer checks, shows and lists
// its rows, so the trading layer itself names no exchange. Each exchange
// installs its own (registerOrderParts); the defaults hold for an exchange
// without particulars.
class TradingRowPolicy {
public:
    virtual ~TradingRowPolicy() = default;

    // ---- Futures quantity check ----
    // The check of an order quantity against the symbol's rules; by default
    // base units on the lot step and minimum.
    virtual FuturesQuantityValidationResult checkFuturesQuantity(const FuturesQuantityFacts &facts) const;

    // ---- Status and history texts ----
    // A cancelled order reads "revoked".
    virtual bool showsCanceledAsRevoked() const { return false; }
    // A spot conditional order that is triggered or waiting for its trigger
    // still reads as waiting for a match.
    virtual bool showsTriggeredSpotOrderAsWaiting() const { return false; }
    // A closed position's profit ratio is its profit over its margin.
    virtual bool ratesPositionPnlOnMargin() const { return false; }
    // A history order's "qty" and "executedQty" are quote amounts.
    virtual bool sizesHistoryOrdersInQuote() const { return false; }
    // A conditional order's take-profit/stop-loss kind is read from its order
    // and plan types, labels and prices, not only its combined label.
    virtual bool readsTpSlKindFromOrderType() const { return false; }
    // A conditional order's take-profit/stop-loss can be edited in its row.
    virtual bool editsConditionalTpSlInline() const { return true; }

    // ---- Spot take-profit/stop-loss editing ----
    // Whether the spot open order's take-profit/stop-loss can be edited.
    virtual bool canModifySpotTpSl(const QVariantMap &) const { return false; }
    // The exchange's name in the refusal shown otherwise; empty for the
    // message that names no exchange.
    virtual QString nameInMessages() const { return {}; }

    // ---- Position closes ----
    // What a close of `closeQuantity` of the position's row sends: the
    // quantity and whether it counts contracts.
    struct CloseSize {
        double quantity = 0;
        bool inContracts = false;
    };
    // How the close goes (`whole`: it takes the whole position); none when
    // the position closes only in whole contracts and the quantity is less
    // than one. By default the quantity as given.
    virtual std::optional<CloseSize> sizeClose(const QVariantMap &, double closeQuantity, bool /*whole*/) const
    {
        return CloseSize{closeQuantity, false};
    }
    // Whether a close of the whole position by the row's own quantity (as a
    // trade mount closes, knowing nothing but the row) counts contracts; by
    // default when the row says so ("quantityInContract", "qtyUnit" "contract").
    virtual bool sizesRowCloseInContracts(const QVariantMap &row, double quantity) const;
    // After an accepted full close: the position's take-profit/stop-loss
    // orders that the exchange leaves standing are cancelled. Never throws.
    virtual QCoro::Task<> afterFullClose(QVariantMap row);

    // ---- Trade lines ----
    // A closing order's lines carry the side tag of the position it closes
    // (a closing sell: long), not its own side.
    virtual bool tagsClosingOrdersByPosition() const { return false; }
    // Where the line of an order with a trigger stands before its explicit
    // price is read: the trigger, or 0 to go on.
    virtual double primaryTriggerDisplayPrice(const QVariantMap &) const { return 0; }
    // Where the line of an order that is neither protective nor priced
    // stands: its trigger, or 0 for none.
    virtual double conditionalTriggerDisplayPrice(const QVariantMap &) const { return 0; }
    // A take-profit (stop-loss) leg is an order of its own whose client id
    // ends in "_tp" ("_sl"): its price is the leg's price, and it draws no
    // order line of its own.
    virtual bool marksTpSlLegsByClientIdSuffix() const { return false; }
    // A take-profit/stop-loss line of this row belongs to the open order
    // rather than to a position.
    virtual bool prefersOpenOrderForTpSlLine(const QVariantMap &) const { return false; }
    // This protective order draws no order line of its own (its level has
    // its own line).
    virtual bool suppressesProtectiveOrderLimitLine(const QVariantMap &, double, double) const { return false; }
    // A protective futures order's take-profit (stop-loss) line is left out
    // when the position's own line of that side shows it.
    virtual bool leavesProtectiveTpSlToPositionLine() const { return false; }
    // A spot trigger order keyed by its slot (symbol, side, type, quantity,
    // price) rather than by its ids: that group key ("group:..."); empty for
    // other rows.
    virtual QString spotTriggerSlotKey(const QVariantMap &) const { return {}; }
    // This spot row's lines with a group key are one per group and type, the
    // later replacing the earlier.
    virtual bool keysSpotLinesByGroup(const QVariantMap &) const { return false; }
    // Spot algo rows of one group shrink to the newest one.
    virtual bool keepsNewestSpotAlgoRowPerGroup() const { return false; }

    // ---- Spot order groups ----
    // Where a spot group key is read: the lists' merged rows, or the tab
    // title's count.
    enum class SpotGroupKeyUse { merge, count };
    // The group key of the exchange order list a spot row belongs to, by the
    // row's list ids; asked of every exchange for rows of any (the ids say
    // it). Empty when none.
    virtual QString spotOrderListGroupKey(const QVariantMap &, SpotGroupKeyUse) const { return {}; }
    // A group key (lower-cased) this exchange made: the group is counted once.
    virtual bool madeSpotGroupKey(const QString &) const { return false; }
    // The legs of this group are told apart by their order types (an
    // exchange order list), not by their prices around the main order.
    virtual bool readsSpotGroupLegsByType(const QString &) const { return false; }
    // The group key of this exchange's spot row by its parent order; empty
    // when none.
    virtual QString spotParentGroupKey(const QVariantMap &) const { return {}; }
    // The start of the client ids this exchange's adapters give the spot
    // order groups they make themselves; empty for none.
    virtual QString ownSpotGroupClientIdPrefix() const { return {}; }
    // Fields of this exchange's own that a spot open order's display row keeps.
    virtual void addSpotOpenOrderFields(const QVariantMap &, QVariantMap &) const {}

    // ---- Futures open-order list ----
    // Fields of this exchange's own that a futures open order's display row keeps.
    virtual void addFuturesOpenOrderFields(const QVariantMap &, QVariantMap &) const {}
    // Take-profit/stop-loss orders stand apart from the orders they protect:
    // the list copies their prices onto those orders.
    virtual bool attachesTpSlOrdersToPrimaries() const { return false; }
    // The legs of one order group (an entry with its take-profit/stop-loss
    // orders) show as one row.
    virtual bool groupsFuturesOrderLegs() const { return false; }
};

// The installed policies by exchange (platform key, any letter case).
class TradingRowPolicies {
public:
    TradingRowPolicies() = delete;

    // Installs (or with none removes) the exchange's policy; the one it replaced.
    static std::shared_ptr<TradingRowPolicy> install(const QString &platform, std::shared_ptr<TradingRowPolicy> policy);
    // The exchange's policy, else the default one.
    static std::shared_ptr<TradingRowPolicy> of(const QString &platform);
    // The policy of the row's "platform".
    static std::shared_ptr<TradingRowPolicy> ofRow(const QVariantMap &row);
    // Every installed policy, in installation order.
    static std::vector<std::shared_ptr<TradingRowPolicy>> all();
};
