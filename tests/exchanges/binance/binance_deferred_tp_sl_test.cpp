// Deferred Binance futures take-profit/stop-loss: display on the entry's row,
// the legs sent when the position grows, the drop rules, a failed leg shown,
// and the groups kept in a real database file across a restart.
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"
#include "core/shell/sound_cue.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl_store.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

class CountingSoundCue final : public SoundCue {
public:
    void playError() override { ++errors; }
    void playOpenPosition() override {}
    void playClosePosition() override {}
    int errors = 0;
};

// A store held in memory, as the database store would hold it.
class MemoryStore final : public BinanceDeferredTpSl::Store {
public:
    QCoro::Task<QList<QVariantMap>> load() override { co_return saved; }
    void save(QList<QVariantMap> groups) override { saved = std::move(groups); }
    QList<QVariantMap> saved;
};

class DeferredTpSlTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        QVariantMap row = account(QStringLiteral("1"), QStringLiteral("Binance"));
        row.insert(QStringLiteral("status"), QStringLiteral("1"));
        cache->accounts.set({row});
        ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>("Binance"),
                                                             {.tag = QStringLiteral("Binance")});
        service->registerAdapter(adapter, OrderMarketType::futures);
        deferred().setStore(store);
        previousCue = SoundCue::install(cue);
    }
    void TearDown() override
    {
        SoundCue::install(previousCue);
        OrderServiceFixture::TearDown();
    }

    DeferredTpSlRegistration limitBuy(const QString &groupId = QStringLiteral("lm_otsl_5")) const
    {
        DeferredTpSlRegistration r;
        r.accountKey = kKey;
        r.entrySide = OrderSide::buy;
        r.groupId = groupId;
        r.mainClientOrderId = groupId + QStringLiteral("_main");
        r.symbol = QStringLiteral("btcusdt");
        r.takeProfitPrice = 110.0;
        r.stopLossPrice = 90.0;
        r.refreshOpenOrdersWhenUnpatched = false;
        return r;
    }

    static QVariantMap position(double qty, const QString &side = QStringLiteral("LONG"),
                                const QString &symbol = "BTCUSDT")
    {
        return {{"symbol", symbol}, {"positionSide", side}, {"qty", qty}, {"markPrice", 100.5}};
    }

    // Feeds a position change and waits until the legs it sent are done.
    void grow(double from, double to, const QString &side = QStringLiteral("LONG"), const QString &symbol = "BTCUSDT")
    {
        const qsizetype before = adapter->submitted.size();
        deferred().onPositionDelta(kKey, position(to, side, symbol),
                                   from > 0 ? std::optional<QVariantMap>(position(from, side, symbol)) : std::nullopt);
        waitUntil([&] { return adapter->submitted.size() > before + 1; }, 300ms);
        QCoreApplication::processEvents();
    }

    BinanceDeferredTpSl &deferred() { return BinanceDeferredTpSl::of(*service); }

    static inline const QString kKey = QStringLiteral("id:1");
    std::shared_ptr<FakeOrderAdapter> adapter = std::make_shared<FakeOrderAdapter>(QStringLiteral("Binance"));
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<CountingSoundCue> cue = std::make_shared<CountingSoundCue>();
    std::shared_ptr<SoundCue> previousCue;
};

TEST_F(DeferredTpSlTest, TheEntryShowsItsPendingPricesAndTheLegsGoOutWhenThePositionGrows)
{
    const QVariantMap entry{{"platform", "Binance"}, {"symbol", "BTCUSDT"},
                            {"orderId", "7"},        {"clientOrderId", "lm_otsl_5_main"},
                            {"type", "LIMIT"},       {"accountKey", kKey}};
    service->futuresOpenOrders.set({entry});
    deferred().registerGroup(limitBuy());

    const QVariantMap shown = service->futuresOpenOrders.value().value(0);
    EXPECT_EQ(shown.value("takeProfitPrice").toDouble(), 110.0);
    EXPECT_EQ(shown.value("stopLossPrice").toDouble(), 90.0);
    EXPECT_TRUE(shown.value("pendingAttachTpSl").toBool());
    EXPECT_EQ(OrderRowKeys::groupKey(shown), QStringLiteral("lm_otsl_5"));

    grow(0, 0.01);
    ASSERT_EQ(adapter->submitted.size(), 2);
    const OrderRequest &tp = adapter->submitted[0];
    EXPECT_EQ(tp.side(), OrderSide::sell);
    EXPECT_EQ(tp.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(tp.quantity(), 0.01);
    EXPECT_EQ(tp.triggerPrice(), std::optional<double>(110.0));
    EXPECT_EQ(tp.referencePrice(), std::optional<double>(100.5));
    EXPECT_EQ(tp.extra().value("algoOrderType").toString(), QStringLiteral("TAKE_PROFIT_MARKET"));
    EXPECT_EQ(tp.extra().value("clientAlgoId").toString(), QStringLiteral("lm_otsl_5_tp"));
    EXPECT_EQ(tp.extra().value("triggerPriceType").toString(), QStringLiteral("latest"));
    EXPECT_TRUE(tp.extra().value("closePosition").toBool());
    EXPECT_EQ(tp.extra().value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_EQ(adapter->submitted[1].extra().value("algoOrderType").toString(), QStringLiteral("STOP_MARKET"));
    EXPECT_EQ(adapter->submitted[1].extra().value("clientAlgoId").toString(), QStringLiteral("lm_otsl_5_sl"));
    EXPECT_TRUE(waitUntil([&] { return deferred().groups(kKey).isEmpty(); }));
    EXPECT_TRUE(store->saved.isEmpty());

    grow(0.01, 0.02); // nothing left to send
    EXPECT_EQ(adapter->submitted.size(), 2);
}

TEST_F(DeferredTpSlTest, OnlyAGrowingPositionOfTheSameSymbolAndSideFiresAndOneGroupAtATime)
{
    deferred().registerGroup(limitBuy(QStringLiteral("lm_otsl_1")));
    auto second = limitBuy(QStringLiteral("lm_otsl_2"));
    second.stopLossPrice.reset();
    deferred().registerGroup(second);

    grow(0.02, 0.01);                                 // shrinking
    grow(0, 0.01, QStringLiteral("SHORT"));           // the other side
    grow(0, 0.01, QStringLiteral("LONG"), "ETHUSDT"); // another symbol
    EXPECT_TRUE(adapter->submitted.isEmpty());

    grow(0, 0.01);
    ASSERT_EQ(adapter->submitted.size(), 2);
    EXPECT_EQ(adapter->submitted[0].extra().value("clientAlgoId").toString(), QStringLiteral("lm_otsl_1_tp"));
    grow(0.01, 0.03);
    ASSERT_EQ(adapter->submitted.size(), 3); // the second group has a take-profit only
    EXPECT_EQ(adapter->submitted[2].extra().value("clientAlgoId").toString(), QStringLiteral("lm_otsl_2_tp"));
    EXPECT_EQ(adapter->submitted[2].quantity(), 0.03);
}

TEST_F(DeferredTpSlTest, EntriesThatEndUnfilledDropTheirGroups)
{
    auto conditional = limitBuy(QStringLiteral("lm_otsl_c"));
    conditional.mainClientAlgoId = QStringLiteral("lm_otsl_c_main");
    deferred().registerGroup(conditional);
    deferred().onAlgoUpdate(kKey, {{"caid", "lm_otsl_c_main"}, {"X", "CANCELED"}, {"ai", "881"}});
    EXPECT_EQ(deferred().groups(kKey).size(), 1); // it became an order
    deferred().onAlgoUpdate(kKey, {{"caid", "lm_otsl_c_main"}, {"X", "EXPIRED"}, {"ai", ""}});
    EXPECT_TRUE(deferred().groups(kKey).isEmpty());

    // A plain limit entry cancelled on the exchange: its legs must not wait
    // for an unrelated later position growth.
    deferred().registerGroup(limitBuy());
    const QVariantMap cancelled{
        {"e", "ORDER_TRADE_UPDATE"},
        {"o", QVariantMap{{"s", "BTCUSDT"}, {"c", "lm_otsl_5_main"}, {"i", 7}, {"X", "CANCELED"}, {"o", "LIMIT"}}}};
    service->ingestUserWsEvent(kKey, cancelled, true, QStringLiteral("Binance"));
    EXPECT_TRUE(waitUntil([&] { return deferred().groups(kKey).isEmpty(); }));
    grow(0, 0.01);
    EXPECT_TRUE(adapter->submitted.isEmpty());

    // A partly filled entry keeps its group; a manual drop removes it.
    deferred().registerGroup(limitBuy());
    deferred().onOrderUpdate(kKey, {{"s", "BTCUSDT"}, {"c", "lm_otsl_5_main"}, {"X", "PARTIALLY_FILLED"}});
    EXPECT_EQ(deferred().groups(kKey).size(), 1);
    deferred().drop(kKey, QStringLiteral(" lm_otsl_5 "), QString());
    EXPECT_TRUE(deferred().groups(kKey).isEmpty());

    // Older than 24 h: swept by the next event of the account.
    deferred().registerGroup(limitBuy());
    clock->advance(24h + 1ms);
    grow(0, 0.01);
    EXPECT_TRUE(adapter->submitted.isEmpty());
    EXPECT_TRUE(deferred().groups(kKey).isEmpty());
}

TEST_F(DeferredTpSlTest, ALegThatFailsIsNamedToTheUserWithTheErrorCue)
{
    adapter->reply = [](const OrderRequest &request) {
        if (request.extra().value("algoOrderType") == QStringLiteral("TAKE_PROFIT_MARKET"))
            return OrderResult::fail(QStringLiteral("Order would immediately trigger."), "Binance", "Binance-1");
        return OrderResult::ok("Binance", QVariantMap{}, QStringLiteral("9"));
    };
    QStringList shown;
    const Subscription listening = service->orderErrorStream().listen([&](const QString &text) { shown << text; });
    deferred().registerGroup(limitBuy());
    grow(0, 0.01);

    EXPECT_EQ(adapter->submitted.size(), 2); // the other leg is still tried
    EXPECT_EQ(shown, QStringList{QStringLiteral(
                         "BTCUSDT Take profit order could not be placed: Order would immediately trigger.")});
    EXPECT_EQ(cue->errors, 1);
    EXPECT_TRUE(waitUntil([&] { return deferred().groups(kKey).isEmpty(); }));
}

TEST_F(DeferredTpSlTest, RegistrationsWithoutPricesOrAccountAreIgnoredAndSameIdsReplace)
{
    auto none = limitBuy();
    none.takeProfitPrice = 0.0;
    none.stopLossPrice.reset();
    deferred().registerGroup(none);
    auto noAccount = limitBuy();
    noAccount.accountKey.clear();
    deferred().registerGroup(noAccount);
    EXPECT_TRUE(deferred().groups(kKey).isEmpty());

    deferred().registerGroup(limitBuy());
    auto replaced = limitBuy();
    replaced.takeProfitPrice = 120.0;
    deferred().registerGroup(replaced);
    ASSERT_EQ(deferred().groups(kKey).size(), 1);
    EXPECT_EQ(deferred().groups(kKey).first().takeProfitPrice, 120.0);
    ASSERT_EQ(store->saved.size(), 1);
    EXPECT_EQ(store->saved.first().value("takeProfitPrice").toDouble(), 120.0);
}

// ---- Across a restart, on a real database file ----

class DeferredTpSlRestartTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        previousClock = Clock::install(clock);
        Translation::ensureRegistered();
    }
    void TearDown() override { Clock::install(previousClock); }

    std::unique_ptr<OrderService> startOrders(DatabaseService &database)
    {
        auto orders = std::make_unique<OrderService>();
        // As the start-up does once the database is open.
        runTask(OrderPolicies::of(QStringLiteral("Binance"))->restore(*orders, database));
        return orders;
    }

    void settleWrites(DatabaseService &database)
    {
        runTask(database.database().run<void>([](SqliteDatabase &) {})); // jobs run in order
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'700'000'000'000);
    std::shared_ptr<Clock> previousClock;
};

TEST_F(DeferredTpSlRestartTest, StartWithNothingPendingWritesNothing)
{
    DatabaseService &database = start();
    auto orders = startOrders(database);
    settleWrites(database);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM key_values WHERE key = ?;"),
                     {QString::fromLatin1(BinanceDeferredTpSlStore::kKey)})
                  .toInt(),
              0);
    service.reset();
}

TEST_F(DeferredTpSlRestartTest, PendingGroupsSurviveARestartAndStillExpire)
{
    {
        DatabaseService &database = start();
        auto orders = startOrders(database);
        DeferredTpSlRegistration r;
        r.accountKey = QStringLiteral("id:1");
        r.groupId = QStringLiteral("lm_otsl_77");
        r.mainClientOrderId = QStringLiteral("lm_otsl_77_main");
        r.entrySide = OrderSide::sell;
        r.symbol = QStringLiteral("ETHUSDT");
        r.stopLossPrice = 2100.0;
        r.triggerPriceType = QStringLiteral("mark");
        r.refreshOpenOrdersWhenUnpatched = false;
        BinanceDeferredTpSl::of(*orders).registerGroup(r);
        settleWrites(database);
        service.reset(); // the process ends
    }
    EXPECT_TRUE(scalar(QStringLiteral("SELECT value FROM key_values WHERE key = ?;"),
                       {QString::fromLatin1(BinanceDeferredTpSlStore::kKey)})
                    .toString()
                    .contains(QStringLiteral("lm_otsl_77")));

    clock->advance(std::chrono::hours(23));
    {
        DatabaseService &database = start();
        auto orders = startOrders(database);
        const auto groups = BinanceDeferredTpSl::of(*orders).groups(QStringLiteral("id:1"));
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups.first().entrySide, OrderSide::sell);
        EXPECT_EQ(groups.first().stopLossPrice, 2100.0);
        EXPECT_EQ(groups.first().triggerPriceType, QStringLiteral("mark"));
        EXPECT_EQ(groups.first().createdAtMs, 1'700'000'000'000);
        settleWrites(database);
        service.reset();
    }

    clock->advance(std::chrono::hours(2)); // 25 h after registration
    {
        DatabaseService &database = start();
        auto orders = startOrders(database);
        EXPECT_TRUE(BinanceDeferredTpSl::of(*orders).groups(QStringLiteral("id:1")).isEmpty());
        settleWrites(database);
        EXPECT_EQ(scalar(QStringLiteral("SELECT value FROM key_values WHERE key = ?;"),
                         {QString::fromLatin1(BinanceDeferredTpSlStore::kKey)})
                      .toString(),
                  QStringLiteral("[]"));
        service.reset();
    }
}

} // namespace
