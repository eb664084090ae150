#include "core/market/depth_book_keeper.h"
#include "core/market/frames/depth_frame_parser.h"
#include "tests/integration/market/market_fixtures.h"

#include <gtest/gtest.h>

namespace {

using Step = DepthBookKeeper::Step;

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
        DepthBookKeeper keeper;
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
        DepthBookKeeper keeper;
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
        DepthBookKeeper keeper;
        keeper.apply(frame(restFirstIdFollows, 175, false, std::nullopt, 170));
        EXPECT_FALSE(keeper.startFromSnapshot(snapshot, std::nullopt));
    }
    {
        // Futures: the first frame spans L itself; then pu is the last u.
        DepthBookKeeper keeper;
        keeper.apply(frame(restPreviousIdLinks, 160, false, 150, 155));
        ASSERT_TRUE(keeper.startFromSnapshot(snapshot, QStringLiteral("USDT")));
        EXPECT_EQ(keeper.apply(frame(restPreviousIdLinks, 165, false, 160, 161)).step, Step::applied);
        EXPECT_EQ(keeper.apply(frame(restPreviousIdLinks, 170, false, 166, 167)).step, Step::gap);
    }
}

// Bitget's CRC32 over the top 25 levels as sent: the documented frames check
// out, and a changed level is caught as a gap.
TEST(DepthBookKeeperTest, BitgetChecksumCoversTheBook)
{
    const auto parsed = [](const char *kind) {
        return *DepthFrameParser::parse(market_fixtures::frame(QStringLiteral("bitget"), QString::fromLatin1(kind)),
                                        true);
    };
    EXPECT_EQ(DepthBookKeeper::topLevelsChecksum({"27000.0:2.710", "26999.5:1.460"},
                                                 {"27000.5:8.760", "27001.0:0.400"}),
              -1751492126);
    DepthBookKeeper keeper;
    EXPECT_EQ(keeper.apply(parsed("depth_snapshot")).step, Step::applied);
    EXPECT_EQ(keeper.apply(parsed("depth_delta")).step, Step::applied);
    EXPECT_EQ(keeper.apply(parsed("depth_delta")).step, Step::stale); // seq 124 again

    DepthBookKeeper other;
    other.apply(parsed("depth_snapshot"));
    DepthPayload wrong = parsed("depth_delta");
    wrong.bidTexts = {QStringLiteral("27000.0:3.001")};
    const DepthBookKeeper::Verdict verdict = other.apply(wrong);
    EXPECT_EQ(verdict.step, Step::gap);
    EXPECT_TRUE(verdict.reason.contains(QStringLiteral("checksum")));
    EXPECT_EQ(other.apply(parsed("depth_delta")).step, Step::waiting);
}

// OKX's "checksum" is the same CRC32 of the top 25 levels (price and size
// only, of four-field levels): the frames in sequence check out, and a
// checksum that does not match is a gap whether on the snapshot or a delta.
TEST(DepthBookKeeperTest, OkxChecksumCoversTheBook)
{
    const auto parsed = [](const char *kind) {
        return *DepthFrameParser::parse(market_fixtures::frame(QStringLiteral("okx"), QString::fromLatin1(kind)), true);
    };
    // "3366.1:7:3366.8:9:3366:6:3368:8"
    EXPECT_EQ(DepthBookKeeper::topLevelsChecksum({"3366.1:7", "3366:6"}, {"3366.8:9", "3368:8"}), -1881014294);

    DepthBookKeeper keeper;
    EXPECT_EQ(keeper.apply(parsed("depth_snapshot")).step, Step::applied);
    EXPECT_EQ(keeper.apply(parsed("depth_delta")).step, Step::applied);

    for (const bool snapshot : {true, false}) {
        SCOPED_TRACE(snapshot ? "snapshot" : "delta");
        DepthBookKeeper other;
        DepthPayload first = parsed("depth_snapshot");
        DepthPayload next = parsed("depth_delta");
        DepthPayload &changed = snapshot ? first : next;
        changed.checksum = *changed.checksum + 1;
        const DepthBookKeeper::Verdict verdict = snapshot ? other.apply(first)
                                                          : (other.apply(first), other.apply(next));
        EXPECT_EQ(verdict.step, Step::gap);
        EXPECT_TRUE(verdict.reason.contains(QStringLiteral("checksum")));
        EXPECT_FALSE(other.isSynced(QStringLiteral("BTCUSDT")));
    }
}

} // namespace
