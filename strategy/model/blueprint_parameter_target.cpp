#include "strategy/model/blueprint_parameter_target.h"

#include "strategy/model/blueprint_json.h"

BlueprintParameterTarget BlueprintParameterTarget::of(const QCborMap &entry)
{
    const QCborValue mapping = entry.value(QStringLiteral("mapping"));
    const QCborMap source = mapping.isMap() ? mapping.toMap() : entry;
    auto idText = [&](const QString &key) {
        const QCborValue own = entry.value(key);
        return BlueprintJson::text(BlueprintJson::isAbsent(own) ? source.value(key) : own).trimmed();
    };
    BlueprintParameterTarget target;
    target.nodeId = idText(QStringLiteral("nodeId"));
    target.paramKey = idText(QStringLiteral("paramKey"));
    return target;
}
