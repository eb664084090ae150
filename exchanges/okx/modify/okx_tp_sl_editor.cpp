#include "exchanges/okx/modify/okx_tp_sl_editor.h"

#include "core/trading/futures_position_tp_sl_change.h"
#include "exchanges/okx/modify/okx_trade_line_modify.h"

QCoro::Task<OrderResult> OkxTpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await OkxTradeLineModify::updateSpotOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                   std::move(edit.symbol), edit.changedTakeProfit(),
                                                                   edit.changedStopLoss());
}

void OkxTpSlEditor::addPositionProtectiveOrderExtra(QVariantMap &extra) const
{
    extra.insert(QStringLiteral("okxQuantityInContract"), true);
}

QCoro::Task<OrderResult> OkxTpSlEditor::amendProtectiveOrder(ProtectiveOrderAmend amend)
{
    const std::optional<double> price = amend.price;
    co_return co_await OkxTradeLineModify::amendFuturesAlgoOrder(std::move(amend.accountKey), std::move(amend.algoId),
                                                                 std::move(amend.clientAlgoId),
                                                                 amend.takeProfit ? std::nullopt : price,
                                                                 std::move(amend.symbol),
                                                                 amend.takeProfit ? price : std::nullopt);
}

QCoro::Task<OrderResult> OkxTpSlEditor::updateFuturesOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await OkxTradeLineModify::updateOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                               edit.changedStopLoss(), std::move(edit.symbol),
                                                               edit.changedTakeProfit());
}

QCoro::Task<> OkxTpSlEditor::applyPositionTpSl(FuturesPositionTpSlChange &change)
{
    co_await change.amendOrReplaceOrders();
}
