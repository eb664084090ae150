// Bybit market data against the harness: candles, order books and tickers
// over REST, the public sockets' subscribe messages in Bybit's wire form, the
// ticker batches after every (re)connect, and the frames reaching the
// market-data fan-out with Bybit as data source.

#include "tests/exchanges/bybit/bybit_test_support.h"
#include "tests/integration/market/market_stream_fixture.h"
#include "tests/support/ws_subscriptions.h"

#include "core/market/web_socket_stream_service.h"
#include "core/net/exchange_refusal.h"
#include "core/net/kline_ping_service.h"

namespace {

using namespace bybit_test;
using namespace std::chrono_literals;

class BybitMarketDataTest : public BybitHarness {
protected:
    QList<KLineEntity> kline(int count, const QString &interval = QStringLiteral("1h"),
                             std::optional<qint64> start = std::nullopt, std::optional<qint64> end = std::nullopt)
    {
        TradePlatformService::KlineQuery query;
        query.symbol = QStringLiteral(" btcusd ");
        query.interval = interval;
        query.count = count;
        query.market = QStringLiteral("Futures");
        query.startTime = start;
        query.endTime = end;
        return run(bybit->fetchKline(query));
    }

    void setCatalog(bool futures, int count)
    {
        QList<QVariantMap> rows;
        for (int i = 0; i < count; ++i)
            rows.append({{QStringLiteral("platform"), i % 2 ? QStringLiteral("Bybit") : QStringLiteral("ByBit")},
                         {QStringLiteral("type"), futures ? QStringLiteral("FUTURES") : QStringLiteral("SPOT")},
                         {QStringLiteral("symbol"), QStringLiteral("c%1usdt").arg(i)}});
        rows.append({{QStringLiteral("platform"), QStringLiteral("Binance")},
                     {QStringLiteral("type"), QStringLiteral("SPOT")},
                     {QStringLiteral("symbol"), QStringLiteral("BNBUSDT")}});
        (futures ? config->futuresSymbolCatalog : config->spotSymbolCatalog).set(rows);
    }

    // The ticker subscriptions a connect sent, and the waits between them.
    std::pair<QList<QJsonObject>, std::vector<qint64>> connectTickers(bool futures)
    {
        std::vector<qint64> waits;
        network_test::runAdvancing(
            [](QCoro::Task<> inner) -> QCoro::Task<bool> {
                co_await std::move(inner);
                co_return true;
            }(futures ? bybit->connectFuturesWs() : bybit->connectMarketWs()),
            *clock, &waits);
        waitUntil([] { return false; }, 50ms); // frames in flight arrive
        return {framesOf(ws.connectionCount()), waits};
    }
};

// Bybit's three documented BTCUSD candles, newest first, then two rows that
// are not candles, copies of the newest written here: one starting at 0 and
// one cut to five items.
QByteArray candlesOfTheTest()
{
    QJsonObject reply = payloadObject(QStringLiteral("rest_market_kline.json"));
    QJsonObject result = reply.value(QStringLiteral("result")).toObject();
    QJsonArray rows = result.value(QStringLiteral("list")).toArray();
    QJsonArray startingAtZero = rows.first().toArray();
    startingAtZero[0] = QStringLiteral("0");
    QJsonArray cutShort = rows.first().toArray();
    while (cutShort.size() > 5)
        cutShort.removeLast();
    rows.append(startingAtZero);
    rows.append(cutShort);
    result.insert(QStringLiteral("list"), rows);
    reply.insert(QStringLiteral("result"), result);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bybit documents one level a side (ask 65557.7, bid 65485.47). The sorting
// test needs a better level behind each: an ask at 65557.5 and a bid at
// 65490.1, written here.
QByteArray orderBookOfTheTest()
{
    QJsonObject reply = payloadObject(QStringLiteral("rest_market_orderbook.json"));
    QJsonObject result = reply.value(QStringLiteral("result")).toObject();
    const auto appendLevel = [&result](const QString &side, const QJsonArray &level) {
        QJsonArray levels = result.value(side).toArray();
        levels.append(level);
        result.insert(side, levels);
    };
    appendLevel(QStringLiteral("a"), QJsonArray{"65557.5", "0.5"});
    appendLevel(QStringLiteral("b"), QJsonArray{"65490.1", "1.2"});
    reply.insert(QStringLiteral("result"), result);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

TEST_F(BybitMarketDataTest, CandlesAreAskedInBybitTermsAndComeBackOldestFirst)
{
    rest.route("GET", QStringLiteral("/v5/market/kline"), ScriptedHttpReply::json(candlesOfTheTest()));
    const QList<KLineEntity> candles = kline(0, QStringLiteral("1h"), 0, 1670608800000);
    ASSERT_EQ(candles.size(), 3); // a row with start 0 and a row of five items are skipped
    EXPECT_EQ(candles[0].timestamp, 1670601600000);
    EXPECT_EQ(candles[2].timestamp, 1670608800000);
    EXPECT_EQ(candles[2].open, 17071);
    EXPECT_EQ(candles[2].close, 17055.5);
    EXPECT_EQ(candles[2].volume, 268611);
    EXPECT_EQ(rest.requests().last().rawQuery,
              QStringLiteral("category=inverse&symbol=BTCUSD&interval=60&limit=200&end=1670608800000"));
    EXPECT_TRUE(rest.requests().last().header("X-BAPI-SIGN").isEmpty());

    const QList<std::tuple<int, const char *, const char *>> cases = {{1500, "8h", "interval=15&limit=1500"},
                                                                      {5, "1M", "interval=M&limit=5"},
                                                                      {5, "1d", "interval=D&limit=5"}};
    for (const auto &[count, interval, expected] : cases) {
        kline(count, QLatin1String(interval));
        EXPECT_TRUE(rest.requests().last().rawQuery.contains(QLatin1String(expected))) << interval;
    }

    rest.route("GET", QStringLiteral("/v5/market/kline"),
               ScriptedHttpReply::json(R"({"retCode":10001,"retMsg":"params error"})"));
    // Bybit's request-parameter error is final: the read fails with Bybit's
    // refusal instead of reading as an empty history to ask for again.
    EXPECT_THROW(kline(10), ExchangeRefusalError);
}

TEST(BybitCategoryTest, TheMarketModeAndSymbolChooseTheCategory)
{
    const QList<std::tuple<const char *, const char *, const char *, const char *>> cases =
        {{"", "BTCUSDT", "Spot", "spot"},
         {"", "BTCUSD", "Futures", "inverse"},
         {"USDC", "BTCUSD", "Futures", "linear"},
         {"", "BTCUSDT", "Futures", "linear"},
         {"COIN-M", "BTCUSDT", "Futures", "inverse"},
         {"", "BTCUSD", "spot", "inverse"}};
    for (const auto &[mode, symbol, market, expected] : cases)
        EXPECT_EQ(ByBitService::resolveKlineCategory(QLatin1String(mode), QLatin1String(symbol), QLatin1String(market)),
                  QLatin1String(expected))
            << symbol << " " << market;
}

TEST_F(BybitMarketDataTest, TheOrderBookSnapshotIsSortedWithItsUpdateId)
{
    rest.route("GET", QStringLiteral("/v5/market/orderbook"), ScriptedHttpReply::json(orderBookOfTheTest()));
    const std::optional<DepthBookModel> book = run(
        bybit->getDepth(QStringLiteral("USDT"), QStringLiteral("BTCUSDT"), QStringLiteral("Futures")));
    ASSERT_TRUE(book);
    EXPECT_EQ(rest.requests().last().rawQuery, QStringLiteral("category=linear&symbol=BTCUSDT&limit=100"));
    EXPECT_EQ(book->lastUpdateId, 230704);
    ASSERT_EQ(book->bids.size(), 2);
    EXPECT_EQ(book->bids[0].price, 65490.1);
    EXPECT_EQ(book->asks[0].price, 65557.5);

    rest.route("GET", QStringLiteral("/v5/market/orderbook"),
               ScriptedHttpReply::json(R"({"retCode":0,"result":{"s":"BTCUSDT","b":[["1","2"]]}})"));
    const std::optional<DepthBookModel> partial = run(
        bybit->getDepth({}, QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->lastUpdateId.has_value());
    EXPECT_TRUE(partial->asks.isEmpty());
    EXPECT_TRUE(rest.requests().last().rawQuery.startsWith(QLatin1String("category=spot")));
}

TEST_F(BybitMarketDataTest, TickersOfBothFuturesCategoriesCarryModeAndPercent)
{
    rest.handle("GET", QStringLiteral("/v5/market/tickers"), [](const RecordedHttpRequest &request) {
        const QString category = request.query().queryItemValue(QStringLiteral("category"));
        return ScriptedHttpReply::json(category == QLatin1String("linear")
                                           ? linearTickersOfTheTests()
                                           : payload(QStringLiteral("rest_market_tickers_%1.json").arg(category)));
    });
    const QList<QVariantMap> rows = run(bybit->getMarketPrice());
    ASSERT_EQ(rows.size(), 4);
    const auto field = [&rows](int i, const char *key) { return rows[i].value(QLatin1String(key)); };
    EXPECT_EQ(field(0, "symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(field(0, "mode").toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(field(0, "priceChangePercent").toDouble(), 1.0); // from prevPrice24h, as the ratio is 0
    EXPECT_EQ(field(0, "highPrice").toDouble(), 105);
    EXPECT_EQ(field(0, "quoteVolume").toDouble(), 2352.94950046);
    EXPECT_EQ(field(1, "mode").toString(), QStringLiteral("USDC"));
    EXPECT_EQ(field(1, "priceChangePercent").toDouble(), 0.0);
    EXPECT_EQ(field(2, "mode").toString(), QString()); // a dated linear contract
    EXPECT_EQ(field(3, "mode").toString(), QStringLiteral("COIN"));
    EXPECT_NEAR(field(3, "priceChangePercent").toDouble(), 0.8047, 1e-9);

    config->marketMode.set(QStringLiteral("Spot"));
    const QList<QVariantMap> spot = run(bybit->getMarketPrice());
    ASSERT_EQ(spot.size(), 1);
    EXPECT_EQ(spot[0].value(QStringLiteral("mode")).toString(), QString());
    EXPECT_EQ(spot[0].value(QStringLiteral("lowPrice")).toDouble(), 20318.89);
}

TEST_F(BybitMarketDataTest, TickerTopicsGoOutInBatchesEightyMillisecondsApartAndAgainAfterAReconnect)
{
    setCatalog(false, 25);
    const auto [frames, waits] = connectTickers(false);
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].value("args").toArray().size(), 10);
    EXPECT_EQ(frames[1].value("args").toArray().size(), 10);
    EXPECT_EQ(frames[2].value("args").toArray().size(), 5);
    EXPECT_EQ(frames[0].value("op").toString(), QStringLiteral("subscribe"));
    EXPECT_EQ(frames[0].value("args").toArray()[0].toString(), QStringLiteral("tickers.C0USDT"));
    EXPECT_FALSE(frames[0].contains("req_id"));
    EXPECT_EQ(waits, (std::vector<qint64>{80, 80}));
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/v5/public/spot"));

    // Connecting again while open sends nothing; a reconnect subscribes again.
    runTask(bybit->connectMarketWs());
    EXPECT_EQ(ws.connectionCount(), 1);
    ws.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(100ms);
        return ws.framesOf(2).size() == 3;
    }));
    EXPECT_EQ(framesOf(2)[2].value("args").toArray().last().toString(), QStringLiteral("tickers.C24USDT"));
}

// Bybit asks for {"op":"ping"} every 20 s on its public sockets too; its
// pong there says "pong" in "ret_msg" and keeps the socket open.
TEST_F(BybitMarketDataTest, TickerSocketsPingEveryTwentySecondsAndStayOpenWhileAnswered)
{
    ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (frame.json().value("op").toString() != QLatin1String("ping"))
            return {};
        return {ScriptedWsFrame::text(payload(QStringLiteral("ws_pong.json")))};
    });
    setCatalog(false, 1);
    setCatalog(true, 1);
    for (const bool futures : {false, true}) {
        SCOPED_TRACE(futures ? "futures" : "spot");
        connectTickers(futures);
        const int connection = ws.connectionCount();
        const auto pings = [&] {
            int count = 0;
            for (const QJsonObject &frame : framesOf(connection))
                count += frame == QJsonObject{{"op", "ping"}};
            return count;
        };
        for (int second = 0; second < 100; ++second) {
            clock->advance(1s);
            waitUntil([] { return false; }, 5ms);
        }
        ASSERT_TRUE(waitUntil([&] { return pings() >= 5; })) << pings();
        EXPECT_EQ(pings(), 5);
        EXPECT_EQ(ws.connectionCount(), connection); // never taken for dead
    }
}

TEST_F(BybitMarketDataTest, FuturesTickersGoFiftyAMessageOnTheMarketOfTheChartSymbols)
{
    for (const auto &[count, messages] : {std::pair{50, 1}, std::pair{51, 2}}) {
        setCatalog(true, count);
        runTask(bybit->closeFuturesWs());
        const auto [frames, waits] = connectTickers(true);
        EXPECT_EQ(frames.size(), messages) << count;
        EXPECT_EQ(waits.size(), size_t(messages - 1));
    }
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/v5/public/linear"));

    // Every futures chart symbol coin-margined: the inverse market.
    config->futuresChartSymbols.set(
        {{{QStringLiteral("symbol"), QStringLiteral("BTCUSD")}, {QStringLiteral("mode"), QStringLiteral(" coin ")}}});
    runTask(bybit->closeFuturesWs());
    connectTickers(true);
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/v5/public/inverse"));
    config->futuresChartSymbols.set(
        {{{QStringLiteral("mode"), QStringLiteral("COIN")}}, {{QStringLiteral("mode"), QStringLiteral("USDT")}}});
    runTask(bybit->closeFuturesKlineWs());
    runTask(bybit->connectFuturesKlineWs({}));
    EXPECT_EQ(ws.requestedPaths().last(), QStringLiteral("/v5/public/linear"));
}

TEST_F(BybitMarketDataTest, ApplicationMessagesLeaveInBybitsWireForm)
{
    runTask(bybit->connectKlineWs({}));
    runTask(bybit->connectFuturesKlineWs({}));
    // The stream service merges a symbol's candle and trade topics into one message.
    QVariantMap merged = bybit->buildKlineSubscribe(QStringLiteral("15m"), QStringLiteral("3"),
                                                    QStringLiteral("btcusdt"));
    merged.insert(QStringLiteral("params"),
                  merged.value(QStringLiteral("params")).toList()
                      + bybit->buildAggTradeSubscribe(QStringLiteral("3"), QStringLiteral("BTCUSDT"))
                            .value(QStringLiteral("params"))
                            .toList());
    runTask(bybit->sendKline(merged));
    runTask(bybit->depthSubscribe(QStringLiteral("USDT"), QStringLiteral("ethusdt"), QStringLiteral("Futures")));
    runTask(bybit->depthUnsubscribe(QStringLiteral("USDT"), QStringLiteral("ethusdt"), QStringLiteral("futures")));
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 3; }));
    EXPECT_EQ(framesOf(1)[0], QJsonObject({{"op", "subscribe"},
                                           {"args", QJsonArray{"kline.15.BTCUSDT", "publicTrade.BTCUSDT"}},
                                           {"req_id", "3"}}));
    EXPECT_EQ(framesOf(2)[0], QJsonObject({{"op", "subscribe"}, {"args", QJsonArray{"orderbook.50.ETHUSDT"}}}));
    EXPECT_EQ(framesOf(1)[1], QJsonObject({{"op", "unsubscribe"}, {"args", QJsonArray{"orderbook.50.ETHUSDT"}}}));

    const QVariantMap lower{{QStringLiteral("method"), QStringLiteral("unsubscribe")},
                            {QStringLiteral("params"), QVariantList{"t"}},
                            {QStringLiteral("id"), 7}};
    EXPECT_EQ(ByBitService::normalizeWsPayload(lower).value(QStringLiteral("req_id")), QVariant(QStringLiteral("7")));
    QVariantMap nullId = lower;
    nullId.insert(QStringLiteral("id"), QVariant::fromValue(nullptr));
    EXPECT_FALSE(ByBitService::normalizeWsPayload(nullId).contains(QStringLiteral("req_id")));
    const QVariantMap ping{{QStringLiteral("op"), QStringLiteral("ping")}};
    EXPECT_EQ(ByBitService::normalizeWsPayload(ping), ping);
    const QVariantMap probe = bybit->buildKlineSubscribe(QStringLiteral("15m"), QStringLiteral("probe"),
                                                         QStringLiteral("BTCUSDT"));
    EXPECT_EQ(probe.value(QStringLiteral("method")).toString(), QStringLiteral("SUBSCRIBE"));
    EXPECT_EQ(probe.value(QStringLiteral("params")).toList(), QVariantList{QStringLiteral("kline.15.BTCUSDT")});
}

// ---- The market-data fan-out with Bybit as data source ----

class BybitFanOutTest : public market_stream_test::MarketStreamFixture {
protected:
    void SetUp() override
    {
        MarketStreamFixture::SetUp();
        ASSERT_TRUE(TradePlatform::redirectEndpoints(QStringLiteral("ByBit"), QString(), server.url(QString())));
        auto *service = &ServiceLocator::instance().put<ByBitService>(std::make_unique<ByBitService>());
        ServiceLocator::instance().putAlias<TradePlatformService>(*service, {.tag = ByBitService::platformName()});
        config->spotSymbolCatalog.set({{{QStringLiteral("platform"), QStringLiteral("BYBIT")},
                                        {QStringLiteral("type"), QStringLiteral("SPOT")},
                                        {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}}});
        config->defaultDataSource.set(QStringLiteral("ByBit"));
    }
};

TEST_F(BybitFanOutTest, CandlesTradesDepthAndTickersFromBybitReachTheFanOut)
{
    QList<KlinePayload> candles;
    QList<AggTradePayload> trades;
    QList<DepthPayload> books;
    startService();
    const Subscription c = streams->klinePayloadStream().listen([&](const KlinePayload &p) { candles.append(p); });
    const Subscription t = streams->aggTradeStream().listen([&](const AggTradePayload &p) { trades.append(p); });
    const Subscription d = streams->depthStream().listen([&](const DepthPayload &p) { books.append(p); });
    runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil([&] {
        return streams->isKlineStreamReady() && WebSocketService::to().isConnected(QStringLiteral("ByBit_market"));
    }));
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("5m"));
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedWsFrame &frame : server.frames())
            if (frame.json().value("args").toArray().contains(QJsonValue("kline.5.BTCUSDT")))
                return true;
        return false;
    }));
    bool tickerSubscribed = false;
    for (const RecordedWsFrame &frame : server.frames())
        tickerSubscribed |= frame.json() == QJsonObject({{"op", "subscribe"}, {"args", QJsonArray{"tickers.BTCUSDT"}}});
    EXPECT_TRUE(tickerSubscribed);

    for (const char *name : {"ws_kline.json", "ws_public_trade.json", "ws_orderbook.json", "ws_tickers.json"})
        server.sendToAll(ScriptedWsFrame::text(payload(QLatin1String(name))));
    ASSERT_TRUE(waitUntil([&] {
        advance(100ms, 100ms);
        return !candles.isEmpty() && !trades.isEmpty() && !books.isEmpty();
    }));
    EXPECT_EQ(candles[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(candles[0].kline.close, 16677);
    EXPECT_EQ(trades[0].price, 16578.5);
    EXPECT_EQ(books[0].symbol, QStringLiteral("BTCUSDT"));
    advance(1000ms, 500ms);
    ASSERT_FALSE(symbols->symbolList().isEmpty());
    EXPECT_EQ(symbols->symbolList()[0].latestPrice, 21109.77);

    // After a dropped connection the candle and trade topics are asked for again.
    const int before = server.connectionCount();
    server.clearFrames();
    server.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        advance(2000ms, 500ms);
        for (const RecordedWsFrame &frame : server.frames())
            if (frame.connection > before && frame.json().value("op") == QJsonValue("subscribe")
                && frame.json().value("args").toArray().contains(QJsonValue("kline.5.BTCUSDT")))
                return true;
        return false;
    }));
}

TEST_F(BybitFanOutTest, TheFooterPingUsesBybitsOwnPingOnTheCandleSocket)
{
    server.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (frame.json().value("op").toString() != QLatin1String("ping"))
            return {};
        QJsonObject pong = payloadObject(QStringLiteral("ws_pong.json"));
        pong.insert("req_id", frame.json().value("req_id"));
        return {ScriptedWsFrame::json(pong)};
    });
    startService();
    runTask(streams->initInBackground());
    ASSERT_TRUE(waitUntil([&] { return streams->isKlineStreamReady(); }));
    auto *ping = &ServiceLocator::instance().put<KlinePingService>(std::make_unique<KlinePingService>());
    runTask(ping->init());
    ASSERT_TRUE(waitUntil([&] { return ping->latency().has_value(); }));
    bool sent = false;
    for (const RecordedWsFrame &frame : server.frames())
        sent |= frame.json().value("op").toString() == QLatin1String("ping") && frame.json().contains("req_id");
    EXPECT_TRUE(sent);
}

TEST_F(BybitMarketDataTest, TopicsPastTwentyOneThousandCharactersOnAConnectionGoOnASecondOne)
{
    run(bybit->connectKlineWs({}));
    QList<QVariantMap> requests;
    for (int i = 0; i < 1400; ++i)
        requests.append(
            bybit->buildKlineSubscribe(QStringLiteral("1m"), QString::number(i + 1), QStringLiteral("S%1USDT").arg(i)));
    for (const QVariantMap &frame : WebSocketStreamService::batchSubscribeFrames(requests))
        EXPECT_NO_THROW(run(bybit->sendKline(frame)));

    int total = 0;
    ASSERT_TRUE(waitUntil([&] {
        total = 0;
        for (const QStringList &topics : testing_support::subscribedTopicsByConnection(ws))
            total += static_cast<int>(topics.size());
        return total == 1400;
    })) << total
        << " " << ws.frames().size() << " " << ws.connectionCount();
    const QMap<int, QStringList> topics = testing_support::subscribedTopicsByConnection(ws);
    ASSERT_EQ(topics.size(), 2);
    EXPECT_LE(topics.value(1).join(QString()).size(), 21'000);
    EXPECT_GT(topics.value(1).join(QString()).size() + topics.value(2).first().size(), 21'000);
    for (const RecordedWsFrame &frame : ws.frames())
        EXPECT_LE(frame.json().value("args").toArray().size(), 10);
}

} // namespace
