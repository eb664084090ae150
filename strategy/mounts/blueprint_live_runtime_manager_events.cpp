// Restore at start, wake recovery, order-event routing, candle hand-over and
// the account-switch stop of the live runtime manager.
#include "strategy/mounts/blueprint_live_runtime_manager.h"

#include "core/accounts/account_key_utils.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/web_socket_stream_service.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_chart_mounts.h"
#include "strategy/mounts/blueprint_mount_scenes.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"

#include <QHash>

namespace {

namespace Routing = BlueprintMountEventRouting;

const QString kOrderQueue = QStringLiteral("event.queue.order_update");
const QString kPositionQueue = QStringLiteral("event.queue.position_update");
const QStringList kBarPrefixes{QStringLiteral("event.bar.lastBucket"), QStringLiteral("event.bar_open.lastBucket"),
                               QStringLiteral("event.bar_close.lastBucket")};

template <class T>
T *findService()
{
    return ServiceLocator::instance().find<T>();
}

QString normalizeRuntimeSymbol(const QString &symbol)
{
    QString normalized = GeneralUtils::normalizeSymbolPair(symbol);
    if (normalized.endsWith(QLatin1String("SWAP")))
        normalized.chop(4);
    return normalized;
}

QString klineSymbol(const QString &symbol)
{
    return GeneralUtils::normalizeSymbolPair(symbol).trimmed().toUpper();
}

QString klineInterval(const QString &interval)
{
    const QString trimmed = interval.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("15m");
    return trimmed == u"1M" ? trimmed : trimmed.toLower();
}

QString kindName(OrderServiceRuntimeEventKind kind)
{
    switch (kind) {
    case OrderServiceRuntimeEventKind::rawUserWs:
        return QStringLiteral("rawUserWs");
    case OrderServiceRuntimeEventKind::orderUpdate:
        return QStringLiteral("orderUpdate");
    case OrderServiceRuntimeEventKind::orderRemoved:
        return QStringLiteral("orderRemoved");
    case OrderServiceRuntimeEventKind::orderSnapshot:
        return QStringLiteral("orderSnapshot");
    case OrderServiceRuntimeEventKind::tradeUpdate:
        return QStringLiteral("tradeUpdate");
    case OrderServiceRuntimeEventKind::positionUpdate:
        break;
    }
    return QStringLiteral("positionUpdate");
}

QString runtimeOrderStatus(const OrderServiceRuntimeEvent &event, const QCborMap &routed)
{
    const QString status = Routing::findFirstText(routed, Routing::statusKeys());
    if (!status.isEmpty())
        return status.toUpper();
    switch (event.kind) {
    case OrderServiceRuntimeEventKind::rawUserWs:
        return QStringLiteral("LIVE_EVENT");
    case OrderServiceRuntimeEventKind::orderUpdate:
        return QStringLiteral("LIVE_ORDER_UPDATE");
    case OrderServiceRuntimeEventKind::orderRemoved:
        return QStringLiteral("LIVE_REMOVED");
    case OrderServiceRuntimeEventKind::orderSnapshot:
        return QStringLiteral("LIVE_SNAPSHOT");
    case OrderServiceRuntimeEventKind::tradeUpdate:
        return QStringLiteral("LIVE_TRADE_UPDATE");
    case OrderServiceRuntimeEventKind::positionUpdate:
        break;
    }
    return QStringLiteral("LIVE_POSITION_UPDATE");
}

} // namespace

// ---- restore and wake ----------------------------------------------------------

QCoro::Task<> BlueprintLiveRuntimeManager::restoreRunningMounts(QList<BlueprintDocument> documents)
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_mountService.load();
    if (!*alive)
        co_return;
    QHash<QString, BlueprintDocument> byId;
    for (const BlueprintDocument &document : documents)
        byId.insert(document.id(), document);
    QList<BlueprintTradeMount> running;
    for (const BlueprintTradeMount &mount : m_mountService.mounts().value())
        if (mount.status == BlueprintTradeMountStatus::running)
            running.append(mount);
    for (const BlueprintTradeMount &mount : running) {
        if (m_timers.contains(mount.id))
            continue;
        if (byId.contains(mount.blueprintId)) {
            QCborMap payload;
            payload.insert(QStringLiteral("runtimeMode"), enumName(mount.runtimeMode));
            payload.insert(QStringLiteral("symbol"), mount.symbol);
            m_log.append(mount.id, QStringLiteral("restore_attempt"), payload);
            try {
                co_await startMount(byId.value(mount.blueprintId), mount,
                                    {.executeImmediately = false, .restoredFromStartup = true});
            } catch (const std::exception &error) {
                debugPrint(QStringLiteral("蓝图挂载实例执行失败: ") + QString::fromUtf8(error.what()));
            }
        } else {
            const QString message = i18n(QStringLiteral("blueprint_trade_mount_blueprint_missing"));
            co_await m_mountService.updateStatus(mount.id, BlueprintTradeMountStatus::error, {.lastError = message});
            if (!*alive)
                co_return;
            setSnapshot({.mountId = mount.id, .status = BlueprintTradeMountStatus::error, .lastError = message});
            QCborMap payload;
            payload.insert(QStringLiteral("reason"), QStringLiteral("blueprint_missing"));
            payload.insert(QStringLiteral("blueprintId"), mount.blueprintId);
            m_log.append(mount.id, QStringLiteral("restore_failed"), payload);
        }
        if (!*alive)
            co_return;
    }
}

void BlueprintLiveRuntimeManager::primeForStartupRestore(bool deferDecision, const BlueprintDocument &document,
                                                         const BlueprintMountRuntimeBinding &binding,
                                                         BlueprintRuntimeState &state) const
{
    const qint64 now = Clock::current().nowMs();
    state.insert(QStringLiteral("runtime.restore.startedAtMs"), now);
    if (deferDecision) {
        state.insert(QStringLiteral("runtime.restore.pendingOnStartDecision"), true);
    } else {
        state.insert(QStringLiteral("event.start.fired"), true);
        state.insert(QStringLiteral("runtime.restore.skipInitialOnStart"), true);
    }
    for (const BlueprintNodeInstance &node : document.nodes()) {
        const QString schema = node.schemaId();
        if (schema == u"event.on_timer") {
            state.insert(QStringLiteral("event.timer.last.") + node.id(), now);
            continue;
        }
        QString prefix;
        if (schema == u"event.on_bar")
            prefix = kBarPrefixes[0];
        else if (schema == u"event.on_bar_open")
            prefix = kBarPrefixes[1];
        else if (schema == u"event.on_bar_close")
            prefix = kBarPrefixes[2];
        else
            continue;
        const QCborValue raw = node.params().value(QStringLiteral("timeframe"));
        const QString timeframe = normalizeEventTimeframe(BlueprintJson::isAbsent(raw) ? binding.interval
                                                                                       : BlueprintJson::text(raw));
        // The engine's own bucket keys: the same normaliser and interval length as its bar nodes.
        const qint64 length = BlueprintRuntimeTimeframe::intervalToMilliseconds(timeframe);
        if (length <= 0)
            continue;
        state.insert(prefix + QLatin1Char('.') + node.id() + QLatin1Char('.') + timeframe, now / length);
        state.insert(QStringLiteral("event.timeframe.") + node.id(), timeframe);
    }
}

QString BlueprintLiveRuntimeManager::resolveRestoreOnStartDecision(const BlueprintTradeMount &mount,
                                                                   const BlueprintMountRuntimeBinding &binding) const
{
    auto *orders = findService<OrderService>();
    if (!orders)
        return QStringLiteral("skip_order_service_unavailable");
    if (binding.marketType != BlueprintTradeMountMarketType::futures)
        return QStringLiteral("skip_non_futures");
    const QString symbol = normalizeRuntimeSymbol(mount.symbol);
    if (symbol.isEmpty())
        return QStringLiteral("skip_missing_symbol");
    const QString account = binding.accountKey.trimmed();
    if (account.isEmpty() || account == u"paper")
        return QStringLiteral("skip_missing_live_account");
    for (const QVariantMap &row : orders->futuresPositions.value()) {
        if (!AccountKeyUtils::keysReferToSameAccount(row.value(QStringLiteral("accountKey")).toString().trimmed(),
                                                     binding.accountKey,
                                                     row.value(QStringLiteral("platform")).toString().trimmed(),
                                                     binding.accountPlatform))
            continue;
        if (normalizeRuntimeSymbol(row.value(QStringLiteral("symbol")).toString()) != symbol)
            continue;
        const QVariant qty = row.value(QStringLiteral("qty"));
        const double amount = qty.typeId() == QMetaType::QString ? qty.toString().trimmed().toDouble() : qty.toDouble();
        if (std::abs(amount) > 0.0000001)
            return QStringLiteral("skip_has_position");
    }
    return QStringLiteral("allow_no_position");
}

void BlueprintLiveRuntimeManager::prepareRestoreOnStartDecision(const BlueprintTradeMount &mount,
                                                                const BlueprintMountRuntimeBinding &binding,
                                                                BlueprintRuntimeState &state) const
{
    if (!state.value(QStringLiteral("runtime.restore.pendingOnStartDecision")).isTrue())
        return;
    state.insert(QStringLiteral("runtime.restore.pendingOnStartDecision"), false);
    const QString decision = resolveRestoreOnStartDecision(mount, binding);
    state.insert(QStringLiteral("runtime.restore.onStartDecision"), decision);
    if (decision == u"allow_no_position") {
        state.remove(QStringLiteral("event.start.fired"));
        state.insert(QStringLiteral("runtime.restore.skipInitialOnStart"), false);
        return;
    }
    state.insert(QStringLiteral("event.start.fired"), true);
    state.insert(QStringLiteral("runtime.restore.skipInitialOnStart"), true);
    state.insert(QStringLiteral("runtime.restore.suppressedInitialBarEventCount"),
                 suppressRestoreBarEventsForCurrentBucket(state));
}

int BlueprintLiveRuntimeManager::suppressRestoreBarEventsForCurrentBucket(BlueprintRuntimeState &state) const
{
    const qint64 now = Clock::current().nowMs();
    const QString marker = QStringLiteral("event.timeframe.");
    int count = 0;
    const QStringList keys = state.keys();
    for (const QString &key : keys) {
        if (!key.startsWith(marker))
            continue;
        const QString nodeId = key.mid(marker.size());
        const QString timeframe = BlueprintJson::text(state.value(key)).trimmed();
        if (nodeId.isEmpty() || timeframe.isEmpty())
            continue;
        const qint64 length = BlueprintRuntimeTimeframe::intervalToMilliseconds(timeframe);
        if (length <= 0)
            continue;
        const qint64 bucket = now / length;
        for (const QString &prefix : kBarPrefixes) {
            const QString bucketKey = prefix + QLatin1Char('.') + nodeId + QLatin1Char('.') + timeframe;
            if (state.contains(bucketKey)) {
                state.insert(bucketKey, bucket);
                ++count;
            }
        }
    }
    return count;
}

QCoro::Task<> BlueprintLiveRuntimeManager::executeStartupChartWarmup(QString mountId)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto found = m_runtimeEntries.constFind(mountId);
    if (found == m_runtimeEntries.cend() || !m_runtimeStates.contains(mountId))
        co_return;
    const RuntimeEntry entry = *found;
    BlueprintRuntimeState working = m_runtimeStates.value(mountId);
    BlueprintMountBinding::writeRuntimeBindingState(entry.mount, entry.binding, working);
    working.insert(QStringLiteral("event.start.fired"), true);
    working.insert(QStringLiteral("chart.visual.onlyExecution"), true); // draws, matches no order
    attachChartWindowCandles(entry.mount, entry.binding, working);
    QString failure;
    try {
        const std::shared_ptr<BlueprintRuntimeService> engine = entry.run->engine;
        auto ticking = engine->executeOnce(entry.compiled, false, enumName(entry.mount.runtimeMode), working);
        const BlueprintRuntimeExecuteResult result = co_await std::move(ticking);
        if (!*alive)
            co_return;
        const QCborMap scene = BlueprintMountScenes::extract(result.nextRuntimeState);
        if (!BlueprintMountScenes::hasContent(scene) || !m_runtimeStates.contains(mountId)
            || m_runtimeEntries.value(mountId).run != entry.run)
            co_return;
        BlueprintRuntimeState &stored = m_runtimeStates[mountId];
        const QCborMap merged = BlueprintMountScenes::merge(BlueprintMountScenes::extract(stored), scene);
        stored.insert(QStringLiteral("chart.visual.scene"), merged);
        BlueprintTradeRuntimeSnapshot snapshot = m_snapshots.value().value(mountId);
        snapshot.mountId = mountId;
        snapshot.status = BlueprintTradeMountStatus::running;
        snapshot.chartVisualScene = merged;
        setSnapshot(snapshot);
        QCborMap payload;
        const QCborValue layers = merged.value(QStringLiteral("layers"));
        payload.insert(QStringLiteral("layerCount"), layers.isArray() ? layers.toArray().size() : 0);
        m_log.append(mountId, QStringLiteral("startup_chart_visual_warmup"), payload);
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    QCborMap payload;
    payload.insert(QStringLiteral("error"), failure);
    m_log.append(mountId, QStringLiteral("startup_chart_visual_warmup_failed"), payload);
}

void BlueprintLiveRuntimeManager::handleSystemPowerEvent(const SystemPowerEvent &event)
{
    if (event.kind == SystemPowerEventKind::WillSleep) {
        m_lastSleepAtMs = event.timeMs;
        for (const auto &[mountId, timer] : m_timers) {
            QCborMap payload;
            payload.insert(QStringLiteral("timeMs"), event.timeMs);
            payload.insert(QStringLiteral("lastExecutionAtMs"), m_lastExecutionAtMs.value(mountId));
            m_log.append(mountId, QStringLiteral("system_will_sleep"), payload);
        }
        return;
    }
    runDetached(recoverRunningMountsAfterWake(event));
}

QCoro::Task<> BlueprintLiveRuntimeManager::recoverRunningMountsAfterWake(SystemPowerEvent event)
{
    const std::shared_ptr<bool> alive = m_alive;
    bindListeners();
    const qint64 slept = m_lastSleepAtMs ? std::max<qint64>(0, event.timeMs - *m_lastSleepAtMs) : 0;
    const QStringList ids = m_runtimeEntries.keys();
    for (const QString &mountId : ids) {
        if (!m_timers.contains(mountId) || !m_runtimeEntries.contains(mountId))
            continue;
        QCborMap payload;
        payload.insert(QStringLiteral("timeMs"), event.timeMs);
        payload.insert(QStringLiteral("sleptMs"), slept);
        payload.insert(QStringLiteral("lastExecutionAtMs"), m_lastExecutionAtMs.value(mountId));
        m_log.append(mountId, QStringLiteral("system_did_wake_recover"), payload);
        co_await executeOnce(mountId);
        if (!*alive)
            co_return;
    }
}

// ---- order events --------------------------------------------------------------

QString BlueprintLiveRuntimeManager::resolveMountIdFromClientOrderId(const QString &clientOrderId) const
{
    const QString id = clientOrderId.trimmed().toLower(); // exchanges may echo it in another case
    if (id.isEmpty())
        return {};
    // The live gateway's own ownership rule decides, so routing and cancels agree.
    for (const BlueprintTradeMount &mount : m_mountService.mounts().value())
        if (BlueprintRuntimeLiveOrderIds::isMountClientOrderId(mount.id, id))
            return mount.id;
    for (const QString &mountId : m_runtimeStateOrder)
        if (BlueprintRuntimeLiveOrderIds::isMountClientOrderId(mountId, id))
            return mountId;
    return {};
}

QString BlueprintLiveRuntimeManager::resolveMountIdFromPayload(const QCborMap &payload) const
{
    const QString named = Routing::findFirstText(payload, Routing::mountIdKeys());
    if (!named.isEmpty())
        return named;
    return resolveMountIdFromClientOrderId(Routing::findFirstText(payload, Routing::clientOrderIdKeys()));
}

QStringList BlueprintLiveRuntimeManager::resolvePositionEventMountIds(const OrderServiceRuntimeEvent &event,
                                                                      const QCborMap &payload) const
{
    const QString named = resolveMountIdFromPayload(payload);
    if (!named.isEmpty())
        return {named};
    const QString account = event.accountKey.trimmed();
    const QString symbol = Routing::symbolKey(Routing::findFirstText(payload, Routing::symbolKeys()));
    if (account.isEmpty() || symbol.isEmpty())
        return {};
    QStringList ids;
    for (const BlueprintTradeMount &mount : m_mountService.mounts().value()) {
        if (!mount.isLive() || !m_timers.contains(mount.id) || !m_runtimeStates.contains(mount.id))
            continue;
        const BlueprintRuntimeState &state = m_runtimeStates[mount.id];
        if (BlueprintJson::text(state.value(QStringLiteral("context.accountKey"))).trimmed() == account
            && BlueprintJson::text(state.value(QStringLiteral("context.marketType"))).trimmed()
                   == enumName(event.marketType)
            && Routing::symbolKey(mount.symbol) == symbol)
            ids.append(mount.id);
    }
    return ids;
}

void BlueprintLiveRuntimeManager::routeEvent(const QString &mountId, QCborMap event, const QString &queueKey,
                                             const QString &logType)
{
    event.insert(QStringLiteral("mountId"), mountId);
    if (!m_runtimeStates.contains(mountId)) {
        m_runtimeStates.insert(mountId, {});
        m_runtimeStateOrder.append(mountId);
    }
    Routing::pushEvent(m_runtimeStates[mountId], queueKey, event);
    m_log.append(mountId, logType, event);
}

void BlueprintLiveRuntimeManager::handleOrderServiceRuntimeEvent(const OrderServiceRuntimeEvent &event)
{
    QCborMap payload = QCborMap::fromVariantMap(event.payload);
    payload.insert(QStringLiteral("eventKind"), kindName(event.kind));
    payload.insert(QStringLiteral("eventTimeMs"), event.eventTimeMs);
    payload.insert(QStringLiteral("accountKey"), event.accountKey);
    payload.insert(QStringLiteral("platform"), event.platform);
    payload.insert(QStringLiteral("marketType"), enumName(event.marketType));
    if (event.kind == OrderServiceRuntimeEventKind::positionUpdate) {
        for (const QString &mountId : resolvePositionEventMountIds(event, payload))
            routeEvent(mountId, payload, kPositionQueue, QStringLiteral("position_event"));
        return;
    }
    const QString mountId = resolveMountIdFromPayload(payload);
    if (mountId.isEmpty()) {
        runDetached(routeOrderEventFromDatabase(event, payload));
        return;
    }
    payload.insert(QStringLiteral("mountId"), mountId);
    routeEvent(mountId, payload, kOrderQueue, QStringLiteral("order_event"));
    runDetached(persistRuntimeOrderEvent(event, mountId, payload));
}

QCoro::Task<> BlueprintLiveRuntimeManager::routeOrderEventFromDatabase(OrderServiceRuntimeEvent event, QCborMap payload)
{
    auto *database = findService<DatabaseService>();
    if (!database)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QString client = Routing::findFirstText(payload, Routing::clientOrderIdKeys());
    std::optional<QVariantMap> record;
    try {
        auto finding =
            database->findBlueprintLiveOrderIdentity(client,
                                                     Routing::findFirstText(payload, Routing::exchangeOrderIdKeys()),
                                                     Routing::findFirstText(payload, Routing::requestIdKeys()));
        record = co_await std::move(finding);
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("数据库反查蓝图订单归因失败: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!*alive || !record)
        co_return;
    const QString mountId = record->value(QStringLiteral("mountId")).toString().trimmed();
    if (mountId.isEmpty())
        co_return;
    const QString stored = record->value(QStringLiteral("clientOrderId")).toString().trimmed();
    if (client.isEmpty() && !stored.isEmpty())
        payload.insert(QStringLiteral("clientOrderId"), stored);
    payload.insert(QStringLiteral("mountId"), mountId);
    routeEvent(mountId, payload, kOrderQueue, QStringLiteral("order_event"));
    runDetached(persistRuntimeOrderEvent(event, mountId, payload));
}

QCoro::Task<> BlueprintLiveRuntimeManager::persistRuntimeOrderEvent(OrderServiceRuntimeEvent event, QString mountId,
                                                                    QCborMap routed)
{
    auto *database = findService<DatabaseService>();
    const QString client = Routing::findFirstText(routed, Routing::clientOrderIdKeys());
    if (!database || client.isEmpty())
        co_return;
    BlueprintLiveOrderWrite write;
    write.accountKey = event.accountKey;
    write.clientOrderId = client;
    write.exchangeOrderId = Routing::findFirstText(routed, Routing::exchangeOrderIdKeys());
    write.marketType = enumName(event.marketType);
    write.mountId = mountId;
    write.price = Routing::findFirstDouble(routed, Routing::priceKeys());
    write.quantity = Routing::findFirstDouble(routed, Routing::quantityKeys());
    write.orderType = Routing::findFirstText(routed, Routing::orderTypeKeys());
    write.platform = event.platform;
    write.rawJson = QString::fromUtf8(BlueprintJson::encode(routed));
    write.side = Routing::findFirstText(routed, Routing::sideKeys());
    write.status = runtimeOrderStatus(event, routed);
    write.symbol = Routing::symbolKey(Routing::findFirstText(routed, Routing::symbolKeys()));
    write.timeMs = event.eventTimeMs;
    try {
        co_await database->upsertBlueprintLiveOrder(write);
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("写入蓝图订单事件失败: ") + QString::fromUtf8(error.what()));
    }
}

// ---- candle hand-over --------------------------------------------------------

bool BlueprintLiveRuntimeManager::hasRunningMountForKlines(const QString &symbol,
                                                           BlueprintTradeMountMarketType market) const
{
    for (auto it = m_runtimeEntries.cbegin(); it != m_runtimeEntries.cend(); ++it)
        if (m_timers.contains(it.key()) && klineSymbol(it->mount.symbol) == symbol && it->binding.marketType == market)
            return true;
    return false;
}

namespace {

QString currentMarketMode()
{
    auto *config = findService<ConfigService>();
    return config ? config->marketMode() : QString();
}

} // namespace

QCborMap BlueprintLiveRuntimeManager::mountedChartScene(const QString &symbol, const QString &marketType,
                                                        const QString &accountKey) const
{
    const std::optional<BlueprintTradeRuntimeSnapshot> snapshot =
        resolveMountedBlueprintRuntimeSnapshot(m_mountService.mounts().value(), m_snapshots.value(), symbol, marketType,
                                               accountKey);
    return snapshot ? snapshot->chartVisualScene : QCborMap();
}

Subscription BlueprintLiveRuntimeManager::listenMountedChartScenes(std::function<void()> changed) const
{
    auto both = std::make_shared<SubscriptionBag>();
    *both << m_mountService.mounts().listen([changed](const auto &) { changed(); })
          << m_snapshots.listen([changed](const auto &) { changed(); });
    return Subscription([both] { both->clear(); });
}

bool BlueprintLiveRuntimeManager::retainChartKlineSubscriptionIfRunning(const QString &interval,
                                                                        const QString &marketType,
                                                                        const QString &symbol)
{
    auto *streams = findService<WebSocketStreamService>();
    if (!streams)
        return false;
    // A reset already released every stream: the records go without unsubscribing,
    // so a later release never drops a reference that another holder took since.
    if (!m_klineReset.isActive())
        m_klineReset = streams->klineSubscriptionReset().listen([this](int) { m_retainedKlines.clear(); });
    const QString normalizedSymbol = klineSymbol(symbol);
    const BlueprintTradeMountMarketType market = resolveBlueprintTradeMountMarketType(marketType);
    if (normalizedSymbol.isEmpty() || !hasRunningMountForKlines(normalizedSymbol, market))
        return false;
    const QString normalizedInterval = klineInterval(interval);
    const QString mode = currentMarketMode();
    RetainedKlines &record = m_retainedKlines[mode + QLatin1Char('|') + enumName(market) + QLatin1Char('|')
                                              + normalizedSymbol + QLatin1Char('|') + normalizedInterval];
    ++record.count;
    record.interval = normalizedInterval;
    record.marketType = market;
    record.symbol = normalizedSymbol;
    record.marketMode = mode;
    return true;
}

QCoro::Task<> BlueprintLiveRuntimeManager::releaseUnusedRetainedKlines()
{
    QList<RetainedKlines> unused;
    for (auto it = m_retainedKlines.begin(); it != m_retainedKlines.end();) {
        if (hasRunningMountForKlines(it->second.symbol, it->second.marketType)) {
            ++it;
            continue;
        }
        unused.append(it->second);
        it = m_retainedKlines.erase(it);
    }
    for (const RetainedKlines &record : unused)
        co_await releaseRetained(record);
}

QCoro::Task<> BlueprintLiveRuntimeManager::releaseRetained(RetainedKlines record)
{
    // Taken in another market mode: the switch released that stream set already.
    if (record.marketMode != currentMarketMode())
        co_return;
    for (int i = 0; i < record.count; ++i) {
        auto *streams = findService<WebSocketStreamService>();
        if (!streams)
            co_return;
        co_await streams->unsubscribeKline(record.interval, record.symbol);
    }
}

// ---- account switch ------------------------------------------------------------

void BlueprintLiveRuntimeManager::rememberObservedAccount()
{
    std::optional<QVariantMap> current;
    if (auto *accounts = findService<AccountCache>())
        current = accounts->currentLoggedInAccount();
    m_observedAccountKey = AccountKeyUtils::resolve(current);
    m_observedAccountPlatform = current ? current->value(QStringLiteral("platform")).toString().trimmed() : QString();
}

QCoro::Task<> BlueprintLiveRuntimeManager::stopLiveMountsNotMatchingCurrentAccount()
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QVariantMap> current;
    if (auto *accounts = findService<AccountCache>())
        current = accounts->currentLoggedInAccount();
    const QString key = AccountKeyUtils::resolve(current);
    const QString platform = current ? current->value(QStringLiteral("platform")).toString().trimmed() : QString();
    if (key == m_observedAccountKey && platform.compare(m_observedAccountPlatform, Qt::CaseInsensitive) == 0)
        co_return;
    m_observedAccountKey = key;
    m_observedAccountPlatform = platform;
    const QHash<QString, RuntimeEntry> entries = m_runtimeEntries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it->mount.isLive())
            continue;
        const QString mountAccount = it->binding.accountKey.trimmed().isEmpty() ? it->mount.accountKey.trimmed()
                                                                                : it->binding.accountKey.trimmed();
        const QString mountPlatform = it->binding.accountPlatform.trimmed().isEmpty()
                                          ? it->mount.accountPlatform.trimmed()
                                          : it->binding.accountPlatform.trimmed();
        if (!key.isEmpty() && AccountKeyUtils::keysReferToSameAccount(mountAccount, key, mountPlatform, platform))
            continue;
        QCborMap payload;
        payload.insert(QStringLiteral("reason"), QStringLiteral("account_changed"));
        payload.insert(QStringLiteral("mountAccountKey"), mountAccount);
        payload.insert(QStringLiteral("mountPlatform"), mountPlatform);
        payload.insert(QStringLiteral("currentAccountKey"), key);
        payload.insert(QStringLiteral("currentPlatform"), platform);
        m_log.append(it.key(), QStringLiteral("mount_stopped_account_changed"), payload);
        co_await stopMount(it.key());
        if (!*alive)
            co_return;
    }
}
