#include "strategy/model/blueprint_runtime_node_plan.h"

#include "strategy/model/blueprint_json.h"

QCborMap BlueprintRuntimeNodePlan::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("schemaId"), schemaId);
    json.insert(QStringLiteral("params"), params);
    return json;
}

BlueprintRuntimeNodePlan BlueprintRuntimeNodePlan::fromJson(const QCborMap &json)
{
    return {BlueprintJson::text(json.value(QStringLiteral("id"))),
            BlueprintJson::text(json.value(QStringLiteral("schemaId"))),
            BlueprintJson::mapOrEmpty(json, QStringLiteral("params"))};
}
