#include "exchanges/binance/modify/binance_tp_sl_editor.h"

#include "core/trading/futures_position_tp_sl_change.h"
#include "exchanges/binance/modify/binance_open_order_leg_rules.h"
#include "exchanges/binance/modify/binance_open_order_legs.h"
#include "exchanges/binance/modify/binance_trade_line_modify.h"

QCoro::Task<OrderResult> BinanceTpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await BinanceTradeLineModify::updateSpotOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                       std::move(edit.symbol), edit.stopLoss,
                                                                       edit.takeProfit);
}

QCoro::Task<> BinanceTpSlEditor::replaceFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit)
{
    co_await BinanceOpenOrderLegs(edit).replace();
}

QCoro::Task<> BinanceTpSlEditor::placeFuturesOpenOrderLegs(const FuturesOpenOrderEdit &edit,
                                                           std::optional<QVariantMap> reply)
{
    co_await BinanceOpenOrderLegs(edit).placeAfterRebuild(std::move(reply));
}

QString BinanceTpSlEditor::triggerGroupAlgoType(const QVariantMap &row) const
{
    return BinanceOpenOrderLegRules::resolveGroupAlgoType(row);
}

QCoro::Task<> BinanceTpSlEditor::applyPositionTpSl(FuturesPositionTpSlChange &change)
{
    co_await change.replaceGroupedOrders();
}
