#pragma once

#include <QCborMap>
#include <QString>

// A node as the runtime bundle keeps it: neutral id, type and params only.
struct BlueprintRuntimeNodePlan {
    QString id;
    QString schemaId;
    QCborMap params;

    // {"id", "schemaId", "params"}.
    QCborMap toJson() const;
    // Texts default to empty, params to an empty map; throws
    // BlueprintJsonTypeError when "params" is no object.
    static BlueprintRuntimeNodePlan fromJson(const QCborMap &json);

    friend bool operator==(const BlueprintRuntimeNodePlan &, const BlueprintRuntimeNodePlan &) = default;
};
