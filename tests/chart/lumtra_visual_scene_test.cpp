#include "tests/chart/chart_test_support.h"

#include "chart/src/visuals/lumtra_visual_anchor.h"
#include "chart/src/visuals/lumtra_visual_bar_style.h"
#include "chart/src/visuals/lumtra_visual_pane_target.h"

#include <gtest/gtest.h>

namespace {

using Snap = LumtraVisualAnchorSnap;

struct AnchorCase {
    const char *name;
    qint64 timestamp;
    Snap snap;
    std::optional<qint64> expected;
};

class AnchorResolutionTest : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorResolutionTest, SnapsTimestampsBetweenBars)
{
    const KLineList bars = makeBarsAt({100, 200, 300});
    const LumtraVisualAnchor anchor = LumtraVisualAnchor::atTime(GetParam().timestamp, GetParam().snap);
    EXPECT_EQ(anchor.resolveIndex(bars), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorResolutionTest,
    ::testing::Values(AnchorCase{"ExactLeft", 200, Snap::left, 1}, AnchorCase{"ExactRight", 200, Snap::right, 1},
                      AnchorCase{"ExactNearest", 200, Snap::nearest, 1}, AnchorCase{"ExactExact", 200, Snap::exact, 1},
                      AnchorCase{"BetweenLeft", 250, Snap::left, 1}, AnchorCase{"BetweenRight", 250, Snap::right, 2},
                      AnchorCase{"TieGoesEarlier", 250, Snap::nearest, 1},
                      AnchorCase{"BetweenExact", 250, Snap::exact, std::nullopt},
                      AnchorCase{"Closer", 260, Snap::nearest, 2}, AnchorCase{"BeforeLeft", 50, Snap::left, 0},
                      AnchorCase{"BeforeRight", 50, Snap::right, 0}, AnchorCase{"BeforeNearest", 50, Snap::nearest, 0},
                      AnchorCase{"AfterLeft", 400, Snap::left, 2}, AnchorCase{"AfterRight", 400, Snap::right, 2},
                      AnchorCase{"AfterNearest", 400, Snap::nearest, 2},
                      AnchorCase{"ExtremeTime", std::numeric_limits<qint64>::min(), Snap::nearest, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LumtraVisualAnchorTest, IndexIsUsedUncheckedAndEmptyAnchorsResolveToNothing)
{
    EXPECT_EQ(LumtraVisualAnchor::atIndex(7).resolveIndex(makeBarsAt({1, 2, 3})), 7);
    EXPECT_EQ(LumtraVisualAnchor::atIndex(7).resolveIndex({}), 7);
    EXPECT_FALSE(LumtraVisualAnchor{}.resolveIndex(makeBarsAt({1})));
    EXPECT_FALSE(LumtraVisualAnchor::atTime(1).resolveIndex({}));
}

TEST(LumtraVisualBarStyleTest, MergeLayersSingleStylesAndReplacesWithTrendOrTheme)
{
    LumtraVisualBarStyle trend;
    trend.colorMode = LumtraVisualBarColorMode::trend;
    trend.upColor = 0xFF00FF00;
    EXPECT_EQ(LumtraVisualBarStyle::base().merge(trend), trend);

    LumtraVisualBarStyle older;
    older.bodyColor = 0xFF0000FF;
    older.wickColor = 0xFFFFFFFF;
    LumtraVisualBarStyle newer;
    newer.bodyColor = 0xFFFF0000;
    const LumtraVisualBarStyle merged = older.merge(newer);
    EXPECT_EQ(merged.bodyColor, 0xFFFF0000u);
    EXPECT_EQ(merged.wickColor, 0xFFFFFFFFu);
    EXPECT_EQ(merged.colorMode, LumtraVisualBarColorMode::single);

    EXPECT_EQ(trend.merge(newer), newer);
}

TEST(LumtraVisualPaneTargetTest, EqualityComparesKindAndIndex)
{
    EXPECT_EQ(LumtraVisualPaneTarget::mainPane(), (LumtraVisualPaneTarget{LumtraVisualPaneKind::main, std::nullopt}));
    EXPECT_NE(LumtraVisualPaneTarget::indicator(0),
              (LumtraVisualPaneTarget{LumtraVisualPaneKind::indicator, std::nullopt}));
    EXPECT_EQ(LumtraVisualPaneTarget::indicator(2), LumtraVisualPaneTarget::indicator(2));
    EXPECT_NE(LumtraVisualPaneTarget::mainPane(), (LumtraVisualPaneTarget{LumtraVisualPaneKind::chart, std::nullopt}));
}

} // namespace
