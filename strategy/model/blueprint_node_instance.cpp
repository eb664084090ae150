#include "strategy/model/blueprint_node_instance.h"

#include "strategy/model/blueprint_json.h"

BlueprintNodeInstance::BlueprintNodeInstance(QString id, QString schemaId, QPointF position, QString note,
                                             QCborMap params)
    : m_id(std::move(id)),
      m_schemaId(std::move(schemaId)),
      m_position(position),
      m_note(std::move(note)),
      m_params(std::move(params))
{
}

BlueprintNodeInstance BlueprintNodeInstance::copyWith(const Changes &changes) const
{
    return BlueprintNodeInstance(m_id, changes.schemaId.value_or(m_schemaId), changes.position.value_or(m_position),
                                 changes.note.value_or(m_note), changes.params.value_or(m_params));
}

QCborMap BlueprintNodeInstance::toJson() const
{
    QCborMap position;
    position.insert(QStringLiteral("dx"), double(m_position.x()));
    position.insert(QStringLiteral("dy"), double(m_position.y()));
    QCborMap json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("schemaId"), m_schemaId);
    json.insert(QStringLiteral("position"), position);
    json.insert(QStringLiteral("note"), m_note);
    json.insert(QStringLiteral("params"), m_params);
    return json;
}

BlueprintNodeInstance BlueprintNodeInstance::fromJson(const QCborMap &json)
{
    const QCborMap position = BlueprintJson::mapOrEmpty(json, QStringLiteral("position"));
    const double dx = BlueprintJson::optionalNumber(position, QStringLiteral("dx")).value_or(0.0);
    const double dy = BlueprintJson::optionalNumber(position, QStringLiteral("dy")).value_or(0.0);
    return BlueprintNodeInstance(BlueprintJson::text(json.value(QStringLiteral("id"))),
                                 BlueprintJson::text(json.value(QStringLiteral("schemaId"))), QPointF(dx, dy),
                                 BlueprintJson::text(json.value(QStringLiteral("note"))),
                                 BlueprintJson::mapOrEmpty(json, QStringLiteral("params")));
}
