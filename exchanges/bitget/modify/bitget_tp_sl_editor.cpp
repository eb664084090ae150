#include "exchanges/bitget/modify/bitget_tp_sl_editor.h"

#include "exchanges/bitget/modify/bitget_trade_line_modify.h"

QCoro::Task<OrderResult> BitgetTpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await BitgetTradeLineModify::updateSpotOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                      std::move(edit.symbol), edit.stopLoss,
                                                                      edit.takeProfit);
}
