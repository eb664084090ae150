#pragma once

#include "framework/reactive.h"
#include "strategy/workspace/blueprint_resource_bindings.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class AppShortcutHost;
class CollapsibleTree;
class ContextMenuHost;
class QScrollArea;
class ResourceManagementController;
struct CollapsibleTreeNode;
struct ContextMenuItem;

// The home page's resource tree: the exchange accounts with the blueprint
// mounts running on them, and the Local and Extensions blueprint folders.
// Menus and the "resource.*" shortcuts act on the node pressed last.
class ResourceManagementPage : public QWidget {
    Q_OBJECT
public:
    explicit ResourceManagementPage(QWidget *parent = nullptr);
    ~ResourceManagementPage() override;

    ResourceManagementController &controller() const { return *m_controller; }
    CollapsibleTree *tree() const { return m_tree; }
    ContextMenuHost *menuHost() const { return m_menuHost; }
    AppShortcutHost *shortcutHost() const { return m_shortcutHost; }

    // The menus a node opens (tests read them; secondary clicks show them).
    QList<ContextMenuItem> accountMenuItems(const QVariantMap &entry);
    QList<ContextMenuItem> blueprintFolderMenuItems();
    QList<ContextMenuItem> blueprintMenuItems(const BlueprintDocument &document, bool local);
    QList<ContextMenuItem> mountMenuItems(const BlueprintTradeMount &mount);

    // The card a dragged blueprint shows under the pointer.
    static QWidget *buildDragCard(const QString &displayName);

    void rebuildTree();

private:
    QList<CollapsibleTreeNode> buildNodes();
    CollapsibleTreeNode accountsRoot(const QList<BlueprintTradeMount> &mounts);
    CollapsibleTreeNode accountNode(const QVariantMap &entry, const QList<BlueprintTradeMount> &mounts,
                                    const std::optional<QVariantMap> &current);
    QWidget *accountTrailing(const QVariantMap &entry, bool current);
    CollapsibleTreeNode blueprintsRoot();
    CollapsibleTreeNode blueprintFolderNode(bool local, const QList<BlueprintDocument> &documents);
    CollapsibleTreeNode blueprintNode(const BlueprintDocument &document, bool local);
    CollapsibleTreeNode mountNode(const BlueprintTradeMount &mount);

    void setBlueprintFolderShortcutTarget();
    void setBlueprintShortcutTarget(const BlueprintDocument &document, bool local);
    void setMountShortcutTarget(const BlueprintTradeMount &mount);
    void showMenu(QPoint globalPosition, QList<ContextMenuItem> items);
    void closeMenu();
    // Runs an action of a node: the open menu closes first.
    void run(const std::function<QCoro::Task<>()> &start);
    // A menu entry's action: runs `make` on this page while it lives.
    std::function<void()> act(std::function<QCoro::Task<>(ResourceManagementPage &)> make);

    // Account actions.
    QCoro::Task<> editAccount(QVariantMap entry);
    QCoro::Task<> confirmDeleteAccount(QVariantMap entry);
    QCoro::Task<std::optional<QString>> showEditAccountDialog(QString currentName);
    // Blueprint actions.
    QCoro::Task<> showRenameBlueprintDialog(BlueprintDocument document);
    QCoro::Task<> showDeleteBlueprintConfirmDialog(BlueprintDocument document);
    // Mount actions.
    QCoro::Task<> toggleMount(BlueprintTradeMount mount);
    QCoro::Task<> confirmDeleteMount(BlueprintTradeMount mount);
    QCoro::Task<bool> confirmLiveTrading(BlueprintTradeMount mount);

    void watchSources();

    ResourceManagementController *m_controller = nullptr;
    bool m_ownsController = false;
    AppShortcutHost *m_shortcutHost = nullptr;
    ContextMenuHost *m_menuHost = nullptr;
    QScrollArea *m_scroll = nullptr;
    CollapsibleTree *m_tree = nullptr;
    SubscriptionBag m_subscriptions;
    Subscription m_mountSubscription;
    Subscription m_workspaceSubscription;
    const void *m_watchedMountStore = nullptr;
    const void *m_watchedWorkspace = nullptr;
};
