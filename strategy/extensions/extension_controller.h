#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/extensions/extension_market_hosts.h"
#include "strategy/extensions/market_extension.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

class BlueprintDocument;

// The market tab's observable state.
struct MarketState {
    static inline const QString allFilter = QStringLiteral("__all__");

    RxList<MarketExtension> installedExtensions;
    RxList<MarketExtension> marketExtensions;
    RxList<MarketExtensionComment> comments;
    RxList<MarketExtensionCategory> marketCategories;
    Rx<std::optional<MarketExtension>> selectedExtension;
    Rx<QString> searchKeyword;
    Rx<QString> activeCategory{allFilter};
    Rx<QString> activeMarketType{allFilter};
    Rx<bool> loading{false};
    Rx<bool> detailLoading{false};
    Rx<bool> actionLoading{false};
    Rx<bool> scoreSubmitting{false};
    Rx<bool> commentsLoading{false};
    Rx<QString> itemActionPid;
};

// The controller of the extension market tab: loads and merges the market,
// the user's installed list on the server and the market blueprints of the
// local workspace (which alone decide what counts as installed), filters and
// orders the market, keeps the selection and its comments, and installs,
// upgrades, uninstalls and rates extensions. Stale loads are dropped by
// generation counters: only the newest load publishes and clears the flags.
class ExtensionController : public Service, public Locatable<ExtensionController> {
public:
    ExtensionController();
    ~ExtensionController() override;

    MarketState state;

    void onInit() override;
    void onReady() override;
    void onClose() override;

    // Loading.
    QCoro::Task<> loadMarket(bool keepSelection);
    // Entering the market tab (virtual: the main window tests record it).
    virtual void refreshOnEnter(bool keepSelection = true);
    QCoro::Task<> refreshExtensions();
    QCoro::Task<> refreshInstalledPanel();
    static QCoro::Task<> refreshIfAvailable();
    static QCoro::Task<> refreshInstalledPanelIfAvailable();

    // Reading.
    QStringList marketTypes() const;
    QStringList categories() const;
    QList<MarketExtension> visibleMarketExtensions() const;

    // Filters and search.
    void setMarketType(const QString &type);
    void setCategory(const QString &category);
    void submitSearch(const QString &keyword);

    // Selection.
    QCoro::Task<> selectExtension(MarketExtension extension);
    void closeDetail();
    // Deep links (virtual: the deep-link tests record it).
    virtual QCoro::Task<> openExtensionDetailById(QString id);

    // Install, upgrade and uninstall: from the detail page and from the installed panel.
    QCoro::Task<> installSelectedExtension();
    QCoro::Task<> upgradeSelectedExtension();
    QCoro::Task<> uninstallSelectedExtension();
    QCoro::Task<> downloadAndInstallUserExtension(MarketExtension extension);
    QCoro::Task<> upgradeUserExtension(MarketExtension extension);
    QCoro::Task<> uninstallUserExtension(MarketExtension extension);
    bool isItemActionLoading(const MarketExtension &extension) const;
    static bool canUpgradeExtension(const MarketExtension &extension);

    // Comments and ratings.
    QCoro::Task<> loadExtensionComments(MarketExtension extension);
    QCoro::Task<bool> submitExtensionScore(QString comment, MarketExtension extension, int score);

    // Shared rules.
    static bool isSameExtension(const MarketExtension &a, const MarketExtension &b);
    static bool matchesIdentity(const MarketExtension &extension, const QString &key);
    static QStringList identityKeys(const MarketExtension &extension);
    static bool isBlueprintExtension(const MarketExtension &extension);
    static QStringList blueprintDocumentExtensionKeys(const BlueprintDocument &document);
    static QString blueprintDocumentMarketVersion(const BlueprintDocument &document);

private:
    struct LocalInstallInfo {
        QString version;
        QString installedAt;
    };
    struct LocalSnapshot {
        QHash<QString, LocalInstallInfo> installInfoByKey;
        QList<MarketExtension> extensions;
    };

    bool hasUserSession() const;
    void bindAuthStateWatcher();
    QCoro::Task<LocalSnapshot> localInstalledExtensionSnapshot();
    MarketExtension marketExtensionFromLocalBlueprint(const BlueprintDocument &document,
                                                      const ExtensionWorkspace &workspace,
                                                      const LocalInstallInfo &info) const;
    static QList<MarketExtension> mergeExtensionSources(const QList<MarketExtension> &first,
                                                        const QList<MarketExtension> &second);
    QList<MarketExtension> applyLocalInstalledState(const QList<MarketExtension> &records,
                                                    const QHash<QString, LocalInstallInfo> &info) const;
    void cacheDisplayData(const QList<MarketExtension> &records);
    void applyInstalledPanelSources(const LocalSnapshot &snapshot, bool keepSelection);
    void normalizeActiveFilters();
    bool hasCategoryFilterValue(const QString &value) const;
    bool isCategoryMatched(const MarketExtension &extension, const QString &category) const;
    void refreshSelectedFromLatestList();
    MarketExtension mergeInstalledState(const MarketExtension &detail) const;
    std::optional<MarketExtension> findExtensionByIdentity(const QString &id) const;
    QCoro::Task<> waitForMarketLoad();
    void replaceMarketItem(const MarketExtension &record);
    void replaceInstalledItem(const MarketExtension &record, bool append = false);
    void showAlert(const QString &messageKey, const QString &titleKey, int kind) const;

    // Actions.
    QCoro::Task<bool> downloadAndInstallOrUpgrade(MarketExtension extension, bool upgrade, QString preserveBlueprintId);
    QCoro::Task<bool> upgradeExtension(MarketExtension extension);
    QCoro::Task<bool> uninstallExtensionWithGuards(MarketExtension extension);
    QCoro::Task<QList<ExtensionMounts::Mount>> blueprintMountsForExtension(MarketExtension extension);
    QCoro::Task<bool> confirmAction(QString titleKey, QString confirmKey, QString message);
    QCoro::Task<std::optional<BlueprintDocument>> primaryLocalBlueprintForExtension(MarketExtension extension);
    QCoro::Task<> cleanupLocalInstalledExtension(MarketExtension extension);
    void markExtensionInstalledLocally(const MarketExtension &extension, const QString &version);

    // Comments.
    void ensureSubmittedCommentVisible(const QString &text, const MarketExtension &extension, int score);
    QString currentUserCommentRole(const MarketExtension &extension) const;
    QString currentUserText(std::initializer_list<const char *> keys) const;

    int m_loadGeneration = 0;
    int m_commentGeneration = 0;
    bool m_closed = false;
    std::optional<Subscription> m_authStateSubscription;
    QList<MarketExtension> m_remoteInstalledExtensions;
    QHash<QString, MarketExtension> m_displayDataCache;
    // Tells a suspended coroutine whether the controller still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
