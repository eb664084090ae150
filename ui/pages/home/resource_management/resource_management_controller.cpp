#include "ui/pages/home/resource_management/resource_management_controller.h"

#include "core/accounts/account_key_utils.h"
#include "core/accounts/api_account_service.h"
#include "core/accounts/api_key_verify_service.h"
#include "core/i18n/translation.h"
#include "core/shell/audio_service.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/database_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "strategy/workspace/blueprint_workspace_service.h"
#include "ui/pages/main/main_controller.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QDateTime>

namespace Rules = ResourceManagementRules;

namespace {
const QString kPlatform = QStringLiteral("platform");
const QString kName = QStringLiteral("name");

QString localNowIso()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).toString(Qt::ISODateWithMs);
}

QString errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return i18n(QStringLiteral("operation_failed"));
    }
}

// The stored row of an account entry: the first with its platform and name.
QCoro::Task<std::optional<ApiAccount>> storedRowOf(QString platform, QString name)
{
    const QList<ApiAccount> rows = co_await DatabaseService::to().getApiAccounts();
    for (const ApiAccount &row : rows)
        if (row.platform == platform && row.name == name)
            co_return row;
    co_return std::nullopt;
}

void openBlueprintTab()
{
    if (auto *main = ServiceLocator::instance().find<MainController>())
        main->setActiveNavIndex(2);
}

BlueprintResourceWindows &windows(const char *missingKey)
{
    if (auto *found = ServiceLocator::instance().find<BlueprintResourceWindows>())
        return *found;
    throw AppError(i18n(QString::fromLatin1(missingKey)));
}

bool isActive(const BlueprintTradeMount &mount)
{
    return mount.status == BlueprintTradeMountStatus::running || mount.status == BlueprintTradeMountStatus::paused;
}
} // namespace

// ---- reading ----

BlueprintResourceController *ResourceManagementController::blueprintRootOrNull(bool ensureWorkspaceLoaded) const
{
    BlueprintResourceController *root = nullptr;
    try {
        root = ServiceLocator::instance().find<BlueprintResourceController>();
    } catch (...) {
        return nullptr;
    }
    if (root && ensureWorkspaceLoaded)
        runDetached(root->ensureBlueprintWorkspaceLoaded());
    return root;
}

BlueprintWorkspaceService *ResourceManagementController::workspaceOrNull() const
{
    try {
        if (auto *workspace = ServiceLocator::instance().find<BlueprintWorkspaceService>())
            return workspace;
    } catch (...) {
    }
    BlueprintResourceController *root = blueprintRootOrNull(false);
    return root ? root->workspace() : nullptr;
}

QList<BlueprintDocument> ResourceManagementController::localBlueprintDocuments() const
{
    BlueprintWorkspaceService *workspace = workspaceOrNull();
    return workspace ? workspace->localBlueprints() : QList<BlueprintDocument>();
}

QList<BlueprintDocument> ResourceManagementController::marketBlueprintDocuments() const
{
    BlueprintWorkspaceService *workspace = workspaceOrNull();
    return workspace ? workspace->marketBlueprints() : QList<BlueprintDocument>();
}

QList<BlueprintTradeMount> ResourceManagementController::tradeMounts() const
{
    BlueprintResourceController *root = blueprintRootOrNull();
    BlueprintTradeMountStore *store = root ? root->tradeMountService() : nullptr;
    return store ? store->mounts().value() : QList<BlueprintTradeMount>();
}

QString ResourceManagementController::blueprintDisplayName(const BlueprintDocument &document) const
{
    BlueprintResourceController *root = blueprintRootOrNull(false);
    return root ? root->blueprintDisplayName(document) : document.name();
}

std::optional<QVariantMap> ResourceManagementController::currentAccount() const
{
    auto *accounts = ServiceLocator::instance().find<ApiAccountService>();
    return accounts ? accounts->currentLoggedInAccount() : std::nullopt;
}

// ---- accounts ----

QCoro::Task<> ResourceManagementController::loginAccount(QVariantMap entry)
{
    const QString platform = Rules::text(entry, kPlatform);
    const QString name = Rules::text(entry, kName);
    if (Rules::isCurrentAccount(entry, currentAccount())) {
        showAlert(QStringLiteral("account_already_logged_in"), AppAlertType::Warning);
        co_return;
    }
    QPointer<ResourceManagementController> self(this);
    AccountSwitchPrecheck precheck = [self, entry]() -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->validateAccountBeforeLogin(entry);
    };
    try {
        co_await ApiAccountService::to().loginAccountWithProgress(name, platform, precheck);
        if (!self)
            co_return;
        const std::optional<QVariantMap> current = currentAccount();
        if (current && Rules::text(*current, QStringLiteral("message")).isEmpty()
            && !Rules::text(*current, QStringLiteral("apiKey")).isEmpty()
            && !Rules::text(*current, QStringLiteral("apiSecret")).isEmpty())
            if (auto *audio = ServiceLocator::instance().find<AudioService>())
                audio->playLoginSuccess();
    } catch (const ApiAccountSwitchPrecheckException &refused) {
        if (self)
            self->showAlert(refused.message(), AppAlertType::Warning);
    } catch (...) {
        if (self)
            self->showAlert(i18n(QStringLiteral("login_account_failed_with_error"),
                                 {{QStringLiteral("error"), errorText(std::current_exception())}}),
                            AppAlertType::Error);
    }
}

QCoro::Task<std::optional<QString>> ResourceManagementController::validateAccountBeforeLogin(QVariantMap entry)
{
    const QString platform = Rules::text(entry, kPlatform);
    const QString name = Rules::text(entry, kName);
    const QString checkTime = localNowIso();
    const std::optional<ApiAccount> row = co_await storedRowOf(platform, name);
    if (!row)
        co_return i18n(QStringLiteral("account_info_not_found"));
    const PlainCredentials credentials = co_await ApiAccountService::to().resolvePlainCredential(*row);
    const QString apiKey = credentials.apiKey.trimmed();
    const QString apiSecret = credentials.apiSecret.trimmed();
    const QString apiPassphrase = credentials.apiPassphrase.trimmed();
    if (!Rules::credentialsUsable(apiKey, apiSecret, apiPassphrase, platform)) {
        const QString message = i18n(QStringLiteral("current_account_missing_api_credentials"));
        co_await updateAccountVerifyState(checkTime, message, name, platform, 0);
        co_return message;
    }
    Rules::VerifyOutcome outcome;
    try {
        const PermissionCheckResult result = co_await ApiKeyVerification::verifyPermissionSteps(apiKey, apiPassphrase,
                                                                                                apiSecret, platform);
        outcome = Rules::precheckOutcome(result);
    } catch (...) {
        outcome = Rules::precheckFailure(errorText(std::current_exception()));
    }
    co_await updateAccountVerifyState(checkTime, outcome.message, name, platform, outcome.status);
    if (outcome.message.isEmpty())
        co_return std::nullopt;
    co_return outcome.message;
}

QCoro::Task<> ResourceManagementController::checkAccountPermission(QString accountKey, QString name, QString platform)
{
    checkingAccountKeys.mutate([&](QSet<QString> &keys) { keys.insert(accountKey); });
    QPointer<ResourceManagementController> self(this);
    try {
        const std::optional<ApiAccount> row = co_await storedRowOf(platform, name);
        if (!row) {
            if (self)
                self->showAlert(QStringLiteral("account_info_not_found"), AppAlertType::Error);
        } else {
            const PlainCredentials credentials = co_await ApiAccountService::to().resolvePlainCredential(*row);
            const PermissionCheckResult result =
                co_await ApiKeyVerification::verifyPermissionSteps(credentials.apiKey, credentials.apiPassphrase,
                                                                   credentials.apiSecret, platform);
            const QString checkTime = localNowIso();
            const Rules::MenuCheckOutcome outcome = Rules::menuCheckOutcome(result);
            if (self) {
                co_await self->updateAccountVerifyState(checkTime, outcome.stored.message, name, platform,
                                                        outcome.stored.status);
                if (self)
                    self->showAlert(outcome.alertText, outcome.alert == Rules::CheckAlert::Success
                                                           ? AppAlertType::Success
                                                           : AppAlertType::Warning);
            }
        }
    } catch (...) {
        if (self)
            self->showAlert(i18n(QStringLiteral("permission_check_failed_with_error"),
                                 {{QStringLiteral("error"), errorText(std::current_exception())}}),
                            AppAlertType::Error);
    }
    if (self)
        self->checkingAccountKeys.mutate([&](QSet<QString> &keys) { keys.remove(accountKey); });
}

QCoro::Task<> ResourceManagementController::updateAccountVerifyState(QString checkTime, QString message, QString name,
                                                                     QString platform, std::optional<int> status)
{
    const std::optional<qint64> stored = status ? std::optional<qint64>(*status) : std::nullopt;
    co_await DatabaseService::to().updateApiAccountVerifyInfo(checkTime, message, name, platform, stored);
    if (auto *accounts = ServiceLocator::instance().find<ApiAccountService>())
        accounts->updateAccountVerifyInfoInCache(checkTime, message, name, platform, stored);
}

QCoro::Task<> ResourceManagementController::renameAccount(QVariantMap entry, QString newName)
{
    const QString platform = Rules::text(entry, kPlatform);
    const QString oldName = Rules::text(entry, kName);
    const QString name = newName.trimmed();
    if (name.isEmpty())
        co_return;
    QPointer<ResourceManagementController> self(this);
    try {
        co_await ApiAccountService::to().updateAccountName(name, oldName, platform);
    } catch (...) {
        if (!self)
            co_return;
        // The table keeps names unique per exchange; say so in the user's words.
        bool taken = false;
        if (auto *accounts = ServiceLocator::instance().find<ApiAccountService>())
            for (const QVariantMap &other : accounts->apiAccounts().value())
                taken = taken || (Rules::text(other, kPlatform) == platform && Rules::text(other, kName) == name);
        if (taken)
            self->showAlert(i18n(QStringLiteral("account_name_already_exists"),
                                 {{QStringLiteral("name"), name}, {QStringLiteral("platform"), platform}}),
                            AppAlertType::Error, QStringLiteral("operation_failed"));
        else
            self->reportFailure(std::current_exception());
    }
}

QCoro::Task<> ResourceManagementController::deleteAccount(QVariantMap entry)
{
    QPointer<ResourceManagementController> self(this);
    try {
        // No mount may keep trading on an account that leaves the tree.
        if (BlueprintResourceController *root = blueprintRootOrNull(false)) {
            const QString currentKey = AccountKeyUtils::resolve(currentAccount());
            for (const BlueprintTradeMount &mount : Rules::mountsForAccount(entry, tradeMounts(), currentKey))
                if (isActive(mount))
                    co_await root->stopTradeMount(mount.id);
        }
        co_await ApiAccountService::to().deleteAccount(Rules::text(entry, kName), Rules::text(entry, kPlatform));
    } catch (...) {
        if (self)
            self->reportFailure(std::current_exception());
    }
}

// ---- blueprints ----

QCoro::Task<> ResourceManagementController::importBlueprint()
{
    return onBlueprintRoot([](BlueprintResourceController &root) { return root.importBlueprint(); });
}

QCoro::Task<> ResourceManagementController::exportBlueprint(QString blueprintId)
{
    return onBlueprintRoot(
        [blueprintId](BlueprintResourceController &root) { return root.exportBlueprint(blueprintId); });
}

QCoro::Task<> ResourceManagementController::renameBlueprint(QString blueprintId, QString name)
{
    return onBlueprintRoot(
        [blueprintId, name](BlueprintResourceController &root) { return root.renameBlueprint(blueprintId, name); });
}

QCoro::Task<> ResourceManagementController::deleteBlueprint(QString blueprintId)
{
    try {
        if (BlueprintResourceController *root = blueprintRootOrNull())
            root->deleteBlueprint(blueprintId);
    } catch (...) {
        reportFailure(std::current_exception());
    }
    co_return;
}

QCoro::Task<> ResourceManagementController::openBlueprintBacktest(BlueprintDocument document)
{
    BlueprintResourceController *root = blueprintRootOrNull();
    if (!root)
        co_return;
    QPointer<ResourceManagementController> self(this);
    try {
        openBlueprintTab();
        root->openBlueprintTab(document.id());
        if (!co_await root->validateBacktestLaunchCompile())
            co_return;
        root = self ? blueprintRootOrNull(false) : nullptr;
        if (!root)
            co_return;
        const BacktestWindowRequest request =
            BlueprintQuickReplay::windowRequest(*root, document,
                                                QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).date());
        co_await windows("backtest_window_manager_not_registered").openBacktestWindow(request);
    } catch (...) {
        if (self)
            self->reportFailure(std::current_exception());
    }
}

std::optional<ResourceManagementRules::MountTarget> ResourceManagementController::focusedChartMountTarget(
    const BlueprintDocument &document) const
{
    auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>();
    if (!bridge)
        return std::nullopt;
    QList<Rules::ChartTileRef> tiles;
    for (const ChartTile &tile : bridge->chartWindowsSnapshot())
        if (tile)
            tiles << Rules::ChartTileRef{bridge->chartWindowKey(tile), tile->symbol, tile->type};
    return Rules::focusedChartMountTarget(Rules::marketScope(document.metadata().toVariantMap()), tiles,
                                          bridge->activeChartWindowKey());
}

QCoro::Task<> ResourceManagementController::openBlueprintTradeMount(QPointer<QWidget> context,
                                                                    BlueprintDocument document,
                                                                    bool useFocusedChartSymbol)
{
    BlueprintResourceController *root = blueprintRootOrNull();
    if (!root)
        co_return;
    QPointer<ResourceManagementController> self(this);
    try {
        BlueprintTradeMountWindowRequest request;
        if (context)
            if (const std::optional<AppWindowEntry> entry = AppWindowSceneScope::maybeOf(context))
                request.parentWindowId = entry->id();
        if (!co_await root->validateBlueprintTradeMountCompile(document.id()))
            co_return;
        if (!self || !context)
            co_return;
        request.blueprintId = document.id();
        if (useFocusedChartSymbol)
            if (const std::optional<Rules::MountTarget> target = focusedChartMountTarget(document)) {
                request.marketType = target->marketType;
                request.symbol = target->symbol;
            }
        co_await windows("blueprint_trade_mount_window_manager_not_registered")
            .openTradeMountWindow(context.data(), request);
    } catch (...) {
        if (self)
            self->reportFailure(std::current_exception());
    }
}

// ---- mounts ----

QCoro::Task<> ResourceManagementController::toggleMount(QPointer<QWidget> context, BlueprintTradeMount mount,
                                                        LiveConfirmation confirmLive)
{
    BlueprintResourceController *root = blueprintRootOrNull();
    if (!root)
        co_return;
    QPointer<ResourceManagementController> self(this);
    try {
        if (mount.status == BlueprintTradeMountStatus::running) {
            co_await root->stopTradeMount(mount.id);
            co_return;
        }
        if (mount.isLive() && !mount.liveConfirmed()) {
            // Live trading starts only on the user's word, never on the tree's.
            if (!confirmLive || !co_await confirmLive(mount) || !self || !context)
                co_return;
            BlueprintTradeMount confirmed = mount;
            confirmed.riskConfig.insert(QStringLiteral("liveConfirmed"), true);
            confirmed.updatedAtMs = Clock::current().nowMs();
            confirmed.lastError.clear();
            co_await root->saveTradeMount(confirmed);
            if (!self || !context)
                co_return;
        }
        const bool started = co_await root->startTradeMount(mount.id);
        if (started || !self || !context)
            co_return;
        QString message;
        for (const BlueprintTradeMount &stored : self->tradeMounts())
            if (stored.id == mount.id)
                message = stored.lastError.trimmed();
        if (message.isEmpty())
            message = QStringLiteral("please_retry_later");
        const QString title = i18n(QStringLiteral("blueprint_trade_mount_start_failed_log"),
                                   {{QStringLiteral("blueprint"), mount.blueprintName},
                                    {QStringLiteral("symbol"), mount.symbol}});
        AppAlertOptions options;
        options.title = title;
        co_await AppAlertDialog::show(context.data(), message, AppAlertType::Warning, options);
    } catch (...) {
        if (self)
            self->reportFailure(std::current_exception());
    }
}

QCoro::Task<> ResourceManagementController::reloadMount(BlueprintTradeMount mount)
{
    return onBlueprintRoot(
        [id = mount.id](BlueprintResourceController &root) { return root.reloadTradeMountBlueprint(id); });
}

QCoro::Task<> ResourceManagementController::editMount(QPointer<QWidget> context, BlueprintTradeMount mount)
{
    QPointer<ResourceManagementController> self(this);
    try {
        BlueprintTradeMountWindowRequest request;
        request.blueprintId = mount.blueprintId;
        request.symbol = mount.symbol;
        request.marketType = enumName(mount.marketType);
        request.initialMount = mount;
        request.initialTabIndex = 1;
        co_await windows("blueprint_trade_mount_window_manager_not_registered")
            .showTradeMountDialog(context.data(), request);
    } catch (...) {
        if (self)
            self->reportFailure(std::current_exception());
    }
}

QCoro::Task<> ResourceManagementController::deleteMount(BlueprintTradeMount mount)
{
    return onBlueprintRoot([id = mount.id](BlueprintResourceController &root) { return root.deleteTradeMount(id); });
}

QCoro::Task<> ResourceManagementController::onBlueprintRoot(
    std::function<QCoro::Task<>(BlueprintResourceController &root)> action)
{
    QPointer<ResourceManagementController> self(this);
    try {
        if (BlueprintResourceController *root = blueprintRootOrNull())
            co_await action(*root);
    } catch (...) {
        if (self)
            self->reportFailure(std::current_exception());
    }
}

// ---- alerts ----

void ResourceManagementController::reportFailure(std::exception_ptr failure)
{
    showAlert(errorText(failure), AppAlertType::Error, QStringLiteral("operation_failed"));
}

void ResourceManagementController::showAlert(const QString &message, AppAlertType type, const QString &title)
{
    AppAlertOptions options;
    options.title = title;
    runDetached(AppAlertDialog::show(alertContext.data(), message, type, options));
}
