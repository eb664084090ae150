#include "strategy/model/blueprint_connection.h"

#include "strategy/model/blueprint_json.h"

BlueprintConnection::BlueprintConnection(QString id, QString fromNodeId, QString fromPortKey, QString toNodeId,
                                         QString toPortKey, BlueprintFlowKind flowKind)
    : m_id(std::move(id)),
      m_fromNodeId(std::move(fromNodeId)),
      m_fromPortKey(std::move(fromPortKey)),
      m_toNodeId(std::move(toNodeId)),
      m_toPortKey(std::move(toPortKey)),
      m_flowKind(flowKind)
{
}

BlueprintConnection BlueprintConnection::withId(const QString &id) const
{
    BlueprintConnection copy = *this;
    copy.m_id = id;
    return copy;
}

BlueprintConnection BlueprintConnection::withToPortKey(const QString &toPortKey) const
{
    BlueprintConnection copy = *this;
    copy.m_toPortKey = toPortKey;
    return copy;
}

bool BlueprintConnection::sameEndpoints(const BlueprintConnection &other) const
{
    return m_fromNodeId == other.m_fromNodeId && m_fromPortKey == other.m_fromPortKey && m_toNodeId == other.m_toNodeId
           && m_toPortKey == other.m_toPortKey && m_flowKind == other.m_flowKind;
}

QCborMap BlueprintConnection::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("fromNodeId"), m_fromNodeId);
    json.insert(QStringLiteral("fromPortKey"), m_fromPortKey);
    json.insert(QStringLiteral("toNodeId"), m_toNodeId);
    json.insert(QStringLiteral("toPortKey"), m_toPortKey);
    json.insert(QStringLiteral("flowKind"), blueprintEnumName(m_flowKind));
    return json;
}

BlueprintConnection BlueprintConnection::fromJson(const QCborMap &json)
{
    const QCborValue flow = json.value(QStringLiteral("flowKind"));
    const BlueprintFlowKind flowKind =
        flow.isString() ? blueprintEnumFromName<BlueprintFlowKind>(flow.toString()).value_or(BlueprintFlowKind::data)
                        : BlueprintFlowKind::data;
    auto text = [&json](const char *key) { return BlueprintJson::text(json.value(QLatin1String(key))); };
    return BlueprintConnection(text("id"), text("fromNodeId"), text("fromPortKey"), text("toNodeId"), text("toPortKey"),
                               flowKind);
}
