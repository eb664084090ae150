#include "app/exchange_tp_sl_operations.h"

#include "exchanges/bitget/modify/bitget_trade_line_modify.h"
#include "exchanges/okx/modify/okx_trade_line_modify.h"

QCoro::Task<OrderResult> ExchangeTpSlOperations::updateOkxOpenOrderTpSlByAccountKey(QString accountKey, QVariantMap row,
                                                                                    std::optional<double> stopLoss,
                                                                                    QString symbol,
                                                                                    std::optional<double> takeProfit)
{
    co_return co_await OkxTradeLineModify::updateOpenOrderTpSl(std::move(accountKey), std::move(row), stopLoss,
                                                               std::move(symbol), takeProfit);
}

QCoro::Task<OrderResult> ExchangeTpSlOperations::updateBitgetOpenOrderTpSlByAccountKey(QString accountKey,
                                                                                       QVariantMap row, QString symbol,
                                                                                       double stopLoss,
                                                                                       double takeProfit)
{
    co_return co_await BitgetTradeLineModify::updateOpenOrderTpSl(std::move(accountKey), std::move(row),
                                                                  std::move(symbol), stopLoss, takeProfit);
}
