#include "common/services/order/order_row_prices.h"

#include "common/utils/row_readers.h"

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
    return RowReaders::flag(row, QStringLiteral("reduceOnly")) || RowReaders::flag(row, QStringLiteral("closePosition"));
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
    const QString kind = RowReaders::trimmed(row.value(QStringLiteral("tpOrdKind"))).toLower();
    const bool hasTrigger = RowReaders::toDouble(row.value(QStringLiteral("tpTriggerPx"))) > 0;
    const bool limitTakeProfit =
        kind == QLatin1String("limit")
        || (kind != QLatin1String("condition") && RowReaders::toDouble(row.value(QStringLiteral("tpOrdPx"))) > 0
            && !hasTrigger);
    if (limitTakeProfit) {
        row.insert(QStringLiteral("tpOrdPx"), price);
        if (hasTrigger)
            row.insert(QStringLiteral("tpTriggerPx"), price);
        return;
    }
    row.insert(QStringLiteral("tpTriggerPx"), price);
    keepOrMarketPrice(row, QStringLiteral("tpOrdPx"));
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

bool OrderRowPrices::isBinanceTpProtectiveOrder(const QVariantMap &row)
{
    if (!isReducing(row))
        return false;
    return RowReaders::upper(row.value(QStringLiteral("type"))).contains(QLatin1String("TAKE_PROFIT"))
           || clientIdLower(row).endsWith(QLatin1String("_tp"))
           || (inlineTakeProfitPrice(row) > 0 && !(inlineStopLossPrice(row) > 0));
}

bool OrderRowPrices::isBinanceSlProtectiveOrder(const QVariantMap &row)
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
    const double trigger = RowReaders::firstPositive(row, {QStringLiteral("stopPrice"), QStringLiteral("triggerPrice")});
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
