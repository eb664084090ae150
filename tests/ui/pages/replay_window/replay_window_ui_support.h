#pragma once

#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/ui/pages/chart_window/chart_window_ui_support.h"
#include "ui/kit/button_widget.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/backtest_page.h"
#include "ui/pages/replay_window/debug_controller.h"
#include "ui/pages/replay_window/debug_page.h"
#include "ui/pages/replay_window/replay_window_openers.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <cmath>

// Real backtest and debug windows on the offscreen platform: the window
// manager, the scene pages, the one editor controller with its run driver,
// and the Binance connector serving kline pages from the harness.
namespace replay_window_test {

using namespace chart_window_test;
using testing_support::waitUntil;

constexpr qint64 kStep = 15 * 60 * 1000;

// Binance kline rows for the asked window, on a wave the grid trades on.
inline QByteArray klinePage(const RecordedHttpRequest &request)
{
    const QUrlQuery query = request.query();
    const qint64 start = query.queryItemValue(QStringLiteral("startTime")).toLongLong();
    const qint64 end = query.queryItemValue(QStringLiteral("endTime")).toLongLong();
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
    QByteArray body = "[";
    int rows = 0;
    for (qint64 t = start - start % kStep; t <= end && rows < limit; t += kStep, ++rows) {
        const double price = 30000 + 400 * std::sin(double(t / kStep) / 15.0);
        if (rows)
            body += ',';
        body += QStringLiteral("[%1,\"%2\",\"%3\",\"%4\",\"%5\",\"12.5\",%6,\"0\",10,\"6\",\"0\",\"0\"]")
                    .arg(t)
                    .arg(price, 0, 'f', 2)
                    .arg(price + 30, 0, 'f', 2)
                    .arg(price - 30, 0, 'f', 2)
                    .arg(price + 5, 0, 'f', 2)
                    .arg(t + kStep - 1)
                    .toUtf8();
    }
    return body + "]";
}

class ReplayWindowUiTest : public ChartWindowUiTest {
protected:
    void SetUp() override
    {
        ChartWindowUiTest::SetUp();
        serveKlines();
        ReplayWindowOpeners::registerSceneBuilders();
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(*mounts);
        driver = &ServiceLocator::instance().put<BlueprintController>(
            std::make_unique<BlueprintController>(*runtime, *mounts,
                                                  BlueprintController::Options{.dataFolder = data.path()}));
        testing_support::runTask(driver->ensureBlueprintWorkspaceLoaded());
        const auto created = testing_support::runTask(
            driver->files().createBlueprint(QStringLiteral("Grid"),
                                            BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
        ASSERT_TRUE(created);
        blueprintId = created->id();
    }

    void TearDown() override
    {
        testing_support::runTask(manager().closeAllSecondaryWindows());
        // The closing windows' last checks run on 60 ms waits.
        waitUntil([this] { return !driver->runs().backtestReplayRunning() && !driver->runs().debugReplayRunning(); });
        settle();
        QTest::qWait(600);
        ServiceLocator::instance().remove<BlueprintController>();
        runtime.reset();
        mounts.reset();
        ChartWindowUiTest::TearDown();
    }

    void serveKlines()
    {
        for (const char *path : {"/fapi/v1/klines", "/api/v3/klines"})
            rest.handle("GET", QString::fromLatin1(path),
                        [](const RecordedHttpRequest &request) { return ScriptedHttpReply::json(klinePage(request)); });
    }

    int replayKlineRequests() const { return klineRequests(); }

    // A run of `bars` 15-minute candles ending a day before the harness's now.
    ReplayWindowArgs args(int bars = 600, QString symbol = QStringLiteral("BTCUSDT")) const
    {
        ReplayWindowArgs a;
        a.blueprintId = blueprintId;
        a.blueprintName = QStringLiteral("Grid");
        a.symbol = std::move(symbol);
        a.marketType = QStringLiteral("futures");
        a.contractMode = QStringLiteral("USDT");
        a.interval = QStringLiteral("15m");
        a.endTimeMs = kNowMs - 24LL * 3600 * 1000;
        a.startTimeMs = a.endTimeMs - bars * kStep;
        a.initialCapital = 1000;
        a.margin = 1000;
        a.leverage = 10;
        return a;
    }

    template <class Page>
    Page *openedPage(AppWindowSceneType scene)
    {
        Page *page = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const QList<AppWindowEntry> entries = windowsOf(scene);
            page = entries.isEmpty() ? nullptr : pageOf<Page>(entries.last());
            return page && page->isVisible();
        }));
        return page;
    }

    BackTestPage *openBacktest(ReplayWindowArgs a)
    {
        testing_support::runTask(ReplayWindowOpeners::openBacktestWindow(std::move(a)));
        return openedPage<BackTestPage>(AppWindowSceneType::Backtest);
    }

    BluePrintsDebugPage *openDebug(ReplayWindowArgs a)
    {
        testing_support::runTask(ReplayWindowOpeners::openDebugWindow(std::move(a)));
        return openedPage<BluePrintsDebugPage>(AppWindowSceneType::Debug);
    }

    static void clickButton(ButtonWidget *button)
    {
        ASSERT_NE(button, nullptr);
        ui_events::click(button);
        settle(2);
    }

    static void savePng(QWidget *widget, const QString &name)
    {
        settle();
        QTest::qWait(120);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/replay_windows");
        QDir().mkpath(dir);
        EXPECT_TRUE(widget->window()->grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }

    QTemporaryDir data;
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    BlueprintController *driver = nullptr;
    QString blueprintId;
};

} // namespace replay_window_test
