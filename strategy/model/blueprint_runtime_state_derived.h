#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QHash>
#include <QString>

#include <memory>

// What a tick reads out of one state value (a long stored series converted
// to numbers, say), kept in the state's caches beside that value so the next
// tick does not convert it again. The state drops the entry of a value as
// soon as the value is replaced or removed, so a kept object always matches
// the value it was read from. Kept objects are immutable: state copies share
// them.
namespace BlueprintRuntimeStateDerived {

using Entry = QHash<QString, std::shared_ptr<const void>>;

// The object of this kind read from the value under the key; null when none is kept.
template <class T>
std::shared_ptr<const T> find(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &valueKey,
                              const QString &kind)
{
    const std::shared_ptr<Entry> entry = state.derived<Entry>(valueKey);
    return entry ? std::static_pointer_cast<const T>(entry->value(kind)) : nullptr;
}

// Keeps an object read from the value under the key (nothing for a key the state does not hold).
inline void keep(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &valueKey, const QString &kind,
                 std::shared_ptr<const void> object)
{
    if (!state.contains(valueKey))
        return;
    const std::shared_ptr<Entry> shared = state.derived<Entry>(valueKey);
    auto entry = std::make_shared<Entry>(shared ? *shared : Entry()); // copies share the old entry
    entry->insert(kind, std::move(object));
    state.setDerived(valueKey, std::move(entry));
}

} // namespace BlueprintRuntimeStateDerived
