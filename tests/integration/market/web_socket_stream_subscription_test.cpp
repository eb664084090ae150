// Candle subscriptions, the candle socket, tickers, mode changes and the
// watchdog of WebSocketStreamService against the fake exchange's server.

#include "core/orders/service/order_service.h"
#include "core/orders/service/position_price_links.h"
#include "tests/integration/market/market_stream_fixture.h"

#include <tuple>

using namespace market_stream_test;
using namespace std::chrono_literals;

namespace {

const QString kKline = QStringLiteral("Binance_kline");

TEST(StreamKeysTest, MonthAndMinuteStayApartEverywhere)
{
    EXPECT_EQ(WebSocketStreamService::buildKlineStream(QStringLiteral("BTC-USDT"), QStringLiteral("15m")),
              QStringLiteral("btcusdt@kline_15m"));
    EXPECT_EQ(WebSocketStreamService::buildKlineStream(QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("1H")),
              QStringLiteral("btcusdt@kline_1h"));
    EXPECT_EQ(WebSocketStreamService::buildKlineStream(QStringLiteral("btcusdt"), QStringLiteral("1M")),
              QStringLiteral("btcusdt@kline_1M"));
    EXPECT_EQ(WebSocketStreamService::buildKlineStream(QStringLiteral("btcusdt"), QStringLiteral("1m")),
              QStringLiteral("btcusdt@kline_1m"));
    EXPECT_EQ(WebSocketStreamService::buildAggTradeStream(QStringLiteral("BTC-USDT")),
              QStringLiteral("btcusdt@aggTrade"));
    // Symbols and intervals as frames and tiles may spell them.
    const std::tuple<QString, QString, const char *> keys[] = {
        {QStringLiteral(" btc-usdt-swap "), QStringLiteral("15m"), "btcusdt@kline_15m"},
        {QStringLiteral("BTC-USDT-Swap"), QStringLiteral(" 4H "), "btcusdt@kline_4h"},
        {QStringLiteral("ETHUSDT\n"), QStringLiteral(" 1M"), "ethusdt@kline_1M"},
        {QStringLiteral("BNBBTC"), QStringLiteral("1m"), "bnbbtc@kline_1m"},
        {QStringLiteral("\u00dftc-usdt"), QStringLiteral("1D"), "sstcusdt@kline_1d"},
    };
    for (const auto &[symbol, interval, key] : keys)
        EXPECT_EQ(WebSocketStreamService::buildKlineStream(symbol, interval), QLatin1String(key)) << key;
    EXPECT_EQ(WebSocketStreamService::buildAggTradeStream(QStringLiteral(" eth-usdt-SWAP ")),
              QStringLiteral("ethusdt@aggTrade"));
    const std::pair<const char *, qint64> lengths[] = {{"1m", 60'000},      {"15m", 900'000}, {"4h", 14'400'000},
                                                       {"1w", 604'800'000}, {"1M", 0},        {"7m", 0}};
    for (const auto &[interval, ms] : lengths)
        EXPECT_EQ(WebSocketStreamService::resolveIntervalMilliseconds(QLatin1String(interval)), ms) << interval;
}

class StreamSubscriptionTest : public MarketStreamFixture {};

TEST_F(StreamSubscriptionTest, TwoTilesOnOneStreamShareOneSubscription)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    ASSERT_TRUE(waitForFramesOn(kKline, 1));
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")), 2);

    unsubscribe(QStringLiteral("15m"), QStringLiteral("BTCUSDT"));
    unsubscribe(QStringLiteral("15m"), QStringLiteral("BTCUSDT"));
    ASSERT_TRUE(waitForFramesOn(kKline, 2));
    const QList<QJsonObject> frames = framesOn(kKline);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].value("method").toString(), QStringLiteral("SUBSCRIBE"));
    EXPECT_EQ(params(frames[0]), (QStringList{"btcusdt@kline_15m", "btcusdt@aggTrade"}));
    EXPECT_EQ(frames[1].value("method").toString(), QStringLiteral("UNSUBSCRIBE"));
    EXPECT_EQ(params(frames[1]), (QStringList{"btcusdt@kline_15m", "btcusdt@aggTrade"}));
    EXPECT_NE(frames[0].value("id"), frames[1].value("id"));
    EXPECT_FALSE(streams->isKlineWatchdogRunning()); // nothing referenced any more
}

TEST_F(StreamSubscriptionTest, TheTradeChannelFollowsTheFirstAndLastIntervalOfASymbol)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    unsubscribe(QStringLiteral("1m"), QStringLiteral("BTCUSDT"));
    unsubscribe(QStringLiteral("15m"), QStringLiteral("BTCUSDT"));
    ASSERT_TRUE(waitForFramesOn(kKline, 4));
    const QList<QJsonObject> frames = framesOn(kKline);
    EXPECT_EQ(params(frames[0]), (QStringList{"btcusdt@kline_1m", "btcusdt@aggTrade"}));
    EXPECT_EQ(params(frames[1]), (QStringList{"btcusdt@kline_15m"}));
    EXPECT_EQ(params(frames[2]), (QStringList{"btcusdt@kline_1m"}));
    EXPECT_EQ(params(frames[3]), (QStringList{"btcusdt@kline_15m", "btcusdt@aggTrade"}));
}

// Each stream has one owner that releases it: a tile's interval switch gives
// back the tile's stream at once, also with a position open (the tile's
// candles price it); a position takes a stream of its own only while no tile
// streams its symbol, and its close gives that back.
TEST_F(StreamSubscriptionTest, EachStreamIsReleasedByItsOwnerTheTileOrTheClosedPosition)
{
    startConnected();
    auto &locator = ServiceLocator::instance();
    OrderService &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    locator.put<PositionKlineFeed>(std::make_unique<StreamServicePositionKlineFeed>());
    const auto hasUnsubscribed = [&](const QString &stream) {
        for (const QJsonObject &frame : framesOn(kKline))
            if (frame.value("method").toString() == u"UNSUBSCRIBE" && params(frame).contains(stream))
                return true;
        return false;
    };
    const QVariantMap position{{"symbol", "BTCUSDT"}, {"side", "BUY"}, {"qty", 1}, {"openAvgPrice", 100}};
    const auto refreshPositions = [&] {
        orders.futuresPositions.set(orders.buildDecoratedFuturesPositions({position}, QStringLiteral("a"),
                                                                          QStringLiteral("Main"),
                                                                          QStringLiteral("Binance"), true));
    };

    // A tile on 1h, then a BTCUSDT position: the tile's candles price it.
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1h"));
    refreshPositions();
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")), 0);

    // The tile switches to 4h: its 1h stream goes at once.
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("4h"));
    unsubscribe(QStringLiteral("1h"), QStringLiteral("BTCUSDT"));
    ASSERT_TRUE(waitUntil([&] { return hasUnsubscribed(QStringLiteral("btcusdt@kline_1h")); }));
    refreshPositions();
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")), 0);

    // The tile goes: the next refresh gives the position a stream of its own.
    unsubscribe(QStringLiteral("4h"), QStringLiteral("BTCUSDT"));
    ASSERT_TRUE(waitUntil([&] { return hasUnsubscribed(QStringLiteral("btcusdt@kline_4h")); }));
    refreshPositions();
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")) == 1; }));

    // The position closes: the exchange is told to stop the 15m stream.
    orders.futuresPositions.set({});
    ASSERT_TRUE(waitUntil([&] { return hasUnsubscribed(QStringLiteral("btcusdt@kline_15m")); }));
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")), 0);
}

// A mode switch forgets every subscription: a position priced by its own
// stream takes it again at once, and its close gives back only that one,
// leaving the stream a tile took after the switch.
TEST_F(StreamSubscriptionTest, AfterAModeSwitchAPositionSubscribesAgainAndItsCloseReleasesOnce)
{
    startConnected();
    auto &locator = ServiceLocator::instance();
    OrderService &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    locator.put<PositionKlineFeed>(std::make_unique<StreamServicePositionKlineFeed>());
    const QString stream = QStringLiteral("btcusdt@kline_15m");
    const QString futuresKline = QStringLiteral("Binance_futures_kline");
    const auto framesAbout = [&](const char *method) {
        int count = 0;
        for (const QJsonObject &frame : framesOn(futuresKline))
            count += frame.value("method").toString() == QLatin1String(method) && params(frame).contains(stream);
        return count;
    };
    const QVariantMap position{{"symbol", "BTCUSDT"}, {"side", "BUY"}, {"qty", 1}, {"openAvgPrice", 100}};
    orders.futuresPositions.set(orders.buildDecoratedFuturesPositions({position}, QStringLiteral("a"),
                                                                      QStringLiteral("Main"), QStringLiteral("Binance"),
                                                                      true));
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount(stream) == 1; }));

    config->marketMode.set(QStringLiteral("Futures"));
    ASSERT_TRUE(waitUntil([&] { return board.resets == 1; }));
    ASSERT_TRUE(waitUntil([&] { return framesAbout("SUBSCRIBE") == 1; }))
        << "the position's stream was not taken again";
    EXPECT_EQ(streams->klineRefCount(stream), 1);

    // A tile on the same stream after the switch; the position closes.
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    EXPECT_EQ(streams->klineRefCount(stream), 2);
    orders.futuresPositions.set({});
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount(stream) == 1; }));
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(streams->klineRefCount(stream), 1) << "the position gave back more than its own";
    EXPECT_EQ(framesAbout("UNSUBSCRIBE"), 0) << "the tile's stream was dropped";
}

// A futures position priced by a tile's candles: when the tile closes, the
// position takes its own stream at once (no positions refresh in between), the
// exchange's next candle frame moves its price, and its close gives the stream
// back.
TEST_F(StreamSubscriptionTest, ClosingTheTilePricingAPositionHandsItsOwnStreamAtOnce)
{
    config->marketMode.set(QStringLiteral("Futures"));
    startConnected();
    auto &locator = ServiceLocator::instance();
    OrderService &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    locator.put<PositionKlineFeed>(std::make_unique<StreamServicePositionKlineFeed>());
    locator.remove<PositionPriceUpdater>();
    locator.put<PositionPriceUpdater>(std::make_unique<OrderServicePositionPriceUpdater>());
    const QString socket = binance->futuresKlineKey();
    const auto sent = [&](const char *method, const QString &stream) {
        for (const QJsonObject &frame : framesOn(socket))
            if (frame.value("method").toString() == QLatin1String(method) && params(frame).contains(stream))
                return true;
        return false;
    };
    // The position's price, once the candles coalesced on the clock are handed on.
    const auto price = [&] {
        clockScope.clock().advance(60ms);
        const QList<QVariantMap> rows = orders.futuresPositions.value();
        return rows.isEmpty() ? 0.0 : rows[0].value(QStringLiteral("currentPrice")).toDouble();
    };
    const auto candleFrame = [&](const char *interval, double close) {
        const int connection = static_cast<int>(server.requestedPaths().lastIndexOf(QLatin1Char('/') + socket)) + 1;
        server.sendTo(connection,
                      ScriptedWsFrame::text(
                          binanceCandle(QStringLiteral("BTCUSDT"), QLatin1String(interval), 0, close).toUtf8()));
    };

    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1h"));
    const QVariantMap position{{"symbol", "BTCUSDT"}, {"side", "BUY"}, {"qty", 1}, {"openAvgPrice", 100}};
    orders.futuresPositions.set(orders.buildDecoratedFuturesPositions({position}, QStringLiteral("a"),
                                                                      QStringLiteral("Main"), QStringLiteral("Binance"),
                                                                      true));
    candleFrame("1h", 101);
    ASSERT_TRUE(waitUntil([&] { return price() == 101; }));
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")), 0); // the tile's candles price it

    unsubscribe(QStringLiteral("1h"), QStringLiteral("BTCUSDT"));
    ASSERT_TRUE(waitUntil([&] { return sent("SUBSCRIBE", QStringLiteral("btcusdt@kline_15m")); }));
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")), 1);
    candleFrame("15m", 103.5);
    ASSERT_TRUE(waitUntil([&] { return price() == 103.5; }));
    EXPECT_DOUBLE_EQ(orders.futuresPositions.value()[0].value(QStringLiteral("unrealizedPnl")).toDouble(), 3.5);

    orders.futuresPositions.set({});
    ASSERT_TRUE(waitUntil([&] {
        clockScope.clock().advance(100ms); // the fourth frame waits its turn on the socket
        return sent("UNSUBSCRIBE", QStringLiteral("btcusdt@kline_15m"));
    }));
    EXPECT_EQ(streams->symbolKlineReferences(QStringLiteral("BTCUSDT")), 0);
}

TEST_F(StreamSubscriptionTest, MonthlyCandlesKeepTheirOwnStreamCountAndReplayedRequest)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1M"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    ASSERT_TRUE(waitForFramesOn(kKline, 2));
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_1M")), 1);
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_1m")), 1);
    EXPECT_EQ(params(framesOn(kKline)[1]), (QStringList{"btcusdt@kline_1m"}));

    // After a reconnect both are asked for again, each with its own interval.
    const int before = server.connectionCount();
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        advance(2000ms, 2000ms);
        return server.connectionCount() > before && !framesOn(kKline).isEmpty();
    }));
    QStringList replayed;
    for (const QJsonObject &frame : framesOn(kKline))
        replayed += params(frame);
    EXPECT_TRUE(replayed.contains(QStringLiteral("btcusdt@kline_1M")));
    EXPECT_TRUE(replayed.contains(QStringLiteral("btcusdt@kline_1m")));
    EXPECT_EQ(replayed.count(QStringLiteral("btcusdt@aggTrade")), 1);
}

TEST_F(StreamSubscriptionTest, AReconnectResendsEveryStreamAndEachTradeChannelOnce)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    subscribe(QStringLiteral("ETHUSDT"), QStringLiteral("15m"));
    ASSERT_TRUE(waitForFramesOn(kKline, 3));
    const int before = server.connectionCount();
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        advance(2000ms, 2000ms);
        return server.connectionCount() > before && !framesOn(kKline).isEmpty();
    }));
    // One SUBSCRIBE carries them all: Binance counts messages, not streams.
    const QList<QJsonObject> replay = framesOn(kKline);
    ASSERT_EQ(replay.size(), 1);
    EXPECT_EQ(params(replay[0]), (QStringList{"btcusdt@kline_1m", "btcusdt@aggTrade", "btcusdt@kline_15m",
                                              "ethusdt@kline_15m", "ethusdt@aggTrade"}));
}

// Twelve streams after a reconnect: Binance gets one frame (5 messages a
// second per connection); channels listed under "args" go 10 to a frame, the
// frames 350 ms apart; frames that list nothing go one by one.
TEST_F(StreamSubscriptionTest, ABurstOfSubscriptionsIsBatchedAndPaced)
{
    startConnected();
    const QStringList symbols{"BTCUSDT", "ETHUSDT", "BNBUSDT", "XRPUSDT",  "ADAUSDT",  "SOLUSDT",
                              "DOTUSDT", "LTCUSDT", "TRXUSDT", "AVAXUSDT", "LINKUSDT", "ATOMUSDT"};
    for (const QString &symbol : symbols)
        subscribe(symbol, QStringLiteral("1m"));
    ASSERT_TRUE(waitForFramesOn(kKline, 12));
    const int before = server.connectionCount();
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        advance(2000ms, 2000ms);
        return server.connectionCount() > before && !framesOn(kKline).isEmpty();
    }));
    const QList<QJsonObject> replay = framesOn(kKline);
    ASSERT_EQ(replay.size(), 1);
    EXPECT_EQ(params(replay[0]).size(), 24);

    QList<QVariantMap> okx;
    for (int i = 0; i < 12; ++i)
        okx.append({{"op", "subscribe"},
                    {"id", QString::number(i)},
                    {"args", QVariantList{QVariantMap{{"channel", "candle1m"}, {"instId", symbols[i]}}}}});
    const QList<QVariantMap> okxFrames = WebSocketStreamService::batchSubscribeFrames(okx);
    ASSERT_EQ(okxFrames.size(), 2);
    EXPECT_EQ(okxFrames[0].value("args").toList().size(), 10);
    EXPECT_EQ(okxFrames[1].value("args").toList().size(), 2);
    EXPECT_EQ(okxFrames[0].value("id").toString(), QStringLiteral("0"));
    const QList<QVariantMap> htx{{{"sub", "market.btcusdt.kline.1min"}, {"id", "1"}},
                                 {{"sub", "market.ethusdt.kline.1min"}, {"id", "2"}}};
    EXPECT_EQ(WebSocketStreamService::batchSubscribeFrames(htx), htx);
    const QList<QVariantMap> mixed{{{"op", "subscribe"}, {"args", QVariantList{1}}},
                                   {{"op", "unsubscribe"}, {"args", QVariantList{2}}}};
    EXPECT_EQ(WebSocketStreamService::batchSubscribeFrames(mixed).size(), 2);
}

// Most frames a client sent on one socket within any second, by the harness's
// clock at arrival.
int mostFramesInASecond(const QList<RecordedWsFrame> &frames)
{
    int most = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        int within = 0;
        for (qsizetype j = i; j < frames.size() && frames[j].atMs < frames[i].atMs + 1000; ++j)
            ++within;
        most = std::max(most, within);
    }
    return most;
}

// Subscriptions made while the socket is up (twelve tiles opened one by one
// or all at once, then closed) take turns under the strictest documented
// rate (OKX: 3 requests a second; Binance: 5 messages): every frame arrives,
// in the order asked for, never more than 3 within a second.
class LiveSubscriptionPacingTest : public StreamSubscriptionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LiveSubscriptionPacingTest, LiveSubscriptionsTakeTurnsUnderTheMessageRate)
{
    const bool together = GetParam();
    const QStringList symbols{"BTCUSDT", "ETHUSDT", "BNBUSDT", "XRPUSDT",  "ADAUSDT",  "SOLUSDT",
                              "DOTUSDT", "LTCUSDT", "TRXUSDT", "AVAXUSDT", "LINKUSDT", "ATOMUSDT"};
    const auto atOnce = [](WebSocketStreamService *streams, QStringList symbols, bool subscribing) -> QCoro::Task<> {
        std::vector<QCoro::Task<>> opened;
        for (const QString &symbol : symbols)
            opened.push_back(subscribing ? streams->subscribeKline(symbol, QStringLiteral("1m"))
                                         : streams->unsubscribeKline(QStringLiteral("1m"), symbol));
        for (QCoro::Task<> &task : opened)
            co_await std::move(task);
    };
    startConnected();
    if (together) {
        runPaced(atOnce(streams, symbols, true));
        runPaced(atOnce(streams, symbols, false));
    } else {
        for (const QString &symbol : symbols)
            subscribe(symbol, QStringLiteral("1m"));
        for (const QString &symbol : symbols)
            unsubscribe(QStringLiteral("1m"), symbol);
    }
    ASSERT_TRUE(waitForFramesOn(kKline, 24));
    const int connection = static_cast<int>(server.requestedPaths().lastIndexOf(QLatin1Char('/') + kKline)) + 1;
    const QList<RecordedWsFrame> frames = server.framesOf(connection);
    ASSERT_EQ(frames.size(), 24);
    for (int i = 0; i < 24; ++i) {
        const QJsonObject frame = frames[i].json();
        EXPECT_EQ(frame.value("method").toString(),
                  i < 12 ? QStringLiteral("SUBSCRIBE") : QStringLiteral("UNSUBSCRIBE"));
        EXPECT_EQ(params(frame).first(), symbols[i % 12].toLower() + QStringLiteral("@kline_1m"));
    }
    EXPECT_LE(mostFramesInASecond(frames), 3);
    EXPECT_FALSE(frameWaits.empty()); // later frames waited for their turn
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_1m")), 0);
}

INSTANTIATE_TEST_SUITE_P(OneByOneAndAllAtOnce, LiveSubscriptionPacingTest, ::testing::Bool());

TEST_F(StreamSubscriptionTest, SubscriptionsMadeBeforeTheSocketIsReadyAreQueuedInOrder)
{
    startService();
    bool first = false;
    bool second = false;
    // Both start before the socket is open: the second finds the connect under way.
    const auto subscribeAndMark = [](WebSocketStreamService *service, QString symbol, QString interval,
                                     bool *done) -> QCoro::Task<> {
        co_await service->subscribeKline(symbol, interval);
        *done = true;
    };
    auto a = subscribeAndMark(streams, QStringLiteral("BTCUSDT"), QStringLiteral("15m"), &first);
    auto b = subscribeAndMark(streams, QStringLiteral("ETHUSDT"), QStringLiteral("1h"), &second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    ASSERT_TRUE(waitForFramesOn(kKline, 2));
    const QList<QJsonObject> frames = framesOn(kKline);
    QStringList channels;
    for (const QJsonObject &frame : frames)
        channels.append(params(frame).first());
    EXPECT_TRUE(channels.contains(QStringLiteral("btcusdt@kline_15m")));
    EXPECT_TRUE(channels.contains(QStringLiteral("ethusdt@kline_1h")));
    EXPECT_NE(frames[0].value("id"), frames[1].value("id"));
}

TEST_F(StreamSubscriptionTest, HtxCombinesTwoRequestsWithOneIdAndOkxNeverAsksForTradesAlsoWhenReplayed)
{
    struct Case {
        QString name;
        TestMarketExchange::Shape shape;
        QList<QJsonObject> expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("HTX"),
         TestMarketExchange::Shape::htx,
         {QJsonObject{{"sub", "market.btcusdt.kline.15min"}, {"id", "1"}},
          QJsonObject{{"sub", "market.btcusdt.trade.detail"}, {"id", "1"}}}},
        {QStringLiteral("OKX"),
         TestMarketExchange::Shape::okx,
         {QJsonObject{{"op", "subscribe"},
                      {"args", QJsonArray{QJsonObject{{"channel", "candle15m"}, {"instId", "BTC-USDT"}}}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        addExchange(c.name, c.shape);
        config->defaultDataSource.set(c.name);
        startConnected();
        subscribe(QStringLiteral("BTC-USDT"), QStringLiteral("15m"));
        const QString key = c.name + QStringLiteral("_kline");
        ASSERT_TRUE(waitForFramesOn(key, c.expected.size()));
        EXPECT_EQ(framesOn(key), c.expected);

        // The replay after a reconnect is built from the stream key: same shape, next id.
        const int before = server.connectionCount();
        server.dropAll();
        ASSERT_TRUE(waitUntil([&] {
            advance(2000ms, 2000ms);
            return server.connectionCount() > before && framesOn(key).size() >= c.expected.size();
        }));
        // Requests rebuilt from a key carry its lower-case pair ("btcusdt"); ids move on.
        QList<QJsonObject> replayed = framesOn(key);
        QList<QJsonObject> expected = c.expected;
        for (auto *frames : {&replayed, &expected})
            for (QJsonObject &frame : *frames) {
                if (frame.contains("id"))
                    frame.insert("id", "n");
                if (frame.contains("args"))
                    frame.insert("args", QJsonArray{QJsonObject{{"channel", "candle15m"}, {"instId", "BTCUSDT"}}});
            }
        EXPECT_EQ(replayed, expected);
        EXPECT_EQ(framesOn(key)[0].value("args"), expected[0].value("args"));
        if (c.name == QLatin1String("HTX"))
            EXPECT_EQ(framesOn(key)[0].value("id"), framesOn(key)[1].value("id"));
        ServiceLocator::instance().remove<WebSocketStreamService>();
    }
}

TEST_F(StreamSubscriptionTest, SpotCandlesComeFromBinanceWhenTheSourceCannotCarryThem)
{
    TestMarketExchange *bybit = addExchange(QStringLiteral("ByBit"), TestMarketExchange::Shape::binance);
    bybit->supportsSpotCandles = false;
    config->defaultDataSource.set(QStringLiteral("ByBit"));
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    ASSERT_TRUE(waitForFramesOn(kKline, 1));
    EXPECT_EQ(params(framesOn(kKline)[0]).first(), QStringLiteral("btcusdt@kline_15m"));
}

TEST_F(StreamSubscriptionTest, ACandleSocketThatCannotConnectIsTriedAgainByTheNextSubscription)
{
    binance->failConnect = true;
    startService();
    runTask(streams->initInBackground());
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m")); // counted and queued
    EXPECT_FALSE(streams->isKlineStreamReady());
    binance->failConnect = false;
    subscribe(QStringLiteral("ETHUSDT"), QStringLiteral("15m"));
    EXPECT_TRUE(streams->isKlineStreamReady());
    ASSERT_TRUE(waitForFramesOn(kKline, 2));
    QStringList channels;
    for (const QJsonObject &frame : framesOn(kKline))
        channels.append(params(frame).first());
    EXPECT_TRUE(channels.contains(QStringLiteral("btcusdt@kline_15m")));
    EXPECT_TRUE(channels.contains(QStringLiteral("ethusdt@kline_15m")));
}

// ---- Tickers ---------------------------------------------------------------

TEST_F(StreamSubscriptionTest, TickersReachTheMarketListOnceASecondOnePerSymbol)
{
    startService();
    runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil([&] { return WebSocketService::to().isConnected(QStringLiteral("Binance_market")); }));
    const auto ticker = [](const char *symbol, const char *price) {
        return QStringLiteral(
                   R"({"e":"24hrTicker","E":1,"s":"%1","P":"1.5","c":"%2","h":"9","l":"1","v":"10","q":"20"})")
            .arg(QLatin1String(symbol), QLatin1String(price));
    };
    server.sendToAll(ScriptedWsFrame::text("not a ticker"));
    server.sendToAll(ScriptedWsFrame::text(ticker("ETHUSDT", "10").toUtf8()));
    server.sendToAll(ScriptedWsFrame::text(ticker("BTCUSDT", "20").toUtf8()));
    server.sendToAll(ScriptedWsFrame::text(ticker("ETHUSDT", "11").toUtf8()));
    QCoreApplication::processEvents();
    waitUntil([] { return false; }, 200ms);
    EXPECT_TRUE(symbols->symbolList().isEmpty());
    advance(1000ms);
    ASSERT_EQ(symbols->symbolList().size(), 2);
    EXPECT_EQ(symbols->symbolList()[0].symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(symbols->symbolList()[0].latestPrice, 11.0);
    EXPECT_EQ(symbols->symbolList()[1].symbol, QStringLiteral("BTCUSDT"));
}

// ---- Mode and source changes -----------------------------------------------

TEST_F(StreamSubscriptionTest, SwitchingModeOrSourceReopensBothSocketsAndAnnouncesTheReset)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    int announced = 0;
    Subscription reset = streams->klineSubscriptionReset().listen([&](const int &) { ++announced; });

    config->marketMode.set(QStringLiteral("Futures"));
    ASSERT_TRUE(waitUntil([&] { return board.resets == 1; }));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(streams->klineRefCount(QStringLiteral("btcusdt@kline_15m")), 0);
    EXPECT_TRUE(binance->closedKeys.contains(QStringLiteral("Binance_market")));
    EXPECT_TRUE(binance->closedKeys.contains(QStringLiteral("Binance_kline")));
    EXPECT_TRUE(WebSocketService::to().isConnected(QStringLiteral("Binance_futures_market")));
    EXPECT_TRUE(WebSocketService::to().isConnected(QStringLiteral("Binance_futures_kline")));
    EXPECT_TRUE(streams->areFuturesRestFallbackTimersRunning());

    // A holder that subscribes again on the announcement keeps its candles.
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    ASSERT_TRUE(waitForFramesOn(QStringLiteral("Binance_futures_kline"), 1));

    // A new data source: the same again on its sockets.
    addExchange(QStringLiteral("OKX"), TestMarketExchange::Shape::okx);
    config->defaultDataSource.set(QStringLiteral("OKX"));
    ASSERT_TRUE(waitUntil([&] { return board.resets == 2; }));
    EXPECT_EQ(announced, 2);
    EXPECT_TRUE(binance->closedKeys.contains(QStringLiteral("Binance_futures_kline")));
    EXPECT_TRUE(WebSocketService::to().isConnected(QStringLiteral("OKX_futures_market")));
    EXPECT_TRUE(WebSocketService::to().isConnected(QStringLiteral("OKX_futures_kline")));
    EXPECT_FALSE(streams->areFuturesRestFallbackTimersRunning());
}

TEST_F(StreamSubscriptionTest, SwitchMarketModeWsLeavesTheTickerSocketClosedUntilTheListIsReady)
{
    startConnected();
    config->symbolListReady.set(false);
    runTask(streams->switchMarketModeWs());
    EXPECT_FALSE(WebSocketService::to().client(QStringLiteral("Binance_market")));
    EXPECT_TRUE(streams->isKlineStreamReady());
    config->symbolListReady.set(true);
    ASSERT_TRUE(waitUntil([&] { return WebSocketService::to().isConnected(QStringLiteral("Binance_market")); }));
}

TEST_F(StreamSubscriptionTest, InitInBackgroundRunsOnceAndCloseEndsEveryTimer)
{
    startConnected();
    const int connections = server.connectionCount();
    runTask(streams->initInBackground());
    EXPECT_EQ(server.connectionCount(), connections);
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    ASSERT_TRUE(waitForFramesOn(kKline, 1));
    streams->handleKlineMessage(textEvent(binanceCandle("BTCUSDT", "15m", 0, 1)));
    ServiceLocator::instance().remove<WebSocketStreamService>();
    streams = nullptr;
    const qsizetype frames = server.frames().size();
    advance(300'000ms); // watchdog, flush and reconnect timers would all have fired
    EXPECT_EQ(server.frames().size(), frames);
}

// ---- Watchdog --------------------------------------------------------------

TEST_F(StreamSubscriptionTest, AStreamWithoutItsFirstCandleIsResubscribedOnceAfterTwentySeconds)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    ASSERT_TRUE(waitForFramesOn(kKline, 1));
    const int subscribeId = framesOn(kKline)[0].value("id").toInt();
    advance(20'000ms);
    ASSERT_TRUE(waitForFramesOn(kKline, 3));
    const QList<QJsonObject> frames = framesOn(kKline);
    EXPECT_EQ(frames[1].value("method").toString(), QStringLiteral("UNSUBSCRIBE"));
    EXPECT_EQ(params(frames[1]), (QStringList{"btcusdt@kline_15m"}));
    EXPECT_EQ(frames[1].value("id").toInt(), subscribeId + 1);
    EXPECT_EQ(frames[2].value("method").toString(), QStringLiteral("SUBSCRIBE"));
    EXPECT_EQ(frames[2].value("id").toInt(), subscribeId + 2);
    EXPECT_EQ(params(frames[2]), (QStringList{"btcusdt@kline_15m", "btcusdt@aggTrade"}));
    advance(60'000ms);
    EXPECT_EQ(framesOn(kKline).size(), 3); // the first-packet rule does not repeat
}

TEST_F(StreamSubscriptionTest, StaleSpotStreamsAreResubscribedAndTheirTilesReloadedThenAHardReconnectFollows)
{
    startConnected();
    ChartTile tile = addTile(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    const QString key = QStringLiteral("btcusdt@kline_15m");
    const int connections = server.connectionCount();
    // A candle, then silence: trades keep the socket busy so global silence never holds.
    streams->handleKlineMessage(textEvent(binanceCandle("BTCUSDT", "15m", 0, 1)));
    for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < (round == 1 ? 36 : 24); ++i) {
            advance(5000ms);
            streams->handleKlineMessage(textEvent(QStringLiteral("{\"ping\":1}"))); // socket activity, no candle
        }
        EXPECT_TRUE(waitUntil([&] { return streams->klineStaleResubscribeCount(key) == round; })) << round;
    }
    for (int i = 0; i < 24; ++i) {
        advance(5000ms);
        streams->handleKlineMessage(textEvent(QStringLiteral("{\"ping\":1}")));
    }
    // The first repair reloads the tile; the spacing keeps the next ones out within 60 s.
    EXPECT_GE(board.refreshed.size(), 1);
    EXPECT_EQ(board.refreshed.first(), tile);
    // The third stale resubscribe forced a hard reconnect, which cleared the counts.
    EXPECT_EQ(streams->klineStaleResubscribeCount(key), 0);
    ASSERT_TRUE(waitUntil([&] {
        advance(2000ms, 2000ms);
        return server.connectionCount() > connections && streams->isKlineStreamReady();
    }));
}

TEST_F(StreamSubscriptionTest, GlobalSilenceOfTheCandleSocketForcesAHardReconnect)
{
    startConnected();
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    streams->handleKlineMessage(textEvent(binanceCandle("BTCUSDT", "15m", 0, 1)));
    const int connections = server.connectionCount();
    advance(180'000ms);
    ASSERT_TRUE(waitUntil([&] {
        advance(2000ms, 2000ms);
        return server.connectionCount() > connections;
    }));
}

} // namespace
