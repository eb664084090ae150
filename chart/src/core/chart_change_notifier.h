#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A change notifier: listeners register and are called, in registration
// order, on every notifyListeners(). Listeners added or removed while
// notifying take effect for the next notification. After dispose() nothing
// is notified any more.
class ChartChangeNotifier {
public:
    using Listener = std::function<void()>;

    ChartChangeNotifier() = default;
    virtual ~ChartChangeNotifier() = default;
    ChartChangeNotifier(const ChartChangeNotifier &) = delete;
    ChartChangeNotifier &operator=(const ChartChangeNotifier &) = delete;

    quint64 addListener(Listener listener);
    void removeListener(quint64 id);
    bool hasListeners() const { return !m_listeners.empty(); }

    void notifyListeners();
    virtual void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    bool isRegistered(quint64 id) const;

    std::vector<std::pair<quint64, std::shared_ptr<Listener>>> m_listeners;
    quint64 m_nextId = 1;
    bool m_disposed = false;
};

// A value holder that notifies its listeners when its value changes.
template <class T>
class ChartValueNotifier : public ChartChangeNotifier {
public:
    explicit ChartValueNotifier(T initial = T()) : m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    void setValue(T value)
    {
        if (value == m_value)
            return;
        m_value = std::move(value);
        notifyListeners();
    }

private:
    T m_value;
};
