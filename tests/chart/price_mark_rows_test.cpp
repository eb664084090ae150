// Which high and low marks' rows a move of the chart's headers repaints.
#include "chart/src/interaction/price_mark_rows.h"

#include <gtest/gtest.h>

namespace {

TEST(PriceMarkRows, AMarkRowIsRepaintedWhenAHeaderMovesOverItOrOffIt)
{
    const QRectF mark(200, 100, 60, 12);
    struct Case {
        const char *name;
        QList<QRectF> before;
        QList<QRectF> now;
        bool repainted;
    };
    const Case cases[] = {
        {"a header grows over the mark", {{4, 96, 150, 16}}, {{4, 96, 210, 16}}, true},
        {"the header the mark stands 8 px right of shrinks", {{4, 96, 188, 16}}, {{4, 96, 120, 16}}, true},
        {"the header the mark stands 8 px left of moves", {{268, 96, 80, 16}}, {{300, 96, 80, 16}}, true},
        {"the header the mark was sent 2 px below shrinks", {{4, 80, 400, 18}}, {{4, 80, 100, 18}}, true},
        {"a header in the mark's row grows short of it", {{4, 96, 100, 16}}, {{4, 96, 150, 16}}, false},
        {"a header in another row grows past it", {{4, 178, 150, 13}}, {{4, 178, 400, 13}}, false},
        {"the headers stay", {{4, 96, 150, 16}}, {{4, 96, 150, 16}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion rows = priceMarkRowsToRepaint({mark}, c.before, c.now);
        EXPECT_EQ(rows.contains(QPoint(0, 106)), c.repainted) << "the row's left end";
        EXPECT_EQ(rows.contains(QPoint(5000, 106)), c.repainted) << "the row's right end";
        if (c.repainted) {
            EXPECT_TRUE(rows.contains(QPoint(0, 100)) && rows.contains(QPoint(0, 111))) << "the mark's whole height";
            EXPECT_FALSE(rows.contains(QPoint(0, 90))) << "above the row";
            EXPECT_FALSE(rows.contains(QPoint(0, 120))) << "below the row";
        }
    }
}

} // namespace
