// The texts beside the parameter editors: pure functions, checked as tables.
#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "ui/pages/blueprint/panels/blueprint_param_help.h"

#include <gtest/gtest.h>

namespace {

BlueprintParamSchema param(const QString &key, BlueprintParamType type, const QString &description = {},
                           const QString &label = QStringLiteral("Length"))
{
    BlueprintParamSchema schema;
    schema.key = key;
    schema.label = label;
    schema.type = type;
    schema.description = description;
    return schema;
}

class BlueprintParamTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

TEST_F(BlueprintParamTextsTest, HelpLineJoinsDescriptionAndOptionNote)
{
    using T = BlueprintParamType;
    struct Case {
        const char *name;
        BlueprintParamSchema param;
        QString value;
        QString expected;
    };
    const QString paneGeneric = QStringLiteral(
        "Specify drawing to the main pane, volume pane, or an independent indicator pane.");
    const QString shapeGeneric = QStringLiteral("Select the shape marker to draw on the chart.");
    const Case cases[] = {
        {"blank description takes the generic one", param("period", T::integer, "   "), "14",
         "Enter a value for Length."},
        {"pane with a known value", param("pane", T::select), "indicator:1",
         paneGeneric + " Current: Show in indicator pane 2."},
        {"pane with its own description", param("Pane", T::select, " Where it draws "), "main",
         "Where it draws Current: Show on the main price pane."},
        {"pane with an unknown value", param("pane", T::select), "indicator:7", paneGeneric},
        {"layer values compare exactly", param("layer", T::select), " overlay",
         "Controls whether visual elements are drawn on the background, underlay, overlay, or annotation layer."},
        {"layer note", param("layer", T::select, "Layer."), "annotation",
         "Layer. Current: Draw on the top layer, suitable for text, tips, and emphasized markers."},
        {"shape with a glyph", param("shape", T::select), "triangleUp",
         shapeGeneric + " Current: Current shape preview: ▲"},
        {"shape icon without a glyph", param("shape", T::select), "close_sharp", shapeGeneric},
        {"colour text param", param("lineColor", T::text), "#FF00FF00",
         "Supports hexadecimal color values and can also use the color picker."},
        {"colour key on a select param", param("lineColor", T::select, {}, "Line colour"), "", "Select Line colour."},
        {"colour by a Chinese label", param("stroke", T::text, {}, " 线条颜色 "), "",
         "Supports hexadecimal color values and can also use the color picker."},
        {"switch", param("enabled", T::boolType), "true", "Enable or disable Length."},
        {"plain text", param("title", T::text), "", "Enter content for Length."},
        {"bars ago by key in any case", param(" BarsAgo ", T::integer), "1",
         "Offset bars backward relative to the current K-line. 0 means the current bar."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveBlueprintParamHelpText(c.param, c.value), c.expected) << c.name;
}

TEST_F(BlueprintParamTextsTest, OptionLabelsAndDisplayTexts)
{
    using T = BlueprintParamType;
    EXPECT_EQ(resolveBlueprintOptionDisplayText(param("shape", T::select), "triangleUp"), "triangleUp ▲");
    EXPECT_EQ(resolveBlueprintOptionDisplayText(param("shape", T::select), "close_sharp"), "close_sharp");
    EXPECT_EQ(resolveBlueprintOptionDisplayText(param("orderType", T::select), "market"), "Market");
    EXPECT_EQ(resolveBlueprintOptionDisplayText(param("orderType", T::select), "limit"), "Limit");
    EXPECT_EQ(resolveBlueprintOptionDisplayText(param("qtyMode", T::select), "percent"), "Percent");
    EXPECT_EQ(resolveBlueprintOptionDisplayText(param("side", T::select), " long "), "long");
    EXPECT_EQ(resolveBlueprintShapeGlyph("flag"), "⚑");
    EXPECT_EQ(resolveBlueprintShapeGlyph("Flag"), "");

    struct Case {
        BlueprintParamType type;
        QCborValue value;
        QString expected;
    };
    const Case cases[] = {
        {T::integer, QCborValue(5), "5"},
        {T::number, QCborValue(2.50), "2.5"},
        {T::number, QCborValue(1e-7), "0.0000001"},
        {T::number, QCborValue(QStringLiteral("abc ")), "abc"},
        {T::number, QCborValue(QStringLiteral("1.500")), "1.5"},
        {T::number, QCborValue(QCborValue::Null), ""},
        {T::boolType, QCborValue(true), "true"},
        {T::text, QCborValue(QStringLiteral(" as typed ")), " as typed "},
        {T::select, QCborValue(QStringLiteral("limit")), "limit"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatBlueprintParamDisplayText(param("p", c.type), c.value), c.expected) << c.expected.toStdString();
    EXPECT_EQ(trimBlueprintTrailingZeros("1.0e10"), "1.0e10");
    EXPECT_EQ(trimBlueprintTrailingZeros("100"), "100");
    EXPECT_EQ(trimBlueprintTrailingZeros("3."), "3");
    EXPECT_EQ(formatMountColorValue(0x0000ff00u), "#0000FF00");
    EXPECT_EQ(formatMountColorValue(0xFFFF5714u), "#FFFF5714");
}

TEST_F(BlueprintParamTextsTest, TextsFollowTheLanguage)
{
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const QString help = resolveBlueprintParamHelpText(param("pane", BlueprintParamType::select), "indicator:1");
    EXPECT_TRUE(help.contains(QStringLiteral("指标窗格 2"))) << help.toStdString();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

} // namespace
