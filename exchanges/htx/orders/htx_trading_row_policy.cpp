#include "exchanges/htx/orders/htx_trading_row_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/futures_quantity_validation.h"
#include "core/trading/trade_line_rule_support.h"

#include <cmath>

namespace {

using namespace FuturesQuantityRules;
using Kind = FuturesQuantityValidationErrorKind;

// A coin-margined contract ("BTC-USD", mode "COIN") is worth a face value in USD.
bool isCoinMarginedRow(const QVariantMap &row)
{
    const QString mode = row.value(QStringLiteral("mode")).toString().trimmed().toUpper();
    if (mode.contains(QLatin1String("USDT")) || mode.contains(QLatin1String("USDC")))
        return false;
    return mode.contains(QLatin1String("COIN"))
           || row.value(QStringLiteral("symbol")).toString().trimmed().toUpper().endsWith(QLatin1String("USD"));
}

} // namespace

FuturesQuantityValidationResult HtxTradingRowPolicy::checkFuturesQuantity(const FuturesQuantityFacts &facts) const
{
    const QVariantMap &extra = facts.extra;
    const std::optional<double> contractSize = firstNumber(
        {{&extra, "contract_size"}, {&extra, "contractSize"}, {&extra, "ctVal"}, {&extra, "sizeMultiplier"}});
    if (!isPositive(contractSize))
        return error(Kind::contractSizeUnavailable);
    const bool coinMargined = isCoinMarginedRow(facts.row);
    const double price = facts.input.referencePrice;
    // Without a price a coin-margined quantity has no USD value to check here.
    if (coinMargined && notAboveZero(price))
        return {};
    const double contracts = coinMargined ? facts.baseQuantity * price / *contractSize
                                          : facts.baseQuantity / *contractSize;
    if (notAboveZero(contracts))
        return error(Kind::cannotFormValidContracts);
    if (contracts < 0.99999999) {
        FuturesQuantityValidationResult result = error(Kind::lessThanOneContractApprox);
        result.approxContracts = contracts;
        return result;
    }
    // 0.99999999 up to 1 is no whole contract either, unless within a
    // billionth of it (0.9999999999999999 from 100 USD at 45913.7 is one
    // contract, as the HTX adapter counts it).
    const double nearest = std::round(contracts);
    const double whole = std::abs(contracts - nearest) <= 1e-9 ? nearest : std::floor(contracts);
    return whole > 0 ? FuturesQuantityValidationResult{} : error(Kind::cannotFormValidContracts);
}

std::optional<TradingRowPolicy::CloseSize> HtxTradingRowPolicy::sizeClose(const QVariantMap &row, double closeQuantity,
                                                                          bool) const
{
    const QString unit = RowReaders::trimmed(row.value(QStringLiteral("qtyUnit"))).toLower();
    const bool inContracts = unit.isEmpty() || unit == QLatin1String("contract")
                             || RowReaders::flag(row, QStringLiteral("quantityInContract"))
                             || RowReaders::flag(row, QStringLiteral("htxQuantityInContract"));
    // A fraction of one would otherwise go out as a base quantity.
    if (inContracts && closeQuantity < 1)
        return std::nullopt;
    return CloseSize{closeQuantity, inContracts};
}

using Rules = TradeLineRuleSupport;

double HtxTradingRowPolicy::primaryTriggerDisplayPrice(const QVariantMap &row) const
{
    const double trigger = Rules::resolveTriggerPrice(row);
    if (!Rules::isSpotRow(row) || trigger <= 0)
        return 0;
    const QString label = Rules::resolveSpotOrderTypeLabel(row);
    const bool applies = Rules::isPlanOrAlgo(row) || Rules::hasConditionalSemanticText(label)
                         || Rules::hasTpSlSemanticText(label);
    return applies ? trigger : 0;
}

double HtxTradingRowPolicy::conditionalTriggerDisplayPrice(const QVariantMap &row) const
{
    const double trigger = Rules::resolveTriggerPrice(row);
    if (!Rules::isPlanOrAlgo(row) && trigger <= 0)
        return 0;
    if (Rules::resolvePrimaryType(row).contains(QLatin1String("LIMIT"))
        || Rules::hasLimitSemanticText(Rules::resolveSpotOrderTypeLabel(row))
        || Rules::firstPositive(row, {QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("orderPx"),
                                      QStringLiteral("ordPx"), QStringLiteral("px")})
               > 0)
        return 0;
    return trigger;
}
