#include "core/orders/service/order_row_prices.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"

#include <QVariantList>

namespace {

double inlinePrice(const QVariantMap &row, const QStringList &rowKeys, const QStringList &attachedKeys)
{
    const double direct = RowReaders::firstPositive(row, rowKeys);
    if (direct > 0)
        return direct;
    const QVariant attached = row.value(QStringLiteral("attachAlgoOrds"));
    if (attached.typeId() != QMetaType::QVariantList)
        return 0.0;
    for (const QVariant &entry : attached.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const double price = RowReaders::firstPositive(entry.toMap(), attachedKeys);
        if (price > 0)
            return price;
    }
    return 0.0;
}

bool isReducing(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly"))
           || RowReaders::flag(row, QStringLiteral("closePosition"));
}

QString clientIdLower(const QVariantMap &row)
{
    return RowReaders::firstNonEmptyText(row, {QStringLiteral("clientAlgoId"), QStringLiteral("clientOrderId")})
        .toLower();
}

void keepOrMarketPrice(QVariantMap &row, const QString &key)
{
    if (RowReaders::isMissing(row.value(key)))
        row.insert(key, QStringLiteral("-1"));
}

// Moves a take-profit above 0 in a row or an attached element, keeping its
// limit or trigger form.
void moveTakeProfit(QVariantMap &row, double price)
{
    if (OrderRowPrices::isLimitTakeProfit(row)) {
        row.insert(QStringLiteral("tpOrdPx"), price);
        if (RowReaders::toDouble(row.value(QStringLiteral("tpTriggerPx"))) > 0)
            row.insert(QStringLiteral("tpTriggerPx"), price);
        return;
    }
    row.insert(QStringLiteral("tpTriggerPx"), price);
    keepOrMarketPrice(row, QStringLiteral("tpOrdPx"));
}

bool isMarketOrderPrice(const QVariant &value)
{
    return RowReaders::trimmed(value) == QLatin1String("-1");
}

QString typeOrAlgoType(const QVariantMap &row)
{
    return RowReaders::upper(RowReaders::firstPresent(row, {QStringLiteral("algoOrderType"), QStringLiteral("type")}));
}

} // namespace

double OrderRowPrices::inlineTakeProfitPrice(const QVariantMap &row)
{
    return inlinePrice(row,
                       {QStringLiteral("takeProfitPrice"), QStringLiteral("tpOrdPx"), QStringLiteral("tpTriggerPx"),
                        QStringLiteral("tp")},
                       {QStringLiteral("tpOrdPx"), QStringLiteral("tpTriggerPx")});
}

double OrderRowPrices::inlineStopLossPrice(const QVariantMap &row)
{
    return inlinePrice(row,
                       {QStringLiteral("stopLossPrice"), QStringLiteral("slTriggerPx"), QStringLiteral("slOrdPx"),
                        QStringLiteral("sl")},
                       {QStringLiteral("slTriggerPx"), QStringLiteral("slOrdPx")});
}

void OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(QVariantMap &row, double price)
{
    row.insert(QStringLiteral("takeProfitPrice"), price);
    row.insert(QStringLiteral("tp"), price);
    if (!(price > 0)) {
        row.insert(QStringLiteral("tpOrdPx"), 0.0);
        row.insert(QStringLiteral("tpTriggerPx"), 0.0);
        return;
    }
    moveTakeProfit(row, price);
}

void OrderRowPrices::applyStopLossPriceToOpenOrderRow(QVariantMap &row, double price)
{
    row.insert(QStringLiteral("stopLossPrice"), price);
    row.insert(QStringLiteral("sl"), price);
    if (!(price > 0)) {
        row.insert(QStringLiteral("slTriggerPx"), 0.0);
        row.insert(QStringLiteral("slOrdPx"), 0.0);
        return;
    }
    row.insert(QStringLiteral("slTriggerPx"), price);
    keepOrMarketPrice(row, QStringLiteral("slOrdPx"));
}

bool OrderRowPrices::isTpProtectiveOrder(const QVariantMap &row)
{
    if (!isReducing(row))
        return false;
    return RowReaders::upper(row.value(QStringLiteral("type"))).contains(QLatin1String("TAKE_PROFIT"))
           || clientIdLower(row).endsWith(QLatin1String("_tp"))
           || (inlineTakeProfitPrice(row) > 0 && !(inlineStopLossPrice(row) > 0));
}

bool OrderRowPrices::isSlProtectiveOrder(const QVariantMap &row)
{
    if (!isReducing(row))
        return false;
    const QString type = RowReaders::upper(row.value(QStringLiteral("type")));
    return type.startsWith(QLatin1String("STOP")) || type.contains(QLatin1String("STOP_LOSS"))
           || clientIdLower(row).endsWith(QLatin1String("_sl"))
           || (inlineStopLossPrice(row) > 0 && !(inlineTakeProfitPrice(row) > 0));
}

QString OrderRowPrices::positionKeySide(const QString &positionSide, const QString &side)
{
    const QString position = positionSide.trimmed().toUpper();
    if (position == QLatin1String("LONG") || position == QLatin1String("SHORT"))
        return position;
    const QString orderSide = side.trimmed().toUpper();
    if (orderSide == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (orderSide == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return {};
}

double OrderRowPrices::openOrderPriceForModify(const QVariantMap &row)
{
    return RowReaders::firstPositive(row, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                           QStringLiteral("orderPx"), QStringLiteral("ordPx"), QStringLiteral("px")});
}

double OrderRowPrices::openOrderTriggerPriceForModify(const QVariantMap &row)
{
    const double trigger = RowReaders::firstPositive(row,
                                                     {QStringLiteral("stopPrice"), QStringLiteral("triggerPrice")});
    if (trigger > 0)
        return trigger;
    const double takeProfit = inlineTakeProfitPrice(row);
    const double stopLoss = inlineStopLossPrice(row);
    if (takeProfit > 0 && !(stopLoss > 0))
        return takeProfit;
    if (stopLoss > 0 && !(takeProfit > 0))
        return stopLoss;
    return 0.0;
}

double OrderRowPrices::spotExplicitTriggerPriceForModify(const QVariantMap &row)
{
    return RowReaders::toDouble(
        RowReaders::firstPresent(row, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")}));
}

double OrderRowPrices::referencePriceForModify(const QVariantMap &row, double fallback, std::optional<double> lastClose)
{
    const double current = RowReaders::toDouble(row.value(QStringLiteral("currentPrice")));
    if (current > 0)
        return current;
    if (lastClose && *lastClose > 0)
        return *lastClose;
    const double price = openOrderPriceForModify(row);
    if (price > 0)
        return price;
    return fallback > 0 ? fallback : 0.0;
}

OrderTypeKind OrderRowPrices::typeKindForModify(bool trigger, const QString &type, const QVariantMap &row)
{
    if (!trigger)
        return OrderTypeKind::limit;
    const QString typeUpper = type.trimmed().toUpper();
    const QString algoType = RowReaders::upper(row.value(QStringLiteral("algoOrderType")));
    const QString label = RowReaders::trimmed(row.value(QStringLiteral("typeLabel")));
    const auto evidence = [&](const QLatin1String word, const QString &key) {
        const QString text = i18n(key);
        return typeUpper.contains(word) || algoType.contains(word) || (!text.isEmpty() && label.contains(text));
    };
    const bool market = evidence(QLatin1String("MARKET"), QStringLiteral("market_keyword"));
    const bool limit = evidence(QLatin1String("LIMIT"), QStringLiteral("limit_keyword"));
    if (limit && !market)
        return OrderTypeKind::limitStopLoss;
    if (market && !limit)
        return OrderTypeKind::marketStopLoss;
    const QVariant price = RowReaders::firstPresent(row, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                                          QStringLiteral("orderPx"), QStringLiteral("ordPx"),
                                                          QStringLiteral("px")});
    if (RowReaders::toDouble(price) > 0 || typeUpper.contains(QLatin1String("LIMIT")))
        return OrderTypeKind::limitStopLoss;
    return OrderTypeKind::marketStopLoss;
}

bool OrderRowPrices::isGenericStopLossOrder(const QVariantMap &row)
{
    if (inlineStopLossPrice(row) > 0 && !(inlineTakeProfitPrice(row) > 0))
        return true;
    return typeOrAlgoType(row).contains(QLatin1String("STOP"));
}

bool OrderRowPrices::isGenericTakeProfitOrder(const QVariantMap &row)
{
    if (inlineTakeProfitPrice(row) > 0 && !(inlineStopLossPrice(row) > 0))
        return true;
    return typeOrAlgoType(row).contains(QLatin1String("TAKE_PROFIT"));
}

bool OrderRowPrices::isLimitTakeProfit(const QVariantMap &rowOrAttached)
{
    const QString kind = RowReaders::trimmed(rowOrAttached.value(QStringLiteral("tpOrdKind"))).toLower();
    if (kind == QLatin1String("limit"))
        return true;
    if (kind == QLatin1String("condition"))
        return false;
    return RowReaders::toDouble(rowOrAttached.value(QStringLiteral("tpOrdPx"))) > 0
           && !(RowReaders::toDouble(rowOrAttached.value(QStringLiteral("tpTriggerPx"))) > 0);
}

bool OrderRowPrices::hasAttachedTakeProfit(const QVariantMap &attached)
{
    return !RowReaders::isBlank(attached.value(QStringLiteral("tpOrdKind")))
           || RowReaders::toDouble(attached.value(QStringLiteral("tpTriggerPx"))) > 0
           || RowReaders::toDouble(attached.value(QStringLiteral("tpOrdPx"))) > 0
           || isMarketOrderPrice(attached.value(QStringLiteral("tpOrdPx")));
}

bool OrderRowPrices::hasAttachedStopLoss(const QVariantMap &attached)
{
    return RowReaders::toDouble(attached.value(QStringLiteral("slTriggerPx"))) > 0
           || RowReaders::toDouble(attached.value(QStringLiteral("slOrdPx"))) > 0
           || isMarketOrderPrice(attached.value(QStringLiteral("slOrdPx")))
           || !RowReaders::isBlank(attached.value(QStringLiteral("amendPxOnTriggerType")));
}

void OrderRowPrices::applyTpSlToAttachedOrders(QVariantMap &row, std::optional<double> takeProfit,
                                               std::optional<double> stopLoss)
{
    const QVariant attached = row.value(QStringLiteral("attachAlgoOrds"));
    if (attached.typeId() != QMetaType::QVariantList || attached.toList().isEmpty())
        return;
    QVariantList elements = attached.toList();
    bool takeProfitDone = !takeProfit;
    bool stopLossDone = !stopLoss;
    for (QVariant &element : elements) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap order = element.toMap();
        order.remove(QStringLiteral("attachAlgoId"));
        if (!takeProfitDone && hasAttachedTakeProfit(order)) {
            takeProfitDone = true;
            if (*takeProfit > 0) {
                moveTakeProfit(order, *takeProfit);
            } else {
                order.insert(QStringLiteral("tpOrdPx"), 0.0);
                order.insert(QStringLiteral("tpTriggerPx"), 0.0);
            }
        }
        if (!stopLossDone && hasAttachedStopLoss(order)) {
            stopLossDone = true;
            if (*stopLoss > 0) {
                order.insert(QStringLiteral("slTriggerPx"), *stopLoss);
                keepOrMarketPrice(order, QStringLiteral("slOrdPx"));
                if (RowReaders::isMissing(order.value(QStringLiteral("slTriggerPxType"))))
                    order.insert(QStringLiteral("slTriggerPxType"), QStringLiteral("last"));
            } else {
                order.insert(QStringLiteral("slTriggerPx"), 0.0);
                order.insert(QStringLiteral("slOrdPx"), 0.0);
            }
        }
        element = order;
    }
    row.insert(QStringLiteral("attachAlgoOrds"), elements);
}
