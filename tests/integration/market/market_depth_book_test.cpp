#include "core/format/number_format_utils.h"
#include "core/market/frames/depth_frame_parser.h"
#include "core/orders/contract/depth_book_model.h"
#include "tests/integration/market/market_fixtures.h"

#include <gtest/gtest.h>

namespace {

DepthBookModel book(const QString &symbol, QList<DepthLevelModel> bids, QList<DepthLevelModel> asks)
{
    return DepthBookModel{symbol, 1, std::move(bids), std::move(asks)};
}

DepthPayload delta(const QString &symbol, QList<DepthLevel> bids, QList<DepthLevel> asks, qint64 id = 2)
{
    DepthPayload payload;
    payload.symbol = symbol;
    payload.finalUpdateId = id;
    payload.bids = std::move(bids);
    payload.asks = std::move(asks);
    return payload;
}

TEST(MarketDepthBookTest, DeltasSetAndRemoveLevelsInFrameOrder)
{
    const DepthBookModel start = book(QStringLiteral("BTCUSDT"), {{100, 1}, {99, 2}}, {{101, 1}, {102, 2}});
    const DepthBookModel next = start.applyDelta(
        delta(QString(), {{98, 5}, {100, 0}, {98, 6}, {97, -1}}, {{102, 0}, {100.5, 3}}, 9));
    EXPECT_EQ(next.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(next.lastUpdateId, 9);
    EXPECT_EQ(next.bids, (QList<DepthLevelModel>{{99, 2}, {98, 6}}));
    EXPECT_EQ(next.asks, (QList<DepthLevelModel>{{100.5, 3}, {101, 1}}));
}

TEST(MarketDepthBookTest, ForeignSymbolsLeaveTheBookAlone)
{
    const DepthBookModel start = book(QStringLiteral("BTCUSDT"), {{100, 1}}, {});
    EXPECT_EQ(start.applyDelta(delta(QStringLiteral("ETHUSDT"), {{1, 1}}, {})), start);
    EXPECT_EQ(start.applyDelta(delta(QStringLiteral("btcusdt"), {{1, 1}}, {})).bids.size(), 2);
    const DepthBookModel unnamed = book(QString(), {}, {});
    EXPECT_EQ(unnamed.applyDelta(delta(QStringLiteral("ETHUSDT"), {}, {})).symbol, QStringLiteral("ETHUSDT"));
}

TEST(MarketDepthBookTest, RemovingAnUnknownPriceOnlyMovesTheUpdateId)
{
    const DepthBookModel start = book(QStringLiteral("X"), {{100, 1}}, {{101, 1}});
    const DepthBookModel next = start.applyDelta(delta(QStringLiteral("X"), {{50, 0}}, {}, 7));
    EXPECT_EQ(next.bids, start.bids);
    EXPECT_EQ(next.asks, start.asks);
    EXPECT_EQ(next.lastUpdateId, 7);
}

TEST(MarketDepthBookTest, PricesMeetAtEightDecimals)
{
    const DepthBookModel next =
        book(QStringLiteral("X"), {{100.123456789, 1}}, {}).applyDelta(delta(QString(), {{100.12345679, 4}}, {}));
    ASSERT_EQ(next.bids.size(), 1);
    EXPECT_DOUBLE_EQ(next.bids.at(0).price, 100.12345679);
    EXPECT_EQ(next.bids.at(0).qty, 4);
    EXPECT_EQ(DepthBookModel::priceKey(64000.5), QStringLiteral("64000.50000000"));
}

TEST(MarketDepthBookTest, EachSideKeepsItsBestThreeHundred)
{
    QList<DepthLevel> bids;
    QList<DepthLevel> asks;
    for (int i = 1; i <= 350; ++i) {
        bids.append({double(i), 1});
        asks.append({double(i), 1});
    }
    const DepthBookModel next = book(QString(), {}, {}).applyDelta(delta(QString(), bids, asks));
    ASSERT_EQ(next.bids.size(), 300);
    ASSERT_EQ(next.asks.size(), 300);
    EXPECT_EQ(next.bids.first().price, 350);
    EXPECT_EQ(next.bids.last().price, 51);
    EXPECT_EQ(next.asks.first().price, 1);
    EXPECT_EQ(next.asks.last().price, 300);
}

// A snapshot frame replaces the book; the deltas after it apply in order.
TEST(MarketDepthBookTest, SnapshotFramesResetTheBook)
{
    DepthBookModel current = book(QStringLiteral("BTCUSDT"), {{1, 1}, {16000, 9}}, {{99999, 1}});
    for (const char *kind : {"depth_snapshot", "depth_delta"}) {
        const auto payload = DepthFrameParser::parse(market_fixtures::frame(QStringLiteral("bybit"),
                                                                            QString::fromLatin1(kind)),
                                                     true);
        ASSERT_TRUE(payload);
        current = current.applyDelta(*payload);
    }
    EXPECT_EQ(current.bids, (QList<DepthLevelModel>{{30247.2, 30.028},
                                                    {30245.4, 0.224},
                                                    {30242.1, 1.593},
                                                    {30240.3, 1.305},
                                                    {16493.5, 0.006},
                                                    {16493, 0.1}}));
    EXPECT_EQ(current.asks, (QList<DepthLevelModel>{{16611, 0.029},
                                                    {16612, 0.213},
                                                    {30249.3, 0.892},
                                                    {30249.5, 1.778},
                                                    {30251.9, 2.947},
                                                    {30252.2, 0.659},
                                                    {30252.5, 4.591}}));
    EXPECT_EQ(current.lastUpdateId, 177400507);
}

// Coalescing frames with followedBy has the effect of applying them one by one.
TEST(MarketDepthBookTest, CoalescedFramesLoseNoDelta)
{
    const DepthBookModel start = book(QStringLiteral("X"), {{10, 1}, {9, 1}}, {{11, 1}});
    const DepthPayload first = delta(QStringLiteral("X"), {{10, 0}, {8, 2}}, {{12, 1}}, 3);
    const DepthPayload second = delta(QStringLiteral("X"), {{8, 0}, {10, 5}}, {}, 4);
    const DepthPayload merged = first.followedBy(second);
    EXPECT_EQ(start.applyDelta(merged), start.applyDelta(first).applyDelta(second));
    EXPECT_EQ(merged.finalUpdateId, 4);

    DepthPayload snapshot = delta(QStringLiteral("X"), {{5, 5}}, {}, 5);
    snapshot.snapshot = true;
    EXPECT_EQ(merged.followedBy(snapshot), snapshot);
    const DepthPayload afterSnapshot = snapshot.followedBy(second);
    EXPECT_TRUE(afterSnapshot.snapshot);
    EXPECT_EQ(start.applyDelta(afterSnapshot), start.applyDelta(snapshot).applyDelta(second));
}

TEST(MarketDepthBookTest, LevelsFromLooseValues)
{
    EXPECT_EQ(DepthLevelModel::fromAny(QVariantList{QStringLiteral("64000.5"), QStringLiteral("0.25")}),
              (DepthLevelModel{64000.5, 0.25}));
    EXPECT_EQ(DepthLevelModel::fromAny(
                  QVariantMap{{QStringLiteral("p"), 1}, {QStringLiteral("q"), QStringLiteral("x")}}),
              (DepthLevelModel{1, 0}));
    EXPECT_EQ(DepthLevelModel::fromAny(QVariant::fromValue(DepthLevel{2, 3})), (DepthLevelModel{2, 3}));
    try {
        DepthLevelModel::fromAny(5);
        FAIL() << "a number is no level";
    } catch (const ValueFormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid depth level: 5"));
    }
}

TEST(MarketDepthBookTest, BooksFromRestReplies)
{
    QVariantList asks;
    asks.append(QVariant(QVariantList{1, 2}));
    const DepthBookModel okx = DepthBookModel::fromJson(QVariantMap{{QStringLiteral("asks"), asks},
                                                                    {QStringLiteral("ts"), 9.7}},
                                                        QStringLiteral("X"), QStringLiteral("ts"));
    EXPECT_TRUE(okx.bids.isEmpty());
    EXPECT_EQ(okx.asks.size(), 1);
    EXPECT_EQ(okx.lastUpdateId, 9);
    EXPECT_EQ(okx.toJson().value(QStringLiteral("lastUpdateId")), 9);
    EXPECT_FALSE(okx.toJson(false).contains(QStringLiteral("lastUpdateId")));
}

} // namespace
