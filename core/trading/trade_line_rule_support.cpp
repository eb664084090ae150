#include "core/trading/trade_line_rule_support.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"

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

QString platformOf(const QVariantMap &row)
{
    return RowReaders::upper(row.value(key("platform")));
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

bool isBinanceTriggerType(const QString &type)
{
    return type == QLatin1String("STOP_MARKET") || type == QLatin1String("TAKE_PROFIT_MARKET")
           || type == QLatin1String("STOP_LOSS") || type == QLatin1String("TAKE_PROFIT")
           || type == QLatin1String("STOP_LOSS_LIMIT") || type == QLatin1String("TAKE_PROFIT_LIMIT");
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

bool isBinanceSpotOrderListMember(const QVariantMap &row)
{
    static const QRegularExpression listId(QStringLiteral("^[0-9]{1,20}$"));
    const QString id = RowReaders::trimmed(row.value(key("orderListId")));
    return RowReaders::flag(row, key("binanceSpotOrderList"))
           || (listId.match(id).hasMatch() && id != QLatin1String("0"))
           || !RowReaders::trimmed(row.value(key("listClientOrderId"))).isEmpty()
           || hasNonEmptyList(row, key("groupedOrders"));
}

double htxSpotPrimaryTriggerDisplayPrice(const QVariantMap &row)
{
    const double trigger = triggerOf(row);
    if (platformOf(row) != QLatin1String("HTX") || !isSpotRow(row) || trigger <= 0)
        return 0;
    const QString label = TradeLineRuleSupport::resolveSpotOrderTypeLabel(row);
    const bool applies = isPlanOrAlgo(row) || TradeLineRuleSupport::hasConditionalSemanticText(label)
                         || TradeLineRuleSupport::hasTpSlSemanticText(label);
    return applies ? trigger : 0;
}

double okxSpotPrimaryTriggerDisplayPrice(const QVariantMap &row)
{
    const double trigger = triggerOf(row);
    if (platformOf(row) != QLatin1String("OKX") || !isSpotRow(row) || trigger <= 0)
        return 0;
    if (!containsAny(planTypeOf(row).toLower(), {"trigger", "conditional", "oco", "move_order_stop"}))
        return 0;
    const QString type = TradeLineRuleSupport::resolveSpotOrderTypeText(row);
    const QString label = TradeLineRuleSupport::resolveSpotOrderTypeLabel(row);
    if (type.contains(QLatin1String("MARKET")) || TradeLineRuleSupport::hasMarketSemanticText(label))
        return trigger;
    if (type.contains(QLatin1String("LIMIT")) || TradeLineRuleSupport::hasLimitSemanticText(label)
        || TradeLineRuleSupport::resolveSpotExplicitOrderPrice(row) > 0)
        return 0;
    return trigger;
}

double bitgetPrimaryTriggerDisplayPrice(const QVariantMap &row)
{
    const double trigger = triggerOf(row);
    if (platformOf(row) != QLatin1String("BITGET") || TradeLineRuleSupport::isProtectiveOrder(row) || trigger <= 0)
        return 0;
    const QString label = TradeLineRuleSupport::resolveSpotOrderTypeLabel(row);
    const bool applies = isPlanOrAlgo(row) || !planTypeOf(row).isEmpty() || TradeLineRuleSupport::isTpSlTypedRow(row)
                         || TradeLineRuleSupport::hasPlanSemanticText(label);
    return applies ? trigger : 0;
}

double binanceSpotPrimaryTriggerDisplayPrice(const QVariantMap &row)
{
    if (platformOf(row) != QLatin1String("BINANCE") || !isSpotRow(row) || isBinanceSpotOrderListMember(row))
        return 0;
    if (!isBinanceTriggerType(TradeLineRuleSupport::resolveSpotOrderTypeText(row)))
        return 0;
    return TradeLineRuleSupport::firstPositive(row,
                                               {key("triggerPrice"), key("stopPrice"), key("explicitTriggerPrice")});
}

// The last stage for orders without an explicit price.
double conditionalTriggerDisplayPrice(const QVariantMap &row)
{
    const QString platform = platformOf(row);
    if (TradeLineRuleSupport::isProtectiveOrder(row))
        return 0;
    const QString type = primaryTypeOf(row);
    const double trigger = triggerOf(row);
    if (platform == QLatin1String("BINANCE")) {
        if (type == QLatin1String("STOP_MARKET") || type == QLatin1String("TAKE_PROFIT_MARKET")
            || type == QLatin1String("STOP_LOSS") || type == QLatin1String("TAKE_PROFIT"))
            return TradeLineRuleSupport::firstPositive(row, {key("triggerPrice"), key("stopPrice"),
                                                             key("tpTriggerPrice"), key("slTriggerPrice")});
        return 0;
    }
    if (platform == QLatin1String("HTX")) {
        if (!isPlanOrAlgo(row) && trigger <= 0)
            return 0;
        if (type.contains(QLatin1String("LIMIT"))
            || TradeLineRuleSupport::hasLimitSemanticText(TradeLineRuleSupport::resolveSpotOrderTypeLabel(row))
            || TradeLineRuleSupport::firstPositive(row, {key("price"), key("orderPrice"), key("orderPx"), key("ordPx"),
                                                         key("px")})
                   > 0)
            return 0;
        return trigger;
    }
    if (platform == QLatin1String("BITGET")) {
        if (trigger <= 0)
            return 0;
        const QString label = TradeLineRuleSupport::resolveSpotOrderTypeLabel(row);
        if (!isPlanOrAlgo(row) && planTypeOf(row).isEmpty() && !TradeLineRuleSupport::isTpSlTypedRow(row)
            && !TradeLineRuleSupport::hasPlanSemanticText(label))
            return 0;
        return type == QLatin1String("MARKET") || type == QLatin1String("LIMIT") ? trigger : 0;
    }
    if (platform == QLatin1String("BYBIT")) {
        if (!RowReaders::flag(row, key("isPlan")) && trigger <= 0)
            return 0;
        return type == QLatin1String("MARKET") ? trigger : 0;
    }
    return 0;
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

// The price of the row's own take-profit (stop-loss) leg on Bybit, where the
// leg is a separate order whose client id ends in the suffix.
std::optional<double> bybitLegPrice(const QVariantMap &row, const char *suffix)
{
    if (platformOf(row) != QLatin1String("BYBIT") || !clientIdOf(row).endsWith(QLatin1String(suffix)))
        return std::nullopt;
    return TradeLineRuleSupport::firstPositive(row, {key("triggerPrice"), key("stopPrice"), key("price")});
}

} // namespace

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
    const QString platform = platformOf(row);
    const QString positionSide = RowReaders::upper(row.value(key("positionSide")));
    const QString side = RowReaders::upper(row.value(key("side")));
    const bool closesPosition = isCloseLikeOrder(row)
                                && (platform == QLatin1String("BINANCE") || platform == QLatin1String("BYBIT")
                                    || platform == QLatin1String("BITGET"));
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
    const QString platform = platformOf(*row);
    if (platform == QLatin1String("BINANCE"))
        return isProtectiveOrder(*row) || RowReaders::flag(*row, key("pendingAttachTpSl"));
    if (platform == QLatin1String("OKX"))
        return hasNonEmptyList(*row, key("attachAlgoOrds")) || isPlanOrAlgo(*row) || isProtectiveOrder(*row);
    return false;
}

double TradeLineRuleSupport::resolveTakeProfitPrice(const QVariantMap &row)
{
    const double own = firstPositive(row, {key("takeProfitPrice"), key("tpOrdPx"), key("tp"), key("tpTriggerPrice"),
                                           key("tpTriggerPx")});
    if (own > 0)
        return own;
    if (const std::optional<double> leg = bybitLegPrice(row, "_tp"))
        return *leg;
    return attachedPrice(row, {key("tpOrdPx"), key("tpTriggerPx"), key("takeProfit"), key("tpPx")});
}

double TradeLineRuleSupport::resolveStopLossPrice(const QVariantMap &row)
{
    const double own = firstPositive(row, {key("stopLossPrice"), key("slOrdPx"), key("sl"), key("slTriggerPrice"),
                                           key("slTriggerPx")});
    if (own > 0)
        return own;
    if (const std::optional<double> leg = bybitLegPrice(row, "_sl"))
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
    for (const auto stage :
         {resolveSpotTpSlTriggerDisplayPrice, htxSpotPrimaryTriggerDisplayPrice, okxSpotPrimaryTriggerDisplayPrice,
          bitgetPrimaryTriggerDisplayPrice, binanceSpotPrimaryTriggerDisplayPrice}) {
        const double price = stage(row);
        if (price > 0)
            return price;
    }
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

bool TradeLineRuleSupport::isOkxAttachedSpotProtectiveAlgoChild(const QVariantMap &row)
{
    if (platformOf(row) != QLatin1String("OKX") || !isSpotRow(row) || !isPlanOrAlgo(row)
        || hasNonEmptyList(row, key("attachAlgoOrds")))
        return false;
    if (!isTpSlTypedRow(row)
        && !containsAny(planTypeOf(row).toLower(), {"oco", "conditional", "trigger", "move_order_stop"}))
        return false;
    for (const char *name : {"clientAlgoId", "algoClOrdId", "clientOrderId", "clOrdId", "groupKey"}) {
        QString id = RowReaders::trimmed(row.value(key(name))).toLower();
        if (id.isEmpty())
            continue;
        if (id.endsWith(QLatin1String("att")))
            return true;
        if (id.startsWith(QLatin1String("group:")) && id.mid(6).trimmed().endsWith(QLatin1String("att")))
            return true;
    }
    return false;
}

bool TradeLineRuleSupport::shouldSuppressProtectiveOrderLimitLine(const QVariantMap &row, double stopLossPrice,
                                                                  double takeProfitPrice)
{
    const QString platform = platformOf(row);
    if (platform == QLatin1String("BYBIT")) {
        const QString clientId = clientIdOf(row);
        return clientId.endsWith(QLatin1String("_tp")) || clientId.endsWith(QLatin1String("_sl"));
    }
    if (platform == QLatin1String("OKX"))
        return isOkxAttachedSpotProtectiveAlgoChild(row);
    if (platform == QLatin1String("BITGET")) {
        if (!isProtectiveOrder(row) || (stopLossPrice <= 0 && takeProfitPrice <= 0))
            return false;
        const QString planType = planTypeOf(row).toLower();
        return planType != QLatin1String("profit_loss") && planType != QLatin1String("normal_plan")
               && planType != QLatin1String("pl");
    }
    return false;
}

bool TradeLineRuleSupport::shouldSuppressProtectiveOrderTpSlLine(bool takeProfit,
                                                                 const QHash<QString, TpSlFlags> &flagsBySideTag,
                                                                 const QVariantMap &row, const QString &sideTag)
{
    const QString platform = platformOf(row);
    if ((platform != QLatin1String("BYBIT") && platform != QLatin1String("BITGET")) || !isProtectiveOrder(row))
        return false;
    const auto flags = flagsBySideTag.constFind(sideTag);
    if (flags == flagsBySideTag.constEnd())
        return false;
    return takeProfit ? flags->tp : flags->sl;
}
