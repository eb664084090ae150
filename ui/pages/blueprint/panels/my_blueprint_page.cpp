#include "ui/pages/blueprint/panels/my_blueprint_page.h"

#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "strategy/workspace/blueprint_quick_replay.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_controller.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/widget_background.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

constexpr QRgb kGrey = 0xFF9A9A9A;
constexpr QRgb kLine = 0xFF3B3B3B;

TextWidget *rowText(const QString &text, QRgb color, double size = 12)
{
    TextWidget::Options options;
    options.color = QColor::fromRgba(color);
    options.size = size;
    options.maxLines = 1;
    options.softWrap = false;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(text, options);
}

ContextMenuItem menuEntry(const QString &label, const QString &id, const QString &icon, std::function<void()> action)
{
    ContextMenuItem item = ContextMenuItem::entry(label, std::move(action), id);
    item.icon = IconSpec::svg(icon, 13);
    return item;
}

// The command of each menu entry in the "my_blueprint" scope.
const QHash<QString, QString> &commandOfEntry()
{
    static const QHash<QString, QString> commands{
        {QStringLiteral("create"), QStringLiteral("my_blueprint.create")},
        {QStringLiteral("import"), QStringLiteral("my_blueprint.import")},
        {QStringLiteral("export"), QStringLiteral("my_blueprint.export")},
        {QStringLiteral("backtest"), QStringLiteral("my_blueprint.backtest")},
        {QStringLiteral("debug"), QStringLiteral("my_blueprint.debug")},
        {QStringLiteral("mount_blueprint"), QStringLiteral("my_blueprint.mount")},
        {QStringLiteral("rename"), QStringLiteral("my_blueprint.rename")},
        {QStringLiteral("delete"), QStringLiteral("my_blueprint.delete")},
    };
    return commands;
}

// Every installed map replaces the previous one: a command without an entry
// here cannot run.
void installHandlers(const QList<ContextMenuItem> &items)
{
    QHash<QString, CommandBridge::Handler> handlers;
    for (const ContextMenuItem &item : items) {
        const QString command = commandOfEntry().value(item.id);
        if (command.isEmpty() || !item.action)
            continue;
        handlers.insert(command, [action = item.action]() -> QCoro::Task<> {
            action();
            co_return;
        });
    }
    MyBlueprintShortcutBridge::setHandlers(std::move(handlers));
}

// The two tabs at the bottom of the panel; the active one reads as open
// towards the body through a gap in the top line.
class BottomTabStrip : public QWidget {
public:
    explicit BottomTabStrip(MyBlueprintController &controller, QWidget *parent = nullptr)
        : QWidget(parent), m_controller(controller)
    {
        setFixedHeight(30);
        m_subscription = controller.bottomTab.listen([this](MyBlueprintBottomTab) { update(); });
        m_localeListener = Translation::addLocaleListener([self = QPointer<BottomTabStrip>(this)] {
            if (self)
                self->update();
        });
        setCursor(Qt::PointingHandCursor);
    }
    ~BottomTabStrip() override { Translation::removeLocaleListener(m_localeListener); }

    static const QList<std::pair<MyBlueprintBottomTab, QString>> &tabs()
    {
        static const QList<std::pair<MyBlueprintBottomTab, QString>> list{
            {MyBlueprintBottomTab::blueprint, QStringLiteral("blueprint")},
            {MyBlueprintBottomTab::template_, QStringLiteral("template_label")},
        };
        return list;
    }

    QRect tabRect(int index) const
    {
        int left = 8;
        for (int i = 0; i < index; ++i)
            left += tabWidth(i) + 6;
        return QRect(left, 0, tabWidth(index), 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int active = activeIndex();
        const QRect gap = tabRect(active);
        const double gapStart = std::clamp(double(gap.left()), 0.0, double(width()));
        const double gapEnd = std::clamp(double(gap.right() + 1), 0.0, double(width()));
        const QColor line = QColor::fromRgba(kLine);
        painter.fillRect(QRectF(0, 0, gapStart, 1), line);
        painter.fillRect(QRectF(gapEnd, 0, width() - gapEnd, 1), line);
        QColor half = line;
        half.setAlphaF(0.5);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), half);
        QFont font = this->font();
        font.setPixelSize(11);
        for (int i = 0; i < tabs().size(); ++i) {
            const QRectF box = tabRect(i);
            if (i == active) {
                QPainterPath open;
                open.moveTo(box.left() + 0.5, box.top());
                open.lineTo(box.left() + 0.5, box.bottom() - 2);
                open.quadTo(box.left() + 0.5, box.bottom() + 0.5, box.left() + 2.5, box.bottom() + 0.5);
                open.lineTo(box.right() - 2.5, box.bottom() + 0.5);
                open.quadTo(box.right() - 0.5, box.bottom() + 0.5, box.right() - 0.5, box.bottom() - 2);
                open.lineTo(box.right() - 0.5, box.top());
                painter.setPen(QPen(line, 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(open);
            }
            painter.setFont(font);
            painter.setPen(QColor::fromRgba(i == active ? AppColors::white : kGrey));
            painter.drawText(box, Qt::AlignCenter, i18n(tabs().at(i).second));
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        for (int i = 0; i < tabs().size(); ++i)
            if (tabRect(i).contains(event->position().toPoint())) {
                m_controller.switchBottomTab(tabs().at(i).first);
                return;
            }
    }

private:
    int activeIndex() const { return m_controller.bottomTab() == MyBlueprintBottomTab::template_ ? 1 : 0; }

    int tabWidth(int index) const
    {
        QFont font = this->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        return QFontMetrics(font).horizontalAdvance(i18n(tabs().at(index).second)) + 28;
    }

    MyBlueprintController &m_controller;
    Subscription m_subscription;
    int m_localeListener = -1;
};

// A template's name as the list shows it: a built-in's translation key (so
// the text follows a change of language), else its own name, else its id.
QString templateNameText(const BlueprintDocument &blueprintTemplate)
{
    const QString templateId = blueprintTemplate.metadata().value(QStringLiteral("template")).toString();
    if (const std::optional<BlueprintTemplateLibrary::TextKeys> keys = BlueprintTemplateLibrary::builtInTextKeys(
            templateId))
        return keys->name;
    return blueprintTemplate.name().trimmed().isEmpty() ? blueprintTemplate.id() : blueprintTemplate.name();
}

// One template of the template list: name and description, and Create.
QWidget *templateCard(const BlueprintDocument &blueprintTemplate, std::function<void()> onCreate)
{
    class Card : public QWidget {
    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor::fromRgba(kLine), 1));
            painter.setBrush(QColor::fromRgba(0xFF2A2A2A));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    };
    auto *card = new Card;
    // Named by the template it makes: the built-in documents are made at one
    // instant and may share their document id.
    const QString templateId = blueprintTemplate.metadata().value(QStringLiteral("template")).toString();
    card->setObjectName(QStringLiteral("templateCard:") + (templateId.isEmpty() ? blueprintTemplate.id() : templateId));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A built-in template reads in the trader's language (its texts as keys,
    // so they follow a change of language).
    const std::optional<BlueprintTemplateLibrary::TextKeys> keys = BlueprintTemplateLibrary::builtInTextKeys(
        templateId);
    const QString name = templateNameText(blueprintTemplate);
    TextWidget::Options nameOptions;
    nameOptions.color = QColor::fromRgba(AppColors::white);
    nameOptions.weight = 600;
    nameOptions.size = 12;
    nameOptions.maxLines = 1;
    nameOptions.overflow = TextOverflow::Ellipsis;
    texts->addWidget(new TextWidget(name, nameOptions));
    const QString description = keys ? keys->description
                                     : blueprintTemplate.metadata().value(QStringLiteral("description")).toString();
    if (!description.isEmpty())
        texts->addWidget(rowText(description, AppColors::secondaryText, 11));
    row->addLayout(texts, 1);
    ButtonWidget::Options create;
    create.onTap = std::move(onCreate);
    create.child = TextWidget::button(QColor::fromRgba(AppColors::accent), QStringLiteral("create"), 12);
    create.padding = QMargins(6, 0, 6, 0);
    create.height = 24;
    auto *button = new ButtonWidget(ButtonWidgetType::Child, create);
    button->setObjectName(QStringLiteral("templateCreate"));
    row->addWidget(button, 0, Qt::AlignVCenter);
    return card;
}

} // namespace

// ---- controller ----

const RxList<BlueprintDocument> &MyBlueprintController::templateItems() const
{
    return m_editor.files().templateItems();
}

QString MyBlueprintController::displayName(const BlueprintDocument &document) const
{
    return m_editor.blueprintDisplayName(document);
}

bool MyBlueprintController::canExport(const QString &blueprintId) const
{
    return m_editor.canExportBlueprint(blueprintId);
}

QCoro::Task<> MyBlueprintController::importBlueprint()
{
    return m_editor.importBlueprint();
}

QCoro::Task<> MyBlueprintController::exportBlueprint(QString blueprintId)
{
    return m_editor.exportBlueprint(std::move(blueprintId));
}

void MyBlueprintController::deleteBlueprint(const QString &blueprintId)
{
    m_editor.deleteBlueprint(blueprintId);
}

QCoro::Task<> MyBlueprintController::renameBlueprint(QString blueprintId, QString name)
{
    return m_editor.renameBlueprint(std::move(blueprintId), std::move(name));
}

QCoro::Task<> MyBlueprintController::selectBlueprint(QString blueprintId)
{
    m_editor.openBlueprintTab(blueprintId);
    co_return;
}

QCoro::Task<> MyBlueprintController::createBlankBlueprint(QString name)
{
    co_await m_editor.files().createBlueprint(std::move(name));
}

QCoro::Task<> MyBlueprintController::createByTemplate(BlueprintDocument blueprintTemplate, QString name)
{
    co_await m_editor.files().createBlueprint(std::move(name), std::move(blueprintTemplate));
    switchBottomTab(MyBlueprintBottomTab::blueprint);
}

QCoro::Task<> MyBlueprintController::launchQuickReplay(BlueprintDocument document, BlueprintQuickReplayWindow window)
{
    m_editor.openBlueprintTab(document.id());
    if (!co_await m_editor.validateBacktestLaunchCompile())
        co_return;
    auto *windows = ServiceLocator::instance().find<BlueprintResourceWindows>();
    if (!windows)
        throw AppError(i18n(QStringLiteral("backtest_window_manager_not_registered")));
    const BacktestWindowRequest request =
        BlueprintQuickReplay::windowRequest(m_editor, document,
                                            QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).date());
    if (window == BlueprintQuickReplayWindow::debug)
        co_await windows->openDebugWindow(request);
    else
        co_await windows->openBacktestWindow(request);
}

QCoro::Task<> MyBlueprintController::openTradeMount(QPointer<QObject> context, QString blueprintId)
{
    auto *windows = ServiceLocator::instance().find<BlueprintResourceWindows>();
    if (!windows)
        throw AppError(i18n(QStringLiteral("blueprint_trade_mount_window_manager_not_registered")));
    BlueprintTradeMountWindowRequest request;
    request.blueprintId = blueprintId;
    if (auto *widget = qobject_cast<QWidget *>(context.data()))
        if (const std::optional<AppWindowEntry> entry = AppWindowSceneScope::maybeOf(widget))
            request.parentWindowId = entry->id();
    co_await windows->showTradeMountDialog(context.data(), request);
}

// ---- composite tree ----

QHash<QString, QList<BlueprintCanvasGroup>> buildBlueprintCompositeTree(const QList<BlueprintCanvasGroup> &groups)
{
    QList<BlueprintCanvasGroup> composites;
    QList<QSet<QString>> nodeSets;
    for (const BlueprintCanvasGroup &group : groups)
        if (group.composite()) {
            composites << group;
            nodeSets << QSet<QString>(group.nodeIds().begin(), group.nodeIds().end());
        }
    QHash<QString, QList<BlueprintCanvasGroup>> children;
    for (int a = 0; a < composites.size(); ++a) {
        int parent = -1;
        for (int b = 0; b < composites.size(); ++b) {
            if (b == a || nodeSets[b].size() <= nodeSets[a].size() || !nodeSets[b].contains(nodeSets[a]))
                continue;
            if (parent < 0 || nodeSets[b].size() < nodeSets[parent].size())
                parent = b;
        }
        children[parent < 0 ? QString() : composites[parent].id()].append(composites[a]);
    }
    return children;
}

bool blueprintPathStartsWith(const QStringList &list, const QStringList &prefix)
{
    if (list.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (list.at(i) != prefix.at(i))
            return false;
    return true;
}

// ---- page ----

MyBlueprintPage::MyBlueprintPage(MyBlueprintController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("myBlueprintPanel"));
    fillWidgetBackground(this);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setFixedHeight(36);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(6);
    headerRow->addWidget(IconWidget::svg(QStringLiteral("assets/svg/blueprint_box.svg"),
                                         IconWidget::Options::sized(13, QColor::fromRgba(AppColors::white))));
    TextWidget::Options title;
    title.color = QColor::fromRgba(AppColors::white);
    title.size = 13;
    title.weight = 600;
    headerRow->addWidget(new TextWidget(QStringLiteral("my_blueprints"), title), 1);
    column->addWidget(header);

    m_body = new QStackedWidget;
    m_tree = new CollapsibleTree({});
    m_tree->setObjectName(QStringLiteral("myBlueprintTree"));
    m_treeScroll = new QScrollArea;
    m_treeScroll->setFrameShape(QFrame::NoFrame);
    m_treeScroll->setWidgetResizable(true);
    auto *treeBox = new QWidget;
    auto *treeColumn = new QVBoxLayout(treeBox);
    treeColumn->setContentsMargins(0, 0, 0, 10);
    treeColumn->addWidget(m_tree);
    treeColumn->addStretch(1);
    m_treeScroll->setWidget(treeBox);
    m_body->addWidget(m_treeScroll);
    m_templateList = new QScrollArea;
    m_templateList->setObjectName(QStringLiteral("templateList"));
    m_templateList->setFrameShape(QFrame::NoFrame);
    m_templateList->setWidgetResizable(true);
    m_body->addWidget(m_templateList);
    fillWidgetBackground(m_treeScroll->viewport());
    fillWidgetBackground(m_templateList->viewport());
    column->addWidget(m_body, 1);

    m_bottomTabs = new BottomTabStrip(controller);
    m_bottomTabs->setObjectName(QStringLiteral("myBlueprintBottomTabs"));
    column->addWidget(m_bottomTabs);

    ContextMenuHost::Options menu;
    menu.menuWidth = 240;
    m_menuHost = new ContextMenuHost(content, menu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_menuHost);
    m_shortcutHost = new AppShortcutHost(this, {ShortcutScope::global(), ShortcutScope::myBlueprint()});

    // Secondary clicks anywhere in the panel: the folder menu outside the tree.
    m_treeScroll->viewport()->installEventFilter(this);
    m_templateList->viewport()->installEventFilter(this);
    header->installEventFilter(this);

    BlueprintController &editor = controller.editor();
    m_subscriptions << editor.files().blueprints().listen([this](const QList<BlueprintDocument> &) { rebuildTree(); });
    m_subscriptions << editor.documents().activeBlueprintId.listen([this](const QString &) { rebuildTree(); });
    m_subscriptions << editor.canvas().enteredGroupPath.listen([this](const QStringList &) { rebuildTree(); });
    m_subscriptions << controller.templateItems().listen(
        [this](const QList<BlueprintDocument> &) { rebuildTemplates(); });
    m_subscriptions << controller.bottomTab.listen([this](MyBlueprintBottomTab tab) { showBottomTab(tab); });
    rebuildTree();
    rebuildTemplates();
    showBottomTab(controller.bottomTab());
}

MyBlueprintPage::~MyBlueprintPage()
{
    m_subscriptions.clear();
}

QRect MyBlueprintPage::bottomTabRect(MyBlueprintBottomTab tab) const
{
    return static_cast<BottomTabStrip *>(m_bottomTabs)->tabRect(tab == MyBlueprintBottomTab::template_ ? 1 : 0);
}

void MyBlueprintPage::showBottomTab(MyBlueprintBottomTab tab)
{
    m_body->setCurrentWidget(tab == MyBlueprintBottomTab::template_ ? static_cast<QWidget *>(m_templateList)
                                                                    : m_treeScroll);
}

void MyBlueprintPage::rebuildTree()
{
    QList<BlueprintDocument> local;
    QList<BlueprintDocument> market;
    for (const BlueprintDocument &document : m_controller.editor().files().blueprints()()) {
        if (m_controller.editor().files().isMarketBlueprint(document.id()))
            market << document;
        else
            local << document;
    }
    m_tree->setNodes({folderNode(true, local), folderNode(false, market)});
}

void MyBlueprintPage::rebuildTemplates()
{
    const QList<BlueprintDocument> &templates = m_controller.templateItems()();
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(6);
    if (templates.isEmpty()) {
        TextWidget::Options options;
        options.color = QColor::fromRgba(AppColors::secondaryText);
        options.textAlign = Qt::AlignCenter;
        auto *empty = new TextWidget(QStringLiteral("no_templates"), options);
        empty->setObjectName(QStringLiteral("noTemplates"));
        column->addStretch(1);
        column->addWidget(empty);
    } else {
        QPointer<MyBlueprintPage> self(this);
        for (const BlueprintDocument &blueprintTemplate : templates)
            column->addWidget(templateCard(blueprintTemplate, [self, blueprintTemplate] {
                if (self)
                    runDetached(self->showCreateBlueprintDialog(blueprintTemplate));
            }));
    }
    column->addStretch(1);
    m_templateList->setWidget(list);
}

CollapsibleTreeNode MyBlueprintPage::folderNode(bool local, const QList<BlueprintDocument> &documents)
{
    CollapsibleTreeNode folder;
    folder.key = local ? QStringLiteral("my_blueprints_local") : QStringLiteral("my_blueprints_market");
    const QString title = local ? QStringLiteral("local") : QStringLiteral("extensions");
    folder.icon = IconSpec::svg(QStringLiteral("assets/svg/folders.svg"), 15);
    folder.label = [title] { return rowText(title, AppColors::text); };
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
        QPointer<MyBlueprintPage> self(this);
        folder.onSecondaryTapDown = [self](QPoint global) {
            if (!self)
                return;
            const QList<ContextMenuItem> items = self->folderMenuItems();
            self->setFolderShortcutTarget();
            self->showMenu(global, items);
        };
    }
    return folder;
}

CollapsibleTreeNode MyBlueprintPage::blueprintNode(const BlueprintDocument &document, bool local)
{
    BlueprintController &editor = m_controller.editor();
    const bool active = editor.documents().activeBlueprintId() == document.id();
    const QHash<QString, QList<BlueprintCanvasGroup>> tree = buildBlueprintCompositeTree(
        editor.canvas().canvasGroupsForDocument(document));
    CollapsibleTreeNode node;
    node.key = QStringLiteral("blueprint_") + document.id();
    node.icon = IconSpec::svg(QStringLiteral("assets/svg/blueprint_box.svg"), 12,
                              QColor::fromRgba(active ? AppColors::accent : kGrey));
    const QString name = m_controller.displayName(document);
    node.label = [name, active] { return rowText(name, active ? AppColors::white : AppColors::text); };
    node.selectedLabel = [name] { return rowText(name, AppColors::white); };
    for (const BlueprintCanvasGroup &group : tree.value(QString()))
        node.children << groupNode(document, group, {}, tree);
    node.initiallyExpanded = !node.children.isEmpty();
    node.showToggle = !node.children.isEmpty();
    QPointer<MyBlueprintPage> self(this);
    node.onTap = [self, document, local] {
        if (self)
            self->setBlueprintShortcutTarget(document, local);
    };
    node.onDoubleTap = [self, id = document.id()] {
        if (self)
            runDetached(self->openBlueprintTreePath(id, {}));
    };
    node.onSecondaryTapDown = [self, document, local](QPoint global) {
        if (!self)
            return;
        self->setBlueprintShortcutTarget(document, local);
        self->showMenu(global, self->blueprintMenuItems(document, local));
    };
    return node;
}

CollapsibleTreeNode MyBlueprintPage::groupNode(const BlueprintDocument &document, const BlueprintCanvasGroup &group,
                                               const QStringList &parentPath,
                                               const QHash<QString, QList<BlueprintCanvasGroup>> &children)
{
    BlueprintController &editor = m_controller.editor();
    const QStringList path = parentPath + QStringList{group.id()};
    const bool active = editor.documents().activeBlueprintId() == document.id();
    const bool current = active && editor.canvas().enteredGroupPath() == path;
    const bool onPath = active && blueprintPathStartsWith(editor.canvas().enteredGroupPath(), path);
    CollapsibleTreeNode node;
    node.key = QStringLiteral("blueprint_group_%1_%2").arg(document.id(), group.id());
    node.icon = IconSpec::svg(QStringLiteral("assets/svg/sub_node.svg"), 12,
                              QColor::fromRgba(current ? AppColors::accent : kGrey));
    const QString title = group.title();
    node.label = [title, onPath] { return rowText(title, onPath ? AppColors::white : AppColors::text); };
    node.selectedLabel = [title] { return rowText(title, AppColors::white); };
    for (const BlueprintCanvasGroup &child : children.value(group.id()))
        node.children << groupNode(document, child, path, children);
    node.initiallyExpanded = onPath;
    node.showToggle = !node.children.isEmpty();
    QPointer<MyBlueprintPage> self(this);
    node.onDoubleTap = [self, id = document.id(), path] {
        if (self)
            runDetached(self->openBlueprintTreePath(id, path));
    };
    return node;
}

QCoro::Task<> MyBlueprintPage::openBlueprintTreePath(QString blueprintId, QStringList groupPath)
{
    BlueprintController &editor = m_controller.editor();
    const bool active = editor.documents().activeBlueprintId() == blueprintId;
    const QStringList entered = editor.canvas().enteredGroupPath();
    if (active && entered.size() == groupPath.size() && blueprintPathStartsWith(entered, groupPath))
        co_return;
    if (active) {
        editor.canvas().exitAllCanvasGroupViews();
    } else {
        QPointer<MyBlueprintPage> self(this);
        co_await m_controller.selectBlueprint(blueprintId);
        if (!self)
            co_return;
    }
    for (const QString &groupId : groupPath)
        editor.canvas().enterCanvasGroup(groupId);
}

QList<ContextMenuItem> MyBlueprintPage::blueprintMenuItems(const BlueprintDocument &document, bool local)
{
    const QString id = document.id();
    QList<ContextMenuItem> items;
    items << menuEntry(QStringLiteral("create"), QStringLiteral("create"),
                       QStringLiteral("assets/svg/bluePrintsNew.svg"),
                       act([](MyBlueprintPage &page) { return page.showCreateBlueprintDialog(std::nullopt); }));
    if (local)
        items << menuEntry(QStringLiteral("import_label"), QStringLiteral("import"),
                           QStringLiteral("assets/svg/import.svg"),
                           act([](MyBlueprintPage &page) { return page.m_controller.importBlueprint(); }));
    if (local && m_controller.canExport(id))
        items << menuEntry(QStringLiteral("export_label"), QStringLiteral("export"),
                           QStringLiteral("assets/svg/export.svg"),
                           act([id](MyBlueprintPage &page) { return page.m_controller.exportBlueprint(id); }));
    items << menuEntry(QStringLiteral("backtest"), QStringLiteral("backtest"), QStringLiteral("assets/svg/play.svg"),
                       act([document](MyBlueprintPage &page) {
                           return page.m_controller.launchQuickReplay(document, BlueprintQuickReplayWindow::backtest);
                       }))
          << menuEntry(QStringLiteral("debug_label"), QStringLiteral("debug"),
                       QStringLiteral("assets/svg/breakpoint.svg"), act([document](MyBlueprintPage &page) {
                           return page.m_controller.launchQuickReplay(document, BlueprintQuickReplayWindow::debug);
                       }))
          << menuEntry(QStringLiteral("mount_blueprint"), QStringLiteral("mount_blueprint"),
                       QStringLiteral("assets/svg/blueprint.svg"), act([id](MyBlueprintPage &page) {
                           return page.m_controller.openTradeMount(QPointer<QObject>(&page), id);
                       }))
          << menuEntry(QStringLiteral("rename_blueprint"), QStringLiteral("rename"),
                       QStringLiteral("assets/svg/edit.svg"),
                       act([document](MyBlueprintPage &page) { return page.showRenameBlueprintDialog(document); }));
    ContextMenuItem remove = menuEntry(QStringLiteral("delete_label"), QStringLiteral("delete"),
                                       QStringLiteral("assets/svg/close.svg"), act([document](MyBlueprintPage &page) {
                                           return page.showDeleteBlueprintConfirmDialog(document);
                                       }));
    remove.icon = IconSpec::svg(QStringLiteral("assets/svg/close.svg"), 10, QColor::fromRgba(AppColors::accent));
    items << remove;
    for (ContextMenuItem &item : items)
        item.shortcut = myBlueprintShortcutLabel(commandOfEntry().value(item.id)).value_or(QString());
    return items;
}

QList<ContextMenuItem> MyBlueprintPage::folderMenuItems()
{
    QList<ContextMenuItem> items{
        menuEntry(QStringLiteral("new_label"), QStringLiteral("create"), QStringLiteral("assets/svg/bluePrintsNew.svg"),
                  act([](MyBlueprintPage &page) { return page.showCreateBlueprintDialog(std::nullopt); })),
        menuEntry(QStringLiteral("import_label"), QStringLiteral("import"), QStringLiteral("assets/svg/import.svg"),
                  act([](MyBlueprintPage &page) { return page.m_controller.importBlueprint(); })),
    };
    for (ContextMenuItem &item : items)
        item.shortcut = myBlueprintShortcutLabel(commandOfEntry().value(item.id)).value_or(QString());
    return items;
}

QList<ContextMenuItem> MyBlueprintPage::findMenuItems(const QList<ContextMenuItem> &items, const QString &id)
{
    QList<ContextMenuItem> found;
    for (const ContextMenuItem &item : items)
        if (item.id == id)
            found << item;
    return found;
}

void MyBlueprintPage::setBlueprintShortcutTarget(const BlueprintDocument &document, bool local)
{
    m_shortcutHost->requestFocus();
    // The handlers look the blueprint up again when they run, so a renamed or
    // deleted entry is never acted on as it was.
    QPointer<MyBlueprintPage> self(this);
    const QString id = document.id();
    QList<ContextMenuItem> items = blueprintMenuItems(document, local);
    for (ContextMenuItem &item : items) {
        if (item.id == u"create" || item.id == u"import")
            continue;
        item.action = [self, id, local, itemId = item.id] {
            if (!self)
                return;
            const std::optional<BlueprintDocument> current = self->m_controller.editor().files().blueprintById(id);
            if (!current)
                return;
            for (const ContextMenuItem &fresh : self->blueprintMenuItems(*current, local))
                if (fresh.id == itemId && fresh.action)
                    fresh.action();
        };
    }
    installHandlers(items);
}

void MyBlueprintPage::setFolderShortcutTarget()
{
    m_shortcutHost->requestFocus();
    installHandlers(folderMenuItems());
}

void MyBlueprintPage::showMenu(QPoint globalPosition, QList<ContextMenuItem> items)
{
    const QPointF position = m_menuHost->window()->mapFromGlobal(QPointF(globalPosition));
    runDetached(m_menuHost->showAt(position, std::move(items)));
}

std::function<void()> MyBlueprintPage::act(std::function<QCoro::Task<>(MyBlueprintPage &)> make)
{
    QPointer<MyBlueprintPage> self(this);
    return [self, make] {
        if (!self)
            return;
        self->m_menuHost->close();
        // Failures reach the editor's log and alert, never the process-wide handler.
        runDetached(
            [](QPointer<MyBlueprintPage> page, std::function<QCoro::Task<>(MyBlueprintPage &)> start) -> QCoro::Task<> {
                QString failure;
                try {
                    co_await start(*page);
                } catch (const std::exception &error) {
                    failure = QString::fromUtf8(error.what());
                }
                if (!failure.isEmpty() && page) {
                    page->m_controller.editor().log().append(QStringLiteral("ERROR"), failure);
                    co_await AppAlertDialog::show(page, failure, AppAlertType::Error);
                }
            }(self, make));
    };
}

bool MyBlueprintPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::RightButton) {
            if (m_controller.bottomTab() == MyBlueprintBottomTab::template_) {
                m_menuHost->close();
            } else {
                const QPoint inTree = m_tree->mapFromGlobal(press->globalPosition().toPoint());
                const bool insideTree = !m_tree->size().isEmpty() && m_tree->rect().contains(inTree);
                if (!insideTree) {
                    const QList<ContextMenuItem> items = folderMenuItems();
                    setFolderShortcutTarget();
                    showMenu(press->globalPosition().toPoint(), items);
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- dialogs ----

QCoro::Task<> MyBlueprintPage::showCreateBlueprintDialog(std::optional<BlueprintDocument> blueprintTemplate)
{
    m_menuHost->close();
    QPointer<MyBlueprintPage> self(this);
    // A blueprint made from a template is first proposed under the template's name.
    auto text = std::make_unique<TextController>(blueprintTemplate
                                                     ? i18n(templateNameText(*blueprintTemplate))
                                                     : i18n(QStringLiteral("new_blueprint_default_name")));
    InputWidget::Options input;
    input.controller = text.get();
    input.hintText = QStringLiteral("enter_blueprint_name");
    auto *field = new InputWidget(InputWidgetType::TextBorder, input);
    field->setObjectName(QStringLiteral("blueprintNameInput"));
    AppAlertOptions options;
    options.title = blueprintTemplate ? QStringLiteral("create_blueprint_from_template")
                                      : QStringLiteral("new_blueprint");
    options.width = 360;
    options.content = field;
    const std::optional<bool> confirmed = co_await AppAlertDialog::show(this, QString(), AppAlertType::Caution,
                                                                        options);
    QString name = text->text().trimmed();
    if (name.isEmpty())
        name = i18n(QStringLiteral("new_blueprint_default_name"));
    if (!self || !confirmed.value_or(false))
        co_return;
    if (blueprintTemplate)
        co_await self->m_controller.createByTemplate(*blueprintTemplate, name);
    else
        co_await self->m_controller.createBlankBlueprint(name);
}

QCoro::Task<> MyBlueprintPage::showRenameBlueprintDialog(BlueprintDocument document)
{
    m_menuHost->close();
    QPointer<MyBlueprintPage> self(this);
    auto text = std::make_unique<TextController>(m_controller.displayName(document));
    InputWidget::Options input;
    input.controller = text.get();
    input.hintText = QStringLiteral("enter_blueprint_name");
    auto *field = new InputWidget(InputWidgetType::TextBorder, input);
    field->setObjectName(QStringLiteral("blueprintNameInput"));
    AppAlertOptions options;
    options.title = QStringLiteral("rename_blueprint");
    options.width = 360;
    options.confirmText = QStringLiteral("save");
    options.content = field;
    const std::optional<bool> saved = co_await AppAlertDialog::show(this, QString(), AppAlertType::Caution, options);
    const QString name = text->text();
    if (self && saved.value_or(false))
        co_await self->m_controller.renameBlueprint(document.id(), name);
}

QCoro::Task<> MyBlueprintPage::showDeleteBlueprintConfirmDialog(BlueprintDocument document)
{
    m_menuHost->close();
    QPointer<MyBlueprintPage> self(this);
    AppAlertOptions options;
    options.title = QStringLiteral("delete_blueprint");
    options.confirmText = QStringLiteral("delete_label");
    const QString message = i18n(QStringLiteral("confirm_delete_blueprint"),
                                 {{QStringLiteral("name"), m_controller.displayName(document)}});
    const std::optional<bool> confirmed = co_await AppAlertDialog::show(this, message, AppAlertType::Caution, options);
    if (self && confirmed.value_or(false))
        self->m_controller.deleteBlueprint(document.id());
}
