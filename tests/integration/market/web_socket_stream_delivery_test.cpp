// Coalescing and delivery of candles, trades and depth by WebSocketStreamService,
// and the Binance futures REST fallback.

#include "tests/integration/market/market_stream_fixture.h"

#include "chart/src/core/lumtra_chart_controller.h"

using namespace market_stream_test;
using namespace std::chrono_literals;

namespace {

class StreamDeliveryTest : public MarketStreamFixture {
protected:
    void SetUp() override
    {
        MarketStreamFixture::SetUp();
        startService();
        candles = streams->klinePayloadStream().listen([this](const KlinePayload &p) { delivered.append(p); });
    }
    void frame(const QString &text) { streams->handleKlineMessage(textEvent(text)); }
    void candleFrame(const char *symbol, const char *interval, qint64 openTime, double close)
    {
        frame(binanceCandle(QLatin1String(symbol), QLatin1String(interval), openTime, close));
    }
    void step(std::chrono::milliseconds ms) { clockScope.clock().advance(ms); }
    static QList<double> closes(const ChartTile &tile)
    {
        QList<double> list;
        for (const KLineEntity &k : tile->klines())
            list.append(k.close);
        return list;
    }

    QList<KlinePayload> delivered;
    Subscription candles;
};

TEST_F(StreamDeliveryTest, CandlesOfOneStreamWithinSixtyMillisecondsArriveAsTheLastOne)
{
    candleFrame("BTCUSDT", "1m", 0, 1);
    step(20ms);
    candleFrame("BTCUSDT", "1m", 0, 2);
    candleFrame("ETHUSDT", "1m", 0, 7);
    step(40ms);
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(delivered[0].kline.close, 2);
    EXPECT_EQ(delivered[1].symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(streams->getLastKlineClose(QStringLiteral("btcusdt")), 2.0);
    EXPECT_EQ(streams->getLastKlineClose(QStringLiteral("BTCUSDT")), 2.0);
}

TEST_F(StreamDeliveryTest, MonthlyAndMinuteCandlesReachOnlyTheirOwnTiles)
{
    ChartTile minute = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    ChartTile month = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1M"));
    candleFrame("BTCUSDT", "1m", 60'000, 1);
    candleFrame("BTCUSDT", "1M", 0, 30);
    step(60ms);
    EXPECT_EQ(delivered.size(), 2); // two streams, not one
    EXPECT_EQ(closes(minute), (QList<double>{1}));
    EXPECT_EQ(closes(month), (QList<double>{30}));
}

TEST_F(StreamDeliveryTest, OlderCandlesAreInsertedInTimeOrderAndTheSameBarIsReplaced)
{
    ChartTile tile = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    tile->klines.set({candle(0, 1), candle(120'000, 3)});
    struct Step {
        qint64 openTime;
        double close;
        QList<double> expected;
    };
    const Step steps[] = {
        {60'000, 2, {1, 2, 3}},        // older than the last: inserted at its place
        {120'000, 4, {1, 2, 4}},       // same bar: replaced
        {180'000, 5, {1, 2, 4, 5}},    // newer: appended
        {-60'000, 0, {0, 1, 2, 4, 5}}, // before everything
    };
    for (const Step &s : steps) {
        frame(binanceCandle(QStringLiteral("BTCUSDT"), QStringLiteral("1m"), s.openTime, s.close));
        step(60ms);
        EXPECT_EQ(closes(tile), s.expected) << s.openTime;
    }
    EXPECT_EQ(tile->lastPrice(), 0); // the close of the last candle merged
}

TEST_F(StreamDeliveryTest, ATileKeepsAtMostFifteenHundredCandlesAndFollowsTheNewBar)
{
    ChartTile tile = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    QList<KLineEntity> history;
    for (int i = 0; i < 1500; ++i)
        history.append(candle(i * 60'000LL, i));
    tile->klines.set(history);
    tile->chartController->updateViewport(1500, 800);
    tile->chartController->setInitialDataLength(1500);
    int notifications = 0;
    Subscription watch = tile->klines.listen([&](const auto &) { ++notifications; });
    candleFrame("BTCUSDT", "1m", 1500 * 60'000LL, 1500);
    step(60ms);
    ASSERT_EQ(tile->klines().size(), 1500);
    EXPECT_EQ(tile->klines().first().timestamp, 60'000);
    EXPECT_EQ(tile->klines().last().close, 1500);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(tile->chartController->dataLength(), 1500);
    EXPECT_TRUE(tile->chartController->isNearEnd(1500));
}

// A tile's view refreshes when its candles change and takes the last price
// with them: the price is already the new close when the candles notify.
TEST_F(StreamDeliveryTest, TheLastPriceIsTheNewCloseWhenTheCandlesNotify)
{
    ChartTile tile = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    tile->klines.set({candle(0, 1)});
    tile->lastPrice.set(1);
    QList<double> pricesSeen;
    Subscription watch = tile->klines.listen([&](const auto &) { pricesSeen.append(tile->lastPrice()); });
    candleFrame("BTCUSDT", "1m", 0, 2); // the same bar
    step(60ms);
    candleFrame("BTCUSDT", "1m", 60'000, 3); // a new bar
    step(60ms);
    EXPECT_EQ(pricesSeen, (QList<double>{2, 3}));
}

TEST_F(StreamDeliveryTest, ThrottledTilesGetEveryBarsLastUpdateOnTheirTurn)
{
    ChartTile active = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    ChartTile background = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    ChartTile minimised = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    minimised->isMinimized.set(true);
    // The board's key is symbol|interval: spaces make three keys of one stream.
    background->interval = QStringLiteral("1m ");
    minimised->interval = QStringLiteral(" 1m");
    board.activeKey = QStringLiteral("BTCUSDT|1m");
    struct Counter {
        int updates = 0;
        Subscription subscription;
    };
    Counter counts[3];
    const ChartTile tiles[3] = {active, background, minimised};
    for (int i = 0; i < 3; ++i)
        counts[i].subscription = tiles[i]->klines.listen([&counts, i](const auto &) { ++counts[i].updates; });

    // A new candle every 60 ms for one second: bar 0 updated, then bar 1 from 600 ms on.
    for (int i = 0; i < 17; ++i) {
        candleFrame("BTCUSDT", "1m", i < 10 ? 0 : 60'000, 100 + i);
        step(60ms);
    }
    step(600ms); // quiet: the held-back candles reach every tile on its turn
    EXPECT_EQ(counts[0].updates, 17);
    EXPECT_LE(counts[1].updates, 1020 / 240 + 2);
    EXPECT_LE(counts[2].updates, 1020 / 500 + 2);
    for (const ChartTile &tile : tiles) {
        ASSERT_EQ(tile->klines().size(), 2);
        EXPECT_EQ(tile->klines()[0].close, 109); // the last update of bar 0 was not lost
        EXPECT_EQ(tile->klines()[1].close, 116);
        EXPECT_EQ(tile->lastPrice(), 116);
    }
}

TEST_F(StreamDeliveryTest, CandlesDuringAHistoryLoadAreParkedAndMergedInTimeOrderAfterIt)
{
    ChartTile tile = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    const int token = tile->beginKlineHistoryLoad();
    candleFrame("BTCUSDT", "1m", 60'000, 1);
    step(60ms);
    candleFrame("BTCUSDT", "1m", 0, 2);
    step(60ms);
    candleFrame("BTCUSDT", "1m", 60'000, 3);
    step(60ms);
    EXPECT_TRUE(tile->klines().isEmpty());
    tile->isLoading.set(true);
    tile->klines.set({candle(-60'000, 9)});
    ASSERT_TRUE(tile->markKlineHistoryLoaded(token));
    streams->flushPendingRealtimeKlinesForWindow(tile);
    EXPECT_EQ(closes(tile), (QList<double>{9, 2, 3}));
    EXPECT_FALSE(tile->isLoading());
    EXPECT_EQ(tile->lastPrice(), 3);
    EXPECT_TRUE(tile->takePendingRealtimeKlines().isEmpty());
}

TEST_F(StreamDeliveryTest, OnlyFuturesCandlesRepriceThePositionsOfTheDataSourceExchange)
{
    candleFrame("BTCUSDT", "1m", 0, 5);
    step(60ms);
    EXPECT_TRUE(repricer.calls.isEmpty()); // spot mode
    config->marketMode.set(QStringLiteral("Futures"));
    candleFrame("BTCUSDT", "1m", 0, 6);
    step(60ms);
    ASSERT_EQ(repricer.calls.size(), 1);
    EXPECT_EQ(repricer.calls[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(repricer.calls[0].price, 6);
    EXPECT_EQ(repricer.calls[0].exchange, QStringLiteral("Binance"));
}

TEST_F(StreamDeliveryTest, DepthDeltasOfOneSymbolAreMergedLevelByLevelWithoutLoss)
{
    QList<DepthPayload> depth;
    Subscription watch = streams->depthStream().listen([&](const DepthPayload &p) { depth.append(p); });
    frame(binanceDepth(QStringLiteral("BTCUSDT"), 1, {})); // starts the book from the REST snapshot
    step(200ms);
    ASSERT_EQ(depth.size(), 1);
    depth.clear();
    frame(binanceDepth(QStringLiteral("BTCUSDT"), 2, {{100, 1}, {99, 2}}));
    frame(binanceDepth(QStringLiteral("BTCUSDT"), 3, {{100, 5}, {98, 3}}));
    frame(binanceDepth(QStringLiteral("BTCUSDT"), 4, {{99, 0}}));
    step(199ms);
    EXPECT_TRUE(depth.isEmpty());
    step(1ms);
    ASSERT_EQ(depth.size(), 1);
    EXPECT_EQ(depth[0].finalUpdateId, 4);
    EXPECT_EQ(depth[0].bids, (QList<DepthLevel>{{100, 5}, {99, 0}, {98, 3}}));

    DepthPayload snapshot;
    snapshot.snapshot = true;
    snapshot.bids = {{10, 1}, {9, 1}};
    DepthPayload delta;
    delta.bids = {{9, 0}, {8, 2}};
    const DepthPayload merged = WebSocketStreamService::mergeDepth(snapshot, delta);
    EXPECT_TRUE(merged.snapshot);
    EXPECT_EQ(merged.bids, (QList<DepthLevel>{{10, 1}, {8, 2}}));
    EXPECT_EQ(WebSocketStreamService::mergeDepth(delta, snapshot), snapshot);
}

TEST_F(StreamDeliveryTest, TradesGoOutAtOnceAndBuildCandlesOnlyForBitget)
{
    addExchange(QStringLiteral("Bitget"), TestMarketExchange::Shape::binance);
    QList<AggTradePayload> trades;
    Subscription watch = streams->aggTradeStream().listen([&](const AggTradePayload &t) { trades.append(t); });
    runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil([&] { return streams->isKlineStreamReady(); }));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1M"));
    const qint64 minute = (clockScope.clock().nowMs() / 60'000 + 1) * 60'000;

    // Binance is active: the trade reaches the stream and changes no candle.
    frame(binanceTrade(QStringLiteral("BTCUSDT"), minute + 10, 50, 1, false));
    EXPECT_EQ(trades.size(), 1);
    step(60ms);
    EXPECT_TRUE(delivered.isEmpty());

    accounts.current = QVariantMap{{QStringLiteral("platform"), QStringLiteral("Bitget")}};
    candleFrame("BTCUSDT", "1m", minute, 40);
    step(60ms);
    delivered.clear();
    struct Case {
        std::chrono::milliseconds wait;
        qint64 tradeTime;
        double price;
        std::optional<KLineEntity> expected; // none: the exchange's candle stands
    };
    const Case cases[] = {
        {1000ms, minute + 100, 45, std::nullopt},
        {3000ms, minute + 200, 46, KLineEntity{40, 46, 40, 46, 1 + 1, minute}},
        {0ms, minute + 60'000, 47, KLineEntity{46, 47, 46, 47, 1, minute + 60'000}},
    };
    for (const Case &c : cases) {
        step(c.wait);
        frame(binanceTrade(QStringLiteral("BTCUSDT"), c.tradeTime, c.price, 1, false));
        step(60ms);
        if (!c.expected) {
            EXPECT_TRUE(delivered.isEmpty()) << c.tradeTime;
            continue;
        }
        ASSERT_EQ(delivered.size(), 1) << c.tradeTime; // the month gets no trade-built candle
        const KLineEntity &k = delivered.takeFirst().kline;
        EXPECT_EQ(k.timestamp, c.expected->timestamp);
        EXPECT_EQ(k.open, c.expected->open);
        EXPECT_EQ(k.high, c.expected->high);
        EXPECT_EQ(k.low, c.expected->low);
        EXPECT_EQ(k.close, c.expected->close);
        EXPECT_EQ(k.volume, c.expected->volume);
    }
}

// Each frame is read in the market mode of the moment it comes, right after a switch too.
TEST_F(StreamDeliveryTest, EachFrameIsReadInTheMarketModeSetBeforeIt)
{
    QList<AggTradePayload> trades;
    Subscription watch = streams->aggTradeStream().listen([&](const AggTradePayload &t) { trades.append(t); });
    const char *const modes[] = {"Futures", "Spot", "Futures", "Spot"};
    for (const char *mode : modes) {
        SCOPED_TRACE(mode);
        config->marketMode.set(QLatin1String(mode));
        trades.clear();
        frame(binanceTrade(QStringLiteral("BTCUSDT"), 1, 50, 1, false));
        ASSERT_EQ(trades.size(), 1);
        EXPECT_EQ(trades[0].mode.has_value(), QLatin1String(mode) == QLatin1String("Futures"));
    }
}

// The stream spells a trade's symbol in the normal form, so that the tiles compare it as it comes.
TEST_F(StreamDeliveryTest, TradesGoOutInTheNormalFormAndReachTheirTile)
{
    ChartTile tile = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    QList<AggTradePayload> trades;
    Subscription watch = streams->aggTradeStream().listen([&](const AggTradePayload &t) { trades.append(t); });
    frame(binanceTrade(QStringLiteral("btc-usdt"), 1, 50, 1, false));
    frame(binanceTrade(QStringLiteral("ETHUSDT"), 2, 9, 1, false));
    ASSERT_EQ(trades.size(), 2);
    EXPECT_EQ(trades[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(trades[1].symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(tile->lastTakerBuyPrice(), std::optional<double>(50));
}

TEST_F(StreamDeliveryTest, TheLastCloseIsForgottenWithTheLastIntervalOfItsSymbol)
{
    runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil([&] { return streams->isKlineStreamReady(); }));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    candleFrame("BTCUSDT", "1m", 0, 8);
    unsubscribe(QStringLiteral("1m"), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(streams->getLastKlineClose(QStringLiteral("BTCUSDT")), 8.0);
    unsubscribe(QStringLiteral("15m"), QStringLiteral("BTCUSDT"));
    EXPECT_FALSE(streams->getLastKlineClose(QStringLiteral("BTCUSDT")).has_value());
}

// Each candle goes to its own stream's tiles while other streams are
// unsubscribed and subscribed again, and every spelling of a symbol feeds the
// one stream (its candles within a flush arrive as the last one).
TEST_F(StreamDeliveryTest, CandlesFindTheirStreamWhileOtherStreamsComeAndGo)
{
    runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil([&] { return streams->isKlineStreamReady(); }));
    ChartTile btc = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    ChartTile eth = addTile(QStringLiteral("ETHUSDT"), QStringLiteral("1m"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    subscribe(QStringLiteral("ETHUSDT"), QStringLiteral("1m"));
    candleFrame("BTCUSDT", "1m", 60'000, 1);
    candleFrame("ETHUSDT", "1m", 60'000, 10);
    step(60ms);

    unsubscribe(QStringLiteral("1m"), QStringLiteral("ETHUSDT"));
    candleFrame("BTCUSDT", "1m", 120'000, 2);
    step(60ms);
    EXPECT_EQ(closes(btc), (QList<double>{1, 2}));
    EXPECT_EQ(closes(eth), (QList<double>{10}));

    subscribe(QStringLiteral("ETHUSDT"), QStringLiteral("1m"));
    subscribe(QStringLiteral("SOLUSDT"), QStringLiteral("1m"));
    delivered.clear();
    candleFrame("eth-usdt", "1m", 120'000, 11);
    candleFrame("SOLUSDT", "1m", 120'000, 50);
    candleFrame("ETHUSDT", "1m", 120'000, 12);
    candleFrame("BTCUSDT", "1m", 180'000, 3);
    step(60ms);
    EXPECT_EQ(closes(btc), (QList<double>{1, 2, 3}));
    EXPECT_EQ(closes(eth), (QList<double>{10, 12}));
    ASSERT_EQ(delivered.size(), 3);
    EXPECT_EQ(delivered[0].symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(delivered[0].kline.close, 12);
    EXPECT_EQ(delivered[1].symbol, QStringLiteral("SOLUSDT"));
    EXPECT_EQ(delivered[2].symbol, QStringLiteral("BTCUSDT"));
}

// ---- Binance futures REST fallback -------------------------------------------

class BinanceFuturesFallbackTest : public MarketStreamFixture {};

TEST_F(BinanceFuturesFallbackTest, TimersRunOnlyForBinanceFutures)
{
    const std::tuple<const char *, const char *, bool> cases[] = {{"Binance", "Spot", false},
                                                                  {"OKX", "Futures", false},
                                                                  {"Binance", "Futures", true}};
    addExchange(QStringLiteral("OKX"), TestMarketExchange::Shape::okx);
    for (const auto &[source, mode, running] : cases) {
        config->defaultDataSource.set(QLatin1String(source));
        config->marketMode.set(QLatin1String(mode));
        startConnected();
        EXPECT_EQ(streams->areFuturesRestFallbackTimersRunning(), running) << source << " " << mode;
        ServiceLocator::instance().remove<WebSocketStreamService>();
    }
}

TEST_F(BinanceFuturesFallbackTest, SilentTickerSocketIsCoveredByRestEveryTwoSeconds)
{
    config->marketMode.set(QStringLiteral("Futures"));
    binance->futuresMarketPrices = {
        {{"symbol", "BTCUSDT"}, {"lastPrice", "101"}, {"priceChangePercent", "1"}},
        {{"lastPrice", "5"}}, // no symbol: not mapped
    };
    startConnected();
    advance(2000ms, 2000ms);
    ASSERT_TRUE(waitUntil([&] { return binance->marketPriceCalls == 1; }));
    ASSERT_EQ(symbols->symbolList().size(), 1);
    EXPECT_EQ(symbols->symbolList()[0].latestPrice, 101.0);
    advance(4000ms, 2000ms);
    EXPECT_TRUE(waitUntil([&] { return binance->marketPriceCalls == 3; }));

    // A ticker frame silences the poll for five seconds.
    server.sendToAll(ScriptedWsFrame::text(
        R"({"e":"24hrTicker","E":1,"s":"ETHUSDT","P":"1","c":"2","h":"3","l":"1","v":"1","q":"1"})"));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        advance(1000ms, 1000ms);
        return symbols->symbolList().size() == 2;
    }));
    const int calls = binance->marketPriceCalls;
    advance(2000ms, 2000ms);
    EXPECT_EQ(binance->marketPriceCalls, calls);

    // Empty answers and failures leave the list alone.
    binance->futuresMarketPrices.clear();
    advance(8000ms, 2000ms);
    binance->failMarketPrice = true;
    advance(4000ms, 2000ms);
    EXPECT_EQ(symbols->symbolList().size(), 2);
    EXPECT_GT(binance->marketPriceCalls, calls);
}

TEST_F(BinanceFuturesFallbackTest, SilentCandleSocketReloadsTheFuturesTilesOneAfterTheOther)
{
    config->marketMode.set(QStringLiteral("Futures"));
    startConnected();
    advance(9000ms, 3000ms);
    EXPECT_TRUE(board.refreshed.isEmpty()); // no futures tile
    ChartTile a = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("1m"), QStringLiteral("Futures"));
    ChartTile b = addTile(QStringLiteral("ETHUSDT"), QStringLiteral("1m"), QStringLiteral("Futures"));
    addTile(QStringLiteral("XRPUSDT"), QStringLiteral("1m"), QStringLiteral("Spot"));
    advance(3000ms, 3000ms);
    EXPECT_EQ(board.refreshed, (QList<ChartTile>{a, b}));
    // A candle frame shows the socket alive: no reload for eight seconds.
    streams->handleKlineMessage(textEvent(binanceCandle("BTCUSDT", "1m", 0, 1)));
    advance(6000ms, 3000ms);
    EXPECT_EQ(board.refreshed.size(), 2);
}

} // namespace
