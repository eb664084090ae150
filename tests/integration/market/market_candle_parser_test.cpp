#include "core/market/frames/candle_frame_parser.h"
#include "tests/integration/market/market_fixtures.h"

#include <gtest/gtest.h>

namespace {

std::optional<KlinePayload> parseText(const QString &json)
{
    return CandleFrameParser::parse(QVariant(json));
}

void expectCandle(const std::optional<KlinePayload> &actual, const char *symbol, const char *interval,
                  const KLineEntity &expected)
{
    ASSERT_TRUE(actual);
    EXPECT_EQ(actual->symbol, QString::fromLatin1(symbol));
    EXPECT_EQ(actual->interval, QString::fromLatin1(interval));
    EXPECT_EQ(actual->kline.timestamp, expected.timestamp);
    EXPECT_DOUBLE_EQ(actual->kline.open, expected.open);
    EXPECT_DOUBLE_EQ(actual->kline.high, expected.high);
    EXPECT_DOUBLE_EQ(actual->kline.low, expected.low);
    EXPECT_DOUBLE_EQ(actual->kline.close, expected.close);
    EXPECT_DOUBLE_EQ(actual->kline.volume, expected.volume);
}

TEST(MarketCandleParserTest, DocumentedFramesOfEveryExchange)
{
    struct Case {
        const char *exchange;
        const char *symbol;
        const char *interval;
        KLineEntity candle;
    };
    const Case table[] = {
        {"binance", "BNBBTC", "1m", {0.0010, 0.0025, 0.0015, 0.0020, 1000, 1672515780000}},
        {"okx", "BTCUSDT", "1d", {8533.02, 8553.74, 8527.17, 8548.26, 45247, 1597026383085}},
        {"bybit", "BTCUSDT", "5m", {16649.5, 16677, 16608, 16677, 2.081, 1672324800000}},
        {"bitget", "BTCUSDT", "1m", {27000, 27000.5, 27000, 27000.5, 0.057, 1695685500000}},
        {"htx", "ETHBTC", "1m", {0.074849, 0.074849, 0.074848, 0.074848, 2.4448, 1630981680000}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.exchange);
        expectCandle(CandleFrameParser::parse(
                         market_fixtures::frame(QString::fromLatin1(c.exchange), QStringLiteral("candle"))),
                     c.symbol, c.interval, c.candle);
    }
}

TEST(MarketCandleParserTest, OtherFramesAreNoCandles)
{
    for (const char *exchange : {"binance", "okx", "bybit", "bitget", "htx"})
        for (const char *kind : {"ticker", "trade", "depth_snapshot", "depth_delta"}) {
            SCOPED_TRACE(std::string(exchange) + "/" + kind);
            EXPECT_FALSE(CandleFrameParser::parse(
                market_fixtures::frame(QString::fromLatin1(exchange), QString::fromLatin1(kind))));
        }
    // "k" alone does not make a candle.
    EXPECT_FALSE(parseText(QStringLiteral(R"({"e":"24hrTicker","s":"X","k":{"i":"1m","t":1}})")));
}

TEST(MarketCandleParserTest, BinanceKlineWithoutSymbolIsNoCandle)
{
    for (const char *symbol : {R"("")", R"("  ")", "null"}) {
        SCOPED_TRACE(symbol);
        EXPECT_FALSE(parseText(
            QStringLiteral(R"({"e":"kline","s":%1,"k":{"i":"1m","t":1,"o":"1","c":"1"}})").arg(QLatin1String(symbol))));
    }
}

TEST(MarketCandleParserTest, BybitMissingNumbersAreZeroAndTopicNeedsThreeParts)
{
    expectCandle(parseText(QStringLiteral(R"({"topic":"kline.60.BTCUSDT","data":{"start":1700000000000,
        "open":"1","close":"2"}})")),
                 "BTCUSDT", "1h", {1, 0, 0, 2, 0, 1700000000000});
    EXPECT_FALSE(parseText(QStringLiteral(R"({"topic":"kline.60","data":{"start":1,"open":"1"}})")));
    EXPECT_FALSE(parseText(QStringLiteral(R"({"topic":"kline.60.BTCUSDT","data":{"start":"1.5"}})")));
}

TEST(MarketCandleParserTest, OkxRowsAndBitgetObjects)
{
    expectCandle(parseText(QStringLiteral(R"({"arg":{"channel":"candle1H","instId":"BTC-USDT-SWAP"},
        "data":[["1700000000000","1","2","0.5","1.5","10","100","1000","1"]]})")),
                 "BTCUSDT", "1h", {1, 2, 0.5, 1.5, 10, 1700000000000});
    expectCandle(parseText(QStringLiteral(R"({"arg":{"channel":"candle4H","instId":"BTCUSDT"},
        "data":[{"t":"1700000000000","o":"1","h":"2","l":"0.5","c":"1.5","v":"10"}]})")),
                 "BTCUSDT", "4h", {1, 2, 0.5, 1.5, 10, 1700000000000});
    // Of several rows the last is taken; a null value counts as 0.
    expectCandle(parseText(QStringLiteral(R"({"arg":{"channel":"candle1m","instId":"BTC-USDT"},
        "data":[["1700000000000","9","9","9","9","9"],["1700000060000","1",null,"0.5","1.5","10"]]})")),
                 "BTCUSDT", "1m", {1, 0, 0.5, 1.5, 10, 1700000060000});
    EXPECT_FALSE(parseText(QStringLiteral(R"({"arg":{"channel":"candle1m","instId":"BTCUSDT"},
        "data":[["1700000000000","1","2","0.5","1.5"]]})")));
    EXPECT_FALSE(parseText(QStringLiteral(R"({"arg":{"channel":"candle1m","instId":"BTCUSDT"},
        "data":[["0","1","2","0.5","1.5","1"]]})")));
}

TEST(MarketCandleParserTest, HtxSecondsAndMilliseconds)
{
    const auto seconds = parseText(
        QStringLiteral(R"({"ch":"market.btcusdt.kline.1min","tick":{"id":1700000000,"close":1}})"));
    ASSERT_TRUE(seconds);
    EXPECT_EQ(seconds->kline.timestamp, 1700000000000);
    const auto millis = parseText(
        QStringLiteral(R"({"ch":"market.BTC-USDT.kline.4hour","tick":{"id":1700000000000,"vol":3}})"));
    ASSERT_TRUE(millis);
    EXPECT_EQ(millis->kline.timestamp, 1700000000000);
    EXPECT_EQ(millis->symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(millis->interval, QStringLiteral("4h"));
    EXPECT_DOUBLE_EQ(millis->kline.volume, 3);
}

// Intervals no table knows yield nothing instead of being relabelled, and
// the month never becomes the minute.
TEST(MarketCandleParserTest, IntervalTables)
{
    struct Case {
        const char *frame;
        const char *interval; // nullptr: no candle
    };
    const Case table[] = {
        {R"({"topic":"kline.M.BTCUSDT","data":{"start":1}})", "1M"},
        {R"({"topic":"kline.1.BTCUSDT","data":{"start":1}})", "1m"},
        {R"({"topic":"kline.2.BTCUSDT","data":{"start":1}})", nullptr},
        {R"({"topic":"kline.D.BTCUSDT","data":{"start":1}})", "1d"},
        {R"({"arg":{"channel":"candle1M","instId":"BTCUSDT"},"data":[["1","1","1","1","1","1"]]})", "1M"},
        {R"({"arg":{"channel":"candle1m","instId":"BTCUSDT"},"data":[["1","1","1","1","1","1"]]})", "1m"},
        {R"({"arg":{"channel":"CANDLE1H","instId":"BTCUSDT"},"data":[["1","1","1","1","1","1"]]})", "1h"},
        {R"({"arg":{"channel":"candle1Dutc","instId":"BTCUSDT"},"data":[["1","1","1","1","1","1"]]})", nullptr},
        {R"({"arg":{"channel":"candle8H","instId":"BTCUSDT"},"data":[["1","1","1","1","1","1"]]})", nullptr},
        {R"({"ch":"market.btcusdt.kline.1mon","tick":{"id":1}})", "1M"},
        {R"({"ch":"market.btcusdt.kline.1MIN","tick":{"id":1}})", "1m"},
        {R"({"ch":"market.btcusdt.kline.1year","tick":{"id":1}})", nullptr},
        {R"({"ch":"market..kline.1min","tick":{"id":1}})", nullptr},
        {R"({"e":"kline","s":"BTCUSDT","k":{"i":"1M","t":1}})", "1M"},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.frame);
        const auto payload = parseText(QString::fromLatin1(c.frame));
        if (!c.interval) {
            EXPECT_FALSE(payload);
            continue;
        }
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->interval, QString::fromLatin1(c.interval));
    }
}

} // namespace
