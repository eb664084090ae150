#include "common/services/order/trade_line_modify_bitget.h"

#include "common/services/order/order_row_prices.h"
#include "common/trading/order_tp_sl_operations.h"
#include "common/utils/row_readers.h"

namespace {

bool isBitgetRow(const QVariantMap &row)
{
    return RowReaders::upper(row.value(QStringLiteral("platform"))) == QLatin1String("BITGET");
}

} // namespace

bool BitgetTradeLineModify::isProtectiveTpSlOrder(const QVariantMap &row)
{
    return isBitgetRow(row)
           && (OrderRowPrices::isBinanceTpProtectiveOrder(row) || OrderRowPrices::isBinanceSlProtectiveOrder(row));
}

bool BitgetTradeLineModify::isTriggerMainOrder(const QVariantMap &row)
{
    if (!isBitgetRow(row) || isProtectiveTpSlOrder(row))
        return false;
    return RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"))
           || OrderRowPrices::openOrderTriggerPriceForModify(row) > 0;
}

QCoro::Task<OrderResult> BitgetTradeLineModify::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
}

QCoro::Task<TradeLineFastPathResult> BitgetTradeLineModify::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}

QCoro::Task<OrderResult> BitgetTradeLineModify::updateOpenOrderTpSl(QString, QVariantMap, QString, double, double)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("Bitget"));
}

QCoro::Task<OrderResult> BitgetTradeLineModify::updateSpotOpenOrderTpSl(QString, QVariantMap, QString, double, double)
{
    co_return UnavailableOrderModification::unavailable(QStringLiteral("Bitget"));
}
