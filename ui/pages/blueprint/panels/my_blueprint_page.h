#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/model/blueprint_canvas_group.h"
#include "strategy/model/blueprint_document.h"
#include "ui/kit/context_menu_host.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

class AppShortcutHost;
class BlueprintController;
class CollapsibleTree;
class QScrollArea;
class QStackedWidget;
struct CollapsibleTreeNode;

enum class MyBlueprintBottomTab { blueprint, template_ };

// Which replay window a blueprint list launches.
enum class BlueprintQuickReplayWindow { backtest, debug };

// The blueprint list's page controller: it owns only the bottom tab and
// forwards every blueprint operation to the editor controller.
class MyBlueprintController : public Locatable<MyBlueprintController> {
public:
    explicit MyBlueprintController(BlueprintController &editor) : m_editor(editor) {}

    Rx<MyBlueprintBottomTab> bottomTab{MyBlueprintBottomTab::blueprint};
    void switchBottomTab(MyBlueprintBottomTab tab) { bottomTab.set(tab); }

    BlueprintController &editor() const { return m_editor; }
    const RxList<BlueprintDocument> &templateItems() const;
    QString displayName(const BlueprintDocument &document) const;
    bool canExport(const QString &blueprintId) const;

    QCoro::Task<> importBlueprint();
    QCoro::Task<> exportBlueprint(QString blueprintId);
    void deleteBlueprint(const QString &blueprintId);
    QCoro::Task<> renameBlueprint(QString blueprintId, QString name);
    QCoro::Task<> selectBlueprint(QString blueprintId);
    QCoro::Task<> createBlankBlueprint(QString name);
    // Creates from the template, then shows the tree with the new blueprint.
    QCoro::Task<> createByTemplate(BlueprintDocument blueprintTemplate, QString name);

    // Makes the blueprint active, compiles it and opens the replay window
    // with its execution settings and a range from its interval.
    QCoro::Task<> launchQuickReplay(BlueprintDocument document, BlueprintQuickReplayWindow window);
    // The trade-mount editor for the blueprint.
    QCoro::Task<> openTradeMount(QPointer<QObject> context, QString blueprintId);

private:
    BlueprintController &m_editor;
};

// The composite groups of a document as a tree: each group under the
// smallest other group whose nodes contain all of its own (the first stored
// on a tie); top-level groups under the empty key. Lists keep stored order.
QHash<QString, QList<BlueprintCanvasGroup>> buildBlueprintCompositeTree(const QList<BlueprintCanvasGroup> &groups);

// True when `list` starts with `prefix` (an empty prefix always does).
bool blueprintPathStartsWith(const QStringList &list, const QStringList &prefix);

// The list left of the canvas: local and market blueprints with their
// composite groups as a tree, their menus and shortcuts, and a bottom tab
// that swaps the tree for the template list.
class MyBlueprintPage : public QWidget {
    Q_OBJECT
public:
    explicit MyBlueprintPage(MyBlueprintController &controller, QWidget *parent = nullptr);
    ~MyBlueprintPage() override;

    CollapsibleTree *tree() const { return m_tree; }
    ContextMenuHost *menuHost() const { return m_menuHost; }
    QScrollArea *templateList() const { return m_templateList; }
    QWidget *bottomTabs() const { return m_bottomTabs; }
    // Where a bottom tab sits in bottomTabs().
    QRect bottomTabRect(MyBlueprintBottomTab tab) const;

    // Opens the blueprint (entering the composite groups of the path) unless
    // exactly that path is open.
    QCoro::Task<> openBlueprintTreePath(QString blueprintId, QStringList groupPath);

    static QList<ContextMenuItem> findMenuItems(const QList<ContextMenuItem> &items, const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildTree();
    void rebuildTemplates();
    void showBottomTab(MyBlueprintBottomTab tab);
    CollapsibleTreeNode folderNode(bool local, const QList<BlueprintDocument> &documents);
    CollapsibleTreeNode blueprintNode(const BlueprintDocument &document, bool local);
    CollapsibleTreeNode groupNode(const BlueprintDocument &document, const BlueprintCanvasGroup &group,
                                  const QStringList &parentPath,
                                  const QHash<QString, QList<BlueprintCanvasGroup>> &children);
    QList<ContextMenuItem> blueprintMenuItems(const BlueprintDocument &document, bool local);
    QList<ContextMenuItem> folderMenuItems();
    void setBlueprintShortcutTarget(const BlueprintDocument &document, bool local);
    void setFolderShortcutTarget();
    void showMenu(QPoint globalPosition, QList<ContextMenuItem> items);
    std::function<void()> act(std::function<QCoro::Task<>(MyBlueprintPage &)> make);

    QCoro::Task<> showCreateBlueprintDialog(std::optional<BlueprintDocument> blueprintTemplate);
    QCoro::Task<> showRenameBlueprintDialog(BlueprintDocument document);
    QCoro::Task<> showDeleteBlueprintConfirmDialog(BlueprintDocument document);

    MyBlueprintController &m_controller;
    ContextMenuHost *m_menuHost = nullptr;
    AppShortcutHost *m_shortcutHost = nullptr;
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_treeScroll = nullptr;
    CollapsibleTree *m_tree = nullptr;
    QScrollArea *m_templateList = nullptr;
    QWidget *m_bottomTabs = nullptr;
    SubscriptionBag m_subscriptions;
};
