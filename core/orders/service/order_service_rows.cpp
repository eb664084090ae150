#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

namespace {

QString priceText(std::optional<double> price)
{
    return price ? QString::number(*price, 'g', 17) : QStringLiteral("null");
}

} // namespace

void OrderService::optimisticallyUpdateFuturesPositionTpSl(const QString &accountKey, const QVariantMap &position,
                                                           std::optional<double> stopLoss,
                                                           std::optional<double> takeProfit)
{
    if (!stopLoss && !takeProfit)
        return;
    const QString symbol = RowReaders::trimmed(position.value(QStringLiteral("symbol")));
    const QString side = RowReaders::trimmed(position.value(QStringLiteral("positionSide")));
    const QList<QVariantMap> &rows = futuresPositions.value();
    qsizetype index = -1;
    for (qsizetype i = 0; i < rows.size() && index < 0; ++i) {
        const QVariantMap &row = rows[i];
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) == accountKey
            && RowReaders::trimmed(row.value(QStringLiteral("symbol"))) == symbol
            && (side.isEmpty() || RowReaders::trimmed(row.value(QStringLiteral("positionSide"))) == side))
            index = i;
    }
    if (index < 0)
        return;

    QVariantMap patched = rows[index];
    if (takeProfit) {
        const double price = *takeProfit > 0 ? *takeProfit : 0.0;
        for (const char *key : {"takeProfitPrice", "tpOrdPx", "tp"})
            patched.insert(QLatin1String(key), price);
    }
    if (stopLoss) {
        const double price = *stopLoss > 0 ? *stopLoss : 0.0;
        for (const char *key : {"stopLossPrice", "slTriggerPx", "sl"})
            patched.insert(QLatin1String(key), price);
    }
    m_lastWsPositionUpdateAtMs.insert(accountKey, Clock::current().nowMs());
    futuresPositions.mutate([index, &patched](QList<QVariantMap> &list) { list[index] = patched; });
    debugPrint(
        QStringLiteral("[TradeLine][debug][position-optimistic][apply] accountKey=%1 symbol=%2 side=%3 tp=%4 sl=%5")
            .arg(accountKey, symbol, side, priceText(takeProfit), priceText(stopLoss)));
}
