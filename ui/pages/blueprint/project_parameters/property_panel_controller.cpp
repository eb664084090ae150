#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"

#include "strategy/editor/blueprint_controller.h"
#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"

namespace {

BlueprintController *editor()
{
    return ServiceLocator::instance().find<BlueprintController>();
}

} // namespace

void PropertyPanelController::switchBottomTab(BlueprintPropertyPanelTab tab)
{
    if (activeTab() != tab)
        activeTab.set(tab);
}

BlueprintController *PropertyPanelController::root() const
{
    return editor();
}

// ---- the canvas selection ----

std::optional<BlueprintNodeInstance> PropertyPanelController::selectedNode() const
{
    BlueprintController *controller = editor();
    return controller ? controller->selectedNode() : std::nullopt;
}

BlueprintNodeSchemaPtr PropertyPanelController::selectedSchema() const
{
    BlueprintController *controller = editor();
    return controller ? controller->selectedNodeSchema() : nullptr;
}

std::optional<BlueprintConnection> PropertyPanelController::selectedConnection() const
{
    BlueprintController *controller = editor();
    if (!controller || controller->selectedConnectionId().isEmpty())
        return std::nullopt;
    return controller->connectionById(controller->selectedConnectionId());
}

std::optional<BlueprintCanvasGroup> PropertyPanelController::selectedCanvasGroup() const
{
    BlueprintController *controller = editor();
    return controller ? controller->canvasGroupById(controller->selectedCanvasGroupId()) : std::nullopt;
}

QList<BlueprintConnection> PropertyPanelController::selectedNodeConnections() const
{
    const std::optional<BlueprintNodeInstance> node = selectedNode();
    return node ? editor()->connectionsOfNode(node->id()) : QList<BlueprintConnection>();
}

BlueprintNodeSchemaPtr PropertyPanelController::schemaByNodeId(const QString &nodeId) const
{
    BlueprintController *controller = editor();
    return controller ? controller->schemaByNodeId(nodeId) : nullptr;
}

QString PropertyPanelController::nodeNoteOf(const QString &nodeId) const
{
    BlueprintController *controller = editor();
    return controller ? controller->nodeNoteOf(nodeId) : QString();
}

void PropertyPanelController::setNodeNote(const QString &nodeId, const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->updateNodeNote(nodeId, text);
}

void PropertyPanelController::selectConnection(const QString &connectionId)
{
    if (BlueprintController *controller = editor())
        controller->selectConnection(connectionId);
}

void PropertyPanelController::removeConnection(const QString &connectionId)
{
    if (BlueprintController *controller = editor())
        controller->removeConnection(connectionId);
}

void PropertyPanelController::removeSelectedNode()
{
    if (BlueprintController *controller = editor())
        controller->removeSelectedNodes();
}

void PropertyPanelController::removeSelectedCanvasGroup()
{
    const std::optional<BlueprintCanvasGroup> group = selectedCanvasGroup();
    if (group)
        editor()->removeCanvasGroup(group->id());
}

void PropertyPanelController::updateCanvasGroup(const QString &groupId, std::optional<QString> title,
                                                std::optional<QString> color)
{
    if (BlueprintController *controller = editor())
        controller->updateCanvasGroup(groupId, {.color = std::move(color), .title = std::move(title)});
}

void PropertyPanelController::updateParam(const BlueprintParamSchema &param, const QString &raw)
{
    const std::optional<BlueprintNodeInstance> node = selectedNode();
    if (node)
        editor()->updateNodeParamFromRaw(node->id(), raw, param);
}

void PropertyPanelController::updateNodeParamValue(const QString &paramKey, const QString &nodeId,
                                                   const QCborValue &value)
{
    if (BlueprintController *controller = editor())
        controller->updateNodeParamValue(paramKey, nodeId, value);
}

void PropertyPanelController::addChartTableItem(const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->addChartTableItem(nodeId);
}

void PropertyPanelController::removeChartTableItem(const QString &inputKey, const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->removeChartTableItem(inputKey, nodeId);
}

void PropertyPanelController::addMathExpressionVariable(const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->addMathExpressionVariable(nodeId);
}

void PropertyPanelController::removeMathExpressionVariable(const QString &variableKey, const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->removeMathExpressionVariable(variableKey, nodeId);
}

// ---- the project configuration ----

QString PropertyPanelController::name() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeBlueprintName() : QString();
}

QString PropertyPanelController::versionText() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeBlueprintVersion() : QStringLiteral("0.1.0");
}

QString PropertyPanelController::author() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeBlueprintAuthor() : QString();
}

QString PropertyPanelController::description() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeBlueprintDescription() : QString();
}

QString PropertyPanelController::protectedMessage() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeBlueprintProtectedMessage() : QString();
}

bool PropertyPanelController::isProtectedRuntimePackage() const
{
    BlueprintController *controller = editor();
    const std::optional<BlueprintDocument> document = controller ? controller->activeDocument() : std::nullopt;
    return document && controller->isProtectedRuntimeDocument(*document);
}

QString PropertyPanelController::blueprintVisibility() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeBlueprintVisibility() : QStringLiteral("public");
}

QStringList PropertyPanelController::blueprintVisibilityOptions() const
{
    return BlueprintController::blueprintVisibilityOptions();
}

QString PropertyPanelController::blueprintVisibilityLabel(const QString &visibility) const
{
    return BlueprintController::blueprintVisibilityLabel(visibility);
}

QString PropertyPanelController::projectMarketScope() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeProjectMarketScope() : QStringLiteral("all");
}

QStringList PropertyPanelController::projectMarketScopes() const
{
    return BlueprintController::projectMarketScopes();
}

QString PropertyPanelController::projectMarketScopeLabel(const QString &scope) const
{
    return BlueprintController::projectMarketScopeLabel(scope);
}

QList<BlueprintProjectParameterOption> PropertyPanelController::activeProjectParameters() const
{
    BlueprintController *controller = editor();
    return controller ? controller->activeProjectParameters() : QList<BlueprintProjectParameterOption>();
}

void PropertyPanelController::setName(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->renameActiveBlueprint(text);
}

void PropertyPanelController::setBlueprintVersionFromRaw(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->setBlueprintVersionFromRaw(text);
}

void PropertyPanelController::setAuthor(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->setBlueprintAuthor(text);
}

void PropertyPanelController::setDescription(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->setBlueprintDescription(text);
}

void PropertyPanelController::setBlueprintVisibility(const QString &visibility)
{
    if (BlueprintController *controller = editor())
        controller->setBlueprintVisibility(visibility);
}

void PropertyPanelController::setProjectMarketScope(const QString &scope)
{
    if (BlueprintController *controller = editor())
        controller->setProjectMarketScope(scope);
}

void PropertyPanelController::updateProjectParameterValue(const BlueprintProjectParameterOption &option,
                                                          const QString &raw)
{
    if (BlueprintController *controller = editor())
        controller->updateProjectParameterValueFromRaw(option.nodeId, raw, option.param);
}

QList<BlueprintProjectParameterOption> PropertyPanelController::projectParameterOptions() const
{
    BlueprintController *controller = editor();
    return controller ? controller->projectParameterOptions() : QList<BlueprintProjectParameterOption>();
}

bool PropertyPanelController::setProjectParameterExposed(const BlueprintProjectParameterOption &option, bool exposed)
{
    BlueprintController *controller = editor();
    return controller && controller->setProjectParameterExposed(exposed, option.nodeId, option.param.key);
}

bool PropertyPanelController::updateProjectParameterPresentation(const QString &description, const QString &label,
                                                                 const BlueprintProjectParameterOption &option)
{
    BlueprintController *controller = editor();
    return controller
           && controller->updateProjectParameterPresentation(description, label, option.nodeId, option.param.key);
}

QCoro::Task<> PropertyPanelController::openProjectParameterWindow(QWidget *context)
{
    co_await BlueprintProjectParameterDialog::show(context);
}

// ---- typed edits ----

void PropertyPanelController::schedulePendingEdit(const QString &key, std::function<void()> commit)
{
    if (BlueprintController *controller = editor())
        controller->pendingPanelEdit.schedule(key, std::move(commit));
}

void PropertyPanelController::flushPendingEdit()
{
    if (BlueprintController *controller = editor())
        controller->pendingPanelEdit.flush();
}

void PropertyPanelController::flushPendingEdit(const QString &key)
{
    if (BlueprintController *controller = editor())
        controller->pendingPanelEdit.flush(key);
}
