#include "common/services/order/trade_line_modify_bybit.h"

#include "common/trading/order_tp_sl_operations.h"

QCoro::Task<OrderResult> BybitTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> BybitTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}

QCoro::Task<OrderResult> BybitTradeLineModify::updateSpotOpenOrderTpSl(QString, QVariantMap, QString, double, double)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("Bybit"));
}
