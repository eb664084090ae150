#include "common/services/order/trade_line_modify_bitget.h"

#include "common/trading/order_tp_sl_operations.h"

QCoro::Task<OrderResult> BitgetTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> BitgetTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}

QCoro::Task<OrderResult> BitgetTradeLineModify::updateOpenOrderTpSl(QString, QVariantMap, QString, double, double)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("Bitget"));
}

QCoro::Task<OrderResult> BitgetTradeLineModify::updateSpotOpenOrderTpSl(QString, QVariantMap, QString, double, double)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("Bitget"));
}
