#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

// Lifecycle hooks of a process-wide service. The locator runs onInit when the
// instance is put, onReady after the next drawn frame and onClose when it is
// removed or the locator is reset.
class Service {
public:
    virtual ~Service() = default;
    virtual void onInit() {}
    virtual void onReady() {}
    virtual void onClose() {}
};

class ServiceNotFoundError : public std::runtime_error {
public:
    explicit ServiceNotFoundError(const std::string &typeName)
        : std::runtime_error("\"" + typeName + "\" not found. You need to call put first")
    {
    }
};

struct PutOptions {
    bool permanent = false;
    QString tag;
};

// Process-wide registry of singletons keyed by type (and an optional tag).
// Putting a type that is already registered keeps the instance that is there.
class ServiceLocator {
public:
    static ServiceLocator &instance();

    template <class T, class Impl = T>
    T &put(std::unique_ptr<Impl> service, PutOptions options = {})
    {
        const Key key{typeid(T), options.tag};
        if (auto *existing = findEntry(key); existing && existing->instance)
            return *static_cast<T *>(existing->instance.get());
        T *raw = service.get();
        Entry entry;
        entry.instance = std::shared_ptr<void>(service.release(), [](void *p) { delete static_cast<Impl *>(p); });
        entry.lifecycle = lifecycleOf<Impl>(static_cast<Impl *>(raw));
        entry.permanent = options.permanent;
        entry.typeName = typeid(T).name();
        insert(key, std::move(entry));
        return *raw;
    }

    // Registers an instance that is already registered under another type (for
    // example an exchange service under its contract type and a tag). The alias
    // does not own the instance and runs none of its lifecycle steps.
    template <class T>
    T &putAlias(T &existing, PutOptions options = {})
    {
        const Key key{typeid(T), options.tag};
        if (auto *entry = findEntry(key); entry && entry->instance)
            return *static_cast<T *>(entry->instance.get());
        Entry entry;
        entry.instance = std::shared_ptr<void>(static_cast<void *>(&existing), [](void *) {});
        entry.permanent = options.permanent;
        entry.typeName = typeid(T).name();
        insert(key, std::move(entry));
        return existing;
    }

    // Registers a factory; the instance is created (and initialised) on first lookup.
    template <class T>
    void lazyPut(std::function<std::unique_ptr<T>()> factory, PutOptions options = {})
    {
        const Key key{typeid(T), options.tag};
        if (findEntry(key))
            return;
        Entry entry;
        entry.permanent = options.permanent;
        entry.typeName = typeid(T).name();
        entry.factory = [factory]() {
            std::unique_ptr<T> made = factory();
            T *raw = made.get();
            return std::make_pair(std::shared_ptr<void>(made.release(), [](void *p) { delete static_cast<T *>(p); }),
                                  lifecycleOf<T>(raw));
        };
        insertLazy(key, std::move(entry));
    }

    template <class T>
    bool isRegistered(const QString &tag = {}) const
    {
        return findEntryConst(Key{typeid(T), tag}) != nullptr;
    }

    template <class T>
    T *find(const QString &tag = {})
    {
        Entry *entry = materialize(Key{typeid(T), tag});
        return entry ? static_cast<T *>(entry->instance.get()) : nullptr;
    }

    template <class T>
    T &get(const QString &tag = {})
    {
        if (T *found = find<T>(tag))
            return *found;
        throw ServiceNotFoundError(typeid(T).name());
    }

    // Removes a registration and closes its instance. Permanent entries stay
    // unless forced.
    template <class T>
    bool remove(const QString &tag = {}, bool force = false)
    {
        return removeKey(Key{typeid(T), tag}, force);
    }

    // Runs the ready step of every instance put since the last frame.
    void notifyFrameDrawn();

    // Closes and drops every registration, newest first (tests and shutdown).
    void reset();
    // Changes with every reset: what was taken from the locator before a
    // change may be gone.
    quint64 generation() const { return m_generation; }

private:
    struct Key {
        std::type_index type;
        QString tag;
        bool operator<(const Key &other) const
        {
            if (type != other.type)
                return type < other.type;
            return tag < other.tag;
        }
    };
    using Lifecycle = Service *;
    struct Entry {
        std::shared_ptr<void> instance;
        Lifecycle lifecycle = nullptr;
        bool permanent = false;
        std::string typeName;
        std::function<std::pair<std::shared_ptr<void>, Lifecycle>()> factory;
        quint64 order = 0;
    };

    template <class T>
    static Lifecycle lifecycleOf(T *instance)
    {
        if constexpr (std::is_base_of_v<Service, T>)
            return static_cast<Service *>(instance);
        else
            return nullptr;
    }

    Entry *findEntry(const Key &key);
    const Entry *findEntryConst(const Key &key) const;
    Entry *materialize(const Key &key);
    void insert(const Key &key, Entry entry);
    void insertLazy(const Key &key, Entry entry);
    bool removeKey(const Key &key, bool force);

    std::map<Key, Entry> m_entries;
    std::vector<std::weak_ptr<void>> m_pendingReady;
    std::map<const void *, Lifecycle> m_readyTargets;
    quint64 m_nextOrder = 1;
    quint64 m_generation = 0;
};

// Gives a service class the static `to()` getter of its registered instance.
template <class T>
struct Locatable {
    static T &to() { return ServiceLocator::instance().get<T>(); }
};
