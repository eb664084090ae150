#include "tests/chart/chart_test_support.h"

#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "chart/src/visuals/scene_json_reader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr qint64 kStart = 1735689600000; // 2025-01-01T00:00:00Z

KLineList minuteBars()
{
    KLineList bars;
    for (int i = 0; i < 10; ++i)
        bars.append({100, 101, 99, 100.5, 10, kStart + i * 60'000});
    return bars;
}

QVariantMap fixture(const char *name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/chart/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << name;
    return document.toVariant().toMap();
}

template <class Node>
const Node &nodeOf(const LumtraVisualScene &scene, qsizetype layer, qsizetype node)
{
    const auto *typed = visualNodeAs<Node>(*scene.layers.at(layer).nodes.at(node));
    if (!typed)
        throw std::runtime_error("node of another kind");
    return *typed;
}

LumtraVisualAnchor timeAnchor(qint64 time)
{
    return LumtraVisualAnchor::atTime(time);
}

class StrategySceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const SceneBuildResult result = BackTestChartVisualSceneBuilder::build(fixture("scene_strategy_run.json"),
                                                                               bars);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        scene = result.scene;
    }

    KLineList bars = minuteBars();
    LumtraVisualScenePtr scene;
};

TEST_F(StrategySceneTest, KeepsLayersInDocumentOrder)
{
    QStringList ids;
    for (const LumtraVisualLayer &layer : scene->layers)
        ids.append(layer.id);
    EXPECT_EQ(ids, QStringList({"background", "barColor", "fill", "plots", "hline", "box", "line", "shapes",
                                "orderPlots", "tables"}));
    EXPECT_EQ(scene->layers.at(3).label, "Plots");
    EXPECT_EQ(scene->layers.at(3).zIndex, 20);
}

TEST_F(StrategySceneTest, ReadsBackgroundBarColourAndFill)
{
    const auto &background = nodeOf<LumtraVisualBackgroundNode>(*scene, 0, 0);
    EXPECT_EQ(background.layer, LumtraVisualRenderLayer::background);
    ASSERT_EQ(background.spans.size(), 1);
    EXPECT_EQ(background.spans.first().color, 0x3322C55Eu);
    EXPECT_EQ(background.spans.first().end, timeAnchor(kStart + 120'000));

    const auto &barColor = nodeOf<LumtraVisualBarColorNode>(*scene, 1, 0);
    EXPECT_EQ(barColor.layer, LumtraVisualRenderLayer::overlay);
    ASSERT_EQ(barColor.points.size(), 2);
    EXPECT_EQ(barColor.points.at(0).style.bodyColor, 0xFFFFAA00u);
    EXPECT_EQ(barColor.points.at(0).style.wickColor, 0xFF112233u);
    EXPECT_EQ(barColor.points.at(1).style.colorMode, LumtraVisualBarColorMode::trend);
    EXPECT_EQ(barColor.points.at(1).style.downColor, 0xFFFF0000u);

    const auto &fill = nodeOf<LumtraVisualFillNode>(*scene, 2, 0);
    EXPECT_EQ(fill.layer, LumtraVisualRenderLayer::underlay);
    EXPECT_EQ(fill.color, 0x2038BDF8u);
    EXPECT_FALSE(fill.fillGaps);
    EXPECT_FALSE(fill.affectsBounds);
    EXPECT_FALSE(fill.fullWidth);
    ASSERT_EQ(fill.points.size(), 2);
    EXPECT_EQ(fill.points.at(1).upper, 102);
    EXPECT_EQ(fill.points.at(1).lower, 99);
}

TEST_F(StrategySceneTest, ReadsPlots)
{
    const auto &ema = nodeOf<LumtraVisualPlotNode>(*scene, 3, 0);
    EXPECT_EQ(ema.id, "node_ema");
    EXPECT_EQ(ema.pane, LumtraVisualPaneTarget::mainPane());
    EXPECT_EQ(ema.style, LumtraVisualPlotStyle::line);
    EXPECT_EQ(ema.color, 0xFFF59E0Bu);
    EXPECT_EQ(ema.lineWidth, 2);
    EXPECT_TRUE(ema.trackPrice);
    EXPECT_FALSE(ema.showLast);
    ASSERT_EQ(ema.points.size(), 3);
    EXPECT_EQ(ema.points.at(1).color, 0xFFFF0000u);
    EXPECT_FALSE(ema.points.at(0).color);
    EXPECT_EQ(ema.points.at(2).value, 100.75);

    const auto &rsi = nodeOf<LumtraVisualPlotNode>(*scene, 3, 1);
    EXPECT_EQ(rsi.pane, LumtraVisualPaneTarget::indicator(0));
    EXPECT_EQ(rsi.style, LumtraVisualPlotStyle::histogram);
    EXPECT_EQ(rsi.histBase, 50);
    EXPECT_EQ(rsi.showLast, 2);
    EXPECT_EQ(rsi.zIndex, 1);
}

TEST_F(StrategySceneTest, ReadsLevelsBoxesLinesAndTables)
{
    const auto &levels = nodeOf<LumtraVisualLevelNode>(*scene, 4, 0);
    ASSERT_EQ(levels.levels.size(), 2);
    EXPECT_EQ(levels.levels.at(0).label, "Overbought");
    EXPECT_EQ(levels.levels.at(0).strokeStyle, LumtraVisualStrokeStyle::dashed);
    EXPECT_EQ(levels.levels.at(0).color, 0x80EF4444u);
    EXPECT_TRUE(levels.levels.at(0).fullWidth);
    EXPECT_FALSE(levels.levels.at(1).label);
    EXPECT_EQ(levels.levels.at(1).strokeStyle, LumtraVisualStrokeStyle::dotted);
    EXPECT_EQ(levels.levels.at(1).color, 0xFF38BDF8u);
    EXPECT_FALSE(levels.levels.at(1).affectsBounds);
    EXPECT_FALSE(levels.levels.at(1).start);

    const auto &box = nodeOf<LumtraVisualBoxNode>(*scene, 5, 0).boxes.first();
    EXPECT_EQ(box.text, "Range");
    EXPECT_EQ(box.fillColor, 0x1A22C55Eu);
    EXPECT_EQ(box.borderWidth, 1.5);
    EXPECT_EQ(box.right, timeAnchor(kStart + 240'000));

    const auto &line = nodeOf<LumtraVisualLineNode>(*scene, 6, 0).lines.first();
    EXPECT_EQ(line.startValue, 99);
    EXPECT_EQ(line.endValue, 104);

    const auto &table = nodeOf<LumtraVisualTableNode>(*scene, 9, 0);
    EXPECT_EQ(table.layer, LumtraVisualRenderLayer::annotation);
    EXPECT_EQ(table.pane.kind, LumtraVisualPaneKind::chart);
    EXPECT_EQ(table.placement, LumtraVisualTablePlacement::bottomLeft);
    EXPECT_EQ(table.title, "Stats");
    EXPECT_EQ(table.backgroundColor, 0xCC000000u);
    ASSERT_EQ(table.rows.size(), 2);
    EXPECT_TRUE(table.rows.at(0).cells.at(0).emphasize);
    EXPECT_EQ(table.rows.at(0).cells.at(1).align, LumtraVisualTextAlign::end);
    EXPECT_EQ(table.rows.at(0).cells.at(1).textColor, 0xFF22C55Eu);
    EXPECT_EQ(table.rows.at(1).cells.at(1).text, "42");
    EXPECT_EQ(table.rows.at(1).cells.at(1).align, LumtraVisualTextAlign::center);
}

TEST_F(StrategySceneTest, StacksTheOrderMarkAboveTheShapeOnTheSameBar)
{
    const auto &shape = nodeOf<LumtraVisualTextShapeNode>(*scene, 7, 0).items.first();
    EXPECT_EQ(shape.shape, LumtraVisualTextShape::arrowUp);
    EXPECT_EQ(shape.yOffsetPx, 8);
    const auto &mark = nodeOf<LumtraVisualTextShapeNode>(*scene, 8, 0).items.first();
    EXPECT_EQ(mark.shape, LumtraVisualTextShape::icon);
    EXPECT_EQ(mark.iconName, "favorite_sharp");
    EXPECT_EQ(mark.rotationRadians, 0.5);
    // The arrow reaches 18 px from the bar; the icon (half extent 9) starts 5 px beyond.
    EXPECT_EQ(mark.yOffsetPx, 32);
}

TEST_F(StrategySceneTest, ControllerAnswersBoundsForTheConvertedScene)
{
    LumtraVisualController controller;
    controller.setScene(scene);
    EXPECT_EQ(controller.priceBoundsForVisibleRange(bars, 0, 10), (ChartBounds{104, 97}));
    const auto auxiliary = controller.auxiliaryBoundsForPane(bars, 0, 10, LumtraVisualPaneTarget::mainPane());
    ASSERT_TRUE(auxiliary);
    EXPECT_NEAR(auxiliary->max, 102.28, 1e-9);
    EXPECT_NEAR(auxiliary->min, 98.22, 1e-9);
    EXPECT_EQ(controller.boundsForVisibleRange(bars, 0, 10, LumtraVisualPaneTarget::indicator(0)),
              (ChartBounds{70, 38.8}));
    EXPECT_EQ(controller.requiredIndicatorPaneCount(), 1);
    EXPECT_EQ(controller.tables().size(), 1);
    const auto barStyles = controller.buildMainBarStyleMap(bars, 0, 10);
    EXPECT_EQ(barStyles.value(1).bodyColor, 0xFFFFAA00u);
    EXPECT_EQ(barStyles.value(2).colorMode, LumtraVisualBarColorMode::trend);
}

TEST(RuntimeSceneConverterTest, LenientDocumentFallsBackToDefaults)
{
    const SceneBuildResult result = BackTestChartVisualSceneBuilder::build(fixture("scene_lenient_values.json"),
                                                                           minuteBars());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const LumtraVisualScene &scene = *result.scene;
    ASSERT_EQ(scene.layers.size(), 2);
    const LumtraVisualLayer &layer = scene.layers.first();
    EXPECT_EQ(layer.id, "7");
    EXPECT_FALSE(layer.label);
    EXPECT_TRUE(layer.visible);
    EXPECT_EQ(layer.zIndex, 7);
    ASSERT_EQ(layer.nodes.size(), 8); // four nodes without a known kind are dropped

    const auto &plot = nodeOf<LumtraVisualPlotNode>(scene, 0, 0);
    EXPECT_EQ(plot.pane, LumtraVisualPaneTarget::indicator(3));
    EXPECT_TRUE(plot.visible);
    EXPECT_EQ(plot.zIndex, 7);
    EXPECT_EQ(plot.layer, LumtraVisualRenderLayer::background);
    EXPECT_EQ(plot.style, LumtraVisualPlotStyle::line);
    EXPECT_EQ(plot.color, 0xFF67E8F9u);
    EXPECT_EQ(plot.lineWidth, 2.5);
    EXPECT_FALSE(plot.showLast);
    EXPECT_TRUE(plot.trackPrice);
    ASSERT_EQ(plot.points.size(), 4);
    EXPECT_EQ(plot.points.at(0).anchor, LumtraVisualAnchor::atIndex(12));
    EXPECT_EQ(plot.points.at(0).value, 1.5);
    EXPECT_EQ(plot.points.at(1).anchor, LumtraVisualAnchor::atTime(12, LumtraVisualAnchorSnap::exact));
    EXPECT_EQ(plot.points.at(1).value, 0);
    EXPECT_EQ(plot.points.at(2).anchor, timeAnchor(0));
    EXPECT_EQ(plot.points.at(3).anchor, timeAnchor(0));

    const auto &stepped = nodeOf<LumtraVisualPlotNode>(scene, 0, 1);
    EXPECT_EQ(stepped.style, LumtraVisualPlotStyle::stepLine);
    EXPECT_EQ(stepped.showLast, 5);
    EXPECT_EQ(stepped.pane, LumtraVisualPaneTarget::indicator(0));
    EXPECT_EQ(stepped.zIndex, 0);

    const auto &area = nodeOf<LumtraVisualPlotNode>(scene, 0, 2);
    EXPECT_EQ(area.style, LumtraVisualPlotStyle::line);
    EXPECT_EQ(area.pane.kind, LumtraVisualPaneKind::chart);

    const auto &box = nodeOf<LumtraVisualBoxNode>(scene, 0, 3);
    EXPECT_EQ(box.pane, LumtraVisualPaneTarget::mainPane());
    EXPECT_EQ(box.boxes.first().left, LumtraVisualAnchor::atIndex(3));
    EXPECT_EQ(box.boxes.first().right, timeAnchor(0));
    EXPECT_EQ(box.boxes.first().right.resolveIndex(minuteBars()), 0);

    const auto &level = nodeOf<LumtraVisualLevelNode>(scene, 0, 4).levels.first();
    EXPECT_FALSE(level.start);
    EXPECT_FALSE(level.end);

    const auto &bars = nodeOf<LumtraVisualBarColorNode>(scene, 0, 5);
    EXPECT_EQ(bars.layer, LumtraVisualRenderLayer::overlay);
    EXPECT_EQ(bars.points.first().style, LumtraVisualBarStyle::base());

    const auto &table = nodeOf<LumtraVisualTableNode>(scene, 0, 6);
    EXPECT_EQ(table.layer, LumtraVisualRenderLayer::annotation);
    EXPECT_EQ(table.placement, LumtraVisualTablePlacement::topRight);
    EXPECT_EQ(table.rows.first().cells.first().text, "");
    EXPECT_EQ(table.rows.first().cells.first().align, LumtraVisualTextAlign::center);

    const auto &items = nodeOf<LumtraVisualTextShapeNode>(scene, 0, 7).items;
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items.at(0).shape, LumtraVisualTextShape::flag);
    EXPECT_EQ(items.at(1).shape, LumtraVisualTextShape::flag);
    EXPECT_EQ(items.at(2).shape, LumtraVisualTextShape::circle);
    EXPECT_EQ(items.at(3).shape, LumtraVisualTextShape::icon);
    EXPECT_EQ(items.at(3).iconName, "favorite_sharp");
    EXPECT_FALSE(items.at(2).iconName);
    EXPECT_EQ(items.at(4).color, 0xFF38BDF8u);
    EXPECT_EQ(items.at(5).color, 0x80FF0000u);

    EXPECT_TRUE(scene.layers.at(1).nodes.isEmpty());
}

TEST(RuntimeSceneConverterTest, ReadsDocumentsHeldAsQtJsonValues)
{
    const QJsonObject document = QJsonDocument::fromVariant(fixture("scene_strategy_run.json")).object();
    const QVariantMap wrapped{{"layers", QVariant::fromValue(document.value("layers").toArray())}};
    const SceneBuildResult result = BackTestChartVisualSceneBuilder::build(wrapped, minuteBars());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.scene->layers.size(), 10);
    EXPECT_EQ(nodeOf<LumtraVisualTextShapeNode>(*result.scene, 8, 0).items.first().yOffsetPx, 32);

    const QVariantMap jsonValues{
        {"layers",
         QVariant::fromValue(QJsonValue(QJsonArray{QJsonObject{{"zIndex", 3}, {"visible", QJsonValue::Null}}}))}};
    const SceneBuildResult values = BackTestChartVisualSceneBuilder::build(jsonValues, {});
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(values.scene->layers.first().zIndex, 3);
    EXPECT_TRUE(values.scene->layers.first().visible);
}

TEST(RuntimeSceneConverterTest, EmptyDocumentsGiveAnEmptyScene)
{
    for (const QVariantMap &document :
         {QVariantMap(), QVariantMap{{"layers", QVariant::fromValue(nullptr)}}, QVariantMap{{"other", 1}}}) {
        const SceneBuildResult result = BackTestChartVisualSceneBuilder::build(document, {});
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result.scene->layers.isEmpty());
    }
}

class MalformedSceneTest : public ::testing::TestWithParam<const char *> {};

TEST_P(MalformedSceneTest, FailsCleanly)
{
    const SceneBuildResult result = BackTestChartVisualSceneBuilder::build(fixture(GetParam()), minuteBars());
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MalformedSceneTest,
                         ::testing::Values("scene_malformed_points_map.json", "scene_malformed_anchor.json",
                                           "scene_malformed_bar_style.json", "scene_malformed_zindex_range.json",
                                           "scene_malformed_layers.json", "scene_malformed_anchor_value_range.json"));

QVariantMap documentWithNode(const QVariantMap &node)
{
    return {{"layers", QVariantList{QVariantMap{{"id", "l"}, {"nodes", QVariantList{node}}}}}};
}

TEST(RuntimeSceneConverterTest, NonFiniteIntegersFail)
{
    for (const double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        const QVariantMap zIndex{{"kind", "plot"}, {"zIndex", bad}};
        const QVariantMap showLast{{"kind", "fill"}, {"showLast", bad}};
        const QVariantMap anchor{{"kind", "textShape"},
                                 {"items", QVariantList{QVariantMap{{"anchor", QVariantMap{{"value", bad}}}}}}};
        for (const QVariantMap &node : {zIndex, showLast, anchor})
            EXPECT_FALSE(BackTestChartVisualSceneBuilder::build(documentWithNode(node), {}).ok());
    }
    const QVariantMap huge{{"kind", "plot"}, {"zIndex", QVariant::fromValue(std::numeric_limits<qulonglong>::max())}};
    EXPECT_FALSE(BackTestChartVisualSceneBuilder::build(documentWithNode(huge), {}).ok());
}

TEST(RuntimeSceneConverterTest, ListsTextsAndNodesAreCapped)
{
    QVariantList points;
    for (qsizetype i = 0; i < SceneJsonReader::kMaxListEntries + 5; ++i)
        points.append(QVariantMap{{"value", double(i)}});
    const QString longText(SceneJsonReader::kMaxTextLength * 3, u'x');
    const QVariantMap plot{{"kind", "plot"}, {"id", longText}, {"points", points}};
    SceneBuildResult result = BackTestChartVisualSceneBuilder::build(documentWithNode(plot), {});
    ASSERT_TRUE(result.ok());
    const auto &node = nodeOf<LumtraVisualPlotNode>(*result.scene, 0, 0);
    EXPECT_EQ(node.points.size(), SceneJsonReader::kMaxListEntries);
    EXPECT_EQ(node.id.size(), SceneJsonReader::kMaxTextLength);

    QVariantList nodes;
    for (qsizetype i = 0; i < BackTestChartVisualSceneBuilder::kMaxNodes + 1; ++i)
        nodes.append(QVariantMap{{"kind", "level"}});
    const QVariantList layers{QVariantMap{{"nodes", nodes}}, QVariantMap{{"nodes", nodes}}};
    result = BackTestChartVisualSceneBuilder::build({{"layers", layers}}, {});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.scene->layers.at(0).nodes.size(), BackTestChartVisualSceneBuilder::kMaxNodes);
    EXPECT_TRUE(result.scene->layers.at(1).nodes.isEmpty());
}

TEST(RuntimeSceneConverterTest, PixelSizesAreCappedOnReading)
{
    const double huge = 1e9;
    const QVariantMap line{{"lineWidth", huge}};
    const QVariantMap box{{"borderWidth", -huge}};
    const QVariantMap shape{{"size", huge}, {"borderWidth", std::nan("")}, {"yOffsetPx", -huge}};
    const QVariantMap nodes[] = {{{"kind", "plot"}, {"lineWidth", huge}},
                                 {{"kind", "level"}, {"levels", QVariantList{line}}},
                                 {{"kind", "line"}, {"lines", QVariantList{line}}},
                                 {{"kind", "box"}, {"boxes", QVariantList{box}}},
                                 {{"kind", "textShape"}, {"items", QVariantList{shape}}}};
    QVariantList list;
    for (const QVariantMap &node : nodes)
        list.append(node);
    const SceneBuildResult result =
        BackTestChartVisualSceneBuilder::build({{"layers", QVariantList{QVariantMap{{"nodes", list}}}}}, {});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(nodeOf<LumtraVisualPlotNode>(*result.scene, 0, 0).lineWidth, SceneJsonReader::kMaxLineWidth);
    EXPECT_EQ(nodeOf<LumtraVisualLevelNode>(*result.scene, 0, 1).levels.at(0).lineWidth,
              SceneJsonReader::kMaxLineWidth);
    EXPECT_EQ(nodeOf<LumtraVisualLineNode>(*result.scene, 0, 2).lines.at(0).lineWidth, SceneJsonReader::kMaxLineWidth);
    EXPECT_EQ(nodeOf<LumtraVisualBoxNode>(*result.scene, 0, 3).boxes.at(0).borderWidth, 0);
    const LumtraVisualTextShapeItem &item = nodeOf<LumtraVisualTextShapeNode>(*result.scene, 0, 4).items.at(0);
    EXPECT_EQ(item.size, SceneJsonReader::kMaxShapeSize);
    EXPECT_EQ(item.borderWidth, 0); // not a number: the default
    EXPECT_EQ(item.yOffsetPx, -SceneJsonReader::kMaxPixelOffset);
}

struct IntegerCase {
    const char *name;
    QVariant value;
    std::optional<qint64> expected; // none: the conversion fails
};

class IntegerReaderTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerReaderTest, ReadsLeniently)
{
    if (GetParam().expected)
        EXPECT_EQ(SceneJsonReader::integer(GetParam().value, -99), *GetParam().expected);
    else
        EXPECT_THROW(SceneJsonReader::integer(GetParam().value, -99), SceneJsonError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerReaderTest,
    ::testing::Values(IntegerCase{"Integer", QVariant(5), 5}, IntegerCase{"RealTruncated", QVariant(7.9), 7},
                      IntegerCase{"NegativeRealTowardZero", QVariant(-7.9), -7}, IntegerCase{"Text", QVariant("7"), 7},
                      IntegerCase{"TextSpaced", QVariant(" -12 "), -12}, IntegerCase{"Hex", QVariant("0x1F"), 31},
                      IntegerCase{"NegativeHex", QVariant("-0x10"), -16}, IntegerCase{"Plus", QVariant("+3"), 3},
                      IntegerCase{"DecimalText", QVariant("1.5"), -99}, IntegerCase{"Word", QVariant("abc"), -99},
                      IntegerCase{"Bool", QVariant(true), -99}, IntegerCase{"Missing", QVariant(), -99},
                      IntegerCase{"TextOverflow", QVariant("9223372036854775808"), -99},
                      IntegerCase{"TextMinimum", QVariant("-9223372036854775808"), std::numeric_limits<qint64>::min()},
                      IntegerCase{"RealOverflow", QVariant(1e19), std::nullopt},
                      IntegerCase{"RealAtLimit", QVariant(9223372036854775808.0), std::nullopt},
                      IntegerCase{"NotANumber", QVariant(std::nan("")), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct ColorCase {
    const char *text;
    std::optional<QRgb> expected;
};

class ColorReaderTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorReaderTest, ReadsSixOrEightHexDigits)
{
    EXPECT_EQ(SceneJsonReader::color(QVariant(QString::fromLatin1(GetParam().text))), GetParam().expected)
        << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorReaderTest,
                         ::testing::Values(ColorCase{"#FF0000", 0xFFFF0000}, ColorCase{"ff0000", 0xFFFF0000},
                                           ColorCase{"0xff0000", 0xFFFF0000}, ColorCase{" #80ff0000 ", 0x80FF0000},
                                           ColorCase{"0X#00ff00", 0xFF00FF00}, ColorCase{"red", std::nullopt},
                                           ColorCase{"#abc", std::nullopt}, ColorCase{"", std::nullopt},
                                           ColorCase{"#+1234567", std::nullopt},
                                           ColorCase{"#FF00000000", std::nullopt}));

struct FlagCase {
    QVariant value;
    bool expected;
};

class FlagReaderTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagReaderTest, ReadsBooleansNumbersAndTexts)
{
    EXPECT_EQ(SceneJsonReader::flag(GetParam().value, false), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagReaderTest,
                         ::testing::Values(FlagCase{QVariant(true), true}, FlagCase{QVariant(" TRUE "), true},
                                           FlagCase{QVariant(" 1 "), true}, FlagCase{QVariant(2), true},
                                           FlagCase{QVariant(0.0), false}, FlagCase{QVariant("no"), false},
                                           FlagCase{QVariant::fromValue(std::numeric_limits<qulonglong>::max()), true},
                                           FlagCase{QVariant(QVariantList{1}), false}));

} // namespace
