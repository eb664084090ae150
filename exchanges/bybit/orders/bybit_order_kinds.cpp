#include "exchanges/bybit/orders/bybit_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/data_list/futures_open_order_classification.h"

namespace {

using C = FuturesOpenOrderClassification;

int resolveBybit(const QVariantMap &row)
{
    if (!C::isAlgoRow(row))
        return C::kMarketLimit;
    const QString planType = C::upperOf(row, "planType");
    const bool tpSl = C::containsAny(planType, {"TAKE_PROFIT", "STOP_LOSS", "PARTIALTAKEPROFIT", "PARTIALSTOPLOSS"})
                      || C::equalsAny(planType, {"TP", "SL"}) || C::isTpSlOrderLike(row);
    return tpSl && C::isClosingRow(row) ? C::kTakeProfitStopLoss : C::kConditional;
}

} // namespace

std::optional<int> BybitOrderPolicy::futuresOrderTab(const QVariantMap &row) const
{
    return resolveBybit(row);
}

bool BybitOrderPolicy::drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const
{
    return facts.type == QLatin1String("MARKET");
}
