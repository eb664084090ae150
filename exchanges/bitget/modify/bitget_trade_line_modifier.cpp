#include "exchanges/bitget/modify/bitget_trade_line_modifier.h"

#include "exchanges/bitget/modify/bitget_trade_line_modify.h"

QCoro::Task<OrderResult> BitgetTradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    co_return co_await BitgetTradeLineModify::modifyTpSl(target, std::move(change));
}

QCoro::Task<TradeLineFastPathResult> BitgetTradeLineModifier::tryFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await BitgetTradeLineModify::tryFastModify(std::move(context));
}

bool BitgetTradeLineModifier::isTriggerMainOrder(const QVariantMap &row) const
{
    return BitgetTradeLineModify::isTriggerMainOrder(row);
}
