#include "core/market/frames/ticker_frame_parser.h"
#include "core/net/gzip_codec.h"
#include "tests/integration/market/market_fixtures.h"

#include <gtest/gtest.h>

namespace {

using Payloads = QList<SymbolTickerPayload>;

SymbolTickerPayload ticker(const char *symbol, std::optional<QString> mode, std::optional<double> latest,
                           std::optional<double> high, std::optional<double> low, std::optional<double> volume,
                           std::optional<double> quoteVolume, std::optional<double> percent)
{
    return {QString::fromLatin1(symbol), std::move(mode), percent, high, low, volume, quoteVolume, latest};
}

void expectNear(const Payloads &actual, const Payloads &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        const auto &a = actual.at(i);
        const auto &e = expected.at(i);
        EXPECT_EQ(a.symbol, e.symbol);
        EXPECT_EQ(a.mode, e.mode);
        const auto near = [](std::optional<double> x, std::optional<double> y) {
            ASSERT_EQ(x.has_value(), y.has_value());
            if (x) {
                EXPECT_NEAR(*x, *y, 1e-9 * std::max(1.0, std::abs(*y)));
            }
        };
        near(a.latestPrice, e.latestPrice);
        near(a.highPrice, e.highPrice);
        near(a.lowPrice, e.lowPrice);
        near(a.volume, e.volume);
        near(a.quoteVolume, e.quoteVolume);
        near(a.priceChangePercent, e.priceChangePercent);
    }
}

Payloads parseText(const char *json)
{
    return TickerFrameParser::parse(QVariant(QString::fromUtf8(json)));
}

const QString kEmptyMode = QString();

TEST(MarketTickerParserTest, DocumentedFramesOfEveryExchange)
{
    struct Case {
        const char *exchange;
        QVariant frame;
        Payloads expected;
    };
    const auto documented = [](const char *exchange, const char *kind = "ticker") {
        return market_fixtures::frame(QString::fromLatin1(exchange), QString::fromLatin1(kind));
    };
    const SymbolTickerPayload bnbBtc = ticker("BNBBTC", std::nullopt, 0.0025, 0.0025, 0.0010, 10000, 18, 250.0);
    // The mini ticker carries no change: it is read from its open and close.
    const SymbolTickerPayload bnbBtcMini = ticker("BNBBTC", std::nullopt, 0.0025, 0.0025, 0.0010, 10000, 18, 150.0);
    SymbolTickerPayload ethBtcMini = bnbBtcMini;
    ethBtcMini.symbol = QStringLiteral("ETHBTC");
    const Case table[] = {
        {"binance", documented("binance"), {bnbBtc}},
        {"binance", documented("binance", "mini_ticker"), {bnbBtcMini}},
        {"binance", QString::fromUtf8(market_fixtures::binanceAllMarketTickers()), {bnbBtc, ethBtcMini}},
        {"okx",
         documented("okx"),
         {ticker("BTCUSDT", kEmptyMode, 9999.99, 10000, 8888.88, 2222, 2222, (9999.99 - 9000) / 9000 * 100)}},
        {"bybit",
         documented("bybit"),
         {ticker("BTCUSDT", std::nullopt, 17216, 17281.5, 16915, 91705.276, 1570383121.943499, 1.7103)}},
        {"bitget", documented("bitget"), {ticker("ETHUSDT", std::nullopt, 2200.10, 0, 0, 0, 0, 0)}},
        {"bitget",
         QString::fromUtf8(market_fixtures::bitgetTickerOfTheTests()),
         {ticker("ETHUSDT", std::nullopt, 2200.10, 2274.59, 2046.73, 193290.0818, 423958163.7617, 6.472)}},
        {"htx",
         documented("htx"),
         {ticker("BTCUSDT", kEmptyMode, 52379.99, 52924.14, 51000, 13991.028076056185, 727676440.200527,
                 (52379.99 - 51823.62) / 51823.62 * 100)}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.exchange);
        expectNear(TickerFrameParser::parse(c.frame), c.expected);
    }
}

TEST(MarketTickerParserTest, FramesOfOtherKindsAreNoTickers)
{
    for (const char *exchange : {"okx", "bitget", "htx"}) {
        SCOPED_TRACE(exchange);
        EXPECT_TRUE(
            TickerFrameParser::parse(market_fixtures::frame(QString::fromLatin1(exchange), QStringLiteral("trade")))
                .isEmpty());
    }
}

TEST(MarketTickerParserTest, UndecodableFramesGiveNothing)
{
    EXPECT_TRUE(parseText("{not json").isEmpty());
    EXPECT_TRUE(TickerFrameParser::parse(QVariant(QByteArray("\xff\xfe{\"s\":1}", 8))).isEmpty());
    EXPECT_TRUE(TickerFrameParser::parse(QVariant(GzipCodec::compress("\xff\xfe"))).isEmpty());
    // Plain JSON bytes (no gzip) still decode.
    EXPECT_EQ(TickerFrameParser::parse(QVariant(QByteArray(R"({"s":"BTCUSDT","c":"1"})"))).size(), 1);
}

TEST(MarketTickerParserTest, OkxModesAndChange)
{
    const Payloads swap = parseText(R"({"arg":{"channel":"tickers"},"data":{"instId":"BTC-USDT-SWAP",
        "instType":"SWAP","last":"101","open24h":"100"}})");
    expectNear(swap, {ticker("BTCUSDT", QStringLiteral("USDT"), 101, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, 1.0)});
    const Payloads coin = parseText(R"({"arg":{"channel":"tickers"},"data":[{"instId":"BTC-USD-SWAP","last":"5",
        "open24h":"0"}]})");
    ASSERT_EQ(coin.size(), 1);
    EXPECT_EQ(coin.at(0).mode, QStringLiteral("COIN"));
    EXPECT_FALSE(coin.at(0).priceChangePercent); // open 0: no change, not 0

    // The mode read from the sent values follows the rule on their texts:
    // any case and blanks, a type sent as no text, and letters past ASCII.
    struct Case {
        const char *fields;
        QString mode;
    };
    const Case table[] = {
        {R"("instId":"BTC-USDT-SWAP","instType":" spot ")", kEmptyMode},
        {R"("instId":"btc-usdc-swap","instType":"swap")", QStringLiteral("USDC")},
        {R"("instId":"BTC-USDT-SWAP","instType":5)", QStringLiteral("USDT")},
        {R"("instId":"BTC-USDT-SWAP","instType":null)", QStringLiteral("USDT")},
        {R"("instId":"BTC-USD-240329")", QStringLiteral("COIN")},
        {R"("instId":"BTC-USDT-SWAP","instType":"ſpot")", kEmptyMode}, // long s: upper-cased, "SPOT"
        {R"("instId":"BTC-USDT-SWÄP","instType":"SWAP")", QStringLiteral("USDT")},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.fields);
        const QByteArray frame = QByteArray(R"({"arg":{"channel":"tickers"},"data":[{)") + c.fields + "}]}";
        const Payloads parsed = parseText(frame.constData());
        ASSERT_EQ(parsed.size(), 1);
        EXPECT_EQ(parsed.at(0).mode, c.mode);
    }
}

TEST(MarketTickerParserTest, BybitDeltasCarryOnlyWhatChanged)
{
    const Payloads delta = parseText(
        R"({"topic":"tickers.BTCUSDT","type":"delta","data":{"symbol":"btcusdt","price24hPcnt":"0.0125"}})");
    expectNear(delta, {ticker("BTCUSDT", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, 1.25)});
    const Payloads fromPrev = parseText(
        R"({"topic":"tickers.ETHUSDT","data":{"symbol":"ETHUSDT","lastPrice":"110","prevPrice24h":"100"}})");
    ASSERT_EQ(fromPrev.size(), 1);
    EXPECT_DOUBLE_EQ(*fromPrev.at(0).priceChangePercent, 10.0);
}

TEST(MarketTickerParserTest, BitgetChangeIsRatioOrPercent)
{
    struct Case {
        const char *item;
        double percent;
    };
    const Case table[] = {
        {R"({"instId":"BTCUSDT","change24h":"0.05"})", 5.0},
        // Always a ratio: a rise beyond 100 % is no percent.
        {R"({"instId":"BTCUSDT","change24h":"3.2"})", 320.0},
        // The change since midnight UTC is no 24-hour change.
        {R"({"instId":"BTCUSDT","change24h":"0","chgUTC":"-0.01","changeUtc24h":"0.2"})", 0.0},
        {R"({"instId":"BTCUSDT","changeUtc24h":"0.2","open24h":"100","lastPr":"101"})", 1.0},
        {R"({"instId":"BTCUSDT","open24h":"100","lastPr":"102"})", 2.0},
        {R"({"instId":"BTCUSDT"})", 0.0},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.item);
        const QString frame =
            QStringLiteral(R"({"arg":{"channel":"ticker","instId":"X"},"data":[%1]})").arg(QString::fromLatin1(c.item));
        const Payloads payloads = TickerFrameParser::parse(QVariant(frame));
        ASSERT_EQ(payloads.size(), 1);
        EXPECT_NEAR(*payloads.at(0).priceChangePercent, c.percent, 1e-9);
        EXPECT_TRUE(payloads.at(0).latestPrice && payloads.at(0).volume); // Bitget always carries every number
    }
}

TEST(MarketTickerParserTest, HtxChannelsAndModes)
{
    EXPECT_TRUE(parseText(R"({"ch":"market.btcusdt.trade.detail","tick":{"close":1}})").isEmpty());
    const Payloads coin = parseText(R"({"ch":"market.BTC-USD.detail","tick":{"close":1,"open":2}})");
    ASSERT_EQ(coin.size(), 1);
    EXPECT_EQ(coin.at(0).symbol, QStringLiteral("BTCUSD"));
    EXPECT_EQ(coin.at(0).mode, QStringLiteral("COIN"));
    EXPECT_DOUBLE_EQ(*coin.at(0).priceChangePercent, -50.0);
}

// Swaps count "vol" in contracts: the volumes a trader reads are the coin
// amount and the turnover.
TEST(MarketTickerParserTest, HtxSwapVolumesAreCoinsAndTurnover)
{
    const Payloads payloads = TickerFrameParser::parse(
        market_fixtures::frame(QStringLiteral("htx"), QStringLiteral("swap_ticker")));
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads.at(0).mode, QStringLiteral("USDT"));
    EXPECT_EQ(payloads.at(0).volume, 30.316);
    EXPECT_EQ(payloads.at(0).quoteVolume, 395073.4918);
}

TEST(MarketTickerParserTest, BinanceItemsKeepTheirSymbolAndNeedOne)
{
    const Payloads payloads = parseText(
        R"({"data":[{"s":"btcUsdt","c":"2","o":"0"},{"c":"1"},{"s":5},{"s":" ","c":"1"}]})");
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads.at(0).symbol, QStringLiteral("btcUsdt"));
    EXPECT_FALSE(payloads.at(0).priceChangePercent); // open 0
}

TEST(MarketTickerParserTest, DecodedMapsAreReadLikeText)
{
    const QVariantMap decoded{{QStringLiteral("s"), QStringLiteral("BTCUSDT")}, {QStringLiteral("c"), 42.5}};
    const Payloads payloads = TickerFrameParser::parse(QVariant(decoded));
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads.at(0).latestPrice, 42.5);
}

} // namespace
