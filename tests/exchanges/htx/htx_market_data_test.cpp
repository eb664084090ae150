#include "core/net/gzip_codec.h"
#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_test_support.h"
#include "tests/integration/market/market_stream_fixture.h"

#include <QJsonArray>

namespace {

using namespace htx_test;
using testing_support::waitUntil;

// HTX candles, tickers, order books, market sockets and topics against the
// harness.
class HtxMarketDataTest : public HtxHarness {
protected:
    QList<KLineEntity> klines(const QString &market, const QString &symbol, int count, const QString &margin = {},
                              std::optional<qint64> start = std::nullopt, std::optional<qint64> end = std::nullopt)
    {
        TradePlatformService::KlineQuery query;
        query.symbol = symbol;
        query.interval = QStringLiteral("15m");
        query.count = count;
        query.extra = margin;
        query.market = market;
        query.startTime = start;
        query.endTime = end;
        return run(htx->fetchKline(query));
    }
    QString lastQueryOf(const QString &path) const
    {
        const auto sent = requestsTo("GET", path);
        return sent.isEmpty() ? QString() : sent.last().rawQuery;
    }
    static QVariantMap catalogRow(const QString &symbol, const QString &mode = {})
    {
        return {{"platform", "HTX"}, {"symbol", symbol}, {"mode", mode}};
    }
};

TEST_F(HtxMarketDataTest, SymbolFormsAndPeriodsFollowHtxNaming)
{
    struct CodeCase {
        const char *symbol;
        bool usdt;
        const char *code;
    };
    for (const CodeCase &c :
         {CodeCase{"btcusdt", false, "BTC-USDT"}, CodeCase{"ETHUSDC", false, "ETH-USDC"},
          CodeCase{"BTCUSD", false, "BTC-USD"}, CodeCase{"BTCUSD", true, "BTCUSD"},
          CodeCase{"BTC-USDT", false, "BTC-USDT"}, CodeCase{"   ", false, ""}, CodeCase{"USDT", false, "-USDT"}}) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(HtxService::resolveHtxContractCode(QLatin1String(c.symbol), c.usdt), QLatin1String(c.code));
    }
    EXPECT_TRUE(HtxService::isHtxUsdtSymbol(QStringLiteral("BTC-USDC")));
    EXPECT_TRUE(HtxService::isHtxUsdtSymbol(QStringLiteral("USDTBTC")));
    EXPECT_FALSE(HtxService::isHtxUsdtSymbol(QStringLiteral("BTCUSD")));
    EXPECT_EQ(HtxService::resolveHtxWsSymbol(QStringLiteral("BTC-USDT"), false), QStringLiteral("btcusdt"));
    EXPECT_EQ(HtxService::resolveHtxWsSymbol(QStringLiteral("btcusdt"), true), QStringLiteral("BTC-USDT"));

    const std::pair<const char *, const char *> periods[] = {{"1m", "1min"},    {"3m", "3min"},   {"5m", "5min"},
                                                             {"15m", "15min"},  {"30m", "30min"}, {"1h", "60min"},
                                                             {"2h", "2hour"},   {"4h", "4hour"},  {"6h", "6hour"},
                                                             {"12h", "12hour"}, {"1d", "1day"},   {"3d", "3day"},
                                                             {"1w", "1week"},   {"1M", "1mon"},   {"45m", "15min"}};
    for (const auto &[interval, period] : periods)
        EXPECT_EQ(HtxService::resolveHtxPeriod(QLatin1String(interval)), QLatin1String(period)) << interval;

    EXPECT_EQ(htx->getContractTagText(QStringLiteral("BTCUSDT")), QStringLiteral("Perpetual"));
    EXPECT_EQ(htx->getContractTagText(QStringLiteral("BTC_CQ")), QStringLiteral("Delivery"));
}

TEST_F(HtxMarketDataTest, CandlesAskWithSecondsAndReadHtxRows)
{
    rest.route("GET", QStringLiteral("/market/history/kline"),
               ScriptedHttpReply::json(htx_rows::spotCandlesOfTheTests()));
    rest.route("GET", QStringLiteral("/linear-swap-ex/market/history/kline"),
               ScriptedHttpReply::json(htx_rows::swapCandlesOfTheTests()));
    rest.route("GET", QStringLiteral("/swap-ex/market/history/kline"),
               ScriptedHttpReply::json(htx_rows::swapCandlesOfTheTests()));

    // Newest first on the wire, oldest first out; a bad or zero time drops its row.
    const QList<KLineEntity> spot = klines(QStringLiteral("Spot"), QStringLiteral("BTCUSDT"), 0, {}, 1629768300999,
                                           1629769200000);
    ASSERT_EQ(spot.size(), 2);
    EXPECT_EQ(spot[0].timestamp, 1629768900000);
    EXPECT_DOUBLE_EQ(spot[0].volume, 1505870.732227976); // "vol" without "amount"
    EXPECT_EQ(spot[1].timestamp, 1629769200000);
    EXPECT_DOUBLE_EQ(spot[1].open, 49056.37);
    EXPECT_DOUBLE_EQ(spot[1].high, 49056.38);
    EXPECT_DOUBLE_EQ(spot[1].low, 49022.86);
    EXPECT_DOUBLE_EQ(spot[1].close, 49025.51);
    EXPECT_DOUBLE_EQ(spot[1].volume, 3.946281917950917);
    EXPECT_EQ(lastQueryOf(QStringLiteral("/market/history/kline")),
              QStringLiteral("symbol=btcusdt&period=15min&size=200&from=1629768300&to=1629769200"));

    // A time already in milliseconds stays; numeric texts read as numbers.
    const QList<KLineEntity> futures = klines(QStringLiteral("Futures"), QStringLiteral("BTCUSDT"), 2000,
                                              QStringLiteral("USDT"));
    ASSERT_EQ(futures.size(), 2);
    EXPECT_EQ(futures[0].timestamp, 1603695000000);
    EXPECT_DOUBLE_EQ(futures[0].open, 13075);
    EXPECT_EQ(futures[1].timestamp, 1603695060000);
    EXPECT_EQ(lastQueryOf(QStringLiteral("/linear-swap-ex/market/history/kline")),
              QStringLiteral("contract_code=BTC-USDT&period=15min&size=2000"));
    klines(QStringLiteral("Futures"), QStringLiteral("BTCUSD"), 10, QStringLiteral("COIN"));
    EXPECT_EQ(lastQueryOf(QStringLiteral("/swap-ex/market/history/kline")),
              QStringLiteral("contract_code=BTC-USD&period=15min&size=10"));

    // A row without prices (or with a blank one) is refused, never a 0/0/0/0 candle.
    rest.route("GET", QStringLiteral("/market/history/kline"),
               ScriptedHttpReply::json(
                   R"({"status":"ok","ts":1,"data":[{"id":1629769200,"open":49056.37,"close":49025.51,)"
                   R"("low":48998.1,"high":49100.2,"amount":12.5},{"id":1629768300,"amount":3},)"
                   R"({"id":1629767400,"open":null,"close":"","low":1,"high":1,"amount":1}]})"));
    const QList<KLineEntity> priced = klines(QStringLiteral("Spot"), QStringLiteral("BTCUSDT"), 10);
    ASSERT_EQ(priced.size(), 1);
    EXPECT_EQ(priced[0].timestamp, 1629769200000);

    // An HTX error reply gives no candles; an error status is a failure the caller reports.
    rest.route("GET", QStringLiteral("/market/history/kline"),
               ScriptedHttpReply::json(payload("rest_error_login_required.json")));
    EXPECT_TRUE(klines(QStringLiteral("Spot"), QStringLiteral("BTCUSDT"), 10).isEmpty());
    rest.route("GET", QStringLiteral("/market/history/kline"), ScriptedHttpReply::json("{}", 500));
    DebugCapture debug;
    EXPECT_ANY_THROW(klines(QStringLiteral("Spot"), QStringLiteral("BTCUSDT"), 10));
    EXPECT_TRUE(debug.contains(QStringLiteral("HTX fetch kline error: ")));
}

TEST_F(HtxMarketDataTest, TickersFollowTheMarketModeAndKeepOneMarginKindWhenTheOtherFails)
{
    rest.route("GET", QStringLiteral("/market/tickers"), ScriptedHttpReply::json(htx_rows::spotTickersOfTheTests()));
    rest.route("GET", QStringLiteral("/linear-swap-ex/market/detail/batch_merged"),
               ScriptedHttpReply::json(payload("rest_linear_swap_ex_market_detail_batch_merged.json")));
    rest.route("GET", QStringLiteral("/swap-ex/market/detail/batch_merged"),
               ScriptedHttpReply::json(payload("rest_swap_ex_market_detail_batch_merged.json")));

    config->marketMode.set(QStringLiteral("Spot"));
    const QList<QVariantMap> spot = run(htx->getMarketPrice());
    ASSERT_EQ(spot.size(), 2); // the blank symbol is dropped
    EXPECT_EQ(spot[0].value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(spot[0].value("mode").toString(), QString());
    EXPECT_DOUBLE_EQ(spot[0].value("priceChangePercent").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(spot[0].value("volume").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(spot[0].value("quoteVolume").toDouble(), 150.5);
    EXPECT_DOUBLE_EQ(spot[0].value("lastPrice").toDouble(), 105);
    EXPECT_DOUBLE_EQ(spot[1].value("priceChangePercent").toDouble(), 0.0); // open 0: no division
    EXPECT_DOUBLE_EQ(spot[1].value("volume").toDouble(), 40.0);            // "vol" stands in for "amount"
    EXPECT_DOUBLE_EQ(spot[1].value("quoteVolume").toDouble(), 40.0);

    config->marketMode.set(QStringLiteral("Futures"));
    const QList<QVariantMap> futures = run(htx->getMarketPrice());
    ASSERT_EQ(futures.size(), 4);
    const std::pair<const char *, const char *> expected[] = {{"BTCUSDT", "USDT"},
                                                              {"ETHUSDC", "USDC"},
                                                              {"XRPUSD", "USDT"},
                                                              {"BTCUSD", "COIN"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(futures[i].value("symbol").toString(), QLatin1String(expected[i].first)) << i;
        EXPECT_EQ(futures[i].value("mode").toString(), QLatin1String(expected[i].second)) << i;
    }
    EXPECT_DOUBLE_EQ(futures[0].value("priceChangePercent").toDouble(), 2.5);

    rest.route("GET", QStringLiteral("/swap-ex/market/detail/batch_merged"), ScriptedHttpReply::json("{}", 502));
    DebugCapture debug;
    EXPECT_EQ(run(htx->getMarketPrice()).size(), 3);
    EXPECT_TRUE(debug.contains(QStringLiteral("HTX fetch futures tickers error(COIN): ")));
}

TEST_F(HtxMarketDataTest, DepthSnapshotsAreSortedAndTakeTheTimeOfTheTickOrTheReply)
{
    rest.route("GET", QStringLiteral("/market/depth"), ScriptedHttpReply::json(htx_rows::spotDepthOfTheTests()));
    rest.route("GET", QStringLiteral("/linear-swap-ex/market/depth"),
               ScriptedHttpReply::json(payload("rest_linear_swap_ex_market_depth.json")));
    rest.route("GET", QStringLiteral("/swap-ex/market/depth"),
               ScriptedHttpReply::json(htx_rows::swapDepthWithoutAsksOrTickTime()));

    const std::optional<DepthBookModel> spot = run(
        htx->getDepth(QString(), QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));
    ASSERT_TRUE(spot.has_value());
    EXPECT_EQ(lastQueryOf(QStringLiteral("/market/depth")), QStringLiteral("type=step0&symbol=btcusdt"));
    ASSERT_EQ(spot->bids.size(), 5);
    EXPECT_DOUBLE_EQ(spot->bids[0].price, 49790.87);
    EXPECT_DOUBLE_EQ(spot->asks[0].price, 49790.88);
    EXPECT_EQ(spot->lastUpdateId, 1629790438215);
    EXPECT_EQ(spot->symbol, QStringLiteral("BTCUSDT"));

    const std::optional<DepthBookModel> futures = run(
        htx->getDepth(QStringLiteral("USDT"), QStringLiteral("BTCUSDT"), QStringLiteral("Futures")));
    ASSERT_TRUE(futures.has_value());
    EXPECT_EQ(lastQueryOf(QStringLiteral("/linear-swap-ex/market/depth")),
              QStringLiteral("type=step0&contract_code=BTC-USDT"));
    ASSERT_EQ(futures->bids.size(), 2);
    EXPECT_DOUBLE_EQ(futures->bids[0].price, 48596.4);
    ASSERT_EQ(futures->asks.size(), 2);
    EXPECT_DOUBLE_EQ(futures->asks[0].price, 48611.5);
    EXPECT_EQ(futures->lastUpdateId, 1638754215640); // the tick's time

    const std::optional<DepthBookModel> oneSided = run(
        htx->getDepth(QStringLiteral("COIN"), QStringLiteral("BTCUSD"), QStringLiteral("Futures")));
    ASSERT_TRUE(oneSided.has_value());
    EXPECT_EQ(lastQueryOf(QStringLiteral("/swap-ex/market/depth")), QStringLiteral("type=step0&contract_code=BTC-USD"));
    EXPECT_TRUE(oneSided->asks.isEmpty());
    EXPECT_EQ(oneSided->bids.size(), 2);
    EXPECT_EQ(oneSided->lastUpdateId, 1638754216092); // no tick time: the reply's

    rest.route("GET", QStringLiteral("/market/depth"), ScriptedHttpReply::json(R"({"status":"ok","ts":1})"));
    EXPECT_FALSE(run(htx->getDepth(QString(), QStringLiteral("BTCUSDT"), QStringLiteral("Spot"))).has_value());
}

TEST_F(HtxMarketDataTest, CandleSocketsCarryOneTopicPerMessageAndAnswerGzipPings)
{
    config->marketMode.set(QStringLiteral("Spot"));
    QList<WsEvent> received;
    run(htx->connectKlineWs([]() -> QCoro::Task<> { co_return; }));
    const Subscription listening = htx->kLineStream()->listen([&](const WsEvent &event) { received << event; });

    // The fan-out's bundles go out entry by entry.
    QVariantMap bundle{{"subs", QVariantList{htx->buildKlineSubscribe("15m", "7", "BTCUSDT"),
                                             htx->buildAggTradeSubscribe("7", "BTCUSDT")}}};
    run(htx->sendKline(bundle));
    run(htx->sendKline({{"subs", QVariantList()},
                        {"unsubs", QVariantList{htx->buildKlineUnsubscribe("1M", "8", "BTCUSDT"),
                                                htx->buildAggTradeUnsubscribe("8", "BTCUSDT")}}}));
    run(htx->depthSubscribe(QString(), QStringLiteral("btcusdt"), QStringLiteral("Spot")));
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 5; }));
    EXPECT_EQ(framesOf(1), (QList<QJsonObject>{
                               {{"sub", "market.btcusdt.kline.15min"}, {"id", "7"}},
                               {{"sub", "market.btcusdt.trade.detail"}, {"id", "7"}},
                               {{"unsub", "market.btcusdt.kline.1mon"}, {"id", "8"}},
                               {{"unsub", "market.btcusdt.trade.detail"}, {"id", "8"}},
                               {{"sub", "market.btcusdt.depth.step0"}, {"id", "depth_sub_BTCUSDT"}},
                           }));

    // A gzip ping is answered by the socket and never reaches the stream;
    // a gzip candle reaches it unchanged.
    ws.sendToAll(ScriptedWsFrame::gzipJson(payloadObject(QStringLiteral("ws_market_ping.json"))));
    ws.sendToAll(ScriptedWsFrame::gzipJson(htx_rows::spotCandlePushOfTheTests()));
    ASSERT_TRUE(waitUntil([&] { return ws.frames().size() == 6 && received.size() == 1; }));
    EXPECT_EQ(ws.frames().last().json(), (QJsonObject{{"pong", 1492420473027LL}}));
    EXPECT_EQ(received[0].kind, WsEvent::Kind::binary);
    EXPECT_EQ(HtxService::decodeWsEvent(received[0]).toMap().value("ch").toString(),
              QStringLiteral("market.btcusdt.kline.15min"));

    // Futures market mode builds contract codes; depth of a futures symbol
    // goes on the futures candle socket.
    config->marketMode.set(QStringLiteral("Futures"));
    EXPECT_EQ(htx->buildKlineSubscribe("1h", "9", "BTCUSDT"),
              (QVariantMap{{"sub", "market.BTC-USDT.kline.60min"}, {"id", "9"}}));
    run(htx->connectFuturesKlineWs([]() -> QCoro::Task<> { co_return; }));
    run(htx->depthUnsubscribe(QStringLiteral("USDT"), QStringLiteral("ethusdt"), QStringLiteral("Futures")));
    ASSERT_TRUE(waitUntil([&] { return ws.framesOf(2).size() == 1; }));
    EXPECT_EQ(framesOf(2).first(),
              (QJsonObject{{"unsub", "market.ETH-USDT.depth.step0"}, {"id", "depth_unsub_ETHUSDT"}}));
    run(htx->closeKlineWs());
    run(htx->closeFuturesKlineWs());
    EXPECT_FALSE(htx->kLineStream());
    EXPECT_FALSE(htx->futuresKlineStream());
}

TEST_F(HtxMarketDataTest, TickerSocketsSubscribeEveryCatalogSymbolFortyAtATime)
{
    QList<QVariantMap> spotCatalog;
    for (int i = 0; i < 85; ++i)
        spotCatalog << catalogRow(QStringLiteral("COIN%1USDT").arg(i));
    spotCatalog << catalogRow(QStringLiteral("coin0usdt")) << catalogRow(QStringLiteral("  "));
    config->spotSymbolCatalog.set(spotCatalog);
    config->futuresSymbolCatalog.set({catalogRow("BTCUSDT", "USDT"), catalogRow("btcusdt", "USDT"),
                                      catalogRow("BTCUSD", " coin "), catalogRow("ETHUSDC", "USDC")});

    run(htx->connectMarketWs());
    std::vector<qint64> pauses;
    ASSERT_TRUE(waitUntil([&] {
        for (qint64 sleep : clock->sleeps())
            if (sleep == 80 && pauses.size() < 2) {
                pauses.push_back(sleep);
                clock->advance(std::chrono::milliseconds(80));
            }
        return ws.framesOf(1).size() == 85;
    }));
    const QList<QJsonObject> spot = framesOf(1);
    EXPECT_EQ(spot.first(), (QJsonObject{{"sub", "market.coin0usdt.detail"}, {"id", "htx_market_0"}}));
    EXPECT_EQ(spot.last(), (QJsonObject{{"sub", "market.coin84usdt.detail"}, {"id", "htx_market_84"}}));
    EXPECT_EQ(std::count(clock->sleeps().begin(), clock->sleeps().end(), 80), 2);

    run(htx->connectFuturesWs());
    ASSERT_TRUE(waitUntil([&] { return ws.framesOf(2).size() == 2; }));
    EXPECT_EQ(framesOf(2), (QList<QJsonObject>{{{"sub", "market.BTC-USDT.detail"}, {"id", "htx_futures_market_0"}},
                                               {{"sub", "market.ETH-USDC.detail"}, {"id", "htx_futures_market_1"}}}));
    EXPECT_EQ(std::count(clock->sleeps().begin(), clock->sleeps().end(), 80), 2); // 2 topics: no pause

    // A reconnect subscribes again from the catalog of that moment.
    config->futuresSymbolCatalog.set({catalogRow("SOLUSDT", "USDT")});
    ws.dropAll();
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(2000));
        return ws.framesOf(4).size() == 1
               || ws.framesOf(3).size() == 1
                      && ws.framesOf(3).first().json().value("id") == QJsonValue("htx_futures_market_0");
    }));
    run(htx->closeSpotWs());
    run(htx->closeFuturesWs());
    EXPECT_FALSE(htx->marketStream());
    EXPECT_FALSE(htx->futuresStream());
}

// ---- The market-data fan-out over the real HTX service ---------------------

class HtxFanOutTest : public market_stream_test::MarketStreamFixture {
protected:
    void SetUp() override
    {
        MarketStreamFixture::SetUp();
        ASSERT_TRUE(TradePlatform::redirectEndpoints(HtxService::platformName(), QStringLiteral("http://127.0.0.1:9"),
                                                     server.url(QString())));
        htx = &ServiceLocator::instance().put<HtxService>(std::make_unique<HtxService>());
        ServiceLocator::instance().putAlias<TradePlatformService>(*htx, {.tag = HtxService::platformName()});
        config->defaultDataSource.set(HtxService::platformName());
    }
    HtxService *htx = nullptr;
};

TEST_F(HtxFanOutTest, GzipCandlesFromTheHarnessReachTheFanOut)
{
    QList<KlinePayload> delivered;
    startConnected();
    const Subscription candles = streams->klinePayloadStream().listen(
        [&](const KlinePayload &p) { delivered.append(p); });
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    ASSERT_TRUE(waitUntil([&] { return server.frames().size() >= 2; }));
    QStringList topics;
    for (const RecordedWsFrame &frame : server.frames())
        topics << frame.json().value("sub").toString();
    EXPECT_TRUE(topics.contains(QStringLiteral("market.btcusdt.kline.15min")));
    EXPECT_TRUE(topics.contains(QStringLiteral("market.btcusdt.trade.detail")));

    // HTX candle times are seconds; the fan-out gets milliseconds.
    server.sendToAll(ScriptedWsFrame::gzipJson(payloadObject(QStringLiteral("ws_market_ping.json"))));
    server.sendToAll(ScriptedWsFrame::gzipJson(htx_rows::spotCandlePushOfTheTests()));
    ASSERT_TRUE(waitUntil([&] {
        clockScope.clock().advance(std::chrono::milliseconds(60));
        return !delivered.isEmpty();
    }));
    EXPECT_EQ(delivered[0].symbol.toUpper(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(delivered[0].kline.timestamp, 1630981680000);
    EXPECT_DOUBLE_EQ(delivered[0].kline.close, 0.074848);
    // The socket answers the ping; its pong reaches the harness in its own time.
    EXPECT_TRUE(waitUntil([&] {
        for (const RecordedWsFrame &frame : server.frames())
            if (frame.json() == QJsonObject{{"pong", 1492420473027LL}})
                return true;
        return false;
    }));
}

} // namespace
