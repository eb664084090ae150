#include "app/exchange_tp_sl_operations.h"

#include "exchanges/binance/modify/binance_trade_line_modify.h"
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

QCoro::Task<OrderResult> ExchangeTpSlOperations::updateBinanceSpotOpenOrderTpSlByAccountKey(
    QString accountKey, QVariantMap row, QString symbol, double stopLoss, double takeProfit)
{
    co_return co_await BinanceTradeLineModify::updateSpotOpenOrderTpSl(std::move(accountKey), std::move(row),
                                                                       std::move(symbol), stopLoss, takeProfit);
}

QCoro::Task<OrderResult> ExchangeTpSlOperations::updateOkxSpotOpenOrderTpSlByAccountKey(
    QString accountKey, QVariantMap row, QString symbol, std::optional<double> takeProfit,
    std::optional<double> stopLoss)
{
    co_return co_await OkxTradeLineModify::updateSpotOpenOrderTpSl(std::move(accountKey), std::move(row),
                                                                   std::move(symbol), takeProfit, stopLoss);
}
