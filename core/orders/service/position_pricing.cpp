#include "core/orders/service/position_pricing.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/position_kline_feed.h"
#include "framework/service_locator.h"

#include <QRegularExpression>

namespace {

PositionKlineFeed *klineFeed()
{
    return ServiceLocator::instance().find<PositionKlineFeed>();
}

} // namespace

void PositionPricing::rememberClose(const QString &symbol, double price)
{
    m_closes.insert(symbol.trimmed().toUpper(), price);
}

std::optional<double> PositionPricing::lastClose(const QString &symbol) const
{
    const QString upperSymbol = symbol.trimmed().toUpper();
    if (const PositionKlineFeed *feed = klineFeed())
        if (const std::optional<double> close = feed->getLastKlineClose(upperSymbol))
            return close;
    const auto cached = m_closes.constFind(upperSymbol);
    return cached == m_closes.constEnd() ? std::nullopt : std::optional<double>(*cached);
}

void PositionPricing::ensureSubscribed(const QString &platform, const QString &symbol)
{
    static const QRegularExpression plainSymbol(QStringLiteral("^[A-Z0-9]+$"));
    PositionKlineFeed *feed = klineFeed();
    const QString upperSymbol = symbol.trimmed().toUpper();
    if (!feed || !pricesFromCandles(platform) || !plainSymbol.match(upperSymbol).hasMatch())
        return;
    // While another holder streams the symbol's candles (a tile at any
    // interval), their closes price the position and its own stream goes, so
    // the tile's interval switch drops the old stream; with no other holder
    // left it takes one again.
    const bool held = m_subscribed.contains(upperSymbol);
    const int others = feed->klineReferences(upperSymbol) - (held ? 1 : 0);
    if (held && others > 0) {
        m_subscribed.remove(upperSymbol);
        feed->unsubscribeKline(upperSymbol);
    } else if (!held && others <= 0) {
        m_subscribed.insert(upperSymbol);
        feed->subscribeKline(upperSymbol);
    }
}

void PositionPricing::releaseClosed(const QList<QVariantMap> &positions)
{
    if (m_subscribed.isEmpty())
        return;
    QSet<QString> held;
    for (const QVariantMap &row : positions)
        held.insert(RowReaders::text(row.value(QStringLiteral("symbol"))).trimmed().toUpper());
    PositionKlineFeed *feed = klineFeed();
    for (auto it = m_subscribed.begin(); it != m_subscribed.end();) {
        if (held.contains(*it)) {
            ++it;
            continue;
        }
        if (feed)
            feed->unsubscribeKline(*it);
        it = m_subscribed.erase(it);
    }
}

bool PositionPricing::pricesFromCandles(const QString &platform)
{
    return OrderPolicies::of(platform)->pricesPositionsFromCandles();
}

void PositionPricing::applyPrice(QVariantMap &row, double price)
{
    const double quantity = RowReaders::toDouble(row.value(QStringLiteral("qty")));
    const double entry = RowReaders::toDouble(row.value(QStringLiteral("openAvgPrice")));
    row.insert(QStringLiteral("currentPrice"), price);
    if (!(quantity > 0)) {
        row.insert(QStringLiteral("notional"), 0);
        return;
    }
    const double sign = RowReaders::text(row.value(QStringLiteral("side"))).toUpper() == QLatin1String("SELL") ? -1 : 1;
    const double pnl = (price - entry) * quantity * sign;
    row.insert(QStringLiteral("unrealizedPnl"), pnl);
    row.insert(QStringLiteral("notional"), price * quantity);
    const double margin = RowReaders::toDouble(row.value(QStringLiteral("margin")));
    const double basis = margin > 0 ? margin : entry > 0 ? entry * quantity : 0.0;
    if (basis > 0)
        row.insert(QStringLiteral("pnlRatio"), pnl / basis * 100);
    else
        row.insert(QStringLiteral("pnlRatio"), 0);
}
