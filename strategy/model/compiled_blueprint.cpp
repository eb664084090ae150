#include "strategy/model/compiled_blueprint.h"

#include "strategy/model/blueprint_json.h"

QCborMap CompiledBlueprint::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("document"), document.toJson());
    json.insert(QStringLiteral("entryGraphId"), entryGraphId);
    BlueprintPlanJson::writeTables(json, *this);
    return json;
}

CompiledBlueprint CompiledBlueprint::fromJson(const QCborMap &json)
{
    CompiledBlueprint plan;
    plan.document = BlueprintDocument::fromJson(BlueprintJson::mapOrEmpty(json, QStringLiteral("document")));
    plan.entryGraphId = BlueprintJson::text(json.value(QStringLiteral("entryGraphId")));
    BlueprintPlanJson::readTables(json, plan);
    return plan;
}
