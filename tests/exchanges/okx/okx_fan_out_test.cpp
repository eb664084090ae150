// OKX as the market-data source: the real OkxService drives the fan-out's
// sockets on the harness, and OKX's documented pushes reach its streams.
#include "exchanges/okx/okx_service.h"
#include "tests/integration/market/market_fixtures.h"
#include "tests/integration/market/market_stream_fixture.h"

#include <QRegularExpression>

using namespace market_stream_test;
using namespace std::chrono_literals;

namespace {

class OkxFanOutTest : public MarketStreamFixture {
protected:
    void SetUp() override
    {
        MarketStreamFixture::SetUp();
        ASSERT_TRUE(TradePlatform::redirectEndpoints(QStringLiteral("OKX"), QString(), server.url(QString())));
        ServiceLocator::instance().put<TradePlatformService, OkxService>(std::make_unique<OkxService>(),
                                                                         {.tag = OkxService::platformName()});
        config->defaultDataSource.set(QStringLiteral("OKX"));
        config->spotSymbolCatalog.set({{{"platform", "OKX"}, {"type", "SPOT"}, {"symbol", "BTCUSDT"}}});
    }
    int connectionOf(const QString &path) const { return static_cast<int>(server.requestedPaths().indexOf(path)) + 1; }
};

TEST_F(OkxFanOutTest, CandlesTickersAndDepthReachTheFanOut)
{
    startConnected();
    QList<KlinePayload> candles;
    QList<DepthPayload> depth;
    Subscription watchCandles = streams->klinePayloadStream().listen([&](const KlinePayload &p) { candles.append(p); });
    Subscription watchDepth = streams->depthStream().listen([&](const DepthPayload &d) { depth.append(d); });
    ASSERT_TRUE(waitUntil([&] {
        return connectionOf(QStringLiteral("/ws/v5/public")) > 0
               && !server.framesOf(connectionOf(QStringLiteral("/ws/v5/public"))).isEmpty();
    }));
    EXPECT_EQ(server.framesOf(connectionOf(QStringLiteral("/ws/v5/public")))[0].text,
              QStringLiteral(R"({"op":"subscribe","args":[{"channel":"tickers","instId":"BTC-USDT"}]})"));

    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    const int candleSocket = connectionOf(QStringLiteral("/ws/v5/business"));
    ASSERT_TRUE(waitUntil([&] { return !server.framesOf(candleSocket).isEmpty(); }));
    EXPECT_EQ(server.framesOf(candleSocket)[0].json().value("args").toArray()[0].toObject().value("channel").toString(),
              QStringLiteral("candle15m"));
    // The fan-out asks OKX for candles only: no trade channel is subscribed.
    for (const RecordedWsFrame &frame : server.framesOf(candleSocket))
        EXPECT_FALSE(frame.text.contains(QStringLiteral("\"trades\"")));

    server.sendToAll(ScriptedWsFrame::text(R"({"arg":{"channel":"candle15m","instId":"BTC-USDT"},
        "data":[["1597026383085","8533.02","8553.74","8527.17","8548.26","45247","529.5858061","529.58","0"]]})"));
    server.sendToAll(
        ScriptedWsFrame::text(market_fixtures::readJson(QStringLiteral("okx"), QStringLiteral("depth_snapshot"))));
    server.sendToAll(ScriptedWsFrame::text(R"({"arg":{"channel":"tickers","instId":"BTC-USDT"},
        "data":[{"instType":"SPOT","instId":"BTC-USDT","last":"9999.99","open24h":"9000","high24h":"10000","low24h":"8888.88","volCcy24h":"2222","vol24h":"2222","ts":"1597026383085"}]})"));
    ASSERT_TRUE(waitUntil([&] {
        clockScope.clock().advance(250ms);
        QCoreApplication::processEvents();
        return !candles.isEmpty() && !depth.isEmpty() && !symbols->symbolList().isEmpty();
    }));
    EXPECT_EQ(candles.first().kline.timestamp, 1597026383085);
    EXPECT_DOUBLE_EQ(candles.first().kline.close, 8548.26);
    EXPECT_EQ(depth.first().bids.size(), 8); // the documented snapshot's eight levels
    EXPECT_EQ(symbols->symbolList().first().latestPrice, std::optional<double>(9999.99));
}

// OKX's documented books frames carry "checksum":0, a field OKX has deprecated:
// the book shows and the channel is not subscribed again. A pair's spot and
// swap books number their frames apart, so both stay live side by side. The
// swap snapshot and the spot update are the documented frames with the
// instrument changed by hand, as OKX sends the same shapes for every instrument.
TEST_F(OkxFanOutTest, DocumentedBooksOfSpotAndSwapBothStayLive)
{
    startConnected();
    QHash<QString, QList<DepthPayload>> depthByMode;
    Subscription watchDepth = streams->depthStream().listen(
        [&](const DepthPayload &d) { depthByMode[d.mode.value_or(QString())].append(d); });
    subscribe(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    const int candleSocket = connectionOf(QStringLiteral("/ws/v5/business"));
    ASSERT_TRUE(waitUntil([&] { return !server.framesOf(candleSocket).isEmpty(); }));

    const auto documented = [](const char *kind, const char *instrument) {
        QString text = QString::fromUtf8(market_fixtures::readJson(QStringLiteral("okx"), QString::fromLatin1(kind)));
        text.replace(QRegularExpression(QStringLiteral("\"instId\":\"[^\"]*\"")),
                     QStringLiteral("\"instId\":\"%1\"").arg(QString::fromLatin1(instrument)));
        return ScriptedWsFrame::text(text.toUtf8());
    };
    server.sendToAll(documented("depth_snapshot", "BTC-USDT"));
    server.sendToAll(documented("depth_snapshot", "BTC-USDT-SWAP"));
    server.sendToAll(documented("depth_delta", "BTC-USDT-SWAP"));
    server.sendToAll(documented("depth_delta", "BTC-USDT"));
    const auto reached = [&](const QString &mode) {
        const QList<DepthPayload> &books = depthByMode[mode];
        return !books.isEmpty() && books.last().finalUpdateId == 123457;
    };
    ASSERT_TRUE(waitUntil([&] {
        clockScope.clock().advance(250ms);
        QCoreApplication::processEvents();
        return reached(QString()) && reached(QStringLiteral("USDT"));
    }));
    for (const QList<DepthPayload> &books : std::as_const(depthByMode))
        for (const DepthPayload &book : books)
            EXPECT_FALSE(book.bids.isEmpty() && book.asks.isEmpty()); // no book was cleared
    for (const RecordedWsFrame &frame : server.framesOf(candleSocket))
        EXPECT_NE(frame.json().value("op").toString(), QStringLiteral("unsubscribe"));
}

} // namespace
