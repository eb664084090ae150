// The home tile model: history-load tokens, parked candles, quick prices and
// its bindings to trade lines and mounted blueprint scenes (through fakes).

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "common/models/chart_window_model.h"
#include "common/services/config_service.h"
#include "common/services/order/account_cache.h"
#include "common/services/web_socket_stream_service.h"
#include "common/services/web_socket_client.h"
#include "network_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

LumtraTradeLinePtr line(double price, const QString &group, double opacity = 1.0)
{
    LumtraTradeLine::Fields fields;
    fields.price = price;
    fields.groupKey = group;
    fields.label = group;
    fields.opacity = opacity;
    return std::make_shared<const LumtraTradeLine>(fields);
}

struct FakeOverrides : TradeLinePendingOverrideStore {
    TradeLineList apply(const TradeLineList &lines, const TradeLineQuery &) override { return lines; }
    void remember(const LumtraTradeLinePtr &previous, const LumtraTradeLinePtr &next) override
    {
        remembered.append({previous, next});
    }
    void clear(const LumtraTradeLinePtr &) override {}
    void syncPendingSpotOpenOrderTradeLineOverrides(const TradeLineList &, const TradeLineQuery &,
                                                    std::shared_ptr<const TradeLineEntity>, std::optional<double>,
                                                    std::optional<double>) override
    {
    }
    void dispose() override {}
    QList<std::pair<LumtraTradeLinePtr, LumtraTradeLinePtr>> remembered;
};

// Lines built from a list the test sets; dims other groups to 0.3.
struct FakeFacade : TradeLineFacade {
    TradeLineList buildLines(const TradeLineQuery &query) const override
    {
        queries.append(query);
        return lines;
    }
    bool equalsLines(const TradeLineList &a, const TradeLineList &b) const override
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i]->price() != b[i]->price() || a[i]->groupKey() != b[i]->groupKey())
                return false;
        return true;
    }
    TradeLineList applyFocusOpacity(const TradeLineList &input, const QString &focus) const override
    {
        TradeLineList result;
        for (const LumtraTradeLinePtr &l : input)
            result.append(focus.isEmpty() || l->groupKey() == focus ? l : l->copyWith(std::nullopt, std::nullopt, 0.3));
        return result;
    }
    QString resolveFocusGroupKey(const LumtraTradeLine &l) const override { return l.groupKey(); }
    std::unique_ptr<TradeLinePendingOverrideStore> createOverrideStore(const QString &scope) const override
    {
        scopes.append(scope);
        auto store = std::make_unique<FakeOverrides>();
        lastStore = store.get();
        return store;
    }
    TradeLineList lines;
    mutable QList<TradeLineQuery> queries;
    mutable QStringList scopes;
    mutable FakeOverrides *lastStore = nullptr;
};

struct FakeSnapshots : TradingSnapshotBridgeService {
    const Rx<qint64> &versionSignalForMarketType(const QString &type) const override
    {
        return type == QLatin1String("Spot") ? spot : futures;
    }
    Rx<qint64> spot{0};
    Rx<qint64> futures{0};
};

struct FakeCoordinator : TradeLineInteractionCoordinator {
    QCoro::Task<> commitTradeLine(TradeLineInteractionContext context, TradeLineList lines,
                                  LumtraTradeLineChangeDetails, LumtraTradeLinePtr previous,
                                  TradeLineInteractionCallbacks callbacks) override
    {
        commits.append({context, lines, previous});
        lastCallbacks = callbacks;
        co_return;
    }
    QCoro::Task<> removeTradeLine(TradeLineInteractionContext, TradeLineList, LumtraTradeLineRemoveDetails details,
                                  TradeLineInteractionCallbacks callbacks) override
    {
        removed.append(details);
        lastCallbacks = callbacks;
        co_return;
    }
    struct Commit {
        TradeLineInteractionContext context;
        TradeLineList lines;
        LumtraTradeLinePtr previous;
    };
    QList<Commit> commits;
    QList<LumtraTradeLineRemoveDetails> removed;
    TradeLineInteractionCallbacks lastCallbacks;
};

struct FakeMounts : BlueprintTradeMountService {
    const RxList<BlueprintTradeMount> &mounts() const override { return list; }
    RxList<BlueprintTradeMount> list;
};

struct FakeRuntime : BlueprintLiveRuntimeManager {
    const RxMap<QString, BlueprintRuntimeSnapshot> &runtimeSnapshots() const override { return snapshots; }
    RxMap<QString, BlueprintRuntimeSnapshot> snapshots;
};

struct FakeAccountList : AccountCache {
    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return current; }
    RxList<QVariantMap> accounts;
    std::optional<QVariantMap> current;
};

class ChartWindowModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        streams = &locator.put<WebSocketStreamService>(std::make_unique<WebSocketStreamService>());
    }
    void TearDown() override { ServiceLocator::instance().reset(); }

    std::shared_ptr<ChartWindowModel> tile(const QString &type = QStringLiteral("Spot"),
                                           std::optional<QString> mode = std::nullopt)
    {
        ChartWindowModelArgs args;
        args.symbol = QStringLiteral("BTCUSDT");
        args.interval = QStringLiteral("1m");
        args.type = type;
        args.mode = std::move(mode);
        return std::make_shared<ChartWindowModel>(args);
    }
    // A Binance trade on the candle socket; in futures mode it carries the
    // symbol's contract mode ("USDT" for BTCUSDT).
    void trade(double price, bool buyerMaker, const QString &symbol = QStringLiteral("BTCUSDT"))
    {
        WsEvent event;
        event.text = QStringLiteral(R"({"e":"aggTrade","E":1,"s":"%1","a":1,"p":"%2","q":"1","f":1,"l":1,"T":1,"m":%3,"M":true})")
                         .arg(symbol)
                         .arg(price)
                         .arg(buyerMaker ? "true" : "false");
        streams->handleKlineMessage(event);
    }

    network_test::FakeClockScope clockScope;
    QTemporaryDir dir;
    ConfigService *config = nullptr;
    WebSocketStreamService *streams = nullptr;
};

TEST_F(ChartWindowModelTest, OnlyTheLatestHistoryLoadMarksTheTileLoaded)
{
    auto model = tile();
    EXPECT_FALSE(model->isKlineHistoryLoaded());
    const int first = model->beginKlineHistoryLoad();
    const int second = model->beginKlineHistoryLoad();
    EXPECT_EQ(second, first + 1);
    EXPECT_FALSE(model->markKlineHistoryLoaded(first));
    EXPECT_FALSE(model->isKlineHistoryLoaded());
    EXPECT_TRUE(model->markKlineHistoryLoaded(second));
    EXPECT_FALSE(model->markKlineHistoryLoaded(first)); // late completion of the overtaken load
    EXPECT_TRUE(model->isKlineHistoryLoaded());
}

TEST_F(ChartWindowModelTest, ParkedCandlesComeOutOncePerOpenTimeInOrder)
{
    auto model = tile();
    model->beginKlineHistoryLoad();
    model->parkRealtimeKline({1, 1, 1, 1, 1, 120'000});
    model->parkRealtimeKline({2, 2, 2, 2, 1, 60'000});
    model->parkRealtimeKline({3, 3, 3, 3, 1, 120'000});
    const KLineList parked = model->takePendingRealtimeKlines();
    ASSERT_EQ(parked.size(), 2);
    EXPECT_EQ(parked[0].timestamp, 60'000);
    EXPECT_EQ(parked[1].close, 3);
    EXPECT_TRUE(model->takePendingRealtimeKlines().isEmpty());
    model->parkRealtimeKline({4, 4, 4, 4, 1, 0});
    model->beginKlineHistoryLoad(); // a new load drops what the old one parked
    EXPECT_TRUE(model->takePendingRealtimeKlines().isEmpty());
}

TEST_F(ChartWindowModelTest, StartsWithTheDefaultsOfItsMarketTypeAndTheChartSettings)
{
    AppChartSettings settings = config->chartSettings();
    settings.showTradeLines = true;
    settings.pointerMode = ChartPointerMode::mouse;
    config->chartSettings.set(settings);
    EXPECT_EQ(tile(QStringLiteral("Futures"))->quickTradeAmount(), 300);
    EXPECT_EQ(tile(QStringLiteral(" futures "))->quickTradeAmount(), 300);
    auto spot = tile();
    EXPECT_EQ(spot->quickTradeAmount(), 0.15);
    EXPECT_TRUE(spot->showTradeLines());
    EXPECT_EQ(spot->pointerMode(), ChartPointerMode::mouse);
    ASSERT_EQ(spot->indicators().size(), 1);
    EXPECT_NE(spot->chartStyleConfig, nullptr);
    EXPECT_EQ(spot->size(), QSizeF(560, 360));
}

TEST_F(ChartWindowModelTest, QuickPricesUpdateAtMostEveryHundredTwentyMilliseconds)
{
    auto model = tile(QStringLiteral("Futures"), QStringLiteral("USDT"));
    int updates = 0;
    Subscription a = model->lastTakerBuyPrice.listen([&](const auto &) { ++updates; });
    Subscription b = model->lastTakerSellPrice.listen([&](const auto &) { ++updates; });
    clockScope.clock().advance(1000ms);
    trade(100, false); // first trade: at once
    EXPECT_EQ(model->lastTakerBuyPrice(), 100.0);
    for (int i = 1; i < 10; ++i) {
        clockScope.clock().advance(5ms);
        trade(100 + i, i % 2 == 0);
    }
    EXPECT_EQ(updates, 1);
    clockScope.clock().advance(75ms); // 120 ms after the first
    EXPECT_EQ(model->lastTakerBuyPrice(), 109.0);
    EXPECT_EQ(model->lastTakerSellPrice(), 108.0);
    EXPECT_EQ(updates, 3);

    clockScope.clock().advance(200ms);
    trade(60, false, QStringLiteral("ETHUSDT")); // another symbol
    EXPECT_EQ(model->lastTakerBuyPrice(), 109.0);
}

TEST_F(ChartWindowModelTest, TradesOfAnotherContractModeAreIgnoredAndTradesWithoutModeTaken)
{
    auto coin = tile(QStringLiteral("Futures"), QStringLiteral("COIN"));
    auto any = tile(QStringLiteral("Futures"));
    trade(100, false); // futures mode: the trade carries "USDT"
    EXPECT_FALSE(coin->lastTakerBuyPrice().has_value());
    EXPECT_EQ(any->lastTakerBuyPrice(), 100.0);
    config->marketMode.set(QStringLiteral("Spot"));
    clockScope.clock().advance(200ms);
    trade(101, false); // spot: no mode, taken by every tile of the symbol
    EXPECT_EQ(coin->lastTakerBuyPrice(), 101.0);
}

TEST_F(ChartWindowModelTest, WithoutTheTradingServicesATileShowsNoLinesAndNoScene)
{
    auto model = tile();
    EXPECT_TRUE(model->tradeLines().isEmpty());
    EXPECT_TRUE(model->displayTradeLines().isEmpty());
    model->commitTradeLine({0, line(1, "a"), line(2, "a")}); // nothing to commit to: no crash
    EXPECT_FALSE(model->visualController->hasCanvasContent());
}

class ChartWindowTradeLineTest : public ChartWindowModelTest {
protected:
    void SetUp() override
    {
        ChartWindowModelTest::SetUp();
        auto &locator = ServiceLocator::instance();
        locator.putAlias<TradeLineFacade>(facade);
        locator.putAlias<TradingSnapshotBridgeService>(snapshots);
        locator.putAlias<TradeLineInteractionCoordinator>(coordinator);
        facade.lines = {line(100, "order-1"), line(110, "order-1"), line(90, "position")};
    }
    FakeFacade facade;
    FakeSnapshots snapshots;
    FakeCoordinator coordinator;
};

TEST_F(ChartWindowTradeLineTest, LinesFollowTheSnapshotOfTheTilesMarketTypeAndFocusIsDroppedWithItsGroup)
{
    auto model = tile(QStringLiteral("Spot"), QStringLiteral("USDT"));
    ASSERT_EQ(model->tradeLines().size(), 3);
    EXPECT_EQ(facade.scopes, QStringList{"home"});
    EXPECT_EQ(facade.queries.last().symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(facade.queries.last().marketType, QStringLiteral("Spot"));

    model->handleTradeLineTap({model->tradeLines()[2]});
    EXPECT_EQ(model->focusedTradeLineGroupKey(), QStringLiteral("position"));
    EXPECT_EQ(model->displayTradeLines()[0]->opacity(), 0.3);

    int notifications = 0;
    Subscription watch = model->tradeLines.listen([&](const auto &) { ++notifications; });
    snapshots.futures.set(1); // another market type: nothing
    snapshots.spot.set(1);    // same lines: nothing written
    EXPECT_EQ(notifications, 0);
    facade.lines = {line(100, "order-1")};
    snapshots.spot.set(2);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(model->focusedTradeLineGroupKey().has_value());
}

TEST_F(ChartWindowTradeLineTest, ADraggedDimmedLineIsStoredOpaqueAndItsOriginalKeptUntilCommit)
{
    auto model = tile();
    model->handleTradeLineTap({model->tradeLines()[2]});
    const LumtraTradeLinePtr dimmed = model->displayTradeLines()[0];
    ASSERT_EQ(dimmed->opacity(), 0.3);
    model->updateTradeLine({0, dimmed, dimmed->copyWith(101.0)});
    model->updateTradeLine({0, model->tradeLines()[0], dimmed->copyWith(102.0)});
    EXPECT_EQ(model->tradeLines()[0]->price(), 102);
    EXPECT_EQ(model->tradeLines()[0]->opacity(), 1.0);
    ASSERT_TRUE(model->draggingOriginalTradeLines().contains(0));
    EXPECT_EQ(model->draggingOriginalTradeLines()[0]->price(), 100);
    model->updateTradeLine({7, dimmed, dimmed}); // out of range: ignored

    model->commitTradeLine({0, model->tradeLines()[0], dimmed->copyWith(103.0)});
    EXPECT_FALSE(model->draggingOriginalTradeLines().contains(0));
    ASSERT_EQ(coordinator.commits.size(), 1);
    EXPECT_EQ(coordinator.commits[0].context.scope, QStringLiteral("home"));
    EXPECT_EQ(coordinator.commits[0].lines[0]->price(), 103);
    EXPECT_EQ(coordinator.commits[0].lines[0]->opacity(), 1.0);
    ASSERT_EQ(facade.lastStore->remembered.size(), 1);
    EXPECT_EQ(facade.lastStore->remembered[0].second->price(), 103);

    // The coordinator's local removal acts on the tile while it lives.
    coordinator.lastCallbacks.removeLocalLine(1);
    EXPECT_EQ(model->tradeLines().size(), 2);
    coordinator.lastCallbacks.removeLocalLine(9);
    EXPECT_EQ(model->tradeLines().size(), 2);
    model->dispose();
    coordinator.lastCallbacks.removeLocalLine(0);
    EXPECT_EQ(model->tradeLines().size(), 2);
}

TEST_F(ChartWindowTradeLineTest, ToggleTradeLinesChangesThisTileAndTheDefaultOfNewOnes)
{
    auto first = tile();
    auto second = tile();
    const bool before = first->showTradeLines();
    first->toggleTradeLines();
    EXPECT_EQ(first->showTradeLines(), !before);
    EXPECT_EQ(second->showTradeLines(), before);
    EXPECT_EQ(config->chartSettings().showTradeLines, !before);
    EXPECT_EQ(tile()->showTradeLines(), !before);
}

TEST(MountedBlueprintSceneTest, TheNewestRunningMountOfTheSymbolAndAccountIsChosen)
{
    const auto mount = [](const char *id, const char *account, const char *symbol, const char *market,
                          BlueprintTradeMountStatus status, qint64 updated) {
        return BlueprintTradeMount{QLatin1String(id), QLatin1String(account), QStringLiteral("Binance"),
                                   QLatin1String(symbol), QLatin1String(market), status, updated};
    };
    const auto running = BlueprintTradeMountStatus::running;
    QMap<QString, BlueprintRuntimeSnapshot> snapshots;
    for (const char *id : {"old", "new", "other", "stopped", "shared"})
        snapshots.insert(QLatin1String(id), {running, {{QStringLiteral("id"), QLatin1String(id)}}});
    const QList<BlueprintTradeMount> mounts = {
        mount("old", "Binance:id:1", "BTC/USDT", "spot", running, 10),
        mount("new", "Binance:id:1", "btc-usdt", "spot", running, 20),
        mount("other", "Binance:id:2", "BTCUSDT", "spot", running, 30),
        mount("stopped", "Binance:id:1", "BTCUSDT", "spot", BlueprintTradeMountStatus::stopped, 40),
        mount("shared", "", "BTCUSDT", "futures", running, 1),
    };
    const auto resolve = [&](const char *type, const char *account) {
        const auto snapshot = ChartWindowModel::resolveMountedBlueprintRuntimeSnapshot(
            mounts, snapshots, QStringLiteral("BTCUSDT"), QLatin1String(type), QLatin1String(account));
        return snapshot ? snapshot->chartVisualScene.value(QStringLiteral("id")).toString() : QString();
    };
    EXPECT_EQ(resolve("Spot", "Binance:id:1"), QStringLiteral("new"));
    EXPECT_EQ(resolve("Spot", ""), QString());                 // no account: only shared mounts
    EXPECT_EQ(resolve("Futures", ""), QStringLiteral("shared")); // no account key: every account
    EXPECT_EQ(resolve("Futures", "Binance:id:9"), QStringLiteral("shared"));
}

} // namespace
