#include "core/market/depth_book_keeper.h"
#include "core/market/frames/depth_frame_parser.h"
#include "tests/integration/market/market_fixtures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

// What every exchange's order books must do, from its documented frames:
// a documented full book shows its levels, a pair's spot and futures books
// are kept apart, and where the exchange sends a checksum, one that fails
// ends the book. Each exchange supplies only its frames, in one traits
// struct; a new case runs for all five, a new exchange adds one struct.
namespace {

using Step = DepthBookKeeper::Step;

// One book frame as its socket delivers it, with what the parser is told
// about the connection it came from.
struct BookFrame {
    QVariant raw;
    bool futuresMarketMode = false;
    QString connectionStream;

    std::optional<DepthPayload> parse() const
    {
        return DepthFrameParser::parse(raw, futuresMarketMode, connectionStream);
    }
};

// A documented frame with `pattern` replaced by hand, for the counterpart an
// exchange sends in the same shape but the documentation does not show.
BookFrame edited(const QString &exchange, const QString &kind, const QString &pattern, const QString &replacement,
                 bool futuresMarketMode)
{
    QString text = QString::fromUtf8(market_fixtures::readJson(exchange, kind));
    const QString original = text;
    text.replace(QRegularExpression(pattern), replacement);
    EXPECT_NE(text, original) << "no " << pattern.toStdString() << " in " << exchange.toStdString() << "/"
                              << kind.toStdString();
    const QByteArray json = text.toUtf8();
    return {exchange == QLatin1String("htx") ? QVariant(GzipCodec::compress(json)) : QVariant(text),
            futuresMarketMode,
            {}};
}

BookFrame documented(const QString &exchange, const QString &kind, bool futuresMarketMode,
                     const QString &connectionStream = {})
{
    return {market_fixtures::frame(exchange, kind), futuresMarketMode, connectionStream};
}

struct BinanceBooks {
    static QString platform() { return QStringLiteral("Binance"); }
    // The futures partial book in its combined-stream wrapper, and the spot
    // partial book, which names its symbol only by the raw stream it came on.
    static BookFrame spotBook()
    {
        return documented(QStringLiteral("binance"), QStringLiteral("depth_partial_spot"), false,
                          QStringLiteral("btcusdt@depth5@100ms"));
    }
    static BookFrame futuresBook()
    {
        return documented(QStringLiteral("binance"), QStringLiteral("depth_snapshot"), true);
    }
    static std::optional<BookFrame> failingChecksum() { return std::nullopt; } // Binance sends none
};

struct OkxBooks {
    static QString platform() { return QStringLiteral("OKX"); }
    static BookFrame spotBook() { return documented(QStringLiteral("okx"), QStringLiteral("depth_snapshot"), false); }
    // The same snapshot of the pair's perpetual swap: OKX sends every
    // instrument's books in one shape, only "instId" differs.
    static BookFrame futuresBook()
    {
        return edited(QStringLiteral("okx"), QStringLiteral("depth_snapshot"),
                      QStringLiteral("\"instId\":\"BTC-USDT\""), QStringLiteral("\"instId\":\"BTC-USDT-SWAP\""), true);
    }
    // The documented 0 (no checksum) set to 1, which is not the CRC32 of its levels.
    static std::optional<BookFrame> failingChecksum()
    {
        return edited(QStringLiteral("okx"), QStringLiteral("depth_snapshot"), QStringLiteral("\"checksum\":0"),
                      QStringLiteral("\"checksum\":1"), false);
    }
};

struct BybitBooks {
    static QString platform() { return QStringLiteral("ByBit"); }
    // Bybit's spot and linear sockets send the same topic and shape; the
    // socket's market tells them apart.
    static BookFrame spotBook() { return documented(QStringLiteral("bybit"), QStringLiteral("depth_snapshot"), false); }
    static BookFrame futuresBook()
    {
        return documented(QStringLiteral("bybit"), QStringLiteral("depth_snapshot"), true);
    }
    static std::optional<BookFrame> failingChecksum() { return std::nullopt; } // Bybit sends none
};

struct BitgetBooks {
    static QString platform() { return QStringLiteral("Bitget"); }
    // The futures snapshot of the "books" channel the terminal subscribes
    // (the documented "books5" one with its checksum, see
    // bitgetBooksSnapshot), and the same for the spot pair ("instType"
    // "SPOT"), which Bitget sends in the same shape.
    static BookFrame spotBook() { return books(QStringLiteral("\"USDT-FUTURES\""), QStringLiteral("\"SPOT\""), false); }
    static BookFrame futuresBook() { return books({}, {}, true); }
    // One level's size changed by hand: the checksum no longer matches.
    static std::optional<BookFrame> failingChecksum()
    {
        return books(QStringLiteral("\"2.710\""), QStringLiteral("\"2.711\""), true);
    }
    static BookFrame books(const QString &pattern, const QString &replacement, bool futuresMarketMode)
    {
        QString text = QString::fromUtf8(market_fixtures::bitgetBooksSnapshot());
        if (!pattern.isEmpty()) {
            const QString original = text;
            text.replace(pattern, replacement);
            EXPECT_NE(text, original) << "no " << pattern.toStdString() << " in the Bitget books snapshot";
        }
        return {text, futuresMarketMode, {}};
    }
};

struct HtxBooks {
    static QString platform() { return QStringLiteral("HTX"); }
    // The documented spot book, and the same for the linear swap, whose
    // channel names the contract code ("BTC-USDT") instead.
    static BookFrame spotBook() { return documented(QStringLiteral("htx"), QStringLiteral("depth_snapshot"), false); }
    static BookFrame futuresBook()
    {
        return edited(QStringLiteral("htx"), QStringLiteral("depth_snapshot"), QStringLiteral("market\\.btcusdt\\."),
                      QStringLiteral("market.BTC-USDT."), true);
    }
    static std::optional<BookFrame> failingChecksum() { return std::nullopt; } // HTX sends none
};

template <class Exchange>
class ExchangeBookConformance : public testing::Test {
protected:
    static DepthPayload parsed(const BookFrame &frame)
    {
        const std::optional<DepthPayload> payload = frame.parse();
        if (!payload) {
            ADD_FAILURE() << Exchange::platform().toStdString() << ": the frame reads as no book";
            return {};
        }
        return *payload;
    }
    static DepthBookKey keyOf(const DepthPayload &payload) { return DepthBookKey::of(Exchange::platform(), payload); }
};

using Exchanges = testing::Types<BinanceBooks, OkxBooks, BybitBooks, BitgetBooks, HtxBooks>;
TYPED_TEST_SUITE(ExchangeBookConformance, Exchanges);

// A documented full book is a snapshot with both sides, and the keeper takes it.
TYPED_TEST(ExchangeBookConformance, ADocumentedFullBookShowsItsLevels)
{
    for (const BookFrame &frame : {TypeParam::spotBook(), TypeParam::futuresBook()}) {
        SCOPED_TRACE(frame.futuresMarketMode ? "futures" : "spot");
        const DepthPayload book = this->parsed(frame);
        EXPECT_TRUE(book.snapshot);
        EXPECT_FALSE(book.bids.isEmpty());
        EXPECT_FALSE(book.asks.isEmpty());
        EXPECT_FALSE(book.symbol.isEmpty());
        DepthBookKeeper keeper;
        const DepthBookKeeper::Verdict verdict = keeper.apply(this->keyOf(book), book);
        EXPECT_EQ(verdict.step, Step::applied) << verdict.reason.toStdString();
        if (book.sequencing != DepthSequencing::none) // a numbered book goes on from it
            EXPECT_TRUE(keeper.isSynced(this->keyOf(book)));
    }
}

// The spot and the futures book of one pair are two books: each has its own
// key, and taking one leaves the other as it was.
TYPED_TEST(ExchangeBookConformance, ThePairsSpotAndFuturesBooksAreKeptApart)
{
    const DepthPayload spot = this->parsed(TypeParam::spotBook());
    const DepthPayload futures = this->parsed(TypeParam::futuresBook());
    EXPECT_NE(this->keyOf(spot), this->keyOf(futures));

    DepthBookKeeper keeper;
    EXPECT_EQ(keeper.apply(this->keyOf(spot), spot).step, Step::applied);
    EXPECT_FALSE(keeper.isSynced(this->keyOf(futures)));
    EXPECT_EQ(keeper.apply(this->keyOf(futures), futures).step, Step::applied);
    if (spot.sequencing != DepthSequencing::none) {
        EXPECT_TRUE(keeper.isSynced(this->keyOf(spot)));
        EXPECT_TRUE(keeper.isSynced(this->keyOf(futures)));
    }
}

// Where the exchange sends a checksum, a book that fails it is not shown: it
// ends as a gap, so the stream starts the book again.
TYPED_TEST(ExchangeBookConformance, ABookFailingItsChecksumIsAGap)
{
    const std::optional<BookFrame> failing = TypeParam::failingChecksum();
    if (!failing)
        GTEST_SKIP() << "this exchange sends no checksum";
    const DepthPayload book = this->parsed(*failing);
    DepthBookKeeper keeper;
    const DepthBookKeeper::Verdict verdict = keeper.apply(this->keyOf(book), book);
    EXPECT_EQ(verdict.step, Step::gap);
    EXPECT_TRUE(verdict.reason.contains(QStringLiteral("checksum")));
    EXPECT_FALSE(keeper.isSynced(this->keyOf(book)));
}

} // namespace
