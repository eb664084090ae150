#include "chart/src/core/chart_change_notifier.h"

#include <algorithm>

quint64 ChartChangeNotifier::addListener(Listener listener)
{
    if (m_disposed)
        return 0;
    const quint64 id = m_nextId++;
    m_listeners.emplace_back(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void ChartChangeNotifier::removeListener(quint64 id)
{
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}

void ChartChangeNotifier::notifyListeners()
{
    if (m_disposed)
        return;
    const auto snapshot = m_listeners;
    for (const auto &[id, listener] : snapshot) {
        if (m_disposed)
            return;
        if (isRegistered(id))
            (*listener)();
    }
}

void ChartChangeNotifier::dispose()
{
    m_disposed = true;
    m_listeners.clear();
}

bool ChartChangeNotifier::isRegistered(quint64 id) const
{
    return std::any_of(m_listeners.begin(), m_listeners.end(), [id](const auto &entry) { return entry.first == id; });
}
