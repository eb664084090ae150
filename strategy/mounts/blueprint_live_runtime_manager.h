#pragma once

#include "core/orders/contract/order_runtime_event.h"
#include "core/shell/chart_tile_bindings.h"
#include "core/shell/system_keep_alive_service.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/live/blueprint_runtime_live_gateway.h"
#include "strategy/mounts/blueprint_mount_binding.h"
#include "strategy/mounts/blueprint_mount_log.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>

#include <map>
#include <memory>
#include <optional>

class BlueprintRuntimeService;

// The operating system's sleep and wake notifications, as the manager hears
// them. The default listens to the keep-alive service when it is registered.
class BlueprintSystemPowerEvents {
public:
    virtual ~BlueprintSystemPowerEvents() = default;
    // An inactive subscription when no source is available (yet).
    virtual Subscription listen(std::function<void(const SystemPowerEvent &)> listener) = 0;
};

struct BlueprintMountStartOptions {
    bool executeImmediately = true;
    bool restoredFromStartup = false;
};

struct BlueprintMountStopOptions {
    bool persist = true;
    bool updateSnapshot = true;
};

// Runs trade mounts: one clock-driven timer per running mount, one engine tick
// per firing, a published snapshot per mount, a log per mount, order events
// routed into the mounts' queues, restore at start and recovery after a wake.
//
// Every start makes a new run. A stop, restart or account-switch stop ends the
// run: the live gateway of that run sends nothing more, and what its tick in
// progress returns is dropped.
class BlueprintLiveRuntimeManager : public Service,
                                    public Locatable<BlueprintLiveRuntimeManager>,
                                    public BlueprintMountRuntime {
public:
    struct Options {
        // The order path of live runs; the order-service gateway when null.
        std::shared_ptr<BlueprintRuntimeLiveGateway> gateway;
        // Prices and candles of paper and live runs; the stream source when null.
        std::shared_ptr<BlueprintRuntimeMarketSource> marketSource;
        std::shared_ptr<BlueprintSystemPowerEvents> powerEvents;
    };

    explicit BlueprintLiveRuntimeManager(BlueprintTradeMountService &mounts, Options options = {});
    ~BlueprintLiveRuntimeManager() override;

    void onInit() override;
    void onClose() override;

    QCoro::Task<bool> startMount(BlueprintDocument document, BlueprintTradeMount mount,
                                 BlueprintMountStartOptions options = {});
    QCoro::Task<> stopMount(QString mountId, BlueprintMountStopOptions options = {});
    bool isRunning(const QString &mountId) const { return m_timers.contains(mountId); }
    // True when the running mount took the edit in place; false asks for a restart.
    QCoro::Task<bool> updateRunningMount(BlueprintDocument document, BlueprintTradeMount mount);
    // Starts every stored running mount again (first ticks 20 s later).
    QCoro::Task<> restoreRunningMounts(QList<BlueprintDocument> documents);
    QCoro::Task<> stopLiveMountsNotMatchingCurrentAccount();

    const RxMap<QString, BlueprintTradeRuntimeSnapshot> &runtimeSnapshots() const { return m_snapshots; }
    QCborMap mountedChartScene(const QString &symbol, const QString &marketType,
                               const QString &accountKey) const override;
    Subscription listenMountedChartScenes(std::function<void()> changed) const override;
    bool retainChartKlineSubscriptionIfRunning(const QString &interval, const QString &marketType,
                                               const QString &symbol) override;
    // The carried state of a mount (empty when none).
    BlueprintRuntimeState runtimeState(const QString &mountId) const { return m_runtimeStates.value(mountId); }
    std::optional<qint64> lastSleepAtMs() const { return m_lastSleepAtMs; }
    BlueprintMountLog &log() { return m_log; }

    void handleOrderServiceRuntimeEvent(const OrderServiceRuntimeEvent &event);
    void handleSystemPowerEvent(const SystemPowerEvent &event);

    // Helpers shared with the editor controller and tests.
    static qint64 intervalToMilliseconds(const QString &interval);
    static QString normalizeEventTimeframe(const QString &timeframe);
    static qint64 executionCadenceMs(BlueprintTradeMountRuntimeMode mode, const QString &interval);

private:
    // One start of a mount: its own engine, and a flag that makes its gateway
    // refuse everything once the run is over.
    struct Run {
        quint64 generation = 0;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
        std::shared_ptr<BlueprintRuntimeService> engine;
    };
    struct RuntimeEntry {
        CompiledBlueprintPtr compiled;
        BlueprintTradeMount mount;
        BlueprintMountRuntimeBinding binding;
        std::shared_ptr<Run> run;
    };
    struct RetainedKlines {
        int count = 0;
        QString interval;
        BlueprintTradeMountMarketType marketType = BlueprintTradeMountMarketType::futures;
        QString symbol;
        // The app's market mode ("Spot"/"Futures") the subscription was taken in.
        QString marketMode;
    };

    std::shared_ptr<Run> makeRun(BlueprintTradeMountRuntimeMode mode);
    QCoro::Task<bool> failMount(QString mountId, QString message);
    void setSnapshot(const BlueprintTradeRuntimeSnapshot &snapshot);
    QCoro::Task<> executeOnce(QString mountId);
    void schedulePeriodic(const QString &mountId, qint64 cadenceMs);
    void scheduleDelayedFirst(const QString &mountId, qint64 cadenceMs);
    void attachChartWindowCandles(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding,
                                  BlueprintRuntimeState &state) const;
    void mergeEventsRoutedDuringTick(const QString &mountId, const BlueprintRuntimeState &before,
                                     BlueprintRuntimeState &next) const;
    void applyRuntimeConfigState(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding,
                                 BlueprintRuntimeState &state) const;
    void primeForStartupRestore(bool deferDecision, const BlueprintDocument &document,
                                const BlueprintMountRuntimeBinding &binding, BlueprintRuntimeState &state) const;
    void prepareRestoreOnStartDecision(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding,
                                       BlueprintRuntimeState &state) const;
    QString resolveRestoreOnStartDecision(const BlueprintTradeMount &mount,
                                          const BlueprintMountRuntimeBinding &binding) const;
    int suppressRestoreBarEventsForCurrentBucket(BlueprintRuntimeState &state) const;
    QCoro::Task<> recoverRunningMountsAfterWake(SystemPowerEvent event);
    // One order-free engine call that draws a restored mount's scene before its first tick.
    QCoro::Task<> executeStartupChartWarmup(QString mountId);
    QString resolveMountIdFromPayload(const QCborMap &payload) const;
    QString resolveMountIdFromClientOrderId(const QString &clientOrderId) const;
    QStringList resolvePositionEventMountIds(const OrderServiceRuntimeEvent &event, const QCborMap &payload) const;
    void routeEvent(const QString &mountId, QCborMap event, const QString &queueKey, const QString &logType);
    QCoro::Task<> persistRuntimeOrderEvent(OrderServiceRuntimeEvent event, QString mountId, QCborMap routed);
    QCoro::Task<> routeOrderEventFromDatabase(OrderServiceRuntimeEvent event, QCborMap payload);
    bool hasRunningMountForKlines(const QString &symbol, BlueprintTradeMountMarketType market) const;
    QCoro::Task<> releaseUnusedRetainedKlines();
    QCoro::Task<> releaseRetained(RetainedKlines record);
    void bindListeners();
    void rememberObservedAccount();

    BlueprintTradeMountService &m_mountService;
    Options m_options;
    BlueprintCompilerService m_compiler;
    BlueprintMountLog m_log;
    RxMap<QString, BlueprintTradeRuntimeSnapshot> m_snapshots;
    std::map<QString, std::unique_ptr<ClockDrivenTimer>> m_timers;
    QHash<QString, RuntimeEntry> m_runtimeEntries;
    QHash<QString, BlueprintRuntimeState> m_runtimeStates;
    QStringList m_runtimeStateOrder;
    QSet<QString> m_executing;
    QHash<QString, qint64> m_lastExecutionAtMs;
    // Bumped by every hot update, so a tick that overlapped one re-applies its keys.
    QHash<QString, quint64> m_configRevision;
    std::map<QString, RetainedKlines> m_retainedKlines;
    Subscription m_orderEvents;
    Subscription m_powerEvents;
    Subscription m_accountSwitch;
    Subscription m_klineReset;
    std::optional<qint64> m_lastSleepAtMs;
    QString m_observedAccountKey;
    QString m_observedAccountPlatform;
    quint64 m_nextGeneration = 1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
