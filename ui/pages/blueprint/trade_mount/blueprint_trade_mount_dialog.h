#pragma once

#include "strategy/workspace/blueprint_resource_bindings.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_editor_state.h"
#include "ui/windowing/app_window_entry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class ButtonWidget;
class AppCheckbox;
class QScrollArea;
class QVBoxLayout;

// Opening the trade-mount window: `show` runs the market and existing-mount
// checks over the calling view, then opens the window; `openWindow` runs them
// only when given a context.
namespace BlueprintTradeMountDialog {

QCoro::Task<> show(QWidget *context, BlueprintTradeMountWindowRequest request);
// Throws AppError when no window manager is registered.
QCoro::Task<> openWindow(BlueprintTradeMountWindowRequest request, QWidget *context = nullptr,
                         QString preconfirmedReplaceMountId = {});
// The window's arguments as the page reads them back.
BlueprintTradeMountEditorInputs inputsFromEntry(const AppWindowEntry &entry);
// Registers the scene page and the mount windows the home page and the resource tree reach.
void registerSceneBuilder();

// False (after a warning) when the blueprint cannot run on the chart's market.
QCoro::Task<bool> confirmBlueprintMarketBeforeOpen(QWidget *context, QString blueprintId, bool mountGiven,
                                                   QString marketType);

} // namespace BlueprintTradeMountDialog

// The alerts of the trade-mount flows, shown over a view.
class BlueprintTradeMountAlertPrompter final : public BlueprintTradeMountPrompter {
public:
    explicit BlueprintTradeMountAlertPrompter(QWidget *context) : m_context(context) {}
    QCoro::Task<bool> confirm(AppAlertType type, QString title, QString message, bool cancelIsDefault) override;
    QCoro::Task<> tell(AppAlertType type, QString title, QString message) override;

private:
    QPointer<QWidget> m_context;
};

// The editor: tab bar, the active tab's rows and the footer with auto
// trading, Reload, Cancel and Confirm.
class BlueprintTradeMountEditor : public QWidget {
    Q_OBJECT
public:
    BlueprintTradeMountEditor(BlueprintController &controller, BlueprintTradeMountEditorInputs inputs,
                              std::function<void()> onClose, QWidget *parent = nullptr);

    BlueprintTradeMountEditorState &state() const { return *m_state; }
    ButtonWidget *confirmButton() const { return m_confirm; }
    ButtonWidget *cancelButton() const { return m_cancel; }
    ButtonWidget *reloadButton() const { return m_reload; }
    AppCheckbox *autoTradingBox() const { return m_autoTrading; }
    QWidget *tabContent() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildContent();
    void refreshFooter();
    void refreshTabs();
    QWidget *buildInfoTab();
    QWidget *buildParameterTab();
    QWidget *buildRiskTab();
    QWidget *buildAuthorTab();

    BlueprintTradeMountEditorState *m_state = nullptr;
    std::function<void()> m_onClose;
    QList<QWidget *> m_tabs;
    QWidget *m_tabHighlight = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    ButtonWidget *m_confirm = nullptr;
    ButtonWidget *m_cancel = nullptr;
    ButtonWidget *m_reload = nullptr;
    AppCheckbox *m_autoTrading = nullptr;
    QString m_builtSignature;
};

// The scene page of the trade-mount window: title bar and editor inside a
// default-dialog-action scope.
class BlueprintTradeMountStandalonePage : public QWidget {
    Q_OBJECT
public:
    explicit BlueprintTradeMountStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);
    BlueprintTradeMountEditor *editor() const { return m_editor; }

private:
    BlueprintTradeMountEditor *m_editor = nullptr;
};
