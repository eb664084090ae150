#include "core/orders/service/order_adapter_registry.h"

#include <algorithm>

std::vector<OrderAdapterRegistry::Entry> &OrderAdapterRegistry::table()
{
    static std::vector<Entry> entries;
    return entries;
}

void OrderAdapterRegistry::add(Entry entry)
{
    std::vector<Entry> &entries = table();
    const QString key = entry.platform.trimmed().toUpper();
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry &existing) {
        return existing.market == entry.market && existing.platform.trimmed().toUpper() == key;
    });
    if (same != entries.end())
        *same = std::move(entry);
    else
        entries.push_back(std::move(entry));
}

const std::vector<OrderAdapterRegistry::Entry> &OrderAdapterRegistry::entries()
{
    return table();
}
