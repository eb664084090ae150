#include "framework/service_locator.h"

#include "framework/owned_sleeps.h"
#include "framework/service_sleeps.h"

#include <algorithm>

namespace {

// The locator is one per process, and so are the services' waits.
std::shared_ptr<OwnedSleeps> &serviceSleeps()
{
    static std::shared_ptr<OwnedSleeps> sleeps = std::make_shared<OwnedSleeps>();
    return sleeps;
}

} // namespace

std::weak_ptr<OwnedSleeps> ServiceSleeps::current()
{
    return serviceSleeps();
}

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

ServiceLocator::Entry *ServiceLocator::findEntry(const Key &key)
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

const ServiceLocator::Entry *ServiceLocator::findEntryConst(const Key &key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

void ServiceLocator::insert(const Key &key, Entry entry)
{
    entry.order = m_nextOrder++;
    auto [it, inserted] = m_entries.insert_or_assign(key, std::move(entry));
    Q_UNUSED(inserted);
    Entry &stored = it->second;
    if (stored.lifecycle) {
        m_pendingReady.push_back(stored.instance);
        m_readyTargets[stored.instance.get()] = stored.lifecycle;
        stored.lifecycle->onInit();
    }
}

void ServiceLocator::insertLazy(const Key &key, Entry entry)
{
    entry.order = m_nextOrder++;
    m_entries.insert_or_assign(key, std::move(entry));
}

ServiceLocator::Entry *ServiceLocator::materialize(const Key &key)
{
    Entry *entry = findEntry(key);
    if (!entry)
        return nullptr;
    if (!entry->instance && entry->factory) {
        auto [instance, lifecycle] = entry->factory();
        entry->instance = instance;
        entry->lifecycle = lifecycle;
        entry->factory = nullptr;
        if (lifecycle) {
            m_pendingReady.push_back(instance);
            m_readyTargets[instance.get()] = lifecycle;
            lifecycle->onInit();
        }
        // onInit may have changed the map; look the entry up again.
        entry = findEntry(key);
    }
    return entry;
}

bool ServiceLocator::removeKey(const Key &key, bool force)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    if (it->second.permanent && !force)
        return false;
    Entry entry = std::move(it->second);
    m_entries.erase(it);
    if (entry.instance) {
        m_readyTargets.erase(entry.instance.get());
        if (entry.lifecycle)
            entry.lifecycle->onClose();
    }
    return true;
}

void ServiceLocator::notifyFrameDrawn()
{
    auto pending = std::move(m_pendingReady);
    m_pendingReady.clear();
    for (const auto &weak : pending) {
        if (auto alive = weak.lock()) {
            auto target = m_readyTargets.find(alive.get());
            if (target != m_readyTargets.end()) {
                Lifecycle lifecycle = target->second;
                m_readyTargets.erase(target);
                lifecycle->onReady();
            }
        }
    }
}

void ServiceLocator::reset()
{
    // What waited for the services ends first, while they are all still here;
    // waits started during the reset end at once.
    serviceSleeps().reset();
    std::vector<std::pair<quint64, Key>> keys;
    for (const auto &[key, entry] : m_entries)
        keys.emplace_back(entry.order, key);
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[order, key] : keys)
        removeKey(key, true);
    m_pendingReady.clear();
    m_readyTargets.clear();
    ++m_generation;
    serviceSleeps() = std::make_shared<OwnedSleeps>();
}
