#include "exchanges/bybit/orders/bybit_rows.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "framework/clock.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Keys = QStringList;

QString upper(const QVariant &value)
{
    return BybitRows::text(value).toUpper();
}

QString upperTrimmed(const QVariant &value)
{
    return BybitRows::text(value).trimmed().toUpper();
}

double number(const QVariantMap &row, const QString &key)
{
    return BybitRows::toDouble(row.value(key));
}

double firstNumber(const QVariantMap &row, const QStringList &keys)
{
    return BybitRows::toDouble(BybitRows::firstPresent(row, keys));
}

// The value under a key, or "" when it is absent or null.
QVariant valueOrEmpty(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    return BybitRows::isMissing(value) ? QVariant(QString()) : value;
}

qint64 firstPositiveOf(const QVariantMap &row, const QStringList &keys)
{
    QVariantList values;
    for (const QString &key : keys)
        values.append(row.value(key));
    return BybitRows::firstPositiveInt(values);
}

// A number or numeric text; none for anything else.
std::optional<double> parsed(const QVariant &value)
{
    if (BybitRows::isNumber(value))
        return value.toDouble();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const double result = value.toString().trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return result;
}

QString labelOfStatus(const QString &status)
{
    const QString s = status.toUpper();
    if (s.contains(QLatin1String("PARTIALLY")))
        return i18n(QStringLiteral("partially_filled_label"));
    if (s.contains(QLatin1String("FILLED")))
        return i18n(QStringLiteral("fully_filled_label"));
    if (s.contains(QLatin1String("DEACTIVATED")) || s.contains(QLatin1String("CANCEL")))
        return i18n(QStringLiteral("canceled_label"));
    if (s.contains(QLatin1String("REJECT")))
        return i18n(QStringLiteral("rejected_label"));
    if (s.contains(QLatin1String("EXPIRE")))
        return i18n(QStringLiteral("expired_label"));
    if (s.contains(QLatin1String("TRIGGER")))
        return i18n(QStringLiteral("triggered_label"));
    return i18n(QStringLiteral("new_label"));
}

// Quote size of a spot order: the exchange's value fields first, else size
// times the price (the trigger price for a stop order without a price).
double quoteSize(const QVariantMap &row, const QStringList &valueKeys, double size, double referencePrice)
{
    const double reported = firstNumber(row, valueKeys);
    if (reported > 0)
        return reported;
    return size > 0 && referencePrice > 0 ? size * referencePrice : 0.0;
}

// The 31 keys that the REST and the stream spot order rows share; they
// differ in how "symbol", "time", the ids, "planType" and "isPlan" are read.
QVariantMap spotOrderRow(const QVariantMap &r, bool fromStream)
{
    const QString orderType = upper(r.value(QStringLiteral("orderType")));
    const QString stopOrderType = upper(r.value(QStringLiteral("stopOrderType")));
    const QString orderFilter = upper(r.value(QStringLiteral("orderFilter")));
    const double trigger = firstNumber(r, {QStringLiteral("triggerPrice"), QStringLiteral("stopPx")});
    const double price = number(r, QStringLiteral("price"));
    const double qty = number(r, QStringLiteral("qty"));
    const double executed = number(r, QStringLiteral("cumExecQty"));
    const double reference = price > 0 ? price : trigger;
    const QString status = BybitRows::normalizeSpotStatus(r.value(QStringLiteral("orderStatus")));
    const QVariant symbol = r.value(QStringLiteral("symbol"));

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), fromStream ? symbol : QVariant(BybitRows::text(symbol)));
    row.insert(QStringLiteral("side"), upper(r.value(QStringLiteral("side"))));
    row.insert(QStringLiteral("type"), orderType);
    row.insert(QStringLiteral("typeLabel"), BybitRows::spotTypeLabel(orderFilter, orderType, stopOrderType));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("executedQty"), executed);
    row.insert(QStringLiteral("filledQty"), executed);
    row.insert(QStringLiteral("quoteQty"),
               quoteSize(r,
                         {QStringLiteral("orderValue"), QStringLiteral("cumExecValue"), QStringLiteral("leavesValue")},
                         qty, reference));
    row.insert(QStringLiteral("quoteExecutedQty"),
               quoteSize(r, {QStringLiteral("cumExecValue"), QStringLiteral("execValue")}, executed, reference));
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("takeProfitPrice"), number(r, QStringLiteral("takeProfit")));
    row.insert(QStringLiteral("stopLossPrice"), number(r, QStringLiteral("stopLoss")));
    for (const char *key : {"tpOrderType", "slOrderType", "tpTriggerBy", "slTriggerBy", "triggerBy"})
        row.insert(QLatin1String(key), valueOrEmpty(r, QLatin1String(key)));
    row.insert(QStringLiteral("tpLimitPrice"), number(r, QStringLiteral("tpLimitPrice")));
    row.insert(QStringLiteral("slLimitPrice"), number(r, QStringLiteral("slLimitPrice")));
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), labelOfStatus(status));
    const QStringList timeKeys = fromStream ? QStringList{QStringLiteral("updatedTime"), QStringLiteral("createdTime"),
                                                          QStringLiteral("ts")}
                                            : QStringList{QStringLiteral("updatedTime"), QStringLiteral("createdTime")};
    row.insert(QStringLiteral("time"), BybitRows::toInt(BybitRows::firstPresent(r, timeKeys)));
    if (fromStream) {
        row.insert(QStringLiteral("orderId"), r.value(QStringLiteral("orderId")));
        row.insert(QStringLiteral("clientOrderId"), r.value(QStringLiteral("orderLinkId")));
    } else {
        row.insert(QStringLiteral("orderId"), valueOrEmpty(r, QStringLiteral("orderId")));
        row.insert(QStringLiteral("clientOrderId"), BybitRows::text(r.value(QStringLiteral("orderLinkId"))).trimmed());
    }
    row.insert(QStringLiteral("orderFilter"), valueOrEmpty(r, QStringLiteral("orderFilter")));
    row.insert(QStringLiteral("triggerDirection"), BybitRows::toInt(r.value(QStringLiteral("triggerDirection"))));
    bool plan = false;
    if (fromStream) {
        const QVariant planType = BybitRows::firstPresent(r, {QStringLiteral("stopOrderType"),
                                                              QStringLiteral("orderFilter")});
        row.insert(QStringLiteral("planType"), BybitRows::isMissing(planType) ? QVariant(QString()) : planType);
        plan = BybitRows::isSpotPlanRaw(r, orderType, trigger);
    } else {
        row.insert(QStringLiteral("planType"), stopOrderType.isEmpty() ? orderFilter : stopOrderType);
        plan = trigger > 0 || (!stopOrderType.isEmpty() && stopOrderType != QLatin1String("UNKNOWN"))
               || orderFilter == QLatin1String("TPSLORDER") || orderFilter == QLatin1String("STOPORDER");
    }
    row.insert(QStringLiteral("isPlan"), plan);
    row.insert(QStringLiteral("isAlgo"), plan);
    return row;
}

QVariantMap spotTradeRow(const QVariantMap &r, bool fromStream)
{
    const double qty = firstNumber(r, {QStringLiteral("execQty"), QStringLiteral("execSize")});
    const double price = number(r, QStringLiteral("execPrice"));
    const QString orderType = upper(r.value(QStringLiteral("orderType")));
    QVariantMap row;
    const QVariant symbol = r.value(QStringLiteral("symbol"));
    row.insert(QStringLiteral("symbol"), fromStream ? symbol : QVariant(BybitRows::text(symbol)));
    row.insert(QStringLiteral("side"), upper(r.value(QStringLiteral("side"))));
    row.insert(QStringLiteral("type"), orderType);
    if (fromStream || !orderType.isEmpty())
        row.insert(QStringLiteral("typeLabel"),
                   BybitRows::spotTypeLabel(BybitRows::text(r.value(QStringLiteral("orderFilter"))), orderType,
                                            upper(r.value(QStringLiteral("stopOrderType")))));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), quoteSize(r, {QStringLiteral("execValue")}, qty, price > 0 ? price : 0.0));
    row.insert(QStringLiteral("fee"), firstNumber(r, {QStringLiteral("execFee"), QStringLiteral("fee")}));
    const QVariant feeAsset = BybitRows::firstPresent(r, {QStringLiteral("feeToken"), QStringLiteral("feeCurrency"),
                                                          QStringLiteral("feeCoin"), QStringLiteral("feeCcy")});
    row.insert(QStringLiteral("feeAsset"), BybitRows::isMissing(feeAsset) ? QVariant(QString()) : feeAsset);
    const QStringList timeKeys = fromStream ? QStringList{QStringLiteral("execTime"), QStringLiteral("createdTime"),
                                                          QStringLiteral("ts")}
                                            : QStringList{QStringLiteral("execTime"), QStringLiteral("createdTime")};
    row.insert(QStringLiteral("time"), BybitRows::toInt(BybitRows::firstPresent(r, timeKeys)));
    row.insert(QStringLiteral("orderId"),
               fromStream ? r.value(QStringLiteral("orderId")) : valueOrEmpty(r, QStringLiteral("orderId")));
    row.insert(QStringLiteral("tradeId"),
               fromStream ? r.value(QStringLiteral("execId")) : valueOrEmpty(r, QStringLiteral("execId")));
    return row;
}

// The keys every futures row begins with.
QVariantMap futuresRowHead(const QString &symbol, const QString &category, const QString &side,
                           const QString &positionSide)
{
    return {{QStringLiteral("symbol"), symbol},
            {QStringLiteral("productType"), category.toUpper()},
            {QStringLiteral("marginCoin"), category == QLatin1String("linear") ? QStringLiteral("USDT") : QString()},
            {QStringLiteral("side"), side},
            {QStringLiteral("positionSide"), positionSide}};
}

} // namespace

// ---- Lenient readers ----

bool BybitRows::isMissing(const QVariant &value)
{
    return RowReaders::isMissing(value);
}

bool BybitRows::isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

double BybitRows::toDouble(const QVariant &value)
{
    const std::optional<double> result = parsed(value);
    // "NaN" and "Infinity" parse as text but are no price.
    return result && std::isfinite(*result) ? *result : 0.0;
}

qint64 BybitRows::toInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong raw = value.toULongLong();
        return raw > qulonglong(std::numeric_limits<qint64>::max()) ? 0 : qint64(raw);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double raw = value.toDouble();
        // Beyond 2^63 there is no integer to truncate to.
        return std::isfinite(raw) && std::abs(raw) < 9.2e18 ? static_cast<qint64>(std::trunc(raw)) : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 result = value.toString().trimmed().toLongLong(&ok);
        return ok ? result : 0;
    }
    default:
        return 0;
    }
}

bool BybitRows::toBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::QString) {
        const QString lower = value.toString().toLower();
        return lower == QLatin1String("true") || lower == QLatin1String("1") || lower == QLatin1String("yes");
    }
    return false;
}

QString BybitRows::text(const QVariant &value)
{
    if (isMissing(value))
        return {};
    if (value.typeId() == QMetaType::Double) {
        const double raw = value.toDouble();
        if (std::isfinite(raw) && raw == std::trunc(raw) && std::abs(raw) < 9.0e15)
            return QString::number(static_cast<qint64>(raw));
        return QString::number(raw, 'g', QLocale::FloatingPointShortest);
    }
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return {};
    return value.toString();
}

QVariant BybitRows::firstPresent(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::firstPresent(row, keys);
}

qint64 BybitRows::firstPositiveInt(const QVariantList &values)
{
    for (const QVariant &value : values)
        if (const qint64 result = toInt(value); result > 0)
            return result;
    return 0;
}

std::optional<QVariantMap> BybitRows::asMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

QList<QVariantMap> BybitRows::objectsOf(const QVariant &value)
{
    if (const std::optional<QVariantMap> single = asMap(value))
        return {*single};
    QList<QVariantMap> rows;
    if (value.typeId() != QMetaType::QVariantList)
        return rows;
    for (const QVariant &item : value.toList())
        if (const std::optional<QVariantMap> map = asMap(item))
            rows.append(*map);
    return rows;
}

// ---- Futures rows ----

bool BybitRows::isPerpetual(const QString &symbol)
{
    return !symbol.toUpper().contains(QLatin1Char('_'));
}

QString BybitRows::resolvePositionSide(qint64 positionIdx, const QString &upperSide)
{
    switch (positionIdx) {
    case 0:
        return QStringLiteral("BOTH");
    case 1:
        return QStringLiteral("LONG");
    case 2:
        return QStringLiteral("SHORT");
    default:
        break;
    }
    if (upperSide == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (upperSide == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return {};
}

QString BybitRows::resolvePlanKind(const QString &positionSide, const QString &side, const QString &stopOrderType,
                                   qint64 triggerDirection, double stopLossPrice, double takeProfitPrice)
{
    if (takeProfitPrice > 0 && !(stopLossPrice > 0))
        return QStringLiteral("tp");
    if (stopLossPrice > 0 && !(takeProfitPrice > 0))
        return QStringLiteral("sl");
    const QString stopType = stopOrderType.toUpper();
    if (stopType.contains(QLatin1String("TAKE")) || stopType.contains(QLatin1String("PROFIT")))
        return QStringLiteral("tp");
    if (stopType.contains(QLatin1String("STOP_LOSS")) || stopType.contains(QLatin1String("LOSS")))
        return QStringLiteral("sl");
    if (triggerDirection != 1 && triggerDirection != 2)
        return {};
    const bool rising = triggerDirection == 1;
    const QString position = positionSide.toUpper();
    // A long closes above its entry for profit, a short below.
    if (position == QLatin1String("LONG"))
        return rising ? QStringLiteral("tp") : QStringLiteral("sl");
    if (position == QLatin1String("SHORT"))
        return rising ? QStringLiteral("sl") : QStringLiteral("tp");
    const QString closingSide = side.toUpper();
    if (closingSide == QLatin1String("SELL"))
        return rising ? QStringLiteral("tp") : QStringLiteral("sl");
    if (closingSide == QLatin1String("BUY"))
        return rising ? QStringLiteral("sl") : QStringLiteral("tp");
    return {};
}

QString BybitRows::orderStatusLabel(const QString &status)
{
    return labelOfStatus(status);
}

QString BybitRows::orderTypeLabel(bool plan, const QString &orderType, const QString &planKind)
{
    const bool limit = orderType.toLower().contains(QLatin1String("limit"));
    const auto pick = [limit](const char *limitKey, const char *otherKey) {
        return i18n(QLatin1String(limit ? limitKey : otherKey));
    };
    if (!plan)
        return pick("limit_entrust_label", "market_entrust_label");
    const QString kind = planKind.toLower();
    if (kind == QLatin1String("tp"))
        return pick("take_profit_limit_label", "take_profit_market_label");
    if (kind == QLatin1String("sl"))
        return pick("stop_loss_limit_label", "stop_loss_market_label");
    return pick("plan_limit_label", "plan_market_label");
}

bool BybitRows::isActiveOrderStatus(const QString &status)
{
    const QString s = status.toUpper();
    if (s == QLatin1String("PARTIALLYFILLED") || s == QLatin1String("PARTIALLY_FILLED"))
        return true;
    for (const char *ended : {"DEACTIVATED", "CANCEL", "FILLED", "REJECT", "EXPIRE"})
        if (s.contains(QLatin1String(ended)))
            return false;
    return true;
}

QString BybitRows::resolveCancelCategory(const QString &category)
{
    const QString lower = category.toLower();
    if (lower.contains(QLatin1String("inverse")) || lower.contains(QLatin1String("coin")))
        return QStringLiteral("inverse");
    if (lower.contains(QLatin1String("spot")))
        return QStringLiteral("spot");
    if (lower.contains(QLatin1String("option")))
        return QStringLiteral("option");
    return QStringLiteral("linear");
}

QVariantMap BybitRows::mapFuturesPosition(const QVariantMap &r, const QString &category)
{
    const QString symbol = text(r.value(QStringLiteral("symbol")));
    const QString side = upper(r.value(QStringLiteral("side")));
    const double unrealized = firstNumber(r, {QStringLiteral("unrealisedPnl"), QStringLiteral("unrealizedPnl")});
    const double initial = firstNumber(r, {QStringLiteral("positionIM"), QStringLiteral("positionIMByMp"),
                                           QStringLiteral("im")});
    const double maint = firstNumber(r, {QStringLiteral("positionMM"), QStringLiteral("positionMMByMp"),
                                         QStringLiteral("mm")});
    const double margin = initial > 0 ? initial : 0.0;
    const QVariant tradeMode = r.value(QStringLiteral("tradeMode"));
    const bool isolated = text(firstPresent(r, {QStringLiteral("tradeMode"), QStringLiteral("marginMode")})).toLower()
                              == QLatin1String("isolated")
                          || toInt(tradeMode) == 1;
    const double marginBalance = isolated ? margin + unrealized : 0.0;
    const double mark = firstNumber(r, {QStringLiteral("markPrice"), QStringLiteral("markPx"),
                                        QStringLiteral("lastPrice")});

    QVariantMap row = futuresRowHead(symbol, category, side,
                                     resolvePositionSide(toInt(r.value(QStringLiteral("positionIdx"))), side));
    row.insert(QStringLiteral("qty"), std::abs(number(r, QStringLiteral("size"))));
    row.insert(QStringLiteral("openAvgPrice"),
               firstNumber(r, {QStringLiteral("avgPrice"), QStringLiteral("entryPrice")}));
    row.insert(QStringLiteral("closePrice"),
               firstNumber(r, {QStringLiteral("liqPrice"), QStringLiteral("liquidationPrice")}));
    row.insert(QStringLiteral("markPrice"), mark);
    row.insert(QStringLiteral("currentPrice"), mark);
    row.insert(QStringLiteral("unrealizedPnl"), unrealized);
    row.insert(QStringLiteral("pnlRatio"), margin > 0 ? unrealized / margin * 100 : 0.0);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("marginBalance"), marginBalance);
    row.insert(QStringLiteral("maintMargin"), maint);
    row.insert(QStringLiteral("initialMargin"), initial);
    row.insert(QStringLiteral("notional"),
               firstNumber(r, {QStringLiteral("positionValue"), QStringLiteral("positionBalance")}));
    row.insert(QStringLiteral("marginRatio"), marginBalance > 0 ? maint / marginBalance : 0.0);
    row.insert(QStringLiteral("leverage"),
               firstNumber(r, {QStringLiteral("leverage"), QStringLiteral("realLeverage")}));
    row.insert(QStringLiteral("marginType"), isolated ? QStringLiteral("ISOLATED") : QStringLiteral("CROSS"));
    row.insert(QStringLiteral("isPerpetual"), isPerpetual(symbol));
    row.insert(QStringLiteral("takeProfitPrice"), number(r, QStringLiteral("takeProfit")));
    row.insert(QStringLiteral("stopLossPrice"), number(r, QStringLiteral("stopLoss")));
    row.insert(QStringLiteral("openTime"),
               firstPositiveInt({firstPresent(r, {QStringLiteral("createdTime"), QStringLiteral("cTime"),
                                                  QStringLiteral("openTime")}),
                                 firstPresent(r, {QStringLiteral("updatedTime"), QStringLiteral("uTime")})}));
    row.insert(QStringLiteral("time"),
               firstPositiveInt({firstPresent(r, {QStringLiteral("updatedTime"), QStringLiteral("uTime"),
                                                  QStringLiteral("createdTime"), QStringLiteral("cTime")})}));
    return row;
}

QVariantMap BybitRows::mapFuturesOrder(const QVariantMap &r, const QString &category, bool withAvgPrice)
{
    const QString symbol = text(r.value(QStringLiteral("symbol")));
    const QString side = upper(r.value(QStringLiteral("side")));
    const QString positionSide = resolvePositionSide(toInt(r.value(QStringLiteral("positionIdx"))), side);
    const QString orderType = text(r.value(QStringLiteral("orderType")));
    const QString stopOrderType = text(r.value(QStringLiteral("stopOrderType")));
    const qint64 direction = toInt(r.value(QStringLiteral("triggerDirection")));
    const double trigger = number(r, QStringLiteral("triggerPrice"));
    const bool plan = trigger > 0 || (!stopOrderType.isEmpty() && stopOrderType.toUpper() != QLatin1String("UNKNOWN"));
    const bool reduceOnly = toBool(r.value(QStringLiteral("reduceOnly")));
    const bool closeOnTrigger = toBool(r.value(QStringLiteral("closeOnTrigger")));
    double takeProfit = number(r, QStringLiteral("takeProfit"));
    double stopLoss = number(r, QStringLiteral("stopLoss"));
    // A closing conditional order without its own levels is the position's
    // take-profit or stop-loss at its trigger price.
    if ((reduceOnly || closeOnTrigger) && trigger > 0 && !(takeProfit > 0) && !(stopLoss > 0)) {
        const QString kind = resolvePlanKind(positionSide, side, stopOrderType, direction, stopLoss, takeProfit);
        if (kind == QLatin1String("tp"))
            takeProfit = trigger;
        else if (kind == QLatin1String("sl"))
            stopLoss = trigger;
    }
    const QString kind = resolvePlanKind(positionSide, side, stopOrderType, direction, stopLoss, takeProfit);
    const QString status = text(
        firstPresent(r, {QStringLiteral("orderStatus"), QStringLiteral("status"), QStringLiteral("order_state")}));
    const qint64 openTime = firstPositiveOf(r, {QStringLiteral("createdTime"), QStringLiteral("cTime"),
                                                QStringLiteral("createTime"), QStringLiteral("createdAt"),
                                                QStringLiteral("transactTime")});
    qint64 time = openTime;
    if (time <= 0)
        time = firstPositiveOf(r,
                               {QStringLiteral("updatedTime"), QStringLiteral("uTime"), QStringLiteral("updateTime"),
                                QStringLiteral("updatedAt"), QStringLiteral("createdTime"), QStringLiteral("cTime")});
    if (time <= 0)
        time = Clock::current().nowMs();

    QVariantMap row = futuresRowHead(symbol, category, side, positionSide);
    row.insert(QStringLiteral("type"), orderType.toUpper());
    row.insert(QStringLiteral("typeLabel"), orderTypeLabel(plan, orderType, kind));
    row.insert(QStringLiteral("isAlgo"), plan);
    row.insert(QStringLiteral("isPlan"), plan);
    row.insert(QStringLiteral("planType"), kind == QLatin1String("tp")   ? QStringLiteral("take_profit")
                                           : kind == QLatin1String("sl") ? QStringLiteral("stop_loss")
                                                                         : stopOrderType);
    row.insert(QStringLiteral("reduceOnly"), reduceOnly);
    row.insert(QStringLiteral("closePosition"), closeOnTrigger || reduceOnly);
    row.insert(QStringLiteral("price"), number(r, QStringLiteral("price")));
    row.insert(QStringLiteral("qty"), number(r, QStringLiteral("qty")));
    row.insert(QStringLiteral("executedQty"), number(r, QStringLiteral("cumExecQty")));
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("triggerDirection"), direction);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("status"), status.toUpper());
    row.insert(QStringLiteral("statusLabel"), orderStatusLabel(status));
    row.insert(QStringLiteral("openTime"), openTime);
    row.insert(QStringLiteral("time"), time);
    row.insert(QStringLiteral("orderId"), valueOrEmpty(r, QStringLiteral("orderId")));
    row.insert(QStringLiteral("clientOrderId"), valueOrEmpty(r, QStringLiteral("orderLinkId")));
    row.insert(QStringLiteral("timeInForce"), valueOrEmpty(r, QStringLiteral("timeInForce")));
    row.insert(QStringLiteral("isPerpetual"), isPerpetual(symbol));
    row.insert(QStringLiteral("leverage"), number(r, QStringLiteral("leverage")));
    row.insert(QStringLiteral("marginType"), QString());
    if (withAvgPrice)
        row.insert(QStringLiteral("avgPrice"), number(r, QStringLiteral("avgPrice")));
    return row;
}

QVariantMap BybitRows::mapFuturesPositionHistory(const QVariantMap &r, const QString &category,
                                                 const QString &settleCoin)
{
    const QString symbol = text(r.value(QStringLiteral("symbol")));
    const QVariant recordCoin = r.value(QStringLiteral("settleCoin"));
    QString coin = (isMissing(recordCoin) ? settleCoin : text(recordCoin)).trimmed().toUpper();
    if (coin.isEmpty() && category.toLower() == QLatin1String("linear")) {
        const QString upperSymbol = symbol.toUpper();
        if (upperSymbol.contains(QLatin1String("USDC")))
            coin = QStringLiteral("USDC");
        else if (upperSymbol.contains(QLatin1String("USDT")))
            coin = QStringLiteral("USDT");
    }
    const QString side = upper(r.value(QStringLiteral("side")));
    const double qty = std::abs(
        firstNumber(r, {QStringLiteral("closedSize"), QStringLiteral("qty"), QStringLiteral("size")}));
    const double entry = number(r, QStringLiteral("avgEntryPrice"));
    const double pnl = number(r, QStringLiteral("closedPnl"));
    const double reportedNotional = firstNumber(r, {QStringLiteral("cumEntryValue"), QStringLiteral("entryValue"),
                                                    QStringLiteral("openValue")});
    const double notional = reportedNotional > 0 ? reportedNotional : entry * qty;
    const double leverage = number(r, QStringLiteral("leverage"));
    const double margin = leverage > 0 ? notional / leverage : 0.0;
    const double ratio = margin > 0 ? pnl / margin * 100 : notional > 0 ? pnl / notional * 100 : 0.0;

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("productType"), category.toUpper());
    row.insert(QStringLiteral("marginCoin"), coin);
    row.insert(QStringLiteral("settleCoin"), coin);
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"),
               side == QLatin1String("BUY") ? QStringLiteral("LONG") : QStringLiteral("SHORT"));
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("openAvgPrice"), entry);
    row.insert(QStringLiteral("closePrice"), number(r, QStringLiteral("avgExitPrice")));
    row.insert(QStringLiteral("unrealizedPnl"), pnl);
    row.insert(QStringLiteral("realizedPnl"), pnl);
    row.insert(QStringLiteral("notional"), notional);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("pnlRatio"), ratio);
    row.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("fully_closed_label")));
    row.insert(QStringLiteral("openTime"), toInt(r.value(QStringLiteral("createdTime"))));
    row.insert(QStringLiteral("closeTime"), toInt(r.value(QStringLiteral("updatedTime"))));
    row.insert(QStringLiteral("orderId"), valueOrEmpty(r, QStringLiteral("orderId")));
    row.insert(QStringLiteral("isPerpetual"), isPerpetual(symbol));
    row.insert(QStringLiteral("leverage"), leverage);
    return row;
}

// ---- Spot rows ----

QString BybitRows::normalizeSpotStatus(const QVariant &status)
{
    const QString s = text(status).trimmed().toUpper();
    if (s == QLatin1String("PARTIALLYFILLED"))
        return QStringLiteral("PARTIALLY_FILLED");
    if (s == QLatin1String("CANCELLED"))
        return QStringLiteral("CANCELED");
    return s;
}

bool BybitRows::isActiveSpotStatus(const QVariant &status)
{
    static const QStringList active{QStringLiteral("NEW"), QStringLiteral("PARTIALLY_FILLED"),
                                    QStringLiteral("UNTRIGGERED"), QStringLiteral("TRIGGERED")};
    return active.contains(normalizeSpotStatus(status));
}

QString BybitRows::spotTypeLabel(const QString &orderFilter, const QString &orderType, const QString &stopOrderType)
{
    const QString type = orderType.trimmed().toUpper();
    if (type.isEmpty())
        return QStringLiteral("--");
    const QString stop = stopOrderType.toUpper();
    const QString filter = orderFilter.trimmed().toUpper();
    const bool limit = type == QLatin1String("LIMIT");
    const auto pick = [limit](const char *limitKey, const char *otherKey) {
        return i18n(QLatin1String(limit ? limitKey : otherKey));
    };
    const bool takeProfit = stop.contains(QLatin1String("TAKE_PROFIT"));
    const bool stopLoss = stop.contains(QLatin1String("STOP_LOSS"));
    if ((takeProfit && stopLoss) || (!takeProfit && !stopLoss && filter == QLatin1String("TPSLORDER")))
        return pick("limit_take_profit_stop_loss_label", "market_take_profit_stop_loss_label");
    if (takeProfit)
        return pick("take_profit_limit_label", "take_profit_market_label");
    if (stopLoss)
        return pick("stop_loss_limit_label", "stop_loss_market_label");
    if (filter == QLatin1String("STOPORDER"))
        return pick("conditional_limit_order_label", "conditional_market_order_label");
    return pick("limit_label", "market_label");
}

QVariantMap BybitRows::mapSpotOrder(const QVariantMap &r)
{
    QVariantMap row = spotOrderRow(r, false);
    const QString parentId = text(r.value(QStringLiteral("parentOrderId"))).trimmed();
    const QString parentLinkId = text(r.value(QStringLiteral("parentOrderLinkId"))).trimmed();
    const QString createType = text(r.value(QStringLiteral("createType"))).trimmed();
    const QString linkId = row.value(QStringLiteral("clientOrderId")).toString().toLower();
    const QString upperCreate = createType.toUpper();
    const bool tpSl = !parentId.isEmpty() || !parentLinkId.isEmpty() || linkId.endsWith(QLatin1String("_tp"))
                      || linkId.endsWith(QLatin1String("_sl")) || upperCreate.contains(QLatin1String("TAKEPROFIT"))
                      || upperCreate.contains(QLatin1String("STOPLOSS"));
    row.insert(QStringLiteral("isTpSl"), tpSl);
    row.insert(QStringLiteral("parentOrderId"), parentId);
    row.insert(QStringLiteral("parentOrderLinkId"), parentLinkId);
    row.insert(QStringLiteral("createType"), createType);
    return row;
}

QVariantMap BybitRows::mapSpotTrade(const QVariantMap &r)
{
    return spotTradeRow(r, false);
}

QVariantMap BybitRows::mapSpotOrderFromWs(const QVariantMap &r)
{
    return spotOrderRow(r, true);
}

QVariantMap BybitRows::mapSpotTradeFromWs(const QVariantMap &r)
{
    return spotTradeRow(r, true);
}

bool BybitRows::isSpotPlanRaw(const QVariantMap &r, const QString &upperOrderType, double triggerPrice)
{
    if (triggerPrice > 0)
        return true;
    const QString stop = upperTrimmed(r.value(QStringLiteral("stopOrderType")));
    if (!stop.isEmpty() && stop != QLatin1String("UNKNOWN"))
        return true;
    const QString filter = upperTrimmed(r.value(QStringLiteral("orderFilter")));
    return filter == QLatin1String("TPSLORDER") || filter == QLatin1String("STOPORDER")
           || upperOrderType.contains(QLatin1String("STOP"));
}

// ---- Stream positions ----

QString BybitRows::positionKey(const QVariant &positionSide, const QVariant &side, const QVariant &symbol)
{
    const QString position = upper(positionSide);
    const QString token = position == QLatin1String("LONG")    ? QStringLiteral("BUY")
                          : position == QLatin1String("SHORT") ? QStringLiteral("SELL")
                                                               : upper(side);
    return upper(symbol) + QLatin1Char('|') + token;
}

QVariantMap BybitRows::mergeStreamedPosition(const QVariantMap &streamed, const std::optional<QVariantMap> &current)
{
    if (!current)
        return streamed;
    QVariantMap merged = *current;
    for (auto it = streamed.cbegin(); it != streamed.cend(); ++it)
        merged.insert(it.key(), it.value());
    for (const char *key : {"takeProfitPrice", "stopLossPrice"}) {
        const QString name = QLatin1String(key);
        if (!(toDouble(streamed.value(name)) > 0)) {
            const QVariant kept = current->value(name);
            merged.insert(name, isMissing(kept) ? QVariant(0.0) : kept);
        }
    }
    const auto keepTime = [&](const QString &key, const QStringList &fallbacks) {
        if (toInt(streamed.value(key)) >= 1)
            return;
        const QVariant kept = firstPresent(*current, fallbacks);
        merged.insert(key, isMissing(kept) ? QVariant(qint64(0)) : kept);
    };
    keepTime(QStringLiteral("openTime"), {QStringLiteral("openTime"), QStringLiteral("time")});
    keepTime(QStringLiteral("time"), {QStringLiteral("time"), QStringLiteral("openTime")});
    return merged;
}

bool BybitRows::isPositionAffectingOrderStatus(const QString &status)
{
    const QString s = status.toUpper();
    return s == QLatin1String("FILLED") || s == QLatin1String("PARTIALLYFILLED")
           || s == QLatin1String("PARTIALLY_FILLED") || s == QLatin1String("TRIGGERED");
}

std::optional<QVariantMap> BybitRows::buildOptimisticPosition(const QVariantMap &r, const QString &category)
{
    const QString symbol = text(r.value(QStringLiteral("symbol")));
    if (symbol.isEmpty())
        return std::nullopt;
    if (!isPositionAffectingOrderStatus(
            upper(firstPresent(r, {QStringLiteral("orderStatus"), QStringLiteral("status")}))))
        return std::nullopt;
    if (toBool(r.value(QStringLiteral("reduceOnly"))) || toBool(r.value(QStringLiteral("closeOnTrigger"))))
        return std::nullopt;
    for (const char *key : {"createType", "stopOrderType"}) {
        const QString value = upper(r.value(QLatin1String(key)));
        if (value.contains(QLatin1String("TAKEPROFIT")) || value.contains(QLatin1String("STOPLOSS")))
            return std::nullopt;
    }
    const double qty = std::abs(firstNumber(r, {QStringLiteral("cumExecQty"), QStringLiteral("qty")}));
    const QString side = upper(r.value(QStringLiteral("side")));
    if (qty == 0 || (side != QLatin1String("BUY") && side != QLatin1String("SELL")))
        return std::nullopt;
    const double price = firstNumber(r, {QStringLiteral("avgPrice"), QStringLiteral("execPrice"),
                                         QStringLiteral("price")});
    const double leverage = number(r, QStringLiteral("leverage"));
    const double notional = price > 0 ? price * qty : 0.0;
    const double margin = leverage > 0 && notional > 0 ? notional / leverage : 0.0;
    const qint64 openTime = firstPositiveOf(r, {QStringLiteral("createdTime"), QStringLiteral("updatedTime"),
                                                QStringLiteral("cTime"), QStringLiteral("uTime"),
                                                QStringLiteral("transactTime")});
    const qint64 time = firstPositiveOf(r, {QStringLiteral("updatedTime"), QStringLiteral("createdTime"),
                                            QStringLiteral("uTime"), QStringLiteral("cTime"),
                                            QStringLiteral("transactTime")});

    QVariantMap row = futuresRowHead(symbol, category, side,
                                     resolvePositionSide(toInt(r.value(QStringLiteral("positionIdx"))), side));
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("openAvgPrice"), price);
    row.insert(QStringLiteral("closePrice"), 0.0);
    row.insert(QStringLiteral("currentPrice"), price);
    row.insert(QStringLiteral("unrealizedPnl"), 0.0);
    row.insert(QStringLiteral("pnlRatio"), 0.0);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("marginBalance"), 0.0);
    row.insert(QStringLiteral("maintMargin"), 0.0);
    row.insert(QStringLiteral("initialMargin"), margin);
    row.insert(QStringLiteral("notional"), notional);
    row.insert(QStringLiteral("marginRatio"), 0.0);
    row.insert(QStringLiteral("leverage"), leverage);
    row.insert(QStringLiteral("marginType"), QString());
    row.insert(QStringLiteral("isPerpetual"), isPerpetual(symbol));
    row.insert(QStringLiteral("takeProfitPrice"), number(r, QStringLiteral("takeProfit")));
    row.insert(QStringLiteral("stopLossPrice"), number(r, QStringLiteral("stopLoss")));
    row.insert(QStringLiteral("openTime"), openTime);
    row.insert(QStringLiteral("time"), time > 0 ? time : openTime);
    return row;
}

// ---- Wallet ----

bool BybitRows::hasWalletArg(const QVariant &args)
{
    if (args.typeId() == QMetaType::QString)
        return args.toString().trimmed() == QLatin1String("wallet");
    if (args.typeId() != QMetaType::QVariantList)
        return false;
    for (const QVariant &item : args.toList())
        if (text(item) == QLatin1String("wallet"))
            return true;
    return false;
}

std::optional<QList<QVariantMap>> BybitRows::parseWalletBalances(const QVariant &decodedMessage)
{
    const std::optional<QVariantMap> message = asMap(decodedMessage);
    if (!message)
        return std::nullopt;
    const QString topic = text(message->value(QStringLiteral("topic")));
    const QString op = text(message->value(QStringLiteral("op")));
    const bool subscribeReply = op == QLatin1String("subscribe");
    if (subscribeReply && message->contains(QStringLiteral("success"))
        && !toBool(message->value(QStringLiteral("success"))))
        return std::nullopt;
    if (!topic.toLower().startsWith(QLatin1String("wallet"))
        && !(subscribeReply && hasWalletArg(message->value(QStringLiteral("args")))))
        return std::nullopt;
    const QVariant data = message->value(QStringLiteral("data"));
    if (isMissing(data))
        return std::nullopt;

    QStringList assets; // first-stored order
    QHash<QString, double> amounts;
    double largestTotal = 0;
    for (const QVariantMap &account : objectsOf(data)) {
        const double total = parsed(account.value(QStringLiteral("totalEquity")))
                                 .value_or(parsed(account.value(QStringLiteral("totalWalletBalance"))).value_or(0.0));
        if (std::isfinite(total) && total > largestTotal)
            largestTotal = total;
        QVariant coins = firstPresent(account, {QStringLiteral("coin"), QStringLiteral("coins")});
        if (isMissing(coins)) {
            const QVariantList list = account.value(QStringLiteral("list")).toList();
            if (!list.isEmpty())
                if (const std::optional<QVariantMap> first = asMap(list.first()))
                    coins = firstPresent(*first, {QStringLiteral("coin"), QStringLiteral("coins")});
        }
        for (const QVariantMap &coin : objectsOf(coins)) {
            const QString asset = upper(coin.value(QStringLiteral("coin")));
            if (asset.isEmpty())
                continue;
            std::optional<double> amount;
            for (const char *key : {"equity", "walletBalance", "availableToWithdraw"})
                if ((amount = parsed(coin.value(QLatin1String(key)))))
                    break;
            if (!amount || !std::isfinite(*amount))
                continue;
            if (!amounts.contains(asset))
                assets.append(asset);
            amounts.insert(asset, std::max(*amount, 0.0));
        }
    }
    if (assets.isEmpty() && largestTotal > 0) {
        assets.append(QStringLiteral("USDT"));
        amounts.insert(QStringLiteral("USDT"), largestTotal);
    }
    QList<QVariantMap> rows;
    for (const QString &asset : assets)
        rows.append({{QStringLiteral("asset"), asset}, {QStringLiteral("amount"), amounts.value(asset)}});
    return rows;
}
