#include "strategy/model/compiled_blueprint_graph.h"

#include "strategy/model/blueprint_json.h"

#include <QCborArray>

QCborMap CompiledBlueprintGraph::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("graphId"), graphId);
    json.insert(QStringLiteral("graphName"), graphName);
    json.insert(QStringLiteral("kind"), blueprintEnumName(kind));
    json.insert(QStringLiteral("dataTopoOrder"), BlueprintPlanJson::writeTextList(dataTopoOrder));
    json.insert(QStringLiteral("eventSubscriptions"), BlueprintPlanJson::writeNodeListMap(eventSubscriptions));
    return json;
}

CompiledBlueprintGraph CompiledBlueprintGraph::fromJson(const QCborMap &json)
{
    CompiledBlueprintGraph graph;
    graph.graphId = BlueprintJson::text(json.value(QStringLiteral("graphId")));
    graph.graphName = BlueprintJson::text(json.value(QStringLiteral("graphName")));
    graph.kind = blueprintEnumFromName<BlueprintGraphKind>(BlueprintJson::text(json.value(QStringLiteral("kind"))))
                     .value_or(BlueprintGraphKind::main);
    graph.dataTopoOrder = BlueprintPlanJson::readTextList(json, QStringLiteral("dataTopoOrder"));
    graph.eventSubscriptions = BlueprintPlanJson::readNodeListMap(json, QStringLiteral("eventSubscriptions"));
    return graph;
}

namespace BlueprintPlanJson {

namespace {

QString kindError(const QString &key, const char *expected)
{
    return QStringLiteral("type error: \"%1\" is not %2").arg(key, QLatin1String(expected));
}

} // namespace

QCborArray writeTextList(const QStringList &list)
{
    return QCborArray::fromStringList(list);
}

QStringList readTextList(const QCborMap &json, const QString &key)
{
    QStringList list;
    for (const QCborValue &value : BlueprintJson::listOrEmpty(json, key))
        list.append(BlueprintJson::text(value));
    return list;
}

QCborMap writeNodeListMap(const BlueprintNodeListMap &map)
{
    QCborMap json;
    for (const auto &[key, ids] : map)
        json.insert(key, writeTextList(ids));
    return json;
}

BlueprintNodeListMap readNodeListMap(const QCborMap &json, const QString &key)
{
    BlueprintNodeListMap map;
    const QCborMap object = BlueprintJson::mapOrEmpty(json, key);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString entryKey = BlueprintJson::text(it.key());
        const QCborValue value = it.value();
        if (!BlueprintJson::isAbsent(value) && !value.isArray())
            throw BlueprintJsonTypeError(kindError(key + u'.' + entryKey, "a list"));
        QStringList ids;
        for (const QCborValue &id : value.toArray())
            ids.append(BlueprintJson::text(id));
        map.insert(entryKey, ids);
    }
    return map;
}

QCborMap writeRiskRules(const BlueprintRiskRuleMap &rules)
{
    QCborMap json;
    for (const auto &[key, params] : rules)
        json.insert(key, params);
    return json;
}

BlueprintRiskRuleMap readRiskRules(const QCborMap &json, const QString &key)
{
    BlueprintRiskRuleMap rules;
    const QCborMap object = BlueprintJson::mapOrEmpty(json, key);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString entryKey = BlueprintJson::text(it.key());
        const QCborValue value = it.value();
        if (!BlueprintJson::isAbsent(value) && !value.isMap())
            throw BlueprintJsonTypeError(kindError(key + u'.' + entryKey, "an object"));
        rules.insert(entryKey, value.toMap());
    }
    return rules;
}

} // namespace BlueprintPlanJson
