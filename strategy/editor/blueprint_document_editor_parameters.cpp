#include "strategy/editor/blueprint_document_editor.h"

#include "framework/async.h"
#include "framework/clock.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_editor_files.h"
#include "strategy/model/blueprint_json.h"

#include <QCborArray>

#include <cmath>

using BlueprintJson::text;

namespace {

const QString kEntries = QStringLiteral("customParameters");
const QString kLegacyEntries = QStringLiteral("parameterSchema");

QCborArray entriesOf(const QCborMap &metadata)
{
    QCborValue list = metadata.value(kEntries);
    if (BlueprintJson::isAbsent(list))
        list = metadata.value(kLegacyEntries);
    return list.isArray() ? list.toArray() : QCborArray();
}

// An entry names its node and key itself or through its "mapping".
QString entryField(const QCborMap &entry, const QString &key)
{
    const QCborValue own = entry.value(key);
    if (!BlueprintJson::isAbsent(own))
        return text(own).trimmed();
    const QCborValue mapping = entry.value(QStringLiteral("mapping"));
    return mapping.isMap() ? text(mapping.toMap().value(key)).trimmed() : QString();
}

QString entryId(const QCborMap &entry)
{
    const QString nodeId = entryField(entry, QStringLiteral("nodeId"));
    const QString paramKey = entryField(entry, QStringLiteral("paramKey"));
    if (!nodeId.isEmpty() && !paramKey.isEmpty())
        return nodeId + QStringLiteral("::") + paramKey;
    return text(entry.value(QStringLiteral("id"))).trimmed();
}

std::optional<qsizetype> entryIndex(const QCborArray &entries, const QString &id)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i).isMap() && entryId(entries.at(i).toMap()) == id)
            return i;
    return std::nullopt;
}

bool present(const QCborMap &map, const QString &key)
{
    return map.contains(key) && !BlueprintJson::isAbsent(map.value(key));
}

// The schema a protected blueprint's entry describes.
BlueprintParamSchema paramFromEntry(const QCborMap &entry)
{
    BlueprintParamSchema param;
    param.key = entryField(entry, QStringLiteral("paramKey"));
    param.label = text(entry.value(QStringLiteral("label"))).trimmed();
    param.type = blueprintEnumFromName<BlueprintParamType>(text(entry.value(QStringLiteral("type"))).trimmed())
                     .value_or(BlueprintParamType::text);
    param.defaultValue = entry.value(QStringLiteral("defaultValue"));
    param.description = text(entry.value(QStringLiteral("description"))).trimmed();
    if (entry.value(QStringLiteral("min")).isDouble() || entry.value(QStringLiteral("min")).isInteger())
        param.min = entry.value(QStringLiteral("min")).toDouble();
    if (entry.value(QStringLiteral("max")).isDouble() || entry.value(QStringLiteral("max")).isInteger())
        param.max = entry.value(QStringLiteral("max")).toDouble();
    for (const QCborValue &option : entry.value(QStringLiteral("options")).toArray())
        param.options << text(option);
    return param;
}

QString blankAs(const QString &value, const QString &fallback)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace

std::optional<QCborValue> BlueprintDocumentEditor::parseTypedParamValue(const BlueprintParamSchema &param,
                                                                        const QString &raw)
{
    if (param.type == BlueprintParamType::number) {
        const std::optional<double> number = tryParseUserDouble(raw);
        return number ? std::optional<QCborValue>(*number) : std::nullopt;
    }
    if (param.type == BlueprintParamType::integer) {
        bool ok = false;
        const qint64 number = raw.trimmed().toLongLong(&ok);
        return ok ? std::optional<QCborValue>(number) : std::nullopt;
    }
    return parseParamRawValue(param, raw);
}

QCborValue BlueprintDocumentEditor::parseParamRawValue(const BlueprintParamSchema &param, const QString &raw)
{
    bool ok = false;
    switch (param.type) {
    case BlueprintParamType::number: {
        const double value = raw.trimmed().toDouble(&ok);
        if (ok && std::isfinite(value))
            return value;
        break;
    }
    case BlueprintParamType::integer: {
        const qint64 value = raw.trimmed().toLongLong(&ok);
        if (ok)
            return value;
        break;
    }
    case BlueprintParamType::boolType:
        if (raw == u"true")
            return true;
        if (raw == u"false")
            return false;
        break;
    case BlueprintParamType::text:
        return raw;
    case BlueprintParamType::select:
        if (param.options.contains(raw))
            return raw;
        break;
    }
    return param.defaultValue;
}

QList<BlueprintProjectParameterOption> BlueprintDocumentEditor::parameterOptionsOf(const BlueprintDocument &document,
                                                                                   bool exposedOnly) const
{
    const QCborArray entries = entriesOf(document.metadata());
    QHash<QString, QCborMap> byId;
    // The first entry of an id counts, as the compiler and the mounts read them.
    for (const QCborValue &item : entries)
        if (item.isMap() && !byId.contains(entryId(item.toMap())))
            byId.insert(entryId(item.toMap()), item.toMap());

    QList<BlueprintProjectParameterOption> options;
    if (isProtectedRuntimeDocument(document)) {
        // The graph is not shipped: the entries are all there is.
        for (const QCborValue &item : entries) {
            if (!item.isMap())
                continue;
            const QCborMap entry = item.toMap();
            BlueprintProjectParameterOption option;
            option.nodeId = entryField(entry, QStringLiteral("nodeId"));
            option.nodeSchemaId = text(entry.value(QStringLiteral("nodeSchemaId"))).trimmed();
            option.nodeName = blankAs(text(entry.value(QStringLiteral("nodeName"))), option.nodeSchemaId);
            option.param = paramFromEntry(entry);
            if (option.nodeId.isEmpty() || option.param.key.isEmpty())
                continue;
            option.value = present(entry, QStringLiteral("value")) ? entry.value(QStringLiteral("value"))
                                                                   : option.param.defaultValue;
            option.exposed = true;
            option.label = blankAs(option.param.label, option.param.key);
            option.description = option.param.description;
            options << option;
        }
        return options;
    }
    for (const BlueprintNodeInstance &node : document.nodes()) {
        const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
        if (!schema)
            continue;
        for (const BlueprintParamSchema &param : schema->params) {
            BlueprintProjectParameterOption option;
            option.nodeId = node.id();
            option.nodeName = schema->displayName;
            option.nodeSchemaId = node.schemaId();
            option.param = param;
            const auto found = byId.constFind(option.id());
            option.exposed = found != byId.cend();
            if (exposedOnly && !option.exposed)
                continue;
            if (option.exposed && present(*found, QStringLiteral("value")))
                option.value = found->value(QStringLiteral("value"));
            else if (option.exposed && present(*found, QStringLiteral("defaultValue")))
                option.value = found->value(QStringLiteral("defaultValue"));
            else if (present(node.params(), param.key))
                option.value = node.params().value(param.key);
            else
                option.value = param.defaultValue;
            option.label = option.exposed ? blankAs(text(found->value(QStringLiteral("label"))), param.label)
                                          : param.label;
            option.description = option.exposed
                                     ? blankAs(text(found->value(QStringLiteral("description"))), param.description)
                                     : param.description;
            options << option;
        }
    }
    return options;
}

QList<BlueprintProjectParameterOption> BlueprintDocumentEditor::projectParameterOptions() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    return document ? parameterOptionsOf(*document, false) : QList<BlueprintProjectParameterOption>();
}

QList<BlueprintProjectParameterOption> BlueprintDocumentEditor::projectParametersForBlueprint(
    const QString &blueprintId) const
{
    const std::optional<BlueprintDocument> document = m_files.blueprintById(blueprintId);
    return document ? parameterOptionsOf(*document, true) : QList<BlueprintProjectParameterOption>();
}

void BlueprintDocumentEditor::storeActiveMetadata(const BlueprintDocument &document, const QCborMap &metadata)
{
    const BlueprintDocument changed = document.copyWith(
        {.updatedAtMs = Clock::current().nowMs(), .metadata = metadata});
    m_files.replaceDocument(changed);
    runDetached(ignoreFailure(m_files.saveDocument(changed)));
}

std::optional<QCborMap> BlueprintDocumentEditor::metadataWithExposedValue(const BlueprintDocument &document,
                                                                          const QString &nodeId,
                                                                          const QString &paramKey,
                                                                          const QCborValue &value) const
{
    QCborArray entries = entriesOf(document.metadata());
    const std::optional<qsizetype> index = entryIndex(entries, nodeId + QStringLiteral("::") + paramKey);
    if (!index)
        return std::nullopt;
    QCborMap entry = entries.at(*index).toMap();
    if (entry.value(QStringLiteral("value")) == value)
        return std::nullopt;
    entry.insert(QStringLiteral("value"), value);
    entries[*index] = entry;
    QCborMap metadata = document.metadata();
    metadata.insert(kEntries, entries);
    if (metadata.contains(kLegacyEntries))
        metadata.insert(kLegacyEntries, entries);
    return metadata;
}

bool BlueprintDocumentEditor::setProjectParameterExposed(bool exposed, const QString &nodeId, const QString &paramKey)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document || isProtectedRuntimeDocument(*document))
        return false;
    const BlueprintNodeInstance *node = nullptr;
    for (const BlueprintNodeInstance &candidate : document->nodes())
        if (candidate.id() == nodeId)
            node = &candidate;
    const BlueprintNodeSchemaPtr schema = node ? BlueprintNodeCatalog::instance().schemaForNode(*node) : nullptr;
    const BlueprintParamSchema *param = schema ? schema->paramByKey(paramKey) : nullptr;
    if (!param)
        return false;
    const QString id = nodeId + QStringLiteral("::") + paramKey;
    QCborArray entries = entriesOf(document->metadata());
    const std::optional<qsizetype> index = entryIndex(entries, id);
    if (index.has_value() == exposed)
        return false;
    if (index)
        entries.removeAt(*index);
    if (exposed) {
        const QCborValue value = present(node->params(), paramKey) ? node->params().value(paramKey)
                                                                   : param->defaultValue;
        QCborMap entry;
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("label"), param->label);
        entry.insert(QStringLiteral("type"), blueprintEnumName(param->type));
        entry.insert(QStringLiteral("value"), value);
        entry.insert(QStringLiteral("defaultValue"), value);
        entry.insert(QStringLiteral("description"), param->description);
        if (!param->options.isEmpty())
            entry.insert(QStringLiteral("options"), QCborArray::fromStringList(param->options));
        if (param->min)
            entry.insert(QStringLiteral("min"), *param->min);
        if (param->max)
            entry.insert(QStringLiteral("max"), *param->max);
        entry.insert(QStringLiteral("mapping"),
                     QCborMap{{QStringLiteral("nodeId"), nodeId}, {QStringLiteral("paramKey"), paramKey}});
        entry.insert(QStringLiteral("nodeId"), nodeId);
        entry.insert(QStringLiteral("nodeSchemaId"), node->schemaId());
        entry.insert(QStringLiteral("nodeName"), schema->displayName);
        entry.insert(QStringLiteral("paramKey"), paramKey);
        entries.append(entry);
    }
    QCborMap metadata = document->metadata();
    metadata.insert(kEntries, entries);
    if (metadata.contains(kLegacyEntries))
        metadata.insert(kLegacyEntries, entries);
    storeActiveMetadata(*document, metadata);
    return true;
}

bool BlueprintDocumentEditor::updateProjectParameterPresentation(const QString &description, const QString &label,
                                                                 const QString &nodeId, const QString &paramKey)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    QCborArray entries = entriesOf(document->metadata());
    const std::optional<qsizetype> index = entryIndex(entries, nodeId + QStringLiteral("::") + paramKey);
    if (!index)
        return false;
    QString schemaLabel;
    for (const BlueprintProjectParameterOption &option : parameterOptionsOf(*document, true))
        if (option.nodeId == nodeId && option.param.key == paramKey)
            schemaLabel = option.param.label;
    const QString newLabel = blankAs(label, blankAs(schemaLabel, paramKey));
    const QString newDescription = description.trimmed();
    QCborMap entry = entries.at(*index).toMap();
    if (text(entry.value(QStringLiteral("label"))) == newLabel
        && text(entry.value(QStringLiteral("description"))) == newDescription)
        return false;
    entry.insert(QStringLiteral("label"), newLabel);
    entry.insert(QStringLiteral("description"), newDescription);
    entries[*index] = entry;
    QCborMap metadata = document->metadata();
    metadata.insert(kEntries, entries);
    if (metadata.contains(kLegacyEntries))
        metadata.insert(kLegacyEntries, entries);
    storeActiveMetadata(*document, metadata);
    return true;
}

bool BlueprintDocumentEditor::updateProjectParameterValueFromRaw(const QString &nodeId, const QString &raw,
                                                                 const BlueprintParamSchema &param)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    QCborArray entries = entriesOf(document->metadata());
    const std::optional<qsizetype> index = entryIndex(entries, nodeId + QStringLiteral("::") + param.key);
    if (!index)
        return false;
    const std::optional<QCborValue> typed = parseTypedParamValue(param, raw);
    if (!typed)
        return false;
    const QCborValue &value = *typed;
    QCborMap entry = entries.at(*index).toMap();
    if (entry.value(QStringLiteral("value")) == value)
        return false;
    entry.insert(QStringLiteral("value"), value);
    entries[*index] = entry;
    QCborMap metadata = document->metadata();
    metadata.insert(kEntries, entries);
    if (metadata.contains(kLegacyEntries))
        metadata.insert(kLegacyEntries, entries);
    storeActiveMetadata(*document, metadata);
    return true;
}
