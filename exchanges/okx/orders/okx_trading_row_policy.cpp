#include "exchanges/okx/orders/okx_trading_row_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/futures_quantity_validation.h"
#include "core/trading/order_display_support.h"
#include "core/trading/trade_line_rule_support.h"

#include <cmath>

FuturesQuantityValidationResult OkxTradingRowPolicy::checkFuturesQuantity(const FuturesQuantityFacts &facts) const
{
    using namespace FuturesQuantityRules;
    const QVariantMap &extra = facts.extra;
    const QVariantMap &row = facts.row;
    const std::optional<double> ctVal = firstNumber({{&extra, "ctVal"}});
    if (!isPositive(ctVal))
        return {};
    const std::optional<double> lot = firstNumber(
        {{&extra, "lotSz"}, {&extra, "qtyStep"}, {&facts.lotSize, "stepSize"}, {&extra, "sizeMultiplier"}});
    const double step = isPositive(lot) ? *lot : 1.0;
    const std::optional<double> minimum = firstNumber(
        {{&extra, "minSz"}, {&extra, "minTradeNum"}, {&row, "min_trade"}});
    const double minSz = isPositive(minimum) ? *minimum : 1.0;
    const QString ctValCcy = extra.value(QStringLiteral("ctValCcy")).toString().trimmed().toUpper();
    QString quote = facts.input.quoteAsset.trimmed().toUpper();
    if (quote.isEmpty()) {
        const QVariant rowQuote = row.value(QStringLiteral("quote_asset"));
        quote = (rowQuote.isValid() && !rowQuote.isNull() ? rowQuote : extra.value(QStringLiteral("settleCcy")))
                    .toString()
                    .trimmed()
                    .toUpper();
    }
    const double price = facts.input.referencePrice;
    double contracts = 0;
    if (!ctValCcy.isEmpty() && ctValCcy == quote) {
        // The contract value is quoted in the quote currency.
        if (notAboveZero(price))
            return {};
        contracts = facts.baseQuantity * price / *ctVal;
    } else {
        contracts = facts.baseQuantity / *ctVal;
    }
    contracts = std::floor(contracts / step) * step;
    if (!(contracts <= 0) && !(contracts < minSz))
        return {};
    FuturesQuantityValidationResult result = error(FuturesQuantityValidationErrorKind::okxMinContract);
    result.minContracts = minSz;
    result.minContractBase = *ctVal * minSz;
    result.asset = ctValCcy.isEmpty() ? facts.input.baseAsset.trimmed().toUpper() : ctValCcy;
    return result;
}

bool OkxTradingRowPolicy::canModifySpotTpSl(const QVariantMap &row) const
{
    using Display = SpotOpenOrderDisplaySupport;
    const QVariant attached = row.value(QStringLiteral("attachAlgoOrds"));
    const bool hasAttached = attached.typeId() == QMetaType::QVariantList && !attached.toList().isEmpty();
    if (hasAttached || !Display::firstText(row, {"algoId"}).isEmpty()
        || !Display::firstText(row, {"clientAlgoId", "algoClOrdId"}).isEmpty() || Display::hasTpOrSl(row))
        return true;
    return !Display::firstText(row, {"orderId", "ordId"}).isEmpty()
           || !Display::firstText(row, {"clientOrderId", "clOrdId"}).isEmpty();
}

using Rules = TradeLineRuleSupport;

double OkxTradingRowPolicy::primaryTriggerDisplayPrice(const QVariantMap &row) const
{
    const double trigger = Rules::resolveTriggerPrice(row);
    if (!Rules::isSpotRow(row) || trigger <= 0)
        return 0;
    if (!Rules::containsAnyWord(Rules::resolvePlanType(row).toLower(),
                                {"trigger", "conditional", "oco", "move_order_stop"}))
        return 0;
    const QString type = Rules::resolveSpotOrderTypeText(row);
    const QString label = Rules::resolveSpotOrderTypeLabel(row);
    if (type.contains(QLatin1String("MARKET")) || Rules::hasMarketSemanticText(label))
        return trigger;
    if (type.contains(QLatin1String("LIMIT")) || Rules::hasLimitSemanticText(label)
        || Rules::resolveSpotExplicitOrderPrice(row) > 0)
        return 0;
    return trigger;
}

bool OkxTradingRowPolicy::prefersOpenOrderForTpSlLine(const QVariantMap &row) const
{
    return Rules::hasNonEmptyList(row, QStringLiteral("attachAlgoOrds")) || Rules::isPlanOrAlgo(row)
           || Rules::isProtectiveOrder(row);
}

bool OkxTradingRowPolicy::suppressesProtectiveOrderLimitLine(const QVariantMap &row, double, double) const
{
    if (!Rules::isSpotRow(row) || !Rules::isPlanOrAlgo(row)
        || Rules::hasNonEmptyList(row, QStringLiteral("attachAlgoOrds")))
        return false;
    if (!Rules::isTpSlTypedRow(row)
        && !Rules::containsAnyWord(Rules::resolvePlanType(row).toLower(),
                                   {"oco", "conditional", "trigger", "move_order_stop"}))
        return false;
    for (const char *name : {"clientAlgoId", "algoClOrdId", "clientOrderId", "clOrdId", "groupKey"}) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(name))).toLower();
        if (id.isEmpty())
            continue;
        if (id.endsWith(QLatin1String("att")))
            return true;
        if (id.startsWith(QLatin1String("group:")) && id.mid(6).trimmed().endsWith(QLatin1String("att")))
            return true;
    }
    return false;
}

void OkxTradingRowPolicy::addSpotOpenOrderFields(const QVariantMap &row, QVariantMap &display) const
{
    const auto first = [&row](const char *key, const char *other) {
        const QVariant value = RowReaders::firstPresent(row, {QLatin1String(key), QLatin1String(other)});
        return RowReaders::isMissing(value) ? QVariant() : value;
    };
    display.insert(QStringLiteral("okxTickSz"), first("okxTickSz", "tickSz"));
    display.insert(QStringLiteral("tickSz"), first("tickSz", "okxTickSz"));
}

void OkxTradingRowPolicy::addFuturesOpenOrderFields(const QVariantMap &row, QVariantMap &display) const
{
    for (const char *key : {"okxTpSlSplitLeg", "okxTpSlSplitKey"}) {
        const QVariant value = row.value(QLatin1String(key));
        display.insert(QLatin1String(key), RowReaders::isMissing(value) ? QVariant(QString()) : value);
    }
    if (row.contains(QStringLiteral("okxTickSz")))
        display.insert(QStringLiteral("okxTickSz"), row.value(QStringLiteral("okxTickSz")));
}

std::optional<TradingRowPolicy::CloseSize> OkxTradingRowPolicy::sizeClose(const QVariantMap &row, double closeQuantity,
                                                                          bool whole) const
{
    if (!row.contains(QStringLiteral("contracts")))
        return CloseSize{closeQuantity, true};
    if (!whole)
        return CloseSize{closeQuantity, false};
    return CloseSize{std::abs(RowReaders::toDouble(row.value(QStringLiteral("contracts")))), true};
}
