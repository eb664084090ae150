#include "exchanges/htx/modify/htx_trade_line_modifier.h"

#include "core/i18n/translation.h"
#include "exchanges/htx/modify/htx_trade_line_modify.h"

bool HtxTradeLineModifier::movesTpSl(TradeLineTarget target, const QVariantMap &) const
{
    return target != TradeLineTarget::spotOpenOrder;
}

OrderResult HtxTradeLineModifier::tpSlRefusal(TradeLineTarget target, const QVariantMap &row,
                                              const QString &platform) const
{
    if (target == TradeLineTarget::spotOpenOrder && TradeLineModifyRules::isHtxSpotTriggerMainOrder(row))
        return OrderResult::fail(i18n(QStringLiteral("current_platform_spot_open_order_tpsl_modify_unsupported")),
                                 platform, QStringLiteral("htx-spot-trigger-main-tpsl-not-supported"));
    return TradeLineModifier::tpSlRefusal(target, row, platform);
}

QCoro::Task<OrderResult> HtxTradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    co_return co_await HtxTradeLineModify::modifyTpSl(target, std::move(change));
}
