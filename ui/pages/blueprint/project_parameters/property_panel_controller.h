#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_project_parameter_option.h"
#include "strategy/model/blueprint_canvas_group.h"
#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class BlueprintController;
class QWidget;

enum class BlueprintPropertyPanelTab { property = 0, runtime = 1 };

// The blueprint property panel's controller: a thin facade that looks the one
// editor controller up at every call and forwards to it. It owns only the
// active tab. The project parameter window works through it too.
class PropertyPanelController : public Service, public Locatable<PropertyPanelController> {
public:
    Rx<BlueprintPropertyPanelTab> activeTab{BlueprintPropertyPanelTab::property};
    void switchBottomTab(BlueprintPropertyPanelTab tab);

    // The editor controller, or null while none is registered.
    BlueprintController *root() const;

    // ---- the canvas selection ----
    std::optional<BlueprintNodeInstance> selectedNode() const;
    BlueprintNodeSchemaPtr selectedSchema() const;
    std::optional<BlueprintConnection> selectedConnection() const;
    std::optional<BlueprintCanvasGroup> selectedCanvasGroup() const;
    QList<BlueprintConnection> selectedNodeConnections() const;
    BlueprintNodeSchemaPtr schemaByNodeId(const QString &nodeId) const;
    QString nodeNoteOf(const QString &nodeId) const;
    void setNodeNote(const QString &nodeId, const QString &text);
    void selectConnection(const QString &connectionId);
    void removeConnection(const QString &connectionId);
    void removeSelectedNode();
    void removeSelectedCanvasGroup();
    void updateCanvasGroup(const QString &groupId, std::optional<QString> title, std::optional<QString> color);
    // Applies to the node selected at the moment of the call.
    void updateParam(const BlueprintParamSchema &param, const QString &raw);
    void updateNodeParamValue(const QString &paramKey, const QString &nodeId, const QCborValue &value);
    void addChartTableItem(const QString &nodeId);
    void removeChartTableItem(const QString &inputKey, const QString &nodeId);
    void addMathExpressionVariable(const QString &nodeId);
    void removeMathExpressionVariable(const QString &variableKey, const QString &nodeId);

    // ---- the project configuration of the active blueprint ----
    QString name() const;
    QString versionText() const;
    QString author() const;
    QString description() const;
    QString protectedMessage() const;
    bool isProtectedRuntimePackage() const;
    QString blueprintVisibility() const;
    QStringList blueprintVisibilityOptions() const;
    QString blueprintVisibilityLabel(const QString &visibility) const;
    QString projectMarketScope() const;
    QStringList projectMarketScopes() const;
    QString projectMarketScopeLabel(const QString &scope) const;
    QList<BlueprintProjectParameterOption> activeProjectParameters() const;
    void setName(const QString &text);
    void setBlueprintVersionFromRaw(const QString &text);
    void setAuthor(const QString &text);
    void setDescription(const QString &text);
    void setBlueprintVisibility(const QString &visibility);
    void setProjectMarketScope(const QString &scope);
    void updateProjectParameterValue(const BlueprintProjectParameterOption &option, const QString &raw);

    QList<BlueprintProjectParameterOption> projectParameterOptions() const;
    // Whether the editor controller applied the change.
    bool setProjectParameterExposed(const BlueprintProjectParameterOption &option, bool exposed);
    bool updateProjectParameterPresentation(const QString &description, const QString &label,
                                            const BlueprintProjectParameterOption &option);
    // The panel's "add parameter" action: the project parameter window over the calling window.
    QCoro::Task<> openProjectParameterWindow(QWidget *context);

    // ---- typed edits waiting out their pause ----
    // The commit runs 400 ms after the last call for the key, or earlier when
    // another field schedules, on undo or redo, or on flushPendingEdit.
    void schedulePendingEdit(const QString &key, std::function<void()> commit);
    void flushPendingEdit();
    void flushPendingEdit(const QString &key);
};
