#include "exchanges/binance/modify/binance_trade_line_modifier.h"

#include "core/exchange_kit/row_readers.h"
#include "exchanges/binance/modify/binance_trade_line_modify.h"
#include "exchanges/binance/orders/binance_spot_trigger_resubmit.h"
#include "exchanges/binance/orders/binance_spot_trigger_rows.h"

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
    return !context.isFutures && context.isBinanceSpotTriggerMain;
}

} // namespace

void BinanceTradeLineModifier::addSpotReplacementExtra(const QVariantMap &row, QVariantMap &extra) const
{
    if (!TradeLineModifyRules::isBinanceSpotTriggerMainOrder(row))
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
