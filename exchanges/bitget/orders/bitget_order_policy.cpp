#include "exchanges/bitget/orders/bitget_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_service.h"
#include "core/trading/trade_line_rule_support.h"

namespace {

// "LONG"/"SHORT" of a position or of the order closing it.
QString protectiveSideKey(bool closingOrder, const QString &positionSide, const QString &side)
{
    const QString position = positionSide.trimmed().toUpper();
    if (position == QLatin1String("LONG") || position == QLatin1String("SHORT"))
        return position;
    const QString orderSide = side.trimmed().toUpper();
    if (orderSide == QLatin1String("BUY"))
        return closingOrder ? QStringLiteral("SHORT") : QStringLiteral("LONG");
    if (orderSide == QLatin1String("SELL"))
        return closingOrder ? QStringLiteral("LONG") : QStringLiteral("SHORT");
    return {};
}

} // namespace

bool BitgetOrderPolicy::keepsSpotOpenOrdersOnEmptySnapshot(const QString &, int, bool) const
{
    return true;
}

bool BitgetOrderPolicy::showsOpenOrderAtTriggerPrice(const QVariantMap &row) const
{
    const QString typeLabel = RowReaders::text(row.value(QStringLiteral("typeLabel")));
    return RowReaders::flag(row, QStringLiteral("isPlan")) || RowReaders::flag(row, QStringLiteral("isAlgo"))
           || !RowReaders::trimmed(row.value(QStringLiteral("planType"))).isEmpty()
           || TradeLineRuleSupport::isTpSlTypedRow(row) || typeLabel.contains(QStringLiteral("计划"));
}

bool BitgetOrderPolicy::seedsPositionTpSl(const OrderService &service, const QString &accountKey,
                                          const QVariantMap &position) const
{
    const QString account = accountKey.trimmed();
    if (OrderRowKeys::platformOf(position) != QLatin1String("BITGET") || account.isEmpty())
        return false;
    const QString symbol = RowReaders::rowSymbolPair(position).toUpper();
    const QString side = protectiveSideKey(false, RowReaders::text(position.value(QStringLiteral("positionSide"))),
                                           RowReaders::text(position.value(QStringLiteral("side"))));
    if (symbol.isEmpty() || side.isEmpty())
        return false;
    for (const QVariantMap &order : service.futuresOpenOrders.value()) {
        if (RowReaders::trimmed(order.value(QStringLiteral("accountKey"))) != account
            || OrderRowKeys::platformOf(order) != QLatin1String("BITGET")
            || RowReaders::normalizeSymbolPair(order.value(QStringLiteral("symbol"))) != symbol)
            continue;
        if (!RowReaders::flag(order, QStringLiteral("reduceOnly"))
            && !RowReaders::flag(order, QStringLiteral("closePosition"))
            && !RowReaders::flag(order, QStringLiteral("isTpSl")))
            continue;
        if (protectiveSideKey(true, RowReaders::text(order.value(QStringLiteral("positionSide"))),
                              RowReaders::text(order.value(QStringLiteral("side"))))
            != side)
            continue;
        if (RowReaders::firstPositive(order, {QStringLiteral("takeProfitPrice"), QStringLiteral("stopLossPrice"),
                                              QStringLiteral("tpOrdPx"), QStringLiteral("slTriggerPx")})
            > 0)
            return true;
    }
    return false;
}
