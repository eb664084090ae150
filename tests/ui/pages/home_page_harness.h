#pragma once

#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "core/net/kline_ping_service.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/ui/pages/home_test_support.h"
#include "ui/pages/home/chart_widget.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/main/main_window.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <memory>

namespace home_test {

inline void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// Where the home page tests write their pictures.
inline QString pictureDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/home_page");
    QDir().mkpath(dir);
    return dir;
}

// The real home page (or the whole main window) offscreen, over the Binance
// connector on the harness, with the default tiles loaded.
class HomePageHarness : public HomeHarness {
protected:
    void SetUp() override
    {
        HomeHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        locator.put<AuthService>(std::make_unique<AuthService>(
            AuthServiceOptions{std::make_shared<MemorySecretStore>(), dir.path() + QStringLiteral("/settings.ini")}));
        locator.put<KlinePingService>(std::make_unique<KlinePingService>());
    }
    void TearDown() override
    {
        window.reset();
        page.reset();
        WindowShortcutActions::reset();
        HomeHarness::TearDown();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }

    // A bare home page 1400 × 860 with the default tiles loaded.
    HomePage &showPage()
    {
        startController();
        page = std::make_unique<HomePage>();
        showLoaded(*page, {1400, 860});
        return *page;
    }
    // The main window 1440 × 900 with the home tab's default tiles loaded.
    MainWindow &showMainWindow()
    {
        startController();
        window = std::make_unique<MainWindow>();
        showLoaded(*window, {1440, 900});
        return *window;
    }
    void showLoaded(QWidget &widget, QSize size)
    {
        widget.resize(size);
        widget.show();
        ServiceLocator::instance().notifyFrameDrawn();
        for (const ChartTile &tile : controller->chartWindows())
            EXPECT_TRUE(loaded(tile));
        settle();
    }

    ChartWidget &chart() const { return *static_cast<ChartWidget *>(page->chartPane()); }
    ChartBoard &board() const { return *chart().board(); }

    std::unique_ptr<HomePage> page;
    std::unique_ptr<MainWindow> window;
};

} // namespace home_test
