#include "ui/pages/home/resource_management/resource_management_page.h"

#include "core/accounts/account_key_utils.h"
#include "core/accounts/api_account_service.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "framework/async.h"
#include "strategy/workspace/blueprint_workspace_service.h"
#include "ui/kit/after_first_paint.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/app_tooltip.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_controller.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/pages/home/resource_management/resource_management_controller.h"
#include "ui/pages/main/main_controller.h"
#include "ui/pages/window/account/account_add_dialog.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Rules = ResourceManagementRules;

namespace {
const QString kPlatform = QStringLiteral("platform");
const QString kName = QStringLiteral("name");
constexpr QRgb kGrey = 0xFF808080;

TextWidget *rowText(const QString &text, QRgb color, double size = 12)
{
    TextWidget::Options options;
    options.style = TextStyle{QColor::fromRgba(color), size, 400};
    options.maxLines = 1;
    options.softWrap = false;
    options.overflow = TextOverflow::Ellipsis;
    auto *label = new TextWidget(text, options);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

ButtonWidget *smallTextButton(const QString &labelKey, std::function<void()> onTap)
{
    TextWidget::Options style;
    style.style = TextStyle{QColor::fromRgba(AppColors::accent), 11, 400};
    style.softWrap = false;
    ButtonWidget::Options options;
    options.child = new TextWidget(labelKey, style);
    options.onTap = std::move(onTap);
    return new ButtonWidget(ButtonWidgetType::Child, options);
}

// "Logged in": 9 px white text in a small grey box.
class LoggedInBadge : public QWidget {
public:
    LoggedInBadge()
    {
        setObjectName(QStringLiteral("resourceLoggedInBadge"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 1, 4, 1);
        TextWidget::Options options;
        options.style = TextStyle{Qt::white, 9, 400};
        options.softWrap = false;
        layout->addWidget(new TextWidget(QStringLiteral("logged_in_label"), options));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration box;
        box.fill = AppColors::withOpacity(AppColors::white, 0.12);
        box.border = QColor::fromRgba(kGrey);
        box.radii = CornerRadii::all(4);
        box.paint(painter, rect());
    }
};

// A mount's 7 px status dot.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QRgb color) : m_color(color)
    {
        setObjectName(QStringLiteral("resourceMountStatusDot"));
        setFixedSize(7, 7);
    }
    QColor color() const { return QColor::fromRgba(m_color); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(m_color));
        painter.drawEllipse(rect());
    }

private:
    QRgb m_color;
};

// Starts a drag of a blueprint from its tree row; the row fades while it runs.
class BlueprintDragSource : public QObject {
public:
    BlueprintDragSource(QWidget *row, BlueprintTradeMountDragPayload payload, QString displayName)
        : QObject(row), m_row(row), m_payload(std::move(payload)), m_displayName(std::move(displayName))
    {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                m_pressAt = mouse->position().toPoint();
        } else if (event->type() == QEvent::MouseMove && m_pressAt) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if ((mouse->buttons() & Qt::LeftButton)
                && (mouse->position().toPoint() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                m_pressAt.reset();
                startDrag();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressAt.reset();
        }
        return false;
    }

private:
    void startDrag()
    {
        QPointer<QWidget> row(m_row);
        auto *card = ResourceManagementPage::buildDragCard(m_displayName);
        card->adjustSize();
        const QPixmap pixmap = card->grab();
        delete card;
        auto *data = new QMimeData;
        m_payload.writeTo(*data);
        auto *drag = new QDrag(m_row);
        drag->setMimeData(data);
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(0, 0));
        auto *fade = new QGraphicsOpacityEffect(m_row);
        fade->setOpacity(0.35);
        m_row->setGraphicsEffect(fade);
        drag->exec(Qt::CopyAction);
        if (row)
            row->setGraphicsEffect(nullptr);
    }

    QWidget *m_row;
    BlueprintTradeMountDragPayload m_payload;
    QString m_displayName;
    std::optional<QPoint> m_pressAt;
};

ContextMenuItem menuEntry(const QString &label, const QString &id, const QString &icon, std::function<void()> action,
                          const QString &commandId = {})
{
    ContextMenuItem item = ContextMenuItem::entry(label, std::move(action), id);
    item.icon = IconSpec::svg(icon, 13);
    if (!commandId.isEmpty())
        item.shortcut = resourceManagementShortcutLabel(commandId).value_or(QString());
    return item;
}

// The handlers of the menu entries that have a command, for the shortcut bridge.
void installHandlers(const QList<std::pair<QString, std::function<void()>>> &commands)
{
    QHash<QString, CommandBridge::Handler> handlers;
    for (const auto &[commandId, action] : commands)
        handlers.insert(commandId, [action]() -> QCoro::Task<> {
            action();
            co_return;
        });
    ResourceManagementShortcutBridge::setHandlers(std::move(handlers));
}

IconSpec platformIcon(const QString &platform)
{
    try {
        return IconSpec::svg(TradePlatform::getPlatformValue(QStringLiteral("logo"), platform), 16);
    } catch (...) {
        return IconSpec::svg(QStringLiteral("assets/svg/globe.svg"), 14, QColor::fromRgba(kGrey));
    }
}
} // namespace

ResourceManagementPage::ResourceManagementPage(QWidget *parent) : QWidget(parent)
{
    auto &locator = ServiceLocator::instance();
    m_controller = locator.find<ResourceManagementController>();
    if (!m_controller) {
        m_controller = &locator.put<ResourceManagementController>(std::make_unique<ResourceManagementController>());
        m_ownsController = true;
    }
    m_controller->alertContext = this;
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(AppColors::windowBackground));
    setPalette(pal);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QWidget;
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(15, 10, 15, 10);
    TextWidget::Options titleStyle;
    titleStyle.style = TextStyle{Qt::white, 13, 500};
    titleStyle.softWrap = false;
    topRow->addWidget(new TextWidget(QStringLiteral("resource_management"), titleStyle));
    topRow->addStretch(1);
    column->addWidget(top);

    m_tree = new CollapsibleTree(CollapsibleTree::Options{});
    m_tree->setObjectName(QStringLiteral("resourceTree"));
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("resourceTreeScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel's own colour, whatever the style's base colour is.
    QPalette dark = m_scroll->palette();
    dark.setColor(QPalette::Base, QColor::fromRgba(AppColors::windowBackground));
    dark.setColor(QPalette::Window, QColor::fromRgba(AppColors::windowBackground));
    m_scroll->setPalette(dark);
    m_scroll->viewport()->setPalette(dark);
    auto *treeBox = new QWidget;
    auto *treeColumn = new QVBoxLayout(treeBox);
    treeColumn->setContentsMargins(0, 0, 0, 10);
    treeColumn->addWidget(m_tree);
    treeColumn->addStretch(1);
    treeBox->setAutoFillBackground(false);
    m_scroll->setWidget(treeBox);
    column->addWidget(m_scroll, 1);

    ContextMenuHost::Options menu;
    menu.menuWidth = 240;
    menu.showIcons = true;
    m_menuHost = new ContextMenuHost(content, menu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_menuHost);
    m_shortcutHost = new AppShortcutHost(this, {ShortcutScope::global(), ShortcutScope::resourceManagement()});

    m_subscriptions << m_controller->changed.listen([this](int) { rebuildTree(); });
    m_subscriptions << m_controller->checkingAccountKeys.listen([this](const QSet<QString> &) { rebuildTree(); });
    if (auto *accounts = locator.find<ApiAccountService>())
        m_subscriptions << accounts->apiAccounts().listen([this](const QList<QVariantMap> &) { rebuildTree(); });
    // The first frame shows the panel; its rows follow right after it.
    AfterFirstPaint::run(this, [this] { rebuildTree(); });
}

ResourceManagementPage::~ResourceManagementPage()
{
    m_subscriptions.clear();
    m_mountSubscription = {};
    m_workspaceSubscription = {};
    if (m_ownsController)
        ServiceLocator::instance().remove<ResourceManagementController>();
}

void ResourceManagementPage::watchSources()
{
    // The blueprint controller and its stores may arrive after the page.
    BlueprintResourceController *root = m_controller->blueprintRootOrNull(false);
    BlueprintTradeMountStore *store = root ? root->tradeMountService() : nullptr;
    if (store != m_watchedMountStore) {
        m_watchedMountStore = store;
        m_mountSubscription = store ? store->mounts().listen(
                                  [this](const QList<BlueprintTradeMount> &) { rebuildTree(); })
                                    : Subscription();
    }
    BlueprintWorkspaceService *workspace = m_controller->workspaceOrNull();
    if (workspace != m_watchedWorkspace) {
        m_watchedWorkspace = workspace;
        m_workspaceSubscription = workspace ? workspace->version.listen([this](const int &) { rebuildTree(); })
                                            : Subscription();
    }
}

void ResourceManagementPage::rebuildTree()
{
    watchSources();
    m_tree->setNodes(buildNodes());
}

QList<CollapsibleTreeNode> ResourceManagementPage::buildNodes()
{
    const QList<BlueprintTradeMount> mounts = m_controller->tradeMounts();
    return {accountsRoot(mounts), blueprintsRoot()};
}

// ---- accounts ----

CollapsibleTreeNode ResourceManagementPage::accountsRoot(const QList<BlueprintTradeMount> &mounts)
{
    CollapsibleTreeNode root;
    root.key = QStringLiteral("resource_accounts_root");
    root.icon = IconSpec::svg(QStringLiteral("assets/svg/account.svg"), 14);
    root.label = [] { return rowText(QStringLiteral("account"), AppColors::white); };
    QPointer<ResourceManagementPage> self(this);
    root.trailing = [self] {
        return smallTextButton(QStringLiteral("add"), [self] {
            if (self)
                runDetached(AccountAddDialog::show(self));
        });
    };
    root.initiallyExpanded = true;
    root.showToggle = true;
    QList<QVariantMap> entries;
    if (auto *accounts = ServiceLocator::instance().find<ApiAccountService>())
        entries = accounts->apiAccounts().value();
    const std::optional<QVariantMap> current = m_controller->currentAccount();
    for (const QVariantMap &entry : Rules::sortAccounts(entries))
        root.children << accountNode(entry, mounts, current);
    if (root.children.isEmpty()) {
        auto empty = std::make_shared<CollapsibleTreeNode>();
        empty->key = QStringLiteral("resource_accounts_empty");
        empty->label = [] { return rowText(QStringLiteral("no_accounts"), kGrey, 11); };
        root.emptyChild = empty;
    }
    return root;
}

CollapsibleTreeNode ResourceManagementPage::accountNode(const QVariantMap &entry,
                                                        const QList<BlueprintTradeMount> &mounts,
                                                        const std::optional<QVariantMap> &current)
{
    const bool isCurrent = Rules::isCurrentAccount(entry, current);
    const QString currentKey = AccountKeyUtils::resolve(current);
    CollapsibleTreeNode node;
    node.key = Rules::accountNodeId(entry);
    node.icon = platformIcon(Rules::text(entry, kPlatform));
    const QString name = Rules::text(entry, kName);
    const QString title = name.isEmpty() ? QStringLiteral("--") : name;
    node.label = [title, isCurrent] { return rowText(title, isCurrent ? AppColors::white : kGrey); };
    node.trailing = [this, entry, isCurrent] { return accountTrailing(entry, isCurrent); };
    for (const BlueprintTradeMount &mount : Rules::mountsForAccount(entry, mounts, currentKey))
        node.children << mountNode(mount);
    node.initiallyExpanded = node.showToggle = !node.children.isEmpty();
    QPointer<ResourceManagementPage> self(this);
    node.onDoubleTap = [self, entry] {
        if (self)
            self->run([self, entry] { return self->m_controller->loginAccount(entry); });
    };
    node.onSecondaryTapDown = [self, entry](QPoint global) {
        if (self)
            self->showMenu(global, self->accountMenuItems(entry));
    };
    return node;
}

QWidget *ResourceManagementPage::accountTrailing(const QVariantMap &entry, bool current)
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("resourceAccountStatus"));
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (current) {
        row->addWidget(new LoggedInBadge);
        if (!Rules::isHealthy(entry)) {
            auto *warning = IconWidget::svg(QStringLiteral("assets/svg/warning_alert.svg"),
                                            IconWidgetOptions::sized(14));
            warning->setObjectName(QStringLiteral("resourceAccountWarning"));
            AppTooltip::attach(warning, Rules::text(entry, QStringLiteral("message")));
            row->addWidget(warning);
        }
    }
    if (m_controller->checkingAccountKeys().contains(Rules::accountKey(entry))) {
        auto *spinner = new CircularSpinner(10, QColor::fromRgba(AppColors::accent), 1.5);
        spinner->setObjectName(QStringLiteral("resourceAccountSpinner"));
        spinner->setFixedSize(10, 10);
        row->addWidget(spinner);
    }
    return area;
}

QList<ContextMenuItem> ResourceManagementPage::accountMenuItems(const QVariantMap &entry)
{
    return {
        menuEntry(QStringLiteral("login_this_account"), QStringLiteral("login_account"),
                  QStringLiteral("assets/svg/default.svg"),
                  act([entry](ResourceManagementPage &page) { return page.m_controller->loginAccount(entry); })),
        menuEntry(QStringLiteral("edit"), QStringLiteral("edit_account"), QStringLiteral("assets/svg/edit.svg"),
                  act([entry](ResourceManagementPage &page) { return page.editAccount(entry); })),
        menuEntry(QStringLiteral("check_permission"), QStringLiteral("check_permission"),
                  QStringLiteral("assets/svg/permission_check.svg"), act([entry](ResourceManagementPage &page) {
                      return page.m_controller->checkAccountPermission(Rules::accountKey(entry),
                                                                       Rules::text(entry, kName),
                                                                       Rules::text(entry, kPlatform));
                  })),
        menuEntry(QStringLiteral("delete"), QStringLiteral("delete_account"), QStringLiteral("assets/svg/remove.svg"),
                  act([entry](ResourceManagementPage &page) { return page.confirmDeleteAccount(entry); })),
    };
}

QCoro::Task<> ResourceManagementPage::editAccount(QVariantMap entry)
{
    QPointer<ResourceManagementPage> self(this);
    const std::optional<QString> name = co_await showEditAccountDialog(Rules::text(entry, kName));
    if (self && name && !name->isEmpty())
        co_await self->m_controller->renameAccount(entry, *name);
}

QCoro::Task<std::optional<QString>> ResourceManagementPage::showEditAccountDialog(QString currentName)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("editAccountDialogBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(20);
    auto *text = new TextController(currentName, body);
    InputWidget::Options input;
    input.controller = text;
    input.title = QStringLiteral("account_remark");
    column->addWidget(new InputWidget(InputWidgetType::TextBorder, input));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->setSpacing(12);
    ButtonWidget::Options size;
    size.width = 96;
    size.height = 32;
    auto pop = [body](std::optional<QVariant> value) {
        if (DialogRoute *route = DialogRoute::enclosing(body))
            route->pop(std::move(value));
    };
    buttons->addWidget(ButtonWidget::secondary(
        QStringLiteral("cancel"), [pop] { pop(std::nullopt); }, size));
    ButtonWidget::Options save = size;
    save.onTap = [pop, text] { pop(QVariant(text->text().trimmed())); };
    buttons->addWidget(ButtonWidget::primary(QStringLiteral("save"), save));
    column->addLayout(buttons);
    const std::optional<QVariant> result = co_await AppDialog::show(this, body, QStringLiteral("edit_account_remark"),
                                                                    360);
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toString();
}

QCoro::Task<> ResourceManagementPage::confirmDeleteAccount(QVariantMap entry)
{
    QPointer<ResourceManagementPage> self(this);
    const std::optional<bool> confirmed = co_await AppAlertDialog::show(this, QStringLiteral("confirm_delete_account"),
                                                                        AppAlertType::Caution);
    if (self && confirmed.value_or(false))
        co_await self->m_controller->deleteAccount(entry);
}

// ---- blueprints ----

CollapsibleTreeNode ResourceManagementPage::blueprintsRoot()
{
    CollapsibleTreeNode root;
    root.key = QStringLiteral("resource_blueprints_root");
    root.icon = IconSpec::svg(QStringLiteral("assets/svg/blueprint_box.svg"), 14);
    root.label = [] { return rowText(QStringLiteral("blueprint"), AppColors::white); };
    root.trailing = [] {
        return smallTextButton(QStringLiteral("create"), [] {
            if (auto *main = ServiceLocator::instance().find<MainController>())
                main->setActiveNavIndex(2);
        });
    };
    root.initiallyExpanded = true;
    root.showToggle = true;
    root.children << blueprintFolderNode(true, m_controller->localBlueprintDocuments())
                  << blueprintFolderNode(false, m_controller->marketBlueprintDocuments());
    return root;
}

CollapsibleTreeNode ResourceManagementPage::blueprintFolderNode(bool local, const QList<BlueprintDocument> &documents)
{
    CollapsibleTreeNode folder;
    folder.key = local ? QStringLiteral("resource_blueprints_local") : QStringLiteral("resource_blueprints_market");
    const QString title = local ? QStringLiteral("local") : QStringLiteral("extensions");
    folder.icon = IconSpec::svg(QStringLiteral("assets/svg/folders.svg"), 15);
    folder.label = [title] { return rowText(title, kGrey); };
    folder.selectedLabel = [title] { return rowText(title, AppColors::white); };
    folder.initiallyExpanded = true;
    folder.showToggle = true;
    for (const BlueprintDocument &document : documents)
        folder.children << blueprintNode(document, local);
    if (documents.isEmpty()) {
        CollapsibleTreeNode empty;
        empty.key = folder.key + QStringLiteral("_empty");
        empty.label = [] { return rowText(QStringLiteral("no_blueprints"), kGrey, 11); };
        folder.children << empty;
    }
    if (local) {
        QPointer<ResourceManagementPage> self(this);
        folder.onTap = [self] {
            if (self)
                self->setBlueprintFolderShortcutTarget();
        };
        folder.onSecondaryTapDown = [self](QPoint global) {
            if (!self)
                return;
            self->setBlueprintFolderShortcutTarget();
            self->showMenu(global, self->blueprintFolderMenuItems());
        };
    }
    return folder;
}

QList<ContextMenuItem> ResourceManagementPage::blueprintFolderMenuItems()
{
    QPointer<ResourceManagementPage> self(this);
    return {menuEntry(
        QStringLiteral("import_label"), QStringLiteral("import"), QStringLiteral("assets/svg/import.svg"),
        [self] {
            if (self)
                self->run([self] { return self->m_controller->importBlueprint(); });
        },
        QStringLiteral("resource.blueprint.import"))};
}

void ResourceManagementPage::setBlueprintFolderShortcutTarget()
{
    m_shortcutHost->requestFocus();
    QPointer<ResourceManagementPage> self(this);
    installHandlers({{QStringLiteral("resource.blueprint.import"), [self] {
                          if (self)
                              self->run([self] { return self->m_controller->importBlueprint(); });
                      }}});
}

CollapsibleTreeNode ResourceManagementPage::blueprintNode(const BlueprintDocument &document, bool local)
{
    CollapsibleTreeNode node;
    node.key = QStringLiteral("resource_blueprint_") + document.id();
    node.icon = IconSpec::svg(QStringLiteral("assets/svg/blueprint_box.svg"), 12);
    const QString name = m_controller->blueprintDisplayName(document);
    node.label = [name] { return rowText(name, kGrey, 11); };
    node.selectedLabel = [name] { return rowText(name, AppColors::white, 11); };
    QPointer<ResourceManagementPage> self(this);
    node.onTap = [self, document, local] {
        if (self)
            self->setBlueprintShortcutTarget(document, local);
    };
    node.onDoubleTap = [self, document, local] {
        if (!self)
            return;
        self->setBlueprintShortcutTarget(document, local);
        const QString key = QStringLiteral("resource_blueprint_") + document.id();
        self->run([self, key, document] {
            return self->m_controller->openBlueprintTradeMount(self->m_tree->innerRowFor(key), document, true);
        });
    };
    node.onSecondaryTapDown = [self, document, local](QPoint global) {
        if (!self)
            return;
        self->setBlueprintShortcutTarget(document, local);
        self->showMenu(global, self->blueprintMenuItems(document, local));
    };
    node.rowBuilder = [document, name](QWidget *row) {
        new BlueprintDragSource(row, BlueprintTradeMountDragPayload::fromDocument(document), name);
        return row;
    };
    return node;
}

QList<ContextMenuItem> ResourceManagementPage::blueprintMenuItems(const BlueprintDocument &document, bool local)
{
    const QString nodeKey = QStringLiteral("resource_blueprint_") + document.id();
    QList<ContextMenuItem> items;
    items << menuEntry(QStringLiteral("backtest"), QStringLiteral("backtest"), QStringLiteral("assets/svg/play.svg"),
                       act([document](ResourceManagementPage &page) {
                           return page.m_controller->openBlueprintBacktest(document);
                       }),
                       QStringLiteral("resource.blueprint.backtest"))
          << menuEntry(QStringLiteral("mount_blueprint"), QStringLiteral("mount_blueprint"),
                       QStringLiteral("assets/svg/blueprint.svg"),
                       act([document, nodeKey](ResourceManagementPage &page) {
                           return page.m_controller->openBlueprintTradeMount(page.m_tree->innerRowFor(nodeKey),
                                                                             document, false);
                       }),
                       QStringLiteral("resource.blueprint.mount"))
          << menuEntry(QStringLiteral("rename_blueprint"), QStringLiteral("rename"),
                       QStringLiteral("assets/svg/edit.svg"), act([document](ResourceManagementPage &page) {
                           return page.showRenameBlueprintDialog(document);
                       }),
                       QStringLiteral("resource.blueprint.rename"));
    BlueprintResourceController *root = m_controller->blueprintRootOrNull(false);
    if (local && root && root->canExportBlueprint(document.id()))
        items << menuEntry(QStringLiteral("export_label"), QStringLiteral("export"),
                           QStringLiteral("assets/svg/export.svg"),
                           act([id = document.id()](ResourceManagementPage &page) {
                               return page.m_controller->exportBlueprint(id);
                           }),
                           QStringLiteral("resource.blueprint.export"));
    if (local)
        items << menuEntry(QStringLiteral("import_label"), QStringLiteral("import"),
                           QStringLiteral("assets/svg/import.svg"),
                           act([](ResourceManagementPage &page) { return page.m_controller->importBlueprint(); }),
                           QStringLiteral("resource.blueprint.import"));
    ContextMenuItem remove = menuEntry(QStringLiteral("delete_label"), QStringLiteral("delete"),
                                       QStringLiteral("assets/svg/close.svg"),
                                       act([document](ResourceManagementPage &page) {
                                           return page.showDeleteBlueprintConfirmDialog(document);
                                       }),
                                       QStringLiteral("resource.delete"));
    remove.icon = IconSpec::svg(QStringLiteral("assets/svg/close.svg"), 10, QColor::fromRgba(AppColors::accent));
    items << remove;
    return items;
}

void ResourceManagementPage::setBlueprintShortcutTarget(const BlueprintDocument &document, bool local)
{
    m_shortcutHost->requestFocus();
    // Exactly the commands of the entries the node's menu shows.
    static const QHash<QString, QString> commandOfEntry = {
        {QStringLiteral("backtest"), QStringLiteral("resource.blueprint.backtest")},
        {QStringLiteral("mount_blueprint"), QStringLiteral("resource.blueprint.mount")},
        {QStringLiteral("rename"), QStringLiteral("resource.blueprint.rename")},
        {QStringLiteral("export"), QStringLiteral("resource.blueprint.export")},
        {QStringLiteral("import"), QStringLiteral("resource.blueprint.import")},
        {QStringLiteral("delete"), QStringLiteral("resource.delete")},
    };
    QList<std::pair<QString, std::function<void()>>> commands;
    for (const ContextMenuItem &item : blueprintMenuItems(document, local))
        commands.append({commandOfEntry.value(item.id), item.action});
    installHandlers(commands);
}

QCoro::Task<> ResourceManagementPage::showRenameBlueprintDialog(BlueprintDocument document)
{
    QPointer<ResourceManagementPage> self(this);
    auto *text = new TextController(m_controller->blueprintDisplayName(document));
    InputWidget::Options input;
    input.controller = text;
    input.hintText = QStringLiteral("enter_blueprint_name");
    AppAlertOptions options;
    options.title = QStringLiteral("rename_blueprint");
    options.width = 360;
    options.confirmText = QStringLiteral("save");
    options.content = new InputWidget(InputWidgetType::TextBorder, input);
    const std::optional<bool> saved = co_await AppAlertDialog::show(this, QString(), AppAlertType::Caution, options);
    const QString name = text->text();
    delete text;
    if (self && saved.value_or(false))
        co_await self->m_controller->renameBlueprint(document.id(), name);
}

QCoro::Task<> ResourceManagementPage::showDeleteBlueprintConfirmDialog(BlueprintDocument document)
{
    QPointer<ResourceManagementPage> self(this);
    AppAlertOptions options;
    options.title = QStringLiteral("delete_blueprint");
    options.confirmText = QStringLiteral("delete_label");
    const QString message = i18n(QStringLiteral("confirm_delete_blueprint"),
                                 {{QStringLiteral("name"), m_controller->blueprintDisplayName(document)}});
    const std::optional<bool> confirmed = co_await AppAlertDialog::show(this, message, AppAlertType::Caution, options);
    if (self && confirmed.value_or(false))
        co_await self->m_controller->deleteBlueprint(document.id());
}

QWidget *ResourceManagementPage::buildDragCard(const QString &displayName)
{
    class Card : public QWidget {
    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            BoxDecoration box;
            box.fill = QColor(0xFF1E1E1E);
            box.border = QColor::fromRgba(AppColors::accent);
            box.radii = CornerRadii::all(6);
            box.paint(painter, rect());
        }
    };
    auto *card = new Card;
    card->setObjectName(QStringLiteral("blueprintDragCard"));
    card->setFixedWidth(230);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(IconWidget::svg(QStringLiteral("assets/svg/blueprint.svg"),
                                   IconWidgetOptions::sized(14, QColor::fromRgba(AppColors::accent))));
    row->addWidget(rowText(i18n(QStringLiteral("drag_blueprint_to_chart_mount"),
                                {{QStringLiteral("name"), displayName}}),
                           AppColors::white, 12),
                   1);
    return card;
}

// ---- mounts ----

CollapsibleTreeNode ResourceManagementPage::mountNode(const BlueprintTradeMount &mount)
{
    CollapsibleTreeNode node;
    node.key = QStringLiteral("resource_account_mount_") + mount.id;
    node.icon = IconSpec::svg(QStringLiteral("assets/svg/blueprint.svg"), 13);
    const QString title = Rules::mountTitle(mount);
    node.label = [title] { return rowText(title, kGrey, 11); };
    node.selectedLabel = [title] { return rowText(title, AppColors::white, 11); };
    node.trailing = [mount] {
        // The mode before the status dot: a live mount sends real orders.
        auto *trailing = new QWidget;
        auto *layout = new QHBoxLayout(trailing);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        TextWidget *mode = rowText(BlueprintTileMount::modeText(mount), BlueprintTileMount::modeColor(mount), 10);
        mode->setObjectName(QStringLiteral("mountMode"));
        mode->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        layout->addWidget(mode);
        auto *dot = new StatusDot(Rules::statusColor(mount.status));
        if (!mount.lastError.trimmed().isEmpty())
            AppTooltip::attach(dot, mount.lastError.trimmed());
        layout->addWidget(dot);
        return trailing;
    };
    QPointer<ResourceManagementPage> self(this);
    node.onTap = [self, mount] {
        if (self)
            self->setMountShortcutTarget(mount);
    };
    node.onDoubleTap = [self, mount] {
        if (!self)
            return;
        self->setMountShortcutTarget(mount);
        self->run([self, mount] { return self->m_controller->editMount(self.data(), mount); });
    };
    node.onSecondaryTapDown = [self, mount](QPoint global) {
        if (!self)
            return;
        self->setMountShortcutTarget(mount);
        self->showMenu(global, self->mountMenuItems(mount));
    };
    return node;
}

QList<ContextMenuItem> ResourceManagementPage::mountMenuItems(const BlueprintTradeMount &mount)
{
    const bool running = mount.status == BlueprintTradeMountStatus::running;
    return {
        menuEntry(running ? QStringLiteral("stop") : QStringLiteral("start"),
                  running ? QStringLiteral("stop_mount") : QStringLiteral("start_mount"),
                  running ? QStringLiteral("assets/svg/stop.svg") : QStringLiteral("assets/svg/play.svg"),
                  act([mount](ResourceManagementPage &page) { return page.toggleMount(mount); }),
                  QStringLiteral("resource.blueprint_mount.toggle")),
        menuEntry(QStringLiteral("reload_blueprint_mount"), QStringLiteral("reload_mount"),
                  QStringLiteral("assets/svg/refresh.svg"),
                  act([mount](ResourceManagementPage &page) { return page.m_controller->reloadMount(mount); }),
                  QStringLiteral("resource.blueprint_mount.reload")),
        menuEntry(QStringLiteral("edit"), QStringLiteral("edit_mount"), QStringLiteral("assets/svg/edit.svg"),
                  act([mount](ResourceManagementPage &page) { return page.m_controller->editMount(&page, mount); }),
                  QStringLiteral("resource.blueprint_mount.edit")),
        menuEntry(QStringLiteral("delete"), QStringLiteral("delete_mount"), QStringLiteral("assets/svg/remove.svg"),
                  act([mount](ResourceManagementPage &page) { return page.confirmDeleteMount(mount); }),
                  QStringLiteral("resource.delete")),
    };
}

void ResourceManagementPage::setMountShortcutTarget(const BlueprintTradeMount &mount)
{
    m_shortcutHost->requestFocus();
    static const QHash<QString, QString> commandOfEntry = {
        {QStringLiteral("stop_mount"), QStringLiteral("resource.blueprint_mount.toggle")},
        {QStringLiteral("start_mount"), QStringLiteral("resource.blueprint_mount.toggle")},
        {QStringLiteral("reload_mount"), QStringLiteral("resource.blueprint_mount.reload")},
        {QStringLiteral("edit_mount"), QStringLiteral("resource.blueprint_mount.edit")},
        {QStringLiteral("delete_mount"), QStringLiteral("resource.delete")},
    };
    QList<std::pair<QString, std::function<void()>>> commands;
    for (const ContextMenuItem &item : mountMenuItems(mount))
        commands.append({commandOfEntry.value(item.id), item.action});
    installHandlers(commands);
}

QCoro::Task<> ResourceManagementPage::toggleMount(BlueprintTradeMount mount)
{
    QPointer<ResourceManagementPage> self(this);
    ResourceManagementController::LiveConfirmation confirm = [self](BlueprintTradeMount live) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->confirmLiveTrading(live);
    };
    co_await m_controller->toggleMount(this, mount, confirm);
}

QCoro::Task<bool> ResourceManagementPage::confirmLiveTrading(BlueprintTradeMount mount)
{
    const QString account = mount.accountName.trimmed().isEmpty()
                                ? mount.accountKey.trimmed()
                                : mount.accountPlatform.trimmed() + QStringLiteral(" / ") + mount.accountName.trimmed();
    const QString blueprint = mount.blueprintName.trimmed().isEmpty() ? i18n(QStringLiteral("blueprint"))
                                                                      : mount.blueprintName.trimmed();
    AppAlertOptions options;
    options.title = QStringLiteral("live_trading");
    options.width = 380;
    const QString message = i18n(QStringLiteral("confirm_live_mount_start"),
                                 {{QStringLiteral("blueprint"), blueprint},
                                  {QStringLiteral("account"), account},
                                  {QStringLiteral("symbol"), mount.symbol.trimmed()}});
    const std::optional<bool> confirmed = co_await AppAlertDialog::show(this, message, AppAlertType::Caution, options);
    co_return confirmed.value_or(false);
}

QCoro::Task<> ResourceManagementPage::confirmDeleteMount(BlueprintTradeMount mount)
{
    QPointer<ResourceManagementPage> self(this);
    const QString message = i18n(QStringLiteral("confirm_delete_blueprint_mount"),
                                 {{QStringLiteral("blueprint"), Rules::mountTitle(mount)}});
    const std::optional<bool> confirmed = co_await AppAlertDialog::show(this, message, AppAlertType::Caution);
    if (self && confirmed.value_or(false))
        co_await self->m_controller->deleteMount(mount);
}

// ---- menus ----

void ResourceManagementPage::showMenu(QPoint globalPosition, QList<ContextMenuItem> items)
{
    const QPointF position = m_menuHost->window()->mapFromGlobal(QPointF(globalPosition));
    runDetached(m_menuHost->showAt(position, std::move(items)));
}

void ResourceManagementPage::closeMenu()
{
    m_menuHost->close();
}

std::function<void()> ResourceManagementPage::act(std::function<QCoro::Task<>(ResourceManagementPage &)> make)
{
    QPointer<ResourceManagementPage> self(this);
    return [self, make] {
        if (self)
            self->run([self, make] { return make(*self); });
    };
}

void ResourceManagementPage::run(const std::function<QCoro::Task<>()> &start)
{
    closeMenu();
    runDetached(start());
}
