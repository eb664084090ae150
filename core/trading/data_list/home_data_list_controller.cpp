#include "core/trading/data_list/home_data_list_controller.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"

#include <algorithm>
#include <chrono>

namespace {

const QString kFutures = QStringLiteral("Futures");

QString marketMode()
{
    if (const auto *config = ServiceLocator::instance().find<ConfigService>())
        return config->marketMode();
    return kFutures;
}

const AccountCache *accountCache()
{
    return ServiceLocator::instance().find<AccountCache>();
}

QString titleWithCount(const QString &key, int count)
{
    const QString title = Translation::text(key);
    return count > 0 ? title + QLatin1Char('(') + QString::number(count) + QLatin1Char(')') : title;
}

template <class Record>
QList<QVariantMap> rawRows(const QList<Record> &records)
{
    QList<QVariantMap> rows;
    rows.reserve(records.size());
    for (const Record &record : records)
        rows.append(record.raw());
    return rows;
}

} // namespace

HomeDataListController::HomeDataListController(FuturesRefresher refresher)
    : futuresTabs{QStringLiteral("current_position_tab"), QStringLiteral("current_entrust_tab"),
                  QStringLiteral("history_entrust_tab"), QStringLiteral("history_position_tab"),
                  QStringLiteral("log_tab")},
      spotTabs{QStringLiteral("current_entrust_tab"), QStringLiteral("history_entrust_tab"),
               QStringLiteral("history_trade_tab"), QStringLiteral("asset_tab"), QStringLiteral("log_tab")},
      futuresOpenOrderTypeTabs{QStringLiteral("market_limit_tab"), QStringLiteral("take_profit_stop_loss"),
                               QStringLiteral("conditional_entrust_tab")},
      m_refresher(std::move(refresher))
{
    if (!m_refresher) {
        m_refresher = [](OrderAccount account) -> QCoro::Task<> {
            if (auto *orders = ServiceLocator::instance().find<OrderService>())
                co_await orders->refresher().refreshOrdersForAccount(std::move(account), true, OrderRefreshOptions{});
        };
    }
}

HomeDataListController::~HomeDataListController()
{
    m_refresh->alive = false;
    detachPendingRowsHandle();
}

bool HomeDataListController::isFuturesMode() const
{
    return marketMode() == kFutures;
}

const QStringList &HomeDataListController::currentTabs() const
{
    return isFuturesMode() ? futuresTabs : spotTabs;
}

bool HomeDataListController::isRuntimeLogTabActive() const
{
    return currentTabIndex() == currentTabs().size() - 1;
}

QStringList HomeDataListController::buildTabsWithCount()
{
    const int active = std::clamp(currentTabIndex(), 0, 4);
    const TradingSnapshot snapshot = buildCurrentTradingSnapshot();
    if (isFuturesMode()) {
        const QList<QVariantMap> positions = cloneSnapshotRows(snapshot.futuresPositions);
        const QList<QVariantMap> openOrders = cloneSnapshotRows(snapshot.futuresOpenOrders);
        const int positionCount = active == 0 ? countWithFilters(positions) : int(positions.size());
        const int openOrderCount = int(applyFuturesOpenOrderFilters(openOrders, active == 1).size());
        return {titleWithCount(futuresTabs[0], positionCount), titleWithCount(futuresTabs[1], openOrderCount),
                Translation::text(futuresTabs[2]), Translation::text(futuresTabs[3]),
                Translation::text(futuresTabs[4])};
    }
    const QList<QVariantMap> openOrders = cloneSnapshotRows(snapshot.spotOpenOrders);
    const int openOrderCount = countSpotOpenOrdersForDisplay(openOrders, active == 0);
    QStringList titles{titleWithCount(spotTabs[0], openOrderCount)};
    for (qsizetype i = 1; i < spotTabs.size(); ++i)
        titles.append(Translation::text(spotTabs[i]));
    return titles;
}

void HomeDataListController::switchMainTab(int index)
{
    const bool history = isFuturesMode() && (index == 2 || index == 3);
    if (index == currentTabIndex()) {
        if (history)
            scheduleRefreshFuturesForCurrentAccount(true);
        onRuntimeLogTabSelected();
        return;
    }
    currentTabIndex.set(index);
    resetListFiltersForTab();
    onRuntimeLogTabSelected();
    if (history)
        scheduleRefreshFuturesForCurrentAccount(true);
}

// Requests during a running refresh fold into exactly one more run; they never
// turn the loading bar on.
void HomeDataListController::scheduleRefreshFuturesForCurrentAccount(bool showLoading)
{
    if (m_refresh->running) {
        m_refresh->requested = true;
        return;
    }
    runDetached(runFuturesRefreshLoop(showLoading));
}

QCoro::Task<> HomeDataListController::runFuturesRefreshLoop(bool showLoading)
{
    const std::shared_ptr<RefreshState> state = m_refresh;
    state->running = true;
    if (showLoading)
        futuresRefreshing.set(true);
    const auto finish = [this, state, showLoading] {
        state->running = false;
        if (state->alive && showLoading)
            futuresRefreshing.set(false);
    };
    try {
        do {
            state->requested = false;
            co_await refreshFuturesOnce();
        } while (state->alive && state->requested);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

QCoro::Task<> HomeDataListController::refreshFuturesOnce()
{
    const std::optional<QVariantMap> account = currentAccount();
    if (!account)
        co_return;
    const QString accountKey = accountKeyOf(*account);
    const OrderAccount orderAccount = OrderAccount::fromAccountMap(*account, accountKey);
    if (orderAccount.platform.isEmpty() || orderAccount.apiKey.isEmpty() || accountKey.isEmpty())
        co_return;
    co_await m_refresher(orderAccount);
}

QList<QVariantMap> HomeDataListController::applyFilters(const QList<QVariantMap> &rows) const
{
    const std::optional<QString> current = resolveCurrentLoginAccountKey();
    if (!current)
        return {};
    const QString currentPlatform = RowReaders::trimmed(
        currentAccount().value_or(QVariantMap{}).value(QStringLiteral("platform")));
    const QString keyword = searchKeyword().trimmed().toLower();
    QList<QVariantMap> kept;
    for (const QVariantMap &row : rows) {
        if (!rowBelongsToCurrentAccount(row, *current, currentPlatform))
            continue;
        const QVariant accountName = row.contains(QStringLiteral("account")) ? row.value(QStringLiteral("account"))
                                                                             : row.value(QStringLiteral("accountName"));
        if (keyword.isEmpty() || RowReaders::text(row.value(QStringLiteral("symbol"))).toLower().contains(keyword)
            || RowReaders::text(accountName).toLower().contains(keyword))
            kept.append(row);
    }
    return kept;
}

// Keys come in several forms for one account, so they are compared as identities.
bool HomeDataListController::rowBelongsToCurrentAccount(const QVariantMap &row, const QString &currentKey,
                                                        const QString &currentPlatform) const
{
    const QString rowKey = resolveRowAccountKey(row);
    return !rowKey.isEmpty()
           && AccountKeyUtils::keysReferToSameAccount(currentKey, rowKey, currentPlatform,
                                                      RowReaders::trimmed(row.value(QStringLiteral("platform"))));
}

TradingSnapshot HomeDataListController::buildCurrentTradingSnapshot() const
{
    return OrderServiceTradingSnapshotGateway::instance().buildCurrentAccountSnapshot();
}

QList<QVariantMap> HomeDataListController::cloneSnapshotRows(const QList<UnifiedOrder> &records)
{
    return rawRows(records);
}

QList<QVariantMap> HomeDataListController::cloneSnapshotRows(const QList<UnifiedPosition> &records)
{
    return rawRows(records);
}

QList<QVariantMap> HomeDataListController::filterRowsByCurrentLoginAccount(const QList<QVariantMap> &rows) const
{
    const std::optional<QString> current = resolveCurrentLoginAccountKey();
    if (!current)
        return {};
    const QString currentPlatform = RowReaders::trimmed(
        currentAccount().value_or(QVariantMap{}).value(QStringLiteral("platform")));
    QList<QVariantMap> kept;
    for (const QVariantMap &row : rows) {
        if (rowBelongsToCurrentAccount(row, *current, currentPlatform))
            kept.append(row);
    }
    return kept;
}

QList<QVariantMap> HomeDataListController::buildCurrentFuturesPositionHistoryRows() const
{
    const auto *orders = ServiceLocator::instance().find<OrderService>();
    return orders ? filterRowsByCurrentLoginAccount(orders->futuresPositionHistory()) : QList<QVariantMap>{};
}

QList<QVariantMap> HomeDataListController::buildCurrentFuturesOrderHistoryRows() const
{
    const auto *orders = ServiceLocator::instance().find<OrderService>();
    return orders ? filterRowsByCurrentLoginAccount(orders->futuresOrderHistory()) : QList<QVariantMap>{};
}

QString HomeDataListController::resolveRowAccountKey(const QVariantMap &row) const
{
    const QString key = RowReaders::trimmed(row.value(QStringLiteral("accountKey")));
    if (!key.isEmpty())
        return key;
    const QString platform = RowReaders::upper(row.value(QStringLiteral("platform")));
    const QString name = RowReaders::trimmed(row.value(QStringLiteral("account")));
    const AccountCache *cache = accountCache();
    if (platform.isEmpty() || name.isEmpty() || !cache)
        return {};
    for (const QVariantMap &account : cache->apiAccounts().value()) {
        if (RowReaders::upper(account.value(QStringLiteral("platform"))) != platform)
            continue;
        if (resolveAccountDisplayName(account) == name)
            return accountKeyOf(account);
    }
    return {};
}

std::optional<QString> HomeDataListController::resolveCurrentLoginAccountKey() const
{
    const std::optional<QVariantMap> account = currentAccount();
    if (!account)
        return std::nullopt;
    const QString key = accountKeyOf(*account).trimmed();
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

std::optional<QVariantMap> HomeDataListController::currentAccount() const
{
    const AccountCache *cache = accountCache();
    return cache ? cache->currentLoggedInAccount() : std::nullopt;
}

QString HomeDataListController::accountKeyOf(const QVariantMap &account)
{
    const QVariant id = account.value(QStringLiteral("id"));
    if (!RowReaders::isMissing(id))
        return QStringLiteral("id:") + RowReaders::text(id);
    return RowReaders::trimmed(account.value(QStringLiteral("platform"))) + QStringLiteral("::")
           + RowReaders::trimmed(account.value(QStringLiteral("name")));
}

QString HomeDataListController::resolveAccountDisplayName(const QVariantMap &account)
{
    const QString name = RowReaders::trimmed(account.value(QStringLiteral("name")));
    return name.isEmpty() ? accountKeyOf(account) : name;
}

HomeDataListController::SymbolParts HomeDataListController::resolveSymbolPrefixSuffix(const QString &symbol)
{
    const QString text = symbol.trimmed().toUpper();
    if (text.isEmpty())
        return {};
    for (const QString &quote : {QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("USD"),
                                 QStringLiteral("BTC"), QStringLiteral("ETH")}) {
        if (text.size() > quote.size() && text.endsWith(quote))
            return {text.left(text.size() - quote.size()), quote};
    }
    if (text.size() <= 4)
        return {text, QString()};
    return {text.left(text.size() - 4), text.right(4)};
}

double HomeDataListController::asNum(const QVariant &value)
{
    return RowReaders::toDouble(value);
}

void HomeDataListController::clampTabIndexToMode()
{
    const int last = int(currentTabs().size()) - 1;
    if (currentTabIndex() > last)
        currentTabIndex.set(last);
}

void HomeDataListController::resetForMarketMode(const QString &)
{
    currentTabIndex.set(0);
    futuresOpenOrderTypeIndex.set(0);
    futuresHistoryOrderTypeIndex.set(0);
    futuresRefreshing.set(false);
    resetListFiltersForTab();
    updates.publish(0);
}

void HomeDataListController::onReady()
{
    updates.publish(0);
    if (auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>()) {
        bridge->registerDataListPresentation(DataListPresentation{
            [this](const QString &mode) { resetForMarketMode(mode); },
            [this](const QVariantMap &row, std::optional<double> tp, std::optional<double> sl) {
                setPendingSpotOpenOrderTpSl(row, tp, sl);
            },
            [this](const QVariantMap &row, bool clearTp, bool clearSl) {
                clearPendingSpotOpenOrderTpSl(row, clearTp, clearSl);
            },
        });
    }
    m_refreshTimer.startPeriodic(std::chrono::milliseconds(kFuturesRefreshIntervalMs), [this] {
        if (isFuturesMode())
            scheduleRefreshFuturesForCurrentAccount(false);
    });
    if (auto *config = ServiceLocator::instance().find<ConfigService>()) {
        m_watchers << config->marketMode.listen([this](const QString &mode) {
            clampTabIndexToMode();
            if (mode == kFutures)
                scheduleRefreshFuturesForCurrentAccount(false);
        });
    }
    if (auto *log = ServiceLocator::instance().find<LogService>())
        m_watchers << log->runtimeLogs.listen(
            [this](const QList<RuntimeLogEntry> &) { handleRuntimeLogSourceChanged(); });
    m_watchers << searchKeyword.listen([this](const QString &) { handleRuntimeLogKeywordChanged(); });
    onRuntimeLogTabSelected();
    if (isFuturesMode())
        scheduleRefreshFuturesForCurrentAccount(false);
}

void HomeDataListController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>())
        bridge->unregisterDataListPresentation();
    m_refreshTimer.cancel();
    m_watchers.clear();
    runtimeLogNearLatest = {};
    runtimeLogScrollToLatest = {};
    detachPendingRowsHandle();
}
