#include "core/trading/data_list/home_data_list_pending.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/trading/data_list/futures_open_order_classification.h"
#include "core/trading/data_list/row_fields.h"

#include <QSet>

#include <cmath>

namespace {

constexpr double kTolerance = 1e-8;

using namespace RowFields;

bool near(double a, double b)
{
    return std::abs(a - b) <= kTolerance;
}
bool reduceFlag(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly"))
           || RowReaders::flag(row, QStringLiteral("closePosition"));
}
// Equal when both are present; a side missing on either row does not decide.
bool equalWhenBothPresent(const QString &a, const QString &b)
{
    return a.isEmpty() || b.isEmpty() || a == b;
}
QString logicalKey(const QVariantMap &row)
{
    return FuturesOpenOrderAssembly::resolveFuturesOpenOrderLogicalKey(row);
}
QString waitingLabel()
{
    return Translation::text(QStringLiteral("waiting_execution_label"));
}

// One leg (take-profit or stop-loss) of the applied test.
bool legApplied(double pending, double live, bool algo, bool changed)
{
    const bool hasPending = pending > 0;
    const bool hasLive = live > 0;
    if (algo && changed)
        return hasPending == hasLive && (!hasPending || near(pending, live));
    if (hasLive && !hasPending)
        return false;
    return !(hasPending && hasLive && !near(pending, live)) && !(hasPending && !hasLive && !algo);
}

} // namespace

std::optional<QVariantMap> FuturesOpenOrderPendingEdits::rowFor(const QString &logicalKey) const
{
    const auto found = m_rows.constFind(logicalKey);
    return found == m_rows.cend() ? std::nullopt : std::optional<QVariantMap>(*found);
}

void FuturesOpenOrderPendingEdits::set(const FuturesOpenOrderPendingModify &modify, qint64 nowMs)
{
    const QVariantMap &source = modify.row;
    const QString key = logicalKey(source);
    if (key.isEmpty())
        return;
    QVariantMap pending = source;
    pending.insert(QStringLiteral("price"), modify.price);
    pending.insert(QStringLiteral("qty"), modify.quantity);
    pending.insert(QStringLiteral("baseQty"), modify.quantity);
    if (modify.price > 0 && modify.quantity > 0)
        pending.insert(QStringLiteral("quoteQty"), modify.price * modify.quantity);
    pending.insert(QStringLiteral("takeProfitPrice"), modify.takeProfitPrice);
    pending.insert(QStringLiteral("stopLossPrice"), modify.stopLossPrice);
    if (RowReaders::isMissing(source.value(QStringLiteral("status"))))
        pending.insert(QStringLiteral("status"), QStringLiteral("NEW"));
    if (RowReaders::isMissing(source.value(QStringLiteral("statusLabel"))))
        pending.insert(QStringLiteral("statusLabel"), waitingLabel());
    const QString placeholder = QStringLiteral("pending_modify_") + QString::number(nowMs);
    pending.insert(QStringLiteral("orderId"), placeholder);
    pending.insert(QStringLiteral("clientOrderId"), placeholder);
    pending.insert(QStringLiteral("isPendingModify"), true);
    pending.insert(QStringLiteral("pendingModifyKey"), key);
    pending.insert(QStringLiteral("pendingTpChanged"), modify.tpChanged);
    pending.insert(QStringLiteral("pendingSlChanged"), modify.slChanged);
    pending.insert(QStringLiteral("pendingAllowSameIdentityApply"), modify.allowSameIdentityApply);
    pending.insert(QStringLiteral("pendingOpenOrderTypeTab"),
                   FuturesOpenOrderClassification::resolveFuturesOpenOrderType(source));
    pending.insert(QStringLiteral("pendingSourceOrderId"), trimmed(source, "orderId"));
    pending.insert(QStringLiteral("pendingSourceClientOrderId"), trimmed(source, "clientOrderId"));
    pending.insert(QStringLiteral("pendingSourceAlgoId"), trimmed(source, "algoId"));
    pending.insert(QStringLiteral("pendingSourceClientAlgoId"), trimmed(source, "clientAlgoId"));
    if (RowReaders::isMissing(source.value(QStringLiteral("time"))))
        pending.insert(QStringLiteral("time"), nowMs);
    store(key, pending, nowMs);
}

void FuturesOpenOrderPendingEdits::updateIdentity(const QVariantMap &row, const QVariantMap &nextRow, qint64 nowMs)
{
    const QString oldKey = logicalKey(row);
    if (oldKey.isEmpty() || !m_rows.contains(oldKey))
        return;
    const QVariantMap record = m_rows.value(oldKey);
    QVariantMap merged = record;
    for (auto it = nextRow.cbegin(); it != nextRow.cend(); ++it)
        merged.insert(it.key(), it.value());
    const auto firstOf = [&](const char *key, const QVariant &fallback) {
        const QVariant next = nextRow.value(QLatin1String(key));
        if (!RowReaders::isMissing(next))
            return next;
        const QVariant own = record.value(QLatin1String(key));
        return RowReaders::isMissing(own) ? fallback : own;
    };
    merged.insert(QStringLiteral("time"), firstOf("time", nowMs));
    const QVariant nextUpdate = nextRow.value(QStringLiteral("updateTime"));
    merged.insert(QStringLiteral("updateTime"), RowReaders::isMissing(nextUpdate) ? QVariant(nowMs) : nextUpdate);
    merged.insert(QStringLiteral("status"), firstOf("status", QStringLiteral("SUBMITTED")));
    merged.insert(QStringLiteral("statusLabel"), firstOf("statusLabel", waitingLabel()));
    QString newKey = logicalKey(merged);
    if (newKey.isEmpty())
        newKey = oldKey;
    remove(oldKey);
    store(newKey, merged, nowMs);
}

void FuturesOpenOrderPendingEdits::clear(const QVariantMap &row)
{
    const QString key = logicalKey(row);
    if (key.isEmpty() || !m_rows.contains(key))
        return;
    remove(key);
    revision.set(revision() + 1);
}

void FuturesOpenOrderPendingEdits::store(const QString &key, const QVariantMap &row, qint64 nowMs)
{
    if (!m_rows.contains(key))
        m_order.append(key);
    m_rows.insert(key, row);
    m_times.insert(key, nowMs);
    revision.set(revision() + 1);
}

void FuturesOpenOrderPendingEdits::remove(const QString &key)
{
    m_order.removeAll(key);
    m_rows.remove(key);
    m_times.remove(key);
}

QList<QVariantMap> FuturesOpenOrderPendingEdits::apply(
    const QList<QVariantMap> &rows, const std::function<QList<QVariantMap>(const QList<QVariantMap> &)> &keep) const
{
    if (m_order.isEmpty())
        return rows;
    QList<QVariantMap> pendingRows;
    for (const QString &key : m_order)
        pendingRows.append(m_rows.value(key));
    if (keep)
        pendingRows = keep(pendingRows);
    QStringList tableKeys;
    QHash<QString, QVariantMap> table;
    for (const QVariantMap &pending : pendingRows) {
        const QString key = logicalKey(pending);
        if (key.isEmpty())
            continue;
        if (!table.contains(key))
            tableKeys.append(key);
        table.insert(key, pending);
    }
    if (tableKeys.isEmpty())
        return rows;
    QSet<QString> used;
    QList<QVariantMap> output;
    for (const QVariantMap &live : rows) {
        QString found = logicalKey(live);
        if (!table.contains(found)) {
            found.clear();
            for (const QString &key : tableKeys) {
                if (!used.contains(key) && isSamePendingOpenOrderSlot(live, table.value(key))) {
                    found = key;
                    break;
                }
            }
        }
        if (!found.isEmpty()) {
            if (!used.contains(found)) {
                output.append(table.value(found));
                used.insert(found);
            }
            continue;
        }
        bool hidden = false;
        for (const QString &key : used) {
            if (isSamePendingOpenOrderSlot(live, table.value(key))) {
                hidden = true;
                break;
            }
        }
        if (!hidden)
            output.append(live);
    }
    for (const QString &key : tableKeys) {
        if (!used.contains(key))
            output.append(table.value(key));
    }
    return output;
}

void FuturesOpenOrderPendingEdits::reconcile(const QList<QVariantMap> &rows, qint64 nowMs,
                                             FuturesOpenOrderAssembly::DisplayAnchors &anchors)
{
    if (m_order.isEmpty())
        return;
    bool changed = false;
    for (const QString &key : QStringList(m_order)) {
        if (nowMs - m_times.value(key, 0) > kExpiryMs) {
            remove(key);
            changed = true;
        }
    }
    QList<QVariantMap> live;
    for (const QVariantMap &row : rows) {
        if (!RowReaders::flag(row, QStringLiteral("isPendingModify")))
            live.append(row);
    }
    for (const QString &key : QStringList(m_order)) {
        const QVariantMap pending = m_rows.value(key);
        for (const QVariantMap &row : live) {
            if (!isModifiedOpenOrderApplied(row, pending))
                continue;
            const QString liveKey = FuturesOpenOrderAssembly::resolveFuturesOpenOrderDisplayKey(row);
            const QString pendingKey = FuturesOpenOrderAssembly::resolveFuturesOpenOrderDisplayKey(pending);
            if (!liveKey.isEmpty() && !pendingKey.isEmpty() && liveKey != pendingKey && anchors.contains(pendingKey)
                && !anchors.contains(liveKey))
                anchors.insert(liveKey, anchors.value(pendingKey));
            remove(key);
            changed = true;
            break;
        }
    }
    if (changed)
        revision.set(revision() + 1);
}

bool FuturesOpenOrderPendingEdits::isSamePendingOpenOrderSlot(const QVariantMap &live, const QVariantMap &pending)
{
    const QString liveAccount = trimmed(live, "accountKey");
    const QString liveSymbol = upper(live, "symbol");
    if (liveAccount.isEmpty() || liveAccount != trimmed(pending, "accountKey") || liveSymbol.isEmpty()
        || liveSymbol != upper(pending, "symbol"))
        return false;
    const bool algo = FuturesOpenOrderAssembly::isAlgoRow(live);
    if (algo != FuturesOpenOrderAssembly::isAlgoRow(pending))
        return false;
    if (!equalWhenBothPresent(upper(live, "side"), upper(pending, "side"))
        || !equalWhenBothPresent(upper(live, "positionSide"), upper(pending, "positionSide")))
        return false;
    if (reduceFlag(live) != reduceFlag(pending))
        return false;
    if (algo) {
        const double a = number(live, "stopPrice");
        const double b = number(pending, "stopPrice");
        return !(a > 0 && b > 0) || near(a, b);
    }
    return equalWhenBothPresent(upper(live, "type"), upper(pending, "type"));
}

bool FuturesOpenOrderPendingEdits::isLiveOrderStillOriginalForPending(const QVariantMap &live,
                                                                      const QVariantMap &pending)
{
    if (RowReaders::flag(pending, QStringLiteral("pendingAllowSameIdentityApply")))
        return false;
    const std::pair<const char *, const char *> pairs[] = {{"pendingSourceOrderId", "orderId"},
                                                           {"pendingSourceClientOrderId", "clientOrderId"},
                                                           {"pendingSourceAlgoId", "algoId"},
                                                           {"pendingSourceClientAlgoId", "clientAlgoId"}};
    for (const auto &[pendingKey, liveKey] : pairs) {
        const QString source = trimmed(pending, pendingKey);
        if (!source.isEmpty() && source == trimmed(live, liveKey))
            return true;
    }
    return false;
}

bool FuturesOpenOrderPendingEdits::isModifiedOpenOrderApplied(const QVariantMap &live, const QVariantMap &pending)
{
    if (isLiveOrderStillOriginalForPending(live, pending))
        return false;
    const QString liveKey = logicalKey(live);
    const QString pendingKey = logicalKey(pending);
    if (!(!liveKey.isEmpty() && liveKey == pendingKey) && !isSamePendingOpenOrderSlot(live, pending))
        return false;
    if (!near(number(live, "price"), number(pending, "price")))
        return false;
    const auto quantity = [](const QVariantMap &row) {
        const QVariant base = row.value(QStringLiteral("baseQty"));
        return RowReaders::toDouble(RowReaders::isMissing(base) ? row.value(QStringLiteral("qty")) : base);
    };
    const double liveQty = quantity(live);
    const double pendingQty = quantity(pending);
    if (liveQty > 0 && pendingQty > 0 && !near(liveQty, pendingQty))
        return false;
    const double pTp = FuturesOpenOrderClassification::extractOrderTakeProfitPrice(pending);
    const double pSl = FuturesOpenOrderClassification::extractOrderStopLossPrice(pending);
    const double lTp = FuturesOpenOrderClassification::extractOrderTakeProfitPrice(live);
    const double lSl = FuturesOpenOrderClassification::extractOrderStopLossPrice(live);
    const bool algo = FuturesOpenOrderAssembly::isAlgoRow(live) || FuturesOpenOrderAssembly::isAlgoRow(pending);
    return legApplied(pTp, lTp, algo, RowReaders::flag(pending, QStringLiteral("pendingTpChanged")))
           && legApplied(pSl, lSl, algo, RowReaders::flag(pending, QStringLiteral("pendingSlChanged")));
}

bool PendingTpSlValues::Leg::remove(const QString &key)
{
    times.remove(key);
    return values.remove(key) > 0;
}

void PendingTpSlValues::set(const QString &key, std::optional<double> tp, std::optional<double> sl, qint64 nowMs)
{
    if (key.trimmed().isEmpty() || (!tp && !sl))
        return;
    if (tp) {
        m_tp.values.insert(key, *tp);
        m_tp.times.insert(key, nowMs);
    }
    if (sl) {
        m_sl.values.insert(key, *sl);
        m_sl.times.insert(key, nowMs);
    }
    revision.set(revision() + 1);
}

void PendingTpSlValues::clear(const QString &key, bool clearTp, bool clearSl)
{
    if (key.trimmed().isEmpty())
        return;
    const bool tpRemoved = clearTp && m_tp.remove(key);
    const bool slRemoved = clearSl && m_sl.remove(key);
    if (tpRemoved || slRemoved)
        revision.set(revision() + 1);
}

std::optional<double> PendingTpSlValues::takeProfit(const QString &key) const
{
    const auto found = m_tp.values.constFind(key);
    return found == m_tp.values.cend() ? std::nullopt : std::optional<double>(*found);
}

std::optional<double> PendingTpSlValues::stopLoss(const QString &key) const
{
    const auto found = m_sl.values.constFind(key);
    return found == m_sl.values.cend() ? std::nullopt : std::optional<double>(*found);
}

void PendingTpSlValues::reconcile(const QList<RowPrices> &rows, qint64 nowMs)
{
    if (isEmpty())
        return;
    const bool tpChanged = reconcileLeg(m_tp, rows, &RowPrices::takeProfit, nowMs);
    const bool slChanged = reconcileLeg(m_sl, rows, &RowPrices::stopLoss, nowMs);
    if (tpChanged || slChanged)
        revision.set(revision() + 1);
}

// Expired values go first; a confirmed value stays until it is 4 s old so a
// late list refresh cannot flash the old price back; a value whose row is
// gone goes after 1.5 s.
bool PendingTpSlValues::reconcileLeg(Leg &leg, const QList<RowPrices> &rows, double RowPrices::*price, qint64 nowMs)
{
    bool changed = false;
    const auto age = [&](const QString &key) { return nowMs - leg.times.value(key, 0); };
    for (const QString &key : leg.values.keys()) {
        if (age(key) > kExpiryMs)
            changed |= leg.remove(key);
    }
    QSet<QString> seen;
    for (const RowPrices &row : rows) {
        if (row.key.trimmed().isEmpty())
            continue;
        seen.insert(row.key);
        const auto found = leg.values.constFind(row.key);
        if (found == leg.values.cend() || !near(*found, row.*price))
            continue;
        if (leg.times.value(row.key, 0) <= 0 || age(row.key) >= kConfirmedMinAgeMs)
            changed |= leg.remove(row.key);
    }
    for (const QString &key : leg.values.keys()) {
        if (!seen.contains(key) && age(key) > kVanishedAfterMs)
            changed |= leg.remove(key);
    }
    return changed;
}
