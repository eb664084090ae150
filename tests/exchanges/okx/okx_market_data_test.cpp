#include "tests/exchanges/okx/okx_test_support.h"

#include <algorithm>

namespace {

using namespace okx_test;

QVariantMap catalogRow(const QString &symbol, const QString &type)
{
    return {{"platform", "OKX"}, {"type", type}, {"symbol", symbol}, {"mode", "USDT"}};
}

TEST_F(OkxHarness, TickerSubscriptionsGoInMessagesOfTwentyWithPausesBetween)
{
    QList<QVariantMap> catalog;
    for (int i = 0; i < 45; ++i)
        catalog << catalogRow(QStringLiteral("C%1USDT").arg(i), QStringLiteral("FUTURES"));
    catalog << catalogRow(QStringLiteral("C0USDT"), QStringLiteral("FUTURES")); // a repeat
    catalog << QVariantMap{{"platform", "Binance"}, {"type", "FUTURES"}, {"symbol", "XUSDT"}};
    config->futuresSymbolCatalog.set(catalog);

    // Each batch leaves only after the pause that precedes it.
    auto connecting = okx->connectFuturesWs();
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 1; }));
    for (int batch = 2; batch <= 3; ++batch) {
        clock->advance(std::chrono::milliseconds(99));
        EXPECT_FALSE(
            testing_support::waitUntil([&] { return ws.frames().size() == batch; }, std::chrono::milliseconds(50)));
        clock->advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == batch; }));
    }
    testing_support::runTask(std::move(connecting));
    QList<int> sizes;
    for (const RecordedWsFrame &frame : ws.frames()) {
        EXPECT_EQ(frame.json().value("op").toString(), QStringLiteral("subscribe"));
        const QJsonArray args = frame.json().value("args").toArray();
        sizes << args.size();
        EXPECT_EQ(args.first().toObject().value("channel").toString(), QStringLiteral("tickers"));
        EXPECT_TRUE(
            frame.text.startsWith(QStringLiteral(R"({"op":"subscribe","args":[{"channel":"tickers","instId":")")));
    }
    EXPECT_EQ(sizes, (QList<int>{20, 20, 5}));
    EXPECT_EQ(ws.frames()[0].json().value("args").toArray()[0].toObject().value("instId").toString(),
              QStringLiteral("C0-USDT-SWAP"));
    EXPECT_EQ(std::count(clock->sleeps().begin(), clock->sleeps().end(), 100), 2);
    EXPECT_EQ(ws.requestedPaths(), QStringList{QStringLiteral("/ws/v5/public")});
}

TEST_F(OkxHarness, WithoutCatalogRowsTheTickersOfTheRestListAreSubscribed)
{
    config->marketMode.set(QStringLiteral("Futures"));
    config->futuresSymbolCatalog.set({catalogRow(QString(), QStringLiteral("FUTURES"))}); // rows without symbols
    rest.route("GET", QStringLiteral("/api/v5/market/tickers"), ScriptedHttpReply::json(swapTickersOfTheTests()));
    run(okx->connectFuturesWs());
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 1; }));
    EXPECT_EQ(ws.frames()[0].text,
              QStringLiteral(R"({"op":"subscribe","args":[{"channel":"tickers","instId":"BTC-USD-SWAP"},)"
                             R"({"channel":"tickers","instId":"BTC-USDC-SWAP"}]})"));
    EXPECT_EQ(std::count(clock->sleeps().begin(), clock->sleeps().end(), 100), 0);
}

TEST_F(OkxHarness, TickersNormaliseIntoMarketRows)
{
    rest.route("GET", QStringLiteral("/api/v5/market/tickers"), ScriptedHttpReply::json(swapTickersOfTheTests()));
    const QList<QVariantMap> rows = run(okx->getMarketPrice());
    ASSERT_EQ(rows.size(), 2); // the row without instId is dropped
    EXPECT_EQ(rest.requests().first().rawQuery, QStringLiteral("instType=SWAP"));
    EXPECT_EQ(rows[0].value("symbol").toString(), QStringLiteral("BTCUSD"));
    EXPECT_EQ(rows[0].value("mode").toString(), QStringLiteral("COIN"));
    EXPECT_NEAR(rows[0].value("priceChangePercent").toDouble(), 11.1110, 1e-3);
    EXPECT_DOUBLE_EQ(rows[0].value("lastPrice").toDouble(), 9999.99);
    EXPECT_DOUBLE_EQ(rows[0].value("quoteVolume").toDouble(), 2222);
    EXPECT_EQ(rows[1].value("mode").toString(), QStringLiteral("USDC"));
    EXPECT_DOUBLE_EQ(rows[1].value("priceChangePercent").toDouble(), 0); // no open24h
}

TEST(OkxMarketIds, BarsAndInstrumentIds)
{
    const std::pair<const char *, const char *> bars[] = {{"1m", "1m"}, {"1h", "1H"}, {"4h", "4H"},  {"1d", "1D"},
                                                          {"1w", "1W"}, {"1M", "1M"}, {"8h", "15m"}, {"", "15m"}};
    for (const auto &[interval, bar] : bars)
        EXPECT_EQ(OkxService::barOf(QLatin1String(interval)), QLatin1String(bar)) << interval;

    struct Case {
        const char *symbol;
        const char *market;
        const char *instId;
    };
    const Case cases[] = {{"BTCUSDT", "Futures", "BTC-USDT-SWAP"},
                          {"BTCUSDT", "Spot", "BTC-USDT"},
                          {"BTCUSD", "Futures", "BTC-USD-SWAP"},
                          {"BTCFDUSD", "Spot", "BTC-FDUSD"},
                          {"ETHBTC", "Spot", "ETH-BTC"},
                          {"BTC-USDT", "Futures", "BTC-USDT-SWAP"},
                          {"BTC-USDT-SWAP", "Futures", "BTC-USDT-SWAP"},
                          {"btc-usdt", "Spot", "BTC-USDT"},
                          {"USDT", "Spot", "USDT"},
                          {"BTCEUR", "Futures", "BTCEUR"},
                          {" ", "Spot", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(OkxService::resolveMarketInstId(QLatin1String(c.symbol), std::nullopt, QLatin1String(c.market)),
                  QLatin1String(c.instId))
            << c.symbol << " " << c.market;
}

TEST_F(OkxHarness, RealtimeMessagesFollowTheMarketModeAndBooksTheirMarket)
{
    const QVariantMap futures = okx->buildKlineSubscribe(QStringLiteral("8h"), QStringLiteral("7"),
                                                         QStringLiteral("BTCUSD"));
    EXPECT_EQ(futures.value("op").toString(), QStringLiteral("subscribe"));
    const QVariantMap arg = futures.value("args").toList().first().toMap();
    EXPECT_EQ(arg.value("channel").toString(), QStringLiteral("candle15m"));
    EXPECT_EQ(arg.value("instId").toString(), QStringLiteral("BTC-USD-SWAP"));
    config->marketMode.set(QStringLiteral("Spot"));
    const QVariantMap trade = okx->buildAggTradeUnsubscribe(QStringLiteral("1"), QStringLiteral("ETHBTC"));
    EXPECT_EQ(trade.value("op").toString(), QStringLiteral("unsubscribe"));
    EXPECT_EQ(trade.value("args").toList().first().toMap().value("instId").toString(), QStringLiteral("ETH-BTC"));

    config->marketMode.set(QStringLiteral("Futures"));
    run(okx->connectKlineWs([]() -> QCoro::Task<> { co_return; }));
    run(okx->connectFuturesKlineWs([]() -> QCoro::Task<> { co_return; }));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.openConnections() == 2; }));
    run(okx->depthSubscribe(QString(), QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));
    run(okx->depthSubscribe(QStringLiteral("USDT"), QStringLiteral("BTCUSDT"), QStringLiteral("Futures")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return ws.frames().size() == 2; }));
    EXPECT_EQ(ws.requestedPaths(), (QStringList{QStringLiteral("/ws/v5/business"), QStringLiteral("/ws/v5/business")}));
    // A spot book goes on the spot candle socket even in futures mode.
    const QList<RecordedWsFrame> spot = ws.framesOf(1);
    ASSERT_EQ(spot.size(), 1);
    EXPECT_EQ(spot[0].json().value("args").toArray()[0].toObject().value("instId").toString(),
              QStringLiteral("BTC-USDT"));
    EXPECT_EQ(ws.framesOf(2)[0].json().value("args").toArray()[0].toObject().value("instId").toString(),
              QStringLiteral("BTC-USDT-SWAP"));
    EXPECT_EQ(ws.framesOf(2)[0].json().value("args").toArray()[0].toObject().value("channel").toString(),
              QStringLiteral("books"));
}

// OKX documents two candles, both opening at 1597026383085 (3.721 and 3.731).
// The history the test reads, newest first as OKX sends it: the second
// documented candle as it stands, the first a minute earlier, then rows
// that are not candles, each a copy of the first written here: cut to three
// fields, opening at 0, and opening at "x".
QByteArray historyCandlesOfTheTest()
{
    QJsonObject reply = payloadObject(QStringLiteral("rest_market_history_candles.json"));
    const QJsonArray documented = reply.value(QStringLiteral("data")).toArray();
    const QJsonArray first = documented[0].toArray();
    const auto openingAt = [&first](const char *time) {
        QJsonArray row = first;
        row[0] = QString::fromLatin1(time);
        return row;
    };
    reply.insert(QStringLiteral("data"),
                 QJsonArray{documented[1], openingAt("1597026323085"), QJsonArray{"1597026263085", first[1], first[2]},
                            openingAt("0"), openingAt("x")});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

TEST_F(OkxHarness, CandlesComeBackOldestFirstAndBadRowsAreDropped)
{
    rest.route("GET", QStringLiteral("/api/v5/market/history-candles"),
               ScriptedHttpReply::json(historyCandlesOfTheTest()));
    TradePlatformService::KlineQuery query;
    query.symbol = QStringLiteral("BTCUSDT");
    query.interval = QStringLiteral("1h");
    query.count = 0;
    query.market = QStringLiteral("Futures");
    query.endTime = 1597026400000;
    query.startTime = 0;
    const QList<KLineEntity> candles = run(okx->fetchKline(query));
    ASSERT_EQ(candles.size(), 2);
    EXPECT_EQ(candles[0].timestamp, 1597026323085);
    EXPECT_EQ(candles[1].timestamp, 1597026383085);
    EXPECT_DOUBLE_EQ(candles[1].open, 3.731);
    EXPECT_DOUBLE_EQ(candles[1].volume, 24912403);
    EXPECT_EQ(rest.requests().first().query().queryItemValue("instId"), QStringLiteral("BTC-USDT-SWAP"));
    EXPECT_EQ(rest.requests().first().query().queryItemValue("bar"), QStringLiteral("1H"));
    EXPECT_EQ(rest.requests().first().query().queryItemValue("limit"), QStringLiteral("200"));
    EXPECT_EQ(rest.requests().first().query().queryItemValue("after"), QStringLiteral("1597026400000"));
    EXPECT_FALSE(rest.requests().first().query().hasQueryItem("before"));
    EXPECT_TRUE(rest.requests().first().header("OK-ACCESS-SIGN").isEmpty()); // public: no credentials

    // An error status is a failure the caller reports, never an empty history.
    rest.route("GET", QStringLiteral("/api/v5/market/history-candles"), ScriptedHttpReply::json("{}", 500));
    DebugCapture debug;
    EXPECT_ANY_THROW(run(okx->fetchKline(query)));
    EXPECT_TRUE(debug.contains(QStringLiteral("OKX fetch kline error: ")));
}

// OKX documents one level a side (ask 41006.8, bid 41006.3). The sorting test
// needs a better level behind each documented one, as a book that arrives out
// of order gives: an ask at 41006.6 and a bid at 41006.5, written here.
QByteArray bookOfTheTest()
{
    QJsonObject reply = payloadObject(QStringLiteral("rest_market_books.json"));
    QJsonObject book = reply.value(QStringLiteral("data")).toArray().first().toObject();
    const auto appendLevel = [&book](const QString &side, const QJsonArray &level) {
        QJsonArray levels = book.value(side).toArray();
        levels.append(level);
        book.insert(side, levels);
    };
    appendLevel(QStringLiteral("asks"), QJsonArray{"41006.6", "0.5", "0", "1"});
    appendLevel(QStringLiteral("bids"), QJsonArray{"41006.5", "0.4", "0", "1"});
    reply.insert(QStringLiteral("data"), QJsonArray{book});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

TEST_F(OkxHarness, TheBookIsSortedAndNamedAfterTheCallersSymbol)
{
    rest.route("GET", QStringLiteral("/api/v5/market/books"), ScriptedHttpReply::json(bookOfTheTest()));
    const std::optional<DepthBookModel> book = run(
        okx->getDepth(QStringLiteral("USDT"), QStringLiteral("BTCUSDT"), QStringLiteral("Spot")));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->symbol, QStringLiteral("BTCUSDT"));
    ASSERT_EQ(book->bids.size(), 2);
    ASSERT_EQ(book->asks.size(), 2);
    EXPECT_DOUBLE_EQ(book->bids[0].price, 41006.5);
    EXPECT_DOUBLE_EQ(book->bids[1].price, 41006.3);
    EXPECT_DOUBLE_EQ(book->asks[0].price, 41006.6);
    EXPECT_DOUBLE_EQ(book->asks[1].price, 41006.8);
    EXPECT_EQ(rest.requests().first().rawQuery, QStringLiteral("instId=BTC-USDT&sz=100"));
}

} // namespace
