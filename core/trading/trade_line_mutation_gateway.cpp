#include "core/trading/trade_line_mutation_gateway.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_modify_entry.h"
#include "core/orders/service/order_service.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trade_line_rule_support.h"
#include "framework/service_locator.h"

void OrderServiceTradeLineMutationGateway::install()
{
    ServiceLocator::instance().put<TradeLineMutationGateway>(std::make_unique<OrderServiceTradeLineMutationGateway>(),
                                                             {.permanent = true});
}

QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::cancelOpenOrder(QString accountKey, bool futures,
                                                                               TradeLineEntity order)
{
    QVariantMap row = order.toMutableMap();
    if (futures)
        co_return co_await OrderService::to().cancelFuturesOrderByAccountKey(accountKey, row);
    if (RowReaders::flag(row, QStringLiteral("isTpSl"))
        && TpSlEditors::of(RowReaders::text(row.value(QStringLiteral("platform"))))->cancelsSpotTpSlLegAlone())
        row.insert(QStringLiteral("disableGroupedCancel"), true);
    co_return co_await OrderService::to().cancelSpotOrderByAccountKey(accountKey, row);
}

// The edit keeps the other leg at its current level and marks only the
// cleared one as changed, so an exchange that sends both levels and one that
// sends the changed ones alone are each told what they need.
QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::clearSpotOpenOrderTpSlLeg(QString accountKey,
                                                                                         bool clearTakeProfit,
                                                                                         TradeLineEntity order,
                                                                                         QString symbol)
{
    const QString platform = order.platform();
    OpenOrderTpSlEdit edit{std::move(accountKey), order.toMutableMap(), std::move(symbol)};
    edit.takeProfit = clearTakeProfit ? 0 : TradeLineRuleSupport::resolveTakeProfitPrice(edit.row);
    edit.stopLoss = clearTakeProfit ? TradeLineRuleSupport::resolveStopLossPrice(edit.row) : 0;
    edit.takeProfitChanged = clearTakeProfit;
    edit.stopLossChanged = !clearTakeProfit;
    co_return co_await TpSlEditors::of(platform)->updateSpotOpenOrderTpSl(std::move(edit));
}

QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::modifyTpSlPrice(bool futures, bool takeProfit,
                                                                               TradeLineResolvedTarget target,
                                                                               double newPrice)
{
    const QVariantMap row = target.toMutableRow();
    auto modifying = TradeLineModifyEntry::modifyTpSlPriceByAccountKey(OrderService::to(), target.accountKey(), futures,
                                                                       target.kind()
                                                                           == TradeLineResolvedTargetKind::position,
                                                                       takeProfit, row, newPrice);
    co_return OrderService::to().reportAmend(row, newPrice, co_await std::move(modifying));
}

QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::modifyLimitOrderPrice(QString accountKey, bool futures,
                                                                                     TradeLineEntity order,
                                                                                     double newPrice)
{
    const QVariantMap row = order.toMutableMap();
    auto modifying = TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(OrderService::to(), accountKey, futures,
                                                                             row, newPrice);
    co_return OrderService::to().reportAmend(row, newPrice, co_await std::move(modifying));
}
