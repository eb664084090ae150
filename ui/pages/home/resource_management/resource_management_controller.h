#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/workspace/blueprint_resource_bindings.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/pages/home/resource_management/resource_management_rules.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class BlueprintWorkspaceService;

// The resource tree's controller: the accounts' key checks and switches, and
// the account, blueprint and mount actions behind the tree's menus and
// shortcuts. Every action reports its own failure as an alert over
// `alertContext`; none lets one escape.
class ResourceManagementController : public QObject, public Service, public Locatable<ResourceManagementController> {
    Q_OBJECT
public:
    // Accounts whose permission check from the menu runs (their spinner shows).
    Rx<QSet<QString>> checkingAccountKeys;
    // Where alerts open: the page showing the tree.
    QPointer<QWidget> alertContext;

    void onReady() override { changed.publish(0); }
    // Asks the page to rebuild its tree.
    Broadcast<int> changed;

    // ---- reading ----
    // The blueprint editor controller when one is registered; starts loading
    // its workspace when asked to.
    BlueprintResourceController *blueprintRootOrNull(bool ensureWorkspaceLoaded = true) const;
    BlueprintWorkspaceService *workspaceOrNull() const;
    QList<BlueprintDocument> localBlueprintDocuments() const;
    QList<BlueprintDocument> marketBlueprintDocuments() const;
    QList<BlueprintTradeMount> tradeMounts() const;
    QString blueprintDisplayName(const BlueprintDocument &document) const;
    std::optional<QVariantMap> currentAccount() const;

    // ---- accounts ----
    // Switches to the account through the account service's switch flow with
    // the key precheck below.
    QCoro::Task<> loginAccount(QVariantMap entry);
    // Null lets a switch go on; a message stops it. Stores the outcome.
    QCoro::Task<std::optional<QString>> validateAccountBeforeLogin(QVariantMap entry);
    QCoro::Task<> checkAccountPermission(QString accountKey, QString name, QString platform);
    QCoro::Task<> renameAccount(QVariantMap entry, QString newName);
    // Stops the account's running mounts first; the account stays when one
    // of them cannot be stopped.
    QCoro::Task<> deleteAccount(QVariantMap entry);

    // ---- blueprints ----
    QCoro::Task<> importBlueprint();
    QCoro::Task<> exportBlueprint(QString blueprintId);
    QCoro::Task<> renameBlueprint(QString blueprintId, QString name);
    QCoro::Task<> deleteBlueprint(QString blueprintId);
    QCoro::Task<> openBlueprintBacktest(BlueprintDocument document);
    // `context` is the node's view: the launch stops when it has gone.
    QCoro::Task<> openBlueprintTradeMount(QPointer<QWidget> context, BlueprintDocument document,
                                          bool useFocusedChartSymbol);
    std::optional<ResourceManagementRules::MountTarget> focusedChartMountTarget(
        const BlueprintDocument &document) const;

    // ---- mounts ----
    // Asked before a live mount that was never confirmed starts; false leaves it stopped.
    using LiveConfirmation = std::function<QCoro::Task<bool>(BlueprintTradeMount mount)>;
    QCoro::Task<> toggleMount(QPointer<QWidget> context, BlueprintTradeMount mount, LiveConfirmation confirmLive);
    QCoro::Task<> reloadMount(BlueprintTradeMount mount);
    QCoro::Task<> editMount(QPointer<QWidget> context, BlueprintTradeMount mount);
    QCoro::Task<> deleteMount(BlueprintTradeMount mount);

private:
    QCoro::Task<> updateAccountVerifyState(QString checkTime, QString message, QString name, QString platform,
                                           std::optional<int> status);
    // Runs `action` on the blueprint editor controller when there is one; a
    // failure becomes an error alert.
    QCoro::Task<> onBlueprintRoot(std::function<QCoro::Task<>(BlueprintResourceController &root)> action);
    // An error alert titled "operation_failed" with the failure's text.
    void reportFailure(std::exception_ptr failure);
    // Not waited for.
    void showAlert(const QString &message, AppAlertType type, const QString &title = {});
};
