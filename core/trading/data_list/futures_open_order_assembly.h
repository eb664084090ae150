#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

// The steps that turn the current account's futures open orders into the
// list the open-order grids show: take-profit/stop-loss prices copied onto
// the orders they protect, newest first, the legs of an order group folded
// into one row (each where the exchange's TradingRowPolicy asks for it), and
// rows already on screen kept where the user saw them. Every step works on copies; the order service's rows never change.
class FuturesOpenOrderAssembly {
public:
    FuturesOpenOrderAssembly() = delete;

    // Display key -> 0-based position in the last assembled list.
    using DisplayAnchors = QHash<QString, int>;

    // Epoch milliseconds of the first positive of the row's time keys (a value
    // below 1e11 counts as seconds); 0 when none.
    static qint64 resolveOpenOrderTimeForMatch(const QVariantMap &row);
    // Newest first, then account key, symbol, side, type, input order.
    static QList<QVariantMap> stableSortOpenOrdersByTimeDesc(QList<QVariantMap> rows);

    // Copies a TP/SL order's prices onto the order it protects, for the
    // exchanges whose TP/SL orders stand apart: by related order id, then
    // related client id, then the nearest candidate of the same account,
    // symbol (and position side).
    static QList<QVariantMap> attachTpSlToPrimaryOrders(const QList<QVariantMap> &rows);

    // The key joining the legs of one order group; empty when none.
    static QString resolveFuturesOrderGroupKey(const QVariantMap &row);
    // One row per order group (carrying its TP and SL) of the exchanges that
    // group order legs, other rows as they are.
    static QList<QVariantMap> groupOrderLegs(const QList<QVariantMap> &rows);
    static QString normalizeOrderSide(const QVariant &value);

    // The identity of an order across refreshes; empty without account key or symbol.
    static QString resolveFuturesOpenOrderLogicalKey(const QVariantMap &row);
    static QString resolveFuturesOpenOrderDisplayKey(const QVariantMap &row);

    // Rows with anchors keep their relative order; new rows take their sorted
    // place. Then the anchors are replaced by the result's positions.
    static QList<QVariantMap> stabilizeDisplayOrder(const QList<QVariantMap> &rows, DisplayAnchors &anchors);

    static bool isAlgoRow(const QVariantMap &row);
};
