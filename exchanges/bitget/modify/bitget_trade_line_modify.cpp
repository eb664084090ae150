#include "exchanges/bitget/modify/bitget_trade_line_modify.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_prices.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_futures.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_spot.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_support.h"
#include "framework/debug_printer.h"

namespace {

bool isBitgetRow(const QVariantMap &row)
{
    return RowReaders::upper(row.value(QStringLiteral("platform"))) == QLatin1String("BITGET");
}

} // namespace

bool BitgetTradeLineModify::isProtectiveTpSlOrder(const QVariantMap &row)
{
    return isBitgetRow(row) && (OrderRowPrices::isTpProtectiveOrder(row) || OrderRowPrices::isSlProtectiveOrder(row));
}

bool BitgetTradeLineModify::isTriggerMainOrder(const QVariantMap &row)
{
    if (!isBitgetRow(row) || isProtectiveTpSlOrder(row))
        return false;
    return RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"))
           || OrderRowPrices::openOrderTriggerPriceForModify(row) > 0;
}

QCoro::Task<OrderResult> BitgetTradeLineModify::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    switch (target) {
    case TradeLineTarget::futuresOpenOrder: {
        auto modifying = BitgetFuturesTradeLineModify::modifyOpenOrderTpSl(std::move(change));
        co_return co_await std::move(modifying);
    }
    case TradeLineTarget::futuresPosition: {
        auto modifying = BitgetFuturesTradeLineModify::modifyPositionTpSl(std::move(change));
        co_return co_await std::move(modifying);
    }
    case TradeLineTarget::spotOpenOrder: {
        auto modifying = BitgetSpotTradeLineModify::modifyOpenOrderTpSl(std::move(change));
        co_return co_await std::move(modifying);
    }
    default:
        co_return TradeLineModifyRules::unsupported(target, change.platform);
    }
}

QCoro::Task<TradeLineFastPathResult> BitgetTradeLineModify::tryFastModify(TradeLineLimitModifyContext context)
{
    if (context.platformUpper != QLatin1String("BITGET"))
        co_return TradeLineFastPathResult::notHandled();
    const QVariantMap &row = context.row;
    const bool flagged = RowReaders::flag(row, QStringLiteral("isAlgo"))
                         || RowReaders::flag(row, QStringLiteral("isPlan"));
    if (context.isFutures) {
        // Every futures order is amended in place; a refusal is final.
        const bool trigger = flagged || OrderRowPrices::openOrderTriggerPriceForModify(row) > 0;
        auto amending = trigger
                            ? BitgetFuturesTradeLineModify::modifyTriggerOrderPrice(context.accountKey, row,
                                                                                    context.typeKind, context.symbol,
                                                                                    context.newPrice, context.quantity)
                            : BitgetFuturesTradeLineModify::modifyLimitOrderPrice(context.accountKey, row,
                                                                                  context.symbol, context.newPrice,
                                                                                  context.quantity);
        const OrderResult result = co_await std::move(amending);
        debugPrint(QStringLiteral("[TradeLine][modify][bitget-fast-modify] resp=%1")
                       .arg(BitgetModifySupport::replyText(result)));
        co_return TradeLineFastPathResult::taken(result);
    }
    // A spot trigger order is left to the cancel-and-resubmit.
    if (flagged || OrderRowPrices::spotExplicitTriggerPriceForModify(row) > 0)
        co_return TradeLineFastPathResult::notHandled();
    auto replacing = BitgetSpotTradeLineModify::modifyLimitOrderPrice(context.accountKey, row, context.symbol,
                                                                      context.newPrice, context.quantity);
    const OrderResult result = co_await std::move(replacing);
    debugPrint(QStringLiteral("[TradeLine][modify][bitget-spot-fast-modify] resp=%1")
                   .arg(BitgetModifySupport::replyText(result)));
    co_return TradeLineFastPathResult::taken(result);
}

QCoro::Task<OrderResult> BitgetTradeLineModify::updateOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                                    double stopLoss, double takeProfit)
{
    auto updating = BitgetFuturesTradeLineModify::updateOpenOrderTpSl(std::move(accountKey), std::move(row),
                                                                      std::move(symbol), stopLoss, takeProfit);
    co_return co_await std::move(updating);
}

QCoro::Task<OrderResult> BitgetTradeLineModify::updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                                        QString symbol, double stopLoss,
                                                                        double takeProfit)
{
    auto updating = BitgetSpotTradeLineModify::updateOpenOrderTpSl(std::move(accountKey), std::move(row),
                                                                   std::move(symbol), stopLoss, takeProfit);
    co_return co_await std::move(updating);
}
