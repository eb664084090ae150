// The account switch: six tasks under the mask, progress, partial and cut
// failures, and the table switched back when the cache cannot follow.

#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "framework/completion_event.h"
#include "tests/core/accounts/account_test_support.h"

#include <QCoreApplication>

#include <cmath>

using namespace std::chrono_literals;
using testing_support::runTask;

namespace {

enum class Outcome { succeed, fail, hang };

// A step of another service that succeeds, fails or never ends, as told.
struct ScriptedStep {
    // A step still hanging when its test ends fails then, so neither it nor
    // the switch task that gave up on it outlives the test.
    ~ScriptedStep() { never.complete(); }

    QCoro::Task<> run()
    {
        ++calls;
        if (outcome == Outcome::fail)
            throw AppError(failure);
        if (outcome == Outcome::hang) {
            co_await never;
            throw AppError(QStringLiteral("ended with the test"));
        }
    }
    Outcome outcome = Outcome::succeed;
    QString failure = QStringLiteral("refused");
    int calls = 0;
    CompletionEvent never;
};

struct ScriptedKeyChecker final : AccountKeyChecker {
    QCoro::Task<> checkCurrentAccount() override { return step.run(); }
    ScriptedStep step;
};

struct ScriptedStreams final : AccountStreamSync {
    void syncNow() override {}
    QCoro::Task<> syncNowAsync() override { return step.run(); }
    ScriptedStep step;
};

} // namespace

class AccountSwitchTest : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        locator.putAlias<AccountScreens>(screens);
        locator.putAlias<AccountKeyChecker>(checker);
        locator.putAlias<AccountStreamSync>(streams);
        save(QStringLiteral("Binance"), QStringLiteral("other"), QStringLiteral("key-2"), QStringLiteral("secret-2"));
        save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("key-1"), QStringLiteral("secret-1"));
        runTask(accounts->initAccountCache(false));
        maskWatch = config->fullMaskVisible.listen([this](const bool &visible) {
            if (!visible)
                alertsWhenMaskWent = screens.alerts.size();
        });
    }
    void TearDown() override
    {
        maskWatch.cancel();
        AccountFixture::TearDown();
    }

    // Runs the switch, moving the clock over its waits (task limits, the
    // mask's linger); gives the error that reached the caller.
    std::optional<QString> runSwitch(const QString &name, AccountSwitchPrecheck precheck = {})
    {
        struct Outcome {
            bool done = false;
            std::optional<QString> error;
        } outcome;
        const auto switchAndMark = [](ApiAccountService *service, QString name, AccountSwitchPrecheck precheck,
                                      Outcome *out) -> QCoro::Task<> {
            try {
                co_await service->loginAccountWithProgress(name, QStringLiteral("Binance"), std::move(precheck));
            } catch (const ApiAccountSwitchPrecheckException &error) {
                out->error = QStringLiteral("precheck: ") + error.message();
            } catch (const std::exception &error) {
                out->error = QString::fromUtf8(error.what());
            }
            out->done = true;
        };
        auto running = switchAndMark(accounts, name, std::move(precheck), &outcome);
        // Real time for the database worker; fake time for a stalled task's
        // 20 s limit and for the mask's linger.
        for (int i = 0; i < 60 && !outcome.done; ++i) {
            if (testing_support::waitUntil([&] { return outcome.done || !accounts->accountSwitching(); }, 1500ms)) {
                if (outcome.done)
                    break;
                maskSeenWhileSwitching = maskSeenWhileSwitching || config->fullMaskVisible();
                clock->advance(450ms);
            } else {
                clock->advance(5000ms);
            }
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(outcome.done);
        return outcome.error;
    }
    QList<SwitchTaskStatus> statuses() const
    {
        QList<SwitchTaskStatus> list;
        for (const AccountSwitchTaskState &task : accounts->accountSwitchTasks())
            list.append(task.status);
        return list;
    }
    QString description(const QString &id) const
    {
        for (const AccountSwitchTaskState &task : accounts->accountSwitchTasks())
            if (task.id == id)
                return task.description;
        return {};
    }
    // The default row of the table and of the cache.
    QString tableCurrent() const
    {
        const QList<SqlRow> rows = query(
            QStringLiteral("SELECT name FROM api_accounts WHERE is_default = 1 AND status = 1;"));
        return rows.size() == 1 ? rows.first().value(QStringLiteral("name")).toString() : QStringLiteral("<none>");
    }
    QString cacheCurrent() const
    {
        const auto current = accounts->currentLoggedInAccount();
        return current ? current->value(QStringLiteral("name")).toString() : QStringLiteral("<none>");
    }

    ConfigService *config = nullptr;
    RecordingAccountScreens screens;
    ScriptedKeyChecker checker;
    ScriptedStreams streams;
    Subscription maskWatch;
    qsizetype alertsWhenMaskWent = -1;
    bool maskSeenWhileSwitching = false;
};

using S = SwitchTaskStatus;

TEST_F(AccountSwitchTest, BlankNamesAndASecondRequestDoNothing)
{
    runTask(accounts->loginAccountWithProgress(QStringLiteral("  "), QStringLiteral("Binance"), {}));
    runTask(accounts->loginAccountWithProgress(QStringLiteral("other"), QStringLiteral(" "), {}));
    accounts->accountSwitching.set(true);
    runTask(accounts->loginAccountWithProgress(QStringLiteral("other"), QStringLiteral("Binance"), {}));
    EXPECT_FALSE(config->fullMaskVisible());
    EXPECT_TRUE(screens.switchViews.isEmpty());
    EXPECT_TRUE(accounts->accountSwitchTasks().isEmpty());
    EXPECT_EQ(tableCurrent(), QStringLiteral("main"));
}

TEST_F(AccountSwitchTest, ASwitchRunsSixTasksAndLeavesTableAndCacheOnTheTarget)
{
    QList<double> progressSeen;
    const Subscription progress = accounts->accountSwitchProgress.listen(
        [&](const double &p) { progressSeen.append(std::round(p * 100) / 100); });
    // A precheck answering only blanks lets the switch go on.
    AccountSwitchPrecheck blank = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("   "); };
    EXPECT_EQ(runSwitch(QStringLiteral(" other "), blank), std::nullopt);

    EXPECT_EQ(screens.switchViews, QStringList{"Binance / other"});
    EXPECT_EQ(accounts->accountSwitchTarget(), QStringLiteral("Binance / other"));
    EXPECT_EQ(statuses(), QList<S>(6, S::success));
    EXPECT_EQ(description(QStringLiteral("symbols")), QStringLiteral("Done"));
    EXPECT_EQ(accounts->accountSwitchProgress(), 100);
    EXPECT_EQ(accounts->accountSwitchCurrentItem(), QStringLiteral("Account switch complete"));
    EXPECT_FALSE(accounts->accountSwitching());
    EXPECT_TRUE(maskSeenWhileSwitching);
    EXPECT_FALSE(config->fullMaskVisible());
    EXPECT_TRUE(screens.alerts.isEmpty());
    EXPECT_EQ(tableCurrent(), QStringLiteral("other"));
    EXPECT_EQ(cacheCurrent(), QStringLiteral("other"));
    EXPECT_EQ(checker.step.calls, 1); // the cache task checks the new key at once
    EXPECT_EQ(streams.step.calls, 1);
    // precheck running (7.5), done (16.67), login running (24.17), ...
    for (const double expected : {7.5, 16.67, 24.17, 33.33, 40.83, 50.0, 83.33})
        EXPECT_TRUE(progressSeen.contains(expected)) << expected;
}

TEST_F(AccountSwitchTest, APrecheckRefusalChangesNothingAndReachesTheCaller)
{
    AccountSwitchPrecheck refuse = []() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral(" Key expired ");
    };
    EXPECT_EQ(runSwitch(QStringLiteral("other"), refuse), QStringLiteral("precheck: Key expired"));
    EXPECT_EQ(statuses(), (QList<S>{S::failed, S::pending, S::pending, S::pending, S::pending, S::pending}));
    EXPECT_EQ(description(QStringLiteral("precheck")), QStringLiteral("Key expired"));
    EXPECT_EQ(accounts->accountSwitchCurrentItem(), QStringLiteral("Account switch failed"));
    EXPECT_EQ(tableCurrent(), QStringLiteral("main"));
    EXPECT_EQ(cacheCurrent(), QStringLiteral("main"));
    EXPECT_FALSE(config->fullMaskVisible());
    EXPECT_TRUE(screens.alerts.isEmpty());
}

TEST_F(AccountSwitchTest, AFailedLoginStopsTheRestAtAThirdOfTheWay)
{
    execute(QStringLiteral("ALTER TABLE api_accounts RENAME TO api_accounts_away;"));
    EXPECT_TRUE(runSwitch(QStringLiteral("other")).has_value());
    EXPECT_EQ(statuses(), (QList<S>{S::success, S::failed, S::pending, S::pending, S::pending, S::pending}));
    EXPECT_EQ(std::lround(accounts->accountSwitchProgress()), 33);
    EXPECT_EQ(accounts->accountSwitchCurrentItem(), QStringLiteral("Account switch failed"));
    EXPECT_EQ(cacheCurrent(), QStringLiteral("main"));
    EXPECT_FALSE(config->fullMaskVisible());
    EXPECT_EQ(checker.step.calls, 0);
}

// The cache task rebuilds the cache and then checks the new key; when that
// fails or hangs past its limit, the table goes back to the old account and
// the cache names it again.
TEST_F(AccountSwitchTest, ACacheThatCannotFollowSwitchesTheTableBack)
{
    for (const Outcome outcome : {Outcome::fail, Outcome::hang}) {
        checker.step.outcome = outcome;
        EXPECT_TRUE(runSwitch(QStringLiteral("other")).has_value());
        EXPECT_EQ(statuses(), (QList<S>{S::success, S::success, S::failed, S::pending, S::pending, S::pending}));
        EXPECT_EQ(tableCurrent(), QStringLiteral("main"));
        EXPECT_EQ(cacheCurrent(), QStringLiteral("main"));
        EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("apiKey")).toString(),
                  QStringLiteral("key-1"));
        EXPECT_EQ(streams.step.calls, 0);
        EXPECT_TRUE(screens.alerts.isEmpty());
    }
    EXPECT_TRUE(description(QStringLiteral("cache")).startsWith(QStringLiteral("TimeoutException")));
}

TEST_F(AccountSwitchTest, ASoftFailureMarksItsRowAndEndsInTheWarningAfterTheMask)
{
    streams.step.outcome = Outcome::fail;
    streams.step.failure = QString(200, QLatin1Char('x'));
    EXPECT_EQ(runSwitch(QStringLiteral("other")), std::nullopt);
    EXPECT_EQ(statuses(), (QList<S>{S::success, S::success, S::success, S::success, S::success, S::failed}));
    EXPECT_EQ(description(QStringLiteral("account_ws")), QString(120, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(accounts->accountSwitchProgress(), 100);
    EXPECT_EQ(accounts->accountSwitchCurrentItem(), QStringLiteral("Switch complete (some steps failed)"));
    EXPECT_EQ(tableCurrent(), QStringLiteral("other"));
    EXPECT_EQ(alertsWhenMaskWent, 0);
    ASSERT_EQ(screens.alerts.size(), 1);
    EXPECT_EQ(screens.alerts[0].message, QStringLiteral("account_switch_partial_failure"));
    EXPECT_TRUE(screens.alerts[0].warning);
    EXPECT_EQ(screens.alerts[0].titleKey, QStringLiteral("account_switch_exception"));
}
