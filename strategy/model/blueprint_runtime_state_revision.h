#pragma once

#include "strategy/model/blueprint_runtime_state.h"

// A stamp of the key's last change in the state (insert, remove or take),
// unique in the process: equal stamps mean the value was not written since,
// even across copies of the state. 0 for a key never written.
qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const QString &key);
// The same for a key made once, so its text is not hashed again.
qint64 runtimeStateRevision(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key);
