#include "exchanges/htx/orders/htx_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/data_list/futures_open_order_classification.h"
#include "core/trading/trade_line_rule_support.h"

namespace {

using C = FuturesOpenOrderClassification;

int resolveHtx(const QVariantMap &row)
{
    if (const auto tab = C::explicitTypeTab(row, "htxHistoryTypeTab"))
        return *tab;
    const QString subType = C::upperOf(row, "algoSubType");
    const QVariant kindValue = row.contains(QStringLiteral("tpslOrderType"))
                                   ? row.value(QStringLiteral("tpslOrderType"))
                                   : row.value(QStringLiteral("tpsl_order_type"));
    const QString kind = RowReaders::text(kindValue).toLower();
    const double stop = RowReaders::toDouble(row.value(QStringLiteral("stopPrice")));
    const bool tpSl = RowReaders::flag(row, QStringLiteral("isTpSl")) || subType == QLatin1String("TPSL")
                      || kind.contains(QLatin1String("tp")) || kind.contains(QLatin1String("sl"))
                      || C::extractOrderTakeProfitPrice(row) > 0 || C::extractOrderStopLossPrice(row) > 0;
    if (!tpSl && stop <= 0 && subType.trimmed().isEmpty())
        return C::kMarketLimit;
    if (!C::isAlgoRow(row))
        return C::kMarketLimit;
    if (tpSl)
        return C::kTakeProfitStopLoss;
    return subType == QLatin1String("TRIGGER") || stop > 0 ? C::kConditional : C::kMarketLimit;
}

} // namespace

std::optional<int> HtxOrderPolicy::futuresOrderTab(const QVariantMap &row) const
{
    return resolveHtx(row);
}

bool HtxOrderPolicy::drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const
{
    const bool conditional = facts.isPlan || facts.isAlgo
                             || TradeLineRuleSupport::hasConditionalSemanticText(facts.typeLabel)
                             || TradeLineRuleSupport::hasTpSlSemanticText(facts.typeLabel);
    return !facts.hasMode && conditional && !facts.limitLike;
}
