// The account switch of ApiAccountService: six named tasks under the
// full-window mask, their progress, and the warning after a partial switch.

#include "core/accounts/api_account_service.h"

#include "core/accounts/account_screens.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <algorithm>

namespace {

using TaskWork = std::function<QCoro::Task<>()>;

QString shortErrorOf(std::exception_ptr error)
{
    return ConfigService::shortError(UnhandledErrors::describe(error));
}

QCoro::Task<> runPrecheck(AccountSwitchPrecheck precheck)
{
    std::optional<QString> answer;
    if (precheck)
        answer = co_await precheck();
    const QString message = answer.value_or(QString()).trimmed();
    if (!message.isEmpty())
        throw ApiAccountSwitchPrecheckException(message);
}

} // namespace

QList<AccountSwitchTaskState> ApiAccountService::buildAccountSwitchTasks()
{
    const auto task = [](const char *id, const char *title, const char *description) {
        return AccountSwitchTaskState{QLatin1String(id), QLatin1String(title), QLatin1String(description),
                                      SwitchTaskStatus::pending};
    };
    return {
        task("precheck", "check_permission", "verify_api_key"),
        task("login", "persist_login_account_state", "switch_current_login_account_and_persist"),
        task("cache", "reload_account_cache", "refresh_account_cache_and_credentials"),
        task("runtime", "sync_account_runtime", "sync_platform_data_source_and_local_symbols"),
        task("symbols", "sync_account_symbol_catalog", "fetch_latest_server_symbol_catalog"),
        task("account_ws", "reconnect_account_channels", "reconnect_account_subscriptions_and_warmup"),
    };
}

void ApiAccountService::startAccountSwitchFlow(const QString &label)
{
    accountSwitching.set(true);
    accountSwitchTarget.set(label);
    accountSwitchProgress.set(0);
    accountSwitchCurrentItem.set(i18n(QStringLiteral("switching_account_to"), {{QStringLiteral("account"), label}}));
    accountSwitchTasks.set(buildAccountSwitchTasks());
}

void ApiAccountService::recalculateAccountSwitchProgress()
{
    QList<SwitchTaskStatus> statuses;
    for (const AccountSwitchTaskState &task : accountSwitchTasks())
        statuses.append(task.status);
    accountSwitchProgress.set(SwitchTaskRunner::progressOf(statuses));
}

void ApiAccountService::setAccountSwitchTaskState(const QString &description, const QString &id,
                                                  SwitchTaskStatus status)
{
    QList<AccountSwitchTaskState> tasks = accountSwitchTasks();
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const auto &task) { return task.id == id; });
    if (found == tasks.end())
        return;
    *found = found->copyWith(description, status);
    accountSwitchTasks.set(tasks);
    recalculateAccountSwitchProgress();
}

// A strict task's failure is thrown on; a soft one gives false.
QCoro::Task<bool> ApiAccountService::runAccountSwitchTask(TaskWork action, QString id, QString title, bool strict)
{
    accountSwitchCurrentItem.set(title);
    setAccountSwitchTaskState(title, id, SwitchTaskStatus::running);
    auto run = SwitchTaskRunner::runWithTimeLimit(std::move(action), id);
    const std::exception_ptr failure = (co_await std::move(run)).failure;
    if (!failure) {
        setAccountSwitchTaskState(i18n(QStringLiteral("done_label")), id, SwitchTaskStatus::success);
        co_return true;
    }
    setAccountSwitchTaskState(shortErrorOf(failure), id, SwitchTaskStatus::failed);
    if (strict)
        std::rethrow_exception(failure);
    debugPrint(QStringLiteral("loginAccountWithProgress soft task failed(%1): %2\n")
                   .arg(id, UnhandledErrors::describe(failure)));
    co_return false;
}

void ApiAccountService::finishAccountSwitchFlow(const QString &message, bool success)
{
    if (success) {
        QList<AccountSwitchTaskState> tasks = accountSwitchTasks();
        for (AccountSwitchTaskState &task : tasks)
            if (task.status == SwitchTaskStatus::pending)
                task = task.copyWith(i18n(QStringLiteral("skipped_label")), SwitchTaskStatus::success);
        accountSwitchTasks.set(tasks);
        accountSwitchProgress.set(100.0);
    } else {
        recalculateAccountSwitchProgress();
    }
    accountSwitchCurrentItem.set(message);
    accountSwitching.set(false);
}

// After the table was switched but the cache could not follow: the table goes
// back to the account the cache still names, and a rebuild started now wins
// over the failed or timed-out one. Failures here are printed; the caller
// passes on the original error.
QCoro::Task<> ApiAccountService::restoreCurrentAccount(std::optional<QVariantMap> previous)
{
    const QString name = previous ? previous->value(QStringLiteral("name")).toString() : QString();
    const QString platform = previous ? previous->value(QStringLiteral("platform")).toString() : QString();
    try {
        co_await DatabaseService::to().switchLoggedInApiAccount(name, platform);
        co_await initAccountCache(false);
    } catch (...) {
        debugPrint(QStringLiteral("loginAccountWithProgress restore failed: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
}

QCoro::Task<> ApiAccountService::loginAccountWithProgress(QString name, QString platform,
                                                          AccountSwitchPrecheck precheck)
{
    name = name.trimmed();
    platform = platform.trimmed();
    if (name.isEmpty() || platform.isEmpty() || accountSwitching())
        co_return;
    const QString label = platform + QStringLiteral(" / ") + name;
    startAccountSwitchFlow(label);
    auto *screens = ServiceLocator::instance().find<AccountScreens>();
    ConfigService::showFullMask(screens ? screens->buildAccountSwitchView(label) : nullptr);
    const std::optional<QVariantMap> previous = currentLoggedInAccount();

    std::exception_ptr switchError;
    bool partial = false;
    try {
        TaskWork check = [precheck] { return runPrecheck(precheck); };
        co_await runAccountSwitchTask(std::move(check), QStringLiteral("precheck"),
                                      i18n(QStringLiteral("check_permission")));
        TaskWork login = [name, platform] { return DatabaseService::to().switchLoggedInApiAccount(name, platform); };
        co_await runAccountSwitchTask(std::move(login), QStringLiteral("login"),
                                      i18n(QStringLiteral("persist_login_account_state")));
        TaskWork cache = [this] { return initAccountCache(); };
        bool cacheFollowed = false;
        try {
            co_await runAccountSwitchTask(std::move(cache), QStringLiteral("cache"),
                                          i18n(QStringLiteral("reload_account_cache")));
            cacheFollowed = true;
        } catch (...) {
            switchError = std::current_exception();
        }
        if (!cacheFollowed) {
            co_await restoreCurrentAccount(previous);
            std::rethrow_exception(switchError);
        }

        TaskWork runtime = [this]() -> QCoro::Task<> {
            if (ServiceLocator::instance().isRegistered<ConfigService>())
                co_await refreshSymbolsForActiveAccount();
        };
        TaskWork symbols = []() -> QCoro::Task<> {
            if (auto *config = ServiceLocator::instance().find<ConfigService>())
                co_await config->syncSymbolsFromServer();
        };
        TaskWork streams = []() -> QCoro::Task<> {
            if (auto *sync = ServiceLocator::instance().find<AccountStreamSync>())
                co_await sync->syncNowAsync();
        };
        if (!co_await runAccountSwitchTask(std::move(runtime), QStringLiteral("runtime"),
                                           i18n(QStringLiteral("sync_account_runtime")), false))
            partial = true;
        if (!co_await runAccountSwitchTask(std::move(symbols), QStringLiteral("symbols"),
                                           i18n(QStringLiteral("sync_account_symbol_catalog")), false))
            partial = true;
        if (!co_await runAccountSwitchTask(std::move(streams), QStringLiteral("account_ws"),
                                           i18n(QStringLiteral("reconnect_account_channels")), false))
            partial = true;
    } catch (...) {
        switchError = std::current_exception();
        debugPrint(QStringLiteral("loginAccountWithProgress failed: %1\n").arg(UnhandledErrors::describe(switchError)));
    }

    const bool success = !switchError && !partial;
    QString messageKey = QStringLiteral("account_switch_complete");
    if (switchError)
        messageKey = QStringLiteral("account_switch_failed");
    else if (partial)
        messageKey = QStringLiteral("account_switch_complete_partial");
    finishAccountSwitchFlow(i18n(messageKey), success);
    if (!co_await ServiceSleeps::sleep(SwitchTaskRunner::kMaskLingers))
        co_return; // the services went: no mask or alert is left to show
    ConfigService::hideFullMask();
    if (switchError)
        std::rethrow_exception(switchError);
    if (partial)
        if (auto *alerts = ServiceLocator::instance().find<AccountScreens>())
            co_await alerts->showAlert(nullptr, QStringLiteral("account_switch_partial_failure"), true,
                                       QStringLiteral("account_switch_exception"));
}
