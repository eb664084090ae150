#include "core/orders/service/order_service.h"

#include "core/orders/service/order_adapter_registry.h"
#include "framework/debug_printer.h"

namespace {

QString platformKeyOf(const QString &platform)
{
    return platform.trimmed().toUpper();
}

} // namespace

const std::vector<OrderService::DefaultAdapter> &OrderService::defaultAdapters()
{
    // Registration order matters: adapterOf falls back to a platform's first
    // adapter. Each exchange registers its own (registerExchange).
    return OrderAdapterRegistry::entries();
}

void OrderService::onInit()
{
    for (const DefaultAdapter &entry : defaultAdapters()) {
        if (entry.create)
            registerAdapter(entry.create(), entry.market);
    }
}

void OrderService::registerAdapter(std::shared_ptr<OrderPlatformAdapter> adapter, OrderMarketType market)
{
    if (!adapter)
        return;
    const QString key = platformKeyOf(adapter->platform());
    auto platform = std::find_if(m_adapters.begin(), m_adapters.end(),
                                 [&key](const PlatformAdapters &entry) { return entry.platformKey == key; });
    if (platform == m_adapters.end()) {
        m_adapters.push_back(PlatformAdapters{key, {}});
        platform = std::prev(m_adapters.end());
    }
    auto &byMarket = platform->byMarket;
    auto existing = std::find_if(byMarket.begin(), byMarket.end(),
                                 [market](const auto &entry) { return entry.first == market; });
    if (existing != byMarket.end())
        existing->second = std::move(adapter);
    else
        byMarket.emplace_back(market, std::move(adapter));
}

std::shared_ptr<OrderPlatformAdapter> OrderService::adapterOf(const QString &platform, OrderMarketType market) const
{
    const QString key = platformKeyOf(platform);
    const auto entry = std::find_if(m_adapters.begin(), m_adapters.end(),
                                    [&key](const PlatformAdapters &candidate) { return candidate.platformKey == key; });
    if (entry == m_adapters.end() || entry->byMarket.empty())
        return nullptr;
    for (OrderMarketType wanted : {market, OrderMarketType::futures}) {
        for (const auto &[registeredMarket, adapter] : entry->byMarket)
            if (registeredMarket == wanted)
                return adapter;
    }
    return entry->byMarket.front().second;
}

QCoro::Task<std::optional<QString>> OrderService::warmupOrderWs(OrderAccount account, OrderMarketType market)
{
    const std::shared_ptr<OrderPlatformAdapter> adapter = adapterOf(account.platform, market);
    if (!adapter)
        co_return std::nullopt;
    auto warmup = adapter->warmupConnection(std::move(account), market);
    co_return co_await std::move(warmup);
}

QCoro::Task<> OrderService::preloadOrderContext(OrderAccount account, std::optional<double> leverage,
                                                OrderMarketType market, QString symbol)
{
    const std::shared_ptr<OrderPlatformAdapter> adapter = adapterOf(account.platform, market);
    if (!adapter)
        co_return;
    auto preload = adapter->preloadOrderContext(std::move(account), leverage, market, std::move(symbol));
    co_await std::move(preload);
}
