#include "exchanges/binance/modify/binance_tp_sl_editor.h"

#include "exchanges/binance/modify/binance_trade_line_modify.h"

QCoro::Task<OrderResult> BinanceTpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await BinanceTradeLineModify::updateSpotOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                       std::move(edit.symbol), edit.stopLoss,
                                                                       edit.takeProfit);
}
