#include "core/trading/data_list/futures_open_order_classification.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_policy.h"

#include <QRegularExpression>

namespace {

using C = FuturesOpenOrderClassification;

bool flag(const QVariantMap &row, const char *key)
{
    return RowReaders::flag(row, QString::fromLatin1(key));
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
    const QString planType = C::upperOf(row, "planType");
    if (C::equalsAny(planType, {"TP", "SL"})
        || C::containsAny(planType, {"TAKE_PROFIT", "STOP_LOSS", "PROFIT", "LOSS"}))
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
    if (const std::optional<int> tab =
            OrderPolicies::of(RowReaders::upper(row.value(QStringLiteral("platform"))))->futuresOrderTab(row))
        return *tab;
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
    return index == kTakeProfitStopLoss ? splitTpSlRowsForDisplay(kept) : kept;
}

QList<QVariantMap> FuturesOpenOrderClassification::splitTpSlRowsForDisplay(const QList<QVariantMap> &rows)
{
    QList<QVariantMap> result;
    for (const QVariantMap &row : rows)
        result.append(OrderPolicies::of(RowReaders::upper(row.value(QStringLiteral("platform"))))
                          ->futuresTpSlRowsForDisplay(row));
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
    const bool algo = isAlgoRow(row);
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
           || (isAlgoRow(row) && RowReaders::toDouble(row.value(QStringLiteral("stopPrice"))) > 0);
}

bool FuturesOpenOrderClassification::isAlgoRow(const QVariantMap &row)
{
    return flag(row, "isAlgo") || flag(row, "isPlan");
}

bool FuturesOpenOrderClassification::isClosingRow(const QVariantMap &row)
{
    return flag(row, "reduceOnly") || flag(row, "closePosition");
}

std::optional<int> FuturesOpenOrderClassification::explicitTypeTab(const QVariantMap &row, const char *key)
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

bool FuturesOpenOrderClassification::labelHasKeyword(const QString &label, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString keyword = Translation::text(QString::fromLatin1(key)).toUpper();
        if (!keyword.isEmpty() && label.contains(keyword))
            return true;
    }
    return false;
}

bool FuturesOpenOrderClassification::containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

bool FuturesOpenOrderClassification::equalsAny(const QString &text, std::initializer_list<const char *> options)
{
    for (const char *option : options) {
        if (text == QLatin1String(option))
            return true;
    }
    return false;
}

QString FuturesOpenOrderClassification::upperOf(const QVariantMap &row, const char *key)
{
    return RowReaders::text(row.value(QString::fromLatin1(key))).toUpper();
}
