#include "app/global.h"
#include "strategy/extensions/extension_service.h"

#include "core/accounts/account_screens.h"
#include "core/accounts/auth_service.h"
#include "core/accounts/permission_service.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/binance_service.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

// A plan whose every step records its name instead of creating a service.
StartupPlan recordingPlan(QStringList &journal, const QString &failingStep = {})
{
    StartupPlan plan = StartupPlan::standard();
    for (auto *group : {&plan.infrastructure, &plan.services, &plan.last})
        for (StartupPut &step : *group)
            step.put = [&journal, name = step.name] { journal << name; };
    for (StartupInit &step : plan.inits)
        step.run = [&journal, failingStep, name = step.name]() -> QCoro::Task<> {
            journal << name;
            if (name == failingStep)
                throw AppError(QStringLiteral("disk is full"));
            co_return;
        };
    return plan;
}

TEST(GlobalInit, PutsAndInitialisesInTheFixedOrder)
{
    QStringList journal;
    runTask(Global::init(recordingPlan(journal)));
    const QStringList expected = {"CommandService",
                                  "ShortcutService",
                                  "registerWindowShortcuts",
                                  "AppWindowCommandBus",
                                  "AppWindowSceneFactory",
                                  "AppWindowManagerService",
                                  "registerSceneBuilders",
                                  "ConfigService",
                                  "DatabaseService",
                                  "DbConfigService",
                                  "HttpService",
                                  "WebSocketService",
                                  "BinanceService",
                                  "ByBitService",
                                  "OkxService",
                                  "HtxService",
                                  "BitGetService",
                                  "StreamService",
                                  "LogService",
                                  "ApiAccountService",
                                  "ApiKeyVerifyService",
                                  "AppInfoService",
                                  "AppUpdateService",
                                  "HomePresentationBridgeService",
                                  "SystemKeepAliveService",
                                  "MarketModeSwitchPresenter",
                                  "AudioService",
                                  "KlinePingService",
                                  "AccountUserWsService",
                                  "OrderConfigService",
                                  "AuthService",
                                  "PermissionService",
                                  "ExtensionService",
                                  "BlueprintWorkspaceService",
                                  "OrderService",
                                  "TradeLineMutationGateway",
                                  "TradingSnapshotBridgeService",
                                  "BlueprintLiveRuntimeManager",
                                  "HttpService.init",
                                  "AuthService.initFromStorage",
                                  "ConfigService.init",
                                  "AppInfoService.init",
                                  "AppUpdateService.init",
                                  "DatabaseService.init",
                                  "LogService.init",
                                  "OrderConfigService.init",
                                  "DbConfigService.init",
                                  "AudioService.init",
                                  "KlinePingService.init",
                                  "WebSocketStreamService",
                                  "CredentialKeyNotice"};
    EXPECT_EQ(journal, expected);
}

TEST(GlobalInit, FirstFailingStepEndsTheStartUp)
{
    QStringList journal;
    EXPECT_THROW(runTask(Global::init(recordingPlan(journal, QStringLiteral("DatabaseService.init")))), AppError);
    EXPECT_EQ(journal.last(), QStringLiteral("DatabaseService.init"));
    for (const char *skipped : {"LogService.init", "OrderConfigService.init", "DbConfigService.init",
                                "AudioService.init", "KlinePingService.init", "WebSocketStreamService"})
        EXPECT_FALSE(journal.contains(QString::fromLatin1(skipped))) << skipped;
}

// The sign-in read waits (as on the keychain's session bus) while the next
// steps start; the account cache, which may ask the keychain too, waits for
// it, and its failure still ends the start-up there. A step that fails while
// the read waits ends the start-up only once the read has ended.
TEST(GlobalInit, SignInReadRunsBesideTheNextStepsAndEndsBeforeTheAccountCache)
{
    enum class Outcome { succeeds, readFails, databaseFails };
    for (const Outcome outcome : {Outcome::succeeds, Outcome::readFails, Outcome::databaseFails}) {
        SCOPED_TRACE(int(outcome));
        QStringList journal;
        StartupPlan plan = recordingPlan(journal, outcome == Outcome::databaseFails
                                                      ? QStringLiteral("DatabaseService.init")
                                                      : QString());
        const auto auth = std::find_if(plan.inits.begin(), plan.inits.end(), [](const StartupInit &step) {
            return step.name == QLatin1String("AuthService.initFromStorage");
        });
        ASSERT_NE(auth, plan.inits.end());
        ASSERT_EQ(auth->awaitBefore, QStringLiteral("DbConfigService.init"));
        const bool readFails = outcome == Outcome::readFails;
        auth->run = [&journal, readFails]() -> QCoro::Task<> {
            journal << QStringLiteral("AuthService.initFromStorage");
            co_await QCoro::sleepFor(5ms);
            if (readFails)
                throw AppError(QStringLiteral("keychain gone"));
            journal << QStringLiteral("AuthService.initFromStorage done");
        };
        if (outcome == Outcome::succeeds)
            runTask(Global::init(plan));
        else
            EXPECT_THROW(runTask(Global::init(plan)), AppError);
        const qsizetype started = journal.indexOf(QStringLiteral("AuthService.initFromStorage"));
        ASSERT_GE(started, 0);
        const QStringList afterAuth = journal.mid(started + 1);
        QStringList expected = {"ConfigService.init", "AppInfoService.init", "AppUpdateService.init",
                                "DatabaseService.init"};
        if (outcome != Outcome::databaseFails)
            expected << "LogService.init"
                     << "OrderConfigService.init";
        if (outcome == Outcome::databaseFails)
            expected << "AuthService.initFromStorage done";
        if (outcome == Outcome::succeeds)
            expected << "AuthService.initFromStorage done"
                     << "DbConfigService.init"
                     << "AudioService.init"
                     << "KlinePingService.init"
                     << "WebSocketStreamService"
                     << "CredentialKeyNotice";
        EXPECT_EQ(afterAuth, expected);
    }
}

TEST(GlobalInit, StandardPlanRegistersWhatExists)
{
    ServiceLocator::instance().reset();
    runTask(Global::init());
    EXPECT_TRUE(ServiceLocator::instance().isRegistered<ConfigService>());
    EXPECT_TRUE(ServiceLocator::instance().isRegistered<ExtensionService>());
    // The Binance service is found by type and as the exchange service of "Binance".
    EXPECT_EQ(&ServiceLocator::instance().get<TradePlatformService>(QStringLiteral("Binance")),
              static_cast<TradePlatformService *>(&BinanceService::to()));
    // The gate, and the screens the account services raise.
    EXPECT_TRUE(ServiceLocator::instance().isRegistered<PermissionService>());
    EXPECT_TRUE(ServiceLocator::instance().isRegistered<AccountScreens>());
    // Window commands now ask the gate: signed out, the indicator is refused.
    EXPECT_FALSE(runTask(WindowShortcutActions::instance().ensurePermission(nullptr, ShortcutPermission::Indicator)));
    WindowShortcutActions::reset();
    ServiceLocator::instance().reset();
}

// The start-up writes only into the product's own folders: nothing named
// after an organisation it does not set ("Unknown Organization").
TEST(GlobalInit, StartUpMakesNoFolderOutsideTheProductsOwn)
{
    const QList<QStandardPaths::StandardLocation> roots{QStandardPaths::GenericConfigLocation,
                                                        QStandardPaths::GenericDataLocation,
                                                        QStandardPaths::GenericCacheLocation};
    const auto entries = [&] {
        QStringList all;
        for (const QStandardPaths::StandardLocation root : roots)
            for (const QString &name :
                 QDir(QStandardPaths::writableLocation(root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                all << QStandardPaths::writableLocation(root) + u'/' + name;
        return all;
    };
    const QStringList before = entries();
    ServiceLocator::instance().reset();
    runTask(Global::init());
    runTask(AuthService::to().clearSession()); // a sign-out writes the preferences
    ServiceLocator::instance().reset();
    const QString own = QCoreApplication::applicationName();
    for (const QString &entry : entries())
        if (!before.contains(entry))
            EXPECT_EQ(QFileInfo(entry).fileName(), own) << entry.toStdString();
}

class BackgroundTasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = Clock::install(clock);
        Global::resetBackgroundFlagForTests();
    }
    void TearDown() override
    {
        Clock::install(previous);
        Global::resetBackgroundFlagForTests();
    }

    StartupPlan recordingPlan()
    {
        StartupPlan plan = StartupPlan::standard();
        for (BackgroundTask &task : plan.background)
            task.run = [this, name = task.name]() -> QCoro::Task<> {
                started << QStringLiteral("%1@%2").arg(name).arg(clock->nowMs() - startMs);
                if (name.startsWith(u"AuthService"))
                    throw AppError(QStringLiteral("offline")); // dropped without a message
                co_return;
            };
        return plan;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previous;
    qint64 startMs = clock->nowMs();
    QStringList started;
};

TEST_F(BackgroundTasks, StartInDelayOrderOnceAndIgnoreFailures)
{
    const StartupPlan plan = recordingPlan();
    runTask(Global::startBackgroundTasks(plan));
    // Tasks without delay have run when the call returns.
    EXPECT_EQ(started, (QStringList{"SystemKeepAliveService.start@0", "AppUpdateService.startWatcher@0"}));

    runTask(Global::startBackgroundTasks(plan)); // a second call starts nothing
    clock->advance(2000ms);
    EXPECT_EQ(started,
              (QStringList{"SystemKeepAliveService.start@0", "AppUpdateService.startWatcher@0",
                           "ConfigService.bootstrapSymbolCatalogFromDatabase@80", "AccountUserWsService.init@120",
                           "WebSocketStreamService.initInBackground@120", "AuthService.startUserInfoWatcher@160",
                           "ConfigService.syncSymbolsFromServer@180", "ApiKeyVerifyService.startStatusWatcher@2000"}));
    EXPECT_EQ(clock->pendingCount(), 0u);
}

// Shutdown before the delays are over: the waiting tasks end with the services
// (nothing is left waiting) and never start on those put afterwards.
TEST_F(BackgroundTasks, StillDelayedTasksEndWithTheServices)
{
    runTask(Global::startBackgroundTasks(recordingPlan()));
    clock->advance(100ms);
    ServiceLocator::instance().reset();
    EXPECT_EQ(clock->pendingCount(), 0u);
    clock->advance(2000ms);
    EXPECT_EQ(started, (QStringList{"SystemKeepAliveService.start@0", "AppUpdateService.startWatcher@0",
                                    "ConfigService.bootstrapSymbolCatalogFromDatabase@80"}));
}

} // namespace
