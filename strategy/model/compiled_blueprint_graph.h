#pragma once

#include "strategy/model/blueprint_ordered_map.h"
#include "strategy/model/blueprint_types.h"

#include <QCborMap>
#include <QString>
#include <QStringList>

// Node id to node ids (event subscriptions) and node id to rule params (risk rules).
using BlueprintNodeListMap = BlueprintOrderedMap<QStringList>;
using BlueprintRiskRuleMap = BlueprintOrderedMap<QCborMap>;

// The plan of one graph: the order in which its data nodes are evaluated and
// the nodes that each event source reaches. Immutable.
struct CompiledBlueprintGraph {
    QString graphId;
    QString graphName;
    BlueprintGraphKind kind = BlueprintGraphKind::main;
    QStringList dataTopoOrder;
    BlueprintNodeListMap eventSubscriptions;

    // {"graphId", "graphName", "kind", "dataTopoOrder", "eventSubscriptions"}.
    QCborMap toJson() const;
    // Any kind name but "main" reads as main; throws BlueprintJsonTypeError
    // when a list or object has the wrong kind.
    static CompiledBlueprintGraph fromJson(const QCborMap &json);

    friend bool operator==(const CompiledBlueprintGraph &, const CompiledBlueprintGraph &) = default;
};

// JSON forms shared by the plan and the runtime bundle.
namespace BlueprintPlanJson {

QCborArray writeTextList(const QStringList &list);
// The text form of every element; empty when missing or null; throws when no list.
QStringList readTextList(const QCborMap &json, const QString &key);

QCborMap writeNodeListMap(const BlueprintNodeListMap &map);
// Each key with the text forms of its list (null gives an empty list);
// throws when the object or a list has the wrong kind.
BlueprintNodeListMap readNodeListMap(const QCborMap &json, const QString &key);

QCborMap writeRiskRules(const BlueprintRiskRuleMap &rules);
// Each key with its object (null gives an empty map); throws on other kinds.
BlueprintRiskRuleMap readRiskRules(const QCborMap &json, const QString &key);

} // namespace BlueprintPlanJson
