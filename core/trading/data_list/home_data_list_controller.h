#pragma once

#include "core/orders/contract/order_account.h"
#include "core/shell/log_service.h"
#include "core/trading/data_list/home_data_list_pending.h"
#include "core/trading/trading_snapshot_gateway.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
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
    // Counting open orders runs the open-order assembly, which records the rows' display places.
    QStringList buildTabsWithCount();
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

    // --- futures open orders: assembly and pending edits ---
    QList<QVariantMap> buildCurrentFuturesOpenOrderRows() const;
    // The rows the open-order grids show (and the tab counts): filters,
    // pending edits, separate TP/SL orders attached, newest first, order
    // groups folded, and the places of rows already shown.
    QList<QVariantMap> applyFuturesOpenOrderFilters(const QList<QVariantMap> &rows, bool useListFilters = true);
    FuturesOpenOrderAssembly::DisplayAnchors futuresOpenOrderDisplayAnchors;
    FuturesOpenOrderPendingEdits pendingFuturesOpenOrderModifies;
    void setPendingFuturesOpenOrderModify(const FuturesOpenOrderPendingModify &modify);
    void updatePendingFuturesOpenOrderModifyIdentity(const QVariantMap &row, const QVariantMap &nextRow);
    void clearPendingFuturesOpenOrderModify(const QVariantMap &row);
    // One reconciliation after the current frame, however many builds ask.
    void scheduleReconcilePendingFuturesOpenOrders(const QList<QVariantMap> &rows);
    void reconcilePendingFuturesOpenOrders(const QList<QVariantMap> &rows);

    // --- cancels of futures open orders ---
    Rx<QSet<QString>> cancelingFuturesOrderKeys;
    // A pending row's key is its order's key.
    static QString buildFuturesCancelKey(const QVariantMap &row);
    // The row with the real order's ids when it is a pending row (else the row itself).
    static QVariantMap resolveFuturesOrderSourceRow(const QVariantMap &row);
    bool isFuturesOrderCanceling(const QVariantMap &row) const;
    void setFuturesOrderCanceling(const QVariantMap &row, bool canceling);

    // --- futures positions ---
    QList<QVariantMap> buildCurrentFuturesPositionRows() const;
    // Filtered, newest first, then account, symbol, position side, side.
    QList<QVariantMap> applyFuturesPositionFilters(const QList<QVariantMap> &rows) const;
    static qint64 resolvePositionOrderTime(const QVariantMap &row);
    // The row every position action receives; TP/SL include pending values.
    QVariantMap buildFuturesPositionDisplayRow(const QVariantMap &source) const;
    struct PositionSummary {
        double floatingPnl = 0;
        double totalPositionSize = 0;
        double totalMargin = 0;
    };
    static PositionSummary buildFuturesPositionSummary(const QList<QVariantMap> &rows);
    struct BalanceInfo {
        QString asset;
        double amount = 0;
        bool operator==(const BalanceInfo &) const = default;
    };
    static QList<BalanceInfo> resolveBalanceInfos(const QVariant &balance, const QStringList &preferredAssets);
    static QList<BalanceInfo> resolveAllBalanceInfos(const QVariant &balance);
    QList<BalanceInfo> resolveCurrentLoginAccountBalanceInfos() const;
    std::optional<BalanceInfo> resolveCurrentLoginAccountBalanceInfo(const QString &asset) const;

    // Pending position TP/SL and closing flags, keyed by the close key.
    static QString buildFuturesCloseKey(const QVariantMap &row);
    PendingTpSlValues pendingFuturesPositionTpSl;
    void setPendingFuturesTpSl(const QVariantMap &row, std::optional<double> tp, std::optional<double> sl);
    void clearPendingFuturesTpSl(const QVariantMap &row, bool clearTp = true, bool clearSl = true);
    double resolveDisplayTpForFuturesPosition(const QVariantMap &row, double fallback) const;
    double resolveDisplaySlForFuturesPosition(const QVariantMap &row, double fallback) const;
    void scheduleReconcilePendingFuturesTpSl(const QList<QVariantMap> &rows);
    void reconcilePendingFuturesTpSl(const QList<QVariantMap> &rows);
    Rx<QSet<QString>> closingFuturesPositionKeys;
    Rx<QSet<QString>> partialClosingFuturesPositionKeys;
    void setFuturesPositionClosing(const QVariantMap &row, bool closing, bool partial = false);
    bool isFuturesPositionClosing(const QVariantMap &row) const;
    bool isFuturesPositionAllClosing(const QVariantMap &row) const;
    bool isFuturesPositionPartialClosing(const QVariantMap &row) const;
    // The trimmed text as a decimal number; 0 when it is none.
    static double parseInputDouble(const QString &text);

    // --- spot open orders ---
    QList<QVariantMap> buildCurrentSpotOpenOrderRows() const;
    int countSpotOpenOrdersForDisplay(const QList<QVariantMap> &rows, bool useListFilters) const;
    QString buildSpotOpenOrderTpSlKey(const QVariantMap &row) const;
    PendingTpSlValues pendingSpotOpenOrderTpSl;
    void setPendingSpotOpenOrderTpSl(const QVariantMap &row, std::optional<double> tp, std::optional<double> sl);
    void clearPendingSpotOpenOrderTpSl(const QVariantMap &row, bool clearTp = true, bool clearSl = true);
    double resolveDisplayTpForSpotOpenOrder(const QVariantMap &row, double fallback) const;
    double resolveDisplaySlForSpotOpenOrder(const QVariantMap &row, double fallback) const;
    void scheduleReconcilePendingSpotOpenOrderTpSl(const QList<QVariantMap> &rows);
    void reconcilePendingSpotOpenOrderTpSl(const QList<QVariantMap> &rows);
    Rx<QSet<QString>> spotCancelingKeys;
    static QString buildSpotCancelKey(const QVariantMap &row);
    bool isSpotOrderCanceling(const QVariantMap &row) const;
    void setSpotOrderCanceling(const QVariantMap &row, bool canceling);
    struct SpotAssetRow {
        QString platform, account, accountKey, asset;
        double amount = 0;
    };
    QList<SpotAssetRow> resolveCurrentLoginSpotAssetRows() const;

    // --- runtime log ---
    RxList<RuntimeLogEntry> runtimeLogEntries;
    // The log view reports whether it shows its newest end (within 24 px).
    std::function<bool()> runtimeLogNearLatest;
    // The log view jumps to its newest end.
    std::function<void()> runtimeLogScrollToLatest;
    void refreshRuntimeLogVisibleEntries();
    void scheduleRuntimeLogScrollToLatest();
    void handleRuntimeLogScroll();
    bool isRuntimeLogUpdateHeldBack() const { return m_logHeldBack; }

    // The use cases' view of this list (pending rows and values); it answers
    // "closed" once the controller is gone.
    std::shared_ptr<HomeDataListPendingRows> pendingRowsHandle();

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
    bool rowBelongsToCurrentAccount(const QVariantMap &row, const QString &currentKey,
                                    const QString &currentPlatform) const;
    QCoro::Task<> runFuturesRefreshLoop(bool showLoading);
    QCoro::Task<> refreshFuturesOnce();
    void clampTabIndexToMode();
    // Runs `step` after the current frame unless the controller is gone by then.
    void afterFrame(std::function<void()> step);
    void detachPendingRowsHandle();
    // One reconciliation of a family of pending TP/SL values after the frame.
    void scheduleTpSlReconcile(PendingTpSlValues &values, bool &scheduled, const QList<QVariantMap> &rows,
                               void (HomeDataListController::*reconcile)(const QList<QVariantMap> &));
    QList<PendingTpSlValues::RowPrices> tpSlRowPrices(const QList<QVariantMap> &rows,
                                                      const std::function<QString(const QVariantMap &)> &keyOf) const;
    void handleRuntimeLogSourceChanged();
    void handleRuntimeLogKeywordChanged();
    void onRuntimeLogTabSelected();

    FuturesRefresher m_refresher;
    std::shared_ptr<RefreshState> m_refresh = std::make_shared<RefreshState>();
    ClockDrivenTimer m_refreshTimer;
    SubscriptionBag m_watchers;
    bool m_closed = false;
    bool m_openOrderReconcileScheduled = false;
    bool m_positionTpSlReconcileScheduled = false;
    bool m_spotTpSlReconcileScheduled = false;
    bool m_logScrollScheduled = false;
    bool m_logHeldBack = false;
    bool m_logLoaded = false;
    std::shared_ptr<HomeDataListPendingRows> m_pendingRowsHandle;
};
