// The Spot/Futures switch of ConfigService: six tasks under the full-window
// mask, their progress, and the warning after a failure.

#include "core/storage/config_service.h"

#include "core/i18n/translation.h"
#include "core/storage/database_service.h"
#include "core/storage/market_mode_switch_parts.h"
#include "core/storage/market_symbol_list.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr qsizetype kShortErrorLength = 120;

using TaskWork = std::function<QCoro::Task<>()>;

template <class T>
T *findService()
{
    return ServiceLocator::instance().find<T>();
}

QList<MarketSwitchTaskState> buildMarketSwitchTasks()
{
    const auto task = [](const char *id, const char *labelKey) {
        return MarketSwitchTaskState{QLatin1String(id), QLatin1String(labelKey), MarketSwitchTaskStatus::pending};
    };
    return {task("mode", "switch_mode_config"),    task("quote", "refresh_market_quotes"),
            task("market_ws", "switch_market_ws"), task("account_ws", "switch_account_ws"),
            task("chart", "switch_chart"),         task("data_list", "switch_data_list")};
}

void setMarketSwitchTaskState(const QString &id, MarketSwitchTaskStatus status)
{
    // A task can end after the services (one ended by their going): no switch shows then.
    ConfigService *service = ServiceLocator::instance().find<ConfigService>();
    if (!service)
        return;
    ConfigService &config = *service;
    QList<MarketSwitchTaskState> tasks = config.marketModeSwitchTasks();
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const auto &task) { return task.id == id; });
    if (found == tasks.end())
        return;
    found->status = status;
    config.marketModeSwitchTasks.set(tasks);
    config.marketModeSwitchProgress.set(ConfigService::marketSwitchProgressOf(tasks));
}

// Runs a task for at most 20 s; the limit only stops the waiting, the work
// goes on. A strict task's failure is thrown on; a soft one gives false.
QCoro::Task<bool> runMarketSwitchTask(TaskWork work, QString id, bool strict = true)
{
    setMarketSwitchTaskState(id, MarketSwitchTaskStatus::running);
    auto run = SwitchTaskRunner::runWithTimeLimit(std::move(work), id);
    const std::exception_ptr failure = (co_await std::move(run)).failure;
    if (!failure) {
        setMarketSwitchTaskState(id, MarketSwitchTaskStatus::success);
        co_return true;
    }
    setMarketSwitchTaskState(id, MarketSwitchTaskStatus::failed);
    if (strict)
        std::rethrow_exception(failure);
    debugPrint(
        QStringLiteral("changeMarketMode soft task failed(%1): %2\n").arg(id, UnhandledErrors::describe(failure)));
    co_return false;
}

// The mode is stored before memory follows, so a failed store leaves both on the old mode.
QCoro::Task<> switchModeConfig(QString target)
{
    if (auto *database = findService<DatabaseService>())
        co_await database->upsertConfig(target);
    ConfigService::to().marketMode.set(target);
}

QCoro::Task<> refreshMarketQuotes()
{
    ConfigService::to().symbolListReady.set(false);
    co_await ConfigService::getSymbolNavList();
    if (auto *list = findService<MarketSymbolList>()) {
        co_await list->getSymbolListData();
        co_await list->getSymbolList();
    }
}

QCoro::Task<> switchMarketWs()
{
    if (auto *streams = findService<MarketStreamSwitch>()) {
        streams->resetKlineSubscriptionState();
        co_await streams->switchMarketModeWs();
    }
}

QCoro::Task<> switchAccountWs()
{
    if (auto *accounts = findService<AccountUserWsReconnector>())
        co_await accounts->reconnectAllSessionsByMarketMode();
}

QCoro::Task<> switchChart()
{
    if (auto *views = findService<MarketModeViews>())
        views->resetChartsForMode();
    co_return;
}

QCoro::Task<> switchDataList(QString target)
{
    if (auto *views = findService<MarketModeViews>())
        views->resetDataListForMarketMode(target);
    co_return;
}

void finishMarketModeSwitchFlow(const QString &message, bool success)
{
    ConfigService &config = ConfigService::to();
    if (success) {
        QList<MarketSwitchTaskState> tasks = config.marketModeSwitchTasks();
        for (MarketSwitchTaskState &task : tasks)
            if (task.status == MarketSwitchTaskStatus::pending)
                task.status = MarketSwitchTaskStatus::success;
        config.marketModeSwitchTasks.set(tasks);
        config.marketModeSwitchProgress.set(100.0);
    } else {
        config.marketModeSwitchProgress.set(ConfigService::marketSwitchProgressOf(config.marketModeSwitchTasks()));
    }
    config.marketModeSwitchCurrentItem.set(message);
    config.marketModeSwitching.set(false);
}

} // namespace

double ConfigService::marketSwitchProgressOf(const QList<MarketSwitchTaskState> &tasks)
{
    QList<SwitchTaskStatus> statuses;
    for (const MarketSwitchTaskState &task : tasks)
        statuses.append(task.status);
    return SwitchTaskRunner::progressOf(statuses);
}

QString ConfigService::shortError(const QString &error)
{
    QString text = error;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text = text.trimmed();
    if (text.isEmpty())
        return i18n(QStringLiteral("unknown_error"));
    if (text.size() > kShortErrorLength)
        return text.left(kShortErrorLength) + QStringLiteral("...");
    return text;
}

QCoro::Task<> ConfigService::changeMarketMode(QString requested)
{
    ConfigService &config = to();
    const QString target = requested.trimmed();
    if (target.isEmpty() || target == config.marketMode() || config.marketModeSwitching())
        co_return;
    // Expires when the services go: a switch still running then ends quietly.
    const std::weak_ptr<OwnedSleeps> services = ServiceSleeps::current();

    // Set before the first wait: a second request while this one runs is dropped.
    config.marketModeSwitching.set(true);
    config.marketModeSwitchTarget.set(target);
    config.marketModeSwitchProgress.set(0);
    config.marketModeSwitchCurrentItem.set(
        i18n(QStringLiteral("market_switch_preparing"), {{QStringLiteral("mode"), target}}));
    config.marketModeSwitchTasks.set(buildMarketSwitchTasks());

    auto *presenter = findService<MarketModeSwitchPresenter>();
    showFullMask(presenter ? presenter->buildSwitchView(target) : nullptr);

    std::exception_ptr switchError;
    bool partial = false;
    try {
        co_await runMarketSwitchTask([target] { return switchModeConfig(target); }, QStringLiteral("mode"));
        co_await runMarketSwitchTask(refreshMarketQuotes, QStringLiteral("quote"));
        if (!co_await runMarketSwitchTask(switchMarketWs, QStringLiteral("market_ws"), false))
            partial = true;
        // The last three run side by side.
        QList<bool> results(3, true);
        CompletionEvent allDone;
        int remaining = 3;
        const auto start = [&](TaskWork work, const QString &id, int slot) {
            runDetached(
                [](TaskWork work, QString id, bool *result, int *remaining, CompletionEvent *allDone) -> QCoro::Task<> {
                    *result = co_await runMarketSwitchTask(std::move(work), std::move(id), false);
                    if (--*remaining == 0)
                        allDone->complete();
                }(std::move(work), id, &results[slot], &remaining, &allDone));
        };
        start(switchAccountWs, QStringLiteral("account_ws"), 0);
        start(switchChart, QStringLiteral("chart"), 1);
        start([target] { return switchDataList(target); }, QStringLiteral("data_list"), 2);
        co_await allDone;
        partial = partial || results.contains(false);
    } catch (...) {
        switchError = std::current_exception();
        debugPrint(QStringLiteral("changeMarketMode failed: %1\n").arg(UnhandledErrors::describe(switchError)));
    }
    if (services.expired())
        co_return;

    const bool success = !switchError && !partial;
    QString messageKey = QStringLiteral("market_switch_complete");
    if (switchError)
        messageKey = QStringLiteral("market_switch_failed");
    else if (partial)
        messageKey = QStringLiteral("market_switch_complete_partial");
    finishMarketModeSwitchFlow(i18n(messageKey), success);
    if (!co_await OwnedSleeps::sleep(services, SwitchTaskRunner::kMaskLingers))
        co_return; // the services went: no mask or alert is left to show
    hideFullMask();
    if (success)
        co_return;
    if (auto *alerts = findService<MarketModeSwitchPresenter>()) {
        QString message = switchError ? shortError(UnhandledErrors::describe(switchError))
                                      : i18n(QStringLiteral("market_switch_partial_failure"));
        co_await alerts->showWarning(QStringLiteral("market_switch_exception"), std::move(message));
    }
}
