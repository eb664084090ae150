#pragma once

#include "tests/ui/kit/ui_events.h"
#include "tests/ui/pages/chart_window/chart_window_test_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/pages/chart_window/chart_window_page.h"
#include "ui/pages/chart_window/chart_window_standalone_page.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_collection_host.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/market_window_openers.h"
#include "ui/windowing/qt_window_platform.h"
#include "ui/windowing/stand_in_scene_page.h"

#include <QDir>
#include <QTest>

// Real chart and depth windows on the offscreen platform: the window
// manager, the scene pages and the market-data services over the harness.
namespace chart_window_test {

class ChartWindowUiTest : public ChartWindowHarness {
protected:
    void SetUp() override
    {
        ChartWindowHarness::SetUp();
        // Windows open and fade on the wall clock.
        Clock::install(std::make_shared<SystemClock>());
        auto &locator = ServiceLocator::instance();
        auto &bus = locator.put<AppWindowCommandBus>(std::make_unique<AppWindowCommandBus>());
        auto &factory = locator.put<AppWindowSceneFactory>(std::make_unique<AppWindowSceneFactory>());
        platform = QtWindowPlatform::shared();
        locator.put<AppWindowManagerService>(std::make_unique<AppWindowManagerService>(bus, factory, platform));
        StandInScenePage::registerForSecondaryScenes();
        ChartWindowStandalonePage::registerSceneBuilders();
        WindowShortcutActions::instance().ensurePermission = [this](QWidget *,
                                                                    ShortcutPermission) -> QCoro::Task<bool> {
            ++permissionAsks;
            co_return grantPermission;
        };
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setProperty(QtWindowPlatform::kViewIdProperty, 0);
        mainWindow->resize(1280, 800);
        mainWindow->show();
        AppAlertDialog::setGlobalContext(mainWindow.get());
        host = std::make_unique<AppWindowCollectionHost>(platform);
        ASSERT_TRUE(waitUntil([] { return manager().registry().findById(QStringLiteral("main_window")).has_value(); }));
    }

    void TearDown() override
    {
        testing_support::runTask(manager().closeAllSecondaryWindows());
        settle();
        host.reset();
        AppAlertDialog::setGlobalContext(nullptr);
        mainWindow.reset();
        WindowShortcutActions::reset();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        ChartWindowHarness::TearDown();
        QCoreApplication::processEvents();
    }

    static AppWindowManagerService &manager() { return AppWindowManagerService::to(); }
    static void settle(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    QList<AppWindowEntry> windowsOf(AppWindowSceneType scene) const
    {
        QList<AppWindowEntry> found;
        for (const AppWindowEntry &entry : manager().windows())
            if (entry.scene() == scene)
                found.append(entry);
        return found;
    }
    template <class Page>
    Page *pageOf(const AppWindowEntry &entry) const
    {
        const ManagedWindow *managed = manager().managedWindow(entry.id());
        QWidget *view = managed ? platform->viewWidget(managed->controller().viewId()) : nullptr;
        return view ? view->findChild<Page *>() : nullptr;
    }

    // Opens a chart window and waits until its chart shows candles.
    ChartWindowPage *openChart(ChartWindowOpenArgs args = {"btcusdt", "btc", "usdt", "Futures", "15m", "USDT", {}})
    {
        const qsizetype before = windowsOf(AppWindowSceneType::Chart).size();
        testing_support::runTask(MarketWindowOpeners::openChartWindow(std::move(args), std::nullopt));
        ChartWindowPage *page = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const QList<AppWindowEntry> entries = windowsOf(AppWindowSceneType::Chart);
            page = entries.size() > before ? pageOf<ChartWindowPage>(entries.last()) : nullptr;
            return page && page->isVisible() && page->chartState() == 2;
        }));
        settle();
        return page;
    }

    static void savePng(QWidget *widget, const QString &name)
    {
        settle();
        QTest::qWait(220); // dialogs and menus fade in
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/chart_windows");
        QDir().mkpath(dir);
        EXPECT_TRUE(widget->window()->grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }

    static QList<AppAlertDialog *> alerts(QWidget *window)
    {
        QList<AppAlertDialog *> shown;
        for (AppAlertDialog *alert : window->window()->findChildren<AppAlertDialog *>())
            if (alert->isVisible())
                shown << alert;
        return shown;
    }

    std::shared_ptr<QtWindowPlatform> platform;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<AppWindowCollectionHost> host;
    bool grantPermission = true;
    int permissionAsks = 0;
};

} // namespace chart_window_test
