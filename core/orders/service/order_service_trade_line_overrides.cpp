#include "core/orders/service/order_service.h"

#include "chart/src/core/lumtra_trade_line.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/trading/trade_line_override_key.h"
#include "core/trading/trade_line_rule_support.h"
#include "framework/clock.h"

namespace {

// Lines of a cancelled order stay dropped from the override store this long.
constexpr qint64 kCanceledOverrideWindowMs = 12000;

// The futures mode token of an order row ("USDT" or "COIN").
QString tradeLineModeForCancel(const QVariantMap &row)
{
    const QString mode = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("mode"), QStringLiteral("productType")}));
    if (mode.contains(QLatin1String("USDT")) || mode.contains(QLatin1String("USDC")))
        return QStringLiteral("USDT");
    if (mode.contains(QLatin1String("COIN")) || mode.contains(QLatin1String("INVERSE")))
        return QStringLiteral("COIN");
    const QString symbol = OrderRowKeys::orderSymbol(row).toUpper();
    if (symbol.contains(QLatin1String("USDT")) || symbol.contains(QLatin1String("USDC")))
        return QStringLiteral("USDT");
    return symbol.isEmpty() ? QString() : QStringLiteral("COIN");
}

// Whether a spot open order is drawn by its trigger price, so that its
// order line exists even without an order price.
bool usesTriggerAsPrimarySpotOpenOrderLineForCancel(const QVariantMap &row)
{
    const double trigger = OrderRowPrices::openOrderTriggerPriceForModify(row);
    if (!(trigger > 0) || RowReaders::flag(row, QStringLiteral("reduceOnly"))
        || RowReaders::flag(row, QStringLiteral("closePosition")) || RowReaders::flag(row, QStringLiteral("isTpSl")))
        return false;
    const double price = OrderRowPrices::openOrderPriceForModify(row);
    SpotTriggerOrderFacts facts;
    facts.type = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("type"), QStringLiteral("orderType")}));
    facts.typeLabel = RowReaders::trimmed(row.value(QStringLiteral("typeLabel")));
    facts.planType = RowReaders::trimmed(row.value(QStringLiteral("planType"))).toLower();
    facts.tpSlTyped = TradeLineRuleSupport::isTpSlTypedRow(row);
    facts.isPlan = RowReaders::flag(row, QStringLiteral("isPlan"));
    facts.isAlgo = RowReaders::flag(row, QStringLiteral("isAlgo"));
    facts.hasMode = !RowReaders::trimmed(row.value(QStringLiteral("productType"))).isEmpty()
                    || !RowReaders::trimmed(row.value(QStringLiteral("mode"))).isEmpty();
    facts.limitLike = facts.type.contains(QLatin1String("LIMIT"))
                      || TradeLineRuleSupport::hasLimitSemanticText(facts.typeLabel) || price > 0;
    return OrderPolicies::of(OrderRowKeys::platformOf(row))->drawsSpotOrderLineAtTrigger(facts);
}

} // namespace

void OrderService::rememberRecentCanceledTradeLineOverrides(const QString &accountKey, bool futures,
                                                            const QVariantMap &row)
{
    const QString symbol = RowReaders::normalizeSymbolPair(
        RowReaders::firstPresent(row, {QStringLiteral("symbol"), QStringLiteral("rawSymbol"), QStringLiteral("instId"),
                                       QStringLiteral("contractCode"), QStringLiteral("contract_code")}));
    if (accountKey.isEmpty() || symbol.isEmpty())
        return;
    const QString market = futures ? QStringLiteral("FUTURES") : QStringLiteral("SPOT");
    const QString mode = futures ? tradeLineModeForCancel(row) : QString();
    const QString sideTag = TradeLineRuleSupport::resolveSideTag(row);
    const qint64 now = Clock::current().nowMs();
    const auto stamp = [&](const QString &labelKey, LumtraTradeLineType type) {
        const QString label = TradeLineOverrideKey::displayLabel(i18n(labelKey), sideTag);
        const QString key = TradeLineOverrideKey::build(accountKey, label, type, market, mode, symbol);
        if (!key.isEmpty())
            m_recentCanceledTradeLineOverrideTimes.insert(key, now);
    };

    if (OrderRowPrices::openOrderPriceForModify(row) > 0
        || (!futures && usesTriggerAsPrimarySpotOpenOrderLineForCancel(row)))
        stamp(TradeLineRuleSupport::isCloseLikeOrder(row) ? QStringLiteral("close_order_label")
                                                          : QStringLiteral("limit_order_label"),
              LumtraTradeLineType::limitOrder);
    if (OrderRowPrices::inlineTakeProfitPrice(row) > 0)
        stamp(QStringLiteral("take_profit_order_label"), LumtraTradeLineType::takeProfit);
    if (OrderRowPrices::inlineStopLossPrice(row) > 0)
        stamp(QStringLiteral("stop_loss_order_label"), LumtraTradeLineType::stopLoss);
}

bool OrderService::shouldSuppressRecentCanceledTradeLineOverride(const QString &accountKey, const LumtraTradeLine &line,
                                                                 const QString &mode, const QString &symbol,
                                                                 const QString &marketType)
{
    const QString key = TradeLineOverrideKey::build(accountKey, line.label().trimmed(), line.type(), marketType, mode,
                                                    symbol);
    const auto stamped = m_recentCanceledTradeLineOverrideTimes.constFind(key);
    if (key.isEmpty() || stamped == m_recentCanceledTradeLineOverrideTimes.constEnd())
        return false;
    if (Clock::current().nowMs() - *stamped <= kCanceledOverrideWindowMs)
        return true;
    m_recentCanceledTradeLineOverrideTimes.erase(stamped);
    return false;
}

bool OrderService::shouldSuppressPendingTradeLineOverride(const LumtraTradeLine &line, const QString &mode,
                                                          const QString &symbol, const QString &marketType)
{
    const std::optional<QString> accountKey = resolveCurrentLoginAccountKey();
    return accountKey && !accountKey->isEmpty()
           && shouldSuppressRecentCanceledTradeLineOverride(*accountKey, line, mode, symbol, marketType);
}
