#include "core/trading/trade_line_pending_override_store.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <cmath>

namespace {

qint64 nowMs()
{
    const qint64 micros = Clock::current().nowMicros();
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

QString typeName(LumtraTradeLineType type)
{
    const QString text = lumtraTradeLineTypeText(type);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

bool matchesNonEmptyValue(const QString &a, const QString &b)
{
    return !a.isEmpty() && a == b;
}

} // namespace

OrderServiceTradeLineOrderGateway &OrderServiceTradeLineOrderGateway::instance()
{
    static OrderServiceTradeLineOrderGateway gateway;
    return gateway;
}

bool OrderServiceTradeLineOrderGateway::shouldSuppressPendingOverride(const LumtraTradeLine &line, const QString &mode,
                                                                      const QString &symbol,
                                                                      const QString &marketType) const
{
    OrderService *service = ServiceLocator::instance().find<OrderService>();
    return service && service->shouldSuppressPendingTradeLineOverride(line, mode, symbol, marketType);
}

TradeLinePendingOverrideStore::TradeLinePendingOverrideStore(QString tag, const TradeLineOrderGateway *orderGateway)
    : m_tag(std::move(tag)),
      m_orderGateway(orderGateway ? *orderGateway : OrderServiceTradeLineOrderGateway::instance())
{
}

QString TradeLinePendingOverrideStore::overrideKey(const LumtraTradeLine &line)
{
    const QString type = lumtraTradeLineTypeText(line.type());
    if (type.isEmpty())
        return {};
    const QString groupKey = line.groupKey().trimmed();
    return type + QLatin1Char('|') + (groupKey.isEmpty() ? line.label().trimmed() : groupKey);
}

void TradeLinePendingOverrideStore::remember(const LumtraTradeLinePtr &previousLine, const LumtraTradeLinePtr &nextLine)
{
    if (!nextLine || nextLine->type() == LumtraTradeLineType::entry)
        return;
    const QString key = overrideKey(previousLine ? *previousLine : *nextLine);
    if (key.isEmpty())
        return;
    if (!m_overrides.contains(key))
        m_keys.append(key);
    m_overrides.insert(key, nextLine);
    m_expiresAt.insert(key, nowMs() + kTtlMs);
}

void TradeLinePendingOverrideStore::remove(const QString &key)
{
    m_keys.removeOne(key);
    m_overrides.remove(key);
    m_expiresAt.remove(key);
}

void TradeLinePendingOverrideStore::clear(const LumtraTradeLine &line)
{
    const QString key = overrideKey(line);
    if (!key.isEmpty())
        remove(key);
}

void TradeLinePendingOverrideStore::pruneExpired()
{
    if (m_keys.isEmpty())
        return;
    const qint64 now = nowMs();
    const QStringList keys = m_keys;
    for (const QString &key : keys) {
        if (m_expiresAt.value(key) <= now)
            remove(key);
    }
}

QList<LumtraTradeLinePtr> TradeLinePendingOverrideStore::apply(const QList<LumtraTradeLinePtr> &lines,
                                                               const TradeLineQuery &query)
{
    pruneExpired();
    if (m_keys.isEmpty())
        return lines;
    QList<LumtraTradeLinePtr> result = lines;
    QStringList drop;
    for (const QString &key : std::as_const(m_keys)) {
        const LumtraTradeLinePtr override = m_overrides.value(key);
        QList<qsizetype> indices;
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (overrideKey(*result[i]) == key)
                indices.append(i);
        }
        const auto keepOnly = [&result, &indices](qsizetype kept) {
            for (qsizetype i = indices.size() - 1; i >= 0; --i) {
                if (indices[i] != kept)
                    result.removeAt(indices[i]);
            }
        };
        if (indices.isEmpty()) {
            if (!override->visible()) {
                drop.append(key);
            } else if (m_orderGateway.shouldSuppressPendingOverride(*override, query.mode.value_or(QString()),
                                                                    query.symbol, query.marketType)) {
                debugPrint(QStringLiteral("[TradeLine][override][drop-after-cancel][%1] key=%2 line=%3(%4@%5)")
                               .arg(m_tag, key, typeName(override->type()), override->label())
                               .arg(override->price()));
                drop.append(key);
            } else {
                result.append(override);
            }
            continue;
        }
        std::optional<qsizetype> reached;
        if (override->visible()) {
            for (const qsizetype index : indices) {
                if (std::abs(result[index]->price() - override->price()) < 1e-8) {
                    reached = index;
                    break;
                }
            }
        }
        if (reached) {
            // The order lists caught up: the real line stays as built.
            keepOnly(*reached);
            drop.append(key);
            continue;
        }
        result[indices.first()] = override;
        keepOnly(indices.first());
    }
    for (const QString &key : std::as_const(drop))
        remove(key);
    return result;
}

bool TradeLinePendingOverrideStore::isSameSpotOpenOrderTradeLineTarget(const TradeLineEntity &order,
                                                                       const TradeLineEntity &row)
{
    if (!matchesNonEmptyValue(order.accountKey(), row.accountKey())
        || !matchesNonEmptyValue(order.symbol(), row.symbol()))
        return false;
    if (matchesNonEmptyValue(order.groupKey(), row.groupKey()))
        return true;
    return matchesNonEmptyValue(order.orderId(), row.orderId())
           || matchesNonEmptyValue(order.clientOrderId(), row.clientOrderId())
           || matchesNonEmptyValue(order.algoId(), row.algoId())
           || matchesNonEmptyValue(order.clientAlgoId(), row.clientAlgoId());
}

void TradeLinePendingOverrideStore::syncType(const QList<LumtraTradeLinePtr> &lines, const TradeLineQuery &query,
                                             const TradeLineEntity &row, LumtraTradeLineType type, double price)
{
    QList<LumtraTradeLinePtr> matches;
    for (const LumtraTradeLinePtr &line : lines) {
        if (line->type() != type)
            continue;
        const std::optional<TradeLineEntity> order = TradeLineFacade::resolveOpenOrder(*line, query);
        if (order && isSameSpotOpenOrderTradeLineTarget(*order, row))
            matches.append(line);
    }
    if (matches.isEmpty())
        return;
    for (const LumtraTradeLinePtr &line : std::as_const(matches))
        clear(*line);
    const LumtraTradeLinePtr &first = matches.first();
    remember(first, price > 0 ? first->copyWith(price, true) : first->copyWith(0.0, false));
}

void TradeLinePendingOverrideStore::syncPendingSpotOpenOrderTradeLineOverrides(const QList<LumtraTradeLinePtr> &lines,
                                                                               const TradeLineQuery &query,
                                                                               const TradeLineEntity &row,
                                                                               std::optional<double> stopLossPrice,
                                                                               std::optional<double> takeProfitPrice)
{
    if (!stopLossPrice && !takeProfitPrice)
        return;
    const QList<LumtraTradeLinePtr> fixed = lines;
    if (takeProfitPrice)
        syncType(fixed, query, row, LumtraTradeLineType::takeProfit, *takeProfitPrice);
    if (stopLossPrice)
        syncType(fixed, query, row, LumtraTradeLineType::stopLoss, *stopLossPrice);
}

void TradeLinePendingOverrideStore::dispose()
{
    m_keys.clear();
    m_overrides.clear();
    m_expiresAt.clear();
}
