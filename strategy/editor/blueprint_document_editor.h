#pragma once

#include "framework/reactive.h"
#include "strategy/edit/blueprint_graph_edit_service.h"
#include "strategy/editor/blueprint_node_search.h"
#include "strategy/editor/blueprint_pending_edit.h"
#include "strategy/editor/blueprint_project_parameter_option.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/mounts/blueprint_runtime_session_service.h"

#include <QCoroTask>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

class BlueprintCanvasEditor;
class BlueprintEditorFiles;
class BlueprintEditorLog;

// The documents being edited: which one is active, its undoable graph edits, the property
// panel's edits of its nodes, and its project configuration and parameters.
class BlueprintDocumentEditor {
public:
    static constexpr int kMaxNodes = 300;
    static constexpr int kMaxConnections = 800;
    static constexpr int kMaxChartTableItems = 12;
    static constexpr int kMaxExpressionVariables = 32;

    BlueprintDocumentEditor(BlueprintEditorFiles &files, BlueprintCanvasEditor &canvas, BlueprintEditorLog &log);
    ~BlueprintDocumentEditor();

    // ---- the active document and its graph edits ----
    Rx<QString> activeBlueprintId;
    BlueprintRuntimeSessionService runtimeSession;
    // The node palette's keyword and category.
    BlueprintNodeSearch nodeSearch;
    std::optional<BlueprintDocument> activeDocument() const;
    // Makes the blueprint the active one; undo never reaches across documents.
    void activate(const QString &blueprintId);
    bool isProtectedRuntimeDocument(const BlueprintDocument &document) const;
    bool executeGraphCommand(const BlueprintGraphEditCommand &command);
    bool addNodeFromSchema(const QString &schemaId, QPointF point);
    bool addConnection(BlueprintConnection connection);
    bool updateNodeParamValue(const QString &paramKey, const QString &nodeId, const QCborValue &value);
    bool removeNodes(const QSet<QString> &nodeIds);
    bool undoGraphEdit();
    bool redoGraphEdit();
    // The prefix and the current time in microseconds, "_2", "_3", … appended while it is taken.
    static QString uniqueId(const QString &prefix, const QSet<QString> &taken);

    // Saves the active document; false without one or when the write failed.
    QCoro::Task<bool> saveActiveBlueprintToDisk();
    // Creates a blank blueprint (or one from the template) under the loading
    // mask and opens it; ignored while another creation runs.
    QCoro::Task<> createBlueprintWithLoading(QString name, std::optional<BlueprintDocument> fromTemplate = {},
                                             QString loadingText = {});

    // ---- property panel ----
    // The typed edit of the property panel waiting out its pause; undo and
    // redo commit it first so it becomes its own step.
    BlueprintPendingEdit pendingPanelEdit;
    std::optional<BlueprintNodeInstance> selectedNode() const;
    BlueprintNodeSchemaPtr selectedNodeSchema() const;
    QString nodeNoteOf(const QString &nodeId) const;
    // Trimmed; false when unchanged, refused or the node is gone.
    bool updateNodeNote(const QString &nodeId, const QString &text);
    // The typed text read by the param's type; a number or integer that does
    // not parse stores nothing. Inline constants keep the trimmed number text
    // (null when emptied), as the node's own field stores them.
    bool updateNodeParamFromRaw(const QString &nodeId, const QString &raw, const BlueprintParamSchema &param);
    bool addChartTableItem(const QString &nodeId);
    bool removeChartTableItem(const QString &inputKey, const QString &nodeId);
    bool addMathExpressionVariable(const QString &nodeId);
    bool removeMathExpressionVariable(const QString &variableKey, const QString &nodeId);
    // A number as a user may type it ("1e3", " 2.5 "); none for a lone sign or point.
    static std::optional<double> tryParseUserDouble(const QString &raw);

    // ---- project configuration of the active blueprint ----
    QString activeBlueprintName() const;
    QString activeBlueprintVersion() const;
    QString activeBlueprintAuthor() const;
    QString activeBlueprintDescription() const;
    QString activeBlueprintProtectedMessage() const;
    QString activeBlueprintVisibility() const;
    static QStringList blueprintVisibilityOptions() { return {QStringLiteral("public"), QStringLiteral("protected")}; }
    static QString blueprintVisibilityLabel(const QString &visibility);
    QString activeProjectMarketScope() const;
    static QStringList projectMarketScopes()
    {
        return {QStringLiteral("all"), QStringLiteral("spot"), QStringLiteral("futures")};
    }
    static QString projectMarketScopeLabel(const QString &scope);
    QList<BlueprintProjectParameterOption> activeProjectParameters() const;
    void renameActiveBlueprint(const QString &text);
    void setBlueprintVersionFromRaw(const QString &raw);
    void setBlueprintAuthor(const QString &text);
    void setBlueprintDescription(const QString &text);
    void setBlueprintVisibility(const QString &visibility);
    void setProjectMarketScope(const QString &scope);
    bool updateProjectParameterValueFromRaw(const QString &nodeId, const QString &raw,
                                            const BlueprintParamSchema &param);

    // ---- project parameters ----
    // The text a user typed, read by the parameter's type; the schema default when it does not fit.
    static QCborValue parseParamRawValue(const BlueprintParamSchema &param, const QString &raw);
    // The typed value of a number or integer parameter, nothing when the text is not one; other
    // types as parseParamRawValue reads them.
    static std::optional<QCborValue> parseTypedParamValue(const BlueprintParamSchema &param, const QString &raw);
    // Every parameter of every node of the active blueprint (its metadata entries alone when protected).
    QList<BlueprintProjectParameterOption> projectParameterOptions() const;
    // The exposed parameters of a workspace blueprint, in node order; empty for an unknown id.
    QList<BlueprintProjectParameterOption> projectParametersForBlueprint(const QString &blueprintId) const;
    // False when refused (protected blueprint, unknown node or parameter) or already as asked.
    bool setProjectParameterExposed(bool exposed, const QString &nodeId, const QString &paramKey);
    // Whether it wrote; a blank label falls back to the schema label, then the key.
    bool updateProjectParameterPresentation(const QString &description, const QString &label, const QString &nodeId,
                                            const QString &paramKey);

private:
    // Undo or redo through `step`: the document it reaches becomes the active one and is saved.
    bool stepGraphEdit(const std::function<BlueprintDocumentPtr()> &step);
    QList<BlueprintProjectParameterOption> parameterOptionsOf(const BlueprintDocument &document,
                                                              bool exposedOnly) const;
    void storeActiveMetadata(const BlueprintDocument &document, const QCborMap &metadata);
    // The metadata with the project parameter that exposes the node's
    // parameter holding the value, when one exposes it with another value.
    std::optional<QCborMap> metadataWithExposedValue(const BlueprintDocument &document, const QString &nodeId,
                                                     const QString &paramKey, const QCborValue &value) const;
    void setActiveMetadataText(const QString &key, const QString &text);

    BlueprintEditorFiles &m_files;
    BlueprintCanvasEditor &m_canvas;
    BlueprintEditorLog &m_log;
    BlueprintGraphEditService m_graphEdit;
    bool m_creating = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
