#include "core/market/web_socket_stream_service.h"
#include "tests/exchanges/bitget/bitget_test_support.h"
#include "tests/support/ws_subscriptions.h"

#include <QJsonArray>

namespace {

using namespace bitget_test;

// Bitget candles, tickers, order books, the candle sockets and the ticker
// shards against the harness.
class BitgetMarketDataTest : public BitgetHarness {
protected:
    QList<KLineEntity> klines(const QString &market, int count, const QString &interval = QStringLiteral("15m"),
                              const QString &mode = {})
    {
        TradePlatformService::KlineQuery query;
        query.symbol = QStringLiteral("eth-usdt");
        query.interval = interval;
        query.count = count;
        query.market = market;
        query.extra = mode;
        query.endTime = 1695836000000;
        return run(bitget->fetchKline(query));
    }

    static QJsonArray argsOf(const RecordedWsFrame &frame)
    {
        return frame.json().value(QStringLiteral("args")).toArray();
    }
};

TEST_F(BitgetMarketDataTest, CandlesAskTheRightGranularityAndComeOldestFirst)
{
    rest.route("GET", QStringLiteral("/api/v2/mix/market/candles"),
               ScriptedHttpReply::json(payload("rest_mix_market_candles.json")));
    rest.route("GET", QStringLiteral("/api/v2/spot/market/candles"),
               ScriptedHttpReply::json(payload("rest_mix_market_candles.json")));

    const QList<KLineEntity> documented = klines(QStringLiteral("Futures"), 0);
    ASSERT_EQ(documented.size(), 2);
    EXPECT_EQ(documented[0].timestamp, 1695835800000);
    EXPECT_DOUBLE_EQ(documented[0].open, 26210.5);
    EXPECT_DOUBLE_EQ(documented[0].low, 26194.5);
    EXPECT_DOUBLE_EQ(documented[0].volume, 26.26);
    EXPECT_EQ(documented[1].timestamp, 1695836100000);
    EXPECT_DOUBLE_EQ(documented[1].close, 26171);

    rest.route("GET", QStringLiteral("/api/v2/mix/market/candles"),
               ScriptedHttpReply::json(futuresCandlesOfTheTests()));
    const QList<KLineEntity> candles = klines(QStringLiteral("Futures"), 0);
    ASSERT_EQ(candles.size(), 2); // the row with time 0 and the short row are skipped
    EXPECT_EQ(candles[0].timestamp, 1695835800000);
    EXPECT_EQ(candles[1].timestamp, 1695836100000);
    EXPECT_DOUBLE_EQ(candles[0].open, 26210.5);
    EXPECT_DOUBLE_EQ(candles[0].low, 26194.5);
    EXPECT_DOUBLE_EQ(candles[0].volume, 26.26);
    EXPECT_DOUBLE_EQ(candles[1].volume, 17.98);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v2/mix/market/candles")).last().rawQuery,
              QStringLiteral(
                  "symbol=ETHUSDT&limit=200&endTime=1695836000000&productType=USDT-FUTURES&granularity=15m"));

    struct Case {
        const char *market;
        const char *interval;
        const char *mode;
        const char *path;
        const char *tail;
    };
    for (const Case &c :
         {Case{"Spot", "8h", "", "/api/v2/spot/market/candles", "granularity=15min"},
          Case{"Spot", "1M", "", "/api/v2/spot/market/candles", "granularity=1M"},
          Case{"Futures", "1h", "usdc", "/api/v2/mix/market/candles", "productType=USDC-FUTURES&granularity=1H"},
          Case{"Futures", "1m", "COIN", "/api/v2/mix/market/candles", "productType=COIN-FUTURES&granularity=1m"}}) {
        SCOPED_TRACE(std::string(c.market) + " " + c.interval);
        klines(QLatin1String(c.market), 1500, QLatin1String(c.interval), QLatin1String(c.mode));
        EXPECT_EQ(requestsTo(QLatin1String(c.path)).last().rawQuery,
                  QStringLiteral("symbol=ETHUSDT&limit=1500&endTime=1695836000000&") + QLatin1String(c.tail));
    }
    EXPECT_EQ(BitGetService::wsCandleChannel(QStringLiteral("15m")), QStringLiteral("candle15"));
    EXPECT_EQ(BitGetService::wsCandleChannel(QStringLiteral("8h")), QStringLiteral("candle15"));
    EXPECT_EQ(BitGetService::wsCandleChannel(QStringLiteral("1h")), QStringLiteral("candle1H"));

    // A refusal gives no candles; an error status is a failure the caller reports, with one debug line.
    rest.route("GET", QStringLiteral("/api/v2/mix/market/candles"),
               ScriptedHttpReply::json(R"({"code":"40034","msg":"x"})"));
    EXPECT_TRUE(klines(QStringLiteral("Futures"), 10).isEmpty());
    rest.route("GET", QStringLiteral("/api/v2/mix/market/candles"), ScriptedHttpReply::json("{}", 500));
    DebugCapture debug;
    EXPECT_ANY_THROW(klines(QStringLiteral("Futures"), 10));
    EXPECT_TRUE(debug.contains(QStringLiteral("Bitget fetch kline error: ")));
}

TEST_F(BitgetMarketDataTest, TickersAndDepthSnapshots)
{
    useConfig(QStringLiteral("Spot"));
    // Bitget's documented BTCUSDT ticker as the three the test reads: BTCUSDT
    // up 1.56 % at 65000; ETHUSDT whose change Bitget gives as 0 (the change
    // comes from open 100 and last 110); one without a symbol.
    rest.route("GET", QStringLiteral("/api/v2/spot/market/tickers"),
               ScriptedHttpReply::json(documentedRows(QStringLiteral("rest_spot_market_tickers.json"),
                                                      {{{"high24h", "66000"},
                                                        {"open", "64000"},
                                                        {"low24h", "63000"},
                                                        {"lastPr", "65000"},
                                                        {"quoteVolume", "78000"},
                                                        {"baseVolume", "1200"},
                                                        {"usdtVolume", "78000"},
                                                        {"bidPr", "64999"},
                                                        {"askPr", "65001"},
                                                        {"ts", "1700000000000"},
                                                        {"changeUtc24h", "0.01"},
                                                        {"change24h", "0.0156"}},
                                                       {{"symbol", "ETHUSDT"},
                                                        {"high24h", "2100"},
                                                        {"open", "100"},
                                                        {"low24h", "1900"},
                                                        {"lastPr", "110"},
                                                        {"quoteVolume", "5000"},
                                                        {"baseVolume", "50"},
                                                        {"changeUtc24h", kDropped},
                                                        {"change24h", "0"}},
                                                       {{"symbol", kDropped}, {"high24h", "1"}, {"lastPr", "1"}}})));
    const QList<QVariantMap> spot = run(bitget->getMarketPrice());
    ASSERT_EQ(spot.size(), 2); // the ticker without a symbol is dropped
    EXPECT_EQ(spot[0].value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(spot[0].value("mode").toString(), QString());
    EXPECT_NEAR(spot[0].value("priceChangePercent").toDouble(), 1.56, 1e-9);
    EXPECT_DOUBLE_EQ(spot[0].value("highPrice").toDouble(), 66000);
    EXPECT_DOUBLE_EQ(spot[0].value("volume").toDouble(), 1200);
    EXPECT_DOUBLE_EQ(spot[0].value("quoteVolume").toDouble(), 78000);
    EXPECT_DOUBLE_EQ(spot[0].value("lastPrice").toDouble(), 65000);
    EXPECT_DOUBLE_EQ(spot[1].value("priceChangePercent").toDouble(), 10); // from open 100 and last 110

    struct Percent {
        const char *json;
        double expected;
    };
    for (const Percent &c :
         {Percent{R"({"change24h":"2.5"})", 2.5}, Percent{R"({"change24h":"-0.5"})", -50},
          Percent{R"({"open":"0","lastPr":"5"})", 0}, Percent{R"({"chgUTC":"abc","changeUtc24h":"0.1"})", 10}})
        EXPECT_DOUBLE_EQ(BitGetService::tickerPercent(QJsonDocument::fromJson(c.json).object().toVariantMap()),
                         c.expected)
            << c.json;
    EXPECT_EQ(BitGetService::normalizeTicker({{"symbol", "BTCUSD"}}, true, QStringLiteral("COIN-FUTURES"))
                  ->value("mode"),
              "COIN");
    EXPECT_EQ(BitGetService::normalizeTicker({{"symbol", "BTCUSDT"}}, true, QStringLiteral("USDC-FUTURES"))
                  ->value("mode"),
              "USDC");

    rest.route("GET", QStringLiteral("/api/v2/mix/market/merge-depth"),
               ScriptedHttpReply::json(payload("rest_mix_market_merge_depth.json")));
    const std::optional<DepthBookModel> book = run(
        bitget->getDepth(QString(), QStringLiteral("BTC-USDT"), QStringLiteral("Futures")));
    ASSERT_TRUE(book.has_value());
    ASSERT_EQ(book->bids.size(), 2);
    EXPECT_GT(book->bids[0].price, book->bids[1].price);
    EXPECT_LT(book->asks[0].price, book->asks[1].price);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v2/mix/market/merge-depth")).last().rawQuery,
              QStringLiteral("symbol=BTCUSDT&productType=USDT-FUTURES&precision=scale0&limit=100"));
    rest.route("GET", QStringLiteral("/api/v2/spot/market/orderbook"),
               ScriptedHttpReply::json(R"({"code":"00000","data":[]})"));
    EXPECT_FALSE(run(bitget->getDepth(QString(), QStringLiteral("BTC-USDT"), QStringLiteral("Spot"))).has_value());
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v2/spot/market/orderbook")).last().rawQuery,
              QStringLiteral("symbol=BTCUSDT&type=step0&limit=100"));
}

TEST_F(BitgetMarketDataTest, CandleAndDepthMessagesTakeBitgetsShapeOnTheCandleSockets)
{
    useConfig(QStringLiteral("Futures"));
    run(bitget->connectFuturesKlineWs({}));
    run(bitget->connectKlineWs({}));
    ASSERT_TRUE(bitget->futuresKlineStream() && bitget->kLineStream());

    run(bitget->depthSubscribe(QStringLiteral("COIN"), QStringLiteral("btc-usd"), QStringLiteral("Futures")));
    run(bitget->depthUnsubscribe(QString(), QStringLiteral("btc-usdt"), QStringLiteral("Futures")));
    // A candle and a trade message merged by the fan-out, rewritten to {op, args}.
    QVariantMap merged = bitget->buildKlineSubscribe(QStringLiteral("15m"), QStringLiteral("7"),
                                                     QStringLiteral("ETH-USDC"));
    merged.insert(
        QStringLiteral("params"),
        merged.value("params").toList()
            + bitget->buildAggTradeSubscribe(QStringLiteral("7"), QStringLiteral("ETH-USDC")).value("params").toList());
    run(bitget->sendKline(merged));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() >= 3; }));

    QStringList texts;
    for (const RecordedWsFrame &frame : ws.frames())
        texts << frame.text;
    EXPECT_TRUE(texts.contains(QStringLiteral(
        R"({"args":[{"channel":"books","instId":"BTCUSD","instType":"COIN-FUTURES"}],"op":"subscribe"})")));
    // Subscribe and unsubscribe read the symbol upper-cased alike.
    EXPECT_TRUE(texts.contains(QStringLiteral(
        R"({"args":[{"channel":"books","instId":"BTCUSDT","instType":"USDT-FUTURES"}],"op":"unsubscribe"})")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        R"({"args":[{"channel":"candle15","instId":"ETHUSDC","instType":"USDC-FUTURES"},{"channel":"trade","instId":"ETHUSDC","instType":"USDC-FUTURES"}],"op":"subscribe"})")));
    EXPECT_EQ(ws.requestedPaths().first(), QStringLiteral("/v2/ws/public"));

    // In the spot market mode every candle subscription is "SPOT".
    useConfig(QStringLiteral("Spot"));
    EXPECT_EQ(bitget->buildKlineUnsubscribe(QStringLiteral("1m"), QStringLiteral("1"), QStringLiteral("BTCUSDC"))
                  .value("params")
                  .toList()
                  .first()
                  .toMap()
                  .value("instType"),
              QStringLiteral("SPOT"));
    EXPECT_EQ(BitGetService::normalizeWsPayload({{"method", "unsubscribe"}, {"params", QVariantList{1}}, {"id", "3"}}),
              (QVariantMap{{"op", "unsubscribe"}, {"args", QVariantList{1}}}));
    const QVariantMap bare{{"method", "SUBSCRIBE"}, {"params", QVariantList{}}};
    EXPECT_EQ(BitGetService::normalizeWsPayload(bare), bare);

    run(bitget->closeKlineWs());
    EXPECT_EQ(bitget->kLineStream(), nullptr);
    EXPECT_EQ(bitget->buildContractTag(QStringLiteral("BTCUSD_250328")), QStringLiteral("Delivery"));
    EXPECT_EQ(bitget->getContractTagText(QStringLiteral("BTCUSDT")), QStringLiteral("Perpetual"));
}

TEST_F(BitgetMarketDataTest, TickerShardsCarryThreeHundredInstrumentsAndResubscribeThemselves)
{
    ConfigService &config = useConfig(QStringLiteral("Spot"));
    QList<QVariantMap> catalog;
    for (int i = 0; i < 301; ++i)
        catalog.append({{"platform", "Bitget"}, {"type", "spot"}, {"symbol", QStringLiteral("c%1usdt").arg(i)}});
    catalog.append({{"platform", "Bitget"}, {"type", "SPOT"}, {"symbol", "C0USDT"}}); // a duplicate is sent once
    catalog.append({{"platform", "OKX"}, {"type", "SPOT"}, {"symbol", "OKBUSDT"}});
    config.spotSymbolCatalog.set(catalog);

    const std::shared_ptr<WsStream> merged = bitget->marketStream(); // taken before any shard exists
    QStringList received;
    const Subscription listening = merged->listen([&](const WsEvent &event) { received << event.text; });

    run(bitget->connectMarketWs());
    EXPECT_EQ(bitget->spotShardKeys(),
              (QStringList{QStringLiteral("Bitget_market"), QStringLiteral("Bitget_market_1")}));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 2; }));
    QList<int> sizes;
    for (const RecordedWsFrame &frame : ws.frames()) {
        EXPECT_EQ(frame.json().value("op").toString(), QStringLiteral("subscribe"));
        sizes << argsOf(frame).size();
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{1, 300}));
    EXPECT_EQ(argsOf(ws.frames().first()).first().toObject().value("instType").toString(), QStringLiteral("SPOT"));

    // Frames of every shard reach the one merged stream.
    ws.sendToAll(ScriptedWsFrame::text(
        R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"ticker","instId":"C0USDT"},"data":[{"instId":"C0USDT","lastPr":"1"}],"ts":1})"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return received.size() == 2; }));

    // After a drop each shard subscribes its own instruments again, once.
    ws.clearFrames();
    DebugCapture debug;
    ws.dropAll();
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] {
            clock->advance(std::chrono::seconds(1));
            return ws.frames().size() >= 2;
        },
        std::chrono::seconds(20)));
    QList<int> again;
    for (const RecordedWsFrame &frame : ws.frames())
        if (frame.json().value("op").toString() == QLatin1String("subscribe"))
            again << argsOf(frame).size();
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, (QList<int>{1, 300}));

    // A smaller list closes the surplus shard; closing empties the bookkeeping.
    config.spotSymbolCatalog.set({{{"platform", "Bitget"}, {"type", "SPOT"}, {"symbol", "BTCUSDT"}}});
    run(bitget->connectMarketWs());
    EXPECT_EQ(bitget->spotShardKeys(), QStringList{QStringLiteral("Bitget_market")});
    EXPECT_FALSE(WebSocketService::to().client(QStringLiteral("Bitget_market_1")));
    run(bitget->closeSpotWs());
    EXPECT_TRUE(bitget->spotShardKeys().isEmpty());
    EXPECT_FALSE(WebSocketService::to().client(QStringLiteral("Bitget_market")));
}

TEST_F(BitgetMarketDataTest, FuturesShardsComeFromTheRestTickersWithoutACatalog)
{
    useConfig(QStringLiteral("Futures"));
    rest.route("GET", QStringLiteral("/api/v2/mix/market/tickers"),
               ScriptedHttpReply::json(
                   R"({"code":"00000","msg":"success","data":[{"symbol":"BTCUSDT","lastPr":"1"}]})"));
    const QVariantList args = run(bitget->resolveFuturesTickerArgs());
    // The coin-margined list naming a USDT symbol reads as USDT-margined: one entry for it.
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0].toMap(),
              (QVariantMap{{"instType", "USDT-FUTURES"}, {"channel", "ticker"}, {"instId", "BTCUSDT"}}));
    run(bitget->connectFuturesWs());
    EXPECT_EQ(bitget->futuresShardKeys(), QStringList{QStringLiteral("Bitget_futures_usdt")});
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 1; }));
    EXPECT_EQ(argsOf(ws.frames().first()).size(), 2);
    EXPECT_EQ(args[1].toMap().value("instType"), QStringLiteral("USDC-FUTURES"));
}

TEST_F(BitgetMarketDataTest, ChannelsPastFortyNineOnAConnectionGoOnASecondOne)
{
    run(bitget->connectKlineWs({}));
    QList<QVariantMap> requests;
    for (int i = 0; i < 50; ++i)
        requests.append(bitget->buildKlineSubscribe(QStringLiteral("1m"), QString::number(i + 1),
                                                    QStringLiteral("S%1-USDT").arg(i)));
    for (const QVariantMap &frame : WebSocketStreamService::batchSubscribeFrames(requests))
        EXPECT_NO_THROW(run(bitget->sendKline(frame)));

    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return testing_support::subscribedTopicsByConnection(ws).value(2).size() == 1; }));
    const QMap<int, QStringList> topics = testing_support::subscribedTopicsByConnection(ws);
    EXPECT_EQ(topics.value(1).size(), 49);
    EXPECT_TRUE(topics.value(2).first().contains(QLatin1String("S49USDT"))) << topics.value(2).first().toStdString();
    for (const RecordedWsFrame &frame : ws.frames())
        EXPECT_LE(argsOf(frame).size(), 10);
}

} // namespace
