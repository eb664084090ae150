#include "framework/service_locator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"
#include "tests/ui/windowing/window_test_support.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using namespace window_testing;

namespace {

WindowSizeConstraints minOnlyOf(double width, double height)
{
    WindowSizeConstraints constraints;
    constraints.minWidth = width;
    constraints.minHeight = height;
    return constraints;
}

AppWindowOpenRequest settingsRequest()
{
    AppWindowOpenRequest::Options options;
    options.singletonKey = QStringLiteral("settings_window_singleton");
    options.containerType = AppWindowContainerType::ModalDialog;
    options.minSize = QSizeF(600, 500);
    options.preferredSize = QSizeF(600, 500);
    options.chrome.fixedSize = true;
    options.chrome.disableMaximizeButton = true;
    options.chrome.showSystemTitleBar = false;
    return AppWindowOpenRequest(AppWindowSceneType::Settings, QStringLiteral("Settings"), options);
}

AppWindowOpenRequest request(AppWindowSceneType scene, AppWindowContainerType container,
                             std::optional<QString> parent = std::nullopt)
{
    AppWindowOpenRequest::Options options;
    options.containerType = container;
    options.parentWindowId = parent;
    return AppWindowOpenRequest(scene, QString(), options);
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousClock = Clock::install(clock);
        manager = std::make_unique<AppWindowManagerService>(bus, factory, platform);
        manager->syncPlatformViews(platform->views());
    }
    void TearDown() override
    {
        manager.reset();
        QCoreApplication::processEvents();
        Clock::install(previousClock);
    }

    // Opens and lets the activation's 32 ms pass.
    QString openNow(AppWindowOpenRequest request)
    {
        auto task = manager->openWindow(std::move(request));
        clock->advance(32ms);
        return runTask(std::move(task));
    }
    qint64 viewOf(const QString &id) const { return *manager->registry().findById(id)->viewId(); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previousClock;
    RecordingWindowHost host;
    AppWindowCommandBus bus;
    AppWindowSceneFactory factory;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::unique_ptr<AppWindowManagerService> manager;
};

TEST_F(WindowManagerTest, SecondSettingsRequestFocusesTheFirstWindow)
{
    const QString first = openNow(settingsRequest());
    EXPECT_EQ(manager->registry().findById(first)->state(), AppWindowLifecycleState::Attached);
    host.calls.clear();
    const QString second = openNow(settingsRequest());
    EXPECT_EQ(second, first);
    EXPECT_EQ(platform->controllers.size(), 1);
    EXPECT_EQ(host.methods(), (QStringList{"activateWindowByViewId", "activateWindowByViewId"}));
}

// The manager closed (shutdown) while an opened window waits to be activated
// again and another's close waits for its destroyed report: both end at once
// (the open without its second activation) rather than waiting on a clock that
// may never move again.
TEST_F(WindowManagerTest, OpensAndClosesStillWaitingEndWhenTheManagerCloses)
{
    const QString closing = openNow(request(AppWindowSceneType::Chart, AppWindowContainerType::Regular));
    platform->reportDestroyOnRequest = false;
    auto close = manager->closeWindow(closing);
    auto open = manager->openWindow(settingsRequest());
    ASSERT_EQ(clock->pendingCount(), 2u);
    host.calls.clear();
    manager->onClose();
    EXPECT_EQ(clock->pendingCount(), 0u);
    runTask(std::move(close));
    EXPECT_FALSE(runTask(std::move(open)).isEmpty());
    EXPECT_EQ(host.methods(), QStringList());
}

TEST_F(WindowManagerTest, ModalDialogIsSpawnedBoundAndCentredOnTheMainWindow)
{
    const QString id = openNow(settingsRequest());
    const qint64 view = viewOf(id);
    EXPECT_EQ(host.methods(),
              (QStringList{"prepareNextWindowSpawnOnParentByViewId", "prepareNextWindowChrome",
                           "configureWindowChromeByViewId", "bindChildWindowToParentByViewId",
                           "centerWindowOnParentByViewId", "activateWindowByViewId", "activateWindowByViewId"}));
    EXPECT_EQ(host.find("prepareNextWindowSpawnOnParentByViewId")->arguments.value("parentViewId"), 0);
    EXPECT_EQ(host.find("bindChildWindowToParentByViewId")->arguments,
              (QVariantMap{{"childViewId", view}, {"parentViewId", qint64(0)}}));
    const QVariantMap chrome = host.find("configureWindowChromeByViewId")->arguments;
    EXPECT_EQ(chrome, (QVariantMap{{"targetViewId", view},
                                   {"fixedSize", true},
                                   {"disableMaximizeButton", true},
                                   {"showSystemTitleBar", false},
                                   {"darkWindowTitleBar", false},
                                   {"linuxUseDialogTypeHint", false},
                                   {"preferredWidth", 600},
                                   {"preferredHeight", 500},
                                   {"minWidth", 600},
                                   {"minHeight", 500}}));
    EXPECT_EQ(platform->controller(view)->activations, 0); // modal dialogs only through the channel
    EXPECT_EQ(platform->controller(view)->windowSpec.kind, PlatformWindowKind::Dialog);
}

TEST_F(WindowManagerTest, RegularWindowWithAParentIsCentredOnItButNotBound)
{
    const QString parent = openNow(request(AppWindowSceneType::Chart, AppWindowContainerType::Regular));
    host.calls.clear();
    const QString id = openNow(request(AppWindowSceneType::Chart, AppWindowContainerType::Regular, parent));
    EXPECT_EQ(host.methods(), (QStringList{"prepareNextWindowSpawnOnParentByViewId", "prepareNextWindowChrome",
                                           "configureWindowChromeByViewId", "centerWindowOnParentByViewId",
                                           "activateWindowByViewId", "activateWindowByViewId"}));
    EXPECT_EQ(host.find("centerWindowOnParentByViewId")->arguments.value("parentViewId").toLongLong(), viewOf(parent));
    QCoreApplication::processEvents();
    EXPECT_EQ(platform->controller(viewOf(id))->activations, 2); // at once and once more right after
}

TEST_F(WindowManagerTest, RegularWindowWithoutParentAndFailedParentCallsUseTheCurrentScreen)
{
    openNow(request(AppWindowSceneType::Backtest, AppWindowContainerType::Regular));
    EXPECT_EQ(host.methods().mid(0, 4), (QStringList{"prepareNextWindowSpawnOnCurrentScreen", "prepareNextWindowChrome",
                                                     "configureWindowChromeByViewId", "centerWindowOnCurrentScreen"}));
    host.calls.clear();
    host.failingMethods = {"prepareNextWindowSpawnOnParentByViewId", "centerWindowOnParentByViewId"};
    MethodChannelHub::instance().setHostHandler(QStringLiteral("lumtra/window_control"),
                                                [this](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                    host.calls.append({call.method, call.arguments.toMap()});
                                                    if (host.failingMethods.contains(call.method))
                                                        throw PlatformCallError(QStringLiteral("WINDOW_ERROR"));
                                                    co_return QVariant();
                                                });
    openNow(settingsRequest());
    EXPECT_EQ(host.methods(),
              (QStringList{"prepareNextWindowSpawnOnParentByViewId", "prepareNextWindowSpawnOnCurrentScreen",
                           "prepareNextWindowChrome", "configureWindowChromeByViewId",
                           "bindChildWindowToParentByViewId", "centerWindowOnParentByViewId",
                           "centerWindowOnCurrentScreen", "activateWindowByViewId", "activateWindowByViewId"}));
}

TEST_F(WindowManagerTest, PreferredSizesAndConstraints)
{
    struct Case {
        std::optional<QSizeF> min;
        std::optional<QSizeF> preferred;
        bool fixed;
        QSizeF expected;
        std::optional<WindowSizeConstraints> constraints;
        std::optional<QSizeF> screen = std::nullopt; // the available area of the screen it opens on
    };
    WindowSizeConstraints minOnly;
    minOnly.minWidth = 920;
    minOnly.minHeight = 620;
    WindowSizeConstraints wide;
    wide.minWidth = 1200;
    wide.minHeight = 500;
    const QList<Case> cases = {
        {std::nullopt, std::nullopt, false, QSizeF(1024, 768), std::nullopt},
        {QSizeF(920, 620), std::nullopt, false, QSizeF(1024, 768), minOnly},
        {QSizeF(1200, 500), std::nullopt, false, QSizeF(1200, 768), wide},
        {QSizeF(600, 500), std::nullopt, true, QSizeF(600, 500), WindowSizeConstraints::tight(QSizeF(600, 500))},
        {QSizeF(400, 0), QSizeF(400, 441), false, QSizeF(400, 441),
         [] {
             WindowSizeConstraints c;
             c.minWidth = 400;
             return c;
         }()},
        // Bounded by the screen: the default and the minimum, each side on its own.
        {QSizeF(980, 680), QSizeF(1360, 860), false, QSizeF(1280, 800), minOnlyOf(980, 680), QSizeF(1280, 800)},
        {QSizeF(1080, 700), QSizeF(1500, 920), false, QSizeF(1024, 700), minOnlyOf(1024, 700), QSizeF(1024, 700)},
        {QSizeF(680, 560), QSizeF(680, 560), true, QSizeF(680, 500), WindowSizeConstraints::tight(QSizeF(680, 500)),
         QSizeF(1280, 500)},
        {std::nullopt, std::nullopt, false, QSizeF(1024, 768), std::nullopt, QSizeF(1280, 800)},
        {QSizeF(920, 620), std::nullopt, false, QSizeF(1024, 768), minOnly, QSizeF()},
    };
    for (const Case &c : cases) {
        AppWindowEntry::Options options;
        options.minSize = c.min;
        options.preferredSize = c.preferred;
        options.chrome.fixedSize = c.fixed;
        const AppWindowEntry entry({}, AppWindowLifecycleState::Pending, AppWindowSceneType::Chart, QString(),
                                   QStringLiteral("x"), options);
        EXPECT_EQ(AppWindowManagerService::resolvePreferredSize(entry, c.screen), c.expected);
        EXPECT_EQ(AppWindowManagerService::buildPreferredConstraints(entry, c.screen), c.constraints);
        const WindowChromeHints hints = AppWindowManagerService::chromeHints(entry, c.screen);
        EXPECT_EQ(hints.preferredSize, c.expected);
        if (c.min && c.constraints)
            EXPECT_EQ(hints.minSize, QSizeF(c.constraints->minWidth, c.constraints->minHeight));
    }
}

TEST_F(WindowManagerTest, AWindowLargerThanItsScreenOpensWithinIt)
{
    platform->availableScreen = QSizeF(1280, 800);
    AppWindowOpenRequest::Options options;
    options.containerType = AppWindowContainerType::Regular;
    options.minSize = QSizeF(1080, 700);
    options.preferredSize = QSizeF(1500, 920);
    const QString id = openNow(AppWindowOpenRequest(AppWindowSceneType::Debug, QString(), options));
    const FakeController *window = platform->controller(viewOf(id));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size, QSizeF(1280, 800));
    EXPECT_EQ(window->windowSpec.constraints, minOnlyOf(1080, 700));
    const QVariantMap chrome = host.find("prepareNextWindowChrome")->arguments;
    EXPECT_EQ(chrome.value("preferredWidth").toInt(), 1280);
    EXPECT_EQ(chrome.value("preferredHeight").toInt(), 800);
    EXPECT_EQ(chrome.value("minWidth").toInt(), 1080);
    EXPECT_EQ(chrome.value("minHeight").toInt(), 700);
}

TEST_F(WindowManagerTest, CloseWithoutADestroyedReportCompletesAfterTheTimeout)
{
    const QString id = openNow(request(AppWindowSceneType::Chart, AppWindowContainerType::Regular));
    const qint64 view = viewOf(id);
    platform->reportDestroyOnRequest = false;
    auto first = manager->closeWindow(id);
    auto second = manager->closeWindow(id);
    EXPECT_EQ(platform->controller(view)->destroyRequests, 1);
    clock->advance(1199ms);
    EXPECT_TRUE(manager->hasManagedWindow(id));
    clock->advance(1ms);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_FALSE(manager->hasManagedWindow(id));
    EXPECT_FALSE(manager->registry().findById(id));
    // The platform still lists the view: it shows an idle placeholder.
    EXPECT_EQ(manager->registry().findByViewId(view)->id(), AppWindowRegistry::placeholderIdFor(view));
}

TEST_F(WindowManagerTest, ReportedDestructionFinalisesAtOnce)
{
    const QString id = openNow(request(AppWindowSceneType::Chart, AppWindowContainerType::Regular));
    runTask(manager->closeWindow(id));
    EXPECT_FALSE(manager->hasManagedWindow(id));
    EXPECT_FALSE(manager->registry().findById(id));
    EXPECT_EQ(manager->windows().size(), 1);
}

TEST_F(WindowManagerTest, LateViewStaysPendingUntilTheNextSync)
{
    platform->listNewViews = false;
    const QString id = openNow(request(AppWindowSceneType::Chart, AppWindowContainerType::Regular));
    EXPECT_EQ(manager->registry().findById(id)->state(), AppWindowLifecycleState::Pending);
    EXPECT_EQ(manager->pendingWindows().size(), 1);
    platform->listed.append({1, QSize(800, 600)});
    manager->syncPlatformViews(platform->views());
    EXPECT_EQ(manager->registry().findById(id)->state(), AppWindowLifecycleState::Attached);
    EXPECT_EQ(viewOf(id), 1);
}

TEST_F(WindowManagerTest, LosingTheMainViewClosesEverySecondaryWindowOnce)
{
    const QString a = openNow(request(AppWindowSceneType::Chart, AppWindowContainerType::Regular));
    const QString b = openNow(request(AppWindowSceneType::Depth, AppWindowContainerType::Regular));
    platform->reportDestroyOnRequest = false;
    platform->unlist(0);
    manager->syncPlatformViews(platform->views());
    manager->syncPlatformViews(platform->views());
    for (const QString &id : {a, b})
        EXPECT_EQ(platform->controller(viewOf(id))->destroyRequests, 1);
    clock->advance(1200ms);
    EXPECT_FALSE(manager->hasManagedWindow(a));
    EXPECT_FALSE(manager->hasManagedWindow(b));
}

TEST_F(WindowManagerTest, PrimaryViewChoice)
{
    const QList<PlatformView> zeroAreas = {{5, QSize(0, 0)}, {3, QSize(0, 0)}, {9, QSize(0, 0)}};
    EXPECT_EQ(AppWindowManagerService::resolvePrimaryViewId(zeroAreas, std::nullopt, 9), 9);
    EXPECT_EQ(AppWindowManagerService::resolvePrimaryViewId(zeroAreas, std::nullopt, 4), 3);
    const QList<PlatformView> sized = {{5, QSize(10, 10)}, {3, QSize(20, 5)}, {9, QSize(100, 2)}};
    EXPECT_EQ(AppWindowManagerService::resolvePrimaryViewId(sized, std::nullopt, 5), 9);
    EXPECT_EQ(AppWindowManagerService::resolvePrimaryViewId(sized, 5, 9), 5);
    const QList<PlatformView> tie = {{5, QSize(10, 10)}, {3, QSize(10, 10)}};
    EXPECT_EQ(AppWindowManagerService::resolvePrimaryViewId(tie, std::nullopt, std::nullopt), 3);
}

TEST_F(WindowManagerTest, FocusAndCloseOfUnknownIdsDoNothing)
{
    std::vector<AppWindowCommand> commands;
    const Subscription subscription = bus.listen([&](const AppWindowCommand &c) { commands.push_back(c); });
    runTask(manager->focusWindow(QStringLiteral("nope")));
    runTask(manager->closeWindow(QStringLiteral("nope")));
    runTask(manager->focusWindow(QStringLiteral("main_window")));
    EXPECT_EQ(host.methods(), QStringList{"focusCurrentWindow"});
    EXPECT_TRUE(commands.empty());
}

TEST_F(WindowManagerTest, FailedOpenRemovesTheEntryAndPassesTheError)
{
    class BrokenPlatform : public FakePlatform {
    public:
        std::unique_ptr<PlatformWindowController> createWindow(PlatformWindowSpec) override
        {
            throw std::runtime_error("no display");
        }
    };
    auto broken = std::make_shared<BrokenPlatform>();
    AppWindowManagerService failing(bus, factory, broken);
    failing.syncPlatformViews(broken->views());
    EXPECT_THROW(runTask(failing.openWindow(settingsRequest())), std::runtime_error);
    EXPECT_EQ(failing.windows().size(), 1);
    EXPECT_TRUE(failing.pendingWindows().isEmpty());
}

TEST_F(WindowManagerTest, HeightRequestsAreBatchedFittedAndSettled)
{
    const QString id = openNow(request(AppWindowSceneType::CreateOrder, AppWindowContainerType::ModalDialog));
    FakeController *window = platform->controller(viewOf(id));
    window->size = QSizeF(380, 441);
    for (double height : {300.0, 310.0, 320.0, 330.0, 340.0})
        manager->resizeManagedWindowHeight(id, height);
    clock->advance(47ms);
    EXPECT_EQ(window->resizes, 0);
    clock->advance(1ms);
    EXPECT_EQ(window->resizes, 1);
    EXPECT_EQ(window->size, QSizeF(400, 340));
    EXPECT_EQ(window->constraints, WindowSizeConstraints::tight(QSizeF(400, 340)));

    // A request while settling is applied 16 ms after the 180 ms settle period.
    clock->advance(52ms); // t = 100
    manager->resizeManagedWindowHeight(id, 500);
    clock->advance(143ms); // t = 243
    EXPECT_EQ(window->resizes, 1);
    clock->advance(1ms); // settle ended at 228, flush at 244
    EXPECT_EQ(window->resizes, 2);
    EXPECT_EQ(window->size, QSizeF(400, 500));

    // The height it already has changes nothing.
    clock->advance(500ms);
    manager->resizeManagedWindowHeight(id, 500.3);
    clock->advance(100ms);
    EXPECT_EQ(window->resizes, 2);
}

TEST_F(WindowManagerTest, WideWindowsKeepTheirWidthAndBadHeightsAreIgnored)
{
    const QString id = openNow(request(AppWindowSceneType::CreateOrder, AppWindowContainerType::ModalDialog));
    FakeController *window = platform->controller(viewOf(id));
    window->size = QSizeF(520, 441);
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")})
        manager->resizeManagedWindowHeight(id, bad);
    manager->resizeManagedWindowHeight(QStringLiteral("other"), 300);
    clock->advance(100ms);
    EXPECT_EQ(window->resizes, 0);
    manager->resizeManagedWindowHeight(id, 300);
    clock->advance(48ms);
    EXPECT_EQ(window->size, QSizeF(520, 300));
}

} // namespace
