#include "core/market/frames/candle_frame_parser.h"
#include "core/market/frames/depth_frame_parser.h"
#include "core/market/frames/trade_frame_parser.h"
#include "tests/integration/market/market_fixtures.h"

#include <gtest/gtest.h>

namespace {

std::optional<DepthPayload> parseText(const char *json, bool futures = false)
{
    return DepthFrameParser::parse(QVariant(QString::fromUtf8(json)), futures);
}

const std::optional<QString> kNoMode;

DepthPayload depth(const QString &symbol, std::optional<QString> mode, qint64 id, QList<DepthLevel> bids,
                   QList<DepthLevel> asks, bool snapshot)
{
    DepthPayload payload;
    payload.symbol = symbol;
    payload.mode = std::move(mode);
    payload.finalUpdateId = id;
    payload.bids = std::move(bids);
    payload.asks = std::move(asks);
    payload.snapshot = snapshot;
    return payload;
}

// OKX documents its books snapshot and its update with the same eight levels a side.
const QList<DepthLevel> kOkxBids{{8476.97, 256}, {8475.55, 101}, {8475.54, 100}, {8475.3, 1},
                                 {8447.32, 6},   {8447.02, 246}, {8446.83, 24},  {8446, 95}};
const QList<DepthLevel> kOkxAsks{{8476.98, 415}, {8477, 7},     {8477.34, 85}, {8477.56, 1},
                                 {8505.84, 8},   {8506.37, 85}, {8506.49, 2},  {8506.96, 100}};

TEST(MarketDepthParserTest, DocumentedFramesOfEveryExchange)
{
    struct Case {
        const char *exchange;
        const char *kind;
        DepthPayload expected;
    };
    const Case table[] = {
        {"binance", "depth_snapshot",
         depth(QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 390497878,
               {{7403.89, 0.002}, {7403.90, 3.906}, {7404.00, 1.428}, {7404.85, 5.239}, {7405.43, 2.562}},
               {{7405.96, 3.340}, {7406.63, 4.525}, {7407.08, 2.475}, {7407.15, 4.800}, {7407.20, 0.175}}, true)},
        {"binance", "depth_delta",
         depth(QStringLiteral("BNBBTC"), QStringLiteral("COIN"), 160, {{0.0024, 10}}, {{0.0026, 100}}, false)},
        {"okx", "depth_snapshot", depth(QStringLiteral("BTCUSDT"), QString(), 123456, kOkxBids, kOkxAsks, true)},
        {"okx", "depth_delta", depth(QStringLiteral("BTCUSDT"), QString(), 123457, kOkxBids, kOkxAsks, false)},
        {"bybit", "depth_snapshot",
         depth(QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 18521288, {{16493.5, 0.006}, {16493, 0.1}},
               {{16611, 0.029}, {16612, 0.213}}, true)},
        {"bybit", "depth_delta",
         depth(QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 177400507,
               {{30247.2, 30.028}, {30245.4, 0.224}, {30242.1, 1.593}, {30240.3, 1.305}, {30240, 0}},
               {{30248.7, 0},
                {30249.3, 0.892},
                {30249.5, 1.778},
                {30249.6, 0},
                {30251.9, 2.947},
                {30252.2, 0.659},
                {30252.5, 4.591}},
               false)},
        {"bitget", "depth_snapshot",
         depth(QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 123, {{27000, 2.71}, {26999.5, 1.46}},
               {{27000.5, 8.76}, {27001, 0.4}}, true)},
        {"bitget", "depth_delta",
         depth(QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 124, {{27000, 3}}, {{27000.5, 0}, {27002, 1.1}},
               false)},
        {"htx", "depth_snapshot",
         depth(QStringLiteral("BTCUSDT"), QString(), 136998124622, {{52690.69, 0.36281}, {52690.68, 0.2}},
               {{52690.7, 0.372591}, {52691.26, 0.13}}, true)},
        {"htx", "depth_delta",
         depth(QStringLiteral("BTCUSDT"), QStringLiteral("USDT"), 1512467, {{13071.9, 38}, {13060, 400}},
               {{13081.9, 206}, {13099.7, 371}}, true)},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(std::string(c.exchange) + "/" + c.kind);
        const auto payload = DepthFrameParser::parse(market_fixtures::frame(QString::fromLatin1(c.exchange),
                                                                            QString::fromLatin1(c.kind)),
                                                     true);
        ASSERT_TRUE(payload);
        // The levels and ids; the sequencing fields have their own test.
        DepthPayload levels = *payload;
        levels.sequencing = DepthSequencing::none;
        levels.firstUpdateId = 0;
        levels.previousUpdateId.reset();
        levels.checksum.reset();
        levels.bidTexts.clear();
        levels.askTexts.clear();
        EXPECT_EQ(levels, c.expected);
    }

    // HTX prints its incremental channel's first push, a snapshot; its updates
    // are that push marked "update".
    const auto update = DepthFrameParser::parse(GzipCodec::compress(market_fixtures::htxSwapDepthUpdateOfTheTests()),
                                                true);
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->snapshot);
    EXPECT_EQ(update->finalUpdateId, 1512468);
    EXPECT_EQ(update->bids, (QList<DepthLevel>{{13060, 12}}));
    EXPECT_EQ(update->asks, (QList<DepthLevel>{{13081.9, 0}}));
}

// Each exchange's own numbering of book frames is read for the local book.
TEST(MarketDepthParserTest, SequencingOfEveryExchange)
{
    const auto parsed = [](const char *exchange, const char *kind) {
        return *DepthFrameParser::parse(market_fixtures::frame(QString::fromLatin1(exchange),
                                                               QString::fromLatin1(kind)),
                                        true);
    };
    const DepthPayload binance = parsed("binance", "depth_delta");
    EXPECT_EQ(binance.sequencing, DepthSequencing::restFirstIdFollows);
    EXPECT_EQ(binance.firstUpdateId, 157);
    EXPECT_FALSE(binance.previousUpdateId);

    const DepthPayload futures =
        *parseText(R"({"e":"depthUpdate","E":1,"T":1,"s":"BTCUSDT","U":157,"u":160,"pu":149,"b":[],"a":[]})", true);
    EXPECT_EQ(futures.sequencing, DepthSequencing::restPreviousIdLinks);
    EXPECT_EQ(futures.previousUpdateId, 149);
    EXPECT_EQ(parsed("binance", "depth_snapshot").sequencing, DepthSequencing::none); // a partial book stands alone

    const DepthPayload okx = parsed("okx", "depth_delta");
    EXPECT_EQ(okx.sequencing, DepthSequencing::previousIdLinks);
    EXPECT_EQ(okx.previousUpdateId, 123456);
    EXPECT_EQ(parsed("okx", "depth_snapshot").previousUpdateId, -1);

    EXPECT_EQ(parsed("bybit", "depth_delta").sequencing, DepthSequencing::consecutiveIds);

    const DepthPayload bitget = parsed("bitget", "depth_delta");
    EXPECT_EQ(bitget.sequencing, DepthSequencing::growingIdsWithChecksum);
    EXPECT_EQ(bitget.checksum, 999737842);
    EXPECT_EQ(bitget.askTexts, (QList<QString>{"27000.5:0", "27002.0:1.100"}));
    EXPECT_EQ(bitget.bidTexts, (QList<QString>{"27000.0:3.000"}));

    EXPECT_EQ(parsed("htx", "depth_delta").sequencing, DepthSequencing::none);
}

// OKX's books frame with its instrument spelled in other ways: it is read
// trimmed and in any case; an undashed one is another venue's.
TEST(MarketDepthParserTest, OkxInstrumentsInAnySpelling)
{
    struct Case {
        const char *instrument;
        std::optional<QString> symbol; // none: no OKX frame
        std::optional<QString> mode;
    };
    const Case table[] = {
        {R"("BTC-USDT-SWAP")", QStringLiteral("BTCUSDT"), QStringLiteral("USDT")},
        {R"(" btc-usdt-swap ")", QStringLiteral("BTCUSDT"), QStringLiteral("USDT")},
        {R"("Eth-Usdc-Swap")", QStringLiteral("ETHUSDC"), QStringLiteral("USDC")},
        {R"("btc-usd-swap")", QStringLiteral("BTCUSD"), QStringLiteral("COIN")},
        {R"("BTC-EUR-SWAP")", QStringLiteral("BTCEUR"), QString()},
        {R"("btc-usdt")", QStringLiteral("BTCUSDT"), QString()},
        {R"("BTC-USD-240329")", QStringLiteral("BTCUSD240329"), QString()},
        {"\"stra\u00DFe-usdt-swap\"", QStringLiteral("STRASSEUSDT"), QStringLiteral("USDT")},
        {R"("BTCUSDT")", std::nullopt, std::nullopt},
        {"12345", std::nullopt, std::nullopt},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.instrument);
        const QByteArray json = R"({"arg":{"channel":"books","instId":)" + QByteArray(c.instrument)
                                + R"(},"action":"update","data":[{"asks":[["8476.98","0","0","0"]],"bids":[],)"
                                  R"("ts":"1597026383185","checksum":0,"prevSeqId":123456,"seqId":123457}]})";
        const std::optional<DepthPayload> payload = parseText(json.constData(), true);
        if (!c.symbol) {
            EXPECT_TRUE(!payload || payload->sequencing != DepthSequencing::previousIdLinks);
            continue;
        }
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->symbol, *c.symbol);
        EXPECT_EQ(payload->mode, c.mode);
        EXPECT_EQ(payload->sequencing, DepthSequencing::previousIdLinks);
        EXPECT_EQ(payload->asks, (QList<DepthLevel>{{8476.98, 0}}));
    }
}

TEST(MarketDepthParserTest, OtherFramesAreNoDepth)
{
    for (const char *exchange : {"binance", "okx", "bybit", "bitget", "htx"})
        for (const char *kind : {"ticker", "candle", "trade"}) {
            SCOPED_TRACE(std::string(exchange) + "/" + kind);
            EXPECT_FALSE(DepthFrameParser::parse(market_fixtures::frame(QString::fromLatin1(exchange),
                                                                        QString::fromLatin1(kind)),
                                                 true));
        }
}

// Only frames that name themselves a book's frame to every reader asked skip
// the candle and trade parsers, and those parsers find nothing in them.
TEST(MarketDepthParserTest, FramesNamingOnlyDepth)
{
    for (const char *exchange : {"binance", "okx", "bybit", "bitget", "htx"})
        for (const char *kind : {"ticker", "candle", "trade", "depth_snapshot", "depth_delta"}) {
            SCOPED_TRACE(std::string(exchange) + "/" + kind);
            const MarketFrame frame = MarketFrame::decode(
                market_fixtures::frame(QString::fromLatin1(exchange), QString::fromLatin1(kind)));
            const bool binanceBook = std::string_view(exchange) == "binance"
                                     && std::string_view(kind).starts_with("depth");
            EXPECT_EQ(DepthFrameParser::namesOnlyDepth(frame), binanceBook);
        }
    struct Case {
        const char *json;
        bool namesOnlyDepth;
    };
    const Case table[] = {
        {R"({"stream":"bnbbtc@depth","data":{"e":"depthUpdate","E":1,"s":"BNBBTC","U":1,"u":2,"b":[],"a":[]}})", true},
        {R"({"e":"depthUpdate","E":1,"s":"BNBBTC","U":1,"u":2,"b":[],"a":[]})", true},
        {R"({"eventType":"depthUpdate","E":1,"s":"BNBBTC","U":1,"u":2,"b":[],"a":[]})", false},
        {R"({"topic":"kline.1.BTCUSDT","e":"depthUpdate","data":[]})", false},
        {R"({"e":"kline","s":"BNBBTC"})", false},
        {"[]", false},
        {"{", false},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.json);
        const MarketFrame frame = MarketFrame::fromText(QByteArray(c.json));
        EXPECT_EQ(DepthFrameParser::namesOnlyDepth(frame), c.namesOnlyDepth);
        if (c.namesOnlyDepth) {
            EXPECT_FALSE(CandleFrameParser::parse(frame));
            EXPECT_FALSE(TradeFrameParser::parse(frame, true));
        }
    }
}

// Frames parsed one after another, some payloads held and some dropped at
// once: each payload has its own frame's levels and texts, none of another's.
TEST(MarketDepthParserTest, EveryPayloadHasItsOwnFramesLevels)
{
    const auto held = parseText(R"({"e":"depthUpdate","E":1,"s":"BNBBTC","U":1,"u":2,
        "b":[["1.5","2"],["1.4","3"]],"a":[["1.6","1"]]})");
    ASSERT_TRUE(held);
    for (int round = 0; round < 2; ++round) {
        const auto bidsOnly = parseText(R"({"e":"depthUpdate","E":1,"s":"BNBBTC","U":3,"u":4,
            "b":[["2","1"]],"a":[]})");
        ASSERT_TRUE(bidsOnly);
        EXPECT_EQ(bidsOnly->bids, (QList<DepthLevel>{{2, 1}}));
        EXPECT_TRUE(bidsOnly->asks.isEmpty());
        const auto asksOnly = parseText(R"({"e":"depthUpdate","E":1,"s":"BNBBTC","U":5,"u":6,
            "b":[],"a":[["3","4"]]})");
        ASSERT_TRUE(asksOnly);
        EXPECT_TRUE(asksOnly->bids.isEmpty());
        EXPECT_EQ(asksOnly->asks, (QList<DepthLevel>{{3, 4}}));
    }
    EXPECT_EQ(held->bids, (QList<DepthLevel>{{1.5, 2}, {1.4, 3}}));
    EXPECT_EQ(held->asks, (QList<DepthLevel>{{1.6, 1}}));

    // The "price:size" texts a checksum is taken over, likewise.
    const auto book = parseText(R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":[{
        "asks":[["8476.98","415","0","13"],["8477","7","0","2"]],"bids":[["8476.97","256","0","12"]],
        "ts":"1597026383085","checksum":-855196043,"prevSeqId":123456,"seqId":123457}]})");
    ASSERT_TRUE(book);
    const auto next = parseText(R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":[{
        "asks":[["8477","0","0","0"]],"bids":[],"ts":"1597026383086","checksum":-1200119424,"prevSeqId":123457,
        "seqId":123458}]})");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->askTexts, QList<QString>{QStringLiteral("8477:0")});
    EXPECT_TRUE(next->bidTexts.isEmpty());
    EXPECT_EQ(book->bidTexts, QList<QString>{QStringLiteral("8476.97:256")});
    EXPECT_EQ(book->askTexts, (QList<QString>{QStringLiteral("8476.98:415"), QStringLiteral("8477:7")}));
    EXPECT_EQ(book->asks, (QList<DepthLevel>{{8476.98, 415}, {8477, 7}}));
}

TEST(MarketDepthParserTest, LevelListsSkipWhatIsNoLevel)
{
    const auto payload = parseText(R"({"topic":"orderbook.1.X","data":{"u":1,
        "b":[["1","2","7"],["3"],["x","1"],[4,5]],"a":{"1":"2"}}})");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->bids, (QList<DepthLevel>{{1, 2}, {4, 5}}));
    EXPECT_TRUE(payload->asks.isEmpty());
}

TEST(MarketDepthParserTest, UpdateIdsAreRequired)
{
    EXPECT_EQ(parseText(R"({"topic":"orderbook.1.X","ts":77,"data":{"b":[]}})")->finalUpdateId, 77);
    EXPECT_FALSE(parseText(R"({"topic":"orderbook.1.X","data":{"b":[["1","1"]]}})"));
    EXPECT_FALSE(parseText(R"({"arg":{"channel":"books5","instId":"BTCUSDT"},"data":[{"bids":[["1","1"]]}]})"));
    EXPECT_FALSE(parseText(R"({"e":"depthUpdate","E":1,"s":"X","u":5,"b":[]})"));
    EXPECT_EQ(parseText(R"({"arg":{"channel":"books15","instId":"BTCUSDT"},"ts":"9","data":[{"bids":[]}]})")
                  ->finalUpdateId,
              9);
}

TEST(MarketDepthParserTest, OkxChannelsAndModes)
{
    const auto books5 = parseText(R"({"arg":{"channel":"books5","instId":"BTC-USD-SWAP"},"data":[{"ts":"5"}]})");
    ASSERT_TRUE(books5);
    EXPECT_EQ(books5->mode, QStringLiteral("COIN"));
    EXPECT_TRUE(books5->snapshot);
    const auto books = parseText(R"({"arg":{"channel":"books","instId":"BTC-USDT"},"data":[{"ts":"5"}]})");
    ASSERT_TRUE(books);
    EXPECT_EQ(books->mode, QString());
    EXPECT_FALSE(books->snapshot); // no "action": a delta
}

// Bitget book frames have OKX's shape; their undashed ids keep them from the
// OKX reader, so they get the mode of the market.
TEST(MarketDepthParserTest, BitgetBooksAreNotReadAsOkx)
{
    const auto spot = parseText(R"({"arg":{"channel":"books","instId":"ETHUSDT"},"data":[{"ts":"5"}]})", false);
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->mode, kNoMode);
}

TEST(MarketDepthParserTest, HtxChannels)
{
    EXPECT_FALSE(parseText(R"({"ch":"market..depth.step0","tick":{"version":1}})"));
    const auto coin = parseText(R"({"ch":"market.BTC-USD.depth.step6","tick":{"ts":2}})");
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->mode, QStringLiteral("COIN"));
    EXPECT_TRUE(coin->snapshot);
}

// On a raw connection the frames do not name their stream: the connection's
// stream tells a partial book (which resets the book) from a diff.
TEST(MarketDepthParserTest, BinancePartialBooksOnRawConnectionsAreSnapshots)
{
    const QString futuresPartial = QString::fromUtf8(
        market_fixtures::readJson(QStringLiteral("binance"), QStringLiteral("depth_snapshot")));
    const auto futures = DepthFrameParser::parse(QVariant(futuresPartial), true, u"btcusdt@depth5@100ms");
    ASSERT_TRUE(futures);
    EXPECT_TRUE(futures->snapshot);
    EXPECT_EQ(futures->symbol, QStringLiteral("BTCUSDT"));
    EXPECT_FALSE(DepthFrameParser::parse(QVariant(futuresPartial), true, u"btcusdt@depth@100ms")->snapshot);

    const QVariant spotPartial = market_fixtures::frame(QStringLiteral("binance"),
                                                        QStringLiteral("depth_partial_spot"));
    const auto spot = DepthFrameParser::parse(spotPartial, false, u"bnbbtc@depth5");
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->symbol, QStringLiteral("BNBBTC"));
    EXPECT_EQ(spot->finalUpdateId, 160);
    EXPECT_TRUE(spot->snapshot);
    EXPECT_EQ(spot->bids, (QList<DepthLevel>{{0.0024, 10}}));
    // Without its stream a spot partial book has no symbol: no payload.
    EXPECT_FALSE(DepthFrameParser::parse(spotPartial, false));
    const QString combined = QStringLiteral(R"({"stream":"bnbbtc@depth10","data":%1})")
                                 .arg(QString::fromUtf8(
                                     market_fixtures::readJson(QStringLiteral("binance"),
                                                               QStringLiteral("depth_partial_spot"))));
    EXPECT_EQ(DepthFrameParser::parse(QVariant(combined), false)->symbol, QStringLiteral("BNBBTC"));
}

TEST(MarketDepthParserTest, BinanceModeFollowsTheMarketMode)
{
    const char *frame = R"({"e":"depthUpdate","E":1,"s":"BTCUSD_PERP","U":1,"u":2,"b":[],"a":[]})";
    EXPECT_EQ(parseText(frame, false)->mode, kNoMode);
    EXPECT_EQ(parseText(frame, true)->mode, QStringLiteral("COIN"));
    EXPECT_FALSE(parseText(frame)->snapshot);
}

} // namespace
