// Node instances, canvas groups and the JSON text form of blueprint values.

#include "strategy/model/blueprint_canvas_group.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_node_instance.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

QCborMap readMap(const char *json)
{
    return BlueprintJson::decode(QByteArray(json)).toMap();
}

QByteArray encode(const QCborMap &map)
{
    return BlueprintJson::encode(map);
}

TEST(BlueprintNodeInstanceTest, WritesItsKeysInOrderWithFloatCoordinates)
{
    const BlueprintNodeInstance node(QStringLiteral("n1"), QStringLiteral("event.on_bar"), QPointF(12.5, -40),
                                     QStringLiteral("hi"));
    EXPECT_EQ(encode(node.toJson()),
              R"({"id":"n1","schemaId":"event.on_bar","position":{"dx":12.5,"dy":-40.0},"note":"hi","params":{}})");
}

TEST(BlueprintNodeInstanceTest, RoundTripsThroughJsonText)
{
    QCborMap params;
    params.insert(QStringLiteral("zIndex"), 20);
    params.insert(QStringLiteral("lineWidth"), 1.0);
    params.insert(QStringLiteral("pane"), QStringLiteral("main"));
    params.insert(QStringLiteral("__variableKeys"), QCborArray{"a", "v27"});
    params.insert(QStringLiteral("rightConst"), QString());
    params.insert(QStringLiteral("nothing"), QCborValue(nullptr));
    const BlueprintNodeInstance node(QStringLiteral("n7"), QStringLiteral("chart.plots"), QPointF(3, 4), {}, params);

    const QByteArray text = encode(node.toJson());
    const BlueprintNodeInstance back = BlueprintNodeInstance::fromJson(readMap(text.constData()));
    EXPECT_EQ(back, node);
    EXPECT_EQ(encode(back.toJson()), text);
    EXPECT_TRUE(back.params().value(QStringLiteral("zIndex")).isInteger());
    EXPECT_TRUE(back.params().value(QStringLiteral("lineWidth")).isDouble());
}

TEST(BlueprintNodeInstanceTest, ReadsLenientlyButRejectsWrongKinds)
{
    const BlueprintNodeInstance sparse = BlueprintNodeInstance::fromJson(readMap(R"({"id":42,"note":null})"));
    EXPECT_EQ(sparse.id(), QStringLiteral("42"));
    EXPECT_EQ(sparse.schemaId(), QString());
    EXPECT_EQ(sparse.position(), QPointF(0, 0));
    EXPECT_TRUE(sparse.params().isEmpty());
    EXPECT_EQ(BlueprintNodeInstance::fromJson(readMap(R"({"position":{"dy":2}})")).position(), QPointF(0, 2));

    for (const char *json : {R"({"position":{"dx":"12"}})", R"({"position":[1,2]})", R"({"params":"x"})"})
        EXPECT_THROW(BlueprintNodeInstance::fromJson(readMap(json)), BlueprintJsonTypeError) << json;
}

TEST(BlueprintNodeInstanceTest, CopyWithKeepsTheIdAndOmittedFields)
{
    const BlueprintNodeInstance node(QStringLiteral("n1"), QStringLiteral("tool.add"), QPointF(1, 2),
                                     QStringLiteral("x"));
    const BlueprintNodeInstance moved = node.copyWith({.position = QPointF(5, 6)});
    EXPECT_EQ(moved.id(), node.id());
    EXPECT_EQ(moved.schemaId(), node.schemaId());
    EXPECT_EQ(moved.note(), node.note());
    EXPECT_EQ(moved.position(), QPointF(5, 6));
}

TEST(BlueprintCanvasGroupTest, EmptyMapReadsAsDefaults)
{
    const BlueprintCanvasGroup group = BlueprintCanvasGroup::fromJson({});
    EXPECT_EQ(group.id(), QString());
    EXPECT_EQ(group.title(), QStringLiteral("未命名区块"));
    EXPECT_EQ(group.color(), QStringLiteral("#2F80ED"));
    EXPECT_FALSE(group.frameRect());
    EXPECT_EQ(encode(group.toJson()),
              R"({"id":"","title":"未命名区块","color":"#2F80ED","collapsed":false,"composite":false,)"
              R"("paddingLeft":20.0,"paddingTop":42.0,"paddingRight":20.0,"paddingBottom":20.0,)"
              R"("frameLeft":null,"frameTop":null,"frameWidth":null,"frameHeight":null,"nodeIds":[]})");
}

TEST(BlueprintCanvasGroupTest, ReadsValuesByTheirKind)
{
    const BlueprintCanvasGroup group = BlueprintCanvasGroup::fromJson(
        readMap(R"({"id":7,"title":"","collapsed":"true","composite":true,"paddingTop":30,)"
                R"("nodeIds":[" n1 ","","  ",5,"n2","n2"],"frameLeft":1.5})"));
    EXPECT_EQ(group.id(), QStringLiteral("7"));
    EXPECT_EQ(group.title(), QString()) << "an empty title stays empty";
    EXPECT_FALSE(group.collapsed());
    EXPECT_TRUE(group.composite());
    EXPECT_EQ(group.nodeIds(), (QStringList{" n1 ", "5", "n2", "n2"}));
    EXPECT_EQ(group.frameLeft(), 1.5);
    EXPECT_FALSE(group.frameTop());
    const QCborMap json = group.toJson();
    EXPECT_TRUE(json.value(QStringLiteral("paddingTop")).isDouble());
    EXPECT_EQ(json.value(QStringLiteral("paddingTop")).toDouble(), 30.0);
    EXPECT_EQ(BlueprintCanvasGroup::fromJson(json), group);
}

TEST(BlueprintCanvasGroupTest, RejectsWrongContainerOrNumberKinds)
{
    for (const char *json : {R"({"nodeIds":"n1"})", R"({"paddingLeft":"20"})", R"({"frameWidth":true})"})
        EXPECT_THROW(BlueprintCanvasGroup::fromJson(readMap(json)), BlueprintJsonTypeError) << json;
}

TEST(BlueprintCanvasGroupTest, FrameRectNeedsAllFourValuesAndAPositiveSize)
{
    struct Case {
        std::optional<double> left, top, width, height;
        std::optional<QRectF> rect;
    };
    const std::vector<Case> cases = {
        {10, 20, 300, 200, QRectF(QPointF(10, 20), QPointF(310, 220))},
        {10, 20, 300, 0, std::nullopt},
        {10, 20, -5, 100, std::nullopt},
        {10, std::nullopt, 300, 200, std::nullopt},
        {10, 20, std::nan(""), 200, std::nullopt},
    };
    for (const Case &c : cases) {
        BlueprintCanvasGroup::Options options;
        options.frameLeft = c.left;
        options.frameTop = c.top;
        options.frameWidth = c.width;
        options.frameHeight = c.height;
        const BlueprintCanvasGroup group(QStringLiteral("g"), QStringLiteral("t"), QStringLiteral("#fff"), {}, options);
        EXPECT_EQ(group.frameRect(), c.rect);
    }
}

TEST(BlueprintCanvasGroupTest, CopyWithReplacesOnlyGivenValues)
{
    BlueprintCanvasGroup::Options options;
    options.frameLeft = 1;
    options.frameTop = 2;
    options.frameWidth = 3;
    options.frameHeight = 4;
    const BlueprintCanvasGroup group(QStringLiteral("g1"), QStringLiteral("Old"), QStringLiteral("#2F80ED"),
                                     {QStringLiteral("a"), QStringLiteral("b")}, options);
    const BlueprintCanvasGroup renamed = group.copyWith({.title = QStringLiteral("New")});
    EXPECT_EQ(renamed.id(), QStringLiteral("g1"));
    EXPECT_EQ(renamed.title(), QStringLiteral("New"));
    EXPECT_EQ(renamed.frameRect(), group.frameRect());
    EXPECT_EQ(renamed.nodeIds(), group.nodeIds());

    const BlueprintCanvasGroup moved = group.copyWith({.frameLeft = 50, .nodeIds = QStringList{"c"}});
    EXPECT_EQ(moved.frameLeft(), 50);
    EXPECT_EQ(moved.frameTop(), 2);
    EXPECT_EQ(moved.nodeIds(), QStringList{"c"});
}

TEST(BlueprintJsonTest, DecodeKeepsKeyOrderAndNumberKinds)
{
    const QByteArray text =
        R"({"z":1,"a":1.0,"m":[true,false,null,"x\"y\\\n\u00e9😀"],"e":1e3,"n":-0.5,"big":12345678901234567890})";
    const QCborMap map = BlueprintJson::decode(text).toMap();
    QStringList keys;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        keys << it.key().toString();
    EXPECT_EQ(keys, (QStringList{"z", "a", "m", "e", "n", "big"}));
    EXPECT_TRUE(map.value(QStringLiteral("z")).isInteger());
    EXPECT_TRUE(map.value(QStringLiteral("a")).isDouble());
    EXPECT_TRUE(map.value(QStringLiteral("e")).isDouble());
    EXPECT_TRUE(map.value(QStringLiteral("big")).isDouble()) << "too large for 64 bits";
    EXPECT_EQ(map.value(QStringLiteral("m")).toArray().at(3).toString(), QStringLiteral("x\"y\\\né😀"));
    EXPECT_EQ(
        BlueprintJson::encode(map).toStdString(),
        std::string(
            R"({"z":1,"a":1.0,"m":[true,false,null,"x\"y\\\né😀"],"e":1000.0,"n":-0.5,"big":12345678901234567000.0})"));
}

TEST(BlueprintJsonTest, DecodeRejectsMalformedText)
{
    for (const char *json : {"", "{", R"({"a":})", "[1,]", "tru", R"({"a":1}x)", R"("\q")", "01x", "-"})
        EXPECT_THROW(BlueprintJson::decode(QByteArray(json)), BlueprintJsonTypeError) << json;
}

TEST(BlueprintJsonTest, TextFormOfScalars)
{
    EXPECT_EQ(BlueprintJson::text(QCborValue(7)), QStringLiteral("7"));
    EXPECT_EQ(BlueprintJson::text(QCborValue(2.0)), QStringLiteral("2.0"));
    EXPECT_EQ(BlueprintJson::text(QCborValue(0.1)), QStringLiteral("0.1"));
    EXPECT_EQ(BlueprintJson::text(QCborValue(true)), QStringLiteral("true"));
    EXPECT_EQ(BlueprintJson::text(QCborValue(nullptr)), QString());
    EXPECT_EQ(BlueprintJson::text(QCborValue()), QString());
    EXPECT_EQ(BlueprintJson::encode(QCborValue(std::nan(""))), QByteArray("null"));
    EXPECT_EQ(BlueprintJson::encode(QCborValue(QStringLiteral("\x01"))), QByteArray(R"("\u0001")"));
}

// Telling equal texts apart without writing them gives what comparing the
// written texts gives, also where unequal values read alike (NaN and null,
// a lone surrogate and its replacement) and alike values are of two kinds.
TEST(BlueprintJsonTest, EncodesEqualAgreesWithTheTexts)
{
    const QCborValue nan(std::nan(""));
    const QCborMap point{{QStringLiteral("anchor"), QCborMap{{QStringLiteral("time"), 60000}}},
                         {QStringLiteral("value"), 1.5}};
    const QCborMap later{{QStringLiteral("anchor"), QCborMap{{QStringLiteral("time"), 120000}}},
                         {QStringLiteral("value"), 1.5}};
    const QString lone = QString(QChar(0xD800));
    const std::vector<std::pair<QCborValue, QCborValue>> pairs = {
        {QCborValue(1), QCborValue(1)},
        {QCborValue(1), QCborValue(1.0)},
        {QCborValue(0.0), QCborValue(-0.0)},
        {QCborValue(2.5), QCborValue(2.5)},
        {nan, QCborValue(QCborValue::Null)},
        {nan, QCborValue()},
        {QCborValue(std::numeric_limits<double>::infinity()), QCborValue(QCborValue::Null)},
        {QCborValue(QStringLiteral("a")), QCborValue(QStringLiteral("a"))},
        {QCborValue(QStringLiteral("1")), QCborValue(1)},
        {QCborValue(lone), QCborValue(QString(QChar(0xDC00)))},
        {QCborValue(true), QCborValue(QStringLiteral("true"))},
        {point, point},
        {point, later},
        {QCborArray{point, later}, QCborArray{point, later}},
        {QCborArray{point, later}, QCborArray{point}},
        {QCborArray{point, later}, QCborArray{later, point}},
        {QCborArray{1, nan}, QCborArray{1, QCborValue(QCborValue::Null)}},
        {QCborArray{}, QCborMap{}},
        {QCborArray{}, QCborValue(QCborValue::Null)},
        {QCborMap{{QStringLiteral("a"), 1}}, QCborMap{{QStringLiteral("b"), 1}}},
        {QCborMap{{1, 1}}, QCborMap{{QStringLiteral("1"), 1}}},
        {QCborMap{{lone, 1}}, QCborMap{{QString(QChar(0xDC00)), 1}}},
        {QCborMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}},
         QCborMap{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}}},
    };
    for (const auto &[a, b] : pairs) {
        const bool texts = BlueprintJson::encode(a) == BlueprintJson::encode(b);
        EXPECT_EQ(BlueprintJson::encodesEqual(a, b), texts)
            << BlueprintJson::encode(a).toStdString() << " vs " << BlueprintJson::encode(b).toStdString();
        EXPECT_EQ(BlueprintJson::encodesEqual(b, a), texts);
    }
}

} // namespace
