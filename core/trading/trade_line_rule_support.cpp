#include "core/trading/trade_line_rule_support.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/trading/trading_row_policy.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

bool containsAnyKeyword(const QString &text, const QStringList &keywords)
{
    const QString upper = text.trimmed().toUpper();
    if (upper.isEmpty())
        return false;
    for (const QString &keyword : keywords) {
        const QString word = keyword.trimmed().toUpper();
        if (!word.isEmpty() && upper.contains(word))
            return true;
    }
    return false;
}

bool matchesExactKeyword(const QString &text, const QStringList &keywords)
{
    const QString upper = text.trimmed().toUpper();
    if (upper.isEmpty())
        return false;
    for (const QString &keyword : keywords) {
        const QString word = keyword.trimmed().toUpper();
        if (!word.isEmpty() && upper == word)
            return true;
    }
    return false;
}

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

bool isSpotRow(const QVariantMap &row)
{
    return RowReaders::trimmed(row.value(key("productType"))).isEmpty()
           && RowReaders::trimmed(row.value(key("mode"))).isEmpty();
}

bool isPlanOrAlgo(const QVariantMap &row)
{
    return RowReaders::flag(row, key("isPlan")) || RowReaders::flag(row, key("isAlgo"));
}

bool hasNonEmptyList(const QVariantMap &row, const QString &name)
{
    const QVariant value = row.value(name);
    return value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty();
}

// The first present of the keys, trimmed and lower-cased.
QString lowerIdOf(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys)).toLower();
}

QString clientIdOf(const QVariantMap &row)
{
    return lowerIdOf(row, {key("clientOrderId"), key("clOrdId"), key("orderLinkId")});
}

double triggerOf(const QVariantMap &row)
{
    return TradeLineRuleSupport::firstPositive(row, {key("triggerPrice"), key("stopPrice")});
}

QString planTypeOf(const QVariantMap &row)
{
    return RowReaders::trimmed(row.value(key("planType")));
}

// "type", or "orderType" when "type" is absent or null; trimmed, upper-cased.
QString primaryTypeOf(const QVariantMap &row)
{
    return RowReaders::upper(RowReaders::firstPresent(row, {key("type"), key("orderType")}));
}

double attachedPrice(const QVariantMap &row, const QStringList &keys)
{
    const QVariant attached = row.value(key("attachAlgoOrds"));
    if (attached.typeId() != QMetaType::QVariantList)
        return 0;
    for (const QVariant &entry : attached.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const double price = TradeLineRuleSupport::firstPositive(entry.toMap(), keys);
        if (price > 0)
            return price;
    }
    return 0;
}

// The last stage for orders without an explicit price.
double conditionalTriggerDisplayPrice(const QVariantMap &row)
{
    if (TradeLineRuleSupport::isProtectiveOrder(row))
        return 0;
    return TradingRowPolicies::ofRow(row)->conditionalTriggerDisplayPrice(row);
}

bool isSpotProtectiveMarketLeg(const QVariantMap &row)
{
    if (hasNonEmptyList(row, key("attachAlgoOrds")))
        return false;
    if (TradeLineRuleSupport::isProtectiveOrder(row))
        return true;
    const QString clientId = lowerIdOf(row, {key("clientOrderId"), key("clOrdId"), key("orderLinkId"),
                                             key("clientAlgoId"), key("algoClOrdId")});
    if (clientId.endsWith(QLatin1String("_tp")) || clientId.endsWith(QLatin1String("_sl"))
        || clientId.endsWith(QLatin1String("-tp")) || clientId.endsWith(QLatin1String("-sl")))
        return true;
    const QString type = TradeLineRuleSupport::resolveSpotOrderTypeText(row);
    return type.contains(QLatin1String("TAKE_PROFIT")) || type.contains(QLatin1String("STOP_LOSS"))
           || type == QLatin1String("STOP_MARKET") || type == QLatin1String("TAKE_PROFIT_MARKET");
}

// The price of the row's own take-profit (stop-loss) leg where the leg is a
// separate order whose client id ends in the suffix.
std::optional<double> separateLegPrice(const QVariantMap &row, const char *suffix)
{
    if (!TradingRowPolicies::ofRow(row)->marksTpSlLegsByClientIdSuffix()
        || !clientIdOf(row).endsWith(QLatin1String(suffix)))
        return std::nullopt;
    return TradeLineRuleSupport::firstPositive(row, {key("triggerPrice"), key("stopPrice"), key("price")});
}

} // namespace

bool TradeLineRuleSupport::isSpotRow(const QVariantMap &row)
{
    return ::isSpotRow(row);
}

bool TradeLineRuleSupport::isPlanOrAlgo(const QVariantMap &row)
{
    return ::isPlanOrAlgo(row);
}

double TradeLineRuleSupport::resolveTriggerPrice(const QVariantMap &row)
{
    return triggerOf(row);
}

QString TradeLineRuleSupport::resolvePlanType(const QVariantMap &row)
{
    return planTypeOf(row);
}

QString TradeLineRuleSupport::resolvePrimaryType(const QVariantMap &row)
{
    return primaryTypeOf(row);
}

bool TradeLineRuleSupport::hasNonEmptyList(const QVariantMap &row, const QString &name)
{
    return ::hasNonEmptyList(row, name);
}

QString TradeLineRuleSupport::resolveClientId(const QVariantMap &row)
{
    return clientIdOf(row);
}

bool TradeLineRuleSupport::containsAnyWord(const QString &text, std::initializer_list<const char *> words)
{
    return containsAny(text, words);
}

double TradeLineRuleSupport::firstPositiveDouble(const QVariantList &values)
{
    for (const QVariant &value : values) {
        const double number = RowReaders::toDouble(value);
        if (number > 0)
            return number;
    }
    return 0;
}

double TradeLineRuleSupport::firstPositive(const QVariantMap &row, const QStringList &keys)
{
    for (const QString &name : keys) {
        const double number = RowReaders::toDouble(row.value(name));
        if (number > 0)
            return number;
    }
    return 0;
}

bool TradeLineRuleSupport::hasLimitSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {i18n(QStringLiteral("limit_label")), i18n(QStringLiteral("limit_keyword")),
                                     QStringLiteral("限价"), QStringLiteral("LIMIT")});
}

bool TradeLineRuleSupport::hasConditionalSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {i18n(QStringLiteral("conditional_limit_order_label")),
                                     i18n(QStringLiteral("conditional_market_order_label")),
                                     i18n(QStringLiteral("conditional_keyword")), QStringLiteral("条件"),
                                     QStringLiteral("CONDITIONAL")});
}

bool TradeLineRuleSupport::hasTpSlSemanticText(const QString &text)
{
    return containsAnyKeyword(text,
                              {i18n(QStringLiteral("market_take_profit_stop_loss_label")), QStringLiteral("止盈止损"),
                               QStringLiteral("TP/SL"), QStringLiteral("TAKE PROFIT / STOP LOSS"),
                               QStringLiteral("TAKE-PROFIT/STOP-LOSS")});
}

QString TradeLineRuleSupport::tpSlTypeKey()
{
    return QStringLiteral("tpsl");
}

bool TradeLineRuleSupport::isTpSlTypedRow(const QVariantMap &row)
{
    return RowReaders::trimmed(row.value(key("typeKey"))) == tpSlTypeKey()
           || hasTpSlSemanticText(resolveSpotOrderTypeLabel(row));
}

bool TradeLineRuleSupport::hasPlanSemanticText(const QString &text)
{
    return containsAnyKeyword(text,
                              {i18n(QStringLiteral("plan_keyword")), QStringLiteral("计划"), QStringLiteral("PLAN")});
}

bool TradeLineRuleSupport::hasMarketSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {i18n(QStringLiteral("market_label")), i18n(QStringLiteral("market_keyword")),
                                     QStringLiteral("市价"), QStringLiteral("MARKET")});
}

bool TradeLineRuleSupport::hasTakeProfitSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {QStringLiteral("止盈"), QStringLiteral("TAKE PROFIT")});
}

bool TradeLineRuleSupport::hasStopLossSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {QStringLiteral("止损"), QStringLiteral("STOP LOSS")});
}

QString TradeLineRuleSupport::longSideTagLabel()
{
    return i18n(QStringLiteral("long_side_tag_label"));
}

QString TradeLineRuleSupport::shortSideTagLabel()
{
    return i18n(QStringLiteral("short_side_tag_label"));
}

bool TradeLineRuleSupport::isLongSideTag(const QString &tag)
{
    return matchesExactKeyword(tag, {longSideTagLabel(), QStringLiteral("多"), QStringLiteral("LONG")});
}

bool TradeLineRuleSupport::isShortSideTag(const QString &tag)
{
    return matchesExactKeyword(tag, {shortSideTagLabel(), QStringLiteral("空"), QStringLiteral("SHORT")});
}

bool TradeLineRuleSupport::isCloseLikeOrder(const QVariantMap &row)
{
    return RowReaders::flag(row, key("reduceOnly")) || RowReaders::flag(row, key("closePosition"));
}

bool TradeLineRuleSupport::isProtectiveOrder(const QVariantMap &row)
{
    return isCloseLikeOrder(row) || RowReaders::flag(row, key("isTpSl"));
}

QString TradeLineRuleSupport::resolveSideTag(const QVariantMap &row)
{
    const QString positionSide = RowReaders::upper(row.value(key("positionSide")));
    const QString side = RowReaders::upper(row.value(key("side")));
    const bool closesPosition = isCloseLikeOrder(row) && TradingRowPolicies::ofRow(row)->tagsClosingOrdersByPosition();
    if (positionSide == QLatin1String("LONG"))
        return longSideTagLabel();
    if (positionSide == QLatin1String("SHORT"))
        return shortSideTagLabel();
    // A closing sell closes a long position.
    if (side == QLatin1String("BUY"))
        return closesPosition ? shortSideTagLabel() : longSideTagLabel();
    if (side == QLatin1String("SELL"))
        return closesPosition ? longSideTagLabel() : shortSideTagLabel();
    return {};
}

QString TradeLineRuleSupport::resolveSpotOrderTypeText(const QVariantMap &row)
{
    return RowReaders::firstNonEmptyText(row, {key("type"), key("orderType"), key("order-type"), key("ordType"),
                                               key("order_type"), key("algoType"), key("planType")})
        .toUpper();
}

QString TradeLineRuleSupport::resolveSpotOrderTypeLabel(const QVariantMap &row)
{
    return RowReaders::trimmed(row.value(key("typeLabel")));
}

double TradeLineRuleSupport::resolveSpotExplicitOrderPrice(const QVariantMap &row)
{
    return firstPositive(row, {key("price"), key("orderPrice"), key("orderPx"), key("ordPx"), key("px"),
                               key("order-price")});
}

bool TradeLineRuleSupport::isSpotMarketLikeOrder(const QVariantMap &row)
{
    return resolveSpotOrderTypeText(row).contains(QLatin1String("MARKET"))
           || hasMarketSemanticText(resolveSpotOrderTypeLabel(row));
}

bool TradeLineRuleSupport::isSpotPrimaryMarketOrder(const QVariantMap &row)
{
    return isSpotMarketLikeOrder(row) && !isSpotProtectiveMarketLeg(row);
}

bool TradeLineRuleSupport::isSpotPlanLikeOrder(const QVariantMap &row)
{
    if (isPlanOrAlgo(row) || !planTypeOf(row).isEmpty() || triggerOf(row) > 0)
        return true;
    if (containsAny(resolveSpotOrderTypeText(row),
                    {"TRIGGER", "CONDITIONAL", "PLAN", "STOP", "TAKE_PROFIT", "STOP_LOSS", "OCO", "MOVE_ORDER_STOP"}))
        return true;
    const QString label = resolveSpotOrderTypeLabel(row);
    return hasConditionalSemanticText(label) || hasPlanSemanticText(label) || hasTakeProfitSemanticText(label)
           || hasStopLossSemanticText(label);
}

bool TradeLineRuleSupport::isSpotImmediateMarketOrder(const QVariantMap &row)
{
    return isSpotPrimaryMarketOrder(row) && !isSpotPlanLikeOrder(row);
}

bool TradeLineRuleSupport::shouldPreferOpenOrderForTpSlLine(const std::optional<QVariantMap> &row)
{
    if (!row)
        return false;
    return TradingRowPolicies::ofRow(*row)->prefersOpenOrderForTpSlLine(*row);
}

double TradeLineRuleSupport::resolveTakeProfitPrice(const QVariantMap &row)
{
    const double own = firstPositive(row, {key("takeProfitPrice"), key("tpOrdPx"), key("tp"), key("tpTriggerPrice"),
                                           key("tpTriggerPx")});
    if (own > 0)
        return own;
    if (const std::optional<double> leg = separateLegPrice(row, "_tp"))
        return *leg;
    return attachedPrice(row, {key("tpOrdPx"), key("tpTriggerPx"), key("takeProfit"), key("tpPx")});
}

double TradeLineRuleSupport::resolveStopLossPrice(const QVariantMap &row)
{
    const double own = firstPositive(row, {key("stopLossPrice"), key("slOrdPx"), key("sl"), key("slTriggerPrice"),
                                           key("slTriggerPx")});
    if (own > 0)
        return own;
    if (const std::optional<double> leg = separateLegPrice(row, "_sl"))
        return *leg;
    return attachedPrice(row, {key("slTriggerPx"), key("slOrdPx"), key("stopLoss"), key("slPx")});
}

double TradeLineRuleSupport::resolveEntryPrice(const QVariantMap &row)
{
    return firstPositive(row, {key("openAvgPrice"), key("avgPrice"), key("entryPrice"), key("price")});
}

double TradeLineRuleSupport::resolveSpotTpSlTriggerDisplayPrice(const QVariantMap &row)
{
    const double trigger = triggerOf(row);
    if (!isSpotRow(row) || trigger <= 0)
        return 0;
    const bool hasTpSl = firstPositive(row, {key("takeProfitPrice"), key("tpOrdPx"), key("tpTriggerPx")}) > 0
                         || firstPositive(row, {key("stopLossPrice"), key("slOrdPx"), key("slTriggerPx")}) > 0;
    if (!hasTpSl || !isSpotPlanLikeOrder(row))
        return 0;
    const QString planType = planTypeOf(row).toUpper();
    const QString type = resolveSpotOrderTypeText(row);
    const bool conditional = containsAny(planType, {"CONDITIONAL", "OCO", "TRIGGER", "MOVE_ORDER_STOP"})
                             || containsAny(type, {"CONDITIONAL", "OCO", "TRIGGER", "MOVE_ORDER_STOP"});
    return conditional ? trigger : 0;
}

double TradeLineRuleSupport::resolveOrderPrice(const QVariantMap &row)
{
    if (const double price = resolveSpotTpSlTriggerDisplayPrice(row); price > 0)
        return price;
    if (const double price = TradingRowPolicies::ofRow(row)->primaryTriggerDisplayPrice(row); price > 0)
        return price;
    const double explicitPrice = firstPositive(row, {key("price"), key("orderPrice"), key("orderPx"), key("ordPx"),
                                                     key("px"), key("avgPrice"), key("avgPx"), key("order-price")});
    if (explicitPrice > 0)
        return explicitPrice;
    return conditionalTriggerDisplayPrice(row);
}

double TradeLineRuleSupport::resolveSpotDisplayOrderPrice(const QVariantMap &row)
{
    const double explicitPrice = resolveSpotExplicitOrderPrice(row);
    if (explicitPrice > 0)
        return explicitPrice;
    if (isSpotMarketLikeOrder(row))
        return 0;
    return firstPositive(row, {key("avgPrice"), key("avgPx")});
}

bool TradeLineRuleSupport::shouldSuppressProtectiveOrderLimitLine(const QVariantMap &row, double stopLossPrice,
                                                                  double takeProfitPrice)
{
    const std::shared_ptr<TradingRowPolicy> policy = TradingRowPolicies::ofRow(row);
    if (policy->marksTpSlLegsByClientIdSuffix()) {
        const QString clientId = clientIdOf(row);
        return clientId.endsWith(QLatin1String("_tp")) || clientId.endsWith(QLatin1String("_sl"));
    }
    return policy->suppressesProtectiveOrderLimitLine(row, stopLossPrice, takeProfitPrice);
}

bool TradeLineRuleSupport::shouldSuppressProtectiveOrderTpSlLine(bool takeProfit,
                                                                 const QHash<QString, TpSlFlags> &flagsBySideTag,
                                                                 const QVariantMap &row, const QString &sideTag)
{
    if (!TradingRowPolicies::ofRow(row)->leavesProtectiveTpSlToPositionLine() || !isProtectiveOrder(row))
        return false;
    const auto flags = flagsBySideTag.constFind(sideTag);
    if (flags == flagsBySideTag.constEnd())
        return false;
    return takeProfit ? flags->tp : flags->sl;
}
