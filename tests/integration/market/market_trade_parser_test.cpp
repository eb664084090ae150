#include "core/market/frames/trade_frame_parser.h"
#include "tests/integration/market/market_fixtures.h"

#include <gtest/gtest.h>

namespace {

std::optional<AggTradePayload> parseText(const char *json, bool futures = false)
{
    return TradeFrameParser::parse(QVariant(QString::fromUtf8(json)), futures);
}

const std::optional<QString> kNoMode;

TEST(MarketTradeParserTest, DocumentedFramesOfEveryExchange)
{
    struct Case {
        const char *exchange;
        std::optional<AggTradePayload> expected;
    };
    const Case table[] = {
        {"binance", AggTradePayload{QStringLiteral("BNBBTC"), kNoMode, 0.001, 100, 1672515782136, true}},
        {"okx", std::nullopt}, // OKX trades are never subscribed
        {"bybit", AggTradePayload{QStringLiteral("BTCUSDT"), kNoMode, 16578.5, 0.001, 1672304486865, false}},
        // The newest trade of the frame: Bitget lists it first.
        {"bitget", AggTradePayload{QStringLiteral("BTCUSDT"), kNoMode, 26293.4, 0.0013, 1695709835822, false}},
        // The documented frame: its trade id runs past 64 bits.
        {"htx", AggTradePayload{QStringLiteral("BTCUSDT"), QString(), 52648.62, 0.006754, 1630994963173, false}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.exchange);
        EXPECT_EQ(TradeFrameParser::parse(market_fixtures::frame(QString::fromLatin1(c.exchange),
                                                                 QStringLiteral("trade")),
                                          false),
                  c.expected);
    }
}

TEST(MarketTradeParserTest, OtherFramesAreNoTrades)
{
    for (const char *exchange : {"binance", "okx", "bybit", "bitget", "htx"})
        for (const char *kind : {"ticker", "candle", "depth_snapshot", "depth_delta"}) {
            SCOPED_TRACE(std::string(exchange) + "/" + kind);
            EXPECT_FALSE(TradeFrameParser::parse(market_fixtures::frame(QString::fromLatin1(exchange),
                                                                        QString::fromLatin1(kind)),
                                                 true));
        }
}

TEST(MarketTradeParserTest, BybitLastTradeTimesAndModes)
{
    const auto last = parseText(R"({"topic":"publicTrade.BTCUSDT","data":[
        {"T":1,"s":"BTCUSDT","S":"Buy","v":"1","p":"1"},{"T":2,"s":"BTCUSDT","S":"Buy","v":"1","p":"2"},
        {"T":3,"s":"BTCUSDT","S":"Sell","v":"1","p":"3"}]})");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->price, 3);
    EXPECT_TRUE(last->isBuyerMaker);

    EXPECT_EQ(parseText(R"({"topic":"publicTrade.X","data":{"T":"1700000000123","s":"X","v":"1","p":"1"}})")->tradeTime,
              1700000000123);
    EXPECT_EQ(parseText(R"({"topic":"publicTrade.X","data":{"ts":42,"s":"X","v":"1","p":"1"}})")->tradeTime, 42);
    EXPECT_FALSE(parseText(R"({"topic":"publicTrade.X","data":{"s":"X","v":"1","p":"1"}})"));

    const char *eth = R"({"topic":"publicTrade.ETHUSDT","data":{"T":1,"v":"1","p":"1"}})";
    EXPECT_EQ(parseText(eth, true)->mode, QStringLiteral("USDT"));
    EXPECT_EQ(parseText(eth, true)->symbol, QStringLiteral("ETHUSDT")); // from the topic
    EXPECT_EQ(parseText(R"({"topic":"publicTrade.BTCUSD","data":{"T":1,"v":"1","p":"1"}})", true)->mode,
              QStringLiteral("COIN"));
    EXPECT_EQ(parseText(eth, false)->mode, kNoMode);
}

TEST(MarketTradeParserTest, BitgetRowsAndAliases)
{
    EXPECT_FALSE(parseText(R"({"arg":{"channel":"trade","instId":"BTCUSDT"},"data":[["1","2","3"]]})"));
    const auto row = parseText(R"({"arg":{"channel":"trade","instId":"BTCUSDT"},"data":[["5","2","3"," SELL "]]})");
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, (AggTradePayload{QStringLiteral("BTCUSDT"), kNoMode, 2, 3, 5, true}));
    const auto aliases = parseText(R"({"arg":{"channel":"Trade","instId":"btc-usdt"},
        "data":[{"t":"9","lastPr":"7","sz":"0.5","S":"buy"}]})");
    ASSERT_TRUE(aliases);
    EXPECT_EQ(*aliases, (AggTradePayload{QStringLiteral("BTCUSDT"), kNoMode, 7, 0.5, 9, false}));
}

TEST(MarketTradeParserTest, HtxContractChannels)
{
    const auto trade = parseText(R"({"ch":"market.BTC-USDT.trade.detail","tick":{"data":[
        {"price":1,"amount":2,"ts":3,"direction":"sell"}]}})");
    ASSERT_TRUE(trade);
    EXPECT_EQ(*trade, (AggTradePayload{QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 1, 2, 3, true}));
    EXPECT_FALSE(parseText(R"({"ch":"market.btcusdt.trade.detail","tick":{"data":[]}})"));
}

// Bitget sends several trades per frame, newest first: every one arrives,
// oldest first.
TEST(MarketTradeParserTest, BitgetBatchDeliversEveryTradeInTimeOrder)
{
    const QList<AggTradePayload> trades =
        TradeFrameParser::parseAll(market_fixtures::frame(QStringLiteral("bitget"), QStringLiteral("trade_batch")),
                                   false);
    EXPECT_EQ(trades, (QList<AggTradePayload>{
                          {QStringLiteral("BTCUSDT"), kNoMode, 27000.0, 0.001, 1695716759514, true},
                          {QStringLiteral("BTCUSDT"), kNoMode, 27000.5, 0.001, 1695716760565, false},
                      }));
}

// HTX swaps count "amount" in contracts; the trade shows the coin quantity.
TEST(MarketTradeParserTest, HtxSwapTradeQuantityIsInCoins)
{
    const auto trade = TradeFrameParser::parse(market_fixtures::frame(QStringLiteral("htx"),
                                                                      QStringLiteral("swap_trade")),
                                               true);
    EXPECT_EQ(trade, (AggTradePayload{QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 13073.3, 0.002, 1603708208335,
                                      false}));
}

// Integers beyond 64 bits anywhere in a frame never cost the frame.
TEST(MarketTradeParserTest, IntegersBeyond64BitsDoNotRejectTheFrame)
{
    const char *frames[] = {
        R"({"e":"aggTrade","a":123456789012345678901234567890,"s":"BTCUSDT","p":"1","q":"2","T":3,"m":true})",
        R"({"e":"aggTrade","a":-123456789012345678901234567890,"s":"BTCUSDT","p":"1","q":"2","T":3,"m":true,"x":"1e5 \" 99999999999999999999999"})",
    };
    for (const char *frame : frames) {
        const auto trade = parseText(frame);
        ASSERT_TRUE(trade) << frame;
        EXPECT_EQ(trade->quantity, 2);
    }
}

TEST(MarketTradeParserTest, BinanceMakerFlagMustBeBoolean)
{
    const auto trade = parseText(R"({"e":"aggTrade","s":"BTCUSD_PERP","p":"1","q":"2","T":3,"m":"true"})", true);
    ASSERT_TRUE(trade);
    EXPECT_FALSE(trade->isBuyerMaker);
    EXPECT_EQ(trade->mode, QStringLiteral("COIN"));
    EXPECT_FALSE(parseText(R"({"e":"aggTrade","s":"X","p":"1","q":"2"})"));
}

} // namespace
