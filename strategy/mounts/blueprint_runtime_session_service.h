#pragma once

#include "framework/reactive.h"

#include <QString>

enum class BlueprintRuntimeSessionStatus { idle, running, stopped };

struct BlueprintRuntimeSessionSnapshot {
    QString blueprintId;
    QString label;
    BlueprintRuntimeSessionStatus status = BlueprintRuntimeSessionStatus::idle;
    qint64 startedAtMs = 0;
    QString message;

    friend bool operator==(const BlueprintRuntimeSessionSnapshot &, const BlueprintRuntimeSessionSnapshot &) = default;
};

// The editor's runtime session, which its stop commands consult. Only idle
// and stopped are ever set; any other status counts as running.
class BlueprintRuntimeSessionService {
public:
    Rx<BlueprintRuntimeSessionSnapshot> snapshot;

    bool isActive() const
    {
        return snapshot().status != BlueprintRuntimeSessionStatus::idle
               && snapshot().status != BlueprintRuntimeSessionStatus::stopped;
    }
    void resetSession() { snapshot.set({}); }
    void stopSession()
    {
        if (snapshot().status == BlueprintRuntimeSessionStatus::idle)
            return;
        snapshot.set({.status = BlueprintRuntimeSessionStatus::stopped});
    }
};
