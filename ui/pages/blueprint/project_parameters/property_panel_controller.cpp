#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"

#include "strategy/catalog/blueprint_param_display.h"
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
    return controller ? controller->documents().selectedNode() : std::nullopt;
}

BlueprintNodeSchemaPtr PropertyPanelController::selectedSchema() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().selectedNodeSchema() : nullptr;
}

std::optional<BlueprintConnection> PropertyPanelController::selectedConnection() const
{
    BlueprintController *controller = editor();
    if (!controller || controller->canvas().selectedConnectionId().isEmpty())
        return std::nullopt;
    return controller->canvas().connectionById(controller->canvas().selectedConnectionId());
}

std::optional<BlueprintCanvasGroup> PropertyPanelController::selectedCanvasGroup() const
{
    BlueprintController *controller = editor();
    return controller ? controller->canvas().canvasGroupById(controller->canvas().selectedCanvasGroupId())
                      : std::nullopt;
}

QList<BlueprintConnection> PropertyPanelController::selectedNodeConnections() const
{
    const std::optional<BlueprintNodeInstance> node = selectedNode();
    return node ? editor()->canvas().connectionsOfNode(node->id()) : QList<BlueprintConnection>();
}

BlueprintNodeSchemaPtr PropertyPanelController::schemaByNodeId(const QString &nodeId) const
{
    BlueprintController *controller = editor();
    return controller ? controller->canvas().schemaByNodeId(nodeId) : nullptr;
}

QString PropertyPanelController::nodeNoteOf(const QString &nodeId) const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().nodeNoteOf(nodeId) : QString();
}

void PropertyPanelController::setNodeNote(const QString &nodeId, const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->documents().updateNodeNote(nodeId, text);
}

void PropertyPanelController::selectConnection(const QString &connectionId)
{
    if (BlueprintController *controller = editor())
        controller->canvas().selectConnection(connectionId);
}

void PropertyPanelController::removeConnection(const QString &connectionId)
{
    if (BlueprintController *controller = editor())
        controller->canvas().removeConnection(connectionId);
}

void PropertyPanelController::removeSelectedNode()
{
    if (BlueprintController *controller = editor())
        controller->canvas().removeSelectedNodes();
}

void PropertyPanelController::removeSelectedCanvasGroup()
{
    const std::optional<BlueprintCanvasGroup> group = selectedCanvasGroup();
    if (group)
        editor()->canvas().removeCanvasGroup(group->id());
}

void PropertyPanelController::updateCanvasGroup(const QString &groupId, std::optional<QString> title,
                                                std::optional<QString> color)
{
    if (BlueprintController *controller = editor())
        controller->canvas().updateCanvasGroup(groupId, {.color = std::move(color), .title = std::move(title)});
}

void PropertyPanelController::updateParam(const BlueprintParamSchema &param, const QString &raw)
{
    const std::optional<BlueprintNodeInstance> node = selectedNode();
    if (!node)
        return;
    const auto commit = [nodeId = node->id(), raw, param] {
        if (BlueprintController *controller = editor())
            controller->documents().updateNodeParamFromRaw(nodeId, raw, param);
    };
    // Typed text waits out the typing pause, so a typed value lands as one edit
    // and one undo step; a choice (toggle, select, colour) lands at once.
    const bool typed = param.type == BlueprintParamType::number || param.type == BlueprintParamType::integer
                       || (param.type == BlueprintParamType::text && !isMountColorParam(param));
    if (typed) {
        schedulePendingEdit(QStringLiteral("param:") + node->id() + QLatin1Char(':') + param.key, commit);
    } else {
        flushPendingEdit();
        commit();
    }
}

void PropertyPanelController::updateNodeParamValue(const QString &paramKey, const QString &nodeId,
                                                   const QCborValue &value)
{
    if (BlueprintController *controller = editor())
        controller->documents().updateNodeParamValue(paramKey, nodeId, value);
}

void PropertyPanelController::addChartTableItem(const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->documents().addChartTableItem(nodeId);
}

void PropertyPanelController::removeChartTableItem(const QString &inputKey, const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->documents().removeChartTableItem(inputKey, nodeId);
}

void PropertyPanelController::addMathExpressionVariable(const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->documents().addMathExpressionVariable(nodeId);
}

void PropertyPanelController::removeMathExpressionVariable(const QString &variableKey, const QString &nodeId)
{
    if (BlueprintController *controller = editor())
        controller->documents().removeMathExpressionVariable(variableKey, nodeId);
}

// ---- the project configuration ----

QString PropertyPanelController::name() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeBlueprintName() : QString();
}

QString PropertyPanelController::versionText() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeBlueprintVersion() : QStringLiteral("0.1.0");
}

QString PropertyPanelController::author() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeBlueprintAuthor() : QString();
}

QString PropertyPanelController::description() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeBlueprintDescription() : QString();
}

QString PropertyPanelController::protectedMessage() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeBlueprintProtectedMessage() : QString();
}

bool PropertyPanelController::isProtectedRuntimePackage() const
{
    BlueprintController *controller = editor();
    const std::optional<BlueprintDocument> document = controller ? controller->documents().activeDocument()
                                                                 : std::nullopt;
    return document && controller->documents().isProtectedRuntimeDocument(*document);
}

QString PropertyPanelController::blueprintVisibility() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeBlueprintVisibility() : QStringLiteral("public");
}

QStringList PropertyPanelController::blueprintVisibilityOptions() const
{
    return BlueprintDocumentEditor::blueprintVisibilityOptions();
}

QString PropertyPanelController::blueprintVisibilityLabel(const QString &visibility) const
{
    return BlueprintDocumentEditor::blueprintVisibilityLabel(visibility);
}

QString PropertyPanelController::projectMarketScope() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeProjectMarketScope() : QStringLiteral("all");
}

QStringList PropertyPanelController::projectMarketScopes() const
{
    return BlueprintDocumentEditor::projectMarketScopes();
}

QString PropertyPanelController::projectMarketScopeLabel(const QString &scope) const
{
    return BlueprintDocumentEditor::projectMarketScopeLabel(scope);
}

QList<BlueprintProjectParameterOption> PropertyPanelController::activeProjectParameters() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().activeProjectParameters() : QList<BlueprintProjectParameterOption>();
}

void PropertyPanelController::setName(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->documents().renameActiveBlueprint(text);
}

void PropertyPanelController::setBlueprintVersionFromRaw(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->documents().setBlueprintVersionFromRaw(text);
}

void PropertyPanelController::setAuthor(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->documents().setBlueprintAuthor(text);
}

void PropertyPanelController::setDescription(const QString &text)
{
    if (BlueprintController *controller = editor())
        controller->documents().setBlueprintDescription(text);
}

void PropertyPanelController::setBlueprintVisibility(const QString &visibility)
{
    if (BlueprintController *controller = editor())
        controller->documents().setBlueprintVisibility(visibility);
}

void PropertyPanelController::setProjectMarketScope(const QString &scope)
{
    if (BlueprintController *controller = editor())
        controller->documents().setProjectMarketScope(scope);
}

void PropertyPanelController::updateProjectParameterValue(const BlueprintProjectParameterOption &option,
                                                          const QString &raw)
{
    if (BlueprintController *controller = editor())
        controller->documents().updateProjectParameterValueFromRaw(option.nodeId, raw, option.param);
}

QList<BlueprintProjectParameterOption> PropertyPanelController::projectParameterOptions() const
{
    BlueprintController *controller = editor();
    return controller ? controller->documents().projectParameterOptions() : QList<BlueprintProjectParameterOption>();
}

bool PropertyPanelController::setProjectParameterExposed(const BlueprintProjectParameterOption &option, bool exposed)
{
    BlueprintController *controller = editor();
    return controller && controller->documents().setProjectParameterExposed(exposed, option.nodeId, option.param.key);
}

bool PropertyPanelController::updateProjectParameterPresentation(const QString &description, const QString &label,
                                                                 const BlueprintProjectParameterOption &option)
{
    BlueprintController *controller = editor();
    return controller
           && controller->documents().updateProjectParameterPresentation(description, label, option.nodeId,
                                                                         option.param.key);
}

QCoro::Task<> PropertyPanelController::openProjectParameterWindow(QWidget *context)
{
    co_await BlueprintProjectParameterDialog::show(context);
}

// ---- typed edits ----

void PropertyPanelController::schedulePendingEdit(const QString &key, std::function<void()> commit)
{
    if (BlueprintController *controller = editor())
        controller->documents().pendingPanelEdit.schedule(key, std::move(commit));
}

void PropertyPanelController::flushPendingEdit()
{
    if (BlueprintController *controller = editor())
        controller->documents().pendingPanelEdit.flush();
}

void PropertyPanelController::flushPendingEdit(const QString &key)
{
    if (BlueprintController *controller = editor())
        controller->documents().pendingPanelEdit.flush(key);
}
