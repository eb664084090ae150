#include "core/orders/modify/trade_line_modifier.h"

#include <QHash>

OrderResult TradeLineModifier::tpSlRefusal(TradeLineTarget target, const QVariantMap &, const QString &platform) const
{
    return TradeLineModifyRules::unsupported(target, platform);
}

QCoro::Task<OrderResult> TradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    co_return tpSlRefusal(target, change.row, change.platform);
}

QCoro::Task<TradeLineFastPathResult> TradeLineModifier::tryFastModify(TradeLineLimitModifyContext)
{
    co_return TradeLineFastPathResult::notHandled();
}

QCoro::Task<std::optional<OrderResult>> TradeLineModifier::afterRefusedResubmitCancel(OrderService &,
                                                                                      TradeLineLimitModifyContext,
                                                                                      OrderResult, bool)
{
    co_return std::nullopt;
}

TradeLineTriggerMain TradeLineModifier::triggerMainOf(bool futures, const QVariantMap &row) const
{
    TradeLineTriggerMain main;
    main.isMain = isTriggerMainOrder(row);
    main.keepsLimitPrice = main.isMain && !futures;
    return main;
}

namespace {

QHash<QString, std::shared_ptr<TradeLineModifier>> &table()
{
    static QHash<QString, std::shared_ptr<TradeLineModifier>> modifiers;
    return modifiers;
}

} // namespace

std::shared_ptr<TradeLineModifier> TradeLineModifiers::install(const QString &platform,
                                                               std::shared_ptr<TradeLineModifier> modifier)
{
    const QString key = TradeLineModifyRules::platformKey(platform);
    std::shared_ptr<TradeLineModifier> previous = table().take(key);
    if (modifier)
        table().insert(key, std::move(modifier));
    return previous;
}

std::shared_ptr<TradeLineModifier> TradeLineModifiers::of(const QString &platform)
{
    if (std::shared_ptr<TradeLineModifier> modifier = table().value(TradeLineModifyRules::platformKey(platform)))
        return modifier;
    static const std::shared_ptr<TradeLineModifier> none = std::make_shared<TradeLineModifier>();
    return none;
}
