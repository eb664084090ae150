#include "exchanges/bitget/orders/bitget_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/data_list/futures_open_order_classification.h"
#include "core/trading/trade_line_rule_support.h"

namespace {

using C = FuturesOpenOrderClassification;

QString normalizeBitgetPlanType(const QVariant &value)
{
    const QString text = RowReaders::text(value).trimmed().toLower();
    if (text == QLatin1String("tp"))
        return QStringLiteral("profit_plan");
    if (text == QLatin1String("ptp"))
        return QStringLiteral("pos_profit");
    if (text == QLatin1String("sl"))
        return QStringLiteral("loss_plan");
    if (text == QLatin1String("psl"))
        return QStringLiteral("pos_loss");
    if (text == QLatin1String("pl"))
        return QStringLiteral("profit_loss");
    if (C::equalsAny(text, {"track", "track_plan", "mtpsl", "moving_plan"}))
        return QStringLiteral("moving_plan");
    return text;
}

int resolveBitget(const QVariantMap &row)
{
    if (!C::isAlgoRow(row))
        return C::kMarketLimit;
    const QString plan = normalizeBitgetPlanType(row.value(QStringLiteral("planType")));
    const QString rawPlan = normalizeBitgetPlanType(row.value(QStringLiteral("rawPlanType")));
    for (const QString &type : {plan, rawPlan}) {
        if (C::equalsAny(type, {"profit_plan", "loss_plan", "pos_profit", "pos_loss"}))
            return C::kTakeProfitStopLoss;
    }
    for (const QString &type : {plan, rawPlan}) {
        if (C::equalsAny(type, {"normal_plan", "moving_plan", "profit_loss"}))
            return C::kConditional;
    }
    if (C::isConditionalOrderLike(row))
        return C::kConditional;
    return C::isTpSlOrderLike(row) && C::isClosingRow(row) ? C::kTakeProfitStopLoss : C::kConditional;
}

} // namespace

std::optional<int> BitgetOrderPolicy::futuresOrderTab(const QVariantMap &row) const
{
    return resolveBitget(row);
}

bool BitgetOrderPolicy::drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const
{
    const bool plan = facts.isPlan || facts.isAlgo || !facts.planType.isEmpty() || facts.tpSlTyped
                      || TradeLineRuleSupport::hasPlanSemanticText(facts.typeLabel);
    return plan && (facts.type == QLatin1String("MARKET") || facts.type == QLatin1String("LIMIT"));
}
