#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Whether two order rows describe the same order, the folding of duplicates
// and the merge of a newer copy of an order over an older one. Every
// operation returns new rows and leaves its inputs alone.
class OrderRowIdentity {
public:
    OrderRowIdentity() = delete;

    // Equal, non-empty identity keys. Two rows without symbol and ids share
    // no key, so they are never taken for one order.
    static bool sameIdentityKey(const QVariantMap &a, const QVariantMap &b);

    // Same OKX order: same pair and a shared id, or one group key when either
    // row is an algo (trigger, take-profit/stop-loss) order.
    static bool isSameOkxOrderIdentity(const QVariantMap &a, const QVariantMap &b);
    // Same HTX order: same symbol and a shared id.
    static bool isSameHtxOrderIdentity(const QVariantMap &a, const QVariantMap &b);
    // Same HTX order by its shape when the ids cannot decide: no conflicting
    // ids, same side, type and algo-ness, near-equal quantity and prices,
    // times at most 3 s apart.
    static bool isSameHtxOrderByWeakSignature(const QVariantMap &a, const QVariantMap &b);
    // A locally amended Bitget order and the exchange's report of it, whose
    // ids may differ: same shape, times at most 15 s apart.
    static bool isSameBitgetOptimisticAmendSlot(const QVariantMap &a, const QVariantMap &b);

    // The index of the row of `rows` that stands for the same order as
    // `row`: equal identity keys, else by the exchange's own rule (HTX ids,
    // then HTX shape; OKX ids and groups; a Bitget amend slot); -1 when none.
    static qsizetype indexOfSameOrder(const QList<QVariantMap> &rows, const QVariantMap &row);
    // The index of the trade row of `rows` that is the same fill as `row`:
    // a row with a "tradeId" is one fill (two fills of an order are two
    // rows); a row without one is matched as an order. -1 when none.
    static qsizetype indexOfSameTrade(const QList<QVariantMap> &rows, const QVariantMap &row);

    // Folds HTX rows of one order (by id, then by weak signature); a list of
    // fewer than two rows comes back as it is.
    static QList<QVariantMap> deduplicateHtxOrders(const QList<QVariantMap> &rows);
    // Folds OKX rows of one order; other platforms pass through.
    static QList<QVariantMap> deduplicateOkxOrders(const QList<QVariantMap> &rows);

    // The newer copy over the older one, keeping the older ids, positive
    // prices, richer type label and plan/algo flags where the newer lacks them.
    static QVariantMap mergeOrderRowsPreferRich(const QVariantMap &older, const QVariantMap &newer);
    // mergeOrderRowsPreferRich, then the local markers survive only when the
    // newer copy carries them.
    static QVariantMap mergeKeepingIncomingMarkers(const QVariantMap &older, const QVariantMap &newer);

    // Copies tagged with the owning account: "platform", "accountKey",
    // "account" and "accountName".
    static QList<QVariantMap> decorateOrders(const QList<QVariantMap> &rows, const QString &accountKey,
                                             const QString &accountLabel, const QString &platform);

    // An algo, plan or trigger order (flags or algo ids).
    static bool isAlgoLike(const QVariantMap &row);
};
