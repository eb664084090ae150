#pragma once

#include "strategy/model/blueprint_types.h"

#include <QCborMap>
#include <QString>

// One edge of a blueprint graph: from an output port of one node to an input
// port of another, carrying data, events or UI updates. Immutable.
class BlueprintConnection {
public:
    BlueprintConnection() = default;
    BlueprintConnection(QString id, QString fromNodeId, QString fromPortKey, QString toNodeId, QString toPortKey,
                        BlueprintFlowKind flowKind);

    const QString &id() const { return m_id; }
    const QString &fromNodeId() const { return m_fromNodeId; }
    const QString &fromPortKey() const { return m_fromPortKey; }
    const QString &toNodeId() const { return m_toNodeId; }
    const QString &toPortKey() const { return m_toPortKey; }
    BlueprintFlowKind flowKind() const { return m_flowKind; }

    // The same endpoints and flow kind under another id.
    BlueprintConnection withId(const QString &id) const;
    // The same connection into another target port.
    BlueprintConnection withToPortKey(const QString &toPortKey) const;
    // Source, target and flow kind equal (the id is not compared).
    bool sameEndpoints(const BlueprintConnection &other) const;

    // {"id", "fromNodeId", "fromPortKey", "toNodeId", "toPortKey", "flowKind"}.
    QCborMap toJson() const;

    // Scalars in their text form; "flowKind" must be exactly "data", "event"
    // or "ui", anything else reads as data. Never throws.
    static BlueprintConnection fromJson(const QCborMap &json);

    friend bool operator==(const BlueprintConnection &, const BlueprintConnection &) = default;

private:
    QString m_id;
    QString m_fromNodeId;
    QString m_fromPortKey;
    QString m_toNodeId;
    QString m_toPortKey;
    BlueprintFlowKind m_flowKind = BlueprintFlowKind::data;
};
