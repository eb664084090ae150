#include "exchanges/binance/modify/binance_trade_line_modifier.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_resubmit.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/modify/binance_trade_line_modify.h"
#include "exchanges/binance/orders/binance_spot_trigger_resubmit.h"
#include "exchanges/binance/orders/binance_spot_trigger_rows.h"

#include <QRegularExpression>

QCoro::Task<OrderResult> BinanceTradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    co_return co_await BinanceTradeLineModify::modifyTpSl(target, std::move(change));
}

QCoro::Task<TradeLineFastPathResult> BinanceTradeLineModifier::tryFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await BinanceTradeLineModify::tryFastModify(std::move(context));
}

namespace {

bool isSpotTrigger(const TradeLineLimitModifyContext &context)
{
    return !context.isFutures && context.isTriggerMain;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

void BinanceTradeLineModifier::addSpotReplacementExtra(const QVariantMap &row, QVariantMap &extra) const
{
    if (!isSpotTriggerMainOrder(row))
        return;
    const QString algoType = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("algoOrderType"), QStringLiteral("type")}));
    if (!algoType.isEmpty())
        extra.insert(QStringLiteral("algoOrderType"), algoType);
    const QString groupKey = BinanceSpotTriggerRows::mainTradeLineGroupKey(row);
    if (!groupKey.isEmpty())
        extra.insert(QStringLiteral("preserveTradeLineGroupKey"), groupKey);
    // The resubmit writes the replacement's row itself.
    extra.insert(QStringLiteral("skipOptimisticOpenOrderSubmit"), true);
}

void BinanceTradeLineModifier::beforeResubmitCancel(OrderService &service, const TradeLineLimitModifyContext &context,
                                                    QVariantMap &cancelRow)
{
    if (!isSpotTrigger(context))
        return;
    cancelRow.insert(QStringLiteral("preserveOpenOrderDuringTradeLineResubmit"), true);
    cancelRow.insert(QStringLiteral("suppressSpotSnapshotRefresh"), true);
    BinanceSpotTriggerResubmit::patchDuringResubmit(service, context);
}

QCoro::Task<std::optional<OrderResult>> BinanceTradeLineModifier::afterRefusedResubmitCancel(
    OrderService &service, TradeLineLimitModifyContext context, OrderResult cancel, bool retryUnknownOrder)
{
    if (!isSpotTrigger(context))
        co_return std::nullopt;
    // Binance no longer knows the order: it was replaced meanwhile, so the
    // newer order of the same slot is looked for once.
    if (retryUnknownOrder && BinanceSpotTriggerResubmit::isUnknownOrderCancelFailure(cancel)) {
        const std::optional<OrderResult> retried = co_await BinanceSpotTriggerResubmit::retryAfterUnknownOrder(service,
                                                                                                               context);
        if (retried)
            co_return retried;
    }
    BinanceSpotTriggerResubmit::restoreAfterPreserveFailed(service, context);
    co_return std::nullopt;
}

void BinanceTradeLineModifier::afterResubmitRow(OrderService &service, const TradeLineLimitModifyContext &context,
                                                const QVariantMap &row)
{
    if (isSpotTrigger(context))
        BinanceSpotTriggerResubmit::collapse(service, context.accountKey, row, context.row,
                                             RowReaders::trimmed(row.value(QStringLiteral("groupKey"))));
}

TradeLineTriggerMain BinanceTradeLineModifier::triggerMainOf(bool futures, const QVariantMap &row) const
{
    TradeLineTriggerMain main;
    main.isMain = !futures && isSpotTriggerMainOrder(row);
    main.keepsLimitPrice = main.isMain;
    return main;
}

std::optional<TradeLineResubmitRow> BinanceTradeLineModifier::resubmitSuccessRow(
    const TradeLineLimitModifyContext &context, const QVariantMap &extra, const QString &, const OrderResult &placed,
    qint64 nowMs) const
{
    if (!isSpotTrigger(context))
        return std::nullopt;
    const QVariantMap reply = placed.raw.value_or(QVariantMap());
    const QVariantMap &old = context.row;
    QVariantMap row = TradeLineResubmit::spotTriggerReplacementRow(context, nowMs, true);
    const QVariant nested = reply.value(key("result"));
    const QVariantMap result = nested.typeId() == QMetaType::QVariantMap ? nested.toMap() : reply;
    TradeLineResubmit::insertId(row, "orderId",
                                TradeLineResubmit::firstId(
                                    {result.value(key("orderId")), reply.value(key("orderId"))}));
    TradeLineResubmit::insertId(row, "clientOrderId",
                                TradeLineResubmit::firstId(
                                    {result.value(key("clientOrderId")), reply.value(key("clientOrderId")),
                                     result.value(key("clientOrderID")), reply.value(key("clientOrderID"))}));
    TradeLineResubmit::insertId(row, "groupKey",
                                TradeLineResubmit::firstId(
                                    {extra.value(key("preserveTradeLineGroupKey")), old.value(key("groupKey"))}));
    row.insert(key("tp"), OrderRowPrices::inlineTakeProfitPrice(old));
    row.insert(key("sl"), OrderRowPrices::inlineStopLossPrice(old));
    row.insert(key("status"), QStringLiteral("NEW"));
    row.insert(key("__preserveDuringTradeLineResubmit"), false);
    const double amended = RowReaders::toDouble(row.value(key("triggerPrice")));
    return TradeLineResubmitRow{OrderListKind::spotOpenOrders, row, amended};
}

void BinanceTradeLineModifier::afterFailedResubmitPlacement(OrderService &service,
                                                            const TradeLineLimitModifyContext &context)
{
    if (!isSpotTrigger(context))
        return;
    // When the placement's outcome is unknown, the lists refresh that follows
    // shows the replacement if it exists; it is never placed again.
    QVariantMap removal = context.row;
    removal.insert(key("forceRemovePreservedTradeLineResubmit"), true);
    service.removeOrderByAccount(OrderListKind::spotOpenOrders, context.accountKey, removal);
}

bool BinanceTradeLineModifier::isSpotTriggerMainOrder(const QVariantMap &row)
{
    const std::optional<QString> platform = TradeLineModifyRules::spotTriggerRowPlatform(row);
    if (!platform || (!platform->isEmpty() && *platform != QLatin1String("BINANCE"))
        || !TradeLineModifyRules::isSpotRow(row))
        return false;
    static const QRegularExpression listId(QStringLiteral("^[0-9]{1,20}$"));
    const QString orderListId = RowReaders::trimmed(row.value(key("orderListId")));
    const QVariant grouped = row.value(key("groupedOrders"));
    if (RowReaders::flag(row, key("binanceSpotOrderList"))
        || (orderListId != QLatin1String("0") && listId.match(orderListId).hasMatch())
        || !RowReaders::isBlank(row.value(key("listClientOrderId")))
        || (grouped.typeId() == QMetaType::QVariantList && !grouped.toList().isEmpty()))
        return false;
    static const QStringList kTypes{QStringLiteral("STOP_LOSS"),       QStringLiteral("TAKE_PROFIT"),
                                    QStringLiteral("STOP_LOSS_LIMIT"), QStringLiteral("TAKE_PROFIT_LIMIT"),
                                    QStringLiteral("STOP_MARKET"),     QStringLiteral("TAKE_PROFIT_MARKET")};
    return kTypes.contains(RowReaders::upper(RowReaders::firstPresent(row, {key("type"), key("orderType")})));
}
