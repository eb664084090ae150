#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_platform_adapter.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The exchanges' order adapters as each exchange registers them at start-up
// (its registerExchange); the order service makes its adapters from here, so
// the order core names no exchange.
class OrderAdapterRegistry {
public:
    // One adapter: the exchange, its market and how to make it.
    struct Entry {
        QString platform;
        OrderMarketType market;
        std::function<std::shared_ptr<OrderPlatformAdapter>()> create;
    };

    OrderAdapterRegistry() = delete;

    // A second entry of the same platform and market replaces the first in its place.
    static void add(Entry entry);
    // In registration order.
    static const std::vector<Entry> &entries();

private:
    static std::vector<Entry> &table();
};
