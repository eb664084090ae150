#include "strategy/editor/blueprint_document_editor.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_canvas_editor.h"
#include "strategy/editor/blueprint_editor_files.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_sem_ver.h"

#include <QCborArray>

#include <algorithm>
#include <cmath>

using BlueprintJson::text;

namespace {

const BlueprintNodeInstance *findNode(const BlueprintDocument &document, const QString &nodeId)
{
    for (const BlueprintNodeInstance &node : document.nodes())
        if (node.id() == nodeId)
            return &node;
    return nullptr;
}

bool isInlineConstParam(const QString &key)
{
    static const QStringList keys{QStringLiteral("rightConst"), QStringLiteral("constValue"),
                                  QStringLiteral("lowerConst"), QStringLiteral("upperConst"),
                                  QStringLiteral("levelConst")};
    return keys.contains(key);
}

QString normalizedVisibility(const QString &raw)
{
    return raw.trimmed().toLower() == u"protected" ? QStringLiteral("protected") : QStringLiteral("public");
}

QString normalizedScope(const QString &raw)
{
    const QString scope = raw.trimmed().toLower();
    return scope == u"spot" || scope == u"futures" ? scope : QStringLiteral("all");
}

// The ids of the connections that end at the node's input.
QSet<QString> connectionsInto(const BlueprintDocument &document, const QString &nodeId, const QString &inputKey)
{
    QSet<QString> ids;
    for (const BlueprintConnection &connection : document.connections())
        if (connection.toNodeId() == nodeId && connection.toPortKey() == inputKey)
            ids.insert(connection.id());
    return ids;
}

// The node's new parameters and the removal of the wires into the input that
// went with them, as one step.
BlueprintCompositeGraphCommand paramsDroppingWiresInto(const BlueprintDocument &document, const QString &nodeId,
                                                       const QCborMap &params, const QString &inputKey,
                                                       const QString &label)
{
    QList<BlueprintGraphEditCommandPtr> commands{
        std::make_shared<BlueprintSetNodeParamsCommand>(label, nodeId, params)};
    const QSet<QString> wired = connectionsInto(document, nodeId, inputKey);
    if (!wired.isEmpty())
        commands << std::make_shared<BlueprintRemoveConnectionsCommand>(label, wired);
    return BlueprintCompositeGraphCommand(label, commands);
}

} // namespace

// ---- property panel ---------------------------------------------------------------

std::optional<BlueprintNodeInstance> BlueprintDocumentEditor::selectedNode() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const QString id = m_canvas.selectedNodeId();
    if (!document || id.isEmpty())
        return std::nullopt;
    const BlueprintNodeInstance *node = findNode(*document, id);
    return node ? std::optional<BlueprintNodeInstance>(*node) : std::nullopt;
}

BlueprintNodeSchemaPtr BlueprintDocumentEditor::selectedNodeSchema() const
{
    const std::optional<BlueprintNodeInstance> node = selectedNode();
    return node ? BlueprintNodeCatalog::instance().schemaForNode(*node) : nullptr;
}

QString BlueprintDocumentEditor::nodeNoteOf(const QString &nodeId) const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const BlueprintNodeInstance *node = document ? findNode(*document, nodeId) : nullptr;
    return node ? node->note() : QString();
}

bool BlueprintDocumentEditor::updateNodeNote(const QString &nodeId, const QString &text)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const BlueprintNodeInstance *node = document ? findNode(*document, nodeId) : nullptr;
    const QString note = text.trimmed();
    if (!node || node->note() == note)
        return false;
    return executeGraphCommand(BlueprintSetNodeNoteCommand(i18n(QStringLiteral("blueprint_update_remark_command_label"),
                                                                {{QStringLiteral("nodeId"), nodeId}}),
                                                           nodeId, note));
}

std::optional<double> BlueprintDocumentEditor::tryParseUserDouble(const QString &raw)
{
    const QString trimmed = raw.trimmed();
    static const QStringList incomplete{QString(),           QStringLiteral("-"),  QStringLiteral("+"),
                                        QStringLiteral("."), QStringLiteral("-."), QStringLiteral("+.")};
    if (incomplete.contains(trimmed))
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool BlueprintDocumentEditor::updateNodeParamFromRaw(const QString &nodeId, const QString &raw,
                                                     const BlueprintParamSchema &param)
{
    QCborValue value;
    if (isInlineConstParam(param.key)) {
        // The node's own constant field and the runtime read the number as text.
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty())
            value = QCborValue(QCborValue::Null);
        else if (tryParseUserDouble(trimmed))
            value = trimmed;
        else
            return false;
    } else if (const std::optional<QCborValue> typed = parseTypedParamValue(param, raw)) {
        value = *typed;
    } else {
        return false;
    }
    return updateNodeParamValue(param.key, nodeId, value);
}

bool BlueprintDocumentEditor::addChartTableItem(const QString &nodeId)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (node.id() != nodeId || !BlueprintNodeCatalog::isChartTablesNode(node.schemaId()))
            continue;
        QStringList keys = BlueprintNodeCatalog::resolveChartTableItemKeys(node.params());
        if (keys.size() >= kMaxChartTableItems)
            return false;
        for (int i = 0; i < kMaxChartTableItems; ++i) {
            const QString key = BlueprintNodeCatalog::chartTableInputKeyForIndex(i);
            if (!keys.contains(key)) {
                keys << key;
                break;
            }
        }
        std::ranges::sort(keys, [](const QString &a, const QString &b) {
            return BlueprintNodeCatalog::chartTableInputIndexForKey(a).value_or(0)
                   < BlueprintNodeCatalog::chartTableInputIndexForKey(b).value_or(0);
        });
        QCborMap params = node.params();
        params.insert(QStringLiteral("__tableItemKeys"), QCborArray::fromStringList(keys));
        params.insert(QStringLiteral("itemCount"), keys.size());
        return executeGraphCommand(
            BlueprintSetNodeParamsCommand(i18n(QStringLiteral("add_chart_table_value")), nodeId, params));
    }
    return false;
}

bool BlueprintDocumentEditor::addMathExpressionVariable(const QString &nodeId)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return false;
    for (const BlueprintNodeInstance &node : document->nodes()) {
        if (node.id() != nodeId || !BlueprintNodeCatalog::isDynamicExpressionNode(node.schemaId()))
            continue;
        QStringList keys = BlueprintNodeCatalog::resolveDynamicExpressionVariableKeys(node.params(), node.schemaId());
        if (keys.size() >= kMaxExpressionVariables)
            return false;
        int highest = -1;
        for (const QString &key : keys)
            highest = std::max(highest, BlueprintNodeCatalog::expressionVariableIndexForKey(key).value_or(-1));
        QString added;
        for (int i = highest + 1; i < kMaxExpressionVariables && added.isEmpty(); ++i)
            if (!keys.contains(BlueprintNodeCatalog::expressionVariableKeyForIndex(i)))
                added = BlueprintNodeCatalog::expressionVariableKeyForIndex(i);
        for (int i = 0; i < kMaxExpressionVariables && added.isEmpty(); ++i)
            if (!keys.contains(BlueprintNodeCatalog::expressionVariableKeyForIndex(i)))
                added = BlueprintNodeCatalog::expressionVariableKeyForIndex(i);
        keys << added;
        QCborMap params = node.params();
        params.insert(QStringLiteral("__variableKeys"), QCborArray::fromStringList(keys));
        params.insert(QStringLiteral("variableCount"), keys.size());
        return executeGraphCommand(
            BlueprintSetNodeParamsCommand(i18n(QStringLiteral("add_expression_variable")), nodeId, params));
    }
    return false;
}

bool BlueprintDocumentEditor::removeChartTableItem(const QString &inputKey, const QString &nodeId)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const BlueprintNodeInstance *node = document ? findNode(*document, nodeId) : nullptr;
    if (!node || !BlueprintNodeCatalog::isChartTablesNode(node->schemaId()))
        return false;
    const QString key = inputKey.trimmed().toLower();
    QStringList keys = BlueprintNodeCatalog::resolveChartTableItemKeys(node->params());
    if (keys.size() <= 1 || !keys.contains(key))
        return false;
    keys.removeAll(key);
    QCborMap params = node->params();
    params.insert(QStringLiteral("__tableItemKeys"), QCborArray::fromStringList(keys));
    params.insert(QStringLiteral("itemCount"), keys.size());
    // Labels of items that are not in use any more go with them.
    for (int i = 0; i < kMaxChartTableItems; ++i) {
        const QString itemKey = BlueprintNodeCatalog::chartTableInputKeyForIndex(i);
        if (!keys.contains(itemKey))
            params.remove(BlueprintNodeCatalog::chartTableLabelParamKeyForInputKey(itemKey));
    }
    const QString label = i18n(QStringLiteral("remove_chart_table_value"));
    return executeGraphCommand(paramsDroppingWiresInto(*document, nodeId, params, key, label));
}

bool BlueprintDocumentEditor::removeMathExpressionVariable(const QString &variableKey, const QString &nodeId)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const BlueprintNodeInstance *node = document ? findNode(*document, nodeId) : nullptr;
    if (!node || !BlueprintNodeCatalog::isDynamicExpressionNode(node->schemaId()))
        return false;
    const QString key = variableKey.trimmed();
    QStringList keys = BlueprintNodeCatalog::resolveDynamicExpressionVariableKeys(node->params(), node->schemaId());
    if (keys.size() <= 1 || !keys.contains(key))
        return false;
    keys.removeAll(key);
    QCborMap params = node->params();
    params.insert(QStringLiteral("__variableKeys"), QCborArray::fromStringList(keys));
    params.insert(QStringLiteral("variableCount"), keys.size());
    params.remove(BlueprintNodeCatalog::expressionAliasParamKeyForInputKey(key));
    const QString label = i18n(QStringLiteral("remove_expression_variable"));
    return executeGraphCommand(paramsDroppingWiresInto(*document, nodeId, params, key, label));
}

// ---- project configuration ----------------------------------------------------------

QString BlueprintDocumentEditor::activeBlueprintName() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    return document ? document->name() : QString();
}

QString BlueprintDocumentEditor::activeBlueprintVersion() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return QString::fromLatin1(BlueprintSemVer::fallback);
    return BlueprintSemVer::normalize(document->version());
}

QString BlueprintDocumentEditor::activeBlueprintAuthor() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    return document ? text(document->metadata().value(QStringLiteral("author"))) : QString();
}

QString BlueprintDocumentEditor::activeBlueprintDescription() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    return document ? text(document->metadata().value(QStringLiteral("description"))) : QString();
}

QString BlueprintDocumentEditor::activeBlueprintProtectedMessage() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const QString message = document ? text(document->metadata().value(QStringLiteral("protectedMessage"))).trimmed()
                                     : QString();
    return message.isEmpty() ? QStringLiteral("该蓝图受版权保护无法完整查看") : message;
}

QString BlueprintDocumentEditor::activeBlueprintVisibility() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    return normalizedVisibility(document ? text(document->metadata().value(QStringLiteral("visibility"))) : QString());
}

QString BlueprintDocumentEditor::blueprintVisibilityLabel(const QString &visibility)
{
    return normalizedVisibility(visibility) == u"protected" ? QStringLiteral("blueprint_visibility_protected")
                                                            : QStringLiteral("blueprint_visibility_public");
}

QString BlueprintDocumentEditor::activeProjectMarketScope() const
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document)
        return normalizedScope(QString());
    const QCborMap &metadata = document->metadata();
    const QCborValue scope = metadata.value(QStringLiteral("projectMarketScope"));
    return normalizedScope(BlueprintJson::isAbsent(scope) ? text(metadata.value(QStringLiteral("marketScope")))
                                                          : text(scope));
}

QString BlueprintDocumentEditor::projectMarketScopeLabel(const QString &scope)
{
    const QString normalized = normalizedScope(scope);
    if (normalized == u"spot")
        return QStringLiteral("spot_label");
    if (normalized == u"futures")
        return QStringLiteral("futures_label");
    return QStringLiteral("all_label");
}

QList<BlueprintProjectParameterOption> BlueprintDocumentEditor::activeProjectParameters() const
{
    QList<BlueprintProjectParameterOption> exposed;
    for (const BlueprintProjectParameterOption &option : projectParameterOptions())
        if (option.exposed)
            exposed << option;
    return exposed;
}

void BlueprintDocumentEditor::renameActiveBlueprint(const QString &text)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const QString name = text.trimmed();
    if (!document || name.isEmpty() || name == document->name())
        return;
    const BlueprintDocument changed = document->copyWith({.name = name, .updatedAtMs = Clock::current().nowMs()});
    m_files.replaceDocument(changed);
    runDetached(ignoreFailure(m_files.saveDocument(changed)));
}

void BlueprintDocumentEditor::setBlueprintVersionFromRaw(const QString &raw)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document || !BlueprintSemVer::isValid(raw))
        return;
    const QString version = BlueprintSemVer::normalize(raw);
    if (version == document->version())
        return;
    const BlueprintDocument changed = document->copyWith({.version = version, .updatedAtMs = Clock::current().nowMs()});
    m_files.replaceDocument(changed);
    runDetached(ignoreFailure(m_files.saveDocument(changed)));
}

void BlueprintDocumentEditor::setBlueprintAuthor(const QString &text)
{
    setActiveMetadataText(QStringLiteral("author"), text);
}

void BlueprintDocumentEditor::setBlueprintDescription(const QString &text)
{
    setActiveMetadataText(QStringLiteral("description"), text);
}

// One free-text field of the active blueprint's metadata, trimmed; stored only when it changed.
void BlueprintDocumentEditor::setActiveMetadataText(const QString &key, const QString &text)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document || BlueprintJson::text(document->metadata().value(key)) == text.trimmed())
        return;
    QCborMap metadata = document->metadata();
    metadata.insert(key, text.trimmed());
    storeActiveMetadata(*document, metadata);
}

void BlueprintDocumentEditor::setBlueprintVisibility(const QString &visibility)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const QString value = visibility.trimmed().toLower();
    if (!document || isProtectedRuntimeDocument(*document) || !blueprintVisibilityOptions().contains(value))
        return;
    QCborMap metadata = document->metadata();
    metadata.insert(QStringLiteral("visibility"), value);
    metadata.insert(QStringLiteral("packageType"), QStringLiteral("source"));
    if (metadata == document->metadata())
        return;
    storeActiveMetadata(*document, metadata);
}

void BlueprintDocumentEditor::setProjectMarketScope(const QString &scope)
{
    const std::optional<BlueprintDocument> document = activeDocument();
    const QString value = scope.trimmed().toLower();
    if (!document || !projectMarketScopes().contains(value) || value == activeProjectMarketScope())
        return;
    QCborMap metadata = document->metadata();
    metadata.insert(QStringLiteral("projectMarketScope"), value);
    storeActiveMetadata(*document, metadata);
}
