#include "core/orders/modify/trade_line_mutation_gateway.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "core/orders/service/order_service_trade_line_modify_ext.h"
#include "core/trading/order_tp_sl_operations.h"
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
    // A Bybit spot take-profit/stop-loss leg removed from the chart goes alone,
    // not with the rest of its group.
    if (RowReaders::upper(row.value(QStringLiteral("platform"))) == QLatin1String("BYBIT")
        && RowReaders::flag(row, QStringLiteral("isTpSl")))
        row.insert(QStringLiteral("disableGroupedCancel"), true);
    co_return co_await OrderService::to().cancelSpotOrderByAccountKey(accountKey, row);
}

QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::clearBinanceSpotOpenOrderTpSl(QString accountKey,
                                                                                             bool clearTakeProfit,
                                                                                             TradeLineEntity order,
                                                                                             QString symbol)
{
    const QVariantMap row = order.toMutableMap();
    const double takeProfit = clearTakeProfit ? 0 : TradeLineRuleSupport::resolveTakeProfitPrice(row);
    const double stopLoss = clearTakeProfit ? TradeLineRuleSupport::resolveStopLossPrice(row) : 0;
    co_return co_await OrderTpSlOperations::registered().updateBinanceSpotOpenOrderTpSlByAccountKey(accountKey, row,
                                                                                                    symbol, stopLoss,
                                                                                                    takeProfit);
}

QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::clearOkxSpotOpenOrderTpSl(QString accountKey,
                                                                                         bool clearTakeProfit,
                                                                                         TradeLineEntity order,
                                                                                         QString symbol)
{
    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
    (clearTakeProfit ? takeProfit : stopLoss) = 0.0;
    co_return co_await OrderTpSlOperations::registered().updateOkxSpotOpenOrderTpSlByAccountKey(accountKey,
                                                                                                order.toMutableMap(),
                                                                                                symbol, takeProfit,
                                                                                                stopLoss);
}

QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::modifyTpSlPrice(bool futures, bool takeProfit,
                                                                               TradeLineResolvedTarget target,
                                                                               double newPrice)
{
    co_return co_await OrderServiceTradeLineModifyExt::modifyTpSlPriceByAccountKey(
        OrderService::to(), target.accountKey(), futures, target.kind() == TradeLineResolvedTargetKind::position,
        takeProfit, target.toMutableRow(), newPrice);
}

QCoro::Task<OrderResult> OrderServiceTradeLineMutationGateway::modifyLimitOrderPrice(QString accountKey, bool futures,
                                                                                     TradeLineEntity order,
                                                                                     double newPrice)
{
    co_return co_await OrderServiceTradeLineModifyExt::modifyLimitOrderPriceByAccountKey(OrderService::to(), accountKey,
                                                                                         futures, order.toMutableMap(),
                                                                                         newPrice);
}
