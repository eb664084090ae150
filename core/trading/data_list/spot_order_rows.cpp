#include "core/trading/data_list/spot_order_rows.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "core/trading/data_list/home_data_list_controller.h"
#include "core/trading/data_list/row_fields.h"
#include "core/trading/order_display_support.h"
#include "core/trading/trade_line_rule_support.h"
#include "core/trading/trading_row_policy.h"

#include <QRegularExpression>

#include <cmath>

namespace {

using namespace RowFields;

QStringList keys(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list.append(QLatin1String(name));
    return list;
}
// The value of the first key that is not null, read as a number.
double firstOf(const QVariantMap &row, std::initializer_list<const char *> names)
{
    return RowReaders::toDouble(RowReaders::firstPresent(row, keys(names)));
}
QVariant firstValue(const QVariantMap &row, std::initializer_list<const char *> names,
                    const QVariant &fallback = QString())
{
    const QVariant value = RowReaders::firstPresent(row, keys(names));
    return RowReaders::isMissing(value) ? fallback : value;
}
double firstPositiveOf(const QVariantMap &row, std::initializer_list<const char *> names)
{
    return RowReaders::firstPositive(row, keys(names));
}
QVariant valueOr(const QVariantMap &row, const char *key, const QVariant &fallback = QString())
{
    const QVariant value = row.value(QLatin1String(key));
    return RowReaders::isMissing(value) ? fallback : value;
}

QString orderListId(const QVariantMap &row)
{
    const QString id = trimmed(row, "orderListId");
    return id == QLatin1String("-1") || id == QLatin1String("0") ? QString() : id;
}

QString stripEnding(const QString &id, std::initializer_list<const char *> endings)
{
    for (const char *ending : endings) {
        if (id.endsWith(QLatin1String(ending)))
            return id.left(id.size() - qsizetype(qstrlen(ending)));
    }
    return {};
}

using GroupKeyUse = TradingRowPolicy::SpotGroupKeyUse;

// The key of the exchange order list the row belongs to, whichever exchange made it.
QString orderListGroupKey(const QVariantMap &row, GroupKeyUse use)
{
    for (const std::shared_ptr<TradingRowPolicy> &policy : TradingRowPolicies::all()) {
        if (const QString key = policy->spotOrderListGroupKey(row, use); !key.isEmpty())
            return key;
    }
    return {};
}

bool isExchangeMadeGroupKey(const QString &lowerGroupKey)
{
    for (const std::shared_ptr<TradingRowPolicy> &policy : TradingRowPolicies::all()) {
        if (policy->madeSpotGroupKey(lowerGroupKey))
            return true;
    }
    return false;
}

bool readsGroupLegsByType(const QString &groupKey)
{
    for (const std::shared_ptr<TradingRowPolicy> &policy : TradingRowPolicies::all()) {
        if (policy->readsSpotGroupLegsByType(groupKey))
            return true;
    }
    return false;
}

const QStringList kExecutedQtyKeys = keys(
    {"executedQty", "filledQty", "cumExecQty", "accFillSz", "fillQuantity", "baseVolume"});

QString kind(bool condition, const char *whenTrue, const char *whenFalse)
{
    return Translation::text(QLatin1String(condition ? whenTrue : whenFalse));
}

QString withAsset(const QString &number, const QString &asset)
{
    const QString a = asset.trimmed();
    return a.isEmpty() || a == QLatin1String("--") ? number : number + QLatin1Char(' ') + a;
}

} // namespace

QString SpotOrderRows::resolveSpotTpSlGroupKey(const QString &clientOrderId)
{
    const QString id = clientOrderId.trimmed().toLower();
    if (id.startsWith(QLatin1String("lm_spot_tpsl_")))
        return stripEnding(id, {"_main", "_tp", "_sl"});
    if (id.startsWith(QLatin1String("lmspottpsl")))
        return stripEnding(id, {"main", "tp", "sl"});
    return {};
}

QString SpotOrderRows::stripIdEnding(const QString &id, std::initializer_list<const char *> endings)
{
    return stripEnding(id, endings);
}

QString SpotOrderRows::resolveOrderListId(const QVariantMap &row)
{
    return orderListId(row);
}

QString SpotOrderRows::resolveSpotGroupClientOrderId(const QVariantMap &row)
{
    return RowReaders::trimmed(firstValue(row, {"clientOrderId", "clientAlgoId", "orderLinkId"}));
}

QString SpotOrderRows::resolveSpotUiGroupKey(const QVariantMap &row)
{
    if (const QString key = trimmed(row, "groupKey"); !key.isEmpty())
        return key;
    if (const QString key = orderListGroupKey(row, GroupKeyUse::merge); !key.isEmpty())
        return key;
    if (const QString key = resolveSpotTpSlGroupKey(resolveSpotGroupClientOrderId(row)); !key.isEmpty())
        return key;
    return TradingRowPolicies::ofRow(row)->spotParentGroupKey(row);
}

QString SpotOrderRows::buildSpotOpenOrderMergeKey(const QVariantMap &row)
{
    if (const QString id = trimmed(row, "orderId"); !id.isEmpty())
        return QStringLiteral("oid:") + id;
    if (const QString id = resolveSpotGroupClientOrderId(row); !id.isEmpty())
        return QStringLiteral("cid:") + id;
    return QStringLiteral("fallback:") + upper(row, "symbol") + QLatin1Char('|')
           + QString::number(qint64(std::trunc(number(row, "time"))));
}

QList<QVariantMap> SpotOrderRows::mergeSpotOpenOrdersForUi(const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return rows;
    QStringList groupOrder;
    QHash<QString, QList<QVariantMap>> groups;
    QSet<QString> groupedMergeKeys;
    for (const QVariantMap &row : rows) {
        const QString key = resolveSpotUiGroupKey(row);
        if (key.isEmpty())
            continue;
        if (!groups.contains(key))
            groupOrder.append(key);
        groups[key].append(row);
        groupedMergeKeys.insert(buildSpotOpenOrderMergeKey(row));
    }
    if (groupOrder.isEmpty())
        return rows;
    QList<QVariantMap> result;
    for (const QString &key : groupOrder)
        result.append(buildMergedSpotTpSlOpenOrder(key, groups.value(key)));
    for (const QVariantMap &row : rows) {
        if (resolveSpotUiGroupKey(row).isEmpty() && !groupedMergeKeys.contains(buildSpotOpenOrderMergeKey(row)))
            result.append(row);
    }
    return result;
}

namespace {

qsizetype mainLegIndex(const QList<QVariantMap> &legs)
{
    for (qsizetype i = 0; i < legs.size(); ++i) {
        if (SpotOrderRows::resolveSpotGroupClientOrderId(legs[i]).toLower().endsWith(QLatin1String("main")))
            return i;
    }
    for (qsizetype i = 0; i < legs.size(); ++i) {
        if (std::trunc(number(legs[i], "workingTime")) >= 0)
            return i;
    }
    for (qsizetype i = 0; i < legs.size(); ++i) {
        const QString type = SpotOrderRows::resolveSpotOrderTypeValue(legs[i]).toUpper();
        if (!type.contains(QLatin1String("TAKE_PROFIT")) && !type.contains(QLatin1String("STOP_LOSS"))
            && !type.startsWith(QLatin1String("STOP")))
            return i;
    }
    return 0;
}

// "tp", "sl" or empty for a leg of a group that is no exchange order list.
QString protectiveLegKind(const QVariantMap &leg, const QVariantMap &main, const QString &mainSide, double mainPrice)
{
    if (SpotOrderRows::isSpotTpOrder(leg))
        return QStringLiteral("tp");
    if (SpotOrderRows::isSpotSlOrder(leg))
        return QStringLiteral("sl");
    const QString type = SpotOrderRows::resolveSpotOrderTypeValue(leg).toUpper();
    if (type != QLatin1String("LIMIT_MAKER") && type != QLatin1String("LIMIT"))
        return {};
    const QString listId = orderListId(leg);
    if (!((!listId.isEmpty() && listId == orderListId(main)) || number(leg, "workingTime") < 0))
        return {};
    const double price = firstPositiveOf(leg,
                                         {"takeProfitPrice", "stopLossPrice", "triggerPrice", "stopPrice", "price"});
    if (price <= 0 || mainPrice <= 0 || mainSide.isEmpty())
        return {};
    const bool above = price > mainPrice;
    const bool below = price < mainPrice;
    if (mainSide == QLatin1String("BUY"))
        return above ? QStringLiteral("tp") : QStringLiteral("sl");
    return below ? QStringLiteral("tp") : QStringLiteral("sl");
}

} // namespace

QVariantMap SpotOrderRows::buildMergedSpotTpSlOpenOrder(const QString &groupKey, const QList<QVariantMap> &legs)
{
    const qsizetype mainIndex = mainLegIndex(legs);
    const QVariantMap &main = legs[mainIndex];
    QVariantMap merged = main;
    const QString mainSide = upper(main, "side");
    const double mainPrice = number(main, "price");
    double tp = 0;
    double sl = 0;
    const bool exchangeList = readsGroupLegsByType(groupKey);
    for (qsizetype i = 0; i < legs.size(); ++i) {
        if (i == mainIndex)
            continue;
        const QVariantMap &leg = legs[i];
        if (exchangeList) {
            const double value = firstPositiveOf(leg, {"takeProfitPrice", "stopLossPrice", "tp", "sl", "tpTriggerPx",
                                                       "slTriggerPx", "triggerPrice", "stopPrice", "price"});
            if (value <= 0)
                continue;
            const QString type = resolveSpotOrderTypeValue(leg).toUpper();
            if (type.startsWith(QLatin1String("STOP")) || type.contains(QLatin1String("STOP_LOSS")))
                sl = value;
            else if (type.contains(QLatin1String("TAKE_PROFIT")))
                tp = value;
            else if ((type == QLatin1String("LIMIT_MAKER") || type == QLatin1String("LIMIT")) && mainPrice > 0
                     && !mainSide.isEmpty()) {
                const bool isTp = mainSide == QLatin1String("BUY") ? value > mainPrice : value < mainPrice;
                (isTp ? tp : sl) = value;
            }
            continue;
        }
        const QString legKind = protectiveLegKind(leg, main, mainSide, mainPrice);
        if (legKind == QLatin1String("tp")) {
            if (const double v = firstPositiveOf(leg, {"takeProfitPrice", "tp", "tpTriggerPx", "triggerPrice",
                                                       "stopPrice", "price"});
                v > 0)
                tp = v;
        } else if (legKind == QLatin1String("sl")) {
            if (const double v = firstPositiveOf(leg, {"stopLossPrice", "sl", "slTriggerPx", "triggerPrice",
                                                       "stopPrice", "price"});
                v > 0)
                sl = v;
        }
    }
    if (tp > 0) {
        merged.insert(QStringLiteral("takeProfitPrice"), tp);
        merged.insert(QStringLiteral("tp"), tp);
    }
    if (sl > 0) {
        merged.insert(QStringLiteral("stopLossPrice"), sl);
        merged.insert(QStringLiteral("sl"), sl);
    }
    merged.insert(QStringLiteral("groupKey"), groupKey);
    merged.insert(QStringLiteral("isGrouped"), true);
    merged.insert(QStringLiteral("groupedOrderCount"), int(legs.size()));
    QVariantList members;
    for (const QVariantMap &leg : legs)
        members.append(leg);
    merged.insert(QStringLiteral("groupedOrders"), members);
    const QString mainType = resolveSpotOrderTypeValue(main).toUpper();
    if (mainType.contains(QLatin1String("LIMIT")))
        merged.insert(QStringLiteral("typeLabel"), Translation::text(QStringLiteral("limit_entrust_label")));
    else if (mainType.contains(QLatin1String("MARKET")))
        merged.insert(QStringLiteral("typeLabel"), Translation::text(QStringLiteral("market_entrust_label")));
    return merged;
}

QString SpotOrderRows::resolveSpotTpSlGroupKeyForCount(const QVariantMap &row)
{
    const QString groupKey = trimmed(row, "groupKey");
    const QString lowerGroup = groupKey.toLower();
    for (const char *prefix : {"lm_spot_tpsl_", "lmspottpsl"}) {
        if (lowerGroup.startsWith(QLatin1String(prefix)))
            return groupKey;
    }
    if (isExchangeMadeGroupKey(lowerGroup))
        return groupKey;
    const QString id = resolveSpotGroupClientOrderId(row).toLower();
    if (id.startsWith(QLatin1String("lm_spot_tpsl_")))
        return stripEnding(id, {"_main", "_tp", "_sl"});
    if (id.startsWith(QLatin1String("lmspottpsl")))
        return stripEnding(id, {"main", "tp", "sl"});
    if (const QString key = orderListGroupKey(row, GroupKeyUse::count); !key.isEmpty())
        return key;
    return TradingRowPolicies::ofRow(row)->spotParentGroupKey(row);
}

bool SpotOrderRows::isSpotTpOrder(const QVariantMap &row)
{
    const QString type = resolveSpotOrderTypeValue(row).toUpper();
    return resolveSpotGroupClientOrderId(row).toLower().endsWith(QLatin1String("tp"))
           || type.contains(QLatin1String("TAKE_PROFIT"))
           || (type.contains(QLatin1String("PROFIT")) && !type.contains(QLatin1String("STOP_LOSS")));
}

bool SpotOrderRows::isSpotSlOrder(const QVariantMap &row)
{
    const QString type = resolveSpotOrderTypeValue(row).toUpper();
    return resolveSpotGroupClientOrderId(row).toLower().endsWith(QLatin1String("sl"))
           || type.contains(QLatin1String("STOP_LOSS")) || type.startsWith(QLatin1String("STOP"))
           || type.contains(QLatin1String("LOSS"));
}

QString SpotOrderRows::resolveSpotOrderTypeValue(const QVariantMap &row)
{
    return RowReaders::firstNonEmptyText(row, keys({"type", "orderType", "order-type", "ordType", "order_type",
                                                    "algoType", "planType", "typeLabel"}));
}

QString SpotOrderRows::resolveSpotTypeLabel(const QVariantMap &row)
{
    if (const QString label = trimmed(row, "typeLabel"); !label.isEmpty())
        return label;
    const QString type = resolveSpotOrderTypeValue(row).toUpper();
    const QString plan = upper(row, "planType");
    const bool limit = type.contains(QLatin1String("LIMIT")) || number(row, "price") > 0;
    const bool tp = type.contains(QLatin1String("TAKE_PROFIT")) || plan.contains(QLatin1String("PROFIT"))
                    || number(row, "takeProfitPrice") > 0;
    const bool sl = type.contains(QLatin1String("STOP_LOSS")) || type.startsWith(QLatin1String("STOP"))
                    || plan.contains(QLatin1String("LOSS")) || number(row, "stopLossPrice") > 0;
    if (tp && sl)
        return kind(limit, "limit_take_profit_stop_loss_label", "market_take_profit_stop_loss_label");
    if (tp)
        return kind(limit, "limit_take_profit_label_compact", "market_take_profit_label_compact");
    if (sl)
        return kind(limit, "limit_stop_loss_label_compact", "market_stop_loss_label_compact");
    if (type.contains(QLatin1String("TRIGGER")) || type.contains(QLatin1String("CONDITIONAL"))
        || type.contains(QLatin1String("PLAN")) || plan.contains(QLatin1String("PLAN"))
        || plan.contains(QLatin1String("TRIGGER")) || SpotOpenOrderDisplaySupport::resolveExplicitTriggerPrice(row) > 0)
        return kind(limit, "conditional_limit_order_label", "conditional_market_order_label");
    return kind(limit, "limit_entrust_label", "market_entrust_label");
}

QString SpotOrderRows::normalizeSpotSide(const QVariant &value)
{
    const QString side = RowReaders::upper(value);
    if (side == QLatin1String("BUY") || side == QLatin1String("B") || side == QLatin1String("BUY_OPEN"))
        return QStringLiteral("BUY");
    if (side == QLatin1String("SELL") || side == QLatin1String("S") || side == QLatin1String("SELL_OPEN"))
        return QStringLiteral("SELL");
    return side;
}

qint64 SpotOrderRows::resolveSpotOrderTime(const QVariantMap &row)
{
    for (const char *key :
         {"time", "openTime", "uTime", "updateTime", "updatedTime", "updated-at", "updatedAt", "cTime", "createTime",
          "createdTime", "created-at", "createdAt", "timestamp", "ts", "transactTime"}) {
        if (const qint64 value = RowReaders::timeMs(row.value(QLatin1String(key))); value > 0)
            return value;
    }
    return 0;
}

SpotOrderRows::SymbolParts SpotOrderRows::resolveSpotSymbolParts(const QString &symbol)
{
    QString cleaned;
    for (const QChar c : symbol.toUpper()) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            cleaned.append(c);
    }
    if (cleaned.isEmpty())
        return {QStringLiteral("--"), QStringLiteral("--")};
    const auto split = HomeDataListController::resolveSymbolPrefixSuffix(cleaned);
    const QString base = split.prefix.trimmed();
    const QString quote = split.suffix.trimmed();
    return {base.isEmpty() ? cleaned : base, quote.isEmpty() ? QStringLiteral("--") : quote};
}

double SpotOrderRows::resolveSpotOrderValue(const QVariantMap &row)
{
    if (const double value = firstOf(row, {"orderValue", "quoteQty", "origQuoteOrderQty", "cumExecValue",
                                           "quoteExecutedQty"});
        value > 0)
        return value;
    const double qty = firstOf(row, {"qty", "origQty", "size", "orderQty", "orderSize"});
    const double price = firstOf(row, {"price", "orderPrice", "avgPrice"});
    if (qty > 0 && price > 0)
        return qty * price;
    const double trigger = SpotOpenOrderDisplaySupport::resolveExplicitTriggerPrice(row);
    return qty > 0 && trigger > 0 ? qty * trigger : 0;
}

QVariantMap SpotOrderRows::buildSpotOpenOrderRow(const QVariantMap &row)
{
    QVariantMap d;
    for (const char *key : {"platform", "account", "accountKey"})
        d.insert(QLatin1String(key), valueOr(row, key));
    const QString rawSymbol = trimmed(row, "symbol");
    const SymbolParts parts = resolveSpotSymbolParts(rawSymbol);
    d.insert(QStringLiteral("rawSymbol"), rawSymbol);
    d.insert(QStringLiteral("symbol"), GeneralUtils::normalizeSymbolPair(rawSymbol));
    d.insert(QStringLiteral("baseAsset"), parts.base);
    d.insert(QStringLiteral("quoteAsset"), parts.quote);
    d.insert(QStringLiteral("side"), normalizeSpotSide(row.value(QStringLiteral("side"))));
    const QString type = resolveSpotOrderTypeValue(row);
    d.insert(QStringLiteral("type"), type);
    QVariantMap typed = row;
    typed.insert(QStringLiteral("type"), type);
    d.insert(QStringLiteral("typeLabel"), resolveSpotTypeLabel(typed));
    d.insert(QStringLiteral("price"), TradeLineRuleSupport::resolveSpotDisplayOrderPrice(row));
    d.insert(QStringLiteral("qty"), firstOf(row, {"qty", "origQty", "size", "orderQty", "orderSize"}));
    d.insert(QStringLiteral("baseQty"), number(row, "baseQty"));
    d.insert(QStringLiteral("inputQuantity"), firstOf(row, {"inputQuantity", "qty"}));
    for (const char *key : {"tgtCcy", "tradeQuoteCcy", "quantityUnit"})
        d.insert(QLatin1String(key), valueOr(row, key));
    const double executed = RowReaders::toDouble(RowReaders::firstPresent(row, kExecutedQtyKeys));
    d.insert(QStringLiteral("executedQty"), executed);
    d.insert(QStringLiteral("filledQty"), executed);
    d.insert(QStringLiteral("quoteQty"), number(row, "quoteQty"));
    d.insert(QStringLiteral("quoteExecutedQty"), firstOf(row, {"quoteExecutedQty", "cumExecValue"}));
    d.insert(QStringLiteral("orderValue"), resolveSpotOrderValue(row));
    const double trigger = SpotOpenOrderDisplaySupport::resolveExplicitTriggerPrice(row);
    d.insert(QStringLiteral("triggerPrice"), trigger);
    d.insert(QStringLiteral("stopPrice"), trigger);
    d.insert(QStringLiteral("takeProfitPrice"), number(row, "takeProfitPrice"));
    d.insert(QStringLiteral("stopLossPrice"), number(row, "stopLossPrice"));
    d.insert(QStringLiteral("status"), valueOr(row, "status"));
    d.insert(QStringLiteral("statusLabel"), valueOr(row, "statusLabel"));
    d.insert(QStringLiteral("time"), resolveSpotOrderTime(row));
    d.insert(QStringLiteral("orderId"), valueOr(row, "orderId"));
    d.insert(QStringLiteral("clientOrderId"), firstValue(row, {"clientOrderId", "orderLinkId"}));
    d.insert(QStringLiteral("ordId"), firstValue(row, {"ordId", "orderId"}));
    d.insert(QStringLiteral("clOrdId"), firstValue(row, {"clOrdId", "clientOrderId"}));
    d.insert(QStringLiteral("timeInForce"), firstValue(row, {"timeInForce", "force"}));
    for (const char *key : {"triggerDirection", "orderFilter", "algoId", "planType"})
        d.insert(QLatin1String(key), valueOr(row, key));
    d.insert(QStringLiteral("clientAlgoId"), firstValue(row, {"clientAlgoId", "algoClOrdId"}));
    d.insert(QStringLiteral("algoClOrdId"), firstValue(row, {"algoClOrdId", "clientAlgoId"}));
    d.insert(QStringLiteral("isPlan"), RowReaders::flag(row, QStringLiteral("isPlan")));
    d.insert(QStringLiteral("isAlgo"), RowReaders::flag(row, QStringLiteral("isAlgo")));
    for (const char *key : {"attachAlgoOrds", "tpOrdPx", "tpTriggerPx", "tpOrdKind", "tpTriggerPxType", "slTriggerPx",
                            "slOrdPx", "slTriggerPxType", "amendPxOnTriggerType"})
        d.insert(QLatin1String(key), row.value(QLatin1String(key)));
    d.insert(QStringLiteral("tickSz"), firstValue(row, {"tickSz"}, QVariant()));
    TradingRowPolicies::ofRow(row)->addSpotOpenOrderFields(row, d);
    d.insert(QStringLiteral("groupKey"), valueOr(row, "groupKey"));
    d.insert(QStringLiteral("isGrouped"), RowReaders::flag(row, QStringLiteral("isGrouped")));
    d.insert(QStringLiteral("groupedOrderCount"), qint64(std::trunc(number(row, "groupedOrderCount"))));
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    d.insert(QStringLiteral("groupedOrders"), grouped.typeId() == QMetaType::QVariantList ? grouped : QVariantList());
    return d;
}

QString SpotOrderRows::buildSpotQtyText(const QVariantMap &d, bool isExecuted)
{
    const double x = isExecuted ? RowReaders::toDouble(RowReaders::firstPresent(d, kExecutedQtyKeys))
                                : SpotOpenOrderDisplaySupport::resolveDisplayOrderQuantity(d);
    const QString asset = isExecuted ? trimmed(d, "baseAsset")
                                     : SpotOpenOrderDisplaySupport::resolveDisplayOrderQuantityAsset(d);
    return x > 0 ? withAsset(GeneralUtils::formatDecimalText(x), asset) : QStringLiteral("--");
}

QString SpotOrderRows::buildSpotOrderValueText(const QVariantMap &d)
{
    const double x = resolveSpotOrderValue(d);
    return x > 0 ? withAsset(GeneralUtils::formatDecimalText(x), trimmed(d, "quoteAsset")) : QStringLiteral("--");
}

QString SpotOrderRows::formatSpotOrderTime(const QVariant &value)
{
    const qint64 time = RowReaders::timeMs(value);
    return time > 0 ? ConfigService::formatTimestamp(time) : QStringLiteral("--");
}

// --- trades ---

QString SpotOrderRows::resolveSpotTradeLookupKey(const QVariantMap &row)
{
    const QString account = trimmed(row, "accountKey");
    QString symbol;
    for (const QChar c : upper(row, "symbol")) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            symbol.append(c);
    }
    const QString orderId = trimmed(row, "orderId");
    if (account.isEmpty() || symbol.isEmpty() || orderId.isEmpty())
        return {};
    return account + QLatin1Char('|') + symbol + QLatin1Char('|') + orderId;
}

QHash<QString, QVariantMap> SpotOrderRows::buildSpotTradeOrderLookup(const QList<QVariantMap> &candidates)
{
    QHash<QString, QVariantMap> lookup;
    for (const QVariantMap &row : candidates) {
        const QString key = resolveSpotTradeLookupKey(row);
        if (key.isEmpty())
            continue;
        const auto found = lookup.constFind(key);
        if (found == lookup.cend() || std::trunc(number(row, "time")) >= std::trunc(number(*found, "time")))
            lookup.insert(key, row);
    }
    return lookup;
}

std::optional<double> SpotOrderRows::parseFlexibleFee(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (const char *key : {"fee", "feeAmount", "feeAmt", "amount", "f", "d"}) {
            if (map.contains(QLatin1String(key))) {
                if (const auto fee = parseFlexibleFee(map.value(QLatin1String(key))))
                    return fee;
            }
        }
        for (const QVariant &element : map) {
            if (const auto fee = parseFlexibleFee(element))
                return fee;
        }
        return std::nullopt;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        for (const QVariant &element : value.toList()) {
            if (const auto fee = parseFlexibleFee(element))
                return fee;
        }
        return std::nullopt;
    default:
        break;
    }
    const QString text = RowReaders::text(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (ok && std::isfinite(parsed))
        return parsed;
    static const QRegularExpression pattern(QStringLiteral(R"([-+]?\d*\.?\d+(?:[eE][-+]?\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double found = match.captured(0).toDouble(&ok);
    return ok ? std::optional<double>(found) : std::nullopt;
}

QString SpotOrderRows::formatDecimal8(double value)
{
    return QString::number(value, 'f', 8);
}

QString SpotOrderRows::buildSpotTradeAmountText(const QVariant &value, const QVariant &asset)
{
    const double x = RowReaders::toDouble(value);
    return x > 0 ? withAsset(formatDecimal8(x), RowReaders::text(asset)) : QStringLiteral("--");
}

QString SpotOrderRows::buildSpotTradeFeeText(const QVariantMap &trade)
{
    const QVariant fee = trade.value(QStringLiteral("fee"));
    if (RowReaders::isMissing(fee))
        return QStringLiteral("--");
    return withAsset(formatDecimal8(std::abs(fee.toDouble())), text(trade, "feeAsset"));
}

QVariantMap SpotOrderRows::buildSpotTradeRow(const QVariantMap &trade, const QHash<QString, QVariantMap> &lookup)
{
    const QString key = resolveSpotTradeLookupKey(trade);
    const std::optional<QVariantMap> order = key.isEmpty() || !lookup.contains(key)
                                                 ? std::nullopt
                                                 : std::optional<QVariantMap>(lookup.value(key));
    QVariantMap d;
    for (const char *k : {"platform", "account", "accountKey"})
        d.insert(QLatin1String(k), valueOr(trade, k));
    const QString rawSymbol = trimmed(trade, "symbol");
    const SymbolParts parts = resolveSpotSymbolParts(rawSymbol);
    d.insert(QStringLiteral("rawSymbol"), rawSymbol);
    d.insert(QStringLiteral("symbol"), GeneralUtils::normalizeSymbolPair(rawSymbol));
    d.insert(QStringLiteral("baseAsset"), parts.base);
    d.insert(QStringLiteral("quoteAsset"), parts.quote);

    QString type = RowReaders::firstNonEmptyText(trade, keys({"type", "orderType"}));
    if (type.isEmpty() && order)
        type = RowReaders::firstNonEmptyText(*order, keys({"type", "orderType"}));
    d.insert(QStringLiteral("type"), type);
    QString label = trimmed(trade, "typeLabel");
    if (label.isEmpty() && order)
        label = trimmed(*order, "typeLabel");
    if (label.isEmpty()) {
        if (type.isEmpty()) {
            label = QStringLiteral("--");
        } else {
            QVariantMap combined = order.value_or(QVariantMap{});
            for (auto it = trade.cbegin(); it != trade.cend(); ++it)
                combined.insert(it.key(), it.value());
            combined.insert(QStringLiteral("type"), type.toUpper());
            combined.insert(QStringLiteral("orderType"), type.toUpper());
            label = resolveSpotTypeLabel(combined);
        }
    }
    d.insert(QStringLiteral("typeLabel"), label);
    const QVariant side = RowReaders::isMissing(trade.value(QStringLiteral("side"))) && order
                              ? order->value(QStringLiteral("side"))
                              : trade.value(QStringLiteral("side"));
    d.insert(QStringLiteral("side"), normalizeSpotSide(side));

    double price = firstOf(trade,
                           {"price", "fillPrice", "execPrice", "tradePrice", "priceAvg", "avgPrice", "orderPrice"});
    if (price == 0 && order)
        price = firstOf(*order, {"price", "orderPrice", "avgPrice"});
    price = std::abs(price);
    d.insert(QStringLiteral("price"), price);

    QVariant qtyValue = RowReaders::firstPresent(trade,
                                                 keys({"qty", "execQty", "fillQuantity", "fillSize", "fillSz",
                                                       "lastFillQty", "tradeVolume", "baseVolume", "accBaseVolume"}));
    if (RowReaders::isMissing(qtyValue) && order)
        qtyValue = RowReaders::firstPresent(*order, keys({"executedQty", "filledQty", "qty"}));
    const double qty = std::abs(RowReaders::toDouble(qtyValue));
    d.insert(QStringLiteral("qty"), qty);

    QVariant quoteValue = RowReaders::firstPresent(trade, keys({"quoteQty", "execValue", "fillTotalAmount",
                                                                "quoteVolume", "fillNotional", "fillNotionalUsd",
                                                                "tradeTurnover", "filled-cash-amount"}));
    if (RowReaders::isMissing(quoteValue) && order)
        quoteValue = RowReaders::firstPresent(*order, keys({"quoteExecutedQty", "quoteQty", "orderValue"}));
    double quote = std::abs(RowReaders::toDouble(quoteValue));
    if (quote == 0 && qty > 0 && price > 0)
        quote = qty * price;
    d.insert(QStringLiteral("quoteQty"), quote);

    std::optional<double> fee;
    for (const char *k : {"fee", "commission", "execFee", "fillFee", "tradeFee", "transactionFee", "fees", "totalFee",
                          "makerFee", "takerFee", "filled-fees", "filledFees", "feeAmount", "feeAmt", "feePaid",
                          "feeDetail", "fillFeeDetail", "newFees", "deduction"}) {
        if ((fee = parseFlexibleFee(trade.value(QLatin1String(k)))))
            break;
    }
    d.insert(QStringLiteral("fee"), fee ? QVariant(*fee) : QVariant());
    const QString feeAsset = RowReaders::firstNonEmptyText(trade, keys({"feeAsset", "commissionAsset", "feeCcy",
                                                                        "feeCoin", "feeCurrency", "fee-currency"}));
    d.insert(QStringLiteral("feeAsset"), feeAsset.isEmpty() ? QStringLiteral("--") : feeAsset.toUpper());
    d.insert(QStringLiteral("time"), firstValue(trade, {"time", "updateTime", "createdTime"}));
    d.insert(QStringLiteral("orderId"), valueOr(trade, "orderId"));
    d.insert(QStringLiteral("tradeId"), firstValue(trade, {"tradeId", "id"}));
    return d;
}
