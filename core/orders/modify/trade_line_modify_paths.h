#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// What a take-profit/stop-loss drag moves; with the account's exchange it
// decides where the drag goes (that exchange's TradeLineModifier).
enum class TradeLineTarget {
    futuresOpenOrder,
    futuresPosition,
    spotOpenOrder,
};

// One checked take-profit/stop-loss drag as the per-exchange paths get it.
struct TradeLineTpSlChange {
    QVariantMap account;
    QString accountKey;
    bool takeProfit = false;
    QVariantMap row; // a copy; the lists are never changed through it
    QString symbol;
    double newPrice = 0;
    QString platform; // the account's own platform text, trimmed
};

// One checked limit or trigger price drag, built once and only read by the
// fast paths and the cancel-and-resubmit that follow it.
struct TradeLineLimitModifyContext {
    QString accountKey;
    QVariantMap account; // the account cache's entry: platform and credentials
    QVariantMap row;     // this drag's own copy of the order row
    double newPrice = 0;
    bool isFutures = false;
    QString symbol;
    QString platform;      // the account's "platform", trimmed
    QString platformUpper; // the platform key (TradeLineModifyRules::platformKey)
    QString typeUpper;
    double quantity = 0;
    OrderSide side = OrderSide::buy;
    QString timeInForce;
    QString mode;
    QString positionSide;
    OrderTypeKind typeKind = OrderTypeKind::limit;
    double originalTriggerPrice = 0;
    double submitTriggerPrice = 0;
    double referencePrice = 0;
    bool isLimitLike = false;
    bool isTriggerMain = false; // the exchange holds the row as a trigger main order
    // A stop drag that moves the trigger alone: a stop-limit keeps its limit price.
    bool movesTriggerOnly = false;
};

// How an exchange holds a dragged order as a trigger main order (a trigger
// order beside its take-profit/stop-loss legs). A spot one moves its trigger
// when dragged; a futures one keeps it and moves its limit price.
struct TradeLineTriggerMain {
    bool isMain = false;
    // Its original trigger is the row's explicit spot trigger, not its stop price.
    bool readsExplicitTrigger = false;
    // A stop-limit's drag moves the trigger alone and keeps the limit price.
    bool keepsLimitPrice = false;
};

// The row a successful replacement shows at once, and its list.
struct TradeLineResubmitRow {
    OrderListKind list;
    QVariantMap row;
    double amendedPrice = 0; // remembered for a spot row
};

// What an exchange's in-place path made of a limit drag: not taken (the
// generic cancel-and-resubmit follows), or taken with its final result,
// success or failure, which the caller shows without falling back.
struct TradeLineFastPathResult {
    bool handled = false;
    std::optional<OrderResult> result;

    static TradeLineFastPathResult notHandled() { return {}; }
    static TradeLineFastPathResult taken(OrderResult result) { return {true, std::move(result)}; }
};

// The rules the modification entries route and check by. Pure.
class TradeLineModifyRules {
public:
    TradeLineModifyRules() = delete;

    // Trimmed and upper-cased, so " Venue" routes like "VENUE".
    static QString platformKey(const QString &platform);
    // The target of a drag on a futures or spot chart, on a position or an
    // open order (a spot position has none).
    static std::optional<TradeLineTarget> target(bool futures, bool position);
    // The "not supported" failure of a drag on the target (none: a spot position).
    static OrderResult unsupported(std::optional<TradeLineTarget> target, const QString &platform);

    // The first present of "symbol", "rawSymbol", "instId" (a present empty
    // "symbol" wins over a later key), trimmed.
    static QString symbol(const QVariantMap &row);
    // A spot row has neither "productType" nor "mode".
    static bool isSpotRow(const QVariantMap &row);
    // The row's own platform key when its explicit spot trigger is above 0
    // (every spot trigger main order has one); else none.
    static std::optional<QString> spotTriggerRowPlatform(const QVariantMap &row);
};
