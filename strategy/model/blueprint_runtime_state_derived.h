#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QString>

#include <memory>

// What a tick reads out of one state value (a long stored series converted
// to numbers, say), kept in the state's caches beside that value so the next
// tick does not convert it again. The state drops the entry of a value as
// soon as the value is replaced or removed, so a kept object always matches
// the value it was read from. Kept objects are immutable: state copies share
// them.
namespace BlueprintRuntimeStateDerived {

// A value is read in one or two ways, so its entry is a short chain of
// immutable links, one per kind: keeping an object makes one link instead of
// copying a table.
struct Entry {
    QString kind;
    std::shared_ptr<const void> object;
    std::shared_ptr<const Entry> next;
};

// The chain without the link of the kind; links after it are shared, not copied.
inline std::shared_ptr<const Entry> withoutKind(const std::shared_ptr<const Entry> &chain, const QString &kind)
{
    if (!chain)
        return nullptr;
    if (chain->kind == kind)
        return chain->next;
    std::shared_ptr<const Entry> rest = withoutKind(chain->next, kind);
    if (rest == chain->next)
        return chain;
    return std::make_shared<const Entry>(Entry{chain->kind, chain->object, std::move(rest)});
}

// The object of this kind read from the value under the key; null when none is kept.
template <class T>
std::shared_ptr<const T> find(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &valueKey,
                              const QString &kind)
{
    const std::shared_ptr<Entry> chain = state.derived<Entry>(valueKey);
    for (const Entry *link = chain.get(); link; link = link->next.get()) {
        if (link->kind == kind)
            return std::static_pointer_cast<const T>(link->object);
    }
    return nullptr;
}

// Keeps an object read from the value under the key (nothing for a key the state does not hold:
// setDerived ignores it).
inline void keep(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &valueKey, const QString &kind,
                 std::shared_ptr<const void> object)
{
    // Copies of the state share the old chain; the new link only points into it.
    std::shared_ptr<const Entry> rest = withoutKind(state.derived<Entry>(valueKey), kind);
    state.setDerived(valueKey, std::make_shared<Entry>(Entry{kind, std::move(object), std::move(rest)}));
}

} // namespace BlueprintRuntimeStateDerived
