#include "strategy/model/blueprint_exposed_parameter.h"

#include "strategy/model/blueprint_json.h"

#include <QCborArray>

namespace {

QCborValue valueOrNull(const QCborValue &value)
{
    return value.isUndefined() || value.isInvalid() ? QCborValue(nullptr) : value;
}

} // namespace

QCborMap BlueprintExposedParameter::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("nodeId"), nodeId);
    json.insert(QStringLiteral("nodeName"), nodeName);
    json.insert(QStringLiteral("nodeSchemaId"), nodeSchemaId);
    json.insert(QStringLiteral("paramKey"), paramKey);
    json.insert(QStringLiteral("label"), label);
    json.insert(QStringLiteral("type"), type);
    json.insert(QStringLiteral("value"), valueOrNull(value));
    json.insert(QStringLiteral("defaultValue"), valueOrNull(defaultValue));
    json.insert(QStringLiteral("description"), description);
    json.insert(QStringLiteral("options"), QCborArray::fromStringList(options));
    if (min)
        json.insert(QStringLiteral("min"), *min);
    if (max)
        json.insert(QStringLiteral("max"), *max);
    return json;
}

BlueprintExposedParameter BlueprintExposedParameter::fromJson(const QCborMap &json)
{
    auto text = [&json](const char *key) { return BlueprintJson::text(json.value(QLatin1String(key))); };
    BlueprintExposedParameter parameter;
    parameter.nodeId = text("nodeId");
    parameter.nodeName = text("nodeName");
    parameter.nodeSchemaId = text("nodeSchemaId");
    parameter.paramKey = text("paramKey");
    parameter.label = text("label");
    parameter.type = text("type");
    parameter.value = valueOrNull(json.value(QStringLiteral("value")));
    parameter.defaultValue = valueOrNull(json.value(QStringLiteral("defaultValue")));
    parameter.description = text("description");
    for (const QCborValue &option : BlueprintJson::listOrEmpty(json, QStringLiteral("options")))
        parameter.options.append(BlueprintJson::text(option));
    parameter.min = BlueprintJson::optionalNumber(json, QStringLiteral("min"));
    parameter.max = BlueprintJson::optionalNumber(json, QStringLiteral("max"));
    return parameter;
}
