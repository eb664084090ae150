#include "core/accounts/auth_service.h"
#include "core/format/time_zone_utils.h"
#include "core/i18n/translation.h"
#include "core/net/kline_ping_service.h"
#include "core/shell/app_notification_service.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "strategy/extensions/extension_controller.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_events.h"
#include "ui/kit/app_switch.h"
#include "ui/kit/select_widget.h"
#include "ui/pages/main/app_bar_widgets.h"
#include "ui/pages/main/footer_widgets.h"
#include "ui/pages/main/main_controller.h"
#include "ui/pages/main/main_shell_rules.h"
#include "ui/pages/main/main_window.h"
#include "ui/pages/window/settings_page.h"
#include "ui/windowing/app_window_collection_host.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/qt_window_platform.h"
#include "ui/windowing/stand_in_scene_page.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;
using namespace MainShellRules;

namespace {

// ---- Rules without windows --------------------------------------------------

TEST(MainShellRulesTest, TransientSizes)
{
    const struct {
        QSizeF raw;
        std::optional<QSizeF> lastGood;
        bool transient;
    } cases[] = {
        {{200, 100}, QSizeF(1440, 900), true},  {{700, 300}, QSizeF(1440, 900), false},
        {{470, 400}, QSizeF(1000, 800), false}, {{440, 400}, QSizeF(1000, 800), true},
        {{300, 150}, std::nullopt, false},      {{0, 0}, std::nullopt, true},
        {{800, 0}, QSizeF(1000, 800), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTransientSize(c.raw, c.lastGood), c.transient) << c.raw.width() << "x" << c.raw.height();
}

TEST(MainShellRulesTest, ContentKeepsItsLastGoodSize)
{
    ContentSizer sizer;
    EXPECT_EQ(sizer.effectiveSize({0, 0}), QSizeF(0, 0)); // nothing to show yet
    EXPECT_EQ(sizer.effectiveSize({300, 150}), QSizeF(300, 150));
    EXPECT_EQ(sizer.effectiveSize({1440, 900}), QSizeF(1440, 900));
    EXPECT_EQ(sizer.effectiveSize({200, 100}), QSizeF(1440, 900));
    EXPECT_EQ(sizer.effectiveSize({-5, std::numeric_limits<double>::infinity()}), QSizeF(1440, 900));
    EXPECT_EQ(sizer.effectiveSize({700, 300}), QSizeF(700, 300));
}

TEST(MainShellRulesTest, MessagePanelPlacement)
{
    // A narrow window: 284 wide, left edge at 8.
    QRectF panel = messagePanelGeometry(QRectF(250, 10, 28, 28), QSizeF(300, 800));
    EXPECT_DOUBLE_EQ(panel.width(), 284);
    EXPECT_DOUBLE_EQ(panel.left(), 8);
    // At the top of a tall window: below the button, right edges aligned, 360 high.
    panel = messagePanelGeometry(QRectF(1000, 10, 28, 28), QSizeF(1440, 900));
    EXPECT_EQ(panel, QRectF(678, 44, 350, 360));
    // Little room below: min(360, H - bottom - 14), at least 220.
    panel = messagePanelGeometry(QRectF(1000, 10, 28, 28), QSizeF(1440, 300));
    EXPECT_DOUBLE_EQ(panel.height(), 248);
    panel = messagePanelGeometry(QRectF(1000, 10, 28, 28), QSizeF(1440, 200));
    EXPECT_DOUBLE_EQ(panel.height(), 220);
    // More room above: it opens above.
    panel = messagePanelGeometry(QRectF(1000, 700, 28, 28), QSizeF(1440, 760));
    EXPECT_DOUBLE_EQ(panel.bottom(), 694);
    const QPointF user = userPanelPosition(QRectF(1400, 10, 28, 28), QSizeF(1440, 900));
    EXPECT_EQ(user, QPointF(1212, 44));
}

TEST(MainShellRulesTest, BadgeAvatarAndLatencyTexts)
{
    EXPECT_EQ(unreadBadgeText(0), QString());
    EXPECT_EQ(unreadBadgeText(1), QStringLiteral("1"));
    EXPECT_EQ(unreadBadgeText(99), QStringLiteral("99"));
    EXPECT_EQ(unreadBadgeText(100), QStringLiteral("99+"));
    EXPECT_EQ(avatarLetter({{QStringLiteral("email"), QStringLiteral("  trader@x.io")}}), QStringLiteral("T"));
    EXPECT_EQ(avatarLetter({{QStringLiteral("email"), QStringLiteral("  ")}}), QStringLiteral("U"));
    EXPECT_EQ(avatarLetter({}), QStringLiteral("U"));
    EXPECT_EQ(userEmailText({}), QStringLiteral("--"));

    const struct {
        std::optional<int> latency;
        const char *icon;
        const char *text;
        QRgb color;
    } bands[] = {
        {std::nullopt, "signal_0", "--", 0xFF808080}, {0, "signal_4", "0ms", 0xFF5ECC89},
        {499, "signal_4", "499ms", 0xFF5ECC89},       {500, "signal_3", "500ms", 0xFF5ECC89},
        {1000, "signal_2", "1000ms", 0xFFFF5714},     {2999, "signal_2", "2999ms", 0xFFFF5714},
        {3000, "signal_1", "3000ms", 0xFFED201D},
    };
    for (const auto &b : bands) {
        const LatencyBand band = latencyBand(b.latency);
        EXPECT_EQ(band.iconAsset, QStringLiteral("assets/svg/%1.svg").arg(QLatin1String(b.icon)));
        EXPECT_EQ(band.text, QLatin1String(b.text));
        EXPECT_EQ(band.color.rgba(), b.color);
    }
}

class RecordingExtensionController : public ExtensionController {
public:
    void refreshOnEnter(bool) override { ++refreshes; }
    int refreshes = 0;
};

TEST(MainControllerTest, NavigationAndRouteSync)
{
    auto &locator = ServiceLocator::instance();
    locator.reset();
    auto &extension = locator.put<ExtensionController>(std::make_unique<RecordingExtensionController>());
    auto &recording = static_cast<RecordingExtensionController &>(extension);
    MainController controller;
    int navs = 0;
    auto subscription = controller.updates.listen([&](const QString &id) { navs += id == u"nav"; });
    controller.setActiveNavIndex(5);
    controller.setActiveNavIndex(-1);
    controller.setActiveNavIndex(0);
    EXPECT_EQ(navs, 0);
    controller.setActiveNavIndex(3);
    controller.setActiveNavIndex(3);
    EXPECT_EQ(navs, 1);
    EXPECT_EQ(recording.refreshes, 1);

    controller.syncActiveIndexFromRoute(QStringLiteral("/"));
    EXPECT_EQ(controller.activeNavIndex.value(), 0);
    controller.syncActiveIndexFromRoute(QStringLiteral("/market"));
    controller.syncActiveIndexFromRoute(QStringLiteral("/market"));
    EXPECT_EQ(recording.refreshes, 2);
    controller.syncActiveIndexFromRoute(QStringLiteral("/nowhere"));
    EXPECT_EQ(controller.activeNavIndex.value(), 3);
    EXPECT_EQ(controller.lastSyncedRoute(), QStringLiteral("/nowhere"));
    controller.setActiveNavIndex(1);
    controller.syncActiveIndexFromRoute(QStringLiteral("/nowhere")); // same name again: ignored
    EXPECT_EQ(controller.activeNavIndex.value(), 1);
    locator.reset();
}

// ---- The real main window offscreen -----------------------------------------

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        auto &locator = ServiceLocator::instance();
        locator.reset();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        runTask(config->init());
        auth = &locator.put<AuthService>(
            std::make_unique<AuthService>(AuthServiceOptions{std::make_shared<MemorySecretStore>(),
                                                             folders.base() + QStringLiteral("/settings.ini")}));
        ping = &locator.put<KlinePingService>(std::make_unique<KlinePingService>());
        window = std::make_unique<MainWindow>();
        window->resize(1440, 900);
        window->show();
        settle();
    }
    void TearDown() override
    {
        window.reset();
        ServiceLocator::instance().reset();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        QCoreApplication::processEvents();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void signIn(const QString &email)
    {
        auth->userInfo.set({{QStringLiteral("email"), email}});
        auth->isLoggedIn.set(true);
        settle();
    }
    QPoint centreOf(QWidget *widget) const { return widget->mapTo(window.get(), widget->rect().center()); }
    void savePng(const QString &name)
    {
        settle();
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/main_window");
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }
    void pushMessages()
    {
        auto &centre = AppNotificationService::to();
        AppNotificationInput ok;
        ok.level = AppNotificationLevel::success;
        ok.title = QStringLiteral("Blueprint open order succeeded");
        ok.message = QStringLiteral("BTCUSDT · BUY · Qty 0.010 · Price 43250.5 · Status FILLED");
        ok.source = QStringLiteral("Blueprint: Breakout · Mount: m-1");
        ok.timeMs = 1'700'000'000'000;
        centre.push(ok);
        AppNotificationInput failed = ok;
        failed.level = AppNotificationLevel::error;
        failed.title = QStringLiteral("Blueprint close order failed");
        failed.message = QStringLiteral(
            "ETHUSDT · SELL · Qty 0.5 · Price 2250 · Status REJECTED\nReason: insufficient margin");
        failed.timeMs += 60'000;
        centre.push(failed);
    }

    TempAppFolders folders;
    ConfigService *config = nullptr;
    AuthService *auth = nullptr;
    KlinePingService *ping = nullptr;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, TabsFollowTheNavigationAndKeepTheirPages)
{
    AppBarWidgets *bar = window->appBar();
    QWidget *quotes = bar->findChild<QWidget *>(QStringLiteral("nav_market_quotes"));
    ASSERT_NE(quotes, nullptr);
    QWidget *firstPage = window->tabStack()->widget(0);
    ui_events::clickAt(window.get(), centreOf(quotes));
    settle();
    EXPECT_EQ(MainController::to().activeNavIndex.value(), 1);
    EXPECT_EQ(window->tabStack()->currentIndex(), 1);
    window->navigate(QStringLiteral("/"));
    EXPECT_EQ(window->tabStack()->currentIndex(), 0);
    EXPECT_EQ(window->tabStack()->widget(0), firstPage);
    EXPECT_EQ(window->tabStack()->count(), 5);
}

// The page a tab shows: the stack's current widget, or the page in its slot.
QWidget *shownPage(const MainWindow &window, const QString &route)
{
    QWidget *current = window.tabStack()->currentWidget();
    if (current->objectName() == route)
        return current;
    return current->findChild<QWidget *>(route, Qt::FindDirectChildrenOnly);
}

TEST_F(MainWindowTest, EveryTabShowsItsPageAndKeepsItAcrossSwitches)
{
    for (const QString &route :
         {QStringLiteral("/marketTrade"), QStringLiteral("/market"), QStringLiteral("/analysis")}) {
        SCOPED_TRACE(route.toStdString());
        window->navigate(route);
        settle();
        QWidget *page = shownPage(*window, route);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisible());
        window->navigate(QStringLiteral("/home"));
        settle();
        EXPECT_FALSE(page->isVisible());
        window->navigate(route);
        settle();
        EXPECT_EQ(shownPage(*window, route), page);
        EXPECT_TRUE(page->isVisible());
    }
}

TEST_F(MainWindowTest, TinySizesNeverReachTheTabPages)
{
    const QSize before = window->content()->size();
    window->setMinimumSize(0, 0); // a minimise passes below the window's minimum
    window->resize(200, 100);
    settle();
    EXPECT_EQ(window->content()->size(), before);
    window->resize(1200, 700);
    settle();
    EXPECT_EQ(window->content()->size(), QSize(1200, 700));
}

TEST_F(MainWindowTest, SignInShowsTheAvatarAndTheUserMenuSignsOut)
{
    AppBarWidgets *bar = window->appBar();
    EXPECT_EQ(bar->avatarText(), QString());
    signIn(QStringLiteral("alice@example.com"));
    EXPECT_EQ(bar->avatarText(), QStringLiteral("A"));
    ui_events::pressAt(window.get(), centreOf(bar->userButton()));
    settle();
    ASSERT_NE(bar->userDropdown(), nullptr);
    savePng(QStringLiteral("main_window_signed_in_en_US"));
    QWidget *logout = bar->userDropdown()->findChild<QWidget *>(QStringLiteral("logoutRow"));
    ASSERT_NE(logout, nullptr);
    ui_events::click(logout);
    EXPECT_TRUE(waitUntil([&] { return !auth->isLoggedIn.value(); }));
    settle();
    EXPECT_EQ(bar->userDropdown(), nullptr);
    EXPECT_EQ(bar->avatarText(), QString());
}

TEST_F(MainWindowTest, MessageCentreBadgePanelAndDetail)
{
    AppBarWidgets *bar = window->appBar();
    EXPECT_EQ(bar->badgeText(), QString());
    pushMessages();
    settle();
    EXPECT_EQ(bar->badgeText(), QStringLiteral("2"));
    ui_events::pressAt(window.get(), centreOf(bar->messageButton()));
    settle();
    ASSERT_NE(bar->messageDropdown(), nullptr);
    EXPECT_NE(bar->messageDropdown()->findChild<QWidget *>(QStringLiteral("markAllRead")), nullptr);
    // The unread pill shows its whole text, count included, in both languages.
    const auto pillIsWhole = [&] {
        auto *pill = bar->messageDropdown()->findChild<QLabel *>(QStringLiteral("unreadPill"));
        return pill && pill->text().endsWith(u'2') && pill->width() >= pill->sizeHint().width();
    };
    EXPECT_TRUE(pillIsWhole());
    savePng(QStringLiteral("main_window_messages_en_US"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    settle();
    EXPECT_TRUE(pillIsWhole());
    savePng(QStringLiteral("main_window_messages_zh_CN"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    // A press on the message button with the panel open closes it once, without reopening.
    ui_events::pressAt(window.get(), centreOf(bar->messageButton()));
    settle();
    EXPECT_EQ(bar->messageDropdown(), nullptr);

    ui_events::pressAt(window.get(), centreOf(bar->messageButton()));
    settle();
    ASSERT_NE(bar->messageDropdown(), nullptr);
    auto items = bar->messageDropdown()->findChildren<QWidget *>(QStringLiteral("notificationItem"));
    ASSERT_EQ(items.size(), 2);
    ui_events::click(items.front());
    settle();
    EXPECT_EQ(AppNotificationService::to().unreadCount(), 1);
    EXPECT_EQ(bar->badgeText(), QStringLiteral("1"));
    EXPECT_TRUE(waitUntil([&] { return bar->messageDropdown() == nullptr; }));
    EXPECT_TRUE(
        waitUntil([&] { return window->findChild<QWidget *>(QStringLiteral("notificationDetail")) != nullptr; }));
    savePng(QStringLiteral("main_window_message_detail_en_US"));
}

TEST_F(MainWindowTest, FooterShowsLatencyClockZoneAndVersion)
{
    FooterWidgets *footer = window->footer();
    EXPECT_EQ(footer->latencyText(), QStringLiteral("--"));
    ping->latency.set(499);
    EXPECT_EQ(footer->latencyText(), QStringLiteral("499ms"));
    EXPECT_EQ(footer->latencyIconAsset(), QStringLiteral("assets/svg/signal_4.svg"));
    ping->latency.set(3000);
    EXPECT_EQ(footer->latencyIconAsset(), QStringLiteral("assets/svg/signal_1.svg"));

    const QString before = footer->clockText();
    runTask(config->updateTimeFormatId(QStringLiteral("dd_mm_yyyy")));
    EXPECT_NE(footer->clockText(), before); // at once, not at the next tick
    runTask(config->updateTimeZoneId(QStringLiteral("UTC")));
    EXPECT_EQ(footer->timeZoneLabel(), FooterWidgets::resolveTimeZoneLabel(QStringLiteral("UTC")));
    EXPECT_EQ(FooterWidgets::resolveTimeZoneLabel(QStringLiteral("Mars/Olympus")), QStringLiteral("Mars/Olympus"));
    // The picker holds the saved zone until it first opens, then lists every zone.
    auto *zone = footer->findChild<SelectWidget *>(QStringLiteral("timeZoneSelect"));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->dropdown()->visibleItems().size(), 1);
    ui_events::clickAt(window.get(), centreOf(zone));
    ASSERT_TRUE(zone->dropdown()->isMenuOpen());
    EXPECT_EQ(zone->dropdown()->visibleItems().size(), AppTimeZoneUtils::supportedOptions().size());
    EXPECT_EQ(footer->timeZoneLabel(), FooterWidgets::resolveTimeZoneLabel(QStringLiteral("UTC")));
    zone->dropdown()->closeMenu();
    EXPECT_EQ(footer->versionText(), QStringLiteral("--"));
    ping->latency.set(42);
    savePng(QStringLiteral("main_window_signed_out_en_US"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    signIn(QStringLiteral("bob@example.com"));
    savePng(QStringLiteral("main_window_signed_in_zh_CN"));
}

TEST_F(MainWindowTest, FullWindowMaskBlocksTheContentBeneath)
{
    auto *mask = new QWidget;
    mask->setObjectName(QStringLiteral("testMask"));
    ConfigService::showFullMask(mask);
    settle();
    ASSERT_EQ(window->maskView(), mask);
    EXPECT_EQ(mask->geometry(), window->rect());
    QWidget *quotes = window->appBar()->findChild<QWidget *>(QStringLiteral("nav_market_quotes"));
    ui_events::click(quotes); // sent straight to the item: the mask layer still stops it
    settle();
    EXPECT_EQ(MainController::to().activeNavIndex.value(), 0);
    ConfigService::hideFullMask();
    settle();
    ui_events::click(quotes);
    EXPECT_EQ(MainController::to().activeNavIndex.value(), 1);
    delete mask;
}

TEST_F(MainWindowTest, SettingsButtonOpensTheSettingsWindowOnceWithADropdownOpen)
{
    auto &locator = ServiceLocator::instance();
    auto &bus = locator.put<AppWindowCommandBus>(std::make_unique<AppWindowCommandBus>());
    auto &factory = locator.put<AppWindowSceneFactory>(std::make_unique<AppWindowSceneFactory>());
    auto platform = QtWindowPlatform::shared();
    auto &manager = locator.put<AppWindowManagerService>(
        std::make_unique<AppWindowManagerService>(bus, factory, platform));
    StandInScenePage::registerForSecondaryScenes();
    SettingsStandalonePage::registerSceneBuilder();
    auto host = std::make_unique<AppWindowCollectionHost>(platform);
    ASSERT_TRUE(waitUntil([&] { return manager.registry().findById(QStringLiteral("main_window")).has_value(); }));

    AppBarWidgets *bar = window->appBar();
    ui_events::pressAt(window.get(), centreOf(bar->messageButton()));
    settle();
    ASSERT_NE(bar->messageDropdown(), nullptr);
    ui_events::pressAt(window.get(), centreOf(bar->settingsButton()));
    settle();
    EXPECT_EQ(bar->messageDropdown(), nullptr);
    const auto settingsWindows = [&] {
        int count = 0;
        for (const AppWindowEntry &entry : manager.registry().windows())
            count += !entry.isMainWindow() && entry.scene() != AppWindowSceneType::Placeholder;
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return settingsWindows() == 1; }));
    settle();
    EXPECT_EQ(settingsWindows(), 1);
    runTask(manager.closeAllSecondaryWindows());
    host.reset();
}

} // namespace
