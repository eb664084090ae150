// The Spot/Futures switch: its six tasks, progress, failures and no-op cases.

#include "core/i18n/translation.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "core/storage/market_mode_switch_parts.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/support/fake_clock.h"

#include <QCoreApplication>

#include <cmath>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

struct RecordingPresenter : MarketModeSwitchPresenter {
    QObject *buildSwitchView(const QString &mode) override
    {
        views.append(mode);
        return &view;
    }
    QCoro::Task<> showWarning(QString titleKey, QString message) override
    {
        warnings.append({titleKey, message});
        co_return;
    }
    QObject view;
    QStringList views;
    QList<std::pair<QString, QString>> warnings;
};

// Account streams that fail, hang or succeed as the test says.
struct ScriptedAccounts : AccountUserWsReconnector {
    enum class Outcome { succeed, fail, hang };
    // A reconnect still hanging when its test ends finishes then, so neither
    // it nor the switch task that gave up on it outlives the test.
    ~ScriptedAccounts() override { never.complete(); }
    QCoro::Task<> reconnectAllSessionsByMarketMode() override
    {
        ++calls;
        if (outcome == Outcome::fail)
            throw AppError(QStringLiteral("account socket refused"));
        if (outcome == Outcome::hang)
            co_await never;
    }
    Outcome outcome = Outcome::succeed;
    int calls = 0;
    CompletionEvent never;
};

double rounded(double value)
{
    return std::round(value * 100) / 100;
}

class MarketModeSwitchTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        previousClock = Clock::install(clock);
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        database = &locator.put<DatabaseService>(std::make_unique<DatabaseService>(options()));
        runTask(database->init());
        config->marketMode.set(QStringLiteral("Futures"));
        bridge = &HomePresentationBridgeService::install();
        ChartPresentation chart;
        chart.resetChartsForMode = [this] { ++chartResets; };
        bridge->registerChartPresentation(chart);
        DataListPresentation list;
        list.resetForMarketMode = [this](const QString &mode) { dataListModes.append(mode); };
        bridge->registerDataListPresentation(list);
        locator.putAlias<MarketModeSwitchPresenter>(presenter);
        locator.putAlias<AccountUserWsReconnector>(accounts);
        progress = config->marketModeSwitchProgress.listen(
            [this](const double &p) { progressSeen.append(rounded(p)); });
    }
    void TearDown() override
    {
        progress.cancel();
        ServiceLocator::instance().reset();
        Clock::install(previousClock);
    }

    // Runs the switch, moving the clock over its waits (task limits, the mask's linger).
    void runSwitch(const QString &target)
    {
        bool finished = false;
        const auto switchAndMark = [](QString mode, bool *done) -> QCoro::Task<> {
            co_await ConfigService::changeMarketMode(mode);
            *done = true;
        };
        auto running = switchAndMark(target, &finished);
        // Real time for the database worker; fake time only for a stalled task's
        // 20 s limit and for the mask's linger once the switch has finished.
        for (int i = 0; i < 50 && !finished; ++i) {
            if (testing_support::waitUntil([&] { return finished || !config->marketModeSwitching(); }, 1500ms)) {
                if (finished)
                    break;
                maskSeenBeforeLinger = maskSeenBeforeLinger || config->fullMaskVisible();
                clock->advance(450ms);
            } else {
                clock->advance(5000ms);
            }
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(finished);
    }
    QList<MarketSwitchTaskStatus> statuses() const
    {
        QList<MarketSwitchTaskStatus> list;
        for (const MarketSwitchTaskState &task : config->marketModeSwitchTasks())
            list.append(task.status);
        return list;
    }
    QString storedMode() const
    {
        return scalar(QStringLiteral("SELECT value FROM configs WHERE key = 'marketMode';")).toString();
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previousClock;
    ConfigService *config = nullptr;
    DatabaseService *database = nullptr;
    HomePresentationBridgeService *bridge = nullptr;
    RecordingPresenter presenter;
    ScriptedAccounts accounts;
    int chartResets = 0;
    QStringList dataListModes;
    QList<double> progressSeen;
    Subscription progress;
    bool maskSeenBeforeLinger = false;
};

using S = MarketSwitchTaskStatus;

TEST_F(MarketModeSwitchTest, BlankCurrentOrConcurrentRequestsDoNothing)
{
    runTask(ConfigService::changeMarketMode(QStringLiteral("   ")));
    runTask(ConfigService::changeMarketMode(QStringLiteral("Futures")));
    config->marketModeSwitching.set(true);
    runTask(ConfigService::changeMarketMode(QStringLiteral("Spot")));
    EXPECT_FALSE(config->fullMaskVisible());
    EXPECT_TRUE(presenter.views.isEmpty());
    EXPECT_TRUE(config->marketModeSwitchTasks().isEmpty());
    EXPECT_EQ(config->marketMode(), QStringLiteral("Futures"));
}

TEST_F(MarketModeSwitchTest, ASuccessfulSwitchRunsSixTasksWithTheirProgressAndLeavesNoAlert)
{
    runSwitch(QStringLiteral("  Spot "));
    EXPECT_EQ(presenter.views, QStringList{"Spot"});
    EXPECT_EQ(config->marketMode(), QStringLiteral("Spot"));
    EXPECT_EQ(storedMode(), QStringLiteral("Spot"));
    EXPECT_EQ(config->marketModeSwitchTarget(), QStringLiteral("Spot"));
    EXPECT_EQ(statuses(), QList<S>(6, S::success));
    EXPECT_EQ(config->marketModeSwitchProgress(), 100);
    EXPECT_EQ(config->marketModeSwitchCurrentItem(), i18n(QStringLiteral("market_switch_complete")));
    EXPECT_FALSE(config->marketModeSwitching());
    EXPECT_TRUE(maskSeenBeforeLinger);
    EXPECT_FALSE(config->fullMaskVisible());
    EXPECT_TRUE(presenter.warnings.isEmpty());
    EXPECT_EQ(chartResets, 1);
    EXPECT_EQ(dataListModes, QStringList{"Spot"});
    EXPECT_EQ(accounts.calls, 1);
    // mode running, done; quote running (24.17), done; market_ws running (40.83), ...
    for (const double expected : {7.5, 16.67, 24.17, 33.33, 40.83, 50.0})
        EXPECT_TRUE(progressSeen.contains(expected)) << expected;
}

// The services going while the mask lingers end the switch at once: nothing
// waits out the linger on a clock nobody turns.
TEST_F(MarketModeSwitchTest, ALingeringMaskEndsWithTheServices)
{
    bool finished = false;
    auto running = [](bool *done) -> QCoro::Task<> {
        co_await ConfigService::changeMarketMode(QStringLiteral("Spot"));
        *done = true;
    }(&finished);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !config->marketModeSwitching(); }, 10s));
    ASSERT_FALSE(finished) << "the mask lingers";
    ASSERT_TRUE(config->fullMaskVisible());

    ServiceLocator::instance().reset();
    EXPECT_TRUE(finished);
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(MarketModeSwitchTest, AFailedSoftTaskMarksItsRowAndTheSwitchPartial)
{
    for (const auto outcome : {ScriptedAccounts::Outcome::fail, ScriptedAccounts::Outcome::hang}) {
        accounts.outcome = outcome;
        presenter.warnings.clear();
        const QString target = config->marketMode() == QLatin1String("Spot") ? QStringLiteral("Futures")
                                                                             : QStringLiteral("Spot");
        runSwitch(target); // a hanging task is given up after 20 s
        EXPECT_EQ(statuses(), (QList<S>{S::success, S::success, S::success, S::failed, S::success, S::success}));
        EXPECT_EQ(config->marketModeSwitchProgress(), 100);
        EXPECT_EQ(config->marketModeSwitchCurrentItem(), i18n(QStringLiteral("market_switch_complete_partial")));
        ASSERT_EQ(presenter.warnings.size(), 1);
        EXPECT_EQ(presenter.warnings[0].first, QStringLiteral("market_switch_exception"));
        EXPECT_EQ(presenter.warnings[0].second, i18n(QStringLiteral("market_switch_partial_failure")));
        EXPECT_EQ(config->marketMode(), target);
    }
}

TEST_F(MarketModeSwitchTest, AFailedStoreAbortsAndLeavesMemoryAndDatabaseOnTheOldMode)
{
    runTask(database->upsertConfig(QStringLiteral("Futures")));
    query(QStringLiteral("DROP TABLE configs;"));
    runSwitch(QStringLiteral("Spot"));
    EXPECT_EQ(config->marketMode(), QStringLiteral("Futures"));
    EXPECT_EQ(statuses(), (QList<S>{S::failed, S::pending, S::pending, S::pending, S::pending, S::pending}));
    EXPECT_EQ(rounded(config->marketModeSwitchProgress()), 16.67);
    EXPECT_EQ(config->marketModeSwitchCurrentItem(), i18n(QStringLiteral("market_switch_failed")));
    ASSERT_EQ(presenter.warnings.size(), 1);
    EXPECT_TRUE(presenter.warnings[0].second.contains(QStringLiteral("configs")))
        << presenter.warnings[0].second.toStdString();
    EXPECT_LE(presenter.warnings[0].second.size(), 123);
    EXPECT_EQ(chartResets, 0);
    EXPECT_FALSE(config->marketModeSwitching());
}

TEST(MarketSwitchTextTest, ErrorsAreShortenedToOneLine)
{
    const QString longText(130, QLatin1Char('x'));
    const std::pair<QString, QString> cases[] = {
        {"", i18n(QStringLiteral("unknown_error"))},
        {"\n\r\n", i18n(QStringLiteral("unknown_error"))},
        {" socket\nclosed ", "socket closed"},
        {longText, QString(120, QLatin1Char('x')) + "..."},
        {QString(120, QLatin1Char('y')), QString(120, QLatin1Char('y'))},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(ConfigService::shortError(input), expected) << input.toStdString();
    EXPECT_EQ(ConfigService::marketSwitchProgressOf({}), 0);
}

} // namespace
