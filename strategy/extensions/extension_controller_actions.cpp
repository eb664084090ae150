// ExtensionController: installing, upgrading and uninstalling extensions, from
// the detail page (busy flag actionLoading) and the installed panel (busy
// marker itemActionPid). A running mount of the extension refuses an upgrade
// or uninstall, checked before the confirmation and again after it.
#include "strategy/extensions/extension_controller.h"

#include "core/i18n/translation.h"
#include "framework/clock.h"
#include "strategy/extensions/extension_market_hosts.h"
#include "strategy/extensions/extension_service.h"
#include "strategy/model/blueprint_document.h"

#include <QDateTime>
#include <QSet>

using market_extension_readers::firstNotBlank;

namespace {

constexpr int kWarning = static_cast<int>(ExtensionAlerts::Kind::warning);
constexpr int kSuccess = static_cast<int>(ExtensionAlerts::Kind::success);

// Sets a busy value for the length of a flow, also when it throws.
template <class T>
class BusyScope {
public:
    BusyScope(Rx<T> &value, T busy, T idle, std::shared_ptr<bool> alive)
        : m_value(value), m_idle(std::move(idle)), m_alive(std::move(alive))
    {
        m_value.set(std::move(busy));
    }
    ~BusyScope()
    {
        if (*m_alive)
            m_value.set(m_idle);
    }

private:
    Rx<T> &m_value;
    T m_idle;
    std::shared_ptr<bool> m_alive;
};

bool anyRunning(const QList<ExtensionMounts::Mount> &mounts)
{
    return std::any_of(mounts.cbegin(), mounts.cend(),
                       [](const ExtensionMounts::Mount &mount) { return mount.running; });
}

bool documentMatchesExtension(const BlueprintDocument &document, const MarketExtension &extension)
{
    const QStringList keys = ExtensionController::blueprintDocumentExtensionKeys(document);
    for (const QString &key : ExtensionController::identityKeys(extension))
        if (keys.contains(key))
            return true;
    return false;
}

} // namespace

bool ExtensionController::canUpgradeExtension(const MarketExtension &extension)
{
    return isBlueprintExtension(extension) && extension.installed && extension.hasUpdate();
}

bool ExtensionController::isItemActionLoading(const MarketExtension &extension) const
{
    return state.itemActionPid.value() == extension.resolvedPid();
}

QCoro::Task<> ExtensionController::installSelectedExtension()
{
    const std::optional<MarketExtension> selected = state.selectedExtension.value();
    if (!selected || selected->installed || state.actionLoading.value() || !state.itemActionPid.value().isEmpty())
        co_return;
    BusyScope<bool> busy(state.actionLoading, true, false, m_alive);
    co_await downloadAndInstallOrUpgrade(*selected, false, {});
}

QCoro::Task<> ExtensionController::upgradeSelectedExtension()
{
    const std::optional<MarketExtension> selected = state.selectedExtension.value();
    if (!selected || state.actionLoading.value() || !state.itemActionPid.value().isEmpty()
        || !canUpgradeExtension(*selected))
        co_return;
    BusyScope<bool> busy(state.actionLoading, true, false, m_alive);
    co_await upgradeExtension(*selected);
}

QCoro::Task<> ExtensionController::uninstallSelectedExtension()
{
    const std::optional<MarketExtension> selected = state.selectedExtension.value();
    if (!selected || !selected->installed || state.actionLoading.value() || !state.itemActionPid.value().isEmpty())
        co_return;
    BusyScope<bool> busy(state.actionLoading, true, false, m_alive);
    co_await uninstallExtensionWithGuards(*selected);
}

QCoro::Task<> ExtensionController::downloadAndInstallUserExtension(MarketExtension extension)
{
    if (extension.installed) {
        if (canUpgradeExtension(extension))
            co_await upgradeUserExtension(extension);
        co_return;
    }
    if (!state.itemActionPid.value().isEmpty())
        co_return;
    BusyScope<QString> busy(state.itemActionPid, extension.resolvedPid(), QString(), m_alive);
    co_await downloadAndInstallOrUpgrade(extension, false, {});
}

QCoro::Task<> ExtensionController::upgradeUserExtension(MarketExtension extension)
{
    if (!canUpgradeExtension(extension) || !state.itemActionPid.value().isEmpty())
        co_return;
    BusyScope<QString> busy(state.itemActionPid, extension.resolvedPid(), QString(), m_alive);
    co_await upgradeExtension(extension);
}

QCoro::Task<> ExtensionController::uninstallUserExtension(MarketExtension extension)
{
    if (!extension.installed || !state.itemActionPid.value().isEmpty())
        co_return;
    BusyScope<QString> busy(state.itemActionPid, extension.resolvedPid(), QString(), m_alive);
    co_await uninstallExtensionWithGuards(extension);
}

QCoro::Task<bool> ExtensionController::downloadAndInstallOrUpgrade(MarketExtension extension, bool upgrade,
                                                                   QString preserveBlueprintId)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<MarketExtensionDownloadedFile> file =
        co_await ExtensionService::to().downloadExtensionPackage(extension, upgrade, preserveBlueprintId);
    if (!*alive)
        co_return false;
    if (!file) {
        showAlert(ExtensionService::refusalMessageKey(ExtensionService::to().lastPackageRefusal()),
                  QStringLiteral("extension_install_failed_title"), kWarning);
        co_return false;
    }
    if (ExtensionWorkspace *workspace = ServiceLocator::instance().find<ExtensionWorkspace>())
        co_await workspace->refreshBlueprintWorkspaceFromDisk();
    if (!*alive)
        co_return false;
    const QString version = firstNotBlank(
        {file->version, file->downloadInfo.version, extension.latestAvailableVersion(), extension.version});
    markExtensionInstalledLocally(extension, version);
    if (upgrade)
        showAlert(QStringLiteral("extension_upgrade_success_message"),
                  QStringLiteral("extension_upgrade_success_title"), kSuccess);
    else
        showAlert(QStringLiteral("extension_install_success_message"),
                  QStringLiteral("extension_install_success_title"), kSuccess);
    co_await loadMarket(true);
    if (!*alive)
        co_return true;
    markExtensionInstalledLocally(extension, version);
    co_return true;
}

void ExtensionController::markExtensionInstalledLocally(const MarketExtension &extension, const QString &version)
{
    const QString installedVersion = firstNotBlank({version, extension.latestAvailableVersion(), extension.version});
    const QString now =
        QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const MarketExtension updated = extension.copyWith(
        {.currentVersion = installedVersion, .installed = true, .installedAt = now});
    const std::optional<MarketExtension> &selected = state.selectedExtension.value();
    if (selected && isSameExtension(*selected, extension))
        state.selectedExtension.set(
            selected->copyWith({.currentVersion = installedVersion, .installed = true, .installedAt = now}));
    replaceMarketItem(updated);
    replaceInstalledItem(updated, true);
}

QCoro::Task<QList<ExtensionMounts::Mount>> ExtensionController::blueprintMountsForExtension(MarketExtension extension)
{
    ExtensionMounts *mounts = ServiceLocator::instance().find<ExtensionMounts>();
    if (!isBlueprintExtension(extension) || !mounts)
        co_return {};
    co_await mounts->load();
    QSet<QString> blueprintIds;
    for (const QString &key : identityKeys(extension))
        blueprintIds.insert(key);
    if (ExtensionWorkspace *workspace = ServiceLocator::instance().find<ExtensionWorkspace>()) {
        if (workspace->blueprints().isEmpty())
            co_await workspace->refreshBlueprintWorkspaceFromDisk();
        for (const BlueprintDocument &document : workspace->blueprints())
            if (documentMatchesExtension(document, extension))
                blueprintIds.insert(document.id());
    }
    QList<ExtensionMounts::Mount> found;
    for (const ExtensionMounts::Mount &mount : mounts->mounts())
        if (blueprintIds.contains(mount.blueprintId.trimmed()))
            found.append(mount);
    co_return found;
}

QCoro::Task<bool> ExtensionController::confirmAction(QString titleKey, QString confirmKey, QString message)
{
    ExtensionAlerts *alerts = ServiceLocator::instance().find<ExtensionAlerts>();
    if (!alerts)
        co_return false;
    co_return co_await alerts->confirm(message, i18n(titleKey), i18n(confirmKey));
}

QCoro::Task<std::optional<BlueprintDocument>> ExtensionController::primaryLocalBlueprintForExtension(
    MarketExtension extension)
{
    ExtensionWorkspace *workspace = ServiceLocator::instance().find<ExtensionWorkspace>();
    if (!isBlueprintExtension(extension) || !workspace)
        co_return std::nullopt;
    co_await workspace->refreshBlueprintWorkspaceFromDisk();
    QList<BlueprintDocument> matching;
    for (const BlueprintDocument &document : workspace->marketBlueprints())
        if (documentMatchesExtension(document, extension))
            matching.append(document);
    if (matching.isEmpty())
        co_return std::nullopt;
    for (const BlueprintDocument &document : matching)
        if (blueprintDocumentMarketVersion(document) == extension.currentVersion.trimmed())
            co_return document;
    co_return matching.first();
}

QCoro::Task<bool> ExtensionController::upgradeExtension(MarketExtension extension)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!canUpgradeExtension(extension)) {
        showAlert(QStringLiteral("extension_no_upgrade_message"), QStringLiteral("extension_no_upgrade_title"),
                  kWarning);
        co_return false;
    }
    const QList<ExtensionMounts::Mount> mounts = co_await blueprintMountsForExtension(extension);
    if (!*alive)
        co_return false;
    if (anyRunning(mounts)) {
        showAlert(QStringLiteral("extension_upgrade_in_use_message"), QStringLiteral("extension_in_use_title"),
                  kWarning);
        co_return false;
    }
    const QString mountedText = mounts.isEmpty() ? QString()
                                                 : i18n(QStringLiteral("extension_upgrade_mounted_message"),
                                                        {{QStringLiteral("count"), QString::number(mounts.size())}});
    const QString message = i18n(QStringLiteral("extension_upgrade_confirm_message"),
                                 {{QStringLiteral("name"), extension.name()},
                                  {QStringLiteral("currentVersion"), extension.currentVersion},
                                  {QStringLiteral("latestVersion"), extension.latestAvailableVersion()},
                                  {QStringLiteral("mountedText"), mountedText}});
    if (!co_await confirmAction(QStringLiteral("extension_upgrade_confirm_title"),
                                QStringLiteral("extension_upgrade_action"), message)
        || !*alive)
        co_return false;
    const QList<ExtensionMounts::Mount> afterConfirm = co_await blueprintMountsForExtension(extension);
    if (!*alive)
        co_return false;
    if (anyRunning(afterConfirm)) {
        showAlert(QStringLiteral("extension_upgrade_in_use_message"), QStringLiteral("extension_in_use_title"),
                  kWarning);
        co_return false;
    }
    const std::optional<BlueprintDocument> primary = co_await primaryLocalBlueprintForExtension(extension);
    if (!co_await downloadAndInstallOrUpgrade(extension, true, primary ? primary->id() : QString()) || !*alive)
        co_return false;
    // Stopped mounts take the new blueprint version; none of them is started.
    if (ExtensionWorkspace *workspace = ServiceLocator::instance().find<ExtensionWorkspace>()) {
        const QList<ExtensionMounts::Mount> stopped = co_await blueprintMountsForExtension(extension);
        for (const ExtensionMounts::Mount &mount : stopped)
            if (!mount.running)
                co_await workspace->upgradeTradeMountBlueprintVersion(mount.id);
    }
    co_return true;
}

QCoro::Task<bool> ExtensionController::uninstallExtensionWithGuards(MarketExtension extension)
{
    const std::shared_ptr<bool> alive = m_alive;
    QList<ExtensionMounts::Mount> mounts = co_await blueprintMountsForExtension(extension);
    if (!*alive)
        co_return false;
    if (anyRunning(mounts)) {
        showAlert(QStringLiteral("extension_in_use_message"), QStringLiteral("extension_in_use_title"), kWarning);
        co_return false;
    }
    const QString mountedText = mounts.isEmpty() ? QString()
                                                 : i18n(QStringLiteral("extension_uninstall_mounted_message"),
                                                        {{QStringLiteral("count"), QString::number(mounts.size())}});
    const QString message = i18n(QStringLiteral("extension_uninstall_confirm_message"),
                                 {{QStringLiteral("name"), extension.name()},
                                  {QStringLiteral("mountedText"), mountedText}});
    if (!co_await confirmAction(QStringLiteral("extension_uninstall_confirm_title"),
                                QStringLiteral("extension_uninstall_action"), message)
        || !*alive)
        co_return false;
    mounts = co_await blueprintMountsForExtension(extension);
    if (!*alive)
        co_return false;
    if (anyRunning(mounts)) {
        showAlert(QStringLiteral("extension_in_use_message"), QStringLiteral("extension_in_use_title"), kWarning);
        co_return false;
    }
    if (!co_await ExtensionService::to().uninstallExtension(extension.resolvedPid())) {
        // A refused uninstall removes nothing local.
        if (*alive)
            showAlert(QStringLiteral("extension_uninstall_failed_message"),
                      QStringLiteral("extension_uninstall_failed_title"), kWarning);
        co_return false;
    }
    if (!*alive)
        co_return false;
    // Only mounts of the extension's market blueprints go; a mount of the
    // user's own copy that carries market metadata stays.
    ExtensionWorkspace *workspace = ServiceLocator::instance().find<ExtensionWorkspace>();
    for (const ExtensionMounts::Mount &mount : mounts) {
        const bool ownCopy = workspace && !workspace->isMarketBlueprint(mount.blueprintId.trimmed())
                             && !identityKeys(extension).contains(mount.blueprintId.trimmed());
        if (ownCopy)
            continue;
        if (workspace)
            co_await workspace->deleteTradeMount(mount.id);
        else if (ExtensionMounts *store = ServiceLocator::instance().find<ExtensionMounts>())
            co_await store->remove(mount.id);
    }
    co_await cleanupLocalInstalledExtension(extension);
    if (*alive)
        co_await loadMarket(true);
    co_return true;
}

// Only market blueprints of the extension go; a user's own copy that carries
// market metadata is never deleted.
QCoro::Task<> ExtensionController::cleanupLocalInstalledExtension(MarketExtension extension)
{
    ExtensionWorkspace *workspace = ServiceLocator::instance().find<ExtensionWorkspace>();
    if (!isBlueprintExtension(extension) || !workspace)
        co_return;
    co_await workspace->refreshBlueprintWorkspaceFromDisk();
    QStringList ids;
    for (const BlueprintDocument &document : workspace->blueprints())
        if (workspace->isMarketBlueprint(document.id()) && documentMatchesExtension(document, extension))
            ids.append(document.id());
    for (const QString &id : ids)
        co_await workspace->deleteBlueprintAndFiles(id);
    if (!ids.isEmpty())
        co_await workspace->refreshBlueprintWorkspaceFromDisk();
}
