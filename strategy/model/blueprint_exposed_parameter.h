#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QStringList>

#include <optional>

// A node parameter that a document offers as a project parameter when it is
// mounted or backtested, with what the editors need to show it.
struct BlueprintExposedParameter {
    QString nodeId;
    // Display name of the node's type.
    QString nodeName;
    QString paramKey;
    QString label;
    QCborValue value;
    QString nodeSchemaId;
    // Name of the param type: "number", "integer", "boolType", "text" or "select".
    QString type;
    QCborValue defaultValue;
    QString description;
    QStringList options;
    std::optional<double> min;
    std::optional<double> max;

    // Keys "nodeId", "nodeName", "nodeSchemaId", "paramKey", "label", "type",
    // "value", "defaultValue", "description", "options", then "min" and "max"
    // only when set.
    QCborMap toJson() const;
    // Texts default to empty, values to null; throws BlueprintJsonTypeError
    // when "options" is no list or "min"/"max" no number.
    static BlueprintExposedParameter fromJson(const QCborMap &json);

    friend bool operator==(const BlueprintExposedParameter &, const BlueprintExposedParameter &) = default;
};
