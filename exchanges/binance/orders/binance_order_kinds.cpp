#include "exchanges/binance/orders/binance_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/data_list/futures_open_order_classification.h"

namespace {

using C = FuturesOpenOrderClassification;

bool isStopLike(const QString &type)
{
    return type.contains(QLatin1String("TAKE_PROFIT")) || type.startsWith(QLatin1String("STOP"))
           || type.contains(QLatin1String("STOP_LOSS"));
}

int resolveBinance(const QVariantMap &row)
{
    const QString type = C::upperOf(row, "type");
    const bool algo = C::isAlgoRow(row);
    if (!algo && C::equalsAny(type, {"LIMIT", "MARKET"}))
        return C::kMarketLimit;
    const bool stopLike = isStopLike(type);
    if (algo && stopLike)
        return C::kConditional;
    if (stopLike)
        return C::isClosingRow(row) ? C::kTakeProfitStopLoss : C::kConditional;
    if (type.contains(QLatin1String("TRAILING")) || algo || C::isConditionalOrderLike(row))
        return C::kConditional;
    return C::isTpSlOrderLike(row) ? C::kTakeProfitStopLoss : C::kMarketLimit;
}

} // namespace

std::optional<int> BinanceOrderPolicy::futuresOrderTab(const QVariantMap &row) const
{
    return resolveBinance(row);
}

bool BinanceOrderPolicy::drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const
{
    return FuturesOpenOrderClassification::equalsAny(facts.type,
                                                     {"STOP_MARKET", "TAKE_PROFIT_MARKET", "STOP_LOSS", "TAKE_PROFIT",
                                                      "STOP_LOSS_LIMIT", "TAKE_PROFIT_LIMIT"});
}
