#include "core/trading/data_list/futures_open_order_classification.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"

#include <QRegularExpression>

#include <initializer_list>
#include <optional>

namespace {

using C = FuturesOpenOrderClassification;

QString upperOf(const QVariantMap &row, const char *key)
{
    return RowReaders::text(row.value(QString::fromLatin1(key))).toUpper();
}

bool flag(const QVariantMap &row, const char *key)
{
    return RowReaders::flag(row, QString::fromLatin1(key));
}

bool isAlgo(const QVariantMap &row)
{
    return flag(row, "isAlgo") || flag(row, "isPlan");
}

bool isClosing(const QVariantMap &row)
{
    return flag(row, "reduceOnly") || flag(row, "closePosition");
}

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

bool equalsAny(const QString &text, std::initializer_list<const char *> options)
{
    for (const char *option : options) {
        if (text == QLatin1String(option))
            return true;
    }
    return false;
}

// The upper-cased translation of a keyword; an empty translation matches nothing.
bool labelHasKeyword(const QString &label, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString keyword = Translation::text(QString::fromLatin1(key)).toUpper();
        if (!keyword.isEmpty() && label.contains(keyword))
            return true;
    }
    return false;
}

bool isSecondaryAlgoType(const QString &type)
{
    const QString upper = type.toUpper();
    return upper.contains(QLatin1String("TAKE_PROFIT")) || upper == QLatin1String("STOP")
           || upper == QLatin1String("STOP_MARKET");
}

// A TP or SL leg grouped with its entry order shows with the entry order.
bool isGroupedWithPrimaryOrder(const QVariantMap &row)
{
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (grouped.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant &member : grouped.toList()) {
        if (member.typeId() == QMetaType::QVariantMap
            && !isSecondaryAlgoType(RowReaders::text(member.toMap().value(QStringLiteral("type")))))
            return true;
    }
    return false;
}

std::optional<int> explicitTypeTab(const QVariantMap &row, const char *key)
{
    const QVariant value = row.value(QString::fromLatin1(key));
    if (RowReaders::isMissing(value))
        return std::nullopt;
    std::optional<int> index;
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        if (ok)
            index = parsed;
    } else if (const std::optional<double> number = RowReaders::number(value)) {
        index = int(*number);
    }
    if (index && *index >= 0 && *index <= 2)
        return index;
    return std::nullopt;
}

bool isStopLike(const QString &type)
{
    return type.contains(QLatin1String("TAKE_PROFIT")) || type.startsWith(QLatin1String("STOP"))
           || type.contains(QLatin1String("STOP_LOSS"));
}

int resolveBinance(const QVariantMap &row)
{
    const QString type = upperOf(row, "type");
    const bool algo = isAlgo(row);
    if (!algo && equalsAny(type, {"LIMIT", "MARKET"}))
        return C::kMarketLimit;
    const bool stopLike = isStopLike(type);
    if (algo && stopLike)
        return C::kConditional;
    if (stopLike)
        return isClosing(row) ? C::kTakeProfitStopLoss : C::kConditional;
    if (type.contains(QLatin1String("TRAILING")) || algo || C::isConditionalOrderLike(row))
        return C::kConditional;
    return C::isTpSlOrderLike(row) ? C::kTakeProfitStopLoss : C::kMarketLimit;
}

int resolveBybit(const QVariantMap &row)
{
    if (!isAlgo(row))
        return C::kMarketLimit;
    const QString planType = upperOf(row, "planType");
    const bool tpSl = containsAny(planType, {"TAKE_PROFIT", "STOP_LOSS", "PARTIALTAKEPROFIT", "PARTIALSTOPLOSS"})
                      || equalsAny(planType, {"TP", "SL"}) || C::isTpSlOrderLike(row);
    return tpSl && isClosing(row) ? C::kTakeProfitStopLoss : C::kConditional;
}

int resolveOkx(const QVariantMap &row)
{
    if (const auto tab = explicitTypeTab(row, "okxHistoryTypeTab"))
        return *tab;
    if (const auto tab = explicitTypeTab(row, "okxOpenOrderTypeTab"))
        return *tab;
    const bool okxAlgo = !RowReaders::firstNonEmptyText(row, {QStringLiteral("algoId"), QStringLiteral("clientAlgoId"),
                                                              QStringLiteral("algoClOrdId")})
                              .isEmpty()
                         || isAlgo(row);
    const QString label = upperOf(row, "typeLabel");
    const bool conditionalLabel = labelHasKeyword(label, {"conditional_keyword", "plan_keyword", "trigger_keyword"});
    const bool tpSlLabel = labelHasKeyword(label, {"take_profit_label", "stop_loss_label"});
    if (!okxAlgo && !conditionalLabel && !tpSlLabel)
        return C::kMarketLimit;
    const QString token = RowReaders::firstNonEmptyText(row, {QStringLiteral("algoOrdType"), QStringLiteral("planType"),
                                                              QStringLiteral("ordType"), QStringLiteral("type")})
                              .toLower();
    if (equalsAny(token, {"conditional", "oco"}))
        return C::kTakeProfitStopLoss;
    if (equalsAny(token, {"trigger", "move_order_stop", "twap", "chase", "iceberg"}) || conditionalLabel)
        return C::kConditional;
    if (tpSlLabel || flag(row, "isTpSl"))
        return C::kTakeProfitStopLoss;
    if (C::isConditionalOrderLike(row))
        return C::kConditional;
    if (C::isTpSlOrderLike(row))
        return C::kTakeProfitStopLoss;
    return okxAlgo ? C::kConditional : C::kMarketLimit;
}

int resolveHtx(const QVariantMap &row)
{
    if (const auto tab = explicitTypeTab(row, "htxHistoryTypeTab"))
        return *tab;
    const QString subType = upperOf(row, "algoSubType");
    const QVariant kindValue = row.contains(QStringLiteral("tpslOrderType"))
                                   ? row.value(QStringLiteral("tpslOrderType"))
                                   : row.value(QStringLiteral("tpsl_order_type"));
    const QString kind = RowReaders::text(kindValue).toLower();
    const double stop = RowReaders::toDouble(row.value(QStringLiteral("stopPrice")));
    const bool tpSl = flag(row, "isTpSl") || subType == QLatin1String("TPSL") || kind.contains(QLatin1String("tp"))
                      || kind.contains(QLatin1String("sl")) || C::extractOrderTakeProfitPrice(row) > 0
                      || C::extractOrderStopLossPrice(row) > 0;
    if (!tpSl && stop <= 0 && subType.trimmed().isEmpty())
        return C::kMarketLimit;
    if (!isAlgo(row))
        return C::kMarketLimit;
    if (tpSl)
        return C::kTakeProfitStopLoss;
    return subType == QLatin1String("TRIGGER") || stop > 0 ? C::kConditional : C::kMarketLimit;
}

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
    if (equalsAny(text, {"track", "track_plan", "mtpsl", "moving_plan"}))
        return QStringLiteral("moving_plan");
    return text;
}

int resolveBitget(const QVariantMap &row)
{
    if (!isAlgo(row))
        return C::kMarketLimit;
    const QString plan = normalizeBitgetPlanType(row.value(QStringLiteral("planType")));
    const QString rawPlan = normalizeBitgetPlanType(row.value(QStringLiteral("rawPlanType")));
    for (const QString &type : {plan, rawPlan}) {
        if (equalsAny(type, {"profit_plan", "loss_plan", "pos_profit", "pos_loss"}))
            return C::kTakeProfitStopLoss;
    }
    for (const QString &type : {plan, rawPlan}) {
        if (equalsAny(type, {"normal_plan", "moving_plan", "profit_loss"}))
            return C::kConditional;
    }
    if (C::isConditionalOrderLike(row))
        return C::kConditional;
    return C::isTpSlOrderLike(row) && isClosing(row) ? C::kTakeProfitStopLoss : C::kConditional;
}

// The first attached TP or SL price above 0, reading each map's first present key.
double attachedPrice(const QVariantMap &row, const QStringList &keys)
{
    const QVariant attached = row.value(QStringLiteral("attachAlgoOrds"));
    if (attached.typeId() != QMetaType::QVariantList)
        return 0;
    for (const QVariant &item : attached.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const double price = RowReaders::toDouble(RowReaders::firstPresent(item.toMap(), keys));
        if (price > 0)
            return price;
    }
    return 0;
}

bool usesStopPriceAsTpSl(const QVariantMap &row)
{
    if (RowReaders::isTruthy(row.value(QStringLiteral("reduceOnly")))
        || RowReaders::isTruthy(row.value(QStringLiteral("closePosition"))))
        return true;
    const QString planType = upperOf(row, "planType");
    if (equalsAny(planType, {"TP", "SL"}) || containsAny(planType, {"TAKE_PROFIT", "STOP_LOSS", "PROFIT", "LOSS"}))
        return true;
    const QVariant clientId = row.contains(QStringLiteral("clientAlgoId")) ? row.value(QStringLiteral("clientAlgoId"))
                                                                           : row.value(QStringLiteral("clientOrderId"));
    const QString id = RowReaders::text(clientId).trimmed().toLower();
    return id.endsWith(QLatin1String("_tp")) || id.endsWith(QLatin1String("_sl"));
}

double extractPrice(const QVariantMap &row, const QStringList &ownKeys, const QStringList &attachedKeys,
                    bool stopPriceMatchesType)
{
    const double own = RowReaders::toDouble(RowReaders::firstPresent(row, ownKeys));
    if (own > 0)
        return own;
    if (const double attached = attachedPrice(row, attachedKeys); attached > 0)
        return attached;
    const double stop = RowReaders::toDouble(row.value(QStringLiteral("stopPrice")));
    if (stop > 0 && stopPriceMatchesType && usesStopPriceAsTpSl(row))
        return stop;
    return 0;
}

QString okxLegLabel(const QVariantMap &row, bool takeProfit)
{
    const bool limit = RowReaders::text(row.value(QStringLiteral("typeLabel")))
                           .contains(Translation::text(QStringLiteral("limit_keyword")))
                       || upperOf(row, "type").contains(QLatin1String("LIMIT"))
                       || RowReaders::toDouble(row.value(QStringLiteral("price"))) > 0;
    return Translation::text(limit ? QStringLiteral("limit_label") : QStringLiteral("market_keyword"))
           + Translation::text(takeProfit ? QStringLiteral("take_profit") : QStringLiteral("stop_loss"));
}

} // namespace

int FuturesOpenOrderClassification::resolveFuturesOpenOrderType(const QVariantMap &row)
{
    if (flag(row, "isPendingModify") && row.contains(QStringLiteral("pendingOpenOrderTypeTab"))) {
        const int tab = int(RowReaders::toDouble(row.value(QStringLiteral("pendingOpenOrderTypeTab"))));
        if (tab >= 0 && tab < 3)
            return tab;
    }
    if (isGroupedWithPrimaryOrder(row))
        return kMarketLimit;
    const QString platform = RowReaders::upper(row.value(QStringLiteral("platform")));
    if (platform == QLatin1String("BINANCE"))
        return resolveBinance(row);
    if (platform == QLatin1String("BYBIT"))
        return resolveBybit(row);
    if (platform == QLatin1String("OKX"))
        return resolveOkx(row);
    if (platform == QLatin1String("HTX"))
        return resolveHtx(row);
    if (platform == QLatin1String("BITGET"))
        return resolveBitget(row);
    if (isTpSlOrderLike(row))
        return kTakeProfitStopLoss;
    return isConditionalOrderLike(row) ? kConditional : kMarketLimit;
}

QList<QVariantMap> FuturesOpenOrderClassification::filterFuturesOpenOrdersByType(const QList<QVariantMap> &rows,
                                                                                 int index)
{
    QList<QVariantMap> kept;
    for (const QVariantMap &row : rows) {
        if (resolveFuturesOpenOrderType(row) == index)
            kept.append(row);
    }
    return index == kTakeProfitStopLoss ? splitOkxTpSlRowsForDisplay(kept) : kept;
}

QList<QVariantMap> FuturesOpenOrderClassification::splitOkxTpSlRowsForDisplay(const QList<QVariantMap> &rows)
{
    QList<QVariantMap> result;
    for (const QVariantMap &row : rows) {
        const double tp = extractOrderTakeProfitPrice(row);
        const double sl = extractOrderStopLossPrice(row);
        if (RowReaders::upper(row.value(QStringLiteral("platform"))) != QLatin1String("OKX") || (tp <= 0 && sl <= 0)) {
            result.append(row);
            continue;
        }
        const QString id = RowReaders::text(row.contains(QStringLiteral("orderId"))
                                                ? row.value(QStringLiteral("orderId"))
                                                : row.value(QStringLiteral("algoId")));
        const auto leg = [&](bool takeProfit, double price) {
            QVariantMap copy = row;
            copy.insert(QStringLiteral("takeProfitPrice"), takeProfit ? price : 0.0);
            copy.insert(QStringLiteral("stopLossPrice"), takeProfit ? 0.0 : price);
            copy.insert(QStringLiteral("stopPrice"), price);
            copy.insert(QStringLiteral("typeLabel"), okxLegLabel(row, takeProfit));
            copy.insert(QStringLiteral("okxTpSlSplitLeg"), takeProfit ? QStringLiteral("TP") : QStringLiteral("SL"));
            copy.insert(QStringLiteral("okxTpSlSplitKey"),
                        id + (takeProfit ? QStringLiteral("_tp") : QStringLiteral("_sl")));
            result.append(copy);
        };
        if (tp > 0)
            leg(true, tp);
        if (sl > 0)
            leg(false, sl);
    }
    return result;
}

double FuturesOpenOrderClassification::extractOrderTakeProfitPrice(const QVariantMap &row)
{
    return extractPrice(row,
                        {QStringLiteral("takeProfitPrice"), QStringLiteral("tpOrdPx"), QStringLiteral("tpTriggerPx")},
                        {QStringLiteral("tpOrdPx"), QStringLiteral("tpTriggerPx"), QStringLiteral("takeProfit"),
                         QStringLiteral("tpPx")},
                        upperOf(row, "type").contains(QLatin1String("TAKE_PROFIT")));
}

double FuturesOpenOrderClassification::extractOrderStopLossPrice(const QVariantMap &row)
{
    const QString type = upperOf(row, "type");
    return extractPrice(row,
                        {QStringLiteral("stopLossPrice"), QStringLiteral("slOrdPx"), QStringLiteral("slTriggerPx")},
                        {QStringLiteral("slTriggerPx"), QStringLiteral("slOrdPx"), QStringLiteral("stopLoss"),
                         QStringLiteral("slPx")},
                        type == QLatin1String("STOP") || type == QLatin1String("STOP_MARKET"));
}

bool FuturesOpenOrderClassification::isTpSlOrderLike(const QVariantMap &row)
{
    const QString type = upperOf(row, "type");
    const bool algo = isAlgo(row);
    if (!algo && equalsAny(type, {"MARKET", "LIMIT"}))
        return false;
    if (type.contains(QLatin1String("TAKE_PROFIT")) || equalsAny(type, {"STOP", "STOP_MARKET"})
        || type.contains(QLatin1String("STOP_LOSS")))
        return true;
    const QString planType = upperOf(row, "planType");
    if (equalsAny(planType, {"TP", "SL"}) || containsAny(planType, {"TAKE_PROFIT", "STOP_LOSS", "PROFIT", "LOSS"}))
        return true;
    const QString clientAlgoId = RowReaders::text(row.value(QStringLiteral("clientAlgoId"))).toLower().trimmed();
    if (clientAlgoId.endsWith(QLatin1String("_tp")) || clientAlgoId.endsWith(QLatin1String("_sl")))
        return true;
    if (labelHasKeyword(upperOf(row, "typeLabel"), {"take_profit_label", "stop_loss_label"}))
        return true;
    return algo && (extractOrderTakeProfitPrice(row) > 0 || extractOrderStopLossPrice(row) > 0);
}

bool FuturesOpenOrderClassification::isConditionalOrderLike(const QVariantMap &row)
{
    const QString type = upperOf(row, "type");
    const QString planType = upperOf(row, "planType");
    return containsAny(type, {"TRIGGER", "CONDITION"}) || containsAny(planType, {"PLAN", "TRIGGER", "CONDITION"})
           || labelHasKeyword(upperOf(row, "typeLabel"), {"conditional_keyword", "plan_keyword", "trigger_keyword"})
           || (isAlgo(row) && RowReaders::toDouble(row.value(QStringLiteral("stopPrice"))) > 0);
}
