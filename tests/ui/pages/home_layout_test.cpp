#include "ui/pages/home/chart_board_geometry.h"
#include "ui/pages/home/home_pane_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace ChartBoardGeometry;

TEST(HomePaneLayout, ColumnsKeepTheirMinimumsAndShrinkThemOnNarrowPages)
{
    struct Case {
        double width;
        double leftWidth;
        double left;
        double right;
    };
    const HomePaneLayout::Limits limits;
    for (const Case &c : {Case{1920, 320, 320, 1599},                 // defaults
                          Case{186, 320, 75, 110},                    // A = 185: minimums halved, lo = hi = 75
                          Case{186, 10, 75, 110}, Case{0, 320, 0, 0}, // nothing to share
                          Case{1000, 2000, 779, 220},                 // the right minimum stops the divider
                          Case{1000, 20, 150, 849}}) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.leftWidth);
        const auto columns = HomePaneLayout::columns(c.width, c.leftWidth, limits);
        EXPECT_DOUBLE_EQ(columns.left, c.left);
        EXPECT_DOUBLE_EQ(columns.right, c.right);
    }
}

TEST(HomePaneLayout, RightColumnScalesBothMinimumsWhenTheyDoNotFit)
{
    const HomePaneLayout::Limits limits;
    // B = 200: 0.6 + 0.6 scaled to 0.5 each, whatever the stored fraction.
    for (double fraction : {0.1, 0.8, 1.0}) {
        const auto column = HomePaneLayout::rightColumn(201, fraction, limits);
        EXPECT_DOUBLE_EQ(column.chartHeight, 100);
        EXPECT_DOUBLE_EQ(column.dataListTop, 101);
        EXPECT_DOUBLE_EQ(column.dataListHeight, 100);
    }
    const auto tall = HomePaneLayout::rightColumn(1001, 0.8, limits);
    EXPECT_DOUBLE_EQ(tall.chartHeight, 800);
    EXPECT_DOUBLE_EQ(HomePaneLayout::rightColumn(1001, 0.95, limits).chartHeight, 880); // 120 px stay for the list
    EXPECT_DOUBLE_EQ(HomePaneLayout::rightColumn(0, 0.8, limits).chartHeight, 0);
}

TEST(HomePaneLayout, LeftColumnBoundsAndWeights)
{
    const HomePaneLayout::Limits limits;
    const auto tall = HomePaneLayout::leftColumnBounds(1000, limits);
    EXPECT_DOUBLE_EQ(tall.minMarket, 0.25);
    EXPECT_DOUBLE_EQ(tall.minResource, 0.12);
    EXPECT_DOUBLE_EQ(tall.maxMarket, 0.88);
    // 370 px of minimums in a 300 px column share it in proportion.
    const auto squeezed = HomePaneLayout::leftColumnBounds(300, limits);
    EXPECT_NEAR(squeezed.minMarket + squeezed.minResource, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(squeezed.lo, squeezed.minMarket);
    const auto weights = HomePaneLayout::paneWeights(0.6111);
    EXPECT_EQ(weights.market, 611);
    EXPECT_EQ(weights.resource, 389);
    EXPECT_EQ(HomePaneLayout::paneWeights(1.0).resource, 1); // never below 1
}

TEST(ChartBoardGeometry, GridColumnsAndTheirTiles)
{
    struct Case {
        int tiles;
        QList<int> columns;
    };
    for (const Case &c : {Case{1, {1}}, Case{2, {1, 1}}, Case{3, {1, 2}}, Case{4, {2, 2}}, Case{5, {1, 2, 2}},
                          Case{7, {2, 2, 3}}, Case{10, {2, 2, 3, 3}}}) {
        SCOPED_TRACE(c.tiles);
        EXPECT_EQ(buildColumnCounts(c.tiles, resolveColumns(c.tiles)), c.columns);
        EXPECT_EQ(gridRects(c.tiles, QSizeF(1000, 600)).size(), c.tiles);
    }
    // One tile fills the board with an 8-px margin in either mode.
    EXPECT_EQ(gridRects(1, QSizeF(1000, 600)).first(), QRectF(8, 8, 984, 584));
    EXPECT_EQ(columnQueueRects(1, QSizeF(1000, 600)).first(), QRectF(8, 8, 984, 584));
    // Three tiles: the first alone on the left, two stacked on the right.
    const QList<QRectF> three = gridRects(3, QSizeF(1000, 600));
    EXPECT_EQ(three[0], QRectF(8, 8, 488, 584));
    EXPECT_EQ(three[1], QRectF(504, 8, 488, 288));
    EXPECT_EQ(three[2], QRectF(504, 304, 488, 288));
    const QList<QRectF> row = columnQueueRects(3, QSizeF(1000, 600));
    EXPECT_DOUBLE_EQ(row[2].x(), 8 + 2 * (row[0].width() + 8));
    EXPECT_TRUE(gridRects(0, QSizeF(1000, 600)).isEmpty());
}

TEST(ChartBoardGeometry, TransientSizesAreFilteredAgainstTheLastStableSize)
{
    struct Case {
        QSizeF measured;
        std::optional<QSizeF> reference;
        bool transient;
    };
    for (const Case &c : {Case{{200, 100}, QSizeF(1200, 700), true}, Case{{200, 400}, QSizeF(1200, 700), true},
                          Case{{600, 200}, QSizeF(1200, 700), true}, Case{{300, 200}, QSizeF(400, 300), false},
                          Case{{280, 220}, QSizeF(4000, 3000), false}, Case{{0, 500}, std::nullopt, true},
                          Case{{100, 100}, std::nullopt, false}}) {
        SCOPED_TRACE(testing::Message() << c.measured.width() << "x" << c.measured.height());
        EXPECT_EQ(isTransientBoardSize(c.measured, c.reference), c.transient);
    }
    EXPECT_FALSE(exceedsArrangeThreshold(QSizeF(1060, 630), QSizeF(1000, 600)));
    EXPECT_FALSE(exceedsArrangeThreshold(QSizeF(1100, 660), QSizeF(1000, 600))); // exactly 10 %
    EXPECT_TRUE(exceedsArrangeThreshold(QSizeF(1150, 600), QSizeF(1000, 600)));
}

TEST(ChartBoardGeometry, RescaleClampsSizesAndPositionsIntoTheBoard)
{
    // 1000 × 600 to 500 × 300: halved, then sizes into [280, 484] × [220, 284].
    EXPECT_EQ(scaleTileToBoard(QRectF(100, 100, 400, 300), QSizeF(1000, 600), QSizeF(500, 300)),
              QRectF(50, 50, 280, 220));
    EXPECT_EQ(scaleTileToBoard(QRectF(600, 400, 1000, 600), QSizeF(1000, 600), QSizeF(500, 300)),
              QRectF(16, 16, 484, 284));
    // A board too small for the minimums allows any size up to its own.
    EXPECT_EQ(fitPanelSizeToBoard(QSizeF(400, 300), QSizeF(200, 100)), QSizeF(184, 84));
    EXPECT_EQ(fitPanelOffsetToBoard(QPointF(-20, 900), QSizeF(500, 300), QSizeF(100, 100)), QPointF(0, 200));
}

TEST(ChartBoardGeometry, ResizeHandlesAndTheirRectangles)
{
    const QSizeF tile(400, 300);
    struct Case {
        QPointF at;
        std::optional<ResizeHandle> handle;
    };
    for (const Case &c :
         {Case{{5, 295}, ResizeHandle::bottomLeft}, Case{{395, 295}, ResizeHandle::bottomRight},
          Case{{5, 100}, ResizeHandle::left}, Case{{395, 5}, ResizeHandle::right},
          Case{{200, 292}, ResizeHandle::bottom}, Case{{200, 5}, std::nullopt}, Case{{200, 150}, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        EXPECT_EQ(hitResizeHandle(c.at, tile), c.handle);
    }
    // The left edge 200 px right on a 400-px tile: width 280, right edge kept.
    EXPECT_EQ(resizedRect(QRectF(100, 50, 400, 250), QPointF(200, 0), ResizeHandle::left), QRectF(220, 50, 280, 250));
    // The bottom edge 100 px up on a 250-px tile: height 220.
    EXPECT_EQ(resizedRect(QRectF(100, 50, 400, 250), QPointF(0, -100), ResizeHandle::bottom),
              QRectF(100, 50, 400, 220));
    EXPECT_EQ(resizedRect(QRectF(0, 0, 400, 250), QPointF(50, 30), ResizeHandle::bottomRight), QRectF(0, 0, 450, 280));
    EXPECT_EQ(maximizedRect(QSizeF(1000, 600)), QRectF(1, 0, 998, 600));
}

} // namespace
