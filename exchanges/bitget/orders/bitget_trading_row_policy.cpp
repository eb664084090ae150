#include "exchanges/bitget/orders/bitget_trading_row_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/futures_quantity_validation.h"
#include "core/trading/order_display_support.h"
#include "core/trading/trade_line_rule_support.h"

FuturesQuantityValidationResult BitgetTradingRowPolicy::checkFuturesQuantity(const FuturesQuantityFacts &facts) const
{
    using namespace FuturesQuantityRules;
    const QVariantMap &extra = facts.extra;
    const QVariantMap &lot = facts.lotSize;
    const QVariantMap &market = facts.marketLotSize;
    const std::optional<double> step = firstNumber({{&extra, "sizeMultiplier"},
                                                    {&extra, "sizeMult"},
                                                    {&extra, "qtyStep"},
                                                    {&lot, "stepSize"},
                                                    {&market, "stepSize"}});
    const std::optional<double> minimum = firstNumber({{&extra, "minTradeNum"},
                                                       {&extra, "minTradeQty"},
                                                       {&extra, "minQty"},
                                                       {&extra, "minOrderQty"},
                                                       {&lot, "minQty"},
                                                       {&market, "minQty"}});
    return byStep(minimum, step, facts.baseQuantity);
}

bool BitgetTradingRowPolicy::canModifySpotTpSl(const QVariantMap &row) const
{
    return !RowReaders::flag(row, QStringLiteral("isPlan")) && !RowReaders::flag(row, QStringLiteral("isAlgo"))
           && !(SpotOpenOrderDisplaySupport::resolveExplicitTriggerPrice(row) > 0);
}

namespace {

using Rules = TradeLineRuleSupport;

bool isPlanLike(const QVariantMap &row)
{
    return Rules::isPlanOrAlgo(row) || !Rules::resolvePlanType(row).isEmpty() || Rules::isTpSlTypedRow(row)
           || Rules::hasPlanSemanticText(Rules::resolveSpotOrderTypeLabel(row));
}

} // namespace

double BitgetTradingRowPolicy::primaryTriggerDisplayPrice(const QVariantMap &row) const
{
    const double trigger = Rules::resolveTriggerPrice(row);
    if (Rules::isProtectiveOrder(row) || trigger <= 0)
        return 0;
    return isPlanLike(row) ? trigger : 0;
}

double BitgetTradingRowPolicy::conditionalTriggerDisplayPrice(const QVariantMap &row) const
{
    const double trigger = Rules::resolveTriggerPrice(row);
    if (trigger <= 0 || !isPlanLike(row))
        return 0;
    const QString type = Rules::resolvePrimaryType(row);
    return type == QLatin1String("MARKET") || type == QLatin1String("LIMIT") ? trigger : 0;
}

bool BitgetTradingRowPolicy::suppressesProtectiveOrderLimitLine(const QVariantMap &row, double stopLossPrice,
                                                                double takeProfitPrice) const
{
    if (!Rules::isProtectiveOrder(row) || (stopLossPrice <= 0 && takeProfitPrice <= 0))
        return false;
    const QString planType = Rules::resolvePlanType(row).toLower();
    return planType != QLatin1String("profit_loss") && planType != QLatin1String("normal_plan")
           && planType != QLatin1String("pl");
}
