#include "core/orders/contract/order_platform_adapter.h"

QCoro::Task<> OrderPlatformAdapter::preloadOrderContext(OrderAccount account, std::optional<double> leverage,
                                                        OrderMarketType market, QString symbol)
{
    Q_UNUSED(leverage);
    Q_UNUSED(symbol);
    // Built outside co_await: GCC 12 destroys temporaries of a co_await expression twice.
    auto warmup = warmupConnection(std::move(account), market);
    co_await std::move(warmup);
}

QCoro::Task<std::optional<QString>> OrderPlatformAdapter::warmupConnection(OrderAccount account, OrderMarketType market)
{
    Q_UNUSED(account);
    Q_UNUSED(market);
    co_return std::nullopt;
}

std::optional<SentAmount> OrderPlatformAdapter::amountSent(const OrderRequest &, const OrderResult &)
{
    return std::nullopt;
}
