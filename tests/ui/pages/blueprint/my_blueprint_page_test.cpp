// The blueprint list left of the canvas: the composite tree rule, and the
// real panel driven by clicks and keys over the real editor controller, with
// the replay and mount windows recorded.
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/pages/blueprint/blueprint_panel_test_support.h"
#include "tests/ui/pages/resource_test_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/blueprint/panels/my_blueprint_page.h"
#include "ui/shortcuts/command_bridge.h"

#include <QFile>
#include <QLineEdit>
#include <QScrollArea>

using namespace blueprint_panel_test;
using testing_support::runTask;

namespace {

BlueprintCanvasGroup group(const QString &id, QStringList nodes, bool composite = true)
{
    BlueprintCanvasGroup::Options options;
    options.composite = composite;
    return BlueprintCanvasGroup(id, QStringLiteral("Group ") + id, QStringLiteral("#FFFF5714"), std::move(nodes),
                                options);
}

QStringList idsOf(const QList<BlueprintCanvasGroup> &groups)
{
    QStringList ids;
    for (const BlueprintCanvasGroup &g : groups)
        ids << g.id();
    return ids;
}

TEST(BlueprintCompositeTreeTest, EachGroupLiesUnderTheSmallestGroupContainingIt)
{
    const QList<BlueprintCanvasGroup> groups{
        group("outer", {"1", "2", "3", "4", "5"}),
        group("mid", {"1", "2", "3", "4"}),
        group("left", {"1", "2"}),
        group("twin", {"1", "2"}),    // same nodes as "left": siblings
        group("plain", {"3"}, false), // not composite: never listed
        group("tieA", {"6", "7", "8"}),
        group("tieB", {"6", "7", "9"}),
        group("shared", {"6", "7"}), // inside both ties: the first stored
    };
    const QHash<QString, QList<BlueprintCanvasGroup>> tree = buildBlueprintCompositeTree(groups);
    EXPECT_EQ(idsOf(tree.value(QString())), (QStringList{"outer", "tieA", "tieB"}));
    EXPECT_EQ(idsOf(tree.value("outer")), QStringList{"mid"});
    EXPECT_EQ(idsOf(tree.value("mid")), (QStringList{"left", "twin"}));
    EXPECT_EQ(idsOf(tree.value("tieA")), QStringList{"shared"});
    EXPECT_TRUE(tree.value("tieB").isEmpty());
    EXPECT_FALSE(tree.contains("plain"));

    EXPECT_TRUE(blueprintPathStartsWith({"a", "b"}, {}));
    EXPECT_TRUE(blueprintPathStartsWith({"a", "b"}, {"a"}));
    EXPECT_FALSE(blueprintPathStartsWith({"a"}, {"a", "b"}));
    EXPECT_FALSE(blueprintPathStartsWith({"a", "b"}, {"b"}));
}

class MyBlueprintPageTest : public EditorFixture {
protected:
    void prepareFolder() override
    {
        // One blueprint installed from the market and one template.
        QDir().mkpath(blueprintDir() + "/market");
        QFile market(blueprintDir() + "/market/installed.blueprint");
        ASSERT_TRUE(market.open(QIODevice::WriteOnly));
        market.write(BlueprintDocument(QStringLiteral("installed"), QStringLiteral("Market grid"),
                                       QStringLiteral("1.0.0"), 1, {}, {}, {})
                         .encode());
        market.close();
        QDir().mkpath(blueprintDir() + "/template");
        QFile templateFile(blueprintDir() + "/template/trend.json");
        ASSERT_TRUE(templateFile.open(QIODevice::WriteOnly));
        BlueprintDocument trend = BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate();
        QCborMap metadata = trend.metadata();
        metadata.insert(QStringLiteral("template"), QStringLiteral("trend"));
        metadata.insert(QStringLiteral("description"), QStringLiteral("Follows the trend with two averages"));
        BlueprintFileCodecService codec;
        templateFile.write(
            codec.encodePackage(trend.copyWith({.metadata = metadata}), BlueprintFileCodecService::PackageForm::json));
    }

    void SetUp() override
    {
        EditorFixture::SetUp();
        MyBlueprintShortcutBridge::setHandlers({});
        auto recording = std::make_unique<resource_test::RecordingWindows>();
        windows = recording.get();
        ServiceLocator::instance().put<BlueprintResourceWindows, resource_test::RecordingWindows>(std::move(recording));
        controller = std::make_unique<MyBlueprintController>(*editor);
        page = new MyBlueprintPage(*controller, ui.window.get());
        page->setGeometry(0, 0, 300, ui.window->height());
        page->show();
        settle();
    }
    void TearDown() override
    {
        delete page;
        controller.reset();
        MyBlueprintShortcutBridge::setHandlers({});
        EditorFixture::TearDown();
    }

    void settle() { ui.settle(200); }
    QWidget *row(const QString &key) const { return page->tree()->innerRowFor(key); }
    void rightClick(const QString &key)
    {
        ASSERT_NE(row(key), nullptr) << key.toStdString();
        ui_events::press(row(key), row(key)->rect().center(), Qt::RightButton);
        ui_events::release(row(key), row(key)->rect().center(), Qt::RightButton);
        settle();
    }
    void doubleClick(const QString &key)
    {
        ASSERT_NE(row(key), nullptr) << key.toStdString();
        ui_events::mouse(row(key), QEvent::MouseButtonDblClick, row(key)->rect().center());
        settle();
    }
    // Clicks the menu entry at `index` of the open menu.
    void chooseMenuEntry(int index)
    {
        QWidget *menu = page->menuHost()->menuPanel();
        ASSERT_NE(menu, nullptr);
        const int y = int(ContextMenuHost::kPanelPadding + 36 * index + 18);
        ui_events::clickAt(ui.window.get(), menu->mapTo(ui.window.get(), QPoint(40, y)));
        settle();
    }
    AppAlertDialog *openAlert() const
    {
        for (AppAlertDialog *alert : ui.window->findChildren<AppAlertDialog *>())
            if (DialogRoute *route = DialogRoute::enclosing(alert); route && !route->isPopping())
                return alert;
        return nullptr;
    }
    void answerAlert(bool confirm)
    {
        AppAlertDialog *alert = openAlert();
        ASSERT_NE(alert, nullptr);
        ui_events::click(confirm ? static_cast<QWidget *>(alert->confirmButton())
                                 : static_cast<QWidget *>(alert->cancelButton()));
        settle();
        settle();
    }
    void typeName(const QString &name)
    {
        AppAlertDialog *alert = openAlert();
        ASSERT_NE(alert, nullptr);
        auto *input = alert->findChild<InputWidget *>(QStringLiteral("blueprintNameInput"));
        ASSERT_NE(input, nullptr);
        input->lineEdit()->setFocus();
        input->lineEdit()->selectAll();
        QTest::keyClick(input->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(input->lineEdit(), name);
    }
    QString localId() const
    {
        for (const BlueprintDocument &document : editor->files().blueprints()())
            if (!editor->files().isMarketBlueprint(document.id()))
                return document.id();
        return {};
    }
    QStringList labelsOf(const QString &key) const
    {
        QStringList labels;
        if (QWidget *r = page->tree()->rowFor(key))
            for (TextWidget *text : r->findChildren<TextWidget *>())
                labels << text->displayText();
        return labels;
    }

    resource_test::RecordingWindows *windows = nullptr;
    std::unique_ptr<MyBlueprintController> controller;
    MyBlueprintPage *page = nullptr;
};

TEST_F(MyBlueprintPageTest, FoldersListLocalAndMarketBlueprints)
{
    EXPECT_NE(row(QStringLiteral("my_blueprints_local_empty")), nullptr);
    EXPECT_NE(row(QStringLiteral("blueprint_installed")), nullptr);
    EXPECT_EQ(row(QStringLiteral("my_blueprints_market_empty")), nullptr);

    createBlank(QStringLiteral("Alpha"));
    settle();
    const QString id = localId();
    EXPECT_EQ(row(QStringLiteral("my_blueprints_local_empty")), nullptr);
    ASSERT_NE(row(QStringLiteral("blueprint_") + id), nullptr);
    EXPECT_TRUE(labelsOf(QStringLiteral("blueprint_") + id).contains(QStringLiteral("Alpha")));

    // A double-click opens the blueprint on the canvas.
    doubleClick(QStringLiteral("blueprint_installed"));
    EXPECT_EQ(editor->documents().activeBlueprintId(), QStringLiteral("installed"));
}

TEST_F(MyBlueprintPageTest, MenusAndShortcutsFollowTheFolder)
{
    createBlank(QStringLiteral("Alpha"));
    settle();
    // No entry tapped and no menu opened yet: no command can run.
    for (const char *command : {"my_blueprint.create", "my_blueprint.rename", "my_blueprint.delete"})
        EXPECT_FALSE(MyBlueprintShortcutBridge::canExecute(QString::fromLatin1(command))) << command;

    rightClick(QStringLiteral("blueprint_") + localId());
    EXPECT_TRUE(page->menuHost()->isMenuOpen());
    for (const char *command :
         {"my_blueprint.create", "my_blueprint.import", "my_blueprint.export", "my_blueprint.backtest",
          "my_blueprint.debug", "my_blueprint.mount", "my_blueprint.rename", "my_blueprint.delete"})
        EXPECT_TRUE(MyBlueprintShortcutBridge::canExecute(QString::fromLatin1(command))) << command;
    page->menuHost()->close();

    rightClick(QStringLiteral("blueprint_installed"));
    EXPECT_TRUE(page->menuHost()->isMenuOpen());
    EXPECT_FALSE(MyBlueprintShortcutBridge::canExecute(QStringLiteral("my_blueprint.import")));
    EXPECT_FALSE(MyBlueprintShortcutBridge::canExecute(QStringLiteral("my_blueprint.export")));
    EXPECT_TRUE(MyBlueprintShortcutBridge::canExecute(QStringLiteral("my_blueprint.backtest")));
    page->menuHost()->close();

    // The market folder row has no menu; a click below the tree opens the folder menu.
    rightClick(QStringLiteral("my_blueprints_market"));
    EXPECT_FALSE(page->menuHost()->isMenuOpen());
    const QPoint below(150, page->height() - 60);
    ui_events::press(page->childAt(below), page->childAt(below)->mapFrom(page, below), Qt::RightButton);
    settle();
    EXPECT_TRUE(page->menuHost()->isMenuOpen());
    EXPECT_TRUE(MyBlueprintShortcutBridge::canExecute(QStringLiteral("my_blueprint.import")));
    EXPECT_FALSE(MyBlueprintShortcutBridge::canExecute(QStringLiteral("my_blueprint.rename")));
}

TEST_F(MyBlueprintPageTest, RenameAndDeleteThroughTheirDialogs)
{
    createBlank(QStringLiteral("Alpha"));
    settle();
    const QString id = localId();
    const QString key = QStringLiteral("blueprint_") + id;

    rightClick(key);
    chooseMenuEntry(6); // Rename blueprint
    typeName(QStringLiteral("  Renamed  "));
    savePicture(ui.window.get(), QStringLiteral("blueprint_panels"), QStringLiteral("rename_dialog"));
    answerAlert(true);
    QTRY_COMPARE(editor->blueprintDisplayName(*editor->files().blueprintById(id)), QStringLiteral("Renamed"));
    QTRY_VERIFY(labelsOf(key).contains(QStringLiteral("Renamed")));

    rightClick(key);
    chooseMenuEntry(7); // Delete
    ASSERT_NE(openAlert(), nullptr);
    savePicture(ui.window.get(), QStringLiteral("blueprint_panels"), QStringLiteral("delete_dialog"));
    answerAlert(false);
    EXPECT_TRUE(editor->files().blueprintById(id).has_value());

    rightClick(key);
    chooseMenuEntry(7);
    answerAlert(true);
    QTRY_VERIFY(!editor->files().blueprintById(id).has_value());
    EXPECT_NE(row(QStringLiteral("my_blueprints_local_empty")), nullptr);
}

TEST_F(MyBlueprintPageTest, ACommandActsOnTheBlueprintAsItIsWhenItRuns)
{
    createBlank(QStringLiteral("Alpha"));
    settle();
    const QString id = localId();
    ui_events::click(row(QStringLiteral("blueprint_") + id)); // installs the entry as shortcut target
    settle();
    editor->deleteBlueprint(id);
    settle();
    runTask(MyBlueprintShortcutBridge::execute(QStringLiteral("my_blueprint.rename")));
    settle();
    EXPECT_EQ(openAlert(), nullptr); // the entry is gone: nothing opens
}

TEST_F(MyBlueprintPageTest, QuickBacktestOpensTheWindowWithTheBlueprintsSettings)
{
    createBlank(QStringLiteral("Empty"));
    settle();
    rightClick(QStringLiteral("blueprint_") + localId());
    chooseMenuEntry(3); // Backtest: an empty blueprint does not compile
    settle();
    EXPECT_TRUE(windows->backtests.isEmpty());

    // From the template tab: Create, then Debug and Backtest the new blueprint.
    ui_events::click(page->bottomTabs(), page->bottomTabRect(MyBlueprintBottomTab::template_).center());
    settle();
    ASSERT_TRUE(page->templateList()->isVisible());
    auto *create = page->templateList()->findChild<ButtonWidget *>(QStringLiteral("templateCreate"));
    ASSERT_NE(create, nullptr);
    auto *cardName = create->parentWidget()->findChild<TextWidget *>();
    ASSERT_NE(cardName, nullptr);
    const QString templateName = cardName->displayText();
    ui_events::click(create);
    settle();
    ASSERT_NE(openAlert(), nullptr);
    EXPECT_EQ(i18n(openAlert()->resolvedTitle()), QStringLiteral("Create blueprint from template"));
    savePicture(ui.window.get(), QStringLiteral("blueprint_panels"), QStringLiteral("create_from_template_dialog"));
    answerAlert(true);
    QTRY_COMPARE(controller->bottomTab(), MyBlueprintBottomTab::blueprint);
    const QString created = editor->documents().activeBlueprintId();
    ASSERT_TRUE(editor->files().blueprintById(created).has_value());
    // The dialog proposed the template's name, as its card shows it.
    EXPECT_EQ(editor->blueprintDisplayName(*editor->files().blueprintById(created)), templateName);

    rightClick(QStringLiteral("blueprint_") + created);
    chooseMenuEntry(4); // Debug
    QTRY_COMPARE(windows->debugs.size(), 1);
    const BacktestWindowRequest request = windows->debugs.first();
    EXPECT_EQ(request.blueprintId, created);
    EXPECT_EQ(request.symbol, QStringLiteral("BTCUSDT")); // never replayed
    EXPECT_EQ(request.interval, editor->runs().activeExecutionInterval());
    EXPECT_EQ(request.marketType, editor->runs().activeExecutionMarketType());
    EXPECT_LT(request.startTimeMs, request.endTimeMs);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(request.endTimeMs).time(), QTime(23, 59, 59, 999));
    EXPECT_TRUE(windows->backtests.isEmpty());
}

TEST_F(MyBlueprintPageTest, ATemplateCardIsNamedByItsTemplate)
{
    // Not by its document id: built-in documents made at one instant share it.
    ui_events::click(page->bottomTabs(), page->bottomTabRect(MyBlueprintBottomTab::template_).center());
    settle();
    ASSERT_TRUE(page->templateList()->isVisible());
    QStringList names;
    for (QWidget *card : page->templateList()->findChildren<QWidget *>())
        if (card->objectName().startsWith(QLatin1String("templateCard:")))
            names << card->objectName();
    EXPECT_EQ(names, QStringList{QStringLiteral("templateCard:trend")});
}

TEST_F(MyBlueprintPageTest, CompositeGroupsNestAndOpenTheirPath)
{
    BlueprintDocument document = BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate();
    ASSERT_GE(document.nodes().size(), 3);
    const QString n1 = document.nodes().at(0).id();
    const QString n2 = document.nodes().at(1).id();
    const QString n3 = document.nodes().at(2).id();
    QCborMap metadata = document.metadata();
    metadata.insert(QStringLiteral("canvasGroups"),
                    BlueprintJson::writeRecords(QList<BlueprintCanvasGroup>{group("outer", {n1, n2, n3}),
                                                                            group("inner", {n1, n2}),
                                                                            group("flat", {n3}, false)}));
    ASSERT_TRUE(
        runTask(editor->files().createBlueprint(QStringLiteral("Grouped"), document.copyWith({.metadata = metadata})))
            .has_value());
    const QString id = editor->documents().activeBlueprintId();
    editor->openBlueprintTab(QStringLiteral("installed"));
    settle();
    const QString outerKey = QStringLiteral("blueprint_group_%1_outer").arg(id);
    const QString innerKey = QStringLiteral("blueprint_group_%1_inner").arg(id);
    ASSERT_NE(row(outerKey), nullptr) << "the blueprint with groups starts expanded";
    EXPECT_EQ(row(QStringLiteral("blueprint_group_%1_flat").arg(id)), nullptr);
    EXPECT_EQ(row(innerKey), nullptr) << "groups off the entered path start collapsed";

    doubleClick(outerKey); // an entry with children expands
    EXPECT_EQ(editor->documents().activeBlueprintId(), QStringLiteral("installed"));
    ASSERT_NE(row(innerKey), nullptr);
    doubleClick(innerKey); // a leaf opens its blueprint and enters the whole path
    EXPECT_EQ(editor->documents().activeBlueprintId(), id);
    EXPECT_EQ(editor->canvas().enteredGroupPath(), (QStringList{"outer", "inner"}));
    EXPECT_TRUE(labelsOf(outerKey).contains(QStringLiteral("Group outer")));
    doubleClick(innerKey); // already open: nothing changes
    EXPECT_EQ(editor->canvas().enteredGroupPath(), (QStringList{"outer", "inner"}));
}

TEST_F(MyBlueprintPageTest, PicturesInBothLanguages)
{
    createBlank(QStringLiteral("Alpha strategy"));
    settle();
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        controller->switchBottomTab(MyBlueprintBottomTab::blueprint);
        settle();
        savePicture(page, QStringLiteral("blueprint_panels"), QStringLiteral("my_blueprints"));
        rightClick(QStringLiteral("blueprint_") + localId());
        savePicture(ui.window.get(), QStringLiteral("blueprint_panels"), QStringLiteral("my_blueprints_menu"));
        page->menuHost()->close();
        settle();
        controller->switchBottomTab(MyBlueprintBottomTab::template_);
        settle();
        savePicture(page, QStringLiteral("blueprint_panels"), QStringLiteral("template_list"));
    }
}

} // namespace
