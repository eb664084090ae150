#include "exchanges/bybit/modify/bybit_tp_sl_editor.h"

#include "core/trading/futures_open_order_edit.h"
#include "core/trading/futures_position_tp_sl_change.h"
#include "core/trading/trading_use_case_support.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify.h"

QCoro::Task<OrderResult> BybitTpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await BybitTradeLineModify::updateSpotOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                     std::move(edit.symbol), edit.stopLoss,
                                                                     edit.takeProfit);
}

void BybitTpSlEditor::addRebuiltFuturesOrderExtra(const FuturesOpenOrderEdit &edit, QVariantMap &extra) const
{
    if (!edit.stopKind)
        return;
    const int direction = static_cast<int>(
        TradingUseCaseSupport::number(edit.source, QStringLiteral("triggerDirection")));
    if (direction == 1 || direction == 2)
        extra.insert(QStringLiteral("bybitTriggerDirection"), direction);
}

QCoro::Task<> BybitTpSlEditor::applyPositionTpSl(FuturesPositionTpSlChange &change)
{
    co_await change.setOnPosition();
}
