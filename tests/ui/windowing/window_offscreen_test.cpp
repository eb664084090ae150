#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_events.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_collection_host.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_placeholder_page.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/app_window_scene_scope.h"
#include "ui/windowing/app_window_secondary_scene_shell.h"
#include "ui/windowing/linux_window_resize_frame.h"
#include "ui/windowing/qt_window_platform.h"
#include "ui/windowing/stand_in_scene_page.h"
#include "ui/windowing/windowing_startup.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Real secondary windows on the offscreen platform, with a stand-in main window.
class OffscreenWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        auto &locator = ServiceLocator::instance();
        locator.reset();
        locator.put<CommandService>(std::make_unique<CommandService>());
        locator.put<ShortcutService>(std::make_unique<ShortcutService>());
        WindowingStartup::registerShortcuts();
        auto &bus = locator.put<AppWindowCommandBus>(std::make_unique<AppWindowCommandBus>());
        auto &factory = locator.put<AppWindowSceneFactory>(std::make_unique<AppWindowSceneFactory>());
        platform = QtWindowPlatform::shared();
        locator.put<AppWindowManagerService>(std::make_unique<AppWindowManagerService>(bus, factory, platform));
        StandInScenePage::registerForSecondaryScenes();

        mainWindow = std::make_unique<QWidget>();
        mainWindow->setProperty(QtWindowPlatform::kViewIdProperty, 0);
        mainWindow->resize(1280, 800);
        mainWindow->show();
        host = std::make_unique<AppWindowCollectionHost>(platform);
        ASSERT_TRUE(waitUntil([] { return manager().registry().findById(QStringLiteral("main_window")).has_value(); }));
    }
    void TearDown() override
    {
        runTask(manager().closeAllSecondaryWindows());
        host.reset();
        mainWindow.reset();
        ServiceLocator::instance().reset();
        WindowShortcutActions::reset();
        QCoreApplication::processEvents();
    }

    static AppWindowManagerService &manager() { return AppWindowManagerService::to(); }
    PlatformWindowWidget *windowOf(const QString &id) const
    {
        const ManagedWindow *managed = manager().managedWindow(id);
        return managed ? qobject_cast<PlatformWindowWidget *>(platform->viewWidget(managed->controller().viewId()))
                       : nullptr;
    }
    template <class T>
    T *pageOf(const QString &id) const
    {
        PlatformWindowWidget *window = windowOf(id);
        return window ? window->findChild<T *>() : nullptr;
    }

    std::shared_ptr<QtWindowPlatform> platform;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<AppWindowCollectionHost> host;
};

TEST_F(OffscreenWindowsTest, MainViewShowsTheRootViewWithItsShortcutHost)
{
    EXPECT_EQ(manager().registry().findById(QStringLiteral("main_window"))->viewId(), 0);
    EXPECT_FALSE(host->entryForView(0));
    const AppShortcutHost *root = AppShortcutHost::of(mainWindow.get());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->arguments().isEmpty());
    // The chart scope belongs to the home page's chart board, not to the whole window.
    EXPECT_EQ(root->scopes(), QList<ShortcutScope>{ShortcutScope::global()});
}

TEST_F(OffscreenWindowsTest, SettingsShortcutOpensAStandInWindowThatClosesWithItsTitleBar)
{
    // A chart key outside the chart board does nothing in the main window.
    ui_events::key(mainWindow.get(), Qt::Key_Comma, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(CommandService::to().isRunning(QStringLiteral("chart.settings")));
    EXPECT_EQ(manager().windows().size(), 1);

    // Inside a board carrying the chart scope, as the home page's does, it opens the settings.
    auto *board = new QWidget(mainWindow.get());
    new AppShortcutHost(board, {ShortcutScope::global(), ShortcutScope::chart()});
    board->show();
    ui_events::key(board, Qt::Key_Comma, Qt::ControlModifier);
    QString id;
    ASSERT_TRUE(waitUntil([&] {
        for (const AppWindowEntry &entry : manager().windows())
            if (entry.scene() == AppWindowSceneType::Settings && entry.state() == AppWindowLifecycleState::Attached)
                id = entry.id();
        return !id.isEmpty() && windowOf(id) && windowOf(id)->isVisible() && pageOf<StandInScenePage>(id);
    }));
    PlatformWindowWidget *window = windowOf(id);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(window->size(), QSize(600, 500));
    const auto *placeholder = pageOf<AppWindowPlaceholderPage>(id);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->rowValue(QStringLiteral("scene")), QStringLiteral("settings"));
    EXPECT_EQ(placeholder->argumentsText(), QStringLiteral("{\n  \"initialTabIndex\": 1\n}"));
    EXPECT_EQ(placeholder->explanation(), AppWindowPlaceholderPage::explanationFor(AppWindowSceneType::Settings));

    // The same shortcut again focuses the open window.
    ui_events::key(board, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return !CommandService::to().isRunning(QStringLiteral("chart.settings")); }));
    EXPECT_EQ(manager().registry().findById(id)->state(), AppWindowLifecycleState::Attached);
    int settingsWindows = 0;
    for (const AppWindowEntry &entry : manager().windows())
        settingsWindows += entry.scene() == AppWindowSceneType::Settings;
    EXPECT_EQ(settingsWindows, 1);

    WindowTitleBar *bar = pageOf<StandInScenePage>(id)->titleBar();
    ASSERT_NE(bar, nullptr);
    bar->closeButton()->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return !manager().registry().findById(id) && !manager().hasManagedWindow(id); }));
    EXPECT_EQ(platform->views().size(), 1);
}

TEST_F(OffscreenWindowsTest, OpenFocusAndCloseRegularWindows)
{
    AppWindowOpenRequest::Options options;
    options.minSize = QSizeF(920, 620);
    options.preferredSize = QSizeF(1180, 760);
    options.chrome.showSystemTitleBar = false;
    options.arguments.insert(QStringLiteral("symbol"), QStringLiteral("BTCUSDT"));
    const QString chart = runTask(manager().openWindow(
        AppWindowOpenRequest(AppWindowSceneType::Chart, QStringLiteral("BTCUSDT · 15m"), options)));
    const QString market = runTask(manager().openWindow(AppWindowOpenRequest(AppWindowSceneType::Market, QString())));
    ASSERT_TRUE(waitUntil([&] { return windowOf(chart)->isVisible() && windowOf(market)->isVisible(); }));
    EXPECT_EQ(windowOf(chart)->size(), QSize(1180, 760));
    EXPECT_EQ(windowOf(chart)->minimumSize(), QSize(920, 620));
    EXPECT_EQ(windowOf(market)->size(), QSize(1024, 768));
    // A resizable window without a native title bar gets resize grips; one with it does not.
    EXPECT_TRUE(windowOf(chart)->findChild<LinuxWindowResizeFrame *>()->isEnabledFrame());
    EXPECT_FALSE(windowOf(market)->findChild<LinuxWindowResizeFrame *>()->isEnabledFrame());

    // A market window has no page of its own: the placeholder, with the second note.
    ASSERT_TRUE(waitUntil([&] { return pageOf<AppWindowPlaceholderPage>(market) != nullptr; }));
    const auto *placeholder = pageOf<AppWindowPlaceholderPage>(market);
    EXPECT_EQ(placeholder->explanation(), QStringLiteral("当前场景已完成窗口注册，但独立窗口页面还没有接入。"));
    EXPECT_EQ(placeholder->argumentsText(), QStringLiteral("无"));
    EXPECT_EQ(placeholder->rowValue(QStringLiteral("state")), QStringLiteral("attached"));
    EXPECT_EQ(placeholder->rowValue(QStringLiteral("windowId")), market);

    runTask(manager().focusWindow(chart));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == windowOf(chart); }));

    // Each window's shortcut host carries its own entry.
    const auto *shell = windowOf(chart)->findChild<AppWindowSecondarySceneShell *>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(AppWindowSceneScope::of(shell->scope()->child()).id(), chart);
    const QVariant entry = shell->shortcutHost()->arguments().value(QStringLiteral("windowEntry"));
    EXPECT_EQ(entry.value<AppWindowEntry>().id(), chart);

    // The native close button asks the manager, which destroys the window.
    windowOf(market)->close();
    ASSERT_TRUE(waitUntil([&] { return !manager().registry().findById(market); }));
    runTask(manager().closeWindow(chart));
    EXPECT_FALSE(manager().registry().findById(chart));
    EXPECT_EQ(manager().windows().size(), 1);
}

TEST_F(OffscreenWindowsTest, ScopeLookupOutsideAScene)
{
    QWidget loose;
    EXPECT_FALSE(AppWindowSceneScope::maybeOf(&loose));
    EXPECT_THROW(AppWindowSceneScope::of(&loose), std::logic_error);
}

// A page with a text field and a button inside a my-blueprint host.
class ShortcutHostTest : public OffscreenWindowsTest {
protected:
    void SetUp() override
    {
        OffscreenWindowsTest::SetUp();
        auto *layout = new QVBoxLayout(&panel);
        field = new QLineEdit(QStringLiteral("name"));
        button = new QPushButton(QStringLiteral("ok"));
        layout->addWidget(field);
        layout->addWidget(button);
        panelHost = new AppShortcutHost(&panel, {ShortcutScope::global(), ShortcutScope::myBlueprint()});
        panel.show();
        MyBlueprintShortcutBridge::setHandlers({
            {QStringLiteral("my_blueprint.delete"),
             [this]() -> QCoro::Task<> {
                 journal << QStringLiteral("delete");
                 co_return;
             }},
            {QStringLiteral("my_blueprint.create"),
             [this]() -> QCoro::Task<> {
                 journal << QStringLiteral("create");
                 co_return;
             }},
        });
    }
    void TearDown() override
    {
        MyBlueprintShortcutBridge::setHandlers({});
        OffscreenWindowsTest::TearDown();
    }

    QWidget panel;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    AppShortcutHost *panelHost = nullptr;
    QStringList journal;
};

TEST_F(ShortcutHostTest, TextInputKeepsDeleteAndHeldDeletesDoNotRepeat)
{
    field->setFocus();
    ui_events::key(field, Qt::Key_Delete);
    ui_events::key(button, Qt::Key_Delete);
    ui_events::key(button, Qt::Key_Delete, Qt::NoModifier, true); // held down
    ui_events::key(field, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ui_events::key(field, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(journal, (QStringList{"delete", "create", "create"}));
}

TEST_F(ShortcutHostTest, InnermostHostTakesTheKeyAndBindsAgainOnRegistration)
{
    EXPECT_EQ(panelHost->bindings().size(), 9); // order.create and the eight my-blueprint shortcuts
    auto *inner = new QWidget(&panel);
    auto *innerHost = new AppShortcutHost(inner, {ShortcutScope::global()}, {{QStringLiteral("k"), 1}});
    QVariantMap seen;
    CommandService::to().registerCommands({CommandDefinition{QStringLiteral("test.probe"),
                                                             [&seen](const CommandContext &context) -> QCoro::Task<> {
                                                                 seen = context.arguments;
                                                                 co_return;
                                                             },
                                                             {}}});
    ShortcutService::to().registerShortcuts(
        {ShortcutDefinition::primary(QStringLiteral("test.probe.shortcut"), QStringLiteral("test.probe"), Qt::Key_F9)});
    EXPECT_EQ(innerHost->bindings().size(), 2);
    ui_events::key(inner, Qt::Key_F9, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.value(QStringLiteral("k")), 1);
}

} // namespace
