#include "core/trading/unavailable_order_modification.h"

#include "core/i18n/translation.h"
#include "framework/service_locator.h"

OrderResult UnavailableOrderModification::unavailable(const QString &platform)
{
    return OrderResult::fail(i18n(QStringLiteral("order_modification_unavailable")), platform,
                             QStringLiteral("order-modification-unavailable"));
}

void UnavailableOrderModification::install()
{
    static UnavailableOrderModification standIn;
    ServiceLocator::instance().putAlias<TradeLineMutationGateway>(standIn, {.permanent = true});
}

QCoro::Task<OrderResult> UnavailableOrderModification::cancelOpenOrder(QString, bool, TradeLineEntity order)
{
    co_return unavailable(order.platform());
}

QCoro::Task<OrderResult> UnavailableOrderModification::clearSpotOpenOrderTpSlLeg(QString, bool, TradeLineEntity order,
                                                                                 QString)
{
    co_return unavailable(order.platform());
}

QCoro::Task<OrderResult> UnavailableOrderModification::modifyTpSlPrice(bool, bool, TradeLineResolvedTarget target,
                                                                       double)
{
    co_return unavailable(target.platform());
}

QCoro::Task<OrderResult> UnavailableOrderModification::modifyLimitOrderPrice(QString, bool, TradeLineEntity order,
                                                                             double)
{
    co_return unavailable(order.platform());
}
