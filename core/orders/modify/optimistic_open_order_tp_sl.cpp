#include "core/orders/modify/optimistic_open_order_tp_sl.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "framework/debug_printer.h"

namespace {

// The four ids an optimistic update finds its row by, in the order they are tried.
const QList<QStringList> kIdentityKeys{
    {QStringLiteral("orderId"), QStringLiteral("ordId")},
    {QStringLiteral("clientOrderId"), QStringLiteral("clOrdId")},
    {QStringLiteral("algoId")},
    {QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")},
};

QString identity(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys));
}

qsizetype findByIdentity(const QList<QVariantMap> &rows, const QString &accountKey, const QVariantMap &target)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (RowReaders::text(rows[i].value(QStringLiteral("accountKey"))) != accountKey)
            continue;
        for (const QStringList &keys : kIdentityKeys) {
            const QString id = identity(target, keys);
            if (!id.isEmpty() && id == identity(rows[i], keys))
                return i;
        }
    }
    return -1;
}

QString priceText(std::optional<double> price)
{
    return price ? QString::number(*price, 'g', 17) : QStringLiteral("null");
}

QString rowLine(const QVariantMap &row)
{
    const auto first = [&](const char *a, const char *b) {
        return RowReaders::text(RowReaders::firstPresent(row, {QLatin1String(a), QLatin1String(b)}));
    };
    const auto text = [&](const char *key) { return RowReaders::text(row.value(QLatin1String(key))); };
    return QStringLiteral(
               "orderId=%1 algoId=%2 typeLabel=%3 tp=%4 sl=%5 tpTriggerPx=%6 tpOrdPx=%7 slTriggerPx=%8 slOrdPx=%9")
        .arg(first("orderId", "ordId"), text("algoId"), text("typeLabel"), first("takeProfitPrice", "tp"),
             first("stopLossPrice", "sl"), text("tpTriggerPx"), text("tpOrdPx"), text("slTriggerPx"), text("slOrdPx"));
}

void applyTpSl(QVariantMap &row, std::optional<double> takeProfit, std::optional<double> stopLoss)
{
    if (takeProfit)
        OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(row, *takeProfit);
    if (stopLoss)
        OrderRowPrices::applyStopLossPriceToOpenOrderRow(row, *stopLoss);
    OrderRowPrices::applyTpSlToAttachedOrders(row, takeProfit, stopLoss);
}

// Finds, patches and stores back one open order; false (and the miss line) when none matches.
bool patchOpenOrder(RxList<QVariantMap> &list, const QString &tag, const QString &accountKey, const QVariantMap &target,
                    std::optional<double> takeProfit, std::optional<double> stopLoss, bool futures)
{
    const QString requested =
        QStringLiteral("takeProfitPrice=%1 stopLossPrice=%2").arg(priceText(takeProfit), priceText(stopLoss));
    const qsizetype index = findByIdentity(list.value(), accountKey, target);
    if (index < 0) {
        debugPrint(
            QStringLiteral("[TradeLine][modify-tpsl][%1][miss] accountKey=%2 targetOrderId=%3 targetClientOrderId=%4 "
                           "targetAlgoId=%5 targetClientAlgoId=%6 %7")
                .arg(tag, accountKey, identity(target, kIdentityKeys[0]), identity(target, kIdentityKeys[1]),
                     identity(target, kIdentityKeys[2]), identity(target, kIdentityKeys[3]), requested));
        return false;
    }
    QVariantMap patched = list.value().at(index);
    if (futures) {
        debugPrint(QStringLiteral("[TradeLine][modify-tpsl][%1][before] accountKey=%2 %3 %4")
                       .arg(tag, accountKey, rowLine(patched), requested));
        if (RowReaders::flag(target, QStringLiteral("__localOptimisticAmend")))
            patched.insert(QStringLiteral("__localOptimisticAmend"), true);
        for (const QString &key : {QStringLiteral("time"), QStringLiteral("updateTime")})
            if (target.contains(key))
                patched.insert(key, target.value(key));
    }
    applyTpSl(patched, takeProfit, stopLoss);
    list.mutate([index, &patched](QList<QVariantMap> &rows) { rows[index] = patched; });
    debugPrint(
        QStringLiteral("[TradeLine][modify-tpsl][%1][after] accountKey=%2 %3").arg(tag, accountKey, rowLine(patched)));
    return true;
}

} // namespace

void OptimisticOpenOrderTpSl::updateFutures(OrderService &service, const QString &accountKey, const QVariantMap &target,
                                            std::optional<double> takeProfit, std::optional<double> stopLoss)
{
    if (takeProfit || stopLoss)
        patchOpenOrder(service.futuresOpenOrders, QStringLiteral("local-update"), accountKey, target, takeProfit,
                       stopLoss, true);
}

void OptimisticOpenOrderTpSl::updateSpot(OrderService &service, const QString &accountKey, const QVariantMap &target,
                                         std::optional<double> takeProfit, std::optional<double> stopLoss)
{
    if (takeProfit || stopLoss)
        patchOpenOrder(service.spotOpenOrders, QStringLiteral("spot-local-update"), accountKey, target, takeProfit,
                       stopLoss, false);
}
