#include "exchanges/bybit/modify/bybit_tp_sl_editor.h"

#include "exchanges/bybit/modify/bybit_trade_line_modify.h"

QCoro::Task<OrderResult> BybitTpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await BybitTradeLineModify::updateSpotOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                     std::move(edit.symbol), edit.stopLoss,
                                                                     edit.takeProfit);
}
