#pragma once

#include <QCborMap>
#include <QString>

// The node parameter that a project parameter entry sets: the entry's own
// "nodeId" and "paramKey", else those of its "mapping" object, trimmed.
struct BlueprintParameterTarget {
    QString nodeId;
    QString paramKey;

    bool isComplete() const { return !nodeId.isEmpty() && !paramKey.isEmpty(); }

    static BlueprintParameterTarget of(const QCborMap &entry);
};
