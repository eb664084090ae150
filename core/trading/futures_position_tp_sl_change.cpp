#include "core/trading/futures_position_tp_sl_change.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

namespace {

using Support = TradingUseCaseSupport;
using Protection = FuturesTradeProtectionSupport;

} // namespace

Protection::PositionLegs FuturesPositionTpSlChange::legs(bool withTp, bool withSl) const
{
    return {accountKey, withSl, withTp, positionSide, side, symbol};
}

OrderRequest FuturesPositionTpSlChange::protectiveOrder(bool isTp) const
{
    OrderRequest::Fields fields = OrderRequest::marketTrigger(platformText, symbol, OrderMarketType::futures, closeSide,
                                                              quantity, isTp ? targetTp : targetSl, referencePrice);
    fields.reduceOnly = true;
    fields.extra.insert(QStringLiteral("algoOrderType"),
                        isTp ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET"));
    fields.extra.insert(QStringLiteral("clientAlgoId"), groupId + (isTp ? QLatin1String("_tp") : QLatin1String("_sl")));
    editor->addPositionProtectiveOrderExtra(fields.extra);
    if (!positionSide.trimmed().isEmpty())
        fields.extra.insert(QStringLiteral("positionSide"), positionSide);
    return OrderRequest(std::move(fields));
}

QCoro::Task<> FuturesPositionTpSlChange::submitOrder(bool isTp) const
{
    const OrderResult result = co_await OrderService::to().submitOrderByAccountKey(accountKey, protectiveOrder(isTp));
    Support::raiseUnlessSuccess(result, isTp ? QStringLiteral("take_profit_order_failed")
                                             : QStringLiteral("stop_loss_order_failed"));
}

QCoro::Task<> FuturesPositionTpSlChange::submitChangedOrders() const
{
    if (submitTp)
        co_await submitOrder(true);
    if (submitSl)
        co_await submitOrder(false);
}

QCoro::Task<> FuturesPositionTpSlChange::replaceOrders() const
{
    if (cancelTp || cancelSl)
        co_await Protection::cancelPositionTpSlOrdersGeneric(legs(cancelTp, cancelSl), platform);
    co_await submitChangedOrders();
}

QCoro::Task<> FuturesPositionTpSlChange::replaceGroupedOrders()
{
    groupId = Protection::resolveTpSlGroupId(slClientAlgoId, tpClientAlgoId);
    if (cancelTp || cancelSl)
        co_await Protection::cancelGroupedPositionTpSlOrders(legs(cancelTp, cancelSl),
                                                             {slAlgoId, slClientAlgoId, tpAlgoId, tpClientAlgoId}, true,
                                                             platformText);
    co_await submitChangedOrders();
}

QCoro::Task<> FuturesPositionTpSlChange::amendOrReplaceOrder(bool isTp) const
{
    const bool clear = isTp ? !submitTp && cancelTp : !submitSl && cancelSl;
    if (!clear) {
        const bool amended = co_await Protection::amendPositionTpSlOrderIfPossible(accountKey, platform,
                                                                                   isTp ? tpAlgoId : slAlgoId,
                                                                                   isTp ? tpClientAlgoId
                                                                                        : slClientAlgoId,
                                                                                   isTp, positionSide, side,
                                                                                   isTp ? targetTp : targetSl, symbol);
        if (amended)
            co_return;
    }
    co_await Protection::cancelPositionTpSlOrdersGeneric(legs(isTp, !isTp), platform);
    if (!clear && (isTp ? submitTp : submitSl))
        co_await submitOrder(isTp);
}

QCoro::Task<> FuturesPositionTpSlChange::amendOrReplaceOrders() const
{
    if (tpChanged)
        co_await amendOrReplaceOrder(true);
    if (slChanged)
        co_await amendOrReplaceOrder(false);
}

QCoro::Task<> FuturesPositionTpSlChange::setOnPosition() const
{
    if (cancelTp || cancelSl) {
        try {
            co_await Protection::cancelPositionTpSlOrdersGeneric(legs(cancelTp, cancelSl), platform);
        } catch (...) {
            debugPrint(QStringLiteral("[%1] 清理历史 TP/SL 条件单失败: ").arg(platformText)
                       + UnhandledErrors::describe(std::current_exception()));
        }
    }
    const QVariant category = RowReaders::firstPresent(row, {QStringLiteral("productType"), QStringLiteral("mode")});
    const OrderResult result = co_await OrderService::to().updateFuturesPositionTpSlByAccountKey(
        accountKey, row, positionSide, pendingSl, symbol, pendingTp,
        RowReaders::isMissing(category) ? std::nullopt : std::optional(RowReaders::text(category)));
    Support::raiseUnlessSuccess(result, QStringLiteral("modify_take_profit_stop_loss_failed"));
}

void FuturesPositionTpSlChange::holdPendingLevels() const
{
    OrderService::to().registerPendingFuturesPositionTpSlProtection(accountKey, row, pendingSl, pendingTp);
}
