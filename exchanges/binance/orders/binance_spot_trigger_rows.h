#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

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

    // The exchange's ids of the row: "orderId", "ordId", "clientOrderId", "clOrdId".
    static QSet<QString> serverIdentityTokens(const QVariantMap &row);
    // "binance-spot-trigger-slot:SYMBOL:SIDE:TYPE:QTY:PRICE" of a Binance
    // trigger row (the numbers with 12 decimals, as the trade lines write
    // them), else "". A replacement order with new ids keeps its slot.
    static QString logicalSlotToken(const QVariantMap &row);

    // A Binance trigger row of `symbol` sharing one of `tokens`.
    static bool isSameTradeLineSlot(const QVariantMap &row, const QSet<QString> &tokens, const QString &symbol);

    // Both rows carry exchange ids and the id sets differ.
    static bool hasDifferentServerIdentity(const QVariantMap &a, const QVariantMap &b);

    static bool sharesAnyServerIdentity(const QVariantMap &candidate, const QVariantMap &reference);
    static bool sharesAnyIdentity(const QVariantMap &candidate, const QVariantMap &reference);
    // How well a row of a slot stands for `reference` (the order just placed):
    // a local amendment, then shared exchange ids, then any shared token; a
    // resubmit placeholder of other ids loses; the row time breaks the rest.
    static qint64 winnerScore(const QVariantMap &candidate, const QVariantMap &reference);
    // The row's trimmed "groupKey", else its first id (algo ids first); "" when none.
    static QString mainTradeLineGroupKey(const QVariantMap &row);
    // The account's rows with every row of the slot of `newRow`/`oldRow`
    // (their tokens and `groupKey`) dropped but the best one for `newRow`;
    // none when the slot holds fewer than two rows.
    static std::optional<QList<QVariantMap>> collapseSlot(const QList<QVariantMap> &accountRows,
                                                          const QVariantMap &newRow, const QVariantMap &oldRow,
                                                          const QString &groupKey);

    // One row per trigger order: the other rows in order, then the winner of
    // each group of rows sharing a token.
    static QList<QVariantMap> deduplicateOpenOrders(const QList<QVariantMap> &rows);

    // Local markers outweigh the row time; on equal scores the later row wins,
    // and the exchange's row always beats a resubmit placeholder.
    static bool shouldPreferCandidate(const QVariantMap &winner, const QVariantMap &candidate);
    static qint64 score(const QVariantMap &row);
};
