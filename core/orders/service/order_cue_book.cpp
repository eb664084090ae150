#include "core/orders/service/order_cue_book.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <cmath>

namespace {

const QStringList kLimitPriceKeys{QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("orderPx"),
                                  QStringLiteral("ordPx"), QStringLiteral("px")};

qint64 nowMs()
{
    return Clock::current().nowMs();
}

QString text(const QVariantMap &row, const char *key)
{
    return RowReaders::text(row.value(QLatin1String(key)));
}

QString firstText(const QVariantMap &row, const char *first, const char *second)
{
    return RowReaders::text(RowReaders::firstPresent(row, {QLatin1String(first), QLatin1String(second)}));
}

} // namespace

bool OrderCueBook::isFresh(qint64 atMs, qint64 windowMs) const
{
    return nowMs() - atMs <= windowMs;
}

void OrderCueBook::rememberPendingPositionTpSlCue(const QString &accountKey, bool takeProfit,
                                                  const QVariantMap &position, double price)
{
    const QString key = OrderRowKeys::pendingPositionTpSlCueKey(accountKey, takeProfit, position);
    if (accountKey.isEmpty() || price < 0 || key.isEmpty())
        return;
    m_pendingCue.insert(key, {price, nowMs()});
    debugPrint(QStringLiteral("[TradeLine][debug][position-cue][remember] accountKey=%1 key=%2 symbol=%3 side=%4 "
                              "leg=%5 price=%6")
                   .arg(accountKey, key, text(position, "symbol"), firstText(position, "positionSide", "side"),
                        takeProfit ? QStringLiteral("TP") : QStringLiteral("SL"), RowReaders::text(price)));
}

void OrderCueBook::rememberPendingOrderTpSlCue(const QString &accountKey, bool takeProfit, const QVariantMap &order,
                                               double price)
{
    const QString key = OrderRowKeys::pendingOrderTpSlCueKey(accountKey, takeProfit, order);
    if (accountKey.isEmpty() || price < 0 || key.isEmpty())
        return;
    const qint64 now = nowMs();
    m_pendingCue.insert(key, {price, now});
    m_pendingDisplay.insert(key, {price, now});
}

void OrderCueBook::clearPendingOrderTpSlCue(const QString &accountKey, bool takeProfit, const QVariantMap &order)
{
    const QString key = OrderRowKeys::pendingOrderTpSlCueKey(accountKey, takeProfit, order);
    m_pendingCue.remove(key);
    m_pendingDisplay.remove(key);
}

void OrderCueBook::rememberRecentAmendedOpenOrderPrice(const QString &accountKey, const QVariantMap &order,
                                                       double price)
{
    const QString key = OrderRowKeys::openOrderAudioKey(accountKey, order);
    if (accountKey.isEmpty() || !(price > 0) || key.isEmpty())
        return;
    const qint64 now = nowMs();
    m_amended.insert(key, {price, now});
    m_amendedCueAt.insert(key, now);
}

void OrderCueBook::clearRecentAmendedOpenOrderPriceCue(const QString &accountKey, const QVariantMap &order)
{
    const QString key = OrderRowKeys::openOrderAudioKey(accountKey, order);
    m_amended.remove(key);
    m_amendedCueAt.remove(key);
}

bool OrderCueBook::consumePendingTpSlCueIfMatched(const QString &key, double price)
{
    const auto entry = m_pendingCue.constFind(key);
    if (key.isEmpty() || price < 0 || entry == m_pendingCue.constEnd() || entry->price < 0)
        return false;
    if (!isFresh(entry->atMs, kCueWindowMs)) {
        m_pendingCue.erase(entry);
        return false;
    }
    if (!RowReaders::isNear(price, entry->price))
        return false;
    m_pendingCue.erase(entry);
    return true;
}

bool OrderCueBook::consumePendingLimitAmendCueIfMatched(const QString &key, double price)
{
    const auto amended = m_amended.constFind(key);
    const auto cueAt = m_amendedCueAt.constFind(key);
    if (key.isEmpty() || !(price > 0) || amended == m_amended.constEnd() || cueAt == m_amendedCueAt.constEnd()
        || !(amended->price > 0))
        return false;
    const bool fresh = isFresh(*cueAt, kCueWindowMs);
    const bool matched = fresh && RowReaders::isNear(price, amended->price);
    if (!fresh || matched)
        m_amendedCueAt.erase(cueAt);
    return matched;
}

bool OrderCueBook::hasRecentPendingOpenOrderCue(const QString &accountKey, const QVariantMap &order) const
{
    if (accountKey.isEmpty())
        return false;
    const auto amendedAt = m_amendedCueAt.constFind(OrderRowKeys::openOrderAudioKey(accountKey, order));
    if (amendedAt != m_amendedCueAt.constEnd() && isFresh(*amendedAt, kCueWindowMs))
        return true;
    for (const bool takeProfit : {true, false}) {
        const auto pending = m_pendingCue.constFind(
            OrderRowKeys::pendingOrderTpSlCueKey(accountKey, takeProfit, order));
        if (pending != m_pendingCue.constEnd() && isFresh(pending->atMs, kCueWindowMs))
            return true;
    }
    return false;
}

void OrderCueBook::dropExpiredOpenOrderCues(const QString &accountKey, const QList<QVariantMap> &rows, bool amended)
{
    if (accountKey.isEmpty() || rows.isEmpty())
        return;
    for (const QVariantMap &row : rows)
        if (hasRecentPendingOpenOrderCue(accountKey, row))
            return;
    for (const QVariantMap &row : rows) {
        for (const bool takeProfit : {true, false}) {
            if (amended)
                break;
            const QString key = OrderRowKeys::pendingOrderTpSlCueKey(accountKey, takeProfit, row);
            const auto pending = m_pendingCue.constFind(key);
            if (pending != m_pendingCue.constEnd() && !isFresh(pending->atMs, kCueWindowMs))
                m_pendingCue.erase(pending);
        }
        if (!amended || RowReaders::flag(row, QStringLiteral("__localOptimisticAmend")))
            continue;
        const auto amendedAt = m_amendedCueAt.constFind(OrderRowKeys::openOrderAudioKey(accountKey, row));
        if (amendedAt != m_amendedCueAt.constEnd() && !isFresh(*amendedAt, kCueWindowMs))
            m_amendedCueAt.erase(amendedAt);
    }
}

bool OrderCueBook::usesTriggerAsPrimaryOpenOrderDisplayPrice(const QVariantMap &row)
{
    if (RowReaders::flag(row, QStringLiteral("reduceOnly")) || RowReaders::flag(row, QStringLiteral("closePosition"))
        || RowReaders::flag(row, QStringLiteral("isTpSl")))
        return false;
    const double trigger = RowReaders::toDouble(
        RowReaders::firstPresent(row, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")}));
    if (!(trigger > 0))
        return false;
    return OrderPolicies::of(OrderRowKeys::platformOf(row))->showsOpenOrderAtTriggerPrice(row);
}

QVariantMap OrderCueBook::applyDisplayPrices(const QString &accountKey, const QVariantMap &row)
{
    QVariantMap patched = row;
    const QString key = OrderRowKeys::openOrderAudioKey(accountKey, row);
    const auto amended = m_amended.constFind(key);
    if (amended != m_amended.constEnd() && amended->price > 0) {
        if (isFresh(amended->atMs, kDisplayWindowMs)) {
            const double price = amended->price;
            const bool byTrigger = usesTriggerAsPrimaryOpenOrderDisplayPrice(row);
            const QVariant incoming = byTrigger ? RowReaders::firstPresent(row, {QStringLiteral("triggerPrice"),
                                                                                 QStringLiteral("stopPrice")})
                                                : RowReaders::firstPresent(row, kLimitPriceKeys);
            if (std::abs(RowReaders::toDouble(incoming) - price) > 1e-8) {
                const QStringList keys = byTrigger
                                             ? QStringList{QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")}
                                             : kLimitPriceKeys;
                for (const QString &priceKey : keys)
                    patched.insert(priceKey, price);
                debugPrint(QStringLiteral("[TradeLine][modify][protect-stale-%1] accountKey=%2 orderId=%3 clOrdId=%4 "
                                          "incomingPrice=%5 protectedPrice=%6")
                               .arg(byTrigger ? QStringLiteral("trigger") : QStringLiteral("price"), accountKey,
                                    firstText(row, "orderId", "ordId"), firstText(row, "clientOrderId", "clOrdId"),
                                    RowReaders::text(incoming), RowReaders::text(price)));
            }
        } else {
            m_amended.erase(amended);
        }
    }
    applyPendingTpSlDisplay(accountKey, patched);
    return patched;
}

void OrderCueBook::applyPendingTpSlDisplay(const QString &accountKey, QVariantMap &row)
{
    for (const bool takeProfit : {true, false}) {
        const auto pending = m_pendingDisplay.constFind(
            OrderRowKeys::pendingOrderTpSlCueKey(accountKey, takeProfit, row));
        if (pending == m_pendingDisplay.constEnd() || pending->price < 0)
            continue;
        if (!isFresh(pending->atMs, kDisplayWindowMs)) {
            m_pendingDisplay.erase(pending);
            continue;
        }
        const double price = pending->price;
        const double incoming = takeProfit ? OrderRowPrices::inlineTakeProfitPrice(row)
                                           : OrderRowPrices::inlineStopLossPrice(row);
        if (RowReaders::isNear(incoming, price))
            continue;
        if (takeProfit)
            OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(row, price);
        else
            OrderRowPrices::applyStopLossPriceToOpenOrderRow(row, price);
        debugPrint(QStringLiteral("[TradeLine][modify-tpsl][protect-stale-%1] accountKey=%2 orderId=%3 algoId=%4 "
                                  "incomingPrice=%5 protectedPrice=%6")
                       .arg(takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"), accountKey,
                            firstText(row, "orderId", "ordId"), text(row, "algoId"), RowReaders::text(incoming),
                            RowReaders::text(price)));
    }
}
