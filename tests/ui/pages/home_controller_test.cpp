#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "core/net/web_socket_client.h"
#include "framework/async.h"
#include "tests/support/debug_capture.h"
#include "tests/ui/pages/home_test_support.h"

namespace {

using namespace home_test;

ChartTileOpenRequest spot(const QString &symbol, const QString &interval = QStringLiteral("15m"))
{
    return {.symbol = symbol,
            .prefix = symbol.left(symbol.size() - 4),
            .suffix = symbol.right(4),
            .type = QStringLiteral("Spot"),
            .interval = interval};
}

QStringList keysOf(const QList<ChartTile> &tiles)
{
    QStringList keys;
    for (const ChartTile &tile : tiles)
        keys << HomeController::chartWindowKey(*tile);
    return keys;
}

class HomeControllerTest : public HomeHarness {};

TEST(HomeControllerKeys, KeysOffsetsAndIntervalLabelsFollowTheirRules)
{
    struct Case {
        QString symbol, prefix, suffix, type;
        std::optional<QString> mode;
        QString interval;
        std::optional<QString> extra;
        QString key;
    };
    for (const Case &c :
         {Case{"btcusdt", "btc", "usdt", "Spot", std::nullopt, "15m", std::nullopt, "BTCUSDT|BTC|USDT|SPOT||15m|"},
          Case{"BTCUSDT", "BTC", "USDT", "Futures", "usdt", "15M", std::nullopt, "BTCUSDT|BTC|USDT|FUTURES|USDT|15m|"},
          Case{" ethusdt ", "ETH", "USDT", "Spot", std::nullopt, " 1M ", " Mark ", "ETHUSDT|ETH|USDT|SPOT||1M|Mark"},
          Case{"ETHUSDT", "ETH", "USDT", "Spot", std::nullopt, "1m", std::nullopt, "ETHUSDT|ETH|USDT|SPOT||1m|"},
          Case{"ETHUSDT", "ETH", "USDT", "Spot", std::nullopt, "1H", std::nullopt, "ETHUSDT|ETH|USDT|SPOT||1h|"}}) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(HomeController::buildChartWindowKey(c.symbol, c.prefix, c.suffix, c.type, c.mode, c.interval,
                                                      c.extra),
                  c.key);
    }
    const QList<QPointF> offsets{{40, 40}, {64, 60}, {88, 80}, {112, 100}};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(HomeController::defaultTileOffset(n), offsets[n]);
    EXPECT_EQ(HomeController::defaultTileOffset(8), QPointF(8 * 24 % 180 + 40, 8 * 20 % 140 + 40));
}

TEST_F(HomeControllerTest, DefaultTilesPerMarketModeAreOpenedGridArrangedAndLoaded)
{
    HomeController &home = startController();
    ServiceLocator::instance().notifyFrameDrawn();
    EXPECT_EQ(keysOf(home.chartWindows()), (QStringList{"BTCUSDT|BTC|USDT|SPOT||15m|", "ETHUSDT|ETH|USDT|SPOT||15m|",
                                                        "SOLUSDT|SOL|USDT|SPOT||15m|", "XRPUSDT|XRP|USDT|SPOT||15m|"}));
    EXPECT_EQ(home.activeChartWindowKey(), QStringLiteral("XRPUSDT|XRP|USDT|SPOT||15m|"));
    EXPECT_EQ(home.arrangeRequestId(), 1);
    for (qsizetype i = 0; i < 4; ++i) {
        const ChartTile tile = home.chartWindows()[i];
        EXPECT_EQ(tile->position(), HomeController::defaultTileOffset(i));
        EXPECT_EQ(tile->size(), QSizeF(560, 360));
        ASSERT_TRUE(loaded(tile));
        EXPECT_EQ(tile->klines().size(), 120);
        EXPECT_DOUBLE_EQ(tile->lastPrice(), 219);
    }
    EXPECT_TRUE(waitUntil([&] { return streams->klineRefCount(QStringLiteral("xrpusdt@kline_15m")) == 1; }));
    EXPECT_EQ(bridge->chartWindowsSnapshot().size(), 4);

    config->marketMode.set(QStringLiteral("Futures"));
    bridge->resetChartsForMode();
    EXPECT_EQ(keysOf(home.chartWindows()), QStringList{"BTCUSDT|BTC|USDT|FUTURES|USDT|15m|"});
    EXPECT_EQ(home.chartWindows().first()->tag.toString(), QStringLiteral("Perpetual"));
    EXPECT_EQ(home.arrangeRequestId(), 2);
    ASSERT_TRUE(loaded(home.chartWindows().first()));
    EXPECT_DOUBLE_EQ(home.chartWindows().first()->lastPrice(), 35119);

    // With no configured futures tiles nothing opens, but the board still arranges.
    config->futuresChartSymbols.set({});
    home.resetChartsForMode();
    EXPECT_TRUE(home.chartWindows().isEmpty());
    EXPECT_TRUE(home.activeChartWindowKey().isEmpty());
    EXPECT_EQ(home.arrangeRequestId(), 3);
}

TEST_F(HomeControllerTest, ReopeningAKeyBringsItForwardWithOneSubscription)
{
    HomeController &home = startController();
    home.openChartWindow({.symbol = "btcusdt", .prefix = "btc", .suffix = "usdt"});
    home.openChartWindow(spot("ETHUSDT"));
    home.openChartWindow({.symbol = "btcusdt", .prefix = "btc", .suffix = "usdt"});
    home.openChartWindow({.symbol = "  ", .prefix = "X", .suffix = "Y"}); // no symbol: nothing
    EXPECT_EQ(keysOf(home.chartWindows()), (QStringList{"ETHUSDT|ETH|USDT|SPOT||15m|", "BTCUSDT|BTC|USDT|SPOT||15m|"}));
    EXPECT_EQ(home.activeChartWindowKey(), QStringLiteral("BTCUSDT|BTC|USDT|SPOT||15m|"));
    home.openChartWindow(spot("BTCUSDT", "1h"));
    EXPECT_TRUE(waitUntil([&] {
        return streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")) == 1
               && streams->klineRefCount(QStringLiteral("btcusdt@kline_1h")) == 1;
    }));
    EXPECT_EQ(home.chartWindows().size(), 3);
    for (const ChartTile &tile : home.chartWindows())
        ASSERT_TRUE(loaded(tile));
    EXPECT_EQ(klineRequests(), 3); // bringing a tile forward loads nothing again

    // Closing releases the stream.
    home.closeChartWindow(*home.chartWindows().last());
    EXPECT_TRUE(waitUntil([&] { return streams->klineRefCount(QStringLiteral("btcusdt@kline_1h")) == 0; }));
}

TEST_F(HomeControllerTest, ActiveTileAfterCloseAndMinimise)
{
    HomeController &home = startController();
    for (const char *symbol : {"AAAUSDT", "BBBUSDT", "CCCUSDT"})
        home.openChartWindow(spot(QString::fromLatin1(symbol)));
    const QList<ChartTile> tiles = home.chartWindows();
    const QString a = HomeController::chartWindowKey(*tiles[0]);
    const QString c = HomeController::chartWindowKey(*tiles[2]);

    // [A, B (minimised), C (active)]: minimising C makes A active.
    home.minimizeChartWindow(tiles[1]);
    EXPECT_EQ(home.activeChartWindowKey(), c);
    home.minimizeChartWindow(tiles[2]);
    EXPECT_EQ(home.activeChartWindowKey(), a);
    EXPECT_EQ(home.minimizeRequestId(), 2);
    EXPECT_EQ(home.minimizeRequestKey(), c);
    home.minimizeChartWindow(tiles[2]); // already minimised: no new request
    EXPECT_EQ(home.minimizeRequestId(), 2);

    // Closing the active A while the remaining last tile is minimised: it becomes active.
    home.closeChartWindow(*tiles[0]);
    EXPECT_EQ(home.activeChartWindowKey(), c);
    home.restoreChartWindow(tiles[1]);
    EXPECT_EQ(home.restoreRequestId(), 1);
    EXPECT_FALSE(tiles[1]->isMinimized());
    EXPECT_EQ(home.activeChartWindowKey(), HomeController::chartWindowKey(*tiles[1]));
    home.closeChartWindow(*tiles[1]);
    home.minimizeChartWindow(tiles[2]); // already minimised
    home.closeChartWindow(*tiles[2]);
    EXPECT_TRUE(home.activeChartWindowKey().isEmpty());

    // Minimising the only tile leaves no active tile; it also ends maximise.
    home.openChartWindow(spot("DDDUSDT"));
    home.toggleChartMaximized();
    home.minimizeChartWindow(home.chartWindows().first());
    EXPECT_TRUE(home.activeChartWindowKey().isEmpty());
    EXPECT_FALSE(home.isChartMaximized());
}

TEST_F(HomeControllerTest, AnIntervalChangeKeepsLooksAndLinesAndDropsDrawings)
{
    HomeController &home = startController();
    home.openChartWindow(spot("BTCUSDT", "1h"));
    home.openChartWindow(spot("ETHUSDT"));
    const ChartTile old = home.chartWindows().first();
    ASSERT_TRUE(loaded(old));
    old->position.set(QPointF(300, 120));
    old->size.set(QSizeF(700, 400));
    old->chartStyle.set(ChartStyle::line);
    old->quickTradeAmount.set(42);
    old->isMaximized.set(true);
    const auto indicators = old->indicators();
    const QString ethKey = home.activeChartWindowKey();

    home.changeChartInterval(QStringLiteral(" 1h "), old); // the same interval once trimmed
    EXPECT_EQ(home.chartWindows().first(), old);

    home.changeChartInterval(QStringLiteral("4h"), old);
    const ChartTile next = home.chartWindows().first();
    ASSERT_NE(next, old);
    EXPECT_EQ(next->interval, QStringLiteral("4h"));
    EXPECT_EQ(next->position(), QPointF(300, 120));
    EXPECT_EQ(next->size(), QSizeF(700, 400));
    EXPECT_EQ(next->chartStyle(), ChartStyle::line);
    EXPECT_EQ(next->indicators(), indicators); // the same renderer objects
    EXPECT_DOUBLE_EQ(next->quickTradeAmount(), 42);
    EXPECT_FALSE(next->isMaximized());
    EXPECT_NE(next->drawingController, old->drawingController);
    EXPECT_EQ(home.activeChartWindowKey(), ethKey); // an inactive tile stays inactive
    ASSERT_TRUE(loaded(next));
    EXPECT_TRUE(waitUntil([&] {
        return streams->klineRefCount(QStringLiteral("btcusdt@kline_4h")) == 1
               && streams->klineRefCount(QStringLiteral("btcusdt@kline_1h")) == 0;
    }));

    // Removing an indicator takes every renderer of its class.
    home.removeChartIndicatorFromWidget(std::make_shared<MARenderer>(), next);
    EXPECT_TRUE(next->indicators().isEmpty());
}

// The tiles' chart texts, time zone and time format follow the settings as
// soon as they change, without reopening the tiles.
TEST_F(HomeControllerTest, TileTextsZoneAndFormatFollowTheSettingsAtOnce)
{
    HomeController &home = startController();
    home.openChartWindow(spot("BTCUSDT"));
    const ChartTile tile = home.chartWindows().first();
    const qint64 noonUtc = 1'700'049'600'000; // 2023-11-15 12:00 UTC
    const auto perpetual = [&] { return tile->chartStyleConfig->localizations().perpetual(); };
    const auto time = [&] { return tile->chartStyleConfig->timeFormatter()(noonUtc); };
    ASSERT_TRUE(tile->chartStyleConfig);
    const QString english = perpetual();
    const QString shanghai = time();

    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(perpetual(), QString::fromUtf8("永续"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(perpetual(), english);

    config->timeZoneId.set(QStringLiteral("UTC"));
    EXPECT_NE(time(), shanghai);
    EXPECT_TRUE(time().contains(QStringLiteral("12:00"))) << time().toStdString();
}

TEST_F(HomeControllerTest, OnlyTheNewestOverlappingLoadWritesCandles)
{
    auto slow = ScriptedHttpReply::json(binanceCandles(50, kNowMs, 1000));
    slow.delayMs = 400;
    rest.route("GET", QStringLiteral("/api/v3/klines"),
               QList<ScriptedHttpReply>{ScriptedHttpReply::json(binanceCandles(120)), slow,
                                        ScriptedHttpReply::json(binanceCandles(80, kNowMs, 500))});
    HomeController &home = startController();
    home.openChartWindow(spot("BTCUSDT"));
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(loaded(tile));

    bool firstDone = false;
    runDetached([](HomeController &home, ChartTile tile, bool &done) -> QCoro::Task<> {
        co_await home.refreshChartData(tile, false);
        done = true;
    }(home, tile, firstDone));
    ASSERT_TRUE(waitUntil([&] { return klineRequests() == 2; }));
    EXPECT_FALSE(tile->isLoading()); // a tile with candles loads without the spinner
    run(home.refreshChartData(tile));
    EXPECT_EQ(tile->klines().size(), 80);
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    EXPECT_EQ(tile->klines().size(), 80);
    EXPECT_DOUBLE_EQ(tile->lastPrice(), 579);
    EXPECT_FALSE(tile->isLoading());
}

TEST_F(HomeControllerTest, AClosedTilesLoadIsDroppedAndAnEmptyRefreshCanKeepCandles)
{
    auto slow = ScriptedHttpReply::json(binanceCandles(50));
    slow.delayMs = 300;
    rest.route("GET", QStringLiteral("/api/v3/klines"),
               QList<ScriptedHttpReply>{slow, ScriptedHttpReply::json(binanceCandles(60)),
                                        ScriptedHttpReply::json("[]")});
    HomeController &home = startController();
    home.openChartWindow(spot("BTCUSDT"));
    const ChartTile closed = home.chartWindows().first();
    EXPECT_TRUE(closed->isLoading());
    home.closeChartWindow(*closed);
    ASSERT_TRUE(waitUntil([&] { return klineRequests() == 1; }));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(closed->klines().isEmpty());
    EXPECT_TRUE(closed->isLoading()); // the closed model's flags stay untouched

    home.openChartWindow(spot("ETHUSDT"));
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(loaded(tile));
    EXPECT_EQ(tile->klines().size(), 60);
    // A recovery refresh that brings nothing keeps the candles and the price.
    run(bridge->refreshChartData(tile, false, true));
    EXPECT_EQ(tile->klines().size(), 60);
    EXPECT_DOUBLE_EQ(tile->lastPrice(), 159);
    // A plain refresh that brings nothing empties the tile.
    run(home.refreshChartData(tile));
    EXPECT_TRUE(tile->klines().isEmpty());
    EXPECT_TRUE(tile->isKlineHistoryLoaded());
}

TEST_F(HomeControllerTest, PagingPrependsOlderCandlesAndStopsAtAnEmptyPage)
{
    const qint64 firstOpen = kNowMs - 900'000 - 59 * 900'000;
    rest.route("GET", QStringLiteral("/api/v3/klines"),
               QList<ScriptedHttpReply>{ScriptedHttpReply::json(binanceCandles(60)),
                                        // the page repeats the current oldest candle: it is left out
                                        ScriptedHttpReply::json(binanceCandles(31, firstOpen, 50)),
                                        ScriptedHttpReply::json(binanceCandles(1, firstOpen, 50)),
                                        ScriptedHttpReply::json("[]")});
    HomeController &home = startController();
    home.openChartWindow(spot("BTCUSDT"));
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(loaded(tile));

    run(home.loadMoreHistory(tile));
    EXPECT_EQ(tile->klines().size(), 90);
    EXPECT_EQ(tile->klines().first().timestamp, firstOpen - 30 * 900'000);
    EXPECT_TRUE(requestsTo("GET", QStringLiteral("/api/v3/klines"))
                    .last()
                    .rawQuery.contains(QStringLiteral("endTime=%1").arg(firstOpen - 1)));
    EXPECT_FALSE(tile->isLoadingMore());

    // Only candles at or after the oldest: nothing changes, paging stays on.
    run(home.loadMoreHistory(tile));
    EXPECT_EQ(tile->klines().size(), 90);
    EXPECT_TRUE(tile->hasMoreHistory());
    run(home.loadMoreHistory(tile));
    EXPECT_FALSE(tile->hasMoreHistory());
    const int asked = klineRequests();
    run(home.loadMoreHistory(tile)); // paging has ended
    EXPECT_EQ(klineRequests(), asked);
}

} // namespace

namespace {

using namespace home_test;

TEST_F(HomeHarness, AFailedPageIsReportedInTheUsersLanguage)
{
    HomeController &home = startController();
    home.openChartWindow({.symbol = "BTCUSDT", .prefix = "BTC", .suffix = "USDT", .type = "Spot"});
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(loaded(tile));
    QStringList shown;
    home.showChartHistoryLoadError = [&](const QString &message) { shown << message; };
    config->defaultDataSource.set(QStringLiteral("HTX")); // no exchange serves it: the page fails
    run(home.loadMoreHistory(tile));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    run(home.loadMoreHistory(tile));
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Loading earlier candles failed: ")));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("加载更早的K线失败：")));
    EXPECT_FALSE(tile->isLoadingMore());
    EXPECT_EQ(tile->klines().size(), 120);
}

} // namespace

namespace {

using namespace home_test;

// A Binance candle reply with one candle per open time, in the order given,
// each closing at its open time's position in the list plus `base`.
QByteArray binanceCandlesAt(const QList<qint64> &opens, double base)
{
    QStringList rows;
    for (qsizetype i = 0; i < opens.size(); ++i)
        rows << QStringLiteral(R"([%1,"%2","%2","%2","%2","1",%3,"1",1,"1","1","0"])")
                    .arg(opens[i])
                    .arg(base + double(i))
                    .arg(opens[i] + 899'999);
    return QStringLiteral("[%1]").arg(rows.join(QLatin1Char(','))).toUtf8();
}

QList<qint64> openTimes(const QList<KLineEntity> &candles)
{
    QList<qint64> opens;
    for (const KLineEntity &candle : candles)
        opens << candle.timestamp;
    return opens;
}

// Exchanges that answer out of order or repeat candles: the tile's list stays
// oldest first with one candle per open time, and a repeated page adds nothing.
TEST_F(HomeHarness, PagesOutOfOrderOrRepeatedNeverDuplicateOrReorderCandles)
{
    constexpr qint64 step = 900'000;
    const qint64 t = kNowMs - 10 * step;
    rest.route("GET", QStringLiteral("/api/v3/klines"),
               QList<ScriptedHttpReply>{
                   // the newest candles backwards, the last one twice (its later copy is the live one)
                   ScriptedHttpReply::json(binanceCandlesAt({t + 2 * step, t + step, t, t + 2 * step}, 10)),
                   // an older page shuffled, with a repeat and the current oldest candle
                   ScriptedHttpReply::json(
                       binanceCandlesAt({t - 2 * step, t, t - 3 * step, t - step, t - 2 * step}, 20)),
                   // the same page again
                   ScriptedHttpReply::json(
                       binanceCandlesAt({t - 2 * step, t, t - 3 * step, t - step, t - 2 * step}, 20)),
               });
    HomeController &home = startController();
    home.openChartWindow({.symbol = "BTCUSDT", .prefix = "BTC", .suffix = "USDT", .type = "Spot"});
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(loaded(tile));
    EXPECT_EQ(openTimes(tile->klines()), (QList<qint64>{t, t + step, t + 2 * step}));
    EXPECT_DOUBLE_EQ(tile->klines().last().close, 13); // the later copy of the newest candle
    EXPECT_DOUBLE_EQ(tile->lastPrice(), 13);

    run(home.loadMoreHistory(tile));
    EXPECT_EQ(openTimes(tile->klines()),
              (QList<qint64>{t - 3 * step, t - 2 * step, t - step, t, t + step, t + 2 * step}));
    EXPECT_DOUBLE_EQ(tile->klines().first().close, 22);
    EXPECT_DOUBLE_EQ(tile->klines()[1].close, 24); // the later copy of t − 2 steps

    // The exchange ignores the end time and sends the same page: nothing is added.
    run(home.loadMoreHistory(tile));
    EXPECT_EQ(tile->klines().size(), 6);
    EXPECT_FALSE(tile->isLoadingMore());
}

} // namespace

namespace {

using namespace home_test;
using namespace std::chrono_literals;

// A Binance candle frame of the tile's stream, as the socket delivers it.
WsEvent binanceCandleFrame(qint64 openTime, double close)
{
    KLineEntity bar;
    bar.timestamp = openTime;
    bar.open = bar.high = bar.low = bar.close = close;
    return home_test::binanceCandleFrame(bar, QStringLiteral("15m"));
}

// Live candles that arrive while a tile's history loads wait for it and then
// join it once each: the newest history candle takes its live update, a newer
// candle is appended, nothing is doubled.
TEST_F(HomeHarness, LiveCandlesDuringAHistoryLoadJoinItOnceEach)
{
    const qint64 lastOpen = kNowMs - 900'000;
    auto slow = ScriptedHttpReply::json(binanceCandles(120, lastOpen));
    slow.delayMs = 300;
    rest.route("GET", QStringLiteral("/api/v3/klines"), slow);
    HomeController &home = startController();
    home.openChartWindow({.symbol = "BTCUSDT", .prefix = "BTC", .suffix = "USDT", .type = "Spot"});
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(tile->isLoading());
    streams->handleKlineMessage(binanceCandleFrame(lastOpen, 999));
    clock->advance(100ms);
    streams->handleKlineMessage(binanceCandleFrame(lastOpen + 900'000, 1001));
    clock->advance(100ms);
    EXPECT_TRUE(tile->klines().isEmpty()); // parked while the history loads

    ASSERT_TRUE(loaded(tile));
    const QList<KLineEntity> candles = tile->klines();
    ASSERT_EQ(candles.size(), 121);
    for (qsizetype i = 1; i < candles.size(); ++i)
        ASSERT_LT(candles[i - 1].timestamp, candles[i].timestamp) << i;
    EXPECT_DOUBLE_EQ(candles[119].close, 999);
    EXPECT_DOUBLE_EQ(candles[120].close, 1001);
    EXPECT_DOUBLE_EQ(tile->lastPrice(), 1001);
}

// A reload that fails on a tile with candles still hands it the live candles
// parked meanwhile, and later ones keep flowing: the chart does not freeze
// while the exchange's REST side is down. A later good reload still works.
TEST_F(HomeHarness, AFailedReloadReleasesTheLiveCandlesItParked)
{
    constexpr qint64 step = 900'000;
    qint64 newest = kNowMs - step;
    rest.route("GET", QStringLiteral("/api/v3/klines"), ScriptedHttpReply::json(binanceCandles(120, newest)));
    HomeController &home = startController();
    home.openChartWindow({.symbol = "BTCUSDT", .prefix = "BTC", .suffix = "USDT", .type = "Spot"});
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(loaded(tile));

    const auto push = [&](qint64 openTime, double close) {
        streams->handleKlineMessage(binanceCandleFrame(openTime, close));
        clock->advance(100ms); // past the coalescing and the tile's turn
    };
    // Reloads the tile, moving the fake clock over the retry pauses; `during`
    // runs while the load is under way.
    const auto reload = [&](const std::function<void()> &during) {
        auto done = std::make_shared<bool>(false);
        runDetached([](HomeController &home, ChartTile tile, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await home.refreshChartData(tile, false);
            *done = true;
        }(home, tile, done));
        EXPECT_FALSE(tile->isKlineHistoryLoaded());
        during();
        for (int round = 0; !*done && round < 40; ++round)
            if (!waitUntil([&] { return *done; }, 300ms))
                clock->advance(1000ms);
        return *done;
    };
    const auto inTimeOrder = [](const QList<KLineEntity> &candles) {
        for (qsizetype i = 1; i < candles.size(); ++i)
            if (candles[i - 1].timestamp >= candles[i].timestamp)
                return false;
        return true;
    };

    struct Case {
        const char *name;
        ScriptedHttpReply reply;
    };
    const QList<Case> failures{
        {"HTTP 500",
         ScriptedHttpReply::json(
             R"({"code":-1001,"msg":"Internal error; unable to process your request. Please try again."})", 500)},
        {"dropped connection", ScriptedHttpReply::drop()},
    };
    double price = 1000;
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        rest.route("GET", QStringLiteral("/api/v3/klines"), c.reply);
        const QList<KLineEntity> before = tile->klines();
        const int requests = klineRequests();
        // The open candle moves, the next one opens and moves again.
        ASSERT_TRUE(reload([&] {
            push(newest, price + 1);
            push(newest + step, price + 2);
            push(newest + step, price + 3);
            // still loading (its retry pause has not passed): they are parked
            EXPECT_EQ(openTimes(tile->klines()), openTimes(before));
            EXPECT_DOUBLE_EQ(tile->klines().last().close, before.last().close);
        }));
        EXPECT_GT(klineRequests(), requests);
        EXPECT_TRUE(tile->isKlineHistoryLoaded());
        EXPECT_FALSE(tile->isLoading());
        const QList<KLineEntity> after = tile->klines();
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_TRUE(inTimeOrder(after));
        EXPECT_EQ(after.first().timestamp, before.first().timestamp);
        EXPECT_EQ(after[before.size() - 1].timestamp, newest);
        EXPECT_DOUBLE_EQ(after[before.size() - 1].close, price + 1);
        EXPECT_EQ(after.last().timestamp, newest + step);
        EXPECT_DOUBLE_EQ(after.last().close, price + 3);
        EXPECT_DOUBLE_EQ(tile->lastPrice(), price + 3);

        // Live candles after the failure flow as before.
        push(newest + 2 * step, price + 4);
        ASSERT_TRUE(waitUntil([&] { return tile->klines().last().timestamp == newest + 2 * step; }));
        EXPECT_EQ(tile->klines().size(), after.size() + 1);
        EXPECT_DOUBLE_EQ(tile->lastPrice(), price + 4);
        newest += 2 * step;
        price += 10;
    }

    // A good reload replaces the list; the live candle parked meanwhile wins
    // over the exchange's copy of its open time.
    rest.route("GET", QStringLiteral("/api/v3/klines"), ScriptedHttpReply::json(binanceCandles(120, newest, 500)));
    ASSERT_TRUE(reload([&] { push(newest, 9999); }));
    const QList<KLineEntity> reloaded = tile->klines();
    ASSERT_EQ(reloaded.size(), 120);
    EXPECT_TRUE(inTimeOrder(reloaded));
    EXPECT_DOUBLE_EQ(reloaded[118].close, 618);
    EXPECT_EQ(reloaded.last().timestamp, newest);
    EXPECT_DOUBLE_EQ(reloaded.last().close, 9999);
    EXPECT_DOUBLE_EQ(tile->lastPrice(), 9999);
    EXPECT_TRUE(tile->historyFailure().isEmpty());
}

// A pair the exchange does not list: Binance answers HTTP 400 with its own
// code -1121, as its error-code list documents. One request, then the tile
// says what Binance said, and nobody asks again: a transient failure backs off
// and retries, a refusal stays refused.
TEST_F(HomeHarness, APairTheExchangeDoesNotListIsAskedOnceAndStatedAsRefused)
{
    rest.route("GET", QStringLiteral("/api/v3/klines"),
               ScriptedHttpReply::json(R"({"code":-1121,"msg":"Invalid symbol."})", 400));
    HomeController &home = startController();
    home.openChartWindow({.symbol = "NOTLISTEDUSDT", .prefix = "NOTLISTED", .suffix = "USDT", .type = "Spot"});
    const ChartTile tile = home.chartWindows().first();
    ASSERT_TRUE(loaded(tile));
    EXPECT_EQ(klineRequests(), 1);
    EXPECT_EQ(tile->historyFailure(),
              QStringLiteral("No candles from Binance: the exchange refused NOTLISTEDUSDT (-1121: Invalid symbol.)."));
    for (int minute = 0; minute < 5; ++minute) {
        clock->advance(60s);
        waitUntil([&] { return klineRequests() > 1; }, 50ms);
    }
    EXPECT_EQ(klineRequests(), 1);
    EXPECT_TRUE(tile->klines().isEmpty());
}

} // namespace
