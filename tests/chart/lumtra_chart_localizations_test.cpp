#include "tests/chart/chart_test_support.h"

#include "chart/src/core/lumtra_trade_line.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"

#include <gtest/gtest.h>

namespace {

const LumtraChartLocalizations &en = LumtraChartEnLocalizations::instance();
const LumtraChartLocalizations &zh = LumtraChartZhCnLocalizations::instance();

TEST(ChartLocalizationsTest, LocaleSelectsChineseForAnyZhLanguageCode)
{
    for (const char *name : {"zh_CN", "zh_TW", "zh_Hant", "ZH", "zh-Hans-CN"})
        EXPECT_EQ(&LumtraChartLocalizations::forLocaleName(name), &zh) << name;
    for (const char *name : {"en_US", "ja", "", "iw_IL", "zu"})
        EXPECT_EQ(&LumtraChartLocalizations::forLocaleName(name), &en) << name;
}

struct TextCase {
    QString (LumtraChartLocalizations::*getter)() const;
    const char *english;
    const char *chinese;
};

class ChartTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ChartTextTest, BothTablesHaveTheText)
{
    EXPECT_EQ((en.*GetParam().getter)(), QString::fromUtf8(GetParam().english));
    EXPECT_EQ((zh.*GetParam().getter)(), QString::fromUtf8(GetParam().chinese));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChartTextTest,
    ::testing::Values(TextCase{&LumtraChartLocalizations::loadingHistory, "Loading history...", "正在加载历史 K 线..."},
                      TextCase{&LumtraChartLocalizations::localTimeZoneLabel, "Local", "本地"},
                      TextCase{&LumtraChartLocalizations::amountHint, "0.0", "0.0"},
                      TextCase{&LumtraChartLocalizations::deleteAction, "Delete", "删除"},
                      TextCase{&LumtraChartLocalizations::priceSourceClose, "Close", "收盘价"},
                      TextCase{&LumtraChartLocalizations::lineStyleDotted, "Dotted line", "点线"},
                      TextCase{&LumtraChartLocalizations::marketProfileValueAreaColor, "TPO Value Area Color",
                               "TPO价值区域颜色"},
                      TextCase{&LumtraChartLocalizations::volumeProfileGraphBarsArea, "Bars + Area", "柱体 + 面积"}));

TEST(ChartLocalizationsTest, MonthNames)
{
    const QStringList english = en.monthShortNames();
    ASSERT_EQ(english.size(), 12);
    EXPECT_EQ(english.first(), "Jan");
    EXPECT_EQ(english.last(), "Dec");
    const QStringList chinese = zh.monthShortNames();
    ASSERT_EQ(chinese.size(), 12);
    EXPECT_EQ(chinese.first(), "1月");
    EXPECT_EQ(chinese.last(), "12月");
}

TEST(ChartLocalizationsTest, Operations)
{
    EXPECT_EQ(en.lineWidthValue(1), "1px");
    EXPECT_EQ(zh.lineWidthValue(2), "2px");
    EXPECT_EQ(en.chartPlaceholder("Render Error"), "Chart style: Render Error\n(Concrete painting logic is required)");
    EXPECT_EQ(zh.chartPlaceholder("渲染错误"), "图表样式: 渲染错误\n(需实现具体的绘制逻辑)");

    EXPECT_EQ(en.indicatorDisplayName("DonChian"), "Donchian");
    EXPECT_EQ(en.indicatorDisplayName("Donchian"), "Donchian");
    EXPECT_EQ(en.indicatorDisplayName("Volume"), "Volume");
    EXPECT_EQ(zh.indicatorDisplayName("Volume"), "成交量");
    EXPECT_EQ(zh.indicatorDisplayName("MA"), "MA");

    EXPECT_EQ(en.indicatorSubtitle("MACD"), "Moving Average Convergence Divergence");
    EXPECT_EQ(zh.indicatorSubtitle("KDJ"), "随机指标 KDJ");
    EXPECT_FALSE(en.indicatorSubtitle("Volume"));
    EXPECT_FALSE(zh.indicatorSubtitle("Volume"));
}

TEST(LumtraTradeLineTest, CopyWithReplacesOnlyWhatIsGiven)
{
    const LumtraTradeLine line({105.5, LumtraTradeLineType::stopLoss, "SL (Long)", " g1 ", 0xFFEF4444, 1.0,
                                LumtraTradeLineStrokeStyle::dashed, true, true, 0.8});
    const auto moved = line.copyWith(110.0);
    EXPECT_EQ(moved->price(), 110.0);
    EXPECT_EQ(moved->type(), LumtraTradeLineType::stopLoss);
    EXPECT_EQ(moved->label(), "SL (Long)");
    EXPECT_EQ(moved->groupKey(), " g1 ");
    EXPECT_EQ(moved->color(), 0xFFEF4444u);
    EXPECT_EQ(moved->strokeWidth(), 1.0);
    EXPECT_EQ(moved->strokeStyle(), LumtraTradeLineStrokeStyle::dashed);
    EXPECT_TRUE(moved->draggable());
    EXPECT_TRUE(moved->visible());
    EXPECT_EQ(moved->opacity(), 0.8);
    const auto hidden = line.copyWith(std::nullopt, false, 0.3);
    EXPECT_EQ(hidden->price(), 105.5);
    EXPECT_FALSE(hidden->visible());
    EXPECT_EQ(hidden->opacity(), 0.3);
}

TEST(LumtraTradeLineTest, PrefixesAndTextForms)
{
    const auto prefix = [](LumtraTradeLineType type, const LumtraChartLocalizations &texts) {
        LumtraTradeLine::Fields fields;
        fields.type = type;
        return LumtraTradeLine(fields).displayLabelPrefixWith(texts);
    };
    EXPECT_EQ(prefix(LumtraTradeLineType::entry, en), "Entry");
    EXPECT_EQ(prefix(LumtraTradeLineType::takeProfit, en), "TP");
    EXPECT_EQ(prefix(LumtraTradeLineType::stopLoss, en), "SL");
    EXPECT_EQ(prefix(LumtraTradeLineType::limitOrder, en), "Trigger");
    EXPECT_EQ(prefix(LumtraTradeLineType::takeProfit, zh), "止盈");
    EXPECT_EQ(prefix(LumtraTradeLineType::limitOrder, zh), "触发价");
    // An order line that names itself reads as what it is, never as a trigger.
    LumtraTradeLine::Fields named;
    named.type = LumtraTradeLineType::limitOrder;
    named.label = QStringLiteral(" Limit order(Long) ");
    EXPECT_EQ(LumtraTradeLine(named).displayLabelPrefixWith(en), "Limit order(Long)");
    EXPECT_EQ(lumtraTradeLineTypeText(LumtraTradeLineType::takeProfit), "LumtraTradeLineType.takeProfit");
    EXPECT_EQ(lumtraTradeLineStrokeStyleText(LumtraTradeLineStrokeStyle::dotted), "LumtraTradeLineStrokeStyle.dotted");
}

} // namespace
