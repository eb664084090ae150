#include "core/market/depth_book_keeper.h"
#include "core/market/frames/depth_frame_parser.h"
#include "tests/integration/market/market_fixtures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Step = DepthBookKeeper::Step;

// One venue's books, one per symbol: the cases here are about one book's numbering.
class Keeper {
public:
    DepthBookKeeper::Verdict apply(const DepthPayload &payload)
    {
        return m_keeper.apply(keyOf(payload.symbol), payload);
    }
    std::optional<DepthPayload> startFromSnapshot(const DepthBookModel &snapshot, std::optional<QString> mode)
    {
        return m_keeper.startFromSnapshot(keyOf(snapshot.symbol), snapshot, std::move(mode));
    }
    bool isSynced(const QString &symbol) const { return m_keeper.isSynced(keyOf(symbol)); }

private:
    static DepthBookKey keyOf(const QString &symbol) { return {QStringLiteral("OKX"), QString(), symbol}; }

    DepthBookKeeper m_keeper;
};

DepthPayload frame(DepthSequencing sequencing, qint64 id, bool snapshot = false,
                   std::optional<qint64> previous = std::nullopt, qint64 first = 0)
{
    DepthPayload payload;
    payload.symbol = QStringLiteral("BTCUSDT");
    payload.finalUpdateId = id;
    payload.snapshot = snapshot;
    payload.sequencing = sequencing;
    payload.previousUpdateId = previous;
    payload.firstUpdateId = first;
    return payload;
}

struct Case {
    const char *name;
    QList<DepthPayload> frames;
    QList<Step> steps;
};

// Each exchange's documented numbering: in sequence applies, older is stale,
// a hole is a gap, and nothing applies again until a new snapshot.
TEST(DepthBookKeeperTest, EachExchangesNumberingTellsStaleFromGap)
{
    using enum DepthSequencing;
    const Case cases[] = {
        {"okx: prevSeqId links to the last seqId; a reset seqId below prevSeqId still links",
         {frame(previousIdLinks, 10, true, -1), frame(previousIdLinks, 11, false, 10),
          frame(previousIdLinks, 11, false, 11), frame(previousIdLinks, 9, false, 8),
          frame(previousIdLinks, 8, false, 7), frame(previousIdLinks, 20, false, 15),
          frame(previousIdLinks, 21, false, 20), frame(previousIdLinks, 30, true, -1),
          frame(previousIdLinks, 31, false, 30), frame(previousIdLinks, 5, false, 31),
          frame(previousIdLinks, 6, false, 5)},
         {Step::applied, Step::applied, Step::applied, Step::stale, Step::stale, Step::gap, Step::waiting,
          Step::applied, Step::applied, Step::applied, Step::applied}},
        {"bybit: each delta's u is one more",
         {frame(consecutiveIds, 100, true), frame(consecutiveIds, 101), frame(consecutiveIds, 101),
          frame(consecutiveIds, 103), frame(consecutiveIds, 104), frame(consecutiveIds, 1, true),
          frame(consecutiveIds, 2)},
         {Step::applied, Step::applied, Step::stale, Step::gap, Step::waiting, Step::applied, Step::applied}},
        {"binance futures: pu links to the last u",
         {frame(restPreviousIdLinks, 160, false, 149, 157)},
         {Step::waiting}},
        {"a delta before any snapshot waits", {frame(previousIdLinks, 11, false, 10)}, {Step::waiting}},
        {"full books stand alone", {frame(none, 5), frame(none, 3, true)}, {Step::applied, Step::applied}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Keeper keeper;
        QList<Step> steps;
        for (const DepthPayload &payload : c.frames)
            steps.append(keeper.apply(payload).step);
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(DepthBookKeeperTest, BinanceBooksStartFromTheRestSnapshot)
{
    using enum DepthSequencing;
    DepthBookModel snapshot{QStringLiteral("BTCUSDT"), 158, {{100, 1}}, {{101, 1}}};
    {
        // Spot: frames up to the snapshot are dropped, the first kept spans L+1.
        Keeper keeper;
        DepthPayload old = frame(restFirstIdFollows, 158, false, std::nullopt, 150);
        old.bids = {{99, 5}};
        DepthPayload spanning = frame(restFirstIdFollows, 162, false, std::nullopt, 157);
        spanning.bids = {{100, 0}, {98, 2}};
        EXPECT_EQ(keeper.apply(old).step, Step::waiting);
        EXPECT_EQ(keeper.apply(spanning).step, Step::waiting);
        const std::optional<DepthPayload> start = keeper.startFromSnapshot(snapshot, std::nullopt);
        ASSERT_TRUE(start);
        EXPECT_TRUE(start->snapshot);
        EXPECT_EQ(start->finalUpdateId, 162);
        EXPECT_EQ(start->bids, (QList<DepthLevel>{{98, 2}}));
        EXPECT_EQ(keeper.apply(frame(restFirstIdFollows, 165, false, std::nullopt, 163)).step, Step::applied);
        EXPECT_EQ(keeper.apply(frame(restFirstIdFollows, 164, false, std::nullopt, 160)).step, Step::stale);
        EXPECT_EQ(keeper.apply(frame(restFirstIdFollows, 170, false, std::nullopt, 167)).step, Step::gap);
        EXPECT_FALSE(keeper.isSynced(QStringLiteral("BTCUSDT")));
    }
    {
        // Held frames that leave a hole after the snapshot: fetch again.
        Keeper keeper;
        keeper.apply(frame(restFirstIdFollows, 175, false, std::nullopt, 170));
        EXPECT_FALSE(keeper.startFromSnapshot(snapshot, std::nullopt));
    }
    {
        // Futures: the first frame spans L itself; then pu is the last u.
        Keeper keeper;
        keeper.apply(frame(restPreviousIdLinks, 160, false, 150, 155));
        ASSERT_TRUE(keeper.startFromSnapshot(snapshot, QStringLiteral("USDT")));
        EXPECT_EQ(keeper.apply(frame(restPreviousIdLinks, 165, false, 160, 161)).step, Step::applied);
        EXPECT_EQ(keeper.apply(frame(restPreviousIdLinks, 170, false, 166, 167)).step, Step::gap);
    }
}

// Two fetches can overlap (a retry while the first is still on its way): a
// snapshot that lands on a book already in sync and is no newer than it
// replaces nothing, and the book's next update still applies. A newer one
// starts the book again from itself.
TEST(DepthBookKeeperTest, ASecondSnapshotOnABookInSyncLosesNoUpdate)
{
    using enum DepthSequencing;
    const DepthBookModel first{QStringLiteral("BTCUSDT"), 156, {{100, 1}}, {{101, 1}}};
    struct Case {
        const char *name;
        qint64 secondId;
        bool replaces;
        Step next; // of the update 165..168
    };
    const Case cases[] = {
        {"older than the book", 150, false, Step::applied},
        {"the first one again", 156, false, Step::applied},
        {"at the book's last update", 164, false, Step::applied},
        {"newer: the update spans it", 166, true, Step::applied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Keeper keeper;
        EXPECT_EQ(keeper.apply(frame(restFirstIdFollows, 160, false, std::nullopt, 157)).step, Step::waiting);
        ASSERT_TRUE(keeper.startFromSnapshot(first, std::nullopt));
        EXPECT_EQ(keeper.apply(frame(restFirstIdFollows, 164, false, std::nullopt, 161)).step, Step::applied);

        const DepthBookModel second{QStringLiteral("BTCUSDT"), c.secondId, {{99, 2}}, {{102, 2}}};
        const std::optional<DepthPayload> start = keeper.startFromSnapshot(second, std::nullopt);
        EXPECT_EQ(start.has_value(), c.replaces);
        if (start)
            EXPECT_EQ(start->finalUpdateId, c.secondId);
        EXPECT_TRUE(keeper.isSynced(QStringLiteral("BTCUSDT")));
        EXPECT_EQ(keeper.apply(frame(restFirstIdFollows, 168, false, std::nullopt, 165)).step, c.next);
        EXPECT_EQ(keeper.apply(frame(restFirstIdFollows, 172, false, std::nullopt, 169)).step, Step::applied);
    }
}

// Bitget's CRC32 over the top 25 levels as sent: the frames of the "books"
// channel check out, and a changed level is caught as a gap.
TEST(DepthBookKeeperTest, BitgetChecksumCoversTheBook)
{
    const auto parsed = [](const char *kind) {
        if (QByteArrayView(kind) == "depth_snapshot")
            return *DepthFrameParser::parse(QVariant(QString::fromUtf8(market_fixtures::bitgetBooksSnapshot())), true);
        return *DepthFrameParser::parse(market_fixtures::frame(QStringLiteral("bitget"), QString::fromLatin1(kind)),
                                        true);
    };
    EXPECT_EQ(DepthBookKeeper::topLevelsChecksum({"27000.0:2.710", "26999.5:1.460"},
                                                 {"27000.5:8.760", "27001.0:0.400"}),
              -1751492126);
    Keeper keeper;
    EXPECT_EQ(keeper.apply(parsed("depth_snapshot")).step, Step::applied);
    EXPECT_EQ(keeper.apply(parsed("depth_delta")).step, Step::applied);
    EXPECT_EQ(keeper.apply(parsed("depth_delta")).step, Step::stale); // seq 124 again

    Keeper other;
    other.apply(parsed("depth_snapshot"));
    DepthPayload wrong = parsed("depth_delta");
    wrong.bidTexts = {QStringLiteral("27000.0:3.001")};
    const DepthBookKeeper::Verdict verdict = other.apply(wrong);
    EXPECT_EQ(verdict.step, Step::gap);
    EXPECT_TRUE(verdict.reason.contains(QStringLiteral("checksum")));
    EXPECT_EQ(other.apply(parsed("depth_delta")).step, Step::waiting);
}

// OKX has deprecated the books "checksum" and sends it as 0, as its documented
// frames show: those frames build the book. A checksum that is sent is the same
// CRC32 of the top 25 levels (price and size only, of four-field levels), and
// one that does not match is a gap whether on the snapshot or a delta.
TEST(DepthBookKeeperTest, OkxChecksumCoversTheBook)
{
    const auto parsed = [](const char *kind) {
        return *DepthFrameParser::parse(market_fixtures::frame(QStringLiteral("okx"), QString::fromLatin1(kind)), true);
    };
    // The documented frame with its 0 set by hand to 1, which is not the CRC32
    // of its levels: a checksum that is sent and fails must still end the book.
    const auto mismatched = [](const char *kind) {
        QString text = QString::fromUtf8(market_fixtures::readJson(QStringLiteral("okx"), QString::fromLatin1(kind)));
        text.replace(QStringLiteral("\"checksum\":0"), QStringLiteral("\"checksum\":1"));
        return *DepthFrameParser::parse(QVariant(text), true);
    };
    // "3366.1:7:3366.8:9:3366:6:3368:8"
    EXPECT_EQ(DepthBookKeeper::topLevelsChecksum({"3366.1:7", "3366:6"}, {"3366.8:9", "3368:8"}), -1881014294);

    EXPECT_FALSE(parsed("depth_snapshot").checksum);
    Keeper keeper;
    EXPECT_EQ(keeper.apply(parsed("depth_snapshot")).step, Step::applied);
    EXPECT_EQ(keeper.apply(parsed("depth_delta")).step, Step::applied);

    for (const bool snapshot : {true, false}) {
        SCOPED_TRACE(snapshot ? "snapshot" : "delta");
        Keeper other;
        const DepthPayload first = snapshot ? mismatched("depth_snapshot") : parsed("depth_snapshot");
        const DepthPayload next = snapshot ? parsed("depth_delta") : mismatched("depth_delta");
        ASSERT_EQ((snapshot ? first : next).checksum, 1);
        const DepthBookKeeper::Verdict verdict = snapshot ? other.apply(first)
                                                          : (other.apply(first), other.apply(next));
        EXPECT_EQ(verdict.step, Step::gap);
        EXPECT_TRUE(verdict.reason.contains(QStringLiteral("checksum")));
        EXPECT_FALSE(other.isSynced(QStringLiteral("BTCUSDT")));
    }
}

// A pair's spot and perpetual books, and one pair's books on two exchanges,
// number their frames apart: the swap's later seqId leaves the spot book's
// next frame in sequence. The swap snapshot and the spot update are OKX's
// documented frames with the instrument changed by hand, as OKX sends the same
// shapes for every instrument.
TEST(DepthBookKeeperTest, EachExchangeAndMarketKeepsItsOwnBook)
{
    const auto parsed = [](const char *kind, const char *instrument) {
        QString text = QString::fromUtf8(market_fixtures::readJson(QStringLiteral("okx"), QString::fromLatin1(kind)));
        text.replace(QRegularExpression(QStringLiteral("\"instId\":\"[^\"]*\"")),
                     QStringLiteral("\"instId\":\"%1\"").arg(QString::fromLatin1(instrument)));
        return *DepthFrameParser::parse(QVariant(text), true);
    };
    const DepthPayload spotSnapshot = parsed("depth_snapshot", "BTC-USDT");
    const DepthPayload swapSnapshot = parsed("depth_snapshot", "BTC-USDT-SWAP");
    const DepthPayload swapUpdate = parsed("depth_delta", "BTC-USDT-SWAP");
    const DepthPayload spotUpdate = parsed("depth_delta", "BTC-USDT");
    const QString okx = QStringLiteral("OKX");
    const QString other = QStringLiteral("Other");

    DepthBookKeeper keeper;
    EXPECT_EQ(keeper.apply(DepthBookKey::of(okx, spotSnapshot), spotSnapshot).step, Step::applied);
    EXPECT_EQ(keeper.apply(DepthBookKey::of(okx, swapSnapshot), swapSnapshot).step, Step::applied);
    EXPECT_EQ(keeper.apply(DepthBookKey::of(okx, swapUpdate), swapUpdate).step, Step::applied);
    EXPECT_EQ(keeper.apply(DepthBookKey::of(okx, spotUpdate), spotUpdate).step, Step::applied);
    EXPECT_EQ(keeper.apply(DepthBookKey::of(other, spotUpdate), spotUpdate).step, Step::waiting);
    EXPECT_TRUE(keeper.isSynced(DepthBookKey::of(okx, spotUpdate)));
    EXPECT_FALSE(keeper.isSynced(DepthBookKey::of(other, spotUpdate)));
}

} // namespace
