// With Bitget as the data source, the market-data fan-out runs on the real
// Bitget service against the harness: Bitget's own pushes come out as
// candles, trades, depth and tickers.
#include "tests/exchanges/bitget/bitget_test_support.h"
#include "tests/integration/market/market_stream_fixture.h"

using namespace market_stream_test;
using namespace std::chrono_literals;

namespace {

class BitgetFanOutTest : public MarketStreamFixture {
protected:
    void SetUp() override
    {
        MarketStreamFixture::SetUp();
        server.answerTextPing(QStringLiteral("ping"), QStringLiteral("pong"));
        ASSERT_TRUE(TradePlatform::redirectEndpoints(QStringLiteral("Bitget"), QStringLiteral("http://127.0.0.1:9"),
                                                     server.url(QString())));
        auto &locator = ServiceLocator::instance();
        bitget = &locator.put<BitGetService>(std::make_unique<BitGetService>());
        locator.putAlias<TradePlatformService>(*bitget, {.tag = BitGetService::platformName()});
        config->spotSymbolCatalog.set({{{"platform", "Bitget"}, {"type", "SPOT"}, {"symbol", "BTCUSDT"}}});
        config->defaultDataSource.set(QStringLiteral("Bitget"));
    }

    void push(const QString &text) { server.sendToAll(ScriptedWsFrame::text(text.toUtf8())); }

    BitGetService *bitget = nullptr;
};

TEST_F(BitgetFanOutTest, CandlesTradesDepthAndTickersReachTheFanOut)
{
    QList<KlinePayload> candles;
    QList<AggTradePayload> trades;
    QList<DepthPayload> depth;
    startConnected();
    Subscription c = streams->klinePayloadStream().listen([&](const KlinePayload &p) { candles.append(p); });
    Subscription t = streams->aggTradeStream().listen([&](const AggTradePayload &p) { trades.append(p); });
    Subscription d = streams->depthStream().listen([&](const DepthPayload &p) { depth.append(p); });

    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("1m"));
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedWsFrame &frame : server.frames())
            if (frame.json().value("op").toString() == QLatin1String("subscribe")
                && frame.text.contains(QLatin1String("candle1m")))
                return true;
        return false;
    }));
    runTask(bitget->depthSubscribe(QString(), QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));

    push(
        R"({"action":"update","arg":{"instType":"SPOT","channel":"candle1m","instId":"BTCUSDT"},"data":[["1695685500000","27000","27000.5","27000","27000.5","0.057","1539.0155","1539.0155"]],"ts":1695685539402})");
    push(
        R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},"data":[{"ts":"1695709835822","price":"26293.4","size":"0.0013","side":"buy","tradeId":"1000000000"}],"ts":1695709835822})");
    // Bitget's documented spot depth push is of "books5", with "checksum" 0; the
    // terminal subscribes "books", whose frames carry the CRC32 of the top
    // levels. So the channel is set by hand to "books" and the checksum to the
    // CRC32 of "26274.8:0.0009:26274.9:0.0009:26274.7:0.0027:26275.0:0.0500",
    // the string Bitget's checksum rule builds from these levels.
    push(
        R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"},"data":[{"asks":[["26274.9","0.0009"],["26275.0","0.0500"]],"bids":[["26274.8","0.0009"],["26274.7","0.0027"]],"checksum":-1879340076,"seq":123,"ts":"1695710946294"}],"ts":1695710946294})");
    ASSERT_TRUE(waitUntil([&] {
        clockScope.clock().advance(50ms);
        return !candles.isEmpty() && !trades.isEmpty() && !depth.isEmpty();
    }));
    EXPECT_EQ(candles.first().symbol, QStringLiteral("BTCUSDT"));
    EXPECT_DOUBLE_EQ(candles.first().kline.close, 27000.5);
    EXPECT_DOUBLE_EQ(trades.first().price, 26293.4);
    EXPECT_EQ(depth.first().symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(depth.first().bids.size(), 2); // the checksum holds: the book is passed on

    // The ticker shard of the catalog's one instrument feeds the market list.
    ASSERT_TRUE(waitUntil([&] { return bitget->spotShardKeys() == QStringList{QStringLiteral("Bitget_market")}; }));
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedWsFrame &frame : server.frames())
            if (frame.text.contains(QLatin1String("\"ticker\"")))
                return true;
        return false;
    }));
    push(
        R"({"action":"snapshot","arg":{"instType":"SPOT","channel":"ticker","instId":"BTCUSDT"},"data":[{"instId":"BTCUSDT","lastPr":"27000.5","open24h":"27000","high24h":"27100","low24h":"26900","change24h":"0.0001","baseVolume":"10","quoteVolume":"270000","ts":"1695702438018"}],"ts":1695702438029})");
    ASSERT_TRUE(waitUntil([&] {
        clockScope.clock().advance(200ms);
        for (const SymbolModel &model : symbols->symbolList())
            if (model.symbol == QLatin1String("BTCUSDT") && model.latestPrice == 27000.5)
                return true;
        return false;
    }));
}

} // namespace
