#include "core/orders/service/order_refresher.h"

#include "core/exchange_kit/row_readers.h"
#include "core/net/http_service.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/service/order_fill_progress.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_service.h"
#include "core/orders/service/spot_trade_enrichment.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"

#include <QCryptographicHash>

using namespace std::chrono_literals;

namespace {

// A stream patch younger than this wins over a REST open-order snapshot.
constexpr qint64 kWsOpenOrderWindowMs = 12000;
// A fetch that has not answered by then counts as failed, so a stalled
// exchange cannot hold an account's refresh queue for ever.
constexpr auto kFetchTimeout = 30s;

qint64 nowMs()
{
    return Clock::current().nowMs();
}

QString errorText(std::exception_ptr error)
{
    return UnhandledErrors::describe(error) + u'\n';
}

QString joinStatuses(const QList<int> &statuses)
{
    QStringList codes;
    for (const int status : statuses)
        codes.append(QString::number(status));
    return codes.join(u',');
}

bool preservesTpSlWhenMissing(const QString &platformKey)
{
    return OrderPolicies::of(platformKey)->preservesTpSlWhenMissing();
}

} // namespace

// What one list fetch came to; shared with the detached fetch, which may end later.
struct OrderRefresher::FetchOutcome {
    AsyncEvent done;
    QList<QVariantMap> rows;
    std::exception_ptr error;
    bool timedOut = false;
    bool abandoned = false; // the refresher went first
};

OrderRefresher::OrderRefresher(OrderService &orders, OrderFillProgress &fillProgress)
    : m_orders(orders), m_fillProgress(fillProgress)
{
}

OrderRefresher::~OrderRefresher()
{
    for (const std::weak_ptr<FetchOutcome> &fetch : std::as_const(m_fetches)) {
        const std::shared_ptr<FetchOutcome> outcome = fetch.lock();
        if (outcome && !outcome->done.isSet()) {
            outcome->abandoned = true;
            outcome->done.set();
        }
    }
}

// ---- Refresh queue and limiter ----

QString OrderRefresher::refreshTaskKey(const OrderAccount &account, bool isFutures)
{
    const QString market = isFutures ? QStringLiteral("|F") : QStringLiteral("|S");
    const QString accountKey = account.accountKey.trimmed();
    if (!accountKey.isEmpty())
        return accountKey + market;
    // The key shows up in debug lines: the API key goes in only as a hash.
    const QByteArray hash =
        QCryptographicHash::hash(account.apiKey.reveal().trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
    return account.platform.trimmed().toUpper() + QStringLiteral("::") + QString::fromLatin1(hash) + market;
}

QCoro::Task<> OrderRefresher::refreshOrdersForAccount(OrderAccount account, bool isFutures, RefreshOptions options)
{
    const QString key = refreshTaskKey(account, isFutures);
    co_await m_queues.enqueue(key, std::move(account), AccountRefreshDemand{isFutures, options});
}

QCoro::Task<> OrderRefresher::refreshRecordsAfterAction(OrderAccount account, OrderMarketType market)
{
    const bool futures = market == OrderMarketType::futures;
    RefreshOptions options;
    options.allowEmptyPositions = true;
    options.includeHistory = futures;
    options.bypassGlobalLimiter = true;
    try {
        co_await refreshOrdersForAccount(account, futures, options);
    } catch (...) {
        debugPrint(QStringLiteral("[OrderService] 操作后立即刷新记录失败: ") + errorText(std::current_exception()));
    }
}

void OrderRefresher::startAfterActionRefresh(const OrderAccount &account, OrderMarketType market)
{
    runDetached(refreshRecordsAfterAction(account, market));
}

void OrderRefresher::startSpotRefreshAfterCancel(const QString &accountKey, const QVariantMap &account)
{
    RefreshOptions options;
    options.allowEmptyOpenOrders = true;
    options.includeHistory = false;
    options.bypassGlobalLimiter = true;
    runDetached(refreshOrdersForAccount(m_orders.toOrderAccount(accountKey, account), false, options));
}

QCoro::Task<bool> OrderRefresher::refreshFuturesByAccountKey(QString accountKey)
{
    const auto account = m_orders.findAccount(accountKey);
    if (!account)
        co_return false;
    RefreshOptions options;
    options.skipPositions = true;
    co_await refreshOrdersForAccount(m_orders.toOrderAccount(accountKey, *account), true, options);
    co_return true;
}

// ---- One refresh ----

QCoro::Task<OrderRefresher::SnapshotFetch> OrderRefresher::safeFetch(RowFetch fetch, ApiCredentials credentials,
                                                                     QString scope)
{
    const auto probe = std::make_shared<HttpStatusProbe>();
    credentials.statusProbe = probe;
    const auto outcome = std::make_shared<FetchOutcome>();
    m_fetches.removeIf([](const std::weak_ptr<FetchOutcome> &fetch) { return fetch.expired(); });
    m_fetches.append(outcome);
    // Nothing below touches the refresher: it may be gone when the fetch ends.
    runDetached([](RowFetch fetch, ApiCredentials credentials, std::shared_ptr<FetchOutcome> outcome) -> QCoro::Task<> {
        try {
            QList<QVariantMap> rows = co_await fetch(std::move(credentials));
            if (!outcome->done.isSet())
                outcome->rows = std::move(rows);
        } catch (...) {
            if (!outcome->done.isSet())
                outcome->error = std::current_exception();
        }
        outcome->done.set();
    }(std::move(fetch), std::move(credentials), outcome));
    // Cancelled once the fetch is done, so no wait is left sleeping out the time-out.
    ClockDrivenTimer limit;
    limit.startSingleShot(kFetchTimeout, [outcome] {
        if (!outcome->done.isSet()) {
            outcome->timedOut = true;
            outcome->done.set();
        }
    });
    co_await outcome->done.wait();
    limit.cancel();

    const QString prefix = QStringLiteral("[OrderService][%1] ").arg(scope);
    const QList<int> statuses = probe->statuses;
    if (outcome->abandoned)
        co_return SnapshotFetch{{}, true};
    if (outcome->timedOut || outcome->error) {
        const QString reason =
            outcome->error ? errorText(outcome->error)
                           : QStringLiteral("no answer within %1 ms\n").arg(qint64(kFetchTimeout.count() * 1000));
        debugPrint(prefix + QStringLiteral("拉取异常: ") + reason);
        if (!statuses.isEmpty())
            debugPrint(prefix + QStringLiteral("由于 HTTP 状态错误(%1)，跳过清空旧数据").arg(joinStatuses(statuses)));
        co_return SnapshotFetch{{}, true};
    }
    if (!statuses.isEmpty()) {
        debugPrint(prefix + QStringLiteral("命中 HTTP 状态错误(%1)，本轮保留旧数据").arg(joinStatuses(statuses)));
        co_return SnapshotFetch{outcome->rows, true};
    }
    co_return SnapshotFetch{outcome->rows, false};
}

QCoro::Task<> OrderRefresher::refreshOrdersForAccountDirect(OrderAccount account, AccountRefreshDemand demand)
{
    const qint64 startedAtMs = nowMs();
    try {
        if (demand.isFutures)
            co_await refreshFutures(account, demand, startedAtMs);
        else
            co_await refreshSpot(account, demand);
    } catch (...) {
        debugPrint(QStringLiteral("[OrderService] 拉取订单异常: ") + errorText(std::current_exception()));
    }
}

namespace {

// Refreshes only ask the exchange for rows.
using Fetch = QCoro::Task<QList<QVariantMap>> (OrderQueryService::*)(ApiCredentials);

std::function<QCoro::Task<QList<QVariantMap>>(ApiCredentials)> fetchOf(OrderQueryService &service, Fetch method)
{
    return [&service, method](ApiCredentials credentials) { return (service.*method)(std::move(credentials)); };
}

// Who one refresh asks and how its debug lines name it.
struct RefreshTarget {
    TradePlatformService &service;
    QString key;
    QString label;
    QString platformKey;
    QString scope; // "PLATFORM::accountKey::futures"
    ApiCredentials credentials;
};

RefreshTarget refreshTarget(const OrderService &orders, const OrderAccount &account, const QString &market)
{
    const QString platformKey = account.platform.trimmed().toUpper();
    return {TradePlatformRouter::getService(account.platform),
            account.accountKey,
            orders.resolveAccountLabel(account.accountKey),
            platformKey,
            platformKey + QStringLiteral("::") + account.accountKey + QStringLiteral("::") + market,
            account.credentials()};
}

} // namespace

QCoro::Task<> OrderRefresher::refreshFutures(OrderAccount account, AccountRefreshDemand demand, qint64 startedAtMs)
{
    const std::weak_ptr<int> alive = m_alive;
    const RefreshTarget target = refreshTarget(m_orders, account, QStringLiteral("futures"));
    const auto &[service, key, label, platformKey, scope, credentials] = target;
    const OrderRefreshOptions &options = demand.options;
    const std::shared_ptr<OrderPolicy> policy = OrderPolicies::of(platformKey);
    const bool priceFromStream = policy->pricesPositionsFromCandles();

    // Every fetch starts before the first is awaited.
    std::optional<QCoro::Task<SnapshotFetch>> positionsTask, openOrdersTask, historyTask, positionHistoryTask;
    if (!options.skipPositions)
        positionsTask = safeFetch(fetchOf(service, &OrderQueryService::fetchFuturesPositions), credentials,
                                  scope + QStringLiteral(":positions"));
    if (!options.skipOpenOrders)
        openOrdersTask = safeFetch(fetchOf(service, &OrderQueryService::fetchFuturesOpenOrders), credentials,
                                   scope + QStringLiteral(":open-orders"));
    if (options.includeHistory) {
        historyTask = safeFetch(fetchOf(service, &OrderQueryService::fetchFuturesOrderHistory), credentials,
                                scope + QStringLiteral(":history-orders"));
        positionHistoryTask = safeFetch(fetchOf(service, &OrderQueryService::fetchFuturesPositionHistory), credentials,
                                        scope + QStringLiteral(":history-positions"));
    }

    const SnapshotFetch positions =
        positionsTask ? co_await std::move(*positionsTask)
                      : SnapshotFetch{m_orders.currentAccountOrders(OrderListKind::futuresPositions, key), false};
    if (alive.expired())
        co_return;
    const bool positionsFailed = positions.failed;
    if (!positionsFailed)
        applyRefreshedPositions(key, platformKey,
                                m_orders.buildDecoratedFuturesPositions(positions.rows, key, label, account.platform,
                                                                        priceFromStream),
                                demand, startedAtMs, QStringLiteral("refresh.stage1"));

    const SnapshotFetch openOrders = openOrdersTask ? co_await std::move(*openOrdersTask) : SnapshotFetch{};
    const SnapshotFetch history = historyTask ? co_await std::move(*historyTask) : SnapshotFetch{};
    const SnapshotFetch positionHistory = positionHistoryTask ? co_await std::move(*positionHistoryTask)
                                                              : SnapshotFetch{};
    if (alive.expired())
        co_return;
    const bool openFailed = openOrdersTask && openOrders.failed;
    const QList<QVariantMap> decoratedOpenOrders = OrderRowIdentity::decorateOrders(openOrders.rows, key, label,
                                                                                    account.platform);

    if (!options.skipPositions && !positionsFailed) {
        QList<QVariantMap> rows = positions.rows;
        PositionTpSl::applyFromOpenOrders(rows,
                                          openFailed
                                              ? m_orders.currentAccountOrders(OrderListKind::futuresOpenOrders, key)
                                              : decoratedOpenOrders);
        applyRefreshedPositions(key, platformKey,
                                m_orders.buildDecoratedFuturesPositions(rows, key, label, account.platform,
                                                                        priceFromStream),
                                demand, startedAtMs, QStringLiteral("refresh.stage2"));
    }

    QList<QVariantMap> openSnapshot; // what this refresh read as open, when it read the open orders
    if (!options.skipOpenOrders && !openFailed) {
        const OrderListKind list = OrderListKind::futuresOpenOrders;
        const QList<QVariantMap> snapshot = filterRecentSuppressedOpenOrdersSnapshot(key, QStringLiteral("futures"),
                                                                                     decoratedOpenOrders, list);
        openSnapshot = snapshot;
        const QList<QVariantMap> before = m_orders.currentAccountOrders(list, key);
        const bool hasRows = !before.isEmpty();
        // An empty snapshot of an account that shows orders is no proof the
        // orders ended (a listing gap, typically right after a reconnect):
        // the rows stay until the order history read below settles each.
        const bool keep = !options.allowEmptyOpenOrders && snapshot.isEmpty() && hasRows;
        if (!keep)
            replaceOrMergeOpenOrders(list, key, snapshot, options.allowEmptyOpenOrders);
        reportRefreshedStrategyFills(key, OrderMarketType::futures, snapshot);
        if (!historyTask)
            readEndsOfVanishedOrders(account, true, before, snapshot);
    }

    if (!options.skipOpenOrders && (options.skipPositions || positionsFailed))
        m_orders.syncPositionsTpSl(key, preservesTpSlWhenMissing(platformKey));

    // A failed history fetch keeps the history it would have replaced.
    if (historyTask && !history.failed) {
        const QList<QVariantMap> historyRows = OrderRowIdentity::decorateOrders(filterHistoryOrders(history.rows), key,
                                                                                label, account.platform);
        m_orders.replaceByAccount(OrderListKind::futuresOrderHistory, key, historyRows);
        reportRefreshedStrategyFills(key, OrderMarketType::futures, historyRows);
        if (!openFailed)
            removeOrdersTheHistoryEnded(OrderListKind::futuresOpenOrders, key, historyRows, openSnapshot);
    }
    if (positionHistoryTask && !positionHistory.failed)
        m_orders.replaceByAccount(OrderListKind::futuresPositionHistory, key,
                                  OrderRowIdentity::decorateOrders(positionHistory.rows, key, label, account.platform));
}

QCoro::Task<> OrderRefresher::refreshSpot(OrderAccount account, AccountRefreshDemand demand)
{
    const std::weak_ptr<int> alive = m_alive;
    const RefreshTarget target = refreshTarget(m_orders, account, QStringLiteral("spot"));
    const auto &[service, key, label, platformKey, scope, credentials] = target;
    const OrderRefreshOptions &options = demand.options;

    std::optional<QCoro::Task<SnapshotFetch>> openOrdersTask, historyTask, tradesTask;
    if (!options.skipOpenOrders)
        openOrdersTask = safeFetch(fetchOf(service, &OrderQueryService::fetchSpotOpenOrders), credentials,
                                   scope + QStringLiteral(":open-orders"));
    if (options.includeHistory) {
        historyTask = safeFetch(fetchOf(service, &OrderQueryService::fetchSpotOrderHistory), credentials,
                                scope + QStringLiteral(":history-orders"));
        tradesTask = safeFetch(fetchOf(service, &OrderQueryService::fetchSpotTradeHistory), credentials,
                               scope + QStringLiteral(":history-trades"));
    }
    const SnapshotFetch openOrders = openOrdersTask ? co_await std::move(*openOrdersTask) : SnapshotFetch{};
    const SnapshotFetch history = historyTask ? co_await std::move(*historyTask) : SnapshotFetch{};
    const SnapshotFetch trades = tradesTask ? co_await std::move(*tradesTask) : SnapshotFetch{};
    if (alive.expired())
        co_return;

    const OrderListKind list = OrderListKind::spotOpenOrders;
    const bool readOpen = openOrdersTask.has_value();
    const QList<QVariantMap> decoratedOpenOrders = OrderRowIdentity::decorateOrders(openOrders.rows, key, label,
                                                                                    account.platform);
    const QList<QVariantMap> snapshot = filterRecentSuppressedOpenOrdersSnapshot(key, QStringLiteral("spot"),
                                                                                 decoratedOpenOrders, list);
    if (readOpen && !openOrders.failed) {
        const QList<QVariantMap> before = m_orders.currentAccountOrders(list, key);
        // Some exchanges list nothing for a moment while orders stand: their
        // policy says when an empty snapshot is such a gap.
        const bool transientEmpty = !options.allowEmptyOpenOrders && snapshot.isEmpty()
                                    && m_orders.hasAccountItems(list, key);
        const int emptyStreak = transientEmpty ? m_spotEmptySnapshotStreak.value(key) + 1 : 0;
        const bool keep = transientEmpty
                          && OrderPolicies::of(platformKey)
                                 ->keepsSpotOpenOrdersOnEmptySnapshot(key, emptyStreak,
                                                                      streamPatchedOpenOrdersRecently(key));
        if (keep) {
            m_spotEmptySnapshotStreak.insert(key, emptyStreak);
        } else {
            m_spotEmptySnapshotStreak.remove(key);
            replaceOrMergeOpenOrders(list, key, snapshot, options.allowEmptyOpenOrders);
        }
        reportRefreshedStrategyFills(key, OrderMarketType::spot, snapshot);
        if (!historyTask)
            readEndsOfVanishedOrders(account, false, before, snapshot);
    }

    if (!options.includeHistory)
        co_return;
    const QList<QVariantMap> historyRows = filterHistoryOrders(history.rows);
    if (!history.failed) {
        const QList<QVariantMap> decoratedHistory = OrderRowIdentity::decorateOrders(historyRows, key, label,
                                                                                     account.platform);
        m_orders.replaceByAccount(OrderListKind::spotOrderHistory, key, decoratedHistory);
        reportRefreshedStrategyFills(key, OrderMarketType::spot, decoratedHistory);
        if (!openOrders.failed)
            removeOrdersTheHistoryEnded(OrderListKind::spotOpenOrders, key, decoratedHistory, snapshot);
    }
    if (!trades.failed) {
        const QList<QVariantMap> openRows = !readOpen || openOrders.failed ? m_orders.currentAccountOrders(list, key)
                                                                           : decoratedOpenOrders;
        const QList<QVariantMap> enriched = SpotTradeEnrichment::enrich(historyRows, trades.rows, openRows);
        m_orders.replaceByAccount(OrderListKind::spotTradeHistory, key,
                                  OrderRowIdentity::decorateOrders(enriched, key, label, account.platform));
    }
}

void OrderRefresher::applyRefreshedPositions(const QString &accountKey, const QString &platformKey,
                                             const QList<QVariantMap> &rows, const AccountRefreshDemand &demand,
                                             qint64 startedAtMs, const QString &source)
{
    const qint64 latestWs = m_orders.lastWsPositionUpdateAtMs(accountKey);
    if (latestWs > startedAtMs) {
        // A stream patch is newer than this snapshot.
        debugPrint(QStringLiteral("[OrderService][positions-skip-rest-after-ws] accountKey=%1 source=%2 startedAtMs=%3 "
                                  "latestWsPositionAt=%4 count=%5")
                       .arg(accountKey, source)
                       .arg(startedAtMs)
                       .arg(latestWs)
                       .arg(rows.size()));
        return;
    }
    const OrderListKind list = OrderListKind::futuresPositions;
    const bool replace = demand.options.allowEmptyPositions || !rows.isEmpty()
                         || !m_orders.hasAccountItems(list, accountKey)
                         || (!demand.options.skipOpenOrders
                             && OrderPolicies::of(platformKey)->clearsPositionsOnEmptySnapshotWithOpenOrders());
    if (replace)
        m_orders.replaceByAccount(list, accountKey, rows);
}

bool OrderRefresher::streamPatchedOpenOrdersRecently(const QString &accountKey) const
{
    return nowMs() - m_orders.lastWsOpenOrderUpdateAtMs(accountKey) < kWsOpenOrderWindowMs;
}

void OrderRefresher::replaceOrMergeOpenOrders(OrderListKind list, const QString &accountKey,
                                              const QList<QVariantMap> &snapshot, bool allowEmptyOpenOrders)
{
    // Rows a stream patched a moment ago may be newer than the snapshot.
    const bool mergeWs = !allowEmptyOpenOrders && !snapshot.isEmpty() && m_orders.hasAccountItems(list, accountKey)
                         && streamPatchedOpenOrdersRecently(accountKey);
    if (mergeWs)
        m_orders.mergeRecentWsOpenOrdersByAccount(list, accountKey, snapshot);
    else
        m_orders.replaceByAccount(list, accountKey, snapshot);
}

QList<QVariantMap> OrderRefresher::filterRecentSuppressedOpenOrdersSnapshot(const QString &accountKey,
                                                                            const QString &scope,
                                                                            const QList<QVariantMap> &rows,
                                                                            OrderListKind list)
{
    if (rows.isEmpty() || accountKey.isEmpty())
        return rows;
    QList<QVariantMap> kept;
    for (const QVariantMap &row : rows)
        if (!m_orders.recentMarks().shouldSuppressRecentOpenOrder(accountKey, row, list))
            kept.append(row);
    if (kept.size() != rows.size())
        debugPrint(
            QStringLiteral("[OrderService][refresh][drop-suppressed-open-orders] scope=%1 accountKey=%2 dropped=%3 "
                           "raw=%4 kept=%5")
                .arg(scope, accountKey)
                .arg(rows.size() - kept.size())
                .arg(rows.size())
                .arg(kept.size()));
    return kept;
}

void OrderRefresher::readEndsOfVanishedOrders(const OrderAccount &account, bool isFutures,
                                              const QList<QVariantMap> &before, const QList<QVariantMap> &snapshot)
{
    const QString key = account.accountKey;
    const QList<QVariantMap> listed = m_orders.currentAccountOrders(isFutures ? OrderListKind::futuresOpenOrders
                                                                              : OrderListKind::spotOpenOrders,
                                                                    key);
    bool vanished = false;
    for (const QVariantMap &row : before) {
        // A strategy's order wants its end told; any other order that stays
        // listed (the snapshot taken for a gap) wants its end confirmed.
        const bool strategy = !m_orders.attribution().resolveMountId(row).isEmpty();
        const bool stillListed = OrderRowIdentity::indexOfSameOrder(listed, row) >= 0;
        if ((strategy || stillListed) && !m_fillProgress.hasEnded(key, row)
            && OrderRowIdentity::indexOfSameOrder(snapshot, row) < 0 && m_fillProgress.firstLookUp(key, row))
            vanished = true;
    }
    if (!vanished)
        return;
    // Filled or cancelled while the stream was down: only a read tells which.
    RefreshOptions options;
    options.includeHistory = true;
    options.skipPositions = true;
    // The history alone settles them: another empty spot snapshot would
    // count towards the policy's end of a kept gap.
    options.skipOpenOrders = true;
    runDetached([](OrderRefresher *self, OrderAccount account, bool futures, RefreshOptions options) -> QCoro::Task<> {
        try {
            co_await self->refreshOrdersForAccount(std::move(account), futures, options);
        } catch (...) {
            debugPrint(QStringLiteral("[OrderService] 读取订单结果失败: ") + errorText(std::current_exception()));
        }
    }(this, account, isFutures, options));
}

void OrderRefresher::removeOrdersTheHistoryEnded(OrderListKind list, const QString &accountKey,
                                                 const QList<QVariantMap> &history, const QList<QVariantMap> &readOpen)
{
    for (const QVariantMap &row : m_orders.currentAccountOrders(list, accountKey)) {
        const qsizetype at = OrderRowIdentity::indexOfSameOrder(history, row);
        if (at < 0 || OrderRowIdentity::indexOfSameOrder(readOpen, row) >= 0)
            continue;
        const std::optional<OrderFillProgress::Step> step = OrderFillProgress::stepOf(history.at(at));
        if (!step || !step->ended)
            continue;
        debugPrint(QStringLiteral("[OrderService][refresh][open-order-ended-in-history] accountKey=%1 orderId=%2")
                       .arg(accountKey, RowReaders::text(row.value(QStringLiteral("orderId")))));
        // The history's row goes with the removal: a strategy fill told from
        // it a moment ago is not told again.
        m_orders.removeOrderByAccount(list, accountKey, history.at(at));
    }
}

void OrderRefresher::reportRefreshedStrategyFills(const QString &accountKey, OrderMarketType market,
                                                  const QList<QVariantMap> &rows)
{
    // Only what moved past what the stream told goes out (the service's
    // runtime events drop a repeated fill).
    for (const QVariantMap &row : rows)
        if (OrderFillProgress::stepOf(row) && !m_orders.attribution().resolveMountId(row).isEmpty())
            m_orders.emitRuntimeEvent(accountKey, OrderServiceRuntimeEventKind::orderUpdate, market, row,
                                      RowReaders::text(row.value(QStringLiteral("platform"))));
}

QList<QVariantMap> OrderRefresher::filterHistoryOrders(const QList<QVariantMap> &rows)
{
    QList<QVariantMap> kept;
    for (const QVariantMap &row : rows)
        if (RowReaders::text(row.value(QStringLiteral("status"))).toUpper() != QLatin1String("NEW"))
            kept.append(row);
    return kept;
}

// ---- Scheduled refreshes ----

void OrderRefresher::scheduleFuturesOpenOrdersRefresh(const QString &accountKey, bool allowEmptyOpenOrders)
{
    if (accountKey.isEmpty())
        return;
    const QString key = QStringLiteral("open:") + accountKey;
    if (m_scheduledRefreshKeys.contains(key)) {
        // One follow-up at most, and only for a request that may clear rows.
        if (allowEmptyOpenOrders)
            m_openOrderRerunKeys.insert(key);
        return;
    }
    RefreshOptions options;
    options.skipPositions = true;
    options.allowEmptyOpenOrders = allowEmptyOpenOrders;
    options.includeHistory = false;
    startScheduledFuturesRefresh(key, accountKey, options, [this, key, accountKey]() {
        if (m_openOrderRerunKeys.remove(key))
            scheduleFuturesOpenOrdersRefresh(accountKey, true);
    });
}

void OrderRefresher::scheduleFuturesSnapshotRefresh(const QString &accountKey, bool skipPositions,
                                                    bool allowEmptyPositions)
{
    if (accountKey.isEmpty())
        return;
    if (m_scheduledRefreshKeys.contains(accountKey)) {
        // The follow-up carries the strongest request made meanwhile.
        if (!skipPositions)
            m_snapshotRerunKeys.insert(accountKey);
        if (allowEmptyPositions)
            m_snapshotAllowEmptyRerunKeys.insert(accountKey);
        return;
    }
    RefreshOptions options;
    options.skipOpenOrders = true;
    options.skipPositions = skipPositions;
    options.allowEmptyPositions = allowEmptyPositions;
    options.includeHistory = false;
    startScheduledFuturesRefresh(accountKey, accountKey, options, [this, accountKey]() {
        const bool allowEmpty = m_snapshotAllowEmptyRerunKeys.remove(accountKey);
        if (m_snapshotRerunKeys.remove(accountKey))
            scheduleFuturesSnapshotRefresh(accountKey, false, allowEmpty);
    });
}

void OrderRefresher::startScheduledFuturesRefresh(const QString &scheduleKey, const QString &accountKey,
                                                  RefreshOptions options, std::function<void()> followUp)
{
    const auto account = m_orders.findAccount(accountKey);
    if (!account)
        return;
    m_scheduledRefreshKeys.insert(scheduleKey);
    runDetached([](OrderRefresher *self, std::weak_ptr<int> alive, OrderAccount account, QString scheduleKey,
                   RefreshOptions options, std::function<void()> followUp) -> QCoro::Task<> {
        co_await self->refreshOrdersForAccount(std::move(account), true, options);
        if (alive.expired())
            co_return;
        self->m_scheduledRefreshKeys.remove(scheduleKey);
        followUp();
    }(this, m_alive, m_orders.toOrderAccount(accountKey, *account), scheduleKey, options, std::move(followUp)));
}

void OrderRefresher::scheduleFuturesPositionFastRefresh(const QString &accountKey, bool allowEmptyPositions)
{
    if (accountKey.isEmpty() || m_fastPositionRefreshKeys.contains(accountKey))
        return;
    const auto account = m_orders.findAccount(accountKey);
    if (!account)
        return;
    m_fastPositionRefreshKeys.insert(accountKey);
    runDetached([](OrderRefresher *self, std::weak_ptr<int> alive, OrderAccount account,
                   bool allowEmptyPositions) -> QCoro::Task<> {
        const QString key = account.accountKey;
        co_await self->refreshFuturesPositionsOnlyFast(std::move(account), allowEmptyPositions);
        if (!alive.expired())
            self->m_fastPositionRefreshKeys.remove(key);
    }(this, m_alive, m_orders.toOrderAccount(accountKey, *account), allowEmptyPositions));
}

QCoro::Task<> OrderRefresher::refreshFuturesPositionsOnlyFast(OrderAccount account, bool allowEmptyPositions)
{
    const QString key = account.accountKey.trimmed();
    if (key.isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const qint64 startedAtMs = nowMs();
    try {
        TradePlatformService &service = TradePlatformRouter::getService(account.platform);
        const QString label = m_orders.resolveAccountLabel(key);
        const QString platformKey = account.platform.trimmed().toUpper();
        const SnapshotFetch fetched = co_await safeFetch(fetchOf(service, &OrderQueryService::fetchFuturesPositions),
                                                         account.credentials(),
                                                         platformKey + QStringLiteral("::") + key
                                                             + QStringLiteral("::futures-fast:positions"));
        // This refresh runs beside the queue: a failed fetch or a newer
        // stream patch leaves the positions alone.
        if (alive.expired() || fetched.failed || m_orders.lastWsPositionUpdateAtMs(key) > startedAtMs)
            co_return;
        const QList<QVariantMap> rows =
            m_orders.buildDecoratedFuturesPositions(fetched.rows, key, label, account.platform,
                                                    OrderPolicies::of(platformKey)->pricesPositionsFromCandles());
        if (!allowEmptyPositions && rows.isEmpty() && m_orders.hasAccountItems(OrderListKind::futuresPositions, key))
            co_return;
        m_orders.replaceByAccount(OrderListKind::futuresPositions, key, rows);
        m_orders.syncPositionsTpSl(key, preservesTpSlWhenMissing(platformKey));
    } catch (...) {
        debugPrint(QStringLiteral("[OrderService][FAST_POSITIONS][%1] 刷新异常: ").arg(key)
                   + errorText(std::current_exception()));
    }
}
