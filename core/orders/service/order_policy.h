#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/service/order_entry_plan.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class DatabaseService;
class OrderService;

// An entry's take-profit/stop-loss that its exchange places only once the
// entry fills, with the entry's ids as far as they are known.
struct DeferredTpSlRegistration {
    QString accountKey;
    OrderSide entrySide = OrderSide::buy;
    QString groupId;
    QString mainClientOrderId;
    QString mode;
    std::optional<double> stopLossPrice;
    QString symbol;
    std::optional<double> takeProfitPrice;
    QString triggerPriceType;
    QString mainOrderId;
    QString mainAlgoId;
    QString mainClientAlgoId;
    bool refreshOpenOrdersWhenUnpatched = true;
};

// What the order service reads of a spot open order with a trigger price
// (neither reduce-only, close-position nor take-profit/stop-loss) when it
// asks the exchange whether the order's line stands at that trigger.
struct SpotTriggerOrderFacts {
    QString type;           // "type", else "orderType"; upper-cased
    QString typeLabel;      // trimmed
    QString planType;       // trimmed, lower-cased
    bool tpSlTyped = false; // a take-profit/stop-loss row by its type key or label
    bool isPlan = false;
    bool isAlgo = false;
    bool hasMode = false;   // a "productType" or "mode" is set
    bool limitLike = false; // a limit type or label, or an order price
};

// What differs per exchange in how the order service keeps and cancels
// orders, and how an order window's entry goes out, so neither names an
// exchange. Each exchange installs its own (registerExchange); the defaults
// change nothing.
class OrderPolicy {
public:
    virtual ~OrderPolicy() = default;

    // ---- Cancels ----
    // A spot order cancelled with its whole group in one request: the
    // result, or none when this exchange does not cancel the row so (the
    // grouped and single cancels follow).
    virtual QCoro::Task<std::optional<OrderResult>> cancelSpotGroup(OrderService &service, QVariantMap account,
                                                                    QString accountKey, QVariantMap row,
                                                                    bool suppressRefresh);

    // A futures cancel also takes the other orders of the row's group (an
    // entry's take-profit/stop-loss legs), unless the row says
    // "disableGroupedCancel".
    virtual bool cancelsFuturesGroup() const { return false; }

    // ---- Lists ----
    // Folds the several rows one spot order can have at once (the exchange's
    // row, a locally amended copy, a resubmit placeholder) into one; rows of
    // other exchanges pass unchanged and in order.
    virtual QList<QVariantMap> foldSpotOpenOrders(const QList<QVariantMap> &rows) const { return rows; }
    // A removal of this exchange's spot `row` that must not take it away
    // while a held row of the account stands in for it.
    virtual bool keepsSpotRowOnRemove(const QList<QVariantMap> &, const QVariantMap &, qint64) const { return false; }
    // A held spot open order kept when a snapshot comes back empty (a row
    // the exchange does not list yet, such as a fresh local placeholder).
    virtual bool keepsSpotRowOnTransientEmpty(const QVariantMap &, qint64) const { return false; }
    // A successful spot open-order snapshot came back empty while the
    // account still shows rows (and no empty list was asked for): true keeps
    // the rows. `emptyStreak` counts such snapshots in a row (1 for the
    // first); `streamPatchedRecently` says the account stream changed the
    // rows moments ago.
    virtual bool keepsSpotOpenOrdersOnEmptySnapshot(const QString &, int, bool) const { return false; }
    // Whether an open order with a trigger price (neither reduce-only,
    // close-position nor take-profit/stop-loss) is listed and drawn at its
    // trigger rather than its limit price.
    virtual bool showsOpenOrderAtTriggerPrice(const QVariantMap &) const { return false; }
    // Whether this exchange draws the order line of such a spot order at its
    // trigger, so the line stands even without an order price.
    virtual bool drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &) const { return false; }
    // The sub-tab of this exchange's futures open-order or order-history row
    // (FuturesOpenOrderClassification's indices); none leaves the row to the
    // rules every exchange shares.
    virtual std::optional<int> futuresOrderTab(const QVariantMap &) const { return std::nullopt; }
    // This exchange's row of the take-profit/stop-loss sub-tab as shown: the
    // row itself, or one row per leg.
    virtual QList<QVariantMap> futuresTpSlRowsForDisplay(const QVariantMap &row) const { return {row}; }
    // The account's futures open orders as shown: this exchange's rows may
    // carry what it keeps beside the service (deferred take-profit/stop-loss).
    virtual QList<QVariantMap> decorateFuturesOpenOrders(const OrderService &, const QString &,
                                                         const QList<QVariantMap> &rows) const
    {
        return rows;
    }

    // ---- Positions ----
    // Whether this exchange's positions are marked at the candle stream's
    // close (not where the exchange prices them itself).
    virtual bool pricesPositionsFromCandles() const { return true; }
    // Whether a position closed here stays hidden for a moment, while the
    // exchange's lagging snapshots still list it.
    virtual bool hidesPositionsClosedHere() const { return false; }
    // ---- Position take-profit/stop-loss ----
    // A position whose take-profit/stop-loss the exchange no longer reports
    // may take the one it showed before (this exchange's rows only): never
    // by default; an exchange may allow it always, or only while it still
    // lists a protective order for the position.
    virtual bool seedsPositionTpSl(const OrderService &, const QString &, const QVariantMap &) const { return false; }

    // ---- Sounds ----
    // Whether the account stream's changes of `list` play no cue of the
    // order service, because this exchange's confirmations already sound
    // through the trading use cases. `pendingOpenOrderCue`: the changed row
    // has a fresh pending take-profit/stop-loss or amended-price cue.
    virtual bool silencesStreamCues(OrderListKind, bool) const { return false; }

    // ---- Deferred take-profit/stop-loss ----
    // Takes an entry's take-profit/stop-loss to place once the entry fills;
    // by default the exchange has no such path and nothing is kept.
    virtual void deferTpSl(OrderService &, DeferredTpSlRegistration) {}
    // Forgets a deferred group whose entry was refused.
    virtual void dropDeferredTpSl(OrderService &, const QString &, const QString &, const QString &) {}

    // ---- Row identity ----
    // Two rows standing for one order although their identity keys differ.
    using SameOrderRule = bool (*)(const QVariantMap &held, const QVariantMap &row);
    // This exchange's rules for such rows (ids the key leaves out, a shape
    // when the ids cannot decide), tried in order, each over every held row
    // before the next; they match, remove and fold its rows.
    virtual QList<SameOrderRule> sameOrderRules() const { return {}; }
    // Whether this exchange's open orders of a market (`futures` or spot)
    // are folded by those rules whenever the list changes.
    virtual bool foldsSameOrders(bool) const { return false; }
    // A row amended here and the exchange's report of it, whose ids may
    // differ: matched as one order when the report arrives.
    virtual bool isReportOfLocalAmend(const QVariantMap &, const QVariantMap &) const { return false; }
    // Whether this exchange's rows of one order group (an entry and its
    // legs) are keyed by the group: a row without ids takes it as its
    // identity, and the cue and lifecycle keys of an open order carry it.
    virtual bool keysOrdersByGroup() const { return false; }

    // ---- Order window entries ----
    // How the window offers an entry of `market`: its take-profit/stop-loss
    // per order kind, the warm-up on opening, the spot tradable amount. By
    // default a spot market order takes no take-profit/stop-loss.
    virtual OrderEntryTerms entryTerms(OrderMarketType market) const;
    // How a spot entry and its take-profit/stop-loss go: by default the
    // entry alone, as typed.
    virtual OrderEntryPlan planSpotEntry(const OrderEntry &entry) const { return OrderEntryPlans::asTyped(entry); }
    // How a futures entry and its take-profit/stop-loss go: by default the
    // entry named by its group, each level a reduce-only leg sent after it.
    virtual OrderEntryPlan planFuturesEntry(const OrderEntry &entry) const;

    // ---- Submits ----
    // Whether the account stream reports a new order of the market
    // (`futures` or spot) itself, so a submit reads no lists back at once.
    virtual bool streamsNewOrders(bool) const { return false; }
    // Whether a quote-sized order on this exchange's coin-margined futures
    // is sent as the quote amount, not converted to a base quantity.
    virtual bool sendsCoinMarginedQuoteAsIs() const { return false; }
    // What a position close adds to its order's "extra": how the exchange is
    // told the quantity is in contracts (`quantityInContracts`) or the whole
    // position closes (`closeAll`).
    virtual void addClosePositionExtras(QVariantMap &, bool /*quantityInContracts*/, bool /*closeAll*/) const {}

    // ---- Position take-profit/stop-loss kept ----
    // A short window a lost take-profit/stop-loss keeps showing (ms).
    static constexpr qint64 kShortPositionTpSlWindowMs = 12000;
    // How long a position's take-profit/stop-loss that a snapshot lost keeps
    // showing: 0 never, -1 without limit.
    virtual qint64 positionTpSlProtectWindowMs() const { return 0; }
    // Whether a take-profit/stop-loss set here is shown over the different
    // one this exchange's lagging snapshots still carry, for that window.
    virtual bool protectsPositionTpSlFromStaleSnapshots() const { return false; }
    // Whether this exchange's plan and algo orders protect a position without
    // a reduce-only or close-position flag: a one-way plan takes the symbol's
    // only position side, and a plain plan ("normal_plan" or none) is a
    // take-profit or a stop-loss by its price against the entry.
    virtual bool plansProtectPositions() const { return false; }

    // ---- Refreshes around cancels and snapshots ----
    // Whether a cancel of this exchange's orders of a market (`futures` or
    // spot) is followed by a read of its open orders (else the account
    // stream reports the cancel).
    virtual bool refreshesOpenOrdersAfterCancel(bool) const { return true; }
    // Whether an empty positions snapshot read together with the open orders
    // clears the positions shown (else it is taken for a gap of the listing).
    virtual bool clearsPositionsOnEmptySnapshotWithOpenOrders() const { return true; }
    // Whether a position keeps the take-profit/stop-loss it showed when a
    // refresh reads no protective order for it (the exchange lists them late).
    virtual bool preservesTpSlWhenMissing() const { return false; }

    // ---- Start-up ----
    // Reads back what this exchange keeps beside the order service across
    // restarts, once the database is open.
    virtual QCoro::Task<> restore(OrderService &service, DatabaseService &database);
};

// The installed policies by exchange (platform key, any letter case).
class OrderPolicies {
public:
    OrderPolicies() = delete;

    // Installs (or with none removes) the exchange's policy; the one it replaced.
    static std::shared_ptr<OrderPolicy> install(const QString &platform, std::shared_ptr<OrderPolicy> policy);
    // The exchange's policy, else the default one.
    static std::shared_ptr<OrderPolicy> of(const QString &platform);
    // Every installed policy, in installation order.
    static std::vector<std::shared_ptr<OrderPolicy>> all();
    // Rows of every exchange folded by each exchange's policy.
    static QList<QVariantMap> foldSpotOpenOrders(QList<QVariantMap> rows);
    // Rows of every exchange decorated by each exchange's policy.
    static QList<QVariantMap> decorateFuturesOpenOrders(const OrderService &service, const QString &accountKey,
                                                        QList<QVariantMap> rows);
    // Whether any exchange's policy keeps the row through an empty snapshot.
    static bool keepsSpotRowOnTransientEmpty(const QVariantMap &row, qint64 nowMs);
};
