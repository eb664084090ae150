#include "tests/ui/pages/home_test_support.h"
#include "ui/pages/home/home_tile_layout.h"

namespace {

using namespace home_test;

QString storedTile(const QString &fields)
{
    return QStringLiteral(R"({"tiles":[{%1}]})").arg(fields);
}

const QString kSpotKey = QStringLiteral("homeTiles.Spot");

TEST(HomeTileLayoutCodec, ALayoutReadsBackAsWritten)
{
    HomeTileLayout layout;
    layout.tiles = {{.symbol = "ETHUSDT",
                     .prefix = "ETH",
                     .suffix = "USDT",
                     .type = "Futures",
                     .mode = "USDT",
                     .interval = "1h",
                     .position = {300.5, 120},
                     .size = {700, 400}},
                    {.symbol = "BTCUSDT",
                     .prefix = "BTC",
                     .suffix = "USDT",
                     .type = "Spot",
                     .interval = "1M",
                     .extra = "Mark",
                     .position = {-4, 8},
                     .size = {560, 360},
                     .minimized = true}};
    layout.activeKey = "ETHUSDT|ETH|USDT|FUTURES|USDT|1h|";
    layout.columnArrangement = true;
    layout.placedByHand = true;
    layout.boardSize = {1000, 600};
    const auto read = HomeTileLayout::fromJson(layout.toJson());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->tiles.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const HomeTileLayout::Tile &a = layout.tiles[i];
        const HomeTileLayout::Tile &b = read->tiles[i];
        EXPECT_EQ(std::tie(a.symbol, a.prefix, a.suffix, a.type, a.mode, a.interval, a.extra, a.minimized),
                  std::tie(b.symbol, b.prefix, b.suffix, b.type, b.mode, b.interval, b.extra, b.minimized));
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.size, b.size);
    }
    EXPECT_EQ(read->activeKey, layout.activeKey);
    EXPECT_TRUE(read->columnArrangement);
    EXPECT_TRUE(read->placedByHand);
    EXPECT_EQ(read->boardSize, QSizeF(1000, 600));
    EXPECT_EQ(HomeTileLayout::storageKey("Futures"), "homeTiles.Futures");
    EXPECT_EQ(HomeTileLayout::storageKey("Spot"), kSpotKey);
    EXPECT_EQ(HomeTileLayout::storageKey("anything"), kSpotKey);
}

TEST(HomeTileLayoutCodec, UnreadableTextsAndTilesAreLeftOut)
{
    for (const char *text : {"", "not json", "[]", R"({"tiles":{}})", R"({"active":"x"})"})
        EXPECT_FALSE(HomeTileLayout::fromJson(QString::fromUtf8(text))) << text;

    const QString place = QStringLiteral(R"("x":10,"y":10,"width":500,"height":300)");
    const QString good = QStringLiteral(R"("symbol":"BTCUSDT","prefix":"BTC","suffix":"USDT","type":"Spot",)");
    struct Case {
        const char *why;
        QString fields;
        bool kept;
    };
    for (const Case &c : {
             Case{"a whole tile", good + R"("interval":"15m",)" + place, true},
             Case{"a month", good + R"("interval":"1M",)" + place, true},
             Case{"no unit", good + R"("interval":"15",)" + place, false},
             Case{"an unknown unit", good + R"("interval":"1y",)" + place, false},
             Case{"no interval", good + place, false},
             Case{"an unknown market", QStringLiteral(R"("symbol":"BTCUSDT","type":"Margin","interval":"1h",)") + place,
                  false},
             Case{"a symbol with quotes", QStringLiteral(R"("symbol":"BTC'--","type":"Spot","interval":"1h",)") + place,
                  false},
             Case{"an empty symbol", QStringLiteral(R"("symbol":"","type":"Spot","interval":"1h",)") + place, false},
             Case{"a place far off the screen", good + R"("interval":"1h","x":1e9,"y":0,"width":500,"height":300)",
                  false},
             Case{"a negative size", good + R"("interval":"1h","x":0,"y":0,"width":-5,"height":300)", false},
             Case{"no size", good + R"("interval":"1h","x":0,"y":0)", false},
         }) {
        const auto layout = HomeTileLayout::fromJson(storedTile(c.fields));
        ASSERT_TRUE(layout) << c.why;
        EXPECT_EQ(layout->tiles.size(), c.kept ? 1 : 0) << c.why;
    }

    // Places by hand mean nothing without the board they were measured on.
    const auto noBoard = HomeTileLayout::fromJson(QStringLiteral(R"({"tiles":[],"placedByHand":true})"));
    ASSERT_TRUE(noBoard);
    EXPECT_FALSE(noBoard->placedByHand);

    // No board holds more than the cap.
    QStringList many;
    for (int i = 0; i < HomeTileLayout::kMaxTiles + 5; ++i)
        many << QStringLiteral("{%1}").arg(good + R"("interval":"15m",)" + place);
    const auto capped = HomeTileLayout::fromJson(QStringLiteral(R"({"tiles":[%1]})").arg(many.join(',')));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->tiles.size(), HomeTileLayout::kMaxTiles);
}

class HomeTileLayoutTest : public HomeHarness {
protected:
    // Lets the pending layout write come due.
    void passSavePause()
    {
        clock->advance(HomeController::kLayoutSavePause + std::chrono::milliseconds(50));
        QCoreApplication::processEvents();
    }
    // The controller ends as it does when the main window closes, and a new
    // one starts on the same settings.
    HomeController &restartController()
    {
        ServiceLocator::instance().remove<HomeController>();
        HomeController &home = startController();
        ServiceLocator::instance().notifyFrameDrawn();
        return home;
    }
};

TEST_F(HomeTileLayoutTest, IntervalsOrderPlacesAndTheActiveTileSurviveARestart)
{
    HomeController &first = startController();
    ServiceLocator::instance().notifyFrameDrawn();
    ASSERT_EQ(first.chartWindows().size(), 4);
    // The trader puts ETH on 1h, brings BTC forward, moves SOL and minimises XRP.
    first.changeChartInterval(QStringLiteral("1h"), first.chartWindows()[1]);
    first.openChartWindow({.symbol = "BTCUSDT", .prefix = "BTC", .suffix = "USDT", .type = "Spot"});
    first.noteBoardSize({1000, 600});
    first.notePlacedByHand();
    const ChartTile sol = first.findChartWindow("SOLUSDT|SOL|USDT|SPOT||15m|");
    ASSERT_TRUE(sol);
    sol->position.set({420, 180});
    sol->size.set({500, 300});
    first.minimizeChartWindow(first.findChartWindow("XRPUSDT|XRP|USDT|SPOT||15m|"));
    first.setActiveChartWindowKey("ETHUSDT|ETH|USDT|SPOT||1h|");
    passSavePause();
    ASSERT_TRUE(config->homeTileLayouts.contains(kSpotKey));

    HomeController &home = restartController();
    QStringList keys;
    for (const ChartTile &tile : home.chartWindows())
        keys << HomeController::chartWindowKey(*tile);
    EXPECT_EQ(keys, (QStringList{"ETHUSDT|ETH|USDT|SPOT||1h|", "SOLUSDT|SOL|USDT|SPOT||15m|",
                                 "XRPUSDT|XRP|USDT|SPOT||15m|", "BTCUSDT|BTC|USDT|SPOT||15m|"}));
    EXPECT_EQ(home.activeChartWindowKey(), "ETHUSDT|ETH|USDT|SPOT||1h|");
    const ChartTile restoredSol = home.findChartWindow("SOLUSDT|SOL|USDT|SPOT||15m|");
    EXPECT_EQ(restoredSol->position(), QPointF(420, 180));
    EXPECT_EQ(restoredSol->size(), QSizeF(500, 300));
    EXPECT_TRUE(home.findChartWindow("XRPUSDT|XRP|USDT|SPOT||15m|")->isMinimized());
    // Places by hand stay: no arrangement is asked for, the board scales them.
    EXPECT_EQ(home.arrangeRequestId(), 0);
    EXPECT_EQ(home.takeRestoredBoardSize(), QSizeF(1000, 600));
    for (const ChartTile &tile : home.chartWindows())
        ASSERT_TRUE(loaded(tile));
    EXPECT_TRUE(waitUntil([&] { return streams->klineRefCount(QStringLiteral("ethusdt@kline_1h")) == 1; }));
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("ethusdt@kline_15m")), 0);
}

TEST_F(HomeTileLayoutTest, EachMarketModeKeepsItsOwnTilesAndAnUnreadableLayoutGivesTheDefaults)
{
    HomeController &home = startController();
    ServiceLocator::instance().notifyFrameDrawn();
    home.changeChartInterval(QStringLiteral("4h"), home.chartWindows().first());
    home.requestColumnArrangeWindows();
    passSavePause();

    // Futures opens its own defaults; coming back to spot opens the spot tiles as they were.
    config->marketMode.set(QStringLiteral("Futures"));
    home.resetChartsForMode();
    ASSERT_EQ(home.chartWindows().size(), 1);
    EXPECT_EQ(home.chartWindows().first()->interval, QStringLiteral("15m"));
    EXPECT_EQ(home.chartWindows().first()->tag.toString(), QStringLiteral("Perpetual"));
    config->marketMode.set(QStringLiteral("Spot"));
    const int arrangeRequests = home.arrangeRequestId();
    home.resetChartsForMode();
    ASSERT_EQ(home.chartWindows().size(), 4);
    EXPECT_EQ(home.chartWindows().first()->interval, QStringLiteral("4h"));
    // Not placed by hand: arranged again, in the stored arrangement.
    EXPECT_EQ(home.arrangeMode(), ChartWindowArrangeMode::columnQueue);
    EXPECT_EQ(home.arrangeRequestId(), arrangeRequests + 1);
    EXPECT_FALSE(home.hasRestoredPlacement());
    passSavePause();
    EXPECT_TRUE(config->homeTileLayouts.contains(QStringLiteral("homeTiles.Futures")));

    config->homeTileLayouts.insert(kSpotKey, QStringLiteral("{broken"));
    HomeController &again = restartController();
    ASSERT_EQ(again.chartWindows().size(), 4);
    for (const ChartTile &tile : again.chartWindows())
        EXPECT_EQ(tile->interval, QStringLiteral("15m"));
}

} // namespace
