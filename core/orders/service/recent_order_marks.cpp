#include "core/orders/service/recent_order_marks.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QSet>

#include <cmath>

namespace {

qint64 nowMs()
{
    return Clock::current().nowMs();
}

// Lifecycle keys without repeats, in order.
QStringList uniqueLifecycleKeys(const QString &accountKey, const QVariantMap &row)
{
    QStringList keys = OrderRowKeys::openOrderLifecycleKeys(accountKey, row);
    keys.removeDuplicates();
    return keys;
}

} // namespace

RecentOrderMarks::RecentOrderMarks(AccountPlatformLookup accountPlatform)
    : m_accountPlatform(std::move(accountPlatform))
{
}

QString RecentOrderMarks::positionSideKey(const QString &positionSide, const QString &side)
{
    const QString position = positionSide.trimmed().toUpper();
    if (position == QLatin1String("LONG") || position == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (position == QLatin1String("SHORT") || position == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    const QString orderSide = side.trimmed().toUpper();
    if (orderSide == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (orderSide == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return {};
}

QString RecentOrderMarks::positionCloseKey(const QString &accountKey, const QString &positionSide, const QString &side,
                                           const QString &symbol)
{
    const QString account = accountKey.trimmed();
    const QString pair = RowReaders::normalizeSymbolPair(symbol);
    const QString sideKey = positionSideKey(positionSide, side);
    if (account.isEmpty() || pair.isEmpty() || sideKey.isEmpty())
        return {};
    return QStringList{account, pair, sideKey}.join(QLatin1Char('|'));
}

void RecentOrderMarks::markRecentFuturesPositionClose(const QString &accountKey, const QString &positionSide,
                                                      const QString &side, const QString &symbol)
{
    const QString key = positionCloseKey(accountKey, positionSide, side, symbol);
    if (key.isEmpty())
        return;
    cleanupExpiredRecentFuturesPositionCloseMarks();
    m_positionCloseMarks.insert(key, nowMs());
    debugPrint(QStringLiteral("[OrderService][futures-close][mark-recent] accountKey=%1 symbol=%2 sideKey=%3")
                   .arg(accountKey, symbol, key.section(QLatin1Char('|'), -1)));
}

void RecentOrderMarks::clearRecentFuturesPositionCloseAfterOpeningOrderIfNeeded(const QString &accountKey,
                                                                                const OrderRequest &request)
{
    const QVariantMap &extra = request.extra();
    const bool opening = request.isFutures() && request.type() == OrderTypeKind::market && !request.isReduceOnly()
                         && !RowReaders::isTruthy(extra.value(QStringLiteral("closePosition")))
                         && RowReaders::upper(extra.value(QStringLiteral("tradeSide"))) != QLatin1String("CLOSE");
    if (!opening || accountKey.trimmed().isEmpty())
        return;
    const QString side = request.side() == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
    const QString key = positionCloseKey(accountKey, RowReaders::text(extra.value(QStringLiteral("positionSide"))),
                                         side, request.symbol());
    if (!key.isEmpty())
        m_positionCloseMarks.remove(key);
}

void RecentOrderMarks::cleanupExpiredRecentFuturesPositionCloseMarks()
{
    if (m_positionCloseMarks.isEmpty())
        return;
    const qint64 now = nowMs();
    m_positionCloseMarks.removeIf([now](const auto &mark) { return now - mark.value() > kSuppressWindowMs; });
}

bool RecentOrderMarks::shouldSuppressRecentClosedFuturesPosition(const QString &accountKey,
                                                                 const QVariantMap &row) const
{
    QString platform = OrderRowKeys::platformOf(row);
    if (platform.isEmpty() && m_accountPlatform)
        platform = m_accountPlatform(accountKey).trimmed().toUpper();
    if (!OrderPolicies::of(platform)->hidesPositionsClosedHere())
        return false;
    if (!(std::fabs(RowReaders::toDouble(row.value(QStringLiteral("qty")))) > 0))
        return false;
    const QString key = positionCloseKey(accountKey, RowReaders::text(row.value(QStringLiteral("positionSide"))),
                                         RowReaders::text(row.value(QStringLiteral("side"))),
                                         RowReaders::text(row.value(QStringLiteral("symbol"))));
    return !key.isEmpty() && m_positionCloseMarks.contains(key);
}

QList<QVariantMap> RecentOrderMarks::filterRecentClosedFuturesPositions(const QString &accountKey,
                                                                        const QList<QVariantMap> &rows,
                                                                        OrderListKind list)
{
    if (list != OrderListKind::futuresPositions || accountKey.trimmed().isEmpty() || rows.isEmpty()
        || m_positionCloseMarks.isEmpty())
        return rows;
    cleanupExpiredRecentFuturesPositionCloseMarks();
    if (m_positionCloseMarks.isEmpty())
        return rows;
    QList<QVariantMap> kept;
    for (const QVariantMap &row : rows) {
        if (!shouldSuppressRecentClosedFuturesPosition(accountKey, row)) {
            kept.append(row);
            continue;
        }
        const QVariant side = RowReaders::firstPresent(row, {QStringLiteral("positionSide"), QStringLiteral("side")});
        debugPrint(
            QStringLiteral("[OrderService][futures-close][suppress-stale-position] accountKey=%1 symbol=%2 side=%3")
                .arg(accountKey, RowReaders::text(row.value(QStringLiteral("symbol"))), RowReaders::text(side)));
    }
    return kept;
}

void RecentOrderMarks::rememberRecentLocalOpenOrderCancel(const QString &accountKey, const QVariantMap &row)
{
    const qint64 now = nowMs();
    for (const QString &key : uniqueLifecycleKeys(accountKey, row)) {
        m_localCancelAt.insert(key, now);
        m_suppressedAt.insert(key, now);
    }
}

void RecentOrderMarks::rememberRecentWsRemovedOpenOrder(const QString &accountKey, const QVariantMap &row)
{
    const qint64 now = nowMs();
    for (const QString &key : uniqueLifecycleKeys(accountKey, row))
        m_suppressedAt.insert(key, now);
}

void RecentOrderMarks::clearRecentSuppressedOpenOrder(const QString &accountKey, const QVariantMap &row)
{
    for (const QString &key : uniqueLifecycleKeys(accountKey, row)) {
        m_suppressedAt.remove(key);
        m_localCancelAt.remove(key);
    }
}

bool RecentOrderMarks::shouldSuppressRecentOpenOrder(const QString &accountKey, const QVariantMap &row,
                                                     OrderListKind list)
{
    if (!isOpenOrderList(list) || accountKey.isEmpty())
        return false;
    if (RowReaders::flag(row, QStringLiteral("__preserveDuringTradeLineResubmit")))
        return false;
    const QStringList keys = uniqueLifecycleKeys(accountKey, row);
    const qint64 now = nowMs();
    bool live = false;
    // Every key is visited, so one call also drops all expired stamps of the row.
    for (const QString &key : keys) {
        const auto stamp = m_suppressedAt.constFind(key);
        if (stamp == m_suppressedAt.constEnd())
            continue;
        if (now - *stamp <= kSuppressWindowMs)
            live = true;
        else
            m_suppressedAt.remove(key);
    }
    return live;
}

bool RecentOrderMarks::consumeRecentLocalOpenOrderCancel(const QString &accountKey, const QVariantMap &row)
{
    const QStringList keys = uniqueLifecycleKeys(accountKey, row);
    if (keys.isEmpty())
        return false;
    const qint64 now = nowMs();
    bool hit = false;
    for (const QString &key : keys) {
        const auto stamp = m_localCancelAt.constFind(key);
        if (stamp == m_localCancelAt.constEnd())
            continue;
        if (now - *stamp <= kLocalCancelWindowMs)
            hit = true;
        else
            m_localCancelAt.remove(key);
    }
    if (hit) {
        for (const QString &key : keys)
            m_localCancelAt.remove(key);
    }
    return hit;
}
