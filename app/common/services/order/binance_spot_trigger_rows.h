#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

// Binance spot trigger orders (stop-loss / take-profit orders that are not
// order-list members) as the trade lines see them: their identity tokens,
// their trade-line slot, and the folding of the several rows one such order
// can have at once (the exchange's row, a locally amended copy, a resubmit
// placeholder).
class BinanceSpotTriggerRows {
public:
    BinanceSpotTriggerRows() = delete;

    // A trigger order drawn as a trade line: a trigger order type, or a plan
    // or algo row with a trigger price; never an order-list member.
    static bool isTriggerTradeLineRow(const QVariantMap &row);

    // The row's group key and ids (a "group:" token adds its bare form too),
    // plus a token for its logical slot (symbol, side, type, quantity, price).
    static QSet<QString> identityTokens(const QVariantMap &row);

    // A Binance trigger row of `symbol` sharing one of `tokens`.
    static bool isSameTradeLineSlot(const QVariantMap &row, const QSet<QString> &tokens, const QString &symbol);

    // Both rows carry exchange ids and the id sets differ.
    static bool hasDifferentServerIdentity(const QVariantMap &a, const QVariantMap &b);

    // One row per trigger order: the other rows in order, then the winner of
    // each group of rows sharing a token.
    static QList<QVariantMap> deduplicateOpenOrders(const QList<QVariantMap> &rows);

    // Local markers outweigh the row time; on equal scores the later row wins,
    // and the exchange's row always beats a resubmit placeholder.
    static bool shouldPreferCandidate(const QVariantMap &winner, const QVariantMap &candidate);
    static qint64 score(const QVariantMap &row);
};
