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

    // Equal identity keys, or one order by a same-order rule of `row`'s
    // exchange (OrderPolicy::sameOrderRules).
    static bool isSameOrder(const QVariantMap &held, const QVariantMap &row);

    // The index of the row of `rows` that stands for the same order as
    // `row`: equal identity keys, else by the same-order rules of `row`'s
    // exchange, else the local amend it reports; -1 when none.
    static qsizetype indexOfSameOrder(const QList<QVariantMap> &rows, const QVariantMap &row);
    // The index of the trade row of `rows` that is the same fill as `row`:
    // a row with a "tradeId" is one fill (two fills of an order are two
    // rows); a row without one is matched as an order. -1 when none.
    static qsizetype indexOfSameTrade(const QList<QVariantMap> &rows, const QVariantMap &row);

    // Folds the rows of one order into the first of them, for the exchanges
    // whose policy folds that market's open orders (`futures` or spot);
    // other rows pass unchanged and in order. A list of fewer than two rows
    // comes back as it is.
    static QList<QVariantMap> foldSameOrders(const QList<QVariantMap> &rows, bool futures);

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
