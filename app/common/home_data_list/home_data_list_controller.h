#pragma once

#include "common/framework/reactive.h"
#include "common/framework/service_locator.h"
#include "common/services/order/order_account.h"
#include "common/trading/trading_snapshot_gateway.h"
#include "common/utils/clock_driven_timer.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The state of the home page's bottom panel: the tabs of the current market
// mode with their counts, the search keyword, and the periodic refresh of the
// current account's futures lists. It holds no orders of its own: every list
// is read from the order service's rows of the current account on demand.
class HomeDataListController : public Service, public Locatable<HomeDataListController> {
public:
    // One refresh of an account's futures lists (histories included). The
    // default asks the order service.
    using FuturesRefresher = std::function<QCoro::Task<>(OrderAccount account)>;

    explicit HomeDataListController(FuturesRefresher refresher = {});
    ~HomeDataListController() override;

    const QStringList futuresTabs;
    const QStringList spotTabs;
    const QStringList futuresOpenOrderTypeTabs;

    Rx<int> currentTabIndex{0};
    Rx<int> futuresOpenOrderTypeIndex{0};
    Rx<int> futuresHistoryOrderTypeIndex{0};
    Rx<QString> searchKeyword;
    // A futures refresh the user started is running (history grids show a loading bar).
    Rx<bool> futuresRefreshing{false};
    Rx<double> activeTabLeft{0};
    Rx<double> activeTabWidth{0};
    // Bumped whenever the whole panel must rebuild.
    Broadcast<int> updates;

    static constexpr int kFuturesRefreshIntervalMs = 10'000;

    bool isFuturesMode() const;
    const QStringList &currentTabs() const;
    bool isRuntimeLogTabActive() const;
    // The translated titles, "Open orders(3)" style counts on the first two futures tabs / first spot tab.
    QStringList buildTabsWithCount() const;
    int countWithFilters(const QList<QVariantMap> &rows) const { return int(applyFilters(rows).size()); }

    void switchMainTab(int index);
    void scheduleRefreshFuturesForCurrentAccount(bool showLoading);
    bool isFuturesRefreshRunning() const { return m_refresh->running; }

    // The rows of the current account whose symbol or account name holds the keyword.
    QList<QVariantMap> applyFilters(const QList<QVariantMap> &rows) const;
    TradingSnapshot buildCurrentTradingSnapshot() const;
    static QList<QVariantMap> cloneSnapshotRows(const QList<UnifiedOrder> &records);
    static QList<QVariantMap> cloneSnapshotRows(const QList<UnifiedPosition> &records);
    QList<QVariantMap> buildCurrentFuturesPositionHistoryRows() const;
    QList<QVariantMap> buildCurrentFuturesOrderHistoryRows() const;
    QList<QVariantMap> filterRowsByCurrentLoginAccount(const QList<QVariantMap> &rows) const;

    QString resolveRowAccountKey(const QVariantMap &row) const;
    std::optional<QString> resolveCurrentLoginAccountKey() const;
    static QString accountKeyOf(const QVariantMap &account);
    static QString resolveAccountDisplayName(const QVariantMap &account);
    struct SymbolParts {
        QString prefix;
        QString suffix;
    };
    static SymbolParts resolveSymbolPrefixSuffix(const QString &symbol);
    static double asNum(const QVariant &value);

    void resetListFiltersForTab() { searchKeyword.set(QString()); }
    void resetForMarketMode(const QString &marketMode);

    void onReady() override;
    void onClose() override;
    bool isClosed() const { return m_closed; }

private:
    struct RefreshState {
        bool running = false;
        bool requested = false;
        bool alive = true;
    };

    std::optional<QVariantMap> currentAccount() const;
    bool rowBelongsToCurrentAccount(const QVariantMap &row, const QString &currentKey, const QString &currentPlatform) const;
    QCoro::Task<> runFuturesRefreshLoop(bool showLoading);
    QCoro::Task<> refreshFuturesOnce();
    void clampTabIndexToMode();

    FuturesRefresher m_refresher;
    std::shared_ptr<RefreshState> m_refresh = std::make_shared<RefreshState>();
    ClockDrivenTimer m_refreshTimer;
    SubscriptionBag m_watchers;
    bool m_closed = false;
};
