#pragma once

#include <QCborMap>
#include <QPointF>
#include <QString>

#include <optional>

// One node placed in a blueprint graph: its id, the id of its node schema,
// its top-left corner on the canvas, a note and its param values. Immutable;
// a change builds a new instance with copyWith.
class BlueprintNodeInstance {
public:
    BlueprintNodeInstance() = default;
    BlueprintNodeInstance(QString id, QString schemaId, QPointF position, QString note = {}, QCborMap params = {});

    const QString &id() const { return m_id; }
    const QString &schemaId() const { return m_schemaId; }
    QPointF position() const { return m_position; }
    const QString &note() const { return m_note; }
    const QCborMap &params() const { return m_params; }

    struct Changes {
        std::optional<QString> schemaId = {};
        std::optional<QPointF> position = {};
        std::optional<QString> note = {};
        std::optional<QCborMap> params = {};
    };
    // The id never changes; omitted fields keep their value.
    BlueprintNodeInstance copyWith(const Changes &changes) const;

    // {"id", "schemaId", "position": {"dx", "dy"}, "note", "params"}, in this
    // order, the coordinates as floating-point numbers.
    QCborMap toJson() const;

    // Scalars are read in their text form; a missing position or coordinate
    // gives 0 and missing params an empty map. Throws BlueprintJsonTypeError
    // when "position" or "params" is no object or a coordinate no number.
    static BlueprintNodeInstance fromJson(const QCborMap &json);

    friend bool operator==(const BlueprintNodeInstance &, const BlueprintNodeInstance &) = default;

private:
    QString m_id;
    QString m_schemaId;
    QPointF m_position;
    QString m_note;
    QCborMap m_params;
};
