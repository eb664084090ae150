#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/task_runner.h"

#include <QCryptographicHash>

using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

QVariantMap orderRow(const QString &orderId, const QString &symbol = QStringLiteral("BTCUSDT"))
{
    return {{QStringLiteral("orderId"), orderId},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("side"), QStringLiteral("BUY")},
            {QStringLiteral("type"), QStringLiteral("LIMIT")},
            {QStringLiteral("price"), 100.0}};
}

QVariantMap positionRow(const QString &symbol, const QString &side = QStringLiteral("BUY"), double qty = 1.0)
{
    return {{QStringLiteral("symbol"), symbol},
            {QStringLiteral("side"), side},
            {QStringLiteral("positionSide"),
             side == QLatin1String("BUY") ? QStringLiteral("LONG") : QStringLiteral("SHORT")},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("openAvgPrice"), 100.0}};
}

class OrderRefreshTest : public OrderServiceFixture {
protected:
    ScriptedExchangeService &exchange(const QString &platform)
    {
        if (auto *found = ServiceLocator::instance().find<TradePlatformService>(platform))
            return static_cast<ScriptedExchangeService &>(*found);
        return static_cast<ScriptedExchangeService &>(
            ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>(platform),
                                                                 {.tag = platform}));
    }

    // Registers an account and its exchange; returns its account key.
    QString addAccount(const QString &id, const QString &platform)
    {
        QVariantMap row = account(id, platform);
        row.insert(QStringLiteral("status"), QStringLiteral("1"));
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(row); });
        exchange(platform);
        return QStringLiteral("id:") + id;
    }

    OrderAccount orderAccount(const QString &key) { return service->toOrderAccount(key, *service->findAccount(key)); }

    void refresh(const QString &key, bool futures, OrderService::RefreshOptions options = {})
    {
        runTask(service->refresher().refreshOrdersForAccount(orderAccount(key), futures, options));
    }

    // Puts rows into a list as the account's own.
    void seed(OrderListKind list, const QString &key, const QList<QVariantMap> &rows)
    {
        service->replaceByAccount(list, key, OrderRowIdentity::decorateOrders(rows, key, key, platformOf(key)));
    }

    QString platformOf(const QString &key)
    {
        return service->findAccount(key)->value(QStringLiteral("platform")).toString();
    }

    qsizetype countOf(OrderListKind list, const QString &key)
    {
        return service->currentAccountOrders(list, key).size();
    }

    bool idle() { return service->refresher().runningRefreshCount() == 0; }
};

TEST_F(OrderRefreshTest, AtMostThreeQueuedRefreshesRunAtOnce)
{
    const auto gate = std::make_shared<AsyncEvent>();
    std::vector<QCoro::Task<>> tasks;
    for (const char *id : {"a", "b", "c", "d"}) {
        const QString key = addAccount(QLatin1String(id), QStringLiteral("Binance"));
        exchange(QStringLiteral("Binance")).answers[QStringLiteral("positions")].gate = gate;
        tasks.push_back(service->refresher().refreshOrdersForAccount(orderAccount(key), true));
    }
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 3; }));
    EXPECT_EQ(service->refresher().runningRefreshCount(), 3);

    // A refresh after an order action is not held back by the limit.
    OrderService::RefreshOptions bypass;
    bypass.bypassGlobalLimiter = true;
    const QString fifth = addAccount(QStringLiteral("e"), QStringLiteral("Binance"));
    tasks.push_back(service->refresher().refreshOrdersForAccount(orderAccount(fifth), true, bypass));
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 4; }));
    EXPECT_EQ(service->refresher().runningRefreshCount(), 3);

    gate->set();
    for (QCoro::Task<> &task : tasks)
        runTask(std::move(task));
    EXPECT_EQ(binance.calls.value(QStringLiteral("positions")), 5);
    EXPECT_TRUE(idle());
}

TEST_F(OrderRefreshTest, DemandsWaitingForOneAccountMergeIntoOneFollowUp)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    const auto gate = std::make_shared<AsyncEvent>();
    binance.answers[QStringLiteral("positions")].gate = gate;

    OrderService::RefreshOptions first;
    first.skipOpenOrders = true;
    first.includeHistory = false;
    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(service->refresher().refreshOrdersForAccount(orderAccount(key), true, first));
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 1; }));

    OrderService::RefreshOptions skipAll = first;
    skipAll.skipPositions = true;
    OrderService::RefreshOptions openOrdersOnly;
    openOrdersOnly.skipPositions = true;
    openOrdersOnly.includeHistory = false;
    openOrdersOnly.allowEmptyOpenOrders = true;
    OrderService::RefreshOptions positionsOnly = first;
    tasks.push_back(service->refresher().refreshOrdersForAccount(orderAccount(key), true, skipAll));
    tasks.push_back(service->refresher().refreshOrdersForAccount(orderAccount(key), true, openOrdersOnly));
    tasks.push_back(service->refresher().refreshOrdersForAccount(orderAccount(key), true, positionsOnly));
    gate->set();
    for (QCoro::Task<> &task : tasks)
        runTask(std::move(task));

    // One follow-up fetching what any of the three wanted.
    EXPECT_EQ(binance.calls.value(QStringLiteral("positions")), 2);
    EXPECT_EQ(binance.calls.value(QStringLiteral("openOrders")), 1);
    EXPECT_EQ(binance.calls.value(QStringLiteral("history")), 0);
}

// An empty futures snapshot is no proof on any exchange, whenever the
// account stream last moved: only a caller asking for an empty list clears.
TEST_F(OrderRefreshTest, AnEmptyFuturesOpenOrderSnapshotKeepsRowsUnlessTheCallerSaysOtherwise)
{
    struct Case {
        const char *platform;
        std::optional<qint64> streamPatchAgoMs;
        bool allowEmpty;
        bool kept;
    };
    const Case cases[] = {
        {"Binance", std::nullopt, false, true},
        {"Binance", std::nullopt, true, false},
        {"OKX", std::nullopt, false, true},
        {"OKX", 5000, false, true},
        {"OKX", 13000, false, true},
        {"OKX", std::nullopt, true, false},
        {"Bitget", std::nullopt, false, true},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(QStringLiteral("%1 ws=%2 allowEmpty=%3")
                         .arg(QLatin1String(test.platform))
                         .arg(test.streamPatchAgoMs.value_or(-1))
                         .arg(test.allowEmpty)
                         .toStdString());
        const QString key = addAccount(QStringLiteral("acc%1").arg(index++), QLatin1String(test.platform));
        seed(OrderListKind::futuresOpenOrders, key, {orderRow(QStringLiteral("1")), orderRow(QStringLiteral("2"))});
        if (test.streamPatchAgoMs) {
            service
                ->wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, key,
                                         service->currentAccountOrders(OrderListKind::futuresOpenOrders, key).first());
            clock->advance(std::chrono::milliseconds(*test.streamPatchAgoMs));
        }
        OrderService::RefreshOptions options;
        options.skipPositions = true;
        options.includeHistory = false;
        options.allowEmptyOpenOrders = test.allowEmpty;
        refresh(key, true, options);
        EXPECT_EQ(countOf(OrderListKind::futuresOpenOrders, key), test.kept ? 2 : 0);
    }
}

TEST_F(OrderRefreshTest, AnEmptyPositionSnapshotClearsOnlyWhereTheExchangeReportsReliably)
{
    struct Case {
        const char *platform;
        bool skipOpenOrders;
        bool allowEmptyPositions;
        bool kept;
    };
    const Case cases[] = {
        {"Binance", false, false, false},
        {"Binance", true, false, true},
        {"Binance", true, true, false},
        {"Bitget", false, false, true},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.platform);
        const QString key = addAccount(QStringLiteral("p%1").arg(index++), QLatin1String(test.platform));
        seed(OrderListKind::futuresPositions, key, {positionRow(QStringLiteral("BTCUSDT"))});
        OrderService::RefreshOptions options;
        options.skipOpenOrders = test.skipOpenOrders;
        options.allowEmptyPositions = test.allowEmptyPositions;
        refresh(key, true, options);
        EXPECT_EQ(countOf(OrderListKind::futuresPositions, key), test.kept ? 1 : 0);
    }
}

TEST_F(OrderRefreshTest, BybitSpotIgnoresOneEmptySnapshotAndClearsOnTheSecond)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("ByBit"));
    seed(OrderListKind::spotOpenOrders, key, {orderRow(QStringLiteral("1"))});
    OrderService::RefreshOptions options;
    options.includeHistory = false;
    DebugCapture debug;
    refresh(key, false, options);
    EXPECT_EQ(countOf(OrderListKind::spotOpenOrders, key), 1);
    EXPECT_TRUE(debug.contains(
        QStringLiteral("[Bybit][spot][empty-snapshot-guard] accountKey=id:a streak=1 action=keep-current")));
    refresh(key, false, options);
    EXPECT_EQ(countOf(OrderListKind::spotOpenOrders, key), 0);
}

TEST_F(OrderRefreshTest, ASpotRefreshFiltersHistoryEnrichesFillsAndKeepsAFailedList)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Bitget"));
    ScriptedExchangeService &bitget = exchange(QStringLiteral("Bitget"));
    QVariantMap filled = orderRow(QStringLiteral("1"));
    filled.insert(QStringLiteral("status"), QStringLiteral("FILLED"));
    QVariantMap stillNew = orderRow(QStringLiteral("2"));
    stillNew.insert(QStringLiteral("status"), QStringLiteral("new"));
    bitget.answers[QStringLiteral("spotHistory")].rows = {filled, stillNew};
    bitget.answers[QStringLiteral("spotTrades")].rows = {
        {{QStringLiteral("orderId"), QStringLiteral("1")}, {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}}};
    seed(OrderListKind::spotOpenOrders, key, {orderRow(QStringLiteral("3"))});

    refresh(key, false);
    // Bitget's empty open-order snapshot is taken for a gap.
    EXPECT_EQ(countOf(OrderListKind::spotOpenOrders, key), 1);
    const QList<QVariantMap> history = service->currentAccountOrders(OrderListKind::spotOrderHistory, key);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().value(QStringLiteral("orderId")), QStringLiteral("1"));
    const QList<QVariantMap> fills = service->currentAccountOrders(OrderListKind::spotTradeHistory, key);
    ASSERT_EQ(fills.size(), 1);
    EXPECT_EQ(fills.first().value(QStringLiteral("side")), QStringLiteral("BUY"));
    EXPECT_EQ(fills.first().value(QStringLiteral("accountKey")), key);

    bitget.answers[QStringLiteral("spotTrades")] = {{}, QStringLiteral("timeout"), std::nullopt, nullptr};
    bitget.answers[QStringLiteral("spotHistory")].rows = {};
    refresh(key, false);
    EXPECT_EQ(countOf(OrderListKind::spotTradeHistory, key), 1);
    EXPECT_EQ(countOf(OrderListKind::spotOrderHistory, key), 0);
}

TEST_F(OrderRefreshTest, ASnapshotMergesIntoOrdersTheStreamPatchedAMomentAgo)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    binance.answers[QStringLiteral("openOrders")].rows = {orderRow(QStringLiteral("1"))};
    seed(OrderListKind::futuresOpenOrders, key, {orderRow(QStringLiteral("1"))});
    // The stream reports an order the snapshot does not show yet.
    service->wsUpsertOrderByAccount(
        OrderListKind::futuresOpenOrders, key,
        OrderRowIdentity::decorateOrders({orderRow(QStringLiteral("2"))}, key, key, QStringLiteral("Binance")).first());
    OrderService::RefreshOptions options;
    options.skipPositions = true;
    options.includeHistory = false;
    clock->advance(11s);
    refresh(key, true, options);
    EXPECT_EQ(countOf(OrderListKind::futuresOpenOrders, key), 2);
    clock->advance(2s);
    refresh(key, true, options);
    EXPECT_EQ(countOf(OrderListKind::futuresOpenOrders, key), 1);
}

TEST_F(OrderRefreshTest, AFailedFetchOfAnyKindKeepsTheRowsOfItsList)
{
    struct Case {
        const char *name;
        ScriptedExchangeService::Answer answer;
    };
    const Case cases[] = {
        {"http-429", {{}, QStringLiteral("HTTP status 429"), 429, nullptr}},
        {"parse-error", {{}, QStringLiteral("unexpected token"), std::nullopt, nullptr}},
        {"status-0", {{}, std::nullopt, 0, nullptr}},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString key = addAccount(QStringLiteral("f%1").arg(index++), QStringLiteral("Binance"));
        ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
        binance.answers.clear();
        for (const char *fetch : {"positions", "history", "positionHistory"})
            binance.answers.insert(QLatin1String(fetch), test.answer);
        QVariantMap takeProfit = orderRow(QStringLiteral("9"));
        takeProfit.insert(QStringLiteral("reduceOnly"), true);
        takeProfit.insert(QStringLiteral("side"), QStringLiteral("SELL"));
        takeProfit.insert(QStringLiteral("takeProfitPrice"), 130.0);
        binance.answers[QStringLiteral("openOrders")].rows = {takeProfit};
        seed(OrderListKind::futuresPositions, key, {positionRow(QStringLiteral("BTCUSDT"))});
        seed(OrderListKind::futuresOrderHistory, key, {orderRow(QStringLiteral("7"))});

        refresh(key, true);
        const QList<QVariantMap> positions = service->currentAccountOrders(OrderListKind::futuresPositions, key);
        ASSERT_EQ(positions.size(), 1);
        // The kept position takes its take-profit from the fresh open orders.
        EXPECT_EQ(positions.first().value(QStringLiteral("takeProfitPrice")).toDouble(), 130.0);
        EXPECT_EQ(countOf(OrderListKind::futuresOrderHistory, key), 1);
        EXPECT_EQ(countOf(OrderListKind::futuresOpenOrders, key), 1);
    }
}

TEST_F(OrderRefreshTest, AStreamPositionPatchNewerThanTheRefreshWinsInBothStages)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    const auto gate = std::make_shared<AsyncEvent>();
    binance.answers[QStringLiteral("positions")] = {{positionRow(QStringLiteral("ETHUSDT"))}, {}, {}, gate};
    seed(OrderListKind::futuresPositions, key, {positionRow(QStringLiteral("BTCUSDT"))});
    DebugCapture debug;
    QCoro::Task<> running = service->refresher().refreshOrdersForAccount(orderAccount(key), true);
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 1; }));
    clock->advance(5ms);
    service->wsMarkPositionUpdated(key);
    gate->set();
    runTask(std::move(running));

    const QList<QVariantMap> positions = service->currentAccountOrders(OrderListKind::futuresPositions, key);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions.first().value(QStringLiteral("symbol")), QStringLiteral("BTCUSDT"));
    EXPECT_TRUE(debug.contains(QStringLiteral("source=refresh.stage1")));
    EXPECT_TRUE(debug.contains(QStringLiteral("source=refresh.stage2")));
}

TEST_F(OrderRefreshTest, AnAccountWithoutKeyQueuesUnderAHashOfItsApiKey)
{
    OrderAccount account;
    account.platform = QStringLiteral("Binance");
    account.apiKey = SecretText(QStringLiteral(" my-api-key "));
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash("my-api-key", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(OrderRefresher::refreshTaskKey(account, true), QStringLiteral("BINANCE::") + hash + QStringLiteral("|F"));
    EXPECT_FALSE(OrderRefresher::refreshTaskKey(account, false).contains(QStringLiteral("my-api-key")));
    account.accountKey = QStringLiteral(" id:1 ");
    EXPECT_EQ(OrderRefresher::refreshTaskKey(account, false), QStringLiteral("id:1|S"));
}

// The probe travels from the refresh through the exchange service into the
// HTTP client; the harness answers as a troubled exchange would.
class OrderRefreshProbeTest : public OrderRefreshTest {
protected:
    void SetUp() override
    {
        OrderRefreshTest::SetUp();
        ASSERT_TRUE(server.start());
        runTask(http->init());
        key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
        ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
        binance.http = http.get();
        binance.positionsUrl = server.baseUrl() + QStringLiteral("/fapi/v3/positionRisk");
        seed(OrderListKind::futuresPositions, key, {positionRow(QStringLiteral("BTCUSDT"))});
    }

    // Refreshes, moving the fake clock over the client's retry waits.
    void refreshAdvancing()
    {
        OrderService::RefreshOptions options;
        options.includeHistory = false;
        network_test::runAdvancing(
            [](OrderService *service, OrderAccount account, OrderService::RefreshOptions options) -> QCoro::Task<bool> {
                co_await service->refresher().refreshOrdersForAccount(account, true, options);
                co_return true;
            }(service, orderAccount(key), options),
            *clock);
    }

    // Goes before the services' last turn, which ends the calls it leaves.
    void TearDown() override
    {
        http.reset();
        OrderRefreshTest::TearDown();
    }

    FakeHttpServer server;
    std::shared_ptr<network_test::ProxyInputs> inputs = std::make_shared<network_test::ProxyInputs>();
    std::unique_ptr<HttpService> http = std::make_unique<HttpService>(network_test::resolverFor(inputs));
    QString key;
};

TEST_F(OrderRefreshProbeTest, AnErrorStatusOrADroppedConnectionKeepsThePositionsAndIsNamed)
{
    struct Case {
        ScriptedHttpReply reply;
        const char *logged;
    };
    const Case cases[] = {
        {ScriptedHttpReply::json(R"({"code":-1003,"msg":"Too many requests"})", 429),
         "[OrderService][BINANCE::id:a::futures:positions] 由于 HTTP 状态错误(429)，跳过清空旧数据"},
        {ScriptedHttpReply::drop(),
         "[OrderService][BINANCE::id:a::futures:positions] 命中 HTTP 状态错误(0)，本轮保留旧数据"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.logged);
        server.route("GET", "/fapi/v3/positionRisk", test.reply);
        DebugCapture debug;
        refreshAdvancing();
        EXPECT_EQ(countOf(OrderListKind::futuresPositions, key), 1);
        EXPECT_TRUE(debug.contains(QString::fromUtf8(test.logged)));
    }
}

TEST_F(OrderRefreshProbeTest, AStalledExchangeTimesOutAndKeepsThePositions)
{
    server.route("GET", "/fapi/v3/positionRisk", ScriptedHttpReply::stall());
    OrderService::RefreshOptions options;
    options.includeHistory = false;
    QCoro::Task<> running = service->refresher().refreshOrdersForAccount(orderAccount(key), true, options);
    ASSERT_TRUE(waitUntil([&] { return server.countOf("/fapi/v3/positionRisk") == 1; }));
    clock->advance(30s);
    runTask(std::move(running));
    EXPECT_EQ(countOf(OrderListKind::futuresPositions, key), 1);
    EXPECT_TRUE(idle());
}

TEST_F(OrderRefreshProbeTest, AHealthyAnswerReplacesThePositions)
{
    server.route("GET", "/fapi/v3/positionRisk",
                 ScriptedHttpReply::json(R"([{"symbol":"ETHUSDT","side":"SELL","qty":2,"openAvgPrice":100}])"));
    refreshAdvancing();
    const QList<QVariantMap> positions = service->currentAccountOrders(OrderListKind::futuresPositions, key);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions.first().value(QStringLiteral("symbol")), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(clock->pendingCount(), 0u) << "the answered fetch left its time-out waiting";
}

class OrderStreamEntryTest : public OrderRefreshTest {
protected:
    void SetUp() override
    {
        OrderRefreshTest::SetUp();
        subscription = service->runtimeEventStream().listen(
            [this](const OrderServiceRuntimeEvent &event) { events.append(event); });
    }

    QList<OrderServiceRuntimeEvent> events;
    Subscription subscription;
};

TEST_F(OrderStreamEntryTest, ScheduledSnapshotRefreshesCoalesceIntoOneFollowUp)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    const auto gate = std::make_shared<AsyncEvent>();
    binance.answers[QStringLiteral("positions")].gate = gate;
    for (int i = 0; i < 10; ++i)
        service->refresher().scheduleFuturesSnapshotRefresh(key);
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 1; }));
    gate->set();
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 2 && idle(); }));
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(binance.calls.value(QStringLiteral("positions")), 2);
    EXPECT_EQ(binance.calls.value(QStringLiteral("openOrders")), 0);
}

TEST_F(OrderStreamEntryTest, AFollowUpCarriesAnAllowEmptyRequestMadeWhileInFlight)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    seed(OrderListKind::futuresPositions, key, {positionRow(QStringLiteral("BTCUSDT"))});
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    const auto gate = std::make_shared<AsyncEvent>();
    binance.answers[QStringLiteral("positions")].gate = gate;
    service->refresher().scheduleFuturesSnapshotRefresh(key, true, false);
    service->refresher().scheduleFuturesSnapshotRefresh(key, true, true);   // remembered
    service->refresher().scheduleFuturesSnapshotRefresh(key, false, false); // asks for the follow-up
    gate->set();
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 1 && idle(); }));
    waitUntil([] { return false; }, 50ms);
    // The follow-up allowed an empty snapshot: the position is gone.
    EXPECT_EQ(binance.calls.value(QStringLiteral("positions")), 1);
    EXPECT_EQ(countOf(OrderListKind::futuresPositions, key), 0);
}

TEST_F(OrderStreamEntryTest, AnOpenOrderRefreshInFlightRunsAgainOnlyForAnAllowEmptyRequest)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    seed(OrderListKind::futuresOpenOrders, key, {orderRow(QStringLiteral("1"))});
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    const auto gate = std::make_shared<AsyncEvent>();
    binance.answers[QStringLiteral("openOrders")].gate = gate;
    service->refresher().scheduleFuturesOpenOrdersRefresh(key);
    service->refresher().scheduleFuturesOpenOrdersRefresh(key); // dropped
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("openOrders")) == 1; }));
    service->refresher().scheduleFuturesOpenOrdersRefresh(key, true);
    gate->set();
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("openOrders")) == 2 && idle(); }));
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(binance.calls.value(QStringLiteral("openOrders")), 2);
    EXPECT_EQ(countOf(OrderListKind::futuresOpenOrders, key), 0);
    EXPECT_EQ(binance.calls.value(QStringLiteral("positions")), 0);
}

TEST_F(OrderStreamEntryTest, AFastPositionRefreshRunsOnceAndYieldsToANewerStreamPatch)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    seed(OrderListKind::futuresPositions, key, {positionRow(QStringLiteral("BTCUSDT"))});
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    const auto gate = std::make_shared<AsyncEvent>();
    binance.answers[QStringLiteral("positions")] = {{positionRow(QStringLiteral("ETHUSDT"))}, {}, {}, gate};
    service->refresher().scheduleFuturesPositionFastRefresh(key);
    service->refresher().scheduleFuturesPositionFastRefresh(key); // dropped, no follow-up
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 1; }));
    clock->advance(1ms);
    service->wsMarkPositionUpdated(key);
    gate->set();
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(binance.calls.value(QStringLiteral("positions")), 1);
    EXPECT_EQ(
        service->currentAccountOrders(OrderListKind::futuresPositions, key).first().value(QStringLiteral("symbol")),
        QStringLiteral("BTCUSDT"));

    // Without a newer patch the fast refresh replaces the positions.
    service->refresher().scheduleFuturesPositionFastRefresh(key);
    ASSERT_TRUE(waitUntil([&] { return binance.calls.value(QStringLiteral("positions")) == 2; }));
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(
        service->currentAccountOrders(OrderListKind::futuresPositions, key).first().value(QStringLiteral("symbol")),
        QStringLiteral("ETHUSDT"));
    // Unknown accounts do nothing.
    service->refresher().scheduleFuturesPositionFastRefresh(QStringLiteral("id:nobody"));
    service->refresher().scheduleFuturesSnapshotRefresh(QStringLiteral("id:nobody"));
    EXPECT_TRUE(idle());
}

TEST_F(OrderStreamEntryTest, UserStreamMessagesReachTheExchangeAndTheRuntimeStream)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    ScriptedExchangeService &binance = exchange(QStringLiteral("Binance"));
    service->ingestUserWsEvent(key, QStringLiteral("pong"), true, QStringLiteral("Binance"));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(binance.userEvents.size(), 1);
    EXPECT_EQ(events.first().kind, OrderServiceRuntimeEventKind::rawUserWs);
    EXPECT_EQ(events.first().payload, (QVariantMap{{QStringLiteral("raw"), QStringLiteral("pong")},
                                                   {QStringLiteral("platform"), QStringLiteral("Binance")},
                                                   {QStringLiteral("accountKey"), key},
                                                   {QStringLiteral("marketType"), QStringLiteral("futures")}}));

    binance.failUserEvents = true;
    DebugCapture debug;
    service->ingestUserWsEvent(key, QVariantMap{{QStringLiteral("e"), QStringLiteral("ORDER_TRADE_UPDATE")}}, true,
                               QStringLiteral("Binance"));
    service->ingestUserWsEvent(key, QStringLiteral("x"), true, QStringLiteral("Kraken"));
    waitUntil([] { return false; }, 30ms);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(debug.lines().filter(QStringLiteral("[OrderService] 处理用户 WS 事件失败: ")).size(), 2);
}

TEST_F(OrderStreamEntryTest, StreamSnapshotsEmitOneEventPerRowByList)
{
    const QString key = QStringLiteral("id:a");
    const QList<QVariantMap> rows = service->wsDecorateOrders({orderRow(QStringLiteral("1")),
                                                               orderRow(QStringLiteral("2"))},
                                                              key, service->wsResolveAccountLabel(key),
                                                              QStringLiteral("Binance"));
    service->wsReplaceByAccount(OrderListKind::futuresPositions, key, {positionRow(QStringLiteral("BTCUSDT"))});
    service->wsReplaceByAccount(OrderListKind::spotOpenOrders, key, rows);
    service->wsReplaceByAccount(OrderListKind::spotTradeHistory, key, rows);
    service->wsReplaceByAccount(OrderListKind::futuresPositionHistory, key, rows);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 5; }));
    waitUntil([] { return false; }, 20ms);
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(events[0].kind, OrderServiceRuntimeEventKind::positionUpdate);
    EXPECT_EQ(events[1].kind, OrderServiceRuntimeEventKind::orderSnapshot);
    EXPECT_EQ(events[1].marketType, OrderMarketType::spot);
    EXPECT_EQ(events[3].kind, OrderServiceRuntimeEventKind::tradeUpdate);
    EXPECT_EQ(countOf(OrderListKind::futuresPositionHistory, key), 2);
    EXPECT_EQ(service->lastWsPositionUpdateAtMs(key), clock->nowMs());
}

TEST_F(OrderStreamEntryTest, StreamTimeStampsFollowTheirKeys)
{
    service->wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, QString(), orderRow(QStringLiteral("1")));
    EXPECT_EQ(service->lastWsOpenOrderUpdateAtMs(QString()), clock->nowMs());
    service->wsMarkPositionUpdated(QString());
    EXPECT_EQ(service->lastWsPositionUpdateAtMs(QString()), 0);
    service->wsUpsertOrderByAccount(OrderListKind::futuresOrderHistory, QStringLiteral("id:a"),
                                    orderRow(QStringLiteral("2")));
    EXPECT_EQ(service->lastWsOpenOrderUpdateAtMs(QStringLiteral("id:a")), 0);
}

// A strategy order that filled while the user stream was down is told once
// from the lists the refresh after the reconnect reads, on either market of
// any exchange: from its open row while part of it stands, else from one read
// of the order history. The stream's own events of that fill, arriving after
// all, are not told again; a later fill is.
TEST_F(OrderStreamEntryTest, AStrategyFillTheStreamMissedIsToldOnceFromTheRefresh)
{
    struct Case {
        bool futures;
        bool stillOpen; // partly filled and still listed, else filled and gone
    };
    int round = 0;
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << (c.futures ? "futures" : "spot") << (c.stillOpen ? " part" : " all"));
        const QString id = QString::number(++round);
        const QString key = addAccount(id, QStringLiteral("Bitget"));
        const OrderMarketType market = c.futures ? OrderMarketType::futures : OrderMarketType::spot;
        auto adapter = std::make_shared<FakeOrderAdapter>(QStringLiteral("Bitget"));
        adapter->reply = [id](const OrderRequest &) {
            return OrderResult::ok(QStringLiteral("Bitget"), QVariantMap{{"orderId", "ex-" + id}}, "req-" + id);
        };
        service->registerAdapter(adapter, market);
        OrderRequest::Fields fields;
        fields.platform = QStringLiteral("Bitget");
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.quantity = 1;
        fields.price = 100.0;
        fields.clientOrderId = "cid-" + id;
        fields.extra = {{"mountId", "mount-" + id}};
        ASSERT_TRUE(runTask(service->submitOrder(orderAccount(key), OrderRequest(fields))).success);
        QVariantMap row = orderRow("ex-" + id);
        row.insert(QStringLiteral("clientOrderId"), "cid-" + id);
        row.insert(QStringLiteral("status"), QStringLiteral("live"));
        const OrderListKind openList = c.futures ? OrderListKind::futuresOpenOrders : OrderListKind::spotOpenOrders;
        seed(openList, key, {row});

        QVariantMap seen = row;
        seen.insert(QStringLiteral("status"),
                    c.stillOpen ? QStringLiteral("partially_filled") : QStringLiteral("filled"));
        seen.insert(QStringLiteral("filledQty"), c.stillOpen ? 0.4 : 1.0);
        ScriptedExchangeService &bitget = exchange(QStringLiteral("Bitget"));
        const QString open = c.futures ? QStringLiteral("openOrders") : QStringLiteral("spotOpenOrders");
        const QString history = c.futures ? QStringLiteral("history") : QStringLiteral("spotHistory");
        bitget.answers[open].rows = c.stillOpen ? QList{seen} : QList<QVariantMap>{};
        bitget.answers[history].rows = c.stillOpen ? QList<QVariantMap>{} : QList{seen};
        bitget.calls.clear();
        events.clear();
        OrderService::RefreshOptions afterReconnect;
        afterReconnect.includeHistory = false;
        afterReconnect.skipPositions = true;
        refresh(key, c.futures, afterReconnect);

        const auto fills = [&] {
            QList<QVariantMap> told;
            for (const OrderServiceRuntimeEvent &event : events)
                if (event.payload.value(QStringLiteral("mountId")) == "mount-" + id
                    && (event.kind == OrderServiceRuntimeEventKind::orderUpdate
                        || event.kind == OrderServiceRuntimeEventKind::orderRemoved))
                    told.append(event.payload);
            return told;
        };
        ASSERT_TRUE(waitUntil([&] { return fills().size() == 1 && idle(); }));
        EXPECT_EQ(fills().first().value(QStringLiteral("status")), seen.value(QStringLiteral("status")));
        EXPECT_EQ(fills().first().value(QStringLiteral("filledQty")), seen.value(QStringLiteral("filledQty")));
        EXPECT_EQ(fills().first().value(QStringLiteral("marketType")), enumName(market));
        EXPECT_EQ(bitget.calls.value(history), c.stillOpen ? 0 : 1);

        // The stream's events of the same fill, then a refresh reading it again.
        const OrderListKind historyList = c.futures ? OrderListKind::futuresOrderHistory
                                                    : OrderListKind::spotOrderHistory;
        if (c.stillOpen) {
            service->wsUpsertOrderByAccount(openList, key, seen);
        } else {
            service->wsRemoveOrderByAccount(openList, key, seen);
            service->wsUpsertOrderByAccount(historyList, key, seen);
        }
        refresh(key, c.futures, afterReconnect);
        waitUntil([] { return false; }, 30ms);
        EXPECT_EQ(fills().size(), 1);
        if (!c.stillOpen)
            continue;
        QVariantMap rest = seen;
        rest.insert(QStringLiteral("status"), QStringLiteral("filled"));
        rest.insert(QStringLiteral("filledQty"), 1.0);
        service->wsRemoveOrderByAccount(openList, key, rest);
        service->wsUpsertOrderByAccount(historyList, key, rest);
        ASSERT_TRUE(waitUntil([&] { return fills().size() == 2; }));
        waitUntil([] { return false; }, 30ms);
        EXPECT_EQ(fills().size(), 2); // the removal told it; the history row repeats it
        EXPECT_EQ(fills().last().value(QStringLiteral("filledQty")), 1.0);
    }
}

// An order gone from the open orders that the history does not list either
// (another symbol than the history covers) is looked up once, not on every
// refresh that misses it.
TEST_F(OrderStreamEntryTest, AStrategyOrderGoneUnexplainedIsLookedUpInTheHistoryOnce)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Bitget"));
    auto adapter = std::make_shared<FakeOrderAdapter>(QStringLiteral("Bitget"));
    adapter->reply = [](const OrderRequest &) {
        return OrderResult::ok(QStringLiteral("Bitget"), QVariantMap{{"orderId", "ex-1"}}, QStringLiteral("req-1"));
    };
    service->registerAdapter(adapter, OrderMarketType::futures);
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("Bitget");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::futures;
    fields.quantity = 1;
    fields.extra = {{"mountId", "mount-1"}};
    ASSERT_TRUE(runTask(service->submitOrder(orderAccount(key), OrderRequest(fields))).success);
    const QVariantMap manual = orderRow(QStringLiteral("manual-1"));
    seed(OrderListKind::futuresOpenOrders, key, {orderRow(QStringLiteral("ex-1")), manual});
    ScriptedExchangeService &bitget = exchange(QStringLiteral("Bitget"));
    bitget.answers[QStringLiteral("openOrders")].rows = {};
    OrderService::RefreshOptions afterReconnect;
    afterReconnect.includeHistory = false;
    afterReconnect.skipPositions = true;
    for (int round = 0; round < 3; ++round) {
        refresh(key, true, afterReconnect);
        ASSERT_TRUE(waitUntil([&] { return idle(); }));
        waitUntil([] { return false; }, 20ms);
    }
    EXPECT_EQ(bitget.calls.value(QStringLiteral("openOrders")), 3);
    EXPECT_EQ(bitget.calls.value(QStringLiteral("history")), 1);  // none for the manual order
    EXPECT_EQ(countOf(OrderListKind::futuresOpenOrders, key), 2); // an empty snapshot is taken for a gap
}

} // namespace
