#pragma once

#include <QList>
#include <QMap>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Small reactive types: an observable value, list and map, and a broadcast
// stream. Listeners are held by a Subscription handle that unsubscribes when
// it is destroyed, so a listener never outlives its owner.

namespace reactive_detail {

template <class T>
class ListenerSet {
public:
    using Callback = std::function<void(const T &)>;

    quint64 add(Callback callback)
    {
        const quint64 id = m_nextId++;
        m_listeners.emplace_back(id, std::make_shared<Callback>(std::move(callback)));
        return id;
    }

    void removeId(quint64 id)
    {
        std::erase_if(m_listeners, [id](const auto &item) { return item.first == id; });
    }

    // Listeners added or removed while notifying take effect for the next call.
    void notify(const T &value) const
    {
        const auto snapshot = m_listeners;
        for (const auto &[id, callback] : snapshot) {
            if (isPresent(id))
                (*callback)(value);
        }
    }

    bool empty() const { return m_listeners.empty(); }
    size_t size() const { return m_listeners.size(); }

private:
    bool isPresent(quint64 id) const
    {
        for (const auto &item : m_listeners)
            if (item.first == id)
                return true;
        return false;
    }

    std::vector<std::pair<quint64, std::shared_ptr<Callback>>> m_listeners;
    quint64 m_nextId = 1;
};

} // namespace reactive_detail

// Owns one listener registration; unsubscribes on destruction or cancel().
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription &&other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr)) {}
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

namespace reactive_detail {
template <class T>
Subscription subscribe(const std::shared_ptr<ListenerSet<T>> &listeners, std::function<void(const T &)> callback)
{
    const quint64 id = listeners->add(std::move(callback));
    std::weak_ptr<ListenerSet<T>> weak = listeners;
    return Subscription([weak, id]() {
        if (auto alive = weak.lock())
            alive->removeId(id);
    });
}
} // namespace reactive_detail

// A list of subscriptions released together.
class SubscriptionBag {
public:
    void add(Subscription subscription) { m_items.push_back(std::move(subscription)); }
    SubscriptionBag &operator<<(Subscription subscription)
    {
        add(std::move(subscription));
        return *this;
    }
    void clear() { m_items.clear(); }
    size_t size() const { return m_items.size(); }

private:
    std::vector<Subscription> m_items;
};

// Broadcast stream of values: every listener receives every emitted value.
template <class T>
class Broadcast {
public:
    Broadcast() : m_listeners(std::make_shared<reactive_detail::ListenerSet<T>>()) {}
    Broadcast(const Broadcast &) = delete;
    Broadcast &operator=(const Broadcast &) = delete;

    [[nodiscard]] Subscription listen(std::function<void(const T &)> callback) const
    {
        return reactive_detail::subscribe(m_listeners, std::move(callback));
    }

    void publish(const T &value) const { m_listeners->notify(value); }
    bool hasListeners() const { return !m_listeners->empty(); }

private:
    std::shared_ptr<reactive_detail::ListenerSet<T>> m_listeners;
};

// An observable value. set() notifies only when the value changes; refresh()
// notifies unconditionally (after mutate() or for types without equality).
template <class T>
class Rx {
public:
    Rx() : m_listeners(std::make_shared<reactive_detail::ListenerSet<T>>()) {}
    explicit Rx(T initial)
        : m_value(std::move(initial)), m_listeners(std::make_shared<reactive_detail::ListenerSet<T>>())
    {
    }
    Rx(const Rx &) = delete;
    Rx &operator=(const Rx &) = delete;

    const T &value() const { return m_value; }
    const T &operator()() const { return m_value; }

    void set(T value)
    {
        if constexpr (requires(const T &a, const T &b) { a == b; }) {
            if (m_value == value)
                return;
        }
        m_value = std::move(value);
        refresh();
    }

    // Changes the value in place and notifies once.
    template <class Fn>
    void mutate(Fn &&fn)
    {
        fn(m_value);
        refresh();
    }

    void refresh() const { m_listeners->notify(m_value); }

    [[nodiscard]] Subscription listen(std::function<void(const T &)> callback) const
    {
        return reactive_detail::subscribe(m_listeners, std::move(callback));
    }

    size_t listenerCount() const { return m_listeners->size(); }

private:
    T m_value{};
    std::shared_ptr<reactive_detail::ListenerSet<T>> m_listeners;
};

template <class T>
using RxList = Rx<QList<T>>;

template <class K, class V>
using RxMap = Rx<QMap<K, V>>;
