#include "tests/chart/chart_test_support.h"

#include "chart/src/visuals/text_shape_stacking.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Shape = LumtraVisualTextShape;

LumtraVisualTextShapeItem marker(double yOffsetPx, LumtraVisualAnchor anchor = LumtraVisualAnchor::atIndex(3),
                                 double value = 100, Shape shape = Shape::arrowUp, double size = 10)
{
    LumtraVisualTextShapeItem item;
    item.anchor = anchor;
    item.value = value;
    item.shape = shape;
    item.size = size;
    item.yOffsetPx = yOffsetPx;
    return item;
}

std::shared_ptr<LumtraVisualTextShapeNode> shapes(const char *id, QList<LumtraVisualTextShapeItem> items)
{
    auto node = std::make_shared<LumtraVisualTextShapeNode>();
    node->id = QString::fromLatin1(id);
    node->items = std::move(items);
    return node;
}

QList<LumtraVisualLayer> oneLayer(QList<LumtraVisualNodePtr> nodes)
{
    return {LumtraVisualLayer{QStringLiteral("shapes"), std::nullopt, true, 50, std::move(nodes)}};
}

QList<double> offsets(const QList<LumtraVisualLayer> &layers)
{
    QList<double> result;
    for (const LumtraVisualLayer &layer : layers) {
        for (const LumtraVisualNodePtr &node : layer.nodes) {
            if (const auto *textShapes = visualNodeAs<LumtraVisualTextShapeNode>(*node)) {
                for (const auto &item : textShapes->items)
                    result.append(item.yOffsetPx);
            }
        }
    }
    return result;
}

struct StackCase {
    const char *name;
    QList<std::pair<const char *, QList<LumtraVisualTextShapeItem>>> nodes;
    KLineList bars;
    QList<double> expected;
};

class TextShapeStackingTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(TextShapeStackingTest, PushesMarkersOfDifferentNodesApart)
{
    QList<LumtraVisualNodePtr> nodes;
    for (const auto &[id, items] : GetParam().nodes)
        nodes.append(shapes(id, items));
    EXPECT_EQ(offsets(TextShapeStacking::normalizeTextShapeScene(oneLayer(nodes), GetParam().bars)),
              GetParam().expected);
}

const KLineList kBars = makeBarsAt({100, 200, 300});

INSTANTIATE_TEST_SUITE_P(
    Cases, TextShapeStackingTest,
    ::testing::Values(
        StackCase{"SecondNodeMovesOut", {{"a", {marker(8)}}, {"b", {marker(8)}}}, kBars, {8, 33}},
        StackCase{"BlocksSortByIdOnTies", {{"b", {marker(8)}}, {"a", {marker(8)}}}, kBars, {33, 8}},
        StackCase{"OppositeDirectionsDoNotStack", {{"a", {marker(8)}}, {"b", {marker(-8)}}}, kBars, {8, -8}},
        StackCase{"UpwardStackGrowsUp", {{"a", {marker(-8)}}, {"b", {marker(-8)}}}, kBars, {-8, -33}},
        StackCase{"SameNodeIsOneBlock", {{"a", {marker(8), marker(8)}}}, kBars, {8, 8}},
        StackCase{"DifferentValuesDoNotStack",
                  {{"a", {marker(8, LumtraVisualAnchor::atIndex(3), 100)}},
                   {"b", {marker(8, LumtraVisualAnchor::atIndex(3), 100.5)}}},
                  kBars,
                  {8, 8}},
        StackCase{"ValuesEqualToSixDecimalsStack",
                  {{"a", {marker(8, LumtraVisualAnchor::atIndex(3), 100.0000001)}},
                   {"b", {marker(8, LumtraVisualAnchor::atIndex(3), 100.0000004)}}},
                  kBars,
                  {8, 33}},
        StackCase{"FarEnoughBlockKeepsItsOffset", {{"a", {marker(8)}}, {"b", {marker(40)}}}, kBars, {8, 40}},
        StackCase{"CloseBlockMovesOnlyAsFarAsNeeded", {{"a", {marker(8)}}, {"b", {marker(30)}}}, kBars, {8, 33}},
        StackCase{"TimesSnappingToOneBarStack",
                  {{"a", {marker(8, LumtraVisualAnchor::atTime(190))}},
                   {"b", {marker(8, LumtraVisualAnchor::atTime(210))}}},
                  kBars,
                  {8, 33}},
        StackCase{"WithoutBarsOnlyEqualTimesStack",
                  {{"a", {marker(8, LumtraVisualAnchor::atTime(190))}},
                   {"b", {marker(8, LumtraVisualAnchor::atTime(210))}},
                   {"c", {marker(8, LumtraVisualAnchor::atTime(210))}}},
                  KLineList(),
                  {8, 8, 33}},
        StackCase{"ExactMissTakesNoPart",
                  {{"a", {marker(8, LumtraVisualAnchor::atTime(200))}},
                   {"b", {marker(8, LumtraVisualAnchor::atTime(250, LumtraVisualAnchorSnap::exact))}}},
                  kBars,
                  {8, 8}},
        StackCase{"IndexAndTimeAnchorsNeverStack",
                  {{"a", {marker(8, LumtraVisualAnchor::atIndex(1))}},
                   {"b", {marker(8, LumtraVisualAnchor::atTime(200))}}},
                  kBars,
                  {8, 8}},
        StackCase{"WholeBlockMovesTogether",
                  {{"a",
                    {marker(8, LumtraVisualAnchor::atIndex(3), 100, Shape::text, 8),
                     marker(8, LumtraVisualAnchor::atIndex(3), 100, Shape::circle, 5)}},
                   {"b", {marker(8)}}},
                  kBars,
                  {27, 27, 8}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextShapeStackingExtremaTest, ExtremaPlacementStacksWhateverTheValue)
{
    auto low = marker(8, LumtraVisualAnchor::atIndex(3), 95);
    low.barExtremaPlacement = QStringLiteral(" Below ");
    auto other = marker(8, LumtraVisualAnchor::atIndex(3), 120);
    other.barExtremaPlacement = QStringLiteral("below");
    const auto layers = oneLayer({shapes("a", {low}), shapes("b", {other})});
    EXPECT_EQ(offsets(TextShapeStacking::normalizeTextShapeScene(layers, kBars)), QList<double>({8, 33}));
}

TEST(TextShapeStackingExtremaTest, InvisibleNodesAndLayersStillPushMarkersOut)
{
    auto hidden = shapes("a", {marker(8)});
    hidden->visible = false;
    QList<LumtraVisualLayer> layers = oneLayer({hidden});
    layers.append(LumtraVisualLayer{QStringLiteral("more"), std::nullopt, false, 0, {shapes("b", {marker(8)})}});
    EXPECT_EQ(offsets(TextShapeStacking::normalizeTextShapeScene(layers, kBars)), QList<double>({8, 33}));
}

TEST(TextShapeStackingExtremaTest, OtherNodesStayTheSameObjectsAndTextShapesAreRebuilt)
{
    auto plot = std::make_shared<LumtraVisualPlotNode>();
    auto textShapes = shapes("a", {marker(8)});
    const QList<LumtraVisualLayer> layers = oneLayer({plot, textShapes});
    const QList<LumtraVisualLayer> result = TextShapeStacking::normalizeTextShapeScene(layers, kBars);
    ASSERT_EQ(result.first().nodes.size(), 2);
    EXPECT_EQ(result.first().nodes.at(0), plot);
    EXPECT_NE(result.first().nodes.at(1), textShapes);
    EXPECT_EQ(result.first().zIndex, 50);
}

TEST(TextShapeStackingExtremaTest, NotANumberNeverBreaksTheOrdering)
{
    QList<LumtraVisualNodePtr> nodes;
    const double odd[] = {std::nan(""), -0.0, 0.0, std::numeric_limits<double>::infinity(), 8, std::nan("")};
    int id = 0;
    for (const double offset : odd) {
        for (const double size : {std::nan(""), 10.0}) {
            const QByteArray name = QByteArray::number(id++);
            nodes.append(
                shapes(name.constData(), {marker(offset, LumtraVisualAnchor::atIndex(3), 100, Shape::flag, size)}));
        }
    }
    const auto result = TextShapeStacking::normalizeTextShapeScene(oneLayer(nodes), kBars);
    EXPECT_EQ(offsets(result).size(), 12);
}

struct ExtentCase {
    Shape shape;
    double size;
    double expected;
};

class HalfExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(HalfExtentTest, EstimatesTheShapeSize)
{
    LumtraVisualTextShapeItem item;
    item.shape = GetParam().shape;
    item.size = GetParam().size;
    EXPECT_DOUBLE_EQ(TextShapeStacking::estimateTextShapeHalfExtentPx(item), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfExtentTest,
                         ::testing::Values(ExtentCase{Shape::circle, 10, 6}, ExtentCase{Shape::square, 5, 4},
                                           ExtentCase{Shape::diamond, 10, 8}, ExtentCase{Shape::flag, 12, 12},
                                           ExtentCase{Shape::labelDown, 2, 4}, ExtentCase{Shape::text, 20, 10},
                                           ExtentCase{Shape::icon, 10, 9}, ExtentCase{Shape::icon, 2, 4},
                                           ExtentCase{Shape::arrowUp, 0, 10}, ExtentCase{Shape::arrowUp, -3, 10}));

TEST(TextShapeAnchorSlotTest, KeysMarkersByIndexOrSnappedBarTime)
{
    EXPECT_EQ(TextShapeStacking::textShapeRenderedAnchorSlot(LumtraVisualAnchor::atIndex(9), kBars),
              (TextShapeAnchorSlot{"index", 9}));
    EXPECT_EQ(TextShapeStacking::textShapeRenderedAnchorSlot(LumtraVisualAnchor::atTime(240), kBars),
              (TextShapeAnchorSlot{"time", 200}));
    EXPECT_EQ(TextShapeStacking::textShapeRenderedAnchorSlot(LumtraVisualAnchor::atTime(240), {}),
              (TextShapeAnchorSlot{"time", 240}));
    EXPECT_FALSE(TextShapeStacking::textShapeRenderedAnchorSlot(LumtraVisualAnchor{}, kBars));
    EXPECT_FALSE(
        TextShapeStacking::textShapeRenderedAnchorSlot(LumtraVisualAnchor::atTime(240, LumtraVisualAnchorSnap::exact),
                                                       kBars));
}

} // namespace
