#include "exchanges/okx/orders/okx_row_identity.h"

#include "core/exchange_kit/row_match.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_row_keys.h"

bool OkxRowIdentity::isSameOrder(const QVariantMap &a, const QVariantMap &b)
{
    static const QString okx = QStringLiteral("OKX");
    if (OrderRowKeys::platformOf(a) != okx || OrderRowKeys::platformOf(b) != okx)
        return false;
    const QString symbol = RowReaders::rowSymbolPair(a);
    if (symbol.isEmpty() || symbol != RowReaders::rowSymbolPair(b))
        return false;
    const QString group = OrderRowKeys::groupKey(a);
    if (!group.isEmpty() && group == OrderRowKeys::groupKey(b)
        && (OrderRowIdentity::isAlgoLike(a) || OrderRowIdentity::isAlgoLike(b)))
        return true;
    const auto ids = [](const QVariantMap &row) {
        return RowMatch::ids(row,
                             {"orderId", "clientOrderId", "algoId", "clientAlgoId", "ordId", "clOrdId", "algoClOrdId"});
    };
    return RowMatch::shareId(ids(a), ids(b));
}
