#include "core/market/web_socket_stream_service.h"
#include "core/storage/config_service.h"
#include "tests/exchanges/binance/binance_test_support.h"
#include "tests/support/ws_subscriptions.h"

#include <QTemporaryDir>

namespace {

using namespace binance_test;

// Binance candles, tickers, order books, market sockets and contract labels
// against the harness.
class BinanceMarketDataTest : public BinanceHarness {
protected:
    QList<KLineEntity> klines(const QString &market, int count, std::optional<qint64> start = std::nullopt,
                              std::optional<qint64> end = std::nullopt)
    {
        TradePlatformService::KlineQuery query;
        query.symbol = QStringLiteral("BTCUSDT");
        query.interval = QStringLiteral("15m");
        query.count = count;
        query.market = market;
        query.startTime = start;
        query.endTime = end;
        return run(binance->fetchKline(query));
    }

    QString lastQueryOf(const QString &path) const
    {
        const auto sent = requestsTo("GET", path);
        return sent.isEmpty() ? QString() : sent.last().rawQuery;
    }
};

TEST_F(BinanceMarketDataTest, CandlesAskWithClampedLimitsAndReadEveryField)
{
    rest.route("GET", QStringLiteral("/api/v3/klines"),
               ScriptedHttpReply::json(candleReplyOfTheTests("rest_api_v3_klines.json")));
    rest.route("GET", QStringLiteral("/fapi/v1/klines"),
               ScriptedHttpReply::json(candleReplyOfTheTests("rest_fapi_v1_klines.json")));

    const QList<KLineEntity> candles = klines(QStringLiteral("Spot"), 200, 1499040000000, 1500249599999);
    ASSERT_EQ(candles.size(), 2);
    EXPECT_EQ(candles[0].timestamp, 1499040000000);
    EXPECT_DOUBLE_EQ(candles[0].open, 0.0163479);
    EXPECT_DOUBLE_EQ(candles[0].high, 0.8);
    EXPECT_DOUBLE_EQ(candles[0].low, 0.015758);
    EXPECT_DOUBLE_EQ(candles[0].close, 0.015771);
    EXPECT_DOUBLE_EQ(candles[0].volume, 148976.11427815);
    EXPECT_EQ(candles[1].timestamp, 1499644800000);
    EXPECT_EQ(lastQueryOf(QStringLiteral("/api/v3/klines")),
              QStringLiteral("symbol=BTCUSDT&interval=15m&limit=200&startTime=1499040000000&endTime=1500249599999"));

    struct Case {
        const char *market;
        int asked;
        const char *path;
        const char *limit;
    };
    for (const Case &c :
         {Case{"Spot", 0, "/api/v3/klines", "limit=1"}, Case{"Spot", -5, "/api/v3/klines", "limit=1"},
          Case{"Spot", 5000, "/api/v3/klines", "limit=1000"}, Case{"Futures", 5000, "/fapi/v1/klines", "limit=1500"},
          Case{"Futures", 1500, "/fapi/v1/klines", "limit=1500"}}) {
        SCOPED_TRACE(std::string(c.market) + " " + std::to_string(c.asked));
        EXPECT_EQ(klines(QLatin1String(c.market), c.asked).size(), 2);
        EXPECT_EQ(lastQueryOf(QLatin1String(c.path)),
                  QStringLiteral("symbol=BTCUSDT&interval=15m&") + QLatin1String(c.limit));
    }
}

TEST_F(BinanceMarketDataTest, ACandleReplyThatFailsAnywhereIsAFailureNotAnEmptyHistory)
{
    // An open time sent as text fails the whole reply, not only its entry.
    rest.route("GET", QStringLiteral("/fapi/v1/klines"), ScriptedHttpReply::json(futuresCandlesWithATextOpenTime()));
    DebugCapture debug;
    EXPECT_ANY_THROW(klines(QStringLiteral("Futures"), 10));
    EXPECT_TRUE(debug.contains(QStringLiteral("K线加载失败: ")));

    // An error status fails; Binance's error object instead of a list is no candles.
    rest.route("GET", QStringLiteral("/fapi/v1/klines"),
               ScriptedHttpReply::json(payload("rest_error_invalid_symbol.json"), 400));
    EXPECT_ANY_THROW(klines(QStringLiteral("Futures"), 10));
    rest.route("GET", QStringLiteral("/fapi/v1/klines"),
               ScriptedHttpReply::json(payload("rest_error_invalid_symbol.json")));
    EXPECT_TRUE(klines(QStringLiteral("Futures"), 10).isEmpty());

    // A connection lost on every try fails too: the tile keeps its candles.
    rest.route("GET", QStringLiteral("/fapi/v1/klines"), ScriptedHttpReply::drop());
    EXPECT_ANY_THROW(klines(QStringLiteral("Futures"), 10));
}

TEST_F(BinanceMarketDataTest, FuturesTickersKeepUsdtAndUsdcPerpetualsOnly)
{
    rest.route("GET", QStringLiteral("/fapi/v1/ticker/24hr"), ScriptedHttpReply::json(futuresTickersOfTheTests()));
    const QList<QVariantMap> rows = run(binance->getMarketPriceFutures());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(rows[0].value("mode").toString(), QStringLiteral("USDT"));
    EXPECT_EQ(rows[0].value("lastPrice").toString(), QStringLiteral("4.00000200"));
    EXPECT_EQ(rows[1].value("symbol").toString(), QStringLiteral("ETHUSDC"));
    EXPECT_EQ(rows[1].value("mode").toString(), QStringLiteral("USDC"));
    EXPECT_TRUE(lastQueryOf(QStringLiteral("/fapi/v1/ticker/24hr")).isEmpty());

    rest.route("GET", QStringLiteral("/fapi/v1/ticker/24hr"), ScriptedHttpReply::json("{}", 503));
    DebugCapture debug;
    EXPECT_TRUE(run(binance->getMarketPriceFutures()).isEmpty());
    EXPECT_TRUE(debug.contains(QStringLiteral("Binance futures ticker error: ")));
}

TEST_F(BinanceMarketDataTest, TickersFollowTheMarketModeSetting)
{
    QTemporaryDir folder;
    auto &config = ServiceLocator::instance().put<ConfigService>(
        std::make_unique<ConfigService>(AppDataDirectory(folder.path(), folder.path())));
    rest.route("GET", QStringLiteral("/api/v3/ticker/24hr"),
               ScriptedHttpReply::json(payload("rest_api_v3_ticker_24hr.json")));
    rest.route("GET", QStringLiteral("/fapi/v1/ticker/24hr"), ScriptedHttpReply::json(futuresTickersOfTheTests()));

    config.marketMode.set(QStringLiteral("Spot"));
    const QList<QVariantMap> spot = run(binance->getMarketPrice());
    ASSERT_EQ(spot.size(), 1);
    EXPECT_EQ(spot[0].value("symbol").toString(), QStringLiteral("BNBBTC")); // spot rows come back unchanged
    EXPECT_FALSE(spot[0].contains("mode"));

    config.marketMode.set(QStringLiteral("Futures"));
    EXPECT_EQ(run(binance->getMarketPrice()).size(), 2);
}

TEST_F(BinanceMarketDataTest, DepthSnapshotsComeSortedFromTheMarketsAddress)
{
    for (const char *path : {"/api/v3/depth", "/fapi/v1/depth", "/dapi/v1/depth"})
        rest.route("GET", QLatin1String(path), ScriptedHttpReply::json(depthOfTheTests()));

    const std::optional<DepthBookModel> book = run(
        binance->getDepth(QString(), QStringLiteral("BNBBTC"), QStringLiteral("Spot")));
    ASSERT_TRUE(book.has_value());
    EXPECT_EQ(book->lastUpdateId, 1027024);
    ASSERT_EQ(book->bids.size(), 2);
    EXPECT_GT(book->bids[0].price, book->bids[1].price);
    ASSERT_EQ(book->asks.size(), 2);
    EXPECT_LT(book->asks[0].price, book->asks[1].price);
    EXPECT_EQ(lastQueryOf(QStringLiteral("/api/v3/depth")), QStringLiteral("symbol=BNBBTC&limit=100"));

    run(binance->getDepth(QStringLiteral("USDT"), QStringLiteral("BTCUSDT"), QStringLiteral("Futures")));
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/depth")).size(), 1);
    // Any other settle asset is a coin-margined contract; the symbol is percent-encoded.
    run(binance->getDepth(QStringLiteral("BTC"), QStringLiteral("BTCUSD_PERP&limit=5"), QStringLiteral("Futures")));
    EXPECT_EQ(lastQueryOf(QStringLiteral("/dapi/v1/depth")),
              QStringLiteral("symbol=BTCUSD_PERP%26limit%3D5&limit=100"));

    rest.route("GET", QStringLiteral("/api/v3/depth"),
               ScriptedHttpReply::json(payload("rest_error_invalid_symbol.json"), 400));
    DebugCapture debug;
    EXPECT_FALSE(run(binance->getDepth(QString(), QStringLiteral("NOPE"), QStringLiteral("Spot"))).has_value());
    EXPECT_TRUE(debug.contains(QStringLiteral("Binance depth error: ")));
}

TEST_F(BinanceMarketDataTest, SubscribeMessagesNameTheStreamAndCarryTheirIds)
{
    const QVariantMap kline = binance->buildKlineSubscribe(QStringLiteral("15m"), QStringLiteral("7"),
                                                           QStringLiteral("BTCUSDT"));
    EXPECT_EQ(kline.value("method").toString(), QStringLiteral("SUBSCRIBE"));
    EXPECT_EQ(kline.value("params").toList(), QVariantList{QStringLiteral("btcusdt@kline_15m")});
    EXPECT_EQ(kline.value("id").toString(), QStringLiteral("7"));
    EXPECT_EQ(binance->buildKlineUnsubscribe(QStringLiteral("1M"), QStringLiteral("8"), QStringLiteral("ETHUSDT"))
                  .value("method"),
              QStringLiteral("UNSUBSCRIBE"));
    EXPECT_EQ(binance->buildAggTradeSubscribe(QStringLiteral("9"), QStringLiteral("ETHUSDT")).value("params").toList(),
              QVariantList{QStringLiteral("ethusdt@aggTrade")});
    EXPECT_EQ(binance->buildAggTradeUnsubscribe(QStringLiteral("9"), QStringLiteral("ETHUSDT")).value("method"),
              QStringLiteral("UNSUBSCRIBE"));
}

TEST_F(BinanceMarketDataTest, DepthMessagesGoOnTheCandleSocketOfTheirMarketWithCountedIds)
{
    run(binance->connectKlineWs({}));
    run(binance->connectFuturesKlineWs({}));
    ASSERT_TRUE(binance->kLineStream());
    ASSERT_TRUE(binance->futuresKlineStream());

    run(binance->depthSubscribe(QString(), QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));
    run(binance->depthSubscribe(QStringLiteral("BTC"), QStringLiteral("BTCUSDT"), QStringLiteral("Futures")));
    run(binance->depthUnsubscribe(QString(), QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 3; }));

    // The two sockets deliver independently, so frames are matched by their id.
    const QStringList paths = ws.requestedPaths();
    ASSERT_EQ(paths.size(), 2);
    struct Expected {
        const char *method;
        const char *path; // the socket's address path in the platform table
    };
    const QMap<QString, Expected> expected{{QStringLiteral("1"), {"SUBSCRIBE", "/ws"}},
                                           {QStringLiteral("2"), {"SUBSCRIBE", "/market/ws"}},
                                           {QStringLiteral("3"), {"UNSUBSCRIBE", "/ws"}}};
    QStringList ids;
    for (const RecordedWsFrame &sent : ws.frames()) {
        const QJsonObject frame = sent.json();
        const QString id = frame.value("id").toString();
        ids.append(id);
        ASSERT_TRUE(expected.contains(id)) << id.toStdString();
        EXPECT_EQ(frame.value("method").toString(), QLatin1String(expected[id].method)) << id.toStdString();
        EXPECT_EQ(frame.value("params").toArray().first().toString(), QStringLiteral("btcusdt@depth"));
        EXPECT_EQ(paths.value(sent.connection - 1), QLatin1String(expected[id].path)) << id.toStdString();
    }
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"1", "2", "3"}));

    // Closed sockets have no stream and sends on them do nothing.
    run(binance->closeKlineWs());
    run(binance->closeFuturesKlineWs());
    EXPECT_FALSE(binance->kLineStream());
    run(binance->sendKline(
        binance->buildKlineSubscribe(QStringLiteral("1m"), QStringLiteral("1"), QStringLiteral("BTCUSDT"))));
    EXPECT_EQ(ws.frames().size(), 3);
}

TEST_F(BinanceMarketDataTest, ContractLabelsFollowTheQuarterOfTheInjectedDate)
{
    // 2025-02-10 local noon: the first quarter of 2025.
    clock->advance(
        std::chrono::milliseconds(QDateTime(QDate(2025, 2, 10), QTime(12, 0)).toMSecsSinceEpoch() - clock->nowMs()));
    struct Case {
        const char *symbol;
        const char *label;
    };
    for (const Case &c :
         {Case{"BTCUSDT", "Perpetual"}, Case{"BTCUSDT_PERP", "Perpetual"}, Case{"btcusdt_perp", "Perpetual"},
          Case{"BTCUSDT_NEXT", "NEXT"}, Case{"BTCUSDT_250328", "Current Quarter0328"},
          Case{"BTCUSDT_250627", "Next Quarter0627"}, Case{"BTCUSDT_250926", "Delivery0926"},
          Case{"BTCUSDT_241227", "Delivery1227"}, Case{"BTCUSDT_25032", "25032"}}) {
        EXPECT_EQ(binance->buildContractTag(QLatin1String(c.symbol)), QLatin1String(c.label)) << c.symbol;
        EXPECT_EQ(binance->getContractTagText(QLatin1String(c.symbol)), QLatin1String(c.label)) << c.symbol;
    }
}

TEST_F(BinanceMarketDataTest, StreamsPastTheConnectionsCapOf1024GoOnASecondConnection)
{
    run(binance->connectKlineWs({}));
    QList<QVariantMap> requests;
    for (int i = 0; i < 1030; ++i)
        requests.append(binance->buildKlineSubscribe(QStringLiteral("1m"), QString::number(i + 1),
                                                     QStringLiteral("S%1USDT").arg(i)));
    for (const QVariantMap &frame : WebSocketStreamService::batchSubscribeFrames(requests))
        EXPECT_NO_THROW(run(binance->sendKline(frame)));

    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return testing_support::subscribedTopicsByConnection(ws).value(2).size() == 6; }));
    const QMap<int, QStringList> topics = testing_support::subscribedTopicsByConnection(ws);
    EXPECT_EQ(topics.value(1).size(), 1024);
    const QStringList first = topics.value(1);
    EXPECT_EQ(QSet<QString>(first.begin(), first.end()).size(), 1024);
    EXPECT_EQ(topics.value(2).last(), QStringLiteral("s1029usdt@kline_1m"));
    EXPECT_EQ(ws.requestedPaths(), QStringList({QStringLiteral("/ws"), QStringLiteral("/ws")}));
    for (const RecordedWsFrame &frame : ws.frames())
        EXPECT_LE(frame.json().value("params").toArray().size(), 200);
}

} // namespace
