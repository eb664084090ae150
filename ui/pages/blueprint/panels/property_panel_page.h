#pragma once

#include "framework/reactive.h"
#include "strategy/editor/blueprint_project_parameter_option.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"
#include "ui/pages/blueprint/panels/property_param_editors.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class BlueprintController;
class PropertyPanelController;
class QVBoxLayout;

// The property panel of the blueprint page: a "Properties" tab showing the
// selected node (with its note, parameter editors and connections), the
// selected connection or the selected background board, and a "Project
// config" tab editing the active blueprint's project settings and exposed
// parameters. It keeps no blueprint data: every re-render reads the editor
// controller. Re-renders are coalesced after the event that caused them; a
// view whose layout is unchanged only refreshes its values, so a field being
// typed in is never rebuilt under the caret.
class PropertyPanelPage : public QWidget {
    Q_OBJECT
public:
    explicit PropertyPanelPage(PropertyPanelController &controller, QWidget *parent = nullptr);
    ~PropertyPanelPage() override;

    PropertyPanelController &controller() const { return m_controller; }
    // The content of the active tab as shown now.
    QWidget *content() const { return m_content; }
    // Re-renders at once instead of after the current event.
    void refreshNow();

private:
    QWidget *buildHeader();
    void scheduleRefresh();
    QString signature() const;
    void rebuild();

    QWidget *buildPropertyMainContent();
    QWidget *buildNodeInfo(const BlueprintNodeInstance &node, const BlueprintNodeSchemaPtr &schema);
    void buildParamEditor(QVBoxLayout *column, const BlueprintNodeInstance &node, const BlueprintNodeSchemaPtr &schema);
    struct KeyedParamList {
        KeyedInputList::Texts texts;
        QString objectName;
        int maxItems = 0;
        void (PropertyPanelController::*add)(const QString &nodeId) = nullptr;
        void (PropertyPanelController::*remove)(const QString &key, const QString &nodeId) = nullptr;
        QString (*paramKeyOf)(const QString &key) = nullptr;
        std::function<QList<KeyedInputList::Item>(const BlueprintNodeInstance &, const BlueprintNodeSchema &)> itemsOf;
    };
    void addKeyedParamList(QVBoxLayout *column, const QString &nodeId, KeyedParamList keyed);
    QWidget *buildConnectionsSection(const QString &nodeId);
    QWidget *buildConnectionInfo();
    QWidget *buildCanvasGroupInfo();
    QWidget *buildRuntimeTabContent();
    QWidget *buildProjectParameterRow(const BlueprintProjectParameterOption &option, bool editable);
    void openMetadataDialog(const BlueprintProjectParameterOption &option);

    PropertyPanelController &m_controller;
    QVBoxLayout *m_body = nullptr;
    QPointer<QWidget> m_content;
    QString m_signature;
    bool m_refreshQueued = false;
    std::vector<std::function<void()>> m_refreshers;
    std::vector<Subscription> m_subscriptions;
    int m_localeListener = -1;
};
