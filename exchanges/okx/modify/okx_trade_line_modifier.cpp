#include "exchanges/okx/modify/okx_trade_line_modifier.h"

#include "core/exchange_kit/row_readers.h"
#include "exchanges/okx/modify/okx_trade_line_modify.h"

QCoro::Task<OrderResult> OkxTradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    co_return co_await OkxTradeLineModify::modifyTpSl(target, std::move(change));
}

QCoro::Task<TradeLineFastPathResult> OkxTradeLineModifier::tryFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await OkxTradeLineModify::tryFastModify(std::move(context));
}

TradeLineTriggerMain OkxTradeLineModifier::triggerMainOf(bool futures, const QVariantMap &row) const
{
    TradeLineTriggerMain main;
    main.isMain = !futures && isSpotTriggerMainOrder(row);
    main.readsExplicitTrigger = main.isMain;
    main.keepsLimitPrice = main.isMain;
    return main;
}

bool OkxTradeLineModifier::isSpotTriggerMainOrder(const QVariantMap &row)
{
    if (TradeLineModifyRules::spotTriggerRowPlatform(row) != QLatin1String("OKX")
        || !TradeLineModifyRules::isSpotRow(row))
        return false;
    const QString planType = RowReaders::trimmed(row.value(QStringLiteral("planType"))).toLower();
    for (const char *kind : {"trigger", "conditional", "oco", "move_order_stop"})
        if (planType.contains(QLatin1String(kind)))
            return true;
    return false;
}
