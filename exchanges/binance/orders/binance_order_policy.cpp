#include "exchanges/binance/orders/binance_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_keys.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl_store.h"
#include "exchanges/binance/orders/binance_spot_order_list_cancel.h"
#include "exchanges/binance/orders/binance_spot_trigger_rows.h"

namespace {

// How long a trade-line resubmit placeholder outlives the old order's removal.
constexpr qint64 kResubmitPlaceholderWindowMs = 20000;

// Binance reports orderListId -1 for an order outside any list.
bool hasListId(const QString &orderListId)
{
    return !orderListId.isEmpty() && orderListId != QLatin1String("-1");
}

bool isOrderListRow(const QVariantMap &row)
{
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    return RowReaders::flag(row, QStringLiteral("binanceSpotOrderList"))
           || (grouped.typeId() == QMetaType::QVariantList && !grouped.toList().isEmpty())
           || RowReaders::text(row.value(QStringLiteral("groupKey"))).startsWith(QLatin1String("binance:spot:list:"))
           || hasListId(RowReaders::trimmed(row.value(QStringLiteral("orderListId"))))
           || !RowReaders::trimmed(row.value(QStringLiteral("listClientOrderId"))).isEmpty();
}

} // namespace

QCoro::Task<std::optional<OrderResult>> BinanceOrderPolicy::cancelSpotGroup(OrderService &service, QVariantMap account,
                                                                            QString accountKey, QVariantMap row,
                                                                            bool suppressRefresh)
{
    if (!BinanceSpotOrderListCancel::shouldCancel(false, row, QStringLiteral("BINANCE")))
        co_return std::nullopt;
    co_return co_await BinanceSpotOrderListCancel::tryCancel(service, std::move(account), std::move(accountKey),
                                                             std::move(row), suppressRefresh);
}

QList<QVariantMap> BinanceOrderPolicy::foldSpotOpenOrders(const QList<QVariantMap> &rows) const
{
    return BinanceSpotTriggerRows::deduplicateOpenOrders(rows);
}

bool BinanceOrderPolicy::keepsSpotRowOnRemove(const QList<QVariantMap> &held, const QVariantMap &row,
                                              qint64 nowMs) const
{
    const QString symbol = RowReaders::rowSymbolPair(row).toUpper();
    const QSet<QString> tokens = BinanceSpotTriggerRows::identityTokens(row);
    if (OrderRowKeys::platformOf(row) != QLatin1String("BINANCE") || !BinanceSpotTriggerRows::isTriggerTradeLineRow(row)
        || symbol.isEmpty() || tokens.isEmpty())
        return false;
    for (const QVariantMap &candidate : held) {
        const qint64 time = RowReaders::rowTimeMs(candidate);
        if (RowReaders::flag(candidate, QStringLiteral("__preserveDuringTradeLineResubmit")) && time > 0
            && nowMs - time < kResubmitPlaceholderWindowMs
            && BinanceSpotTriggerRows::isSameTradeLineSlot(candidate, tokens, symbol))
            return true;
    }
    return false;
}

bool BinanceOrderPolicy::keepsSpotRowOnTransientEmpty(const QVariantMap &row, qint64 nowMs) const
{
    return isFreshResubmitPlaceholder(row, nowMs) || isFreshOptimisticOrderList(row, nowMs);
}

bool BinanceOrderPolicy::showsOpenOrderAtTriggerPrice(const QVariantMap &row) const
{
    if (!RowReaders::trimmed(row.value(QStringLiteral("productType"))).isEmpty()
        || !RowReaders::trimmed(row.value(QStringLiteral("mode"))).isEmpty())
        return false;
    static const QStringList triggerTypes{QStringLiteral("STOP_MARKET"),     QStringLiteral("TAKE_PROFIT_MARKET"),
                                          QStringLiteral("STOP_LOSS"),       QStringLiteral("TAKE_PROFIT"),
                                          QStringLiteral("STOP_LOSS_LIMIT"), QStringLiteral("TAKE_PROFIT_LIMIT")};
    return triggerTypes.contains(
        RowReaders::upper(RowReaders::firstPresent(row, {QStringLiteral("type"), QStringLiteral("orderType")})));
}

bool BinanceOrderPolicy::isFreshResubmitPlaceholder(const QVariantMap &row, qint64 nowMs)
{
    if (!RowReaders::flag(row, QStringLiteral("__preserveDuringTradeLineResubmit")))
        return false;
    const qint64 time = RowReaders::rowTimeMs(row);
    return time > 0 && nowMs - time < kResubmitPlaceholderWindowMs;
}

bool BinanceOrderPolicy::isFreshOptimisticOrderList(const QVariantMap &row, qint64 nowMs)
{
    if (OrderRowKeys::platformOf(row) != QLatin1String("BINANCE")
        || !RowReaders::flag(row, QStringLiteral("__localOptimisticSubmit")) || !isOrderListRow(row))
        return false;
    const qint64 submittedAt = RowReaders::timeMs(
        RowReaders::firstPresent(row, {QStringLiteral("__localOptimisticSubmitAt"), QStringLiteral("updateTime")}));
    return submittedAt > 0 && nowMs - submittedAt < kResubmitPlaceholderWindowMs;
}

QList<QVariantMap> BinanceOrderPolicy::decorateFuturesOpenOrders(const OrderService &service, const QString &accountKey,
                                                                 const QList<QVariantMap> &rows) const
{
    const BinanceDeferredTpSl *deferred = BinanceDeferredTpSl::find(service);
    return deferred ? deferred->decorateOpenOrders(accountKey, rows) : rows;
}

void BinanceOrderPolicy::deferTpSl(OrderService &service, DeferredTpSlRegistration registration)
{
    BinanceDeferredTpSl::of(service).registerGroup(std::move(registration));
}

void BinanceOrderPolicy::dropDeferredTpSl(OrderService &service, const QString &accountKey, const QString &groupId,
                                          const QString &mainClientAlgoId)
{
    BinanceDeferredTpSl::of(service).drop(accountKey, groupId, mainClientAlgoId);
}

QCoro::Task<> BinanceOrderPolicy::restore(OrderService &service, DatabaseService &database)
{
    BinanceDeferredTpSl &deferred = BinanceDeferredTpSl::of(service);
    deferred.setStore(std::make_shared<BinanceDeferredTpSlStore>(database));
    co_await deferred.restore();
}
