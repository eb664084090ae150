#include "strategy/mounts/blueprint_live_runtime_manager.h"

#include "core/accounts/account_key_utils.h"
#include "core/orders/service/account_cache.h"
#include "core/shell/app_notification_service.h"
#include "core/storage/database_service.h"
#include "core/storage/secrets/master_key_provider.h"
#include "framework/completion_event.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_mount_scenes.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using testing_support::runTask;

namespace {

struct FakeAccounts : AccountCache {
    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return current; }
    RxList<QVariantMap> accounts;
    std::optional<QVariantMap> current;
};

QVariantMap account(const char *id, const char *name)
{
    return {{QStringLiteral("id"), QString::fromLatin1(id)},
            {QStringLiteral("name"), QString::fromLatin1(name)},
            {QStringLiteral("platform"), QStringLiteral("Binance")}};
}

// Candles at one price; a test may hold the next fetch until it opens the gate.
class GatedSource final : public BlueprintRuntimeMarketSource {
public:
    std::shared_ptr<CompletionEvent> gate;
    int fetches = 0;

    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &) override
    {
        return 30000.0;
    }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString, QString, int count) override
    {
        ++fetches;
        if (const std::shared_ptr<CompletionEvent> held = gate)
            co_await *held;
        co_return QList<KLineEntity>(count, KLineEntity{30000.0, 30000.0, 30000.0, 30000.0, 1.0, 0});
    }
};

class CountingGateway final : public BlueprintRuntimeLiveGateway {
public:
    int calls = 0;
    QCoro::Task<BlueprintRuntimeLiveOrderResult> submitLiveOrder(BlueprintRuntimeGatewayContext,
                                                                 BlueprintRuntimeLiveOrderSubmission) override
    {
        ++calls;
        co_return accepted();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> closeLivePosition(BlueprintRuntimeGatewayContext, QString, QString,
                                                                   double) override
    {
        ++calls;
        co_return accepted();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelLiveOrder(BlueprintRuntimeGatewayContext,
                                                                 BlueprintRuntimeLiveCancelTarget, QString,
                                                                 QString) override
    {
        ++calls;
        co_return accepted();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelAllLiveOrders(BlueprintRuntimeGatewayContext, QString,
                                                                     QString) override
    {
        ++calls;
        co_return accepted();
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> updateLivePositionTpSl(BlueprintRuntimeGatewayContext, QString,
                                                                        std::optional<double>, QString,
                                                                        std::optional<double>) override
    {
        ++calls;
        co_return accepted();
    }

private:
    static BlueprintRuntimeLiveOrderResult accepted()
    {
        return {true, QStringLiteral("LIVE_ACCEPTED"), QStringLiteral("ok"), QStringLiteral("req"), QCborValue()};
    }
};

class FakePower final : public BlueprintSystemPowerEvents {
public:
    Broadcast<SystemPowerEvent> events;
    Subscription listen(std::function<void(const SystemPowerEvent &)> listener) override
    {
        return events.listen(std::move(listener));
    }
};

struct ManagerFixture : ::testing::Test {
    ScopedFakeClock clock;
    QTemporaryDir dir;
    FakeAccounts *accounts = nullptr;
    std::shared_ptr<GatedSource> source = std::make_shared<GatedSource>();
    std::shared_ptr<CountingGateway> gateway = std::make_shared<CountingGateway>();
    std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
    std::unique_ptr<BlueprintTradeMountService> store;
    std::unique_ptr<BlueprintLiveRuntimeManager> manager;
    BlueprintDocument document = loadBlueprintFixture(QStringLiteral("valid_strategy"));

    void SetUp() override
    {
        useEnglishTexts();
        auto fake = std::make_unique<FakeAccounts>();
        accounts = fake.get();
        ServiceLocator::instance().put<AccountCache, FakeAccounts>(std::move(fake));
        accounts->accounts.set({account("7", "Main"), account("8", "Other")});
        accounts->current = account("7", "Main");
        makeManager();
    }
    void TearDown() override
    {
        manager.reset();
        store.reset();
        ServiceLocator::instance().reset();
    }

    void makeManager()
    {
        manager.reset();
        store = std::make_unique<BlueprintTradeMountService>(dir.path());
        manager = std::make_unique<BlueprintLiveRuntimeManager>(
            *store,
            BlueprintLiveRuntimeManager::Options{.gateway = gateway, .marketSource = source, .powerEvents = power});
        manager->onInit();
    }

    BlueprintTradeMount mount(const QString &id, bool live = false)
    {
        BlueprintTradeMount made;
        made.id = id;
        made.blueprintId = document.id();
        made.symbol = QStringLiteral("BTCUSDT");
        // The fixture exposes the kill switch without a value; the mount gives one.
        made.parameterValues.insert(QStringLiteral("n_risk::enabled"), false);
        made.runtimeMode = live ? BlueprintTradeMountRuntimeMode::live : BlueprintTradeMountRuntimeMode::paper;
        if (live) {
            made.accountKey = AccountKeyUtils::resolve(account("7", "Main"));
            made.accountPlatform = QStringLiteral("Binance");
            made.riskConfig.insert(QStringLiteral("liveConfirmed"), true);
        }
        return made;
    }

    QStringList logTypes(const QString &mountId) const
    {
        QFile file(QDir(dir.filePath(QStringLiteral("mount_logs")))
                       .filePath(BlueprintMountLog::safeFileName(mountId) + ".jsonl"));
        QStringList types;
        if (!file.open(QIODevice::ReadOnly))
            return types;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                types << BlueprintJson::decode(line).toMap().value(QStringLiteral("type")).toString();
        return types;
    }

    BlueprintTradeMountStatus storedStatus(const QString &mountId) const
    {
        for (const BlueprintTradeMount &stored : store->mounts().value())
            if (stored.id == mountId)
                return stored.status;
        return BlueprintTradeMountStatus::stopped;
    }
};

} // namespace

TEST(LiveRuntimeManagerRules, CadenceAndIntervals)
{
    using Mode = BlueprintTradeMountRuntimeMode;
    EXPECT_EQ(BlueprintLiveRuntimeManager::executionCadenceMs(Mode::paper, QStringLiteral("15m")), 60000);
    EXPECT_EQ(BlueprintLiveRuntimeManager::executionCadenceMs(Mode::live, QStringLiteral("15m")), 15000);
    EXPECT_EQ(BlueprintLiveRuntimeManager::executionCadenceMs(Mode::paper, QStringLiteral("3s")), 5000);
    EXPECT_EQ(BlueprintLiveRuntimeManager::executionCadenceMs(Mode::live, QStringLiteral("3s")), 3000);
    EXPECT_EQ(BlueprintLiveRuntimeManager::executionCadenceMs(Mode::live, QStringLiteral("5s")), 5000);
    EXPECT_EQ(BlueprintLiveRuntimeManager::intervalToMilliseconds(QStringLiteral("1H")), 60000); // case-sensitive
    EXPECT_EQ(BlueprintLiveRuntimeManager::intervalToMilliseconds(QStringLiteral("1M")), 2592000000LL);
    EXPECT_EQ(BlueprintLiveRuntimeManager::intervalToMilliseconds(QStringLiteral("4 h")), 14400000);
    EXPECT_EQ(BlueprintLiveRuntimeManager::normalizeEventTimeframe(QStringLiteral("15 m")), QStringLiteral("15m"));
    EXPECT_EQ(BlueprintLiveRuntimeManager::normalizeEventTimeframe(QStringLiteral("1H")), QStringLiteral("1h"));
    EXPECT_EQ(BlueprintLiveRuntimeManager::normalizeEventTimeframe(QStringLiteral("1M")), QStringLiteral("1M"));
    EXPECT_EQ(BlueprintLiveRuntimeManager::normalizeEventTimeframe(QString()), QStringLiteral("1m"));
}

TEST_F(ManagerFixture, StartTicksAndARestartStopsBeforeItStarts)
{
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("a/b c")))))
        << manager->runtimeSnapshots().value().value(QStringLiteral("a/b c")).lastError.toStdString();
    EXPECT_TRUE(manager->isRunning(QStringLiteral("a/b c")));
    EXPECT_EQ(storedStatus(QStringLiteral("a/b c")), BlueprintTradeMountStatus::running);
    EXPECT_EQ(manager->runtimeSnapshots().value().value(QStringLiteral("a/b c")).status,
              BlueprintTradeMountStatus::running);
    EXPECT_EQ(logTypes(QStringLiteral("a/b c")), (QStringList{"mount_stopped", "mount_started", "execution"}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("mount_logs/a_b_c.jsonl"))));

    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("a/b c")))));
    EXPECT_EQ(logTypes(QStringLiteral("a/b c")).mid(3), (QStringList{"mount_stopped", "mount_started", "execution"}));
    EXPECT_EQ(gateway->calls, 0); // paper mounts never reach the order path

    runTask(manager->stopMount(QStringLiteral("a/b c")));
    EXPECT_FALSE(manager->isRunning(QStringLiteral("a/b c")));
    EXPECT_EQ(storedStatus(QStringLiteral("a/b c")), BlueprintTradeMountStatus::stopped);
    const auto snapshot = manager->runtimeSnapshots().value().value(QStringLiteral("a/b c"));
    EXPECT_EQ(snapshot.status, BlueprintTradeMountStatus::stopped);
    EXPECT_TRUE(snapshot.chartVisualScene.isEmpty());
}

TEST_F(ManagerFixture, DelayedFirstTickThenEveryCadenceAndOverlappingFiringsSkipped)
{
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("m")), {.executeImmediately = false})));
    EXPECT_EQ(logTypes(QStringLiteral("m")).count(QStringLiteral("execution")), 0);
    clock.clock().advance(std::chrono::milliseconds(19999));
    EXPECT_EQ(logTypes(QStringLiteral("m")).count(QStringLiteral("execution")), 0);
    clock.clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing_support::waitUntil([&] { return logTypes(QStringLiteral("m")).count("execution") == 1; }));
    // The blueprint has no interval: "1m", so a paper mount ticks every 60 s.
    clock.clock().advance(std::chrono::seconds(60));
    ASSERT_TRUE(testing_support::waitUntil([&] { return logTypes(QStringLiteral("m")).count("execution") == 2; }));

    // A firing while the tick still waits for candles does nothing.
    source->gate = std::make_shared<CompletionEvent>();
    const int fetches = source->fetches;
    clock.clock().advance(std::chrono::seconds(60));
    clock.clock().advance(std::chrono::seconds(60));
    EXPECT_EQ(source->fetches, fetches + 1);
    source->gate->complete();
    source->gate.reset();
    ASSERT_TRUE(testing_support::waitUntil([&] { return logTypes(QStringLiteral("m")).count("execution") == 3; }));
}

TEST_F(ManagerFixture, AStopDuringATickSendsNothingMoreAndDropsItsResult)
{
    source->gate = std::make_shared<CompletionEvent>();
    bool started = false;
    auto starting = [&]() -> QCoro::Task<> {
        started = co_await manager->startMount(document, mount(QStringLiteral("live"), true));
    };
    auto running = starting();
    ASSERT_TRUE(testing_support::waitUntil([&] { return source->fetches > 0; }));
    const BlueprintRuntimeState before = manager->runtimeState(QStringLiteral("live"));
    runTask(manager->stopMount(QStringLiteral("live")));
    source->gate->complete();
    ASSERT_TRUE(testing_support::waitUntil([&] { return started; }));
    EXPECT_EQ(gateway->calls, 0);
    EXPECT_FALSE(manager->isRunning(QStringLiteral("live")));
    EXPECT_EQ(manager->runtimeState(QStringLiteral("live")), before);
    EXPECT_EQ(manager->runtimeSnapshots().value().value(QStringLiteral("live")).status,
              BlueprintTradeMountStatus::stopped);
    EXPECT_EQ(logTypes(QStringLiteral("live")).count(QStringLiteral("execution")), 0);

    // The same mount left running sends its order.
    source->gate.reset();
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("live"), true))));
    EXPECT_GT(gateway->calls, 0);
}

TEST_F(ManagerFixture, HotUpdateTakesParametersButNotANewSymbol)
{
    BlueprintTradeMount running = mount(QStringLiteral("h"));
    running.marketType = BlueprintTradeMountMarketType::futures;
    ASSERT_TRUE(runTask(manager->startMount(document, running)));
    running = store->mounts().value().at(0);
    running.parameterValues.insert(QStringLiteral("n_sma::period"), 5);
    running.riskConfig.insert(QStringLiteral("leverage"), 20);
    ASSERT_TRUE(runTask(manager->updateRunningMount(document, running)));
    const BlueprintRuntimeState state = manager->runtimeState(QStringLiteral("h"));
    EXPECT_EQ(state.value(QStringLiteral("context.leverage")).toInteger(), 20);
    EXPECT_EQ(state.value(QStringLiteral("risk.leverage")).toInteger(), 20);
    const QStringList types = logTypes(QStringLiteral("h"));
    EXPECT_EQ(types.mid(types.size() - 2), (QStringList{"mount_hot_updated", "execution"}));

    BlueprintTradeMount moved = running;
    moved.symbol = QStringLiteral("ETHUSDT");
    EXPECT_FALSE(runTask(manager->updateRunningMount(document, moved)));
    const BlueprintDocument edited = document.copyWith({.name = QStringLiteral("renamed")});
    EXPECT_FALSE(runTask(manager->updateRunningMount(edited, running)));
    runTask(manager->stopMount(QStringLiteral("h")));
    EXPECT_FALSE(runTask(manager->updateRunningMount(document, running)));
}

TEST_F(ManagerFixture, RestoreStartsRunningMountsWithoutTheirStartEvent)
{
    runTask(store->upsert(mount(QStringLiteral("paper")).copyWith({.status = BlueprintTradeMountStatus::running})));
    BlueprintTradeMount orphan =
        mount(QStringLiteral("orphan")).copyWith({.status = BlueprintTradeMountStatus::running});
    orphan.blueprintId = QStringLiteral("gone");
    runTask(store->upsert(orphan));
    runTask(store->upsert(mount(QStringLiteral("idle"))));
    makeManager(); // a new process: new store and manager over the same file

    runTask(manager->restoreRunningMounts({document}));
    EXPECT_TRUE(manager->isRunning(QStringLiteral("paper")));
    EXPECT_FALSE(manager->isRunning(QStringLiteral("idle")));
    const BlueprintRuntimeState state = manager->runtimeState(QStringLiteral("paper"));
    EXPECT_TRUE(state.value(QStringLiteral("event.start.fired")).isTrue());
    EXPECT_TRUE(state.value(QStringLiteral("runtime.restore.skipInitialOnStart")).isTrue());
    const qint64 bucket = clock.clock().nowMs() / 60000;
    EXPECT_EQ(state.value(QStringLiteral("event.bar.lastBucket.n_bar.1m")).toInteger(), bucket);
    EXPECT_EQ(logTypes(QStringLiteral("paper")), (QStringList{"restore_attempt", "mount_stopped", "mount_started"}));

    EXPECT_EQ(storedStatus(QStringLiteral("orphan")), BlueprintTradeMountStatus::error);
    EXPECT_EQ(manager->runtimeSnapshots().value().value(QStringLiteral("orphan")).lastError,
              QStringLiteral("The blueprint for this mount no longer exists"));
    EXPECT_EQ(logTypes(QStringLiteral("orphan")), QStringList{"restore_failed"});

    clock.clock().advance(std::chrono::seconds(20));
    ASSERT_TRUE(testing_support::waitUntil([&] { return logTypes(QStringLiteral("paper")).contains("execution"); }));
}

TEST_F(ManagerFixture, ChartsOfTheSymbolShowTheSceneOfItsRunningMount)
{
    QCborMap scene;
    scene.insert(QStringLiteral("marker"), QStringLiteral("kept"));
    runTask(store->upsert(mount(QStringLiteral("paper"))
                              .copyWith({.chartVisualScene = scene, .status = BlueprintTradeMountStatus::running})));
    makeManager();
    int changes = 0;
    const Subscription listening = manager->listenMountedChartScenes([&changes] { ++changes; });
    const QString key = AccountKeyUtils::resolve(accounts->current);

    runTask(manager->restoreRunningMounts({document}));
    EXPECT_GT(changes, 0);
    EXPECT_EQ(manager->mountedChartScene(QStringLiteral("btc-usdt"), QStringLiteral("Futures"), key), scene);
    EXPECT_TRUE(manager->mountedChartScene(QStringLiteral("BTCUSDT"), QStringLiteral("Spot"), key).isEmpty());
    EXPECT_TRUE(manager->mountedChartScene(QStringLiteral("ETHUSDT"), QStringLiteral("Futures"), key).isEmpty());

    const int beforeStop = changes;
    runTask(manager->stopMount(QStringLiteral("paper")));
    EXPECT_GT(changes, beforeStop);
    EXPECT_TRUE(manager->mountedChartScene(QStringLiteral("BTCUSDT"), QStringLiteral("Futures"), key).isEmpty());
}

TEST_F(ManagerFixture, LiveFuturesRestoreDecidesAtTheFirstTick)
{
    // Without an order service the start event stays suppressed.
    runTask(store->upsert(mount(QStringLiteral("lf"), true).copyWith({.status = BlueprintTradeMountStatus::running})));
    makeManager();
    runTask(manager->restoreRunningMounts({document}));
    EXPECT_TRUE(manager->runtimeState(QStringLiteral("lf"))
                    .value(QStringLiteral("runtime.restore.pendingOnStartDecision"))
                    .isTrue());
    clock.clock().advance(std::chrono::seconds(20));
    ASSERT_TRUE(testing_support::waitUntil([&] { return logTypes(QStringLiteral("lf")).contains("execution"); }));
    const BlueprintRuntimeState state = manager->runtimeState(QStringLiteral("lf"));
    EXPECT_EQ(state.value(QStringLiteral("runtime.restore.onStartDecision")).toString(),
              QStringLiteral("skip_order_service_unavailable"));
    EXPECT_EQ(state.value(QStringLiteral("runtime.restore.suppressedInitialBarEventCount")).toInteger(), 1);
}

TEST_F(ManagerFixture, OrderEventsReachTheirMountsQueues)
{
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("mountAbc123"), true))));
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("paperXyz")))));
    const QString liveKey = AccountKeyUtils::resolve(account("7", "Main"));
    const QString queue = QStringLiteral("event.queue.order_update");

    OrderServiceRuntimeEvent order;
    order.kind = OrderServiceRuntimeEventKind::orderUpdate;
    order.accountKey = liveKey;
    const QString clientId = *BlueprintRuntimeLiveOrderIds::buildClientOrderId(QStringLiteral("i1"),
                                                                               QStringLiteral("mountAbc123"), 7);
    order.payload = {{QStringLiteral("clientOrderId"), clientId.toUpper()},
                     {QStringLiteral("status"), QStringLiteral("new")}};
    const qint64 seqBefore =
        BlueprintMountEventRouting::queueSequence(manager->runtimeState(QStringLiteral("mountAbc123")), queue);
    manager->handleOrderServiceRuntimeEvent(order);
    BlueprintRuntimeState state = manager->runtimeState(QStringLiteral("mountAbc123"));
    QCborArray events = state.value(queue).toArray();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().toMap().value(QStringLiteral("mountId")).toString(), QStringLiteral("mountAbc123"));
    EXPECT_EQ(events.last().toMap().value(QStringLiteral("_seq")).toInteger(), seqBefore + 1);
    EXPECT_TRUE(logTypes(QStringLiteral("mountAbc123")).contains(QStringLiteral("order_event")));

    // Manual "lm_" ids never belong to a mount.
    order.payload = {{QStringLiteral("clientOrderId"), QStringLiteral("lm_otsl_ntabc123_x1")}};
    manager->handleOrderServiceRuntimeEvent(order);
    EXPECT_EQ(manager->runtimeState(QStringLiteral("mountAbc123")).value(queue).toArray().size(), events.size());

    // The 501st event drops the oldest.
    order.payload = {{QStringLiteral("mountId"), QStringLiteral("flood")}};
    for (int i = 0; i < 501; ++i)
        manager->handleOrderServiceRuntimeEvent(order);
    events = manager->runtimeState(QStringLiteral("flood")).value(queue).toArray();
    ASSERT_EQ(events.size(), 500);
    EXPECT_EQ(events.first().toMap().value(QStringLiteral("_seq")).toInteger(), 2);
    EXPECT_EQ(events.last().toMap().value(QStringLiteral("_seq")).toInteger(), 501);

    // Positions reach running live mounts of their account and symbol only.
    OrderServiceRuntimeEvent position;
    position.kind = OrderServiceRuntimeEventKind::positionUpdate;
    position.accountKey = liveKey;
    position.marketType = OrderMarketType::futures;
    position.payload = {{QStringLiteral("symbol"), QStringLiteral("BTC-USDT")}, {QStringLiteral("qty"), 1}};
    manager->handleOrderServiceRuntimeEvent(position);
    const auto routedPositions = [&](const QString &mountId) {
        int count = 0;
        for (const QCborValue &event :
             manager->runtimeState(mountId).value(QStringLiteral("event.queue.position_update")).toArray())
            count += event.toMap().value(QStringLiteral("eventKind")).toString() == u"positionUpdate";
        return count;
    };
    EXPECT_EQ(routedPositions(QStringLiteral("mountAbc123")), 1);
    EXPECT_EQ(routedPositions(QStringLiteral("paperXyz")), 0);
}

TEST_F(ManagerFixture, AccountSwitchStopsLiveMountsOfAnotherAccountOnly)
{
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("live"), true))));
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("paper")))));
    accounts->accounts.refresh(); // same account: nothing stops
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(manager->isRunning(QStringLiteral("live")));

    accounts->current = account("8", "Other");
    accounts->accounts.refresh();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !manager->isRunning(QStringLiteral("live")); }));
    EXPECT_TRUE(manager->isRunning(QStringLiteral("paper")));
    EXPECT_EQ(storedStatus(QStringLiteral("live")), BlueprintTradeMountStatus::stopped);
    // The stop's last line follows the file write of the stopped status.
    testing_support::waitUntil(
        [&] { return logTypes(QStringLiteral("live")).endsWith(QStringLiteral("mount_stopped")); });
    const QStringList types = logTypes(QStringLiteral("live"));
    EXPECT_EQ(types.mid(types.size() - 2), (QStringList{"mount_stopped_account_changed", "mount_stopped"}));
}

TEST_F(ManagerFixture, WakeTicksEveryRunningMountOnce)
{
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("one")))));
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("two")))));
    power->events.publish({SystemPowerEventKind::WillSleep, clock.clock().nowMs()});
    EXPECT_EQ(*manager->lastSleepAtMs(), clock.clock().nowMs());
    power->events.publish({SystemPowerEventKind::DidWake, clock.clock().nowMs() + 5000});
    for (const QString &id : {QStringLiteral("one"), QStringLiteral("two")}) {
        ASSERT_TRUE(testing_support::waitUntil([&] { return logTypes(id).count("execution") == 2; }));
        const QStringList types = logTypes(id);
        EXPECT_TRUE(types.contains(QStringLiteral("system_will_sleep")));
        EXPECT_EQ(types.count(QStringLiteral("system_did_wake_recover")), 1);
    }
}

TEST(MountLog, FileNamesAndArchive)
{
    EXPECT_EQ(BlueprintMountLog::safeFileName(QStringLiteral("a/b c")), QStringLiteral("a_b_c"));
    EXPECT_EQ(BlueprintMountLog::safeFileName(QString()), QStringLiteral("unknown"));
    EXPECT_EQ(BlueprintMountLog::safeFileName(QStringLiteral("../x")), QStringLiteral("___x"));

    ScopedFakeClock clock;
    QTemporaryDir dir;
    BlueprintMountLog log([&]() -> QCoro::Task<QString> { co_return dir.path(); });
    QCborMap payload;
    payload.insert(QStringLiteral("blob"), QString(1024 * 1024, QLatin1Char('x')));
    for (int i = 0; i < 5; ++i)
        log.append(QStringLiteral("m"), QStringLiteral("execution"), payload);
    ASSERT_TRUE(testing_support::waitUntil([&] { return QDir(dir.filePath("archive")).exists(); }));
    EXPECT_EQ(QDir(dir.filePath("archive")).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("m.jsonl")));
    log.append(QStringLiteral("m"), QStringLiteral("mount_stopped"), {});
    QFile fresh(dir.filePath("m.jsonl"));
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    const QCborMap line = BlueprintJson::decode(fresh.readAll().trimmed()).toMap();
    EXPECT_EQ(line.keys().size(), 4);
    EXPECT_EQ(line.keys().at(0).toString(), QStringLiteral("timeMs"));
    EXPECT_EQ(line.value(QStringLiteral("type")).toString(), QStringLiteral("mount_stopped"));
}

TEST(MountNotifications, TextsLevelsAndSilencedCloses)
{
    useEnglishTexts();
    EXPECT_EQ(BlueprintMountNotifications::formatNumber(1500.5), QStringLiteral("1500.5"));
    EXPECT_EQ(BlueprintMountNotifications::formatNumber(0.00012), QStringLiteral("0.00012"));
    EXPECT_EQ(BlueprintMountNotifications::formatNumber(42), QStringLiteral("42"));
    EXPECT_EQ(BlueprintMountNotifications::formatNumber(0), QStringLiteral("0"));

    BlueprintTradeMount mount;
    mount.id = QStringLiteral("m1");
    mount.symbol = QStringLiteral("BTCUSDT");
    mount.blueprintName = QStringLiteral("Grid");
    BlueprintRuntimeExecuteResult result;
    BlueprintRuntimeOrderIntent fill;
    fill.orderType = QStringLiteral("place_market");
    fill.side = QStringLiteral("BUY");
    fill.qty = 0.5;
    fill.fillPrice = 64250.5;
    fill.status = QStringLiteral("FILLED");
    BlueprintRuntimeOrderIntent skippedClose;
    skippedClose.orderType = QStringLiteral("close_position");
    skippedClose.status = QStringLiteral("SKIPPED");
    skippedClose.reason = QStringLiteral("runtime_gateway_no_position_to_close");
    result.orderIntents = {fill, skippedClose};
    BlueprintMountNotifications::publish(mount, result, {QStringLiteral("paper"), {}, QStringLiteral("1m")});
    const auto records = AppNotificationService::to().records.value();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().title, QStringLiteral("Blueprint open order succeeded"));
    EXPECT_EQ(records.first().message,
              QStringLiteral("BTCUSDT \u00B7 BUY \u00B7 Qty 0.5 \u00B7 Price 64250.5 \u00B7 Status FILLED"));
    EXPECT_EQ(records.first().source, QStringLiteral("Blueprint: Grid \u00B7 Mount: m1"));
    ServiceLocator::instance().reset();
}

TEST(MountScenes, ContentMergeAndRestoredOrders)
{
    EXPECT_FALSE(BlueprintMountScenes::hasContent(jsonMap(R"({"layers": []})")));
    EXPECT_TRUE(BlueprintMountScenes::hasContent(jsonMap(R"({"x": 1})")));
    const QCborMap merged = BlueprintMountScenes::merge(
        jsonMap(
            R"({"layers": [{"id": "plots", "nodes": [{"kind": "plot"}]}, {"id": "texts", "label": "T", "nodes": [{"kind": "plot", "id": 1}]}]})"),
        jsonMap(
            R"({"layers": [{"id": "texts", "label": "X", "nodes": [{"kind": "plot", "id": 2}]}, {"id": "fill", "nodes": [{"kind": "fill"}]}]})"));
    const QCborArray layers = merged.value(QStringLiteral("layers")).toArray();
    ASSERT_EQ(layers.size(), 3);
    EXPECT_EQ(layers.at(1).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("T"));
    EXPECT_EQ(layers.at(1).toMap().value(QStringLiteral("nodes")).toArray().size(), 2);
    EXPECT_EQ(layers.at(2).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("fill"));

    const QList<QVariantMap> orders{{{"orderType", "close_position"},
                                     {"status", "FILLED"},
                                     {"price", 100.0},
                                     {"side", "SELL"},
                                     {"updatedAtMs", 20}},
                                    {{"orderType", "place_market"},
                                     {"status", "FILLED"},
                                     {"price", 0},
                                     {"side", "SELL"},
                                     {"updatedAtMs", 0},
                                     {"createdAtMs", 10},
                                     {"rawJson", R"({"avgPrice": "99.5"})"}},
                                    {{"orderType", "place_market"},
                                     {"status", "LIVE_REJECTED"},
                                     {"price", 5.0},
                                     {"updatedAtMs", 30}}};
    const QCborMap scene = BlueprintMountScenes::restoredOrderPlotScene(QStringLiteral("m"), orders);
    const QCborArray items = scene.value(QStringLiteral("layers"))
                                 .toArray()
                                 .at(0)
                                 .toMap()
                                 .value(QStringLiteral("nodes"))
                                 .toArray()
                                 .at(0)
                                 .toMap()
                                 .value(QStringLiteral("items"))
                                 .toArray();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.at(0).toMap().value(QStringLiteral("value")).toDouble(), 99.5);
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Enter Short"));
    EXPECT_EQ(items.at(3).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("Exit Long"));
}

// Routing with the real live-order records in SQLite: an event routed by its
// client id is recorded, and a later event that names only the exchange order
// id finds its mount through that record.
TEST_F(ManagerFixture, OrderEventsAreRecordedAndRoutedBackThroughTheDatabase)
{
    QTemporaryDir folders;
    DatabaseOptions options;
    options.directory = AppDataDirectory(folders.filePath(QStringLiteral("base")), folders.path());
    options.templateFolder = QStringLiteral(OMBRIX_TEST_DATA_DIR "/config/templates");
    options.cipher = std::make_shared<CredentialCipher>(
        std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
    auto &database = ServiceLocator::instance().put<DatabaseService>(std::make_unique<DatabaseService>(options));
    runTask(database.init());
    ASSERT_TRUE(runTask(manager->startMount(document, mount(QStringLiteral("mountAbc123"), true))));
    const QString clientId = *BlueprintRuntimeLiveOrderIds::buildClientOrderId(QStringLiteral("i9"),
                                                                               QStringLiteral("mountAbc123"), 9);

    OrderServiceRuntimeEvent removed;
    removed.kind = OrderServiceRuntimeEventKind::orderRemoved;
    removed.platform = QStringLiteral("Binance");
    removed.accountKey = QStringLiteral("acc");
    removed.eventTimeMs = clock.clock().nowMs();
    removed.payload = {{QStringLiteral("clientOrderId"), clientId},
                       {QStringLiteral("orderId"), QStringLiteral("ex-77")},
                       {QStringLiteral("symbol"), QStringLiteral("BTC-USDT")},
                       {QStringLiteral("price"), QStringLiteral("30000.5")}};
    manager->handleOrderServiceRuntimeEvent(removed);
    QList<QVariantMap> rows;
    ASSERT_TRUE(testing_support::waitUntil([&] {
        rows = runTask(database.getBlueprintLiveOrders(QStringLiteral("mountAbc123")));
        return !rows.isEmpty();
    }));
    EXPECT_EQ(rows.first().value(QStringLiteral("status")).toString(), QStringLiteral("LIVE_REMOVED"));
    EXPECT_EQ(rows.first().value(QStringLiteral("clientOrderId")).toString(), clientId);

    OrderServiceRuntimeEvent update = removed;
    update.kind = OrderServiceRuntimeEventKind::orderUpdate;
    update.payload = {{QStringLiteral("orderId"), QStringLiteral("ex-77")},
                      {QStringLiteral("status"), QStringLiteral("filled")}};
    manager->handleOrderServiceRuntimeEvent(update);
    const auto routedByDatabase = [&] {
        for (const QCborValue &event : manager->runtimeState(QStringLiteral("mountAbc123"))
                                           .value(QStringLiteral("event.queue.order_update"))
                                           .toArray())
            if (event.toMap().value(QStringLiteral("clientOrderId")).toString() == clientId
                && event.toMap().value(QStringLiteral("eventKind")).toString() == u"orderUpdate")
                return true;
        return false;
    };
    ASSERT_TRUE(testing_support::waitUntil(routedByDatabase));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        rows = runTask(database.getBlueprintLiveOrders(QStringLiteral("mountAbc123")));
        return !rows.isEmpty() && rows.first().value(QStringLiteral("status")).toString() == u"FILLED";
    }));
}
