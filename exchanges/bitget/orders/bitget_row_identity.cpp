#include "exchanges/bitget/orders/bitget_row_identity.h"

#include "core/exchange_kit/row_match.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"

bool BitgetRowIdentity::isSameOptimisticAmendSlot(const QVariantMap &a, const QVariantMap &b)
{
    static const QString bitget = QStringLiteral("BITGET");
    static const QString amendMarker = QStringLiteral("__localOptimisticAmend");
    if (OrderRowKeys::platformOf(a) != bitget || OrderRowKeys::platformOf(b) != bitget)
        return false;
    if (!RowReaders::flag(a, amendMarker) && !RowReaders::flag(b, amendMarker))
        return false;
    const QString symbol = RowReaders::rowSymbolPair(a);
    if (symbol.isEmpty() || symbol != RowReaders::rowSymbolPair(b))
        return false;
    for (const char *key : {"side", "positionSide", "tradeSide", "type"})
        if (!RowMatch::compatibleText(a, b, QLatin1String(key)))
            return false;
    if (RowMatch::planOrAlgo(a) != RowMatch::planOrAlgo(b) || RowMatch::reducing(a) != RowMatch::reducing(b))
        return false;
    const auto read = [](const QVariantMap &row, const QStringList &keys) {
        return RowReaders::toDouble(RowReaders::firstPresent(row, keys));
    };
    const QStringList priceKeys{QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("orderPx"),
                                QStringLiteral("ordPx"), QStringLiteral("px")};
    const QStringList quantityKeys{QStringLiteral("baseQty"), QStringLiteral("qty")};
    const QStringList triggerKeys{QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")};
    if (!RowMatch::compatibleNumber(read(a, priceKeys), read(b, priceKeys))
        || !RowMatch::compatibleNumber(read(a, quantityKeys), read(b, quantityKeys))
        || !RowMatch::compatibleNumber(read(a, triggerKeys), read(b, triggerKeys))
        || !RowMatch::compatibleNumber(OrderRowPrices::inlineTakeProfitPrice(a),
                                       OrderRowPrices::inlineTakeProfitPrice(b))
        || !RowMatch::compatibleNumber(OrderRowPrices::inlineStopLossPrice(a), OrderRowPrices::inlineStopLossPrice(b)))
        return false;
    return RowMatch::timesWithin(a, b, 15000);
}
