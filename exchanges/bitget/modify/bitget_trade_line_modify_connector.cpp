#include "exchanges/bitget/modify/bitget_trade_line_modify_connector.h"

#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bitget/bitget_service.h"
#include "framework/service_locator.h"

namespace {

template <class Adapter>
std::shared_ptr<Adapter> adapterOf(OrderMarketType market)
{
    OrderService *service = ServiceLocator::instance().find<OrderService>();
    if (!service)
        return nullptr;
    return std::dynamic_pointer_cast<Adapter>(service->adapterOf(QStringLiteral("BITGET"), market));
}

OrderResult adapterMissing(bool futures)
{
    const QString key = futures ? QStringLiteral("platform_futures_adapter_unavailable")
                                : QStringLiteral("platform_spot_adapter_unavailable");
    const QString platform = BitGetService::platformName();
    return OrderResult::fail(i18n(key, {{QStringLiteral("platform"), platform}}), platform,
                             futures ? QStringLiteral("bitget-futures-adapter-missing")
                                     : QStringLiteral("bitget-spot-adapter-missing"));
}

} // namespace

bool BitgetModifyConnector::hasFuturesAdapter() const
{
    return adapterOf<BitgetFuturesAdapter>(OrderMarketType::futures) != nullptr;
}

bool BitgetModifyConnector::hasSpotAdapter() const
{
    return adapterOf<BitgetSpotAdapter>(OrderMarketType::spot) != nullptr;
}

// Each request keeps the adapter alive until its reply.

QCoro::Task<OrderResult> BitgetModifyConnector::modifyFuturesLimitOrder(OrderAccount account, OrderRef order,
                                                                        double newPrice, double newSize,
                                                                        std::optional<double> takeProfit,
                                                                        std::optional<double> stopLoss)
{
    const auto adapter = adapterOf<BitgetFuturesAdapter>(OrderMarketType::futures);
    if (!adapter)
        co_return adapterMissing(true);
    auto request = adapter->modifyFuturesLimitOrder(std::move(account), std::move(order), newPrice, newSize, takeProfit,
                                                    stopLoss);
    co_return co_await std::move(request);
}

QCoro::Task<OrderResult> BitgetModifyConnector::modifyFuturesOpenOrderPresetTpSl(OrderAccount account, OrderRef order,
                                                                                 double takeProfit, double stopLoss)
{
    const auto adapter = adapterOf<BitgetFuturesAdapter>(OrderMarketType::futures);
    if (!adapter)
        co_return adapterMissing(true);
    auto request = adapter->modifyFuturesOpenOrderPresetTpSl(std::move(account), std::move(order), takeProfit,
                                                             stopLoss);
    co_return co_await std::move(request);
}

QCoro::Task<OrderResult> BitgetModifyConnector::modifyFuturesPlanOrder(OrderAccount account, OrderRef order,
                                                                       PlanChange change)
{
    const auto adapter = adapterOf<BitgetFuturesAdapter>(OrderMarketType::futures);
    if (!adapter)
        co_return adapterMissing(true);
    auto request = adapter->modifyFuturesPlanOrder(std::move(account), std::move(order), std::move(change));
    co_return co_await std::move(request);
}

QCoro::Task<OrderResult> BitgetModifyConnector::modifyFuturesTpslOrder(OrderAccount account, OrderRef order,
                                                                       double triggerPrice, double executePrice,
                                                                       QString size, QString triggerPriceType)
{
    const auto adapter = adapterOf<BitgetFuturesAdapter>(OrderMarketType::futures);
    if (!adapter)
        co_return adapterMissing(true);
    auto request = adapter->modifyFuturesTpslOrder(std::move(account), std::move(order), triggerPrice, executePrice,
                                                   std::move(size), std::move(triggerPriceType));
    co_return co_await std::move(request);
}

QCoro::Task<OrderResult> BitgetModifyConnector::cancelReplaceSpotOpenOrderPresetTpSl(OrderAccount account,
                                                                                     Replacement replacement)
{
    const auto adapter = adapterOf<BitgetSpotAdapter>(OrderMarketType::spot);
    if (!adapter)
        co_return adapterMissing(false);
    auto request = adapter->cancelReplaceSpotOpenOrderPresetTpSl(std::move(account), std::move(replacement));
    co_return co_await std::move(request);
}

BitgetModifyConnector &BitgetModifyConnector::registered()
{
    if (BitgetModifyConnector *connector = ServiceLocator::instance().find<BitgetModifyConnector>())
        return *connector;
    static BitgetModifyConnector base;
    return base;
}
