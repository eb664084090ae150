// The home tile model: history-load tokens, parked candles, quick prices and
// its bindings to trade lines and mounted blueprint scenes (through fakes).

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "core/accounts/account_key_utils.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/web_socket_client.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/trading_snapshot_bridge_service.h"
#include "core/storage/config_service.h"
#include "tests/core/net/network_test_support.h"

#include <QCborArray>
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

// Records the limit-order moves the coordinator sends and accepts them.
struct RecordingMutationGateway final : TradeLineMutationGateway {
    QCoro::Task<OrderResult> cancelOpenOrder(QString, bool, TradeLineEntity) override { co_return accepted(); }
    QCoro::Task<OrderResult> clearSpotOpenOrderTpSlLeg(QString, bool, TradeLineEntity, QString) override
    {
        co_return accepted();
    }
    QCoro::Task<OrderResult> modifyTpSlPrice(bool, bool, TradeLineResolvedTarget, double) override
    {
        co_return accepted();
    }
    QCoro::Task<OrderResult> modifyLimitOrderPrice(QString accountKey, bool futures, TradeLineEntity order,
                                                   double newPrice) override
    {
        moves.append(QStringLiteral("%1 %2 %3 %4").arg(accountKey).arg(futures).arg(order.orderId()).arg(newPrice));
        co_return accepted();
    }
    static OrderResult accepted() { return OrderResult::ok(QStringLiteral("ByBit"), QVariantMap{}); }
    QStringList moves;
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
        event.text = QStringLiteral(
                         R"({"e":"aggTrade","E":1,"s":"%1","a":1,"p":"%2","q":"1","f":1,"l":1,"T":1,"m":%3,"M":true})")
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

// The live runtime as the tiles see it: one scene whatever they ask for,
// replaced when a test says so.
struct FakeMountRuntime : BlueprintMountRuntime {
    QCborMap mountedChartScene(const QString &symbol, const QString &marketType,
                               const QString &accountKey) const override
    {
        asked << symbol + "|" + marketType + "|" + accountKey;
        return scene;
    }
    Subscription listenMountedChartScenes(std::function<void()> changed) const override
    {
        return changes.listen([changed](const int &) { changed(); });
    }
    void replace(QCborMap next)
    {
        scene = std::move(next);
        changes.publish(0);
    }
    static QCborMap layerAt(int zIndex)
    {
        QCborMap layer;
        layer.insert(QStringLiteral("id"), QStringLiteral("mount"));
        layer.insert(QStringLiteral("zIndex"), zIndex);
        QCborMap scene;
        scene.insert(QStringLiteral("layers"), QCborArray{layer});
        return scene;
    }
    mutable QStringList asked;
    QCborMap scene;
    Broadcast<int> changes;
};

TEST_F(ChartWindowModelTest, ATileShowsTheMountedSceneOfItsSymbolAndAccountWhileItLasts)
{
    auto &locator = ServiceLocator::instance();
    auto &accounts = static_cast<FakeAccountList &>(
        locator.put<AccountCache, FakeAccountList>(std::make_unique<FakeAccountList>()));
    accounts.current = QVariantMap{{"id", "1"}, {"platform", "Binance"}, {"name", "Main"}};
    auto &runtime = static_cast<FakeMountRuntime &>(
        locator.put<BlueprintMountRuntime, FakeMountRuntime>(std::make_unique<FakeMountRuntime>()));
    runtime.scene = FakeMountRuntime::layerAt(3);

    auto model = tile(QStringLiteral("Futures"));
    ASSERT_EQ(model->visualController->scene()->layers.size(), 1);
    EXPECT_EQ(model->visualController->scene()->layers.first().zIndex, 3);
    EXPECT_EQ(runtime.asked.last(), "BTCUSDT|Futures|" + AccountKeyUtils::resolve(accounts.current));

    runtime.replace(FakeMountRuntime::layerAt(5));
    ASSERT_EQ(model->visualController->scene()->layers.size(), 1);
    EXPECT_EQ(model->visualController->scene()->layers.first().zIndex, 5);

    accounts.current = QVariantMap{{"id", "2"}, {"platform", "Binance"}, {"name", "Other"}};
    accounts.accounts.set({*accounts.current});
    EXPECT_EQ(runtime.asked.last(), "BTCUSDT|Futures|" + AccountKeyUtils::resolve(accounts.current));

    runtime.replace({});
    EXPECT_TRUE(model->visualController->scene()->layers.isEmpty());
    model.reset();
    EXPECT_FALSE(runtime.changes.hasListeners());
}

// A tile over the real trade-line model: the order service's rows of the
// current account, the snapshot bridge's version counters and the coordinator
// with a recording gateway.
class ChartWindowTradeLineTest : public ChartWindowModelTest {
protected:
    void SetUp() override
    {
        ChartWindowModelTest::SetUp();
        auto &locator = ServiceLocator::instance();
        auto &accounts = static_cast<FakeAccountList &>(
            locator.put<AccountCache, FakeAccountList>(std::make_unique<FakeAccountList>()));
        accounts.current = QVariantMap{{"id", "1"}, {"platform", "ByBit"}, {"name", "Main"}};
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        snapshots = &locator.put<TradingSnapshotBridgeService>(std::make_unique<TradingSnapshotBridgeService>());
        TradeLineInteractionCoordinator::setMutationUseCase(std::make_shared<TradeLineMutationUseCase>(gateway));
        orders->spotOpenOrders.set({order("A", 100, 110), order("B", 90, 0)});
        // The symbol list with Bybit's price filter.
        config->spotSymbolCatalog.set(
            {QVariantMap{{"platform", "Bybit"},
                         {"symbol", "BTCUSDT"},
                         {"type", "Spot"},
                         {"extra", QVariantMap{{"priceFilter", QVariantMap{{"tickSize", "0.01"}}}}}}});
    }
    void TearDown() override
    {
        TradeLineInteractionCoordinator::setMutationUseCase(nullptr);
        ChartWindowModelTest::TearDown();
    }

    static QVariantMap order(const QString &id, double price, double takeProfit)
    {
        return {{"accountKey", "id:1"}, {"platform", "ByBit"},           {"symbol", "BTCUSDT"}, {"side", "Buy"},
                {"price", price},       {"takeProfitPrice", takeProfit}, {"orderId", id}};
    }
    static LumtraTradeLinePtr lineOf(const TradeLineList &lines, const QString &group, LumtraTradeLineType type)
    {
        for (const LumtraTradeLinePtr &line : lines) {
            if (line->groupKey() == group && line->type() == type)
                return line;
        }
        return nullptr;
    }
    static int indexOf(const TradeLineList &lines, const LumtraTradeLinePtr &wanted)
    {
        return static_cast<int>(lines.indexOf(wanted));
    }

    OrderService *orders = nullptr;
    TradingSnapshotBridgeService *snapshots = nullptr;
    RecordingMutationGateway gateway;
};

TEST_F(ChartWindowTradeLineTest, LinesFollowTheSnapshotOfTheTilesMarketTypeAndFocusIsDroppedWithItsGroup)
{
    auto model = tile(QStringLiteral("Spot"));
    ASSERT_EQ(model->tradeLines().size(), 3);
    const LumtraTradeLinePtr limitB = lineOf(model->tradeLines(), "group:B", LumtraTradeLineType::limitOrder);
    ASSERT_TRUE(limitB);

    model->handleTradeLineTap({limitB});
    EXPECT_EQ(model->focusedTradeLineGroupKey(), QStringLiteral("group:B"));
    for (const LumtraTradeLinePtr &line : model->displayTradeLines())
        EXPECT_EQ(line->opacity(), line->groupKey() == QLatin1String("group:B") ? 1.0 : 0.4);

    int notifications = 0;
    Subscription watch = model->tradeLines.listen([&](const auto &) { ++notifications; });
    orders->futuresOpenOrders.set({});                                     // another market type: nothing
    orders->spotOpenOrders.set({order("A", 100, 110), order("B", 90, 0)}); // same lines: nothing written
    EXPECT_EQ(notifications, 0);
    orders->spotOpenOrders.set({order("A", 100, 110)});
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(model->tradeLines().size(), 2);
    EXPECT_FALSE(model->focusedTradeLineGroupKey().has_value());
}

TEST_F(ChartWindowTradeLineTest, ADroppedDimmedLineReachesTheGatewayOpaqueAndStaysWhereItWasDropped)
{
    auto model = tile();
    model->handleTradeLineTap({lineOf(model->tradeLines(), "group:B", LumtraTradeLineType::limitOrder)});
    const TradeLineList shown = model->displayTradeLines();
    const LumtraTradeLinePtr dimmed = lineOf(shown, "group:A", LumtraTradeLineType::limitOrder);
    ASSERT_EQ(dimmed->opacity(), 0.4);
    const int index = indexOf(shown, dimmed);
    model->updateTradeLine({index, dimmed, dimmed->copyWith(101.0)});
    model->updateTradeLine({index, model->tradeLines()[index], dimmed->copyWith(102.0)});
    EXPECT_EQ(model->tradeLines()[index]->price(), 102);
    EXPECT_EQ(model->tradeLines()[index]->opacity(), 1.0);
    ASSERT_TRUE(model->draggingOriginalTradeLines().contains(index));
    EXPECT_EQ(model->draggingOriginalTradeLines()[index]->price(), 100);
    model->updateTradeLine({7, dimmed, dimmed}); // out of range: ignored

    model->commitTradeLine({index, dimmed, dimmed->copyWith(103.0)});
    EXPECT_FALSE(model->draggingOriginalTradeLines().contains(index));
    EXPECT_EQ(gateway.moves, QStringList{"id:1 0 A 103"});
    // The lists still show 100 until the exchange's row arrives: the line stays at 103.
    orders->spotOpenOrders.set({order("A", 100, 110), order("B", 90, 1)});
    const LumtraTradeLinePtr moved = lineOf(model->tradeLines(), "group:A", LumtraTradeLineType::limitOrder);
    EXPECT_EQ(moved->price(), 103);
    EXPECT_EQ(moved->opacity(), 1.0);

    // The host acts on the tile while it lives.
    const qsizetype before = model->tradeLines().size();
    model->tradeLineHost().removeLocalLine(0);
    EXPECT_EQ(model->tradeLines().size(), before - 1);
    model->tradeLineHost().removeLocalLine(9);
    EXPECT_EQ(model->tradeLines().size(), before - 1);
    TradeLineHost &host = model->tradeLineHost();
    model->dispose();
    host.removeLocalLine(0);
    host.syncTradeLines();
    EXPECT_EQ(model->tradeLines().size(), before - 1);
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

} // namespace
