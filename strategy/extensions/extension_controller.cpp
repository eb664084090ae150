#include "strategy/extensions/extension_controller.h"

#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_sleeps.h"
#include "strategy/extensions/extension_market_hosts.h"
#include "strategy/extensions/extension_service.h"
#include "strategy/model/blueprint_document.h"

#include <QCborValue>
#include <QDateTime>

#include <algorithm>

using namespace market_extension_readers;
using namespace std::chrono_literals;

namespace {

QString localIsoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

ExtensionController::ExtensionController() = default;

ExtensionController::~ExtensionController()
{
    *m_alive = false;
}

void ExtensionController::onInit()
{
    bindAuthStateWatcher();
}

void ExtensionController::onReady()
{
    refreshOnEnter(false);
}

void ExtensionController::onClose()
{
    ++m_loadGeneration;
    ++m_commentGeneration;
    m_closed = true;
    m_authStateSubscription.reset();
}

bool ExtensionController::isSameExtension(const MarketExtension &a, const MarketExtension &b)
{
    return matchesIdentity(a, b.id) || matchesIdentity(a, b.pid);
}

bool ExtensionController::matchesIdentity(const MarketExtension &extension, const QString &key)
{
    const QString trimmed = key.trimmed();
    return !trimmed.isEmpty() && (trimmed == extension.id.trimmed() || trimmed == extension.pid.trimmed());
}

QStringList ExtensionController::identityKeys(const MarketExtension &extension)
{
    QStringList keys;
    for (const QString &key : {extension.id.trimmed(), extension.pid.trimmed()})
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    return keys;
}

bool ExtensionController::isBlueprintExtension(const MarketExtension &extension)
{
    return extension.mode.trimmed().toLower() == QLatin1String("blueprint");
}

QStringList ExtensionController::blueprintDocumentExtensionKeys(const BlueprintDocument &document)
{
    QStringList keys;
    const auto add = [&keys](const QString &key) {
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    };
    add(document.id().trimmed());
    for (const char *key : {"marketOriginalBlueprintId", "marketExtendId", "market_extend_id", "extendId", "extend_id",
                            "marketExtendPid", "market_extend_pid", "extendPid", "extend_pid", "pid"})
        add(ExtensionService::metadataText(document.metadata(), key));
    return keys;
}

QString ExtensionController::blueprintDocumentMarketVersion(const BlueprintDocument &document)
{
    return firstNotBlank({ExtensionService::metadataText(document.metadata(), "marketVersion"),
                          ExtensionService::metadataText(document.metadata(), "market_version"), document.version()});
}

bool ExtensionController::hasUserSession() const
{
    AuthService *auth = ServiceLocator::instance().find<AuthService>();
    return auth && (auth->isLoggedIn.value() || !auth->sessionToken().trimmed().isEmpty());
}

void ExtensionController::bindAuthStateWatcher()
{
    if (m_authStateSubscription || m_closed)
        return;
    AuthService *auth = ServiceLocator::instance().find<AuthService>();
    if (!auth)
        return;
    m_authStateSubscription = auth->isLoggedIn.listen([this](const bool &) { runDetached(loadMarket(true)); });
}

QCoro::Task<ExtensionController::LocalSnapshot> ExtensionController::localInstalledExtensionSnapshot()
{
    ExtensionWorkspace *workspace = ServiceLocator::instance().find<ExtensionWorkspace>();
    if (!workspace)
        co_return LocalSnapshot{};
    try {
        co_await workspace->refreshBlueprintWorkspaceFromDisk();
    } catch (const std::exception &) {
        co_return LocalSnapshot{};
    }
    LocalSnapshot snapshot;
    for (const BlueprintDocument &document : workspace->marketBlueprints()) {
        const QStringList keys = blueprintDocumentExtensionKeys(document);
        if (keys.isEmpty())
            continue;
        const LocalInstallInfo info{blueprintDocumentMarketVersion(document),
                                    document.updatedAtMs() > 0 ? localIsoTime(document.updatedAtMs()) : QString()};
        for (const QString &key : keys)
            snapshot.installInfoByKey.insert(key, info);
        const MarketExtension record = marketExtensionFromLocalBlueprint(document, *workspace, info);
        const bool known = std::any_of(snapshot.extensions.cbegin(), snapshot.extensions.cend(),
                                       [&](const MarketExtension &kept) { return isSameExtension(kept, record); });
        if (!known)
            snapshot.extensions.append(record);
    }
    co_return snapshot;
}

MarketExtension ExtensionController::marketExtensionFromLocalBlueprint(const BlueprintDocument &document,
                                                                       const ExtensionWorkspace &workspace,
                                                                       const LocalInstallInfo &info) const
{
    const QCborMap &m = document.metadata();
    const auto meta = [&m](std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            const QString text = ExtensionService::metadataText(m, key);
            if (!text.isEmpty())
                return text;
        }
        return QString();
    };
    MarketExtension e;
    e.pid = firstNotBlank(
        {meta({"marketExtendPid", "market_extend_pid", "extendPid", "extend_pid", "pid"}), document.id()});
    e.id = firstNotBlank({meta({"marketExtendId", "market_extend_id", "extendId", "extend_id"}), e.pid});
    e.title = firstNotBlank({meta({"title"}), workspace.blueprintDisplayName(document)});
    e.describe = meta({"describe", "description"});
    e.detail = e.describe;
    e.authorName = meta({"authorName", "author_name", "author"});
    e.authorInfo = {e.authorName, false};
    e.version = firstNotBlank({info.version, document.version()});
    e.currentVersion = e.version;
    e.updateTime = firstNotBlank({meta({"update_time", "updated_at"}), info.installedAt});
    e.updatedAt = e.updateTime;
    e.market = firstNotBlank(
        {meta({"projectMarketScope", "marketScope", "market", "marketType"}), QStringLiteral("all")});
    e.thumbnails = ExtensionService::metadataText(m, "thumbnails");
    e.mode = QStringLiteral("blueprint");
    e.categoryTitle = i18n(QStringLiteral("local"));
    e.latestVersion.version = e.version;
    e.latestVersion.updatedAt = e.updatedAt;
    e.installed = true;
    e.enabled = true;
    e.installedAt = info.installedAt;
    return e;
}

QList<MarketExtension> ExtensionController::mergeExtensionSources(const QList<MarketExtension> &first,
                                                                  const QList<MarketExtension> &second)
{
    QList<MarketExtension> merged;
    for (const QList<MarketExtension> *source : {&first, &second})
        for (const MarketExtension &record : *source) {
            const bool known = std::any_of(merged.cbegin(), merged.cend(),
                                           [&](const MarketExtension &kept) { return isSameExtension(kept, record); });
            if (!known)
                merged.append(record);
        }
    return merged;
}

void ExtensionController::cacheDisplayData(const QList<MarketExtension> &records)
{
    for (const MarketExtension &record : records)
        for (const QString &key : identityKeys(record))
            m_displayDataCache.insert(key, record);
}

// Whether an extension counts as installed is decided by the local workspace
// alone; the server's records only lend their display data.
QList<MarketExtension> ExtensionController::applyLocalInstalledState(const QList<MarketExtension> &records,
                                                                     const QHash<QString, LocalInstallInfo> &info) const
{
    QList<MarketExtension> result;
    result.reserve(records.size());
    for (const MarketExtension &original : records) {
        MarketExtension record = original;
        for (const QString &key : identityKeys(original)) {
            const auto cached = m_displayDataCache.constFind(key);
            if (cached == m_displayDataCache.constEnd())
                continue;
            record = cached->copyWith({.currentVersion = original.currentVersion,
                                       .enabled = original.enabled,
                                       .installed = original.installed,
                                       .installedAt = original.installedAt});
            break;
        }
        const LocalInstallInfo *found = nullptr;
        for (const QString &key : identityKeys(record)) {
            const auto it = info.constFind(key);
            if (it != info.constEnd()) {
                found = &*it;
                break;
            }
        }
        if (found)
            result.append(record.copyWith(
                {.currentVersion = firstNotBlank({found->version, record.currentVersion, record.version}),
                 .installed = true,
                 .installedAt = firstNotBlank({found->installedAt, record.installedAt})}));
        else
            result.append(record.copyWith({.currentVersion = QString(), .installed = false, .installedAt = QString()}));
    }
    return result;
}

void ExtensionController::applyInstalledPanelSources(const LocalSnapshot &snapshot, bool keepSelection)
{
    state.installedExtensions.set(
        applyLocalInstalledState(mergeExtensionSources(m_remoteInstalledExtensions, snapshot.extensions),
                                 snapshot.installInfoByKey));
    if (keepSelection)
        refreshSelectedFromLatestList();
}

QCoro::Task<> ExtensionController::loadMarket(bool keepSelection)
{
    const std::shared_ptr<bool> alive = m_alive;
    const int generation = ++m_loadGeneration;
    if (!hasUserSession())
        m_remoteInstalledExtensions.clear();
    state.loading.set(true);
    const auto current = [&]() { return *alive && generation == m_loadGeneration; };
    try {
        const LocalSnapshot snapshot = co_await localInstalledExtensionSnapshot();
        if (current()) {
            applyInstalledPanelSources(snapshot, keepSelection);
            state.marketExtensions.set(
                applyLocalInstalledState(state.marketExtensions.value(), snapshot.installInfoByKey));
            const QList<MarketExtension> remote = co_await ExtensionService::to().fetchInstalledExtensions();
            if (current()) {
                m_remoteInstalledExtensions = remote;
                cacheDisplayData(remote);
                applyInstalledPanelSources(snapshot, keepSelection);
                const MarketExtensionSnapshot market = co_await ExtensionService::to().fetchSnapshot();
                if (current()) {
                    cacheDisplayData(market.extensions);
                    const QList<MarketExtension> merged = mergeExtensionSources(m_remoteInstalledExtensions,
                                                                                snapshot.extensions);
                    state.installedExtensions.set(applyLocalInstalledState(merged, snapshot.installInfoByKey));
                    state.marketExtensions.set(applyLocalInstalledState(market.extensions, snapshot.installInfoByKey));
                    state.marketCategories.set(market.categories);
                    normalizeActiveFilters();
                    if (keepSelection)
                        refreshSelectedFromLatestList();
                    else
                        state.selectedExtension.set(std::nullopt);
                }
            }
        }
    } catch (const std::exception &) {
        // A failed stage leaves the lists as far as they got.
    }
    if (current())
        state.loading.set(false);
}

void ExtensionController::refreshOnEnter(bool keepSelection)
{
    bindAuthStateWatcher();
    if (!state.loading.value())
        runDetached(loadMarket(keepSelection));
}

QCoro::Task<> ExtensionController::refreshExtensions()
{
    bindAuthStateWatcher();
    return loadMarket(true);
}

QCoro::Task<> ExtensionController::refreshInstalledPanel()
{
    bindAuthStateWatcher();
    const std::shared_ptr<bool> alive = m_alive;
    const int generation = ++m_loadGeneration;
    if (!hasUserSession())
        m_remoteInstalledExtensions.clear();
    const auto current = [&]() { return *alive && generation == m_loadGeneration; };
    try {
        const LocalSnapshot snapshot = co_await localInstalledExtensionSnapshot();
        if (current()) {
            const QList<MarketExtension> remote = co_await ExtensionService::to().fetchInstalledExtensions();
            if (current()) {
                m_remoteInstalledExtensions = remote;
                cacheDisplayData(remote);
                applyInstalledPanelSources(snapshot, true);
            }
        }
    } catch (const std::exception &) {
    }
    if (current())
        state.loading.set(false);
}

QCoro::Task<> ExtensionController::refreshIfAvailable()
{
    if (!ServiceLocator::instance().isRegistered<ExtensionController>())
        co_return;
    co_await ExtensionController::to().refreshExtensions();
}

QCoro::Task<> ExtensionController::refreshInstalledPanelIfAvailable()
{
    if (!ServiceLocator::instance().isRegistered<ExtensionController>())
        co_return;
    co_await ExtensionController::to().refreshInstalledPanel();
}

QStringList ExtensionController::marketTypes() const
{
    QStringList types{MarketState::allFilter};
    for (const MarketExtension &extension : state.marketExtensions.value())
        for (const QString &type : resolveMarketTypes(extension.market))
            if (!type.trimmed().isEmpty() && !types.contains(type))
                types.append(type);
    return types;
}

QStringList ExtensionController::categories() const
{
    QStringList values{MarketState::allFilter};
    const auto append = [&values](const QString &value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty() && !values.contains(trimmed))
            values.append(trimmed);
    };
    if (!state.marketCategories.value().isEmpty()) {
        for (const MarketExtensionCategory &category : state.marketCategories.value())
            append(category.title.trimmed().isEmpty() ? category.id : category.title);
        return values;
    }
    for (const MarketExtension &extension : state.marketExtensions.value()) {
        const QStringList names = extension.categoryNames();
        append(names.isEmpty() ? i18n(QStringLiteral("extension_uncategorized")) : names.join(QStringLiteral(" / ")));
    }
    return values;
}

bool ExtensionController::hasCategoryFilterValue(const QString &value) const
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed == MarketState::allFilter || categories().contains(trimmed))
        return true;
    const QList<MarketExtensionCategory> &known = state.marketCategories.value();
    return std::any_of(known.cbegin(), known.cend(),
                       [&](const MarketExtensionCategory &category) { return category.matchesFilterValue(trimmed); });
}

void ExtensionController::normalizeActiveFilters()
{
    if (!hasCategoryFilterValue(state.activeCategory.value()))
        state.activeCategory.set(MarketState::allFilter);
    if (!marketTypes().contains(state.activeMarketType.value()))
        state.activeMarketType.set(MarketState::allFilter);
}

bool ExtensionController::isCategoryMatched(const MarketExtension &extension, const QString &category) const
{
    if (category.isEmpty() || category == MarketState::allFilter)
        return true;
    if (category == extension.category() || category == extension.categoryId()
        || extension.categoryIds.contains(category))
        return true;
    const QList<MarketExtensionCategory> &known = state.marketCategories.value();
    return std::any_of(known.cbegin(), known.cend(), [&](const MarketExtensionCategory &entry) {
        return entry.matchesFilterValue(category) && entry.matchesExtension(extension);
    });
}

QList<MarketExtension> ExtensionController::visibleMarketExtensions() const
{
    const QString keyword = state.searchKeyword.value().trimmed().toLower();
    const QString category = state.activeCategory.value().trimmed();
    const QString marketType = state.activeMarketType.value().trimmed();
    QList<MarketExtension> visible;
    for (const MarketExtension &extension : state.marketExtensions.value()) {
        if (!isCategoryMatched(extension, category))
            continue;
        const QStringList types = resolveMarketTypes(extension.market);
        if (marketType != MarketState::allFilter && !types.contains(marketType))
            continue;
        if (!keyword.isEmpty()) {
            QStringList parts{extension.name(),      extension.authorName,    extension.displayAuthorName(),
                              extension.describe,    extension.description(), extension.category(),
                              extension.categoryId()};
            parts << extension.categoryIds << extension.marketType() << types;
            for (const QString &type : types)
                parts << localizedMarketType(type);
            if (!parts.join(QLatin1Char(' ')).toLower().contains(keyword))
                continue;
        }
        visible.append(extension);
    }
    std::stable_sort(visible.begin(), visible.end(), [](const MarketExtension &a, const MarketExtension &b) {
        if (a.downloadCount != b.downloadCount)
            return a.downloadCount > b.downloadCount;
        return a.score > b.score;
    });
    return visible;
}

void ExtensionController::setMarketType(const QString &type)
{
    state.activeMarketType.set(type.trimmed().isEmpty() ? MarketState::allFilter : type.trimmed());
}

void ExtensionController::setCategory(const QString &category)
{
    state.activeCategory.set(category.trimmed().isEmpty() ? MarketState::allFilter : category.trimmed());
}

void ExtensionController::submitSearch(const QString &keyword)
{
    state.searchKeyword.set(keyword.trimmed());
}

MarketExtension ExtensionController::mergeInstalledState(const MarketExtension &detail) const
{
    for (const MarketExtension &installed : state.installedExtensions.value()) {
        if (!installed.installed || !(matchesIdentity(installed, detail.id) || matchesIdentity(installed, detail.pid)))
            continue;
        return detail.copyWith({.currentVersion = installed.currentVersion,
                                .enabled = installed.enabled,
                                .installed = true,
                                .installedAt = installed.installedAt});
    }
    return detail;
}

void ExtensionController::replaceMarketItem(const MarketExtension &record)
{
    state.marketExtensions.mutate([&](QList<MarketExtension> &list) {
        for (MarketExtension &item : list)
            if (isSameExtension(item, record)) {
                item = record;
                return;
            }
    });
}

void ExtensionController::replaceInstalledItem(const MarketExtension &record, bool append)
{
    state.installedExtensions.mutate([&](QList<MarketExtension> &list) {
        for (MarketExtension &item : list)
            if (isSameExtension(item, record)) {
                item = record;
                return;
            }
        if (append)
            list.append(record);
    });
}

void ExtensionController::refreshSelectedFromLatestList()
{
    const std::optional<MarketExtension> &selected = state.selectedExtension.value();
    if (!selected)
        return;
    const auto findIn = [&](const QList<MarketExtension> &list) -> const MarketExtension * {
        for (const MarketExtension &record : list)
            if (matchesIdentity(record, selected->id) || matchesIdentity(record, selected->pid))
                return &record;
        return nullptr;
    };
    const MarketExtension *latest = findIn(state.marketExtensions.value());
    if (!latest)
        latest = findIn(state.installedExtensions.value());
    if (!latest)
        return;
    // List answers carry no description or release notes: keep those the detail fetch gave.
    MarketExtension merged = latest->copyWith(
        {.detail = selected->detail.trimmed().isEmpty() ? latest->detail.trimmed() : selected->detail});
    if (merged.latestVersion.detailed.trimmed().isEmpty() && !selected->latestVersion.detailed.trimmed().isEmpty())
        merged.latestVersion.detailed = selected->latestVersion.detailed;
    state.selectedExtension.set(merged);
}

QCoro::Task<> ExtensionController::selectExtension(MarketExtension extension)
{
    const std::shared_ptr<bool> alive = m_alive;
    state.selectedExtension.set(extension);
    ++m_commentGeneration;
    state.comments.set({});
    state.detailLoading.set(true);
    const int selection = m_commentGeneration;
    try {
        const std::optional<MarketExtension> detail = co_await ExtensionService::to().fetchExtensionDetail(
            extension.resolvedPid());
        // A detail that arrives after another selection or a closed detail is dropped.
        if (*alive && selection == m_commentGeneration) {
            if (!detail) {
                runDetached(loadExtensionComments(extension));
            } else {
                const MarketExtension merged = mergeInstalledState(*detail);
                cacheDisplayData({merged});
                state.selectedExtension.set(merged);
                replaceMarketItem(merged);
                runDetached(loadExtensionComments(merged));
            }
        }
    } catch (...) {
        if (*alive)
            state.detailLoading.set(false);
        throw;
    }
    if (*alive)
        state.detailLoading.set(false);
}

void ExtensionController::closeDetail()
{
    state.selectedExtension.set(std::nullopt);
    ++m_commentGeneration;
    state.comments.set({});
    state.detailLoading.set(false);
}

std::optional<MarketExtension> ExtensionController::findExtensionByIdentity(const QString &id) const
{
    for (const QList<MarketExtension> *list : {&state.marketExtensions.value(), &state.installedExtensions.value()})
        for (const MarketExtension &record : *list)
            if (record.id.trimmed() == id || record.pid.trimmed() == id)
                return record;
    return std::nullopt;
}

QCoro::Task<> ExtensionController::waitForMarketLoad()
{
    const qint64 start = Clock::current().nowMs();
    while (state.loading.value() && Clock::current().nowMs() - start < 8000)
        if (!co_await ServiceSleeps::sleep(50ms))
            co_return; // the services went: the caller finds its controller gone
}

QCoro::Task<> ExtensionController::openExtensionDetailById(QString id)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString key = id.trimmed();
    if (key.isEmpty())
        co_return;
    ++m_commentGeneration;
    state.comments.set({});
    if (state.loading.value())
        co_await waitForMarketLoad();
    else
        co_await loadMarket(true);
    if (!*alive)
        co_return;
    if (const std::optional<MarketExtension> found = findExtensionByIdentity(key)) {
        co_await selectExtension(*found);
        co_return;
    }
    state.detailLoading.set(true);
    std::optional<MarketExtension> detail;
    try {
        detail = co_await ExtensionService::to().fetchExtensionDetail(key);
    } catch (...) {
        if (*alive)
            state.detailLoading.set(false);
        throw;
    }
    if (!*alive)
        co_return;
    if (!detail) {
        showAlert(QStringLiteral("extension_not_found_message"), QStringLiteral("extension_not_found_title"),
                  static_cast<int>(ExtensionAlerts::Kind::warning));
    } else {
        const MarketExtension merged = mergeInstalledState(*detail);
        cacheDisplayData({merged});
        state.selectedExtension.set(merged);
        replaceMarketItem(merged);
        replaceInstalledItem(merged);
        runDetached(loadExtensionComments(merged));
    }
    state.detailLoading.set(false);
}

void ExtensionController::showAlert(const QString &messageKey, const QString &titleKey, int kind) const
{
    if (ExtensionAlerts *alerts = ServiceLocator::instance().find<ExtensionAlerts>())
        alerts->show(i18n(messageKey), i18n(titleKey), static_cast<ExtensionAlerts::Kind>(kind));
}
