#include "exchanges/bybit/orders/bybit_trading_row_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/futures_quantity_validation.h"
#include "core/trading/order_display_support.h"
#include "core/trading/trade_line_rule_support.h"

#include <cmath>

namespace {

using namespace FuturesQuantityRules;

bool isInverseSymbol(const QVariantMap &row, const QString &quoteAsset)
{
    const QString mode = row.value(QStringLiteral("mode")).toString().trimmed().toUpper();
    if (mode.contains(QLatin1String("COIN")) || mode.contains(QLatin1String("INVERSE")))
        return true;
    if (row.value(QStringLiteral("symbol")).toString().trimmed().toUpper().endsWith(QLatin1String("USD")))
        return true;
    return quoteAsset.trimmed().toUpper() == QLatin1String("USD");
}

// An inverse contract is worth its size in USD: the quantity counts in contracts.
FuturesQuantityValidationResult checkInverseContracts(const FuturesQuantityFacts &facts, std::optional<double> minimum,
                                                      std::optional<double> step)
{
    const QVariantMap &extra = facts.extra;
    std::optional<double> contractSize = firstNumber({{&extra, "contractSize"},
                                                      {&extra, "contract_size"},
                                                      {&extra, "ctVal"},
                                                      {&extra, "sizeMultiplier"},
                                                      {&extra, "contractValue"}});
    const double size = isPositive(contractSize) ? *contractSize : 1.0;
    const double quantity = facts.input.quantity;
    const double price = facts.input.referencePrice;
    double contracts = 0;
    if (facts.input.quantityUnit == OrderQuantityUnit::quote)
        contracts = quantity / size;
    else if (price > 0 || std::isnan(price))
        contracts = quantity * price / size;
    else
        return {};
    return byStep(minimum, step, contracts);
}

} // namespace

FuturesQuantityValidationResult BybitTradingRowPolicy::checkFuturesQuantity(const FuturesQuantityFacts &facts) const
{
    const QVariantMap &extra = facts.extra;
    const QVariantMap filter = RowReaders::map(extra.value(QStringLiteral("lotSizeFilter")));
    const std::optional<double> minimum = firstNumber(
        {{&filter, "minOrderQty"}, {&filter, "minQty"}, {&extra, "minOrderQty"}, {&extra, "minQty"}});
    const std::optional<double> step = firstNumber({{&filter, "qtyStep"},
                                                    {&filter, "step"},
                                                    {&facts.lotSize, "stepSize"},
                                                    {&facts.marketLotSize, "stepSize"},
                                                    {&extra, "qtyStep"},
                                                    {&extra, "lotStepSize"}});
    if (isInverseSymbol(facts.row, facts.input.quoteAsset))
        return checkInverseContracts(facts, minimum, step);
    return byStep(minimum, step, facts.baseQuantity);
}

bool BybitTradingRowPolicy::canModifySpotTpSl(const QVariantMap &row) const
{
    using Display = SpotOpenOrderDisplaySupport;
    if (!Display::hasTpOrSl(row))
        return false;
    const QString linkId = Display::firstText(row, {"clientOrderId", "orderLinkId"}).toLower();
    const bool leg = RowReaders::flag(row, QStringLiteral("isTpSl"))
                     && (!Display::firstText(row, {"parentOrderId"}).isEmpty()
                         || !Display::firstText(row, {"parentOrderLinkId"}).isEmpty()
                         || linkId.endsWith(QLatin1String("_tp")) || linkId.endsWith(QLatin1String("_sl")));
    return !leg || Display::hasGroupedOrders(row);
}

double BybitTradingRowPolicy::conditionalTriggerDisplayPrice(const QVariantMap &row) const
{
    if (!RowReaders::flag(row, QStringLiteral("isPlan")) && TradeLineRuleSupport::resolveTriggerPrice(row) <= 0)
        return 0;
    return TradeLineRuleSupport::resolvePrimaryType(row) == QLatin1String("MARKET")
               ? TradeLineRuleSupport::resolveTriggerPrice(row)
               : 0;
}

QString BybitTradingRowPolicy::spotParentGroupKey(const QVariantMap &row) const
{
    if (const QString link = RowReaders::trimmed(row.value(QStringLiteral("parentOrderLinkId"))).toLower();
        !link.isEmpty())
        return QStringLiteral("bybit:plink:") + link;
    if (const QString parent = RowReaders::trimmed(row.value(QStringLiteral("parentOrderId"))); !parent.isEmpty())
        return QStringLiteral("bybit:poid:") + parent;
    return {};
}

bool BybitTradingRowPolicy::madeSpotGroupKey(const QString &lowerGroupKey) const
{
    return lowerGroupKey.startsWith(QLatin1String("bybit:"));
}
