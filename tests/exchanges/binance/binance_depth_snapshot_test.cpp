#include "core/format/number_format_utils.h"
#include "exchanges/binance/market/binance_depth_snapshot.h"

#include <gtest/gtest.h>

namespace {

TEST(BinanceDepthSnapshotTest, TheRestReplyIsABookInReplyOrderAndAnythingElseFails)
{
    const DepthBookModel binance =
        depthBookFromBinanceResponse(QStringLiteral(
                                         R"({"lastUpdateId":"123","bids":[["2","1"],["3","1"]],"asks":[["4","1"]]})"),
                                     QStringLiteral("BTCUSDT"));
    EXPECT_EQ(binance.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(binance.lastUpdateId, 123);
    EXPECT_EQ(binance.bids, (QList<DepthLevelModel>{{2, 1}, {3, 1}})); // reply order until sorted
    EXPECT_EQ(binance.normalizedSorted().bids, (QList<DepthLevelModel>{{3, 1}, {2, 1}}));
    EXPECT_THROW(depthBookFromBinanceResponse(QVariantList{}, QString()), ValueFormatError);
    EXPECT_THROW(depthBookFromBinanceResponse(QStringLiteral("[1]"), QString()), ValueFormatError);
}

} // namespace
