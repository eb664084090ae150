#include "exchanges/htx/orders/htx_row_identity.h"

#include "core/exchange_kit/row_match.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_keys.h"

namespace {

bool bothHtxOfOneSymbol(const QVariantMap &a, const QVariantMap &b)
{
    static const QString htx = QStringLiteral("HTX");
    if (OrderRowKeys::platformOf(a) != htx || OrderRowKeys::platformOf(b) != htx)
        return false;
    const QString symbol = RowReaders::upper(a.value(QStringLiteral("symbol")));
    return !symbol.isEmpty() && symbol == RowReaders::upper(b.value(QStringLiteral("symbol")));
}

} // namespace

bool HtxRowIdentity::isSameOrder(const QVariantMap &a, const QVariantMap &b)
{
    if (!bothHtxOfOneSymbol(a, b))
        return false;
    const auto ids = [](const QVariantMap &row) {
        return RowMatch::ids(row, {"orderId", "clientOrderId", "algoId", "clientAlgoId"});
    };
    return RowMatch::shareId(ids(a), ids(b));
}

bool HtxRowIdentity::isSameOrderByWeakSignature(const QVariantMap &a, const QVariantMap &b)
{
    if (!bothHtxOfOneSymbol(a, b))
        return false;
    const QString orderIdA = RowReaders::trimmed(a.value(QStringLiteral("orderId")));
    const QString orderIdB = RowReaders::trimmed(b.value(QStringLiteral("orderId")));
    const QString clientIdA = RowReaders::trimmed(a.value(QStringLiteral("clientOrderId")));
    const QString clientIdB = RowReaders::trimmed(b.value(QStringLiteral("clientOrderId")));
    if (!orderIdA.isEmpty() && !orderIdB.isEmpty() && orderIdA != orderIdB)
        return false;
    if (!clientIdA.isEmpty() && !clientIdB.isEmpty() && clientIdA != clientIdB)
        return false;
    // Rows carrying both ids are decided by the id rule.
    if (!orderIdA.isEmpty() && !clientIdA.isEmpty() && !orderIdB.isEmpty() && !clientIdB.isEmpty())
        return false;
    if (!RowMatch::compatibleText(a, b, QStringLiteral("side"))
        || !RowMatch::compatibleText(a, b, QStringLiteral("type")))
        return false;
    if (RowMatch::planOrAlgo(a) != RowMatch::planOrAlgo(b))
        return false;
    for (const char *key : {"qty", "price", "stopPrice"}) {
        if (!RowMatch::compatibleNumber(RowReaders::toDouble(a.value(QLatin1String(key))),
                                        RowReaders::toDouble(b.value(QLatin1String(key)))))
            return false;
    }
    return RowMatch::timesWithin(a, b, 3000);
}
