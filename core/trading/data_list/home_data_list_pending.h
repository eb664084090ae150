#pragma once

#include "core/trading/data_list/futures_open_order_assembly.h"
#include "core/trading/home_data_list_operations.h"
#include "framework/reactive.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Edited futures open orders shown at once: a copy of the order's row with
// the new values stands in for the order (and its replacement) until a live
// row shows the edit, the edit is withdrawn, or it is 20 s old.
class FuturesOpenOrderPendingEdits {
public:
    static constexpr qint64 kExpiryMs = 20'000;

    // Bumped on every change; the open-order grid rebuilds on it.
    Rx<int> revision{0};

    bool isEmpty() const { return m_order.isEmpty(); }
    int size() const { return int(m_order.size()); }
    std::optional<QVariantMap> rowFor(const QString &logicalKey) const;

    void set(const FuturesOpenOrderPendingModify &modify, qint64 nowMs);
    void updateIdentity(const QVariantMap &row, const QVariantMap &nextRow, qint64 nowMs);
    void clear(const QVariantMap &row);

    // The live rows with the edited ones replaced by their pending rows, and
    // pending rows no live row matches appended. `keep` narrows the pending
    // rows (the current account and keyword); none keeps all.
    QList<QVariantMap> apply(const QList<QVariantMap> &rows,
                             const std::function<QList<QVariantMap>(const QList<QVariantMap> &)> &keep) const;
    // Drops expired records, then those a live row confirms (moving the
    // confirmed row to the pending row's display place).
    void reconcile(const QList<QVariantMap> &rows, qint64 nowMs, FuturesOpenOrderAssembly::DisplayAnchors &anchors);

    static bool isSamePendingOpenOrderSlot(const QVariantMap &live, const QVariantMap &pending);
    static bool isModifiedOpenOrderApplied(const QVariantMap &live, const QVariantMap &pending);
    static bool isLiveOrderStillOriginalForPending(const QVariantMap &live, const QVariantMap &pending);

private:
    void store(const QString &key, const QVariantMap &row, qint64 nowMs);
    void remove(const QString &key);

    QStringList m_order; // insertion order of the keys
    QHash<QString, QVariantMap> m_rows;
    QHash<QString, qint64> m_times;
};

// Take-profit and stop-loss prices just sent for positions or spot orders,
// shown in place of the rows' own values until the rows show them (and the
// value is 4 s old), the row is gone for 1.5 s, or 15 s pass. 0 means the
// leg is being removed.
class PendingTpSlValues {
public:
    static constexpr qint64 kExpiryMs = 15'000;
    static constexpr qint64 kConfirmedMinAgeMs = 4'000;
    static constexpr qint64 kVanishedAfterMs = 1'500;

    struct RowPrices {
        QString key;
        double takeProfit = 0;
        double stopLoss = 0;
    };

    Rx<int> revision{0};

    bool isEmpty() const { return m_tp.isEmpty() && m_sl.isEmpty(); }
    void set(const QString &key, std::optional<double> tp, std::optional<double> sl, qint64 nowMs);
    void clear(const QString &key, bool clearTp, bool clearSl);
    std::optional<double> takeProfit(const QString &key) const;
    std::optional<double> stopLoss(const QString &key) const;
    void reconcile(const QList<RowPrices> &rows, qint64 nowMs);

private:
    struct Leg {
        QHash<QString, double> values;
        QHash<QString, qint64> times;
        bool isEmpty() const { return values.isEmpty(); }
        bool remove(const QString &key);
    };
    bool reconcileLeg(Leg &leg, const QList<RowPrices> &rows, double RowPrices::*price, qint64 nowMs);

    Leg m_tp;
    Leg m_sl;
};
