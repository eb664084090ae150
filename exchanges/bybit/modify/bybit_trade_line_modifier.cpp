#include "exchanges/bybit/modify/bybit_trade_line_modifier.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify.h"

QCoro::Task<OrderResult> BybitTradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    if (target != TradeLineTarget::futuresPosition)
        co_return co_await BybitTradeLineModify::modifyTpSl(target, std::move(change));
    // A position: both sides in one trading-stop request through the order service.
    const QVariantMap &row = change.row;
    const QVariant category = RowReaders::firstPresent(row, {QStringLiteral("productType"), QStringLiteral("mode")});
    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
    (change.takeProfit ? takeProfit : stopLoss) = change.newPrice;
    co_return co_await OrderService::to().updateFuturesPositionTpSlByAccountKey(
        change.accountKey, row, RowReaders::text(row.value(QStringLiteral("positionSide"))), stopLoss, change.symbol,
        takeProfit,
        RowReaders::isMissing(category) ? std::nullopt : std::optional<QString>(RowReaders::text(category)));
}

QCoro::Task<TradeLineFastPathResult> BybitTradeLineModifier::tryFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await BybitTradeLineModify::tryFastModify(std::move(context));
}

TradeLineTriggerMain BybitTradeLineModifier::triggerMainOf(bool futures, const QVariantMap &row) const
{
    TradeLineTriggerMain main;
    main.isMain = !futures && isSpotTriggerMainOrder(row);
    main.readsExplicitTrigger = main.isMain;
    return main;
}

bool BybitTradeLineModifier::isSpotTriggerMainOrder(const QVariantMap &row)
{
    if (TradeLineModifyRules::spotTriggerRowPlatform(row) != QLatin1String("BYBIT")
        || RowReaders::flag(row, QStringLiteral("isTpSl")))
        return false;
    const QString clientId = RowReaders::trimmed(RowReaders::firstPresent(row, {QStringLiteral("clientOrderId"),
                                                                                QStringLiteral("orderLinkId")}))
                                 .toLower();
    return !clientId.endsWith(QLatin1String("_tp")) && !clientId.endsWith(QLatin1String("_sl"));
}
