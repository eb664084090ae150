#include "common/services/order/trade_line_modify_binance.h"

#include "common/trading/order_tp_sl_operations.h"

QCoro::Task<OrderResult> BinanceTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> BinanceTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}

QCoro::Task<OrderResult> BinanceTradeLineModify::updateSpotOpenOrderTpSl(QString, QVariantMap, QString, double, double)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("Binance"));
}
