#include "common/services/order/trade_line_modify_okx.h"

#include "common/trading/order_tp_sl_operations.h"

QCoro::Task<OrderResult> OkxTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> OkxTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}

QCoro::Task<OrderResult> OkxTradeLineModify::updateOpenOrderTpSl(QString, QVariantMap, std::optional<double>, QString,
                                                                 std::optional<double>)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("OKX"));
}

QCoro::Task<OrderResult> OkxTradeLineModify::amendFuturesAlgoOrder(QString, std::optional<QString>,
                                                                   std::optional<QString>, std::optional<double>,
                                                                   QString, std::optional<double>)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("OKX"));
}

QCoro::Task<OrderResult> OkxTradeLineModify::updateSpotOpenOrderTpSl(QString, QVariantMap, QString,
                                                                     std::optional<double>, std::optional<double>)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("OKX"));
}
