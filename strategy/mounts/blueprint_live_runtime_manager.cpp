#include "strategy/mounts/blueprint_live_runtime_manager.h"

#include "core/accounts/account_key_utils.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/web_socket_stream_service.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "strategy/live/blueprint_runtime_gateway_service.h"
#include "strategy/live/blueprint_runtime_live_trading.h"
#include "strategy/live/blueprint_runtime_stream_market_source.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_mount_scenes.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/scene/blueprint_runtime_chart_node_builder.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>

namespace {

using namespace BlueprintMountBinding;
namespace Routing = BlueprintMountEventRouting;
namespace Scenes = BlueprintMountScenes;

const QString kOrderQueue = QStringLiteral("event.queue.order_update");
const QString kPositionQueue = QStringLiteral("event.queue.position_update");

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

QString normalizeKlineInterval(const QString &interval)
{
    const QString trimmed = interval.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("15m");
    return trimmed == u"1M" ? trimmed : trimmed.toLower();
}

QString klineSymbol(const QString &symbol)
{
    return GeneralUtils::normalizeSymbolPair(symbol).trimmed().toUpper();
}

// The live gateway of one run: once the run is over it sends nothing more.
class RunGateway final : public BlueprintRuntimeLiveGateway {
public:
    RunGateway(std::shared_ptr<BlueprintRuntimeLiveGateway> inner, std::shared_ptr<bool> cancelled)
        : m_inner(std::move(inner)), m_cancelled(std::move(cancelled))
    {
    }

    QCoro::Task<BlueprintRuntimeLiveOrderResult> submitLiveOrder(BlueprintRuntimeGatewayContext context,
                                                                 BlueprintRuntimeLiveOrderSubmission order) override
    {
        if (*m_cancelled)
            co_return stopped();
        co_return co_await m_inner->submitLiveOrder(std::move(context), std::move(order));
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> closeLivePosition(BlueprintRuntimeGatewayContext context,
                                                                   QString intentId, QString symbol,
                                                                   double price) override
    {
        if (*m_cancelled)
            co_return stopped();
        co_return co_await m_inner->closeLivePosition(std::move(context), std::move(intentId), std::move(symbol),
                                                      price);
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelLiveOrder(BlueprintRuntimeGatewayContext context,
                                                                 BlueprintRuntimeLiveCancelTarget target,
                                                                 QString intentId, QString symbol) override
    {
        if (*m_cancelled)
            co_return stopped();
        co_return co_await m_inner->cancelLiveOrder(std::move(context), std::move(target), std::move(intentId),
                                                    std::move(symbol));
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelAllLiveOrders(BlueprintRuntimeGatewayContext context,
                                                                     QString intentId, QString symbol) override
    {
        if (*m_cancelled)
            co_return stopped();
        co_return co_await m_inner->cancelAllLiveOrders(std::move(context), std::move(intentId), std::move(symbol));
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> updateLivePositionTpSl(BlueprintRuntimeGatewayContext context,
                                                                        QString positionSide,
                                                                        std::optional<double> stopLossPrice,
                                                                        QString symbol,
                                                                        std::optional<double> takeProfitPrice) override
    {
        if (*m_cancelled)
            co_return stopped();
        co_return co_await m_inner->updateLivePositionTpSl(std::move(context), std::move(positionSide), stopLossPrice,
                                                           std::move(symbol), takeProfitPrice);
    }

private:
    static BlueprintRuntimeLiveOrderResult stopped()
    {
        return BlueprintRuntimeLiveOrderResult::rejected(QStringLiteral("blueprint_trade_mount_run_stopped"));
    }

    std::shared_ptr<BlueprintRuntimeLiveGateway> m_inner;
    std::shared_ptr<bool> m_cancelled;
};

// The keep-alive service's power events, when it is registered.
class KeepAlivePowerEvents final : public BlueprintSystemPowerEvents {
public:
    Subscription listen(std::function<void(const SystemPowerEvent &)> listener) override
    {
        if (auto *keepAlive = findService<SystemKeepAliveService>())
            return keepAlive->listenEvents(std::move(listener));
        return {};
    }
};

} // namespace

BlueprintLiveRuntimeManager::BlueprintLiveRuntimeManager(BlueprintTradeMountService &mounts, Options options)
    : m_mountService(mounts), m_options(std::move(options)), m_log([&mounts]() -> QCoro::Task<QString> {
          auto resolving = mounts.folder();
          const QString folder = co_await std::move(resolving);
          co_return QDir(folder).filePath(QStringLiteral("mount_logs"));
      })
{
    if (!m_options.gateway)
        m_options.gateway = std::make_shared<BlueprintRuntimeGatewayService>();
    if (!m_options.marketSource)
        m_options.marketSource = std::make_shared<BlueprintRuntimeStreamMarketSource>();
    if (!m_options.powerEvents)
        m_options.powerEvents = std::make_shared<KeepAlivePowerEvents>();
}

BlueprintLiveRuntimeManager::~BlueprintLiveRuntimeManager()
{
    *m_alive = false;
    for (const RuntimeEntry &entry : std::as_const(m_runtimeEntries))
        *entry.run->cancelled = true;
}

void BlueprintLiveRuntimeManager::onInit()
{
    bindListeners();
}

void BlueprintLiveRuntimeManager::bindListeners()
{
    if (!m_orderEvents.isActive())
        if (auto *orders = findService<OrderService>())
            m_orderEvents = orders->runtimeEventStream().listen(
                [this](const OrderServiceRuntimeEvent &event) { handleOrderServiceRuntimeEvent(event); });
    if (!m_powerEvents.isActive())
        m_powerEvents = m_options.powerEvents->listen(
            [this](const SystemPowerEvent &event) { handleSystemPowerEvent(event); });
    if (!m_accountSwitch.isActive())
        if (auto *accounts = findService<AccountCache>()) {
            rememberObservedAccount();
            m_accountSwitch = accounts->apiAccounts().listen(
                [this](const auto &) { runDetached(stopLiveMountsNotMatchingCurrentAccount()); });
        }
}

void BlueprintLiveRuntimeManager::onClose()
{
    m_accountSwitch.cancel();
    m_klineReset.cancel();
    m_orderEvents.cancel();
    m_powerEvents.cancel();
    for (auto &[id, timer] : m_timers)
        timer->cancel();
    for (const RuntimeEntry &entry : std::as_const(m_runtimeEntries))
        *entry.run->cancelled = true;
    m_timers.clear();
    m_runtimeEntries.clear();
    // The stored statuses stay "running", so these mounts restore at the next start.
    std::map<QString, RetainedKlines> retained = std::exchange(m_retainedKlines, {});
    for (auto &[key, record] : retained)
        runDetached(ignoreFailure(releaseRetained(record)));
}

std::shared_ptr<BlueprintLiveRuntimeManager::Run> BlueprintLiveRuntimeManager::makeRun(BlueprintTradeMountRuntimeMode)
{
    auto run = std::make_shared<Run>();
    run->generation = m_nextGeneration++;
    auto gateway = std::make_shared<RunGateway>(m_options.gateway, run->cancelled);
    run->engine = std::make_shared<BlueprintRuntimeService>(BlueprintRuntimeService::Options{
        .trading = std::make_shared<BlueprintRuntimeLiveTrading>(gateway, m_options.marketSource),
        .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>()});
    return run;
}

qint64 BlueprintLiveRuntimeManager::intervalToMilliseconds(const QString &interval)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\s*([smhdwM])$"));
    const QRegularExpressionMatch match = pattern.match(interval.trimmed());
    if (!match.hasMatch())
        return 60000;
    bool ok = false;
    qint64 count = match.captured(1).toLongLong(&ok);
    count = ok ? std::max<qint64>(1, count) : 1;
    switch (match.captured(2).at(0).unicode()) {
    case 's':
        return count * 1000;
    case 'm':
        return count * 60000;
    case 'h':
        return count * 3600000;
    case 'd':
        return count * 86400000;
    case 'w':
        return count * 604800000;
    default:
        return count * 2592000000LL;
    }
}

QString BlueprintLiveRuntimeManager::normalizeEventTimeframe(const QString &timeframe)
{
    // The engine's own normaliser: restore keys are the keys its bar nodes read.
    return BlueprintRuntimeTimeframe::normalizeEventTimeframe(timeframe);
}

qint64 BlueprintLiveRuntimeManager::executionCadenceMs(BlueprintTradeMountRuntimeMode mode, const QString &interval)
{
    const qint64 length = intervalToMilliseconds(interval);
    return mode == BlueprintTradeMountRuntimeMode::live ? std::clamp<qint64>(length, 1000, 15000)
                                                        : std::clamp<qint64>(length, 5000, 60000);
}

// ---- start and stop --------------------------------------------------------

QCoro::Task<bool> BlueprintLiveRuntimeManager::startMount(BlueprintDocument document, BlueprintTradeMount mount,
                                                          BlueprintMountStartOptions options)
{
    const std::shared_ptr<bool> alive = m_alive;
    bindListeners();
    mount = withCurrentBlueprintSnapshot(document, mount);
    if (!blueprintSupportsTradeMountMarket(document, mount.marketType))
        co_return co_await failMount(mount.id, unsupportedMountMarketMessage(document, mount));
    const std::optional<BlueprintMountRuntimeBinding> binding = resolveRuntimeBinding(document, mount);
    if (!binding)
        co_return co_await failMount(mount.id, i18n(QStringLiteral("please_login_account")));
    const CompileOutcome compiled = compileForMount(document, mount, *binding, m_compiler);
    if (!compiled.compiled) {
        const QString message = compiled.error.isEmpty()
                                    ? QStringLiteral("Blueprint compile failed; mount cannot start.")
                                    : compiled.error;
        co_return co_await failMount(mount.id, message);
    }
    QCborMap keptScene;
    if (const auto found = m_snapshots.value().constFind(mount.id);
        found != m_snapshots.value().cend() && found->status == BlueprintTradeMountStatus::running)
        keptScene = found->chartVisualScene;

    co_await stopMount(mount.id, {.persist = false, .updateSnapshot = false});
    if (!*alive)
        co_return false;

    const qint64 now = Clock::current().nowMs();
    BlueprintTradeMount running = mount.copyWith(
        {.accountKey = binding->accountKey == u"paper" ? mount.accountKey : binding->accountKey,
         .accountPlatform = binding->accountPlatform.isEmpty() ? mount.accountPlatform : binding->accountPlatform,
         .lastError = QString(),
         .startedAtMs = now,
         .status = BlueprintTradeMountStatus::running,
         .updatedAtMs = now});
    co_await m_mountService.upsert(running);
    if (!*alive)
        co_return false;

    BlueprintRuntimeState state = initialRuntimeState(running, *binding);
    if (options.restoredFromStartup) {
        primeForStartupRestore(running.isLive() && binding->marketType == BlueprintTradeMountMarketType::futures,
                               document, *binding, state);
        QCborMap seed = running.chartVisualScene;
        if (!Scenes::hasContent(seed)) {
            seed = {};
            if (auto *database = findService<DatabaseService>()) {
                try {
                    auto reading = database->getBlueprintLiveOrders(running.id);
                    const QList<QVariantMap> orders = co_await std::move(reading);
                    seed = Scenes::restoredOrderPlotScene(running.id, orders);
                } catch (const std::exception &error) {
                    debugPrint(QStringLiteral("恢复蓝图挂载订单标记失败: ") + QString::fromUtf8(error.what()));
                }
                if (!*alive)
                    co_return false;
            }
        }
        if (Scenes::hasContent(seed))
            state.insert(QStringLiteral("chart.visual.scene"), Scenes::merge(Scenes::extract(state), seed));
    }
    if (!m_runtimeStates.contains(running.id))
        m_runtimeStateOrder.append(running.id);
    m_runtimeStates.insert(running.id, state);
    const std::shared_ptr<Run> run = makeRun(running.runtimeMode);
    m_runtimeEntries.insert(running.id, RuntimeEntry{compiled.compiled, running, *binding, run});

    qint64 edgeCount = 0;
    for (const auto &[event, targets] : compiled.compiled->eventSubscriptions)
        edgeCount += targets.size();
    QCborMap started;
    started.insert(QStringLiteral("runtimeMode"), enumName(running.runtimeMode));
    started.insert(QStringLiteral("accountKey"), binding->accountKey);
    started.insert(QStringLiteral("accountPlatform"), binding->accountPlatform);
    started.insert(QStringLiteral("blueprintId"), running.blueprintId);
    started.insert(QStringLiteral("blueprintName"), running.blueprintName);
    started.insert(QStringLiteral("blueprintHash"), running.blueprintHash);
    started.insert(QStringLiteral("nodeCount"), document.nodes().size());
    started.insert(QStringLiteral("connectionCount"), document.connections().size());
    started.insert(QStringLiteral("compiledEventEdgeCount"), edgeCount);
    started.insert(QStringLiteral("symbol"), running.symbol);
    started.insert(QStringLiteral("marketType"), enumName(binding->marketType));
    started.insert(QStringLiteral("interval"), binding->interval);
    started.insert(QStringLiteral("leverage"), contextLeverage(running, *binding));
    m_log.append(running.id, QStringLiteral("mount_started"), started);

    setSnapshot({.mountId = running.id,
                 .status = BlueprintTradeMountStatus::running,
                 .chartVisualScene = Scenes::hasContent(keptScene) ? keptScene : Scenes::extract(state)});

    if (options.restoredFromStartup && !Scenes::hasContent(m_snapshots.value().value(running.id).chartVisualScene)) {
        co_await executeStartupChartWarmup(running.id);
        if (!*alive)
            co_return false;
    }

    const qint64 cadence = executionCadenceMs(running.runtimeMode, binding->interval);
    if (options.executeImmediately) {
        co_await executeOnce(running.id);
        if (!*alive)
            co_return false;
        if (m_runtimeEntries.value(running.id).run == run)
            schedulePeriodic(running.id, cadence);
    } else {
        scheduleDelayedFirst(running.id, cadence);
    }
    co_await releaseUnusedRetainedKlines();
    co_return true;
}

QCoro::Task<bool> BlueprintLiveRuntimeManager::failMount(QString mountId, QString message)
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_mountService.updateStatus(mountId, BlueprintTradeMountStatus::error, {.lastError = message});
    if (!*alive)
        co_return false;
    setSnapshot({.mountId = mountId, .status = BlueprintTradeMountStatus::error, .lastError = message});
    co_return false;
}

QCoro::Task<> BlueprintLiveRuntimeManager::stopMount(QString mountId, BlueprintMountStopOptions options)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (auto found = m_timers.find(mountId); found != m_timers.end()) {
        found->second->cancel();
        m_timers.erase(found);
    }
    if (const auto entry = m_runtimeEntries.constFind(mountId); entry != m_runtimeEntries.cend())
        *entry->run->cancelled = true; // the tick in progress sends nothing more
    m_executing.remove(mountId);
    m_runtimeEntries.remove(mountId);
    m_lastExecutionAtMs.remove(mountId);
    if (options.persist) {
        co_await releaseUnusedRetainedKlines();
        if (!*alive)
            co_return;
        co_await m_mountService.updateStatus(mountId, BlueprintTradeMountStatus::stopped);
        if (!*alive)
            co_return;
    }
    if (options.updateSnapshot) {
        BlueprintTradeRuntimeSnapshot snapshot = m_snapshots.value().value(mountId);
        snapshot.mountId = mountId;
        snapshot.status = BlueprintTradeMountStatus::stopped;
        snapshot.chartVisualScene = {};
        setSnapshot(snapshot);
    }
    m_log.append(mountId, QStringLiteral("mount_stopped"), {});
}

void BlueprintLiveRuntimeManager::setSnapshot(const BlueprintTradeRuntimeSnapshot &snapshot)
{
    m_snapshots.mutate(
        [&](QMap<QString, BlueprintTradeRuntimeSnapshot> &all) { all.insert(snapshot.mountId, snapshot); });
    runDetached(ignoreFailure(m_mountService.updateChartVisualScene(snapshot.chartVisualScene, snapshot.mountId)));
}

void BlueprintLiveRuntimeManager::schedulePeriodic(const QString &mountId, qint64 cadenceMs)
{
    auto timer = std::make_unique<ClockDrivenTimer>();
    timer->startPeriodic(std::chrono::milliseconds(cadenceMs), [this, mountId] { runDetached(executeOnce(mountId)); });
    m_timers[mountId] = std::move(timer);
}

void BlueprintLiveRuntimeManager::scheduleDelayedFirst(const QString &mountId, qint64 cadenceMs)
{
    auto timer = std::make_unique<ClockDrivenTimer>();
    timer->startSingleShot(std::chrono::seconds(20), [this, mountId, cadenceMs] {
        if (!m_runtimeEntries.contains(mountId))
            return;
        runDetached(executeOnce(mountId));
        if (m_runtimeEntries.contains(mountId))
            schedulePeriodic(mountId, cadenceMs);
    });
    m_timers[mountId] = std::move(timer);
}

// ---- one tick --------------------------------------------------------------

QCoro::Task<> BlueprintLiveRuntimeManager::executeOnce(QString mountId)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto found = m_runtimeEntries.constFind(mountId);
    if (found == m_runtimeEntries.cend() || m_executing.contains(mountId))
        co_return;
    const RuntimeEntry entry = *found;
    m_executing.insert(mountId);
    const quint64 revision = m_configRevision.value(mountId);
    QString failure;
    const auto isCurrent = [this, &entry, &mountId] {
        const auto now = m_runtimeEntries.constFind(mountId);
        return now != m_runtimeEntries.cend() && now->run == entry.run && !*entry.run->cancelled;
    };
    try {
        BlueprintRuntimeState working = m_runtimeStates.contains(mountId)
                                            ? m_runtimeStates.value(mountId)
                                            : initialRuntimeState(entry.mount, entry.binding);
        writeRuntimeBindingState(entry.mount, entry.binding, working);
        attachChartWindowCandles(entry.mount, entry.binding, working);
        prepareRestoreOnStartDecision(entry.mount, entry.binding, working);
        const BlueprintRuntimeState before = working;
        const std::shared_ptr<BlueprintRuntimeService> engine = entry.run->engine;
        auto ticking = engine->executeOnce(entry.compiled, entry.mount.isLive(), enumName(entry.mount.runtimeMode),
                                           working);
        BlueprintRuntimeExecuteResult result = co_await std::move(ticking);
        if (!*alive)
            co_return;
        if (!isCurrent())
            co_return; // a stop or restart ended this run: its result is dropped
        m_executing.remove(mountId);
        BlueprintRuntimeState next = std::move(result.nextRuntimeState);
        mergeEventsRoutedDuringTick(mountId, before, next);
        const RuntimeEntry current = m_runtimeEntries.value(mountId);
        if (m_configRevision.value(mountId) != revision)
            applyRuntimeConfigState(current.mount, current.binding, next);
        m_lastExecutionAtMs.insert(mountId, Clock::current().nowMs());
        m_runtimeStates.insert(mountId, next);

        QCborMap scene = Scenes::extract(next);
        if (!Scenes::hasContent(scene)) {
            const BlueprintTradeRuntimeSnapshot previous = m_snapshots.value().value(mountId);
            if (previous.status == BlueprintTradeMountStatus::running && !previous.chartVisualScene.isEmpty())
                scene = previous.chartVisualScene;
            else if (!next.contains(QStringLiteral("chart.visual.scene")))
                scene = {};
        }
        setSnapshot({.mountId = mountId,
                     .status = BlueprintTradeMountStatus::running,
                     .lastTrigger = result.trigger,
                     .orderCount = result.orderIntents.size(),
                     .diagnosticCount = result.diagnostics.size(),
                     .chartVisualScene = scene});

        QCborMap payload;
        payload.insert(QStringLiteral("timeMs"), result.timeMs);
        payload.insert(QStringLiteral("trigger"), result.trigger);
        payload.insert(QStringLiteral("orderCount"), result.orderIntents.size());
        payload.insert(QStringLiteral("diagnosticCount"), result.diagnostics.size());
        payload.insert(QStringLiteral("runtimeMode"), enumName(entry.mount.runtimeMode));
        payload.insert(QStringLiteral("symbol"), entry.mount.symbol);
        payload.insert(QStringLiteral("interval"), entry.binding.interval);
        payload.insert(QStringLiteral("accountKey"), entry.binding.accountKey);
        payload.insert(QStringLiteral("marketType"), enumName(entry.binding.marketType));
        QCborArray diagnostics;
        for (const BlueprintRuntimeDiagnostic &diagnostic : result.diagnostics) {
            QCborMap item;
            item.insert(QStringLiteral("level"), diagnostic.level);
            item.insert(QStringLiteral("message"), diagnostic.message);
            diagnostics.append(item);
        }
        payload.insert(QStringLiteral("diagnostics"), diagnostics);
        QCborArray orders;
        for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
            orders.append(intent.toJson());
        payload.insert(QStringLiteral("orders"), orders);
        if (result.orderIntents.isEmpty() && result.trigger != u"NoTrigger") {
            QCborArray traces;
            for (const BlueprintRuntimeNodeTrace &trace : result.nodeTraces) {
                const QString schema = trace.schemaId.trimmed();
                if (traces.size() < 40
                    && (trace.phase == u"event_flow" || schema.startsWith(QLatin1String("strategy."))
                        || schema.startsWith(QLatin1String("order.")) || schema.startsWith(QLatin1String("risk."))
                        || schema.startsWith(QLatin1String("bool."))))
                    traces.append(trace.toJson());
            }
            if (!traces.isEmpty())
                payload.insert(QStringLiteral("nodeTraces"), traces);
        }
        const QString symbol = klineSymbol(entry.mount.symbol);
        const QString interval = entry.binding.interval.trimmed();
        const QCborValue ohlcv = next.value(QStringLiteral("market.ohlcv.") + symbol + QLatin1Char('.') + interval);
        QCborMap market;
        market.insert(QStringLiteral("symbol"), symbol);
        market.insert(QStringLiteral("interval"), interval);
        market.insert(QStringLiteral("hasOhlcv"), ohlcv.isMap());
        if (ohlcv.isMap()) {
            for (const char *key : {"open", "high", "low", "close", "volume", "time"}) {
                const QCborValue list = ohlcv.toMap().value(QLatin1String(key));
                market.insert(QLatin1String(key) + QStringLiteral("Length"),
                              list.isArray() ? list.toArray().size() : 0);
            }
            for (const char *key : {"close", "time"}) {
                const QCborValue list = ohlcv.toMap().value(QLatin1String(key));
                const QString name = QStringLiteral("last") + QChar(QLatin1Char(key[0])).toUpper()
                                     + QLatin1String(key + 1);
                market.insert(name, list.isArray() && !list.toArray().isEmpty() ? list.toArray().last()
                                                                                : QCborValue(QCborValue::Null));
            }
        }
        payload.insert(QStringLiteral("market"), market);
        m_log.append(mountId, QStringLiteral("execution"), payload);
        BlueprintMountNotifications::publish(entry.mount, result, entry.binding);

        // A successful tick after a failed one shows the mount running again.
        for (const BlueprintTradeMount &stored : m_mountService.mounts().value())
            if (stored.id == mountId && stored.status == BlueprintTradeMountStatus::error) {
                co_await m_mountService.updateStatus(mountId, BlueprintTradeMountStatus::running);
                break;
            }
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive || !isCurrent())
        co_return;
    // The timer and entry stay: the next firing ticks again.
    m_executing.remove(mountId);
    debugPrint(QStringLiteral("蓝图挂载实例执行失败: ") + failure);
    co_await failMount(mountId, failure);
}

void BlueprintLiveRuntimeManager::mergeEventsRoutedDuringTick(const QString &mountId,
                                                              const BlueprintRuntimeState &before,
                                                              BlueprintRuntimeState &next) const
{
    const BlueprintRuntimeState stored = m_runtimeStates.value(mountId);
    for (const QString &queueKey : {kOrderQueue, kPositionQueue}) {
        const qint64 seenBefore = Routing::queueSequence(before, queueKey);
        const QCborValue queue = stored.value(queueKey);
        if (!queue.isArray())
            continue;
        for (const QCborValue &event : queue.toArray()) {
            // Routed while the engine ran: not seen by this tick, so it goes
            // into the next one, numbered above everything the tick wrote.
            if (event.isMap() && blueprintMountInt(event.toMap().value(QStringLiteral("_seq"))) > seenBefore) {
                QCborMap copy = event.toMap();
                copy.remove(QStringLiteral("_seq"));
                Routing::pushEvent(next, queueKey, copy);
            }
        }
    }
}

void BlueprintLiveRuntimeManager::attachChartWindowCandles(const BlueprintTradeMount &mount,
                                                           const BlueprintMountRuntimeBinding &binding,
                                                           BlueprintRuntimeState &state) const
{
    const QString symbol = klineSymbol(mount.symbol);
    auto *bridge = findService<HomePresentationBridgeService>();
    if (symbol.isEmpty() || !bridge)
        return;
    const QString interval = normalizeKlineInterval(binding.interval);
    const QList<ChartTile> tiles = bridge->chartWindowsSnapshot();
    const QString activeKey = bridge->activeChartWindowKey();
    ChartTile chosen;
    for (const ChartTile &tile : tiles) {
        if (!tile || klineSymbol(tile->symbol) != symbol || normalizeKlineInterval(tile->interval) != interval
            || resolveBlueprintTradeMountMarketType(tile->type) != binding.marketType || tile->klines().isEmpty())
            continue;
        chosen = tile;
        if ((!activeKey.isEmpty() && activeKey == bridge->chartWindowKey(tile)) || bridge->isChartWindowActive(tile))
            break;
    }
    if (!chosen)
        return;
    QList<KLineEntity> candles;
    for (const KLineEntity &candle : chosen->klines())
        if (candle.timestamp >= 0 && std::isfinite(candle.open) && std::isfinite(candle.high)
            && std::isfinite(candle.low) && std::isfinite(candle.close) && std::isfinite(candle.volume))
            candles.append(candle);
    if (candles.isEmpty())
        return;
    std::stable_sort(candles.begin(), candles.end(),
                     [](const auto &a, const auto &b) { return a.timestamp < b.timestamp; });
    QCborArray open, high, low, close, volume, time;
    for (const KLineEntity &candle : candles) {
        open.append(candle.open);
        high.append(candle.high);
        low.append(candle.low);
        close.append(candle.close);
        volume.append(candle.volume);
        time.append(candle.timestamp);
    }
    QCborMap payload;
    payload.insert(QStringLiteral("open"), open);
    payload.insert(QStringLiteral("high"), high);
    payload.insert(QStringLiteral("low"), low);
    payload.insert(QStringLiteral("close"), close);
    payload.insert(QStringLiteral("volume"), volume);
    payload.insert(QStringLiteral("time"), time);
    state.insert(QStringLiteral("market.ohlcv.") + symbol + QLatin1Char('.') + interval, payload);
    state.insert(QStringLiteral("market.ohlcv.source.") + symbol + QLatin1Char('.') + interval,
                 QStringLiteral("chart_window"));
}

// ---- hot update --------------------------------------------------------------

void BlueprintLiveRuntimeManager::applyRuntimeConfigState(const BlueprintTradeMount &mount,
                                                          const BlueprintMountRuntimeBinding &binding,
                                                          BlueprintRuntimeState &state) const
{
    writeRuntimeBindingState(mount, binding, state);
    state.insert(QStringLiteral("runtime.liveConfirmed"), mount.liveConfirmed());
    state.insert(QStringLiteral("risk.leverage"), contextLeverage(mount, binding));
    state.insert(QStringLiteral("risk.maxOrderValue"), mount.maxOrderValue());
    state.insert(QStringLiteral("risk.maxDailyOrders"), mount.maxDailyOrders());
}

QCoro::Task<bool> BlueprintLiveRuntimeManager::updateRunningMount(BlueprintDocument document, BlueprintTradeMount mount)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto found = m_runtimeEntries.constFind(mount.id);
    if (found == m_runtimeEntries.cend() || !m_timers.contains(mount.id))
        co_return false;
    const RuntimeEntry current = *found;
    mount = withCurrentBlueprintSnapshot(document, mount);
    if (!blueprintSupportsTradeMountMarket(document, mount.marketType))
        co_return false;
    const std::optional<BlueprintMountRuntimeBinding> binding = resolveRuntimeBinding(document, mount);
    if (!binding)
        co_return false;
    const BlueprintTradeMount &was = current.mount;
    const bool compatible = was.blueprintId == mount.blueprintId && was.blueprintHash == mount.blueprintHash
                            && normalizeRuntimeSymbol(was.symbol) == normalizeRuntimeSymbol(mount.symbol)
                            && was.marketType == mount.marketType && was.runtimeMode == mount.runtimeMode
                            && current.binding.accountKey == binding->accountKey
                            && current.binding.accountPlatform.toUpper() == binding->accountPlatform.toUpper()
                            && current.binding.marketType == binding->marketType
                            && current.binding.interval == binding->interval;
    if (!compatible)
        co_return false;
    const CompileOutcome compiled = compileForMount(document, mount, *binding, m_compiler);
    if (!compiled.compiled)
        co_return false;
    BlueprintTradeMount next = mount.copyWith(
        {.accountKey = binding->accountKey == u"paper" ? mount.accountKey : binding->accountKey,
         .accountPlatform = binding->accountPlatform.isEmpty() ? mount.accountPlatform : binding->accountPlatform,
         .lastError = QString(),
         .status = BlueprintTradeMountStatus::running,
         .updatedAtMs = Clock::current().nowMs()});
    next.lastError.clear();
    if (was.startedAtMs)
        next.startedAtMs = was.startedAtMs;
    if (was.stoppedAtMs)
        next.stoppedAtMs = was.stoppedAtMs;
    m_runtimeEntries.insert(mount.id, RuntimeEntry{compiled.compiled, next, *binding, current.run});
    ++m_configRevision[mount.id];
    BlueprintRuntimeState state = m_runtimeStates.contains(mount.id) ? m_runtimeStates.value(mount.id)
                                                                     : initialRuntimeState(next, *binding);
    applyRuntimeConfigState(next, *binding, state);
    state.insert(QStringLiteral("chart.visual.forceRefresh"), true);
    m_runtimeStates.insert(mount.id, state);
    if (m_snapshots.value().contains(mount.id)) {
        BlueprintTradeRuntimeSnapshot snapshot = m_snapshots.value().value(mount.id);
        snapshot.status = BlueprintTradeMountStatus::running;
        snapshot.lastError.clear();
        setSnapshot(snapshot);
    }
    QCborMap payload;
    payload.insert(QStringLiteral("runtimeMode"), enumName(next.runtimeMode));
    payload.insert(QStringLiteral("blueprintId"), next.blueprintId);
    payload.insert(QStringLiteral("blueprintName"), next.blueprintName);
    payload.insert(QStringLiteral("blueprintHash"), next.blueprintHash);
    payload.insert(QStringLiteral("symbol"), next.symbol);
    payload.insert(QStringLiteral("marketType"), enumName(binding->marketType));
    payload.insert(QStringLiteral("interval"), binding->interval);
    payload.insert(QStringLiteral("leverage"), contextLeverage(next, *binding));
    m_log.append(mount.id, QStringLiteral("mount_hot_updated"), payload);
    co_await executeOnce(mount.id);
    co_return *alive;
}
