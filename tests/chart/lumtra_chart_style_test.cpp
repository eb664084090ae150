#include "tests/chart/chart_test_support.h"

#include "chart/src/core/lumtra_time_label_context.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"

#include <gtest/gtest.h>

namespace {

TEST(LumtraChartStyleTest, DefaultsMatchTheChartSettings)
{
    const LumtraChartStyle style;
    EXPECT_EQ(style.baseColor(), 0xFFFF5714u);
    EXPECT_EQ(style.backgroundColor(), 0x00000000u);
    EXPECT_EQ(style.upColor(), 0xFF34CE81u);
    EXPECT_EQ(style.downColor(), 0xFFE02D2Du);
    EXPECT_EQ(style.gridColor(), 0xFF5F5C5Cu);
    EXPECT_EQ(style.axisTextColor(), 0x6AFFFFFFu);
    EXPECT_EQ(style.entryTradeLineColor(), 0xFF38BDF8u);
    EXPECT_EQ(style.takeProfitTradeLineColor(), 0xFF22C55Eu);
    EXPECT_EQ(style.stopLossTradeLineColor(), 0xFFEF4444u);
    EXPECT_EQ(style.limitOrderTradeLineColor(), 0xFFF59E0Bu);
    EXPECT_TRUE(style.showPriceAxis());
    EXPECT_EQ(style.priceAxisAlignment(), PriceAxisAlignment::right);
    EXPECT_EQ(style.priceAxisWidth(), 60);
    EXPECT_EQ(style.pricePrecision(), 2);
    EXPECT_TRUE(style.showTimeAxis());
    EXPECT_EQ(style.chartStyle(), ChartStyle::candles);
    EXPECT_TRUE(style.hasDefaultTimeFormatter());
    EXPECT_FALSE(style.timeAxisLabelFormatter());
    EXPECT_FALSE(style.crosshairTimeFormatter());
    EXPECT_TRUE(style.showGrid());
    EXPECT_TRUE(style.showCurrentPrice());
    EXPECT_EQ(&style.localizations(), &LumtraChartEnLocalizations::instance());
    EXPECT_EQ(style.timeFormat(), LumtraTimeFormat());
}

TEST(LumtraChartStyleTest, CopyWithKeepsEverythingElseIncludingTheWidenedAxis)
{
    LumtraChartStyleOptions options;
    options.localizations = &LumtraChartZhCnLocalizations::instance();
    options.pricePrecision = 4;
    options.crosshairTimeFormatter = [](const LumtraTimeLabelContext &) { return QStringLiteral("hook"); };
    LumtraChartStyle style(options);
    style.setPriceAxisWidth(84);

    const auto same = style.copyWith();
    EXPECT_NE(same.get(), &style);
    EXPECT_EQ(same->priceAxisWidth(), 84);
    EXPECT_EQ(same->chartStyle(), ChartStyle::candles);

    const auto changed = style.copyWith(ChartStyle::area, false);
    EXPECT_EQ(changed->chartStyle(), ChartStyle::area);
    EXPECT_FALSE(changed->showGrid());
    EXPECT_EQ(changed->pricePrecision(), 4);
    EXPECT_EQ(&changed->localizations(), &LumtraChartZhCnLocalizations::instance());
    const LumtraTimeLabelContext context(0, 60'000, LumtraTimeAxisUnit::minute, true);
    EXPECT_EQ(changed->formatCrosshairTimeLabel(context), "hook");
}

TEST(LumtraChartStyleTest, FormatPrice)
{
    const LumtraChartStyle style;
    EXPECT_EQ(style.formatPrice(0.000123), "0.000123");
    EXPECT_EQ(style.formatPrice(0.000123, std::nullopt, true), "0.00");
    EXPECT_EQ(style.formatPrice(1e21), "1,000,000,000,000,000,000,000.00");
    EXPECT_EQ(style.formatPrice(-1234.5), "-1,234.50");
    EXPECT_EQ(style.formatPrice(1.5, 4, true), "1.5000");
}

TEST(LumtraChartStyleTest, TranslatedLabelsAreCaseSensitive)
{
    const LumtraChartStyle english;
    LumtraChartStyleOptions options;
    options.localizations = &LumtraChartZhCnLocalizations::instance();
    const LumtraChartStyle chinese(options);

    EXPECT_EQ(english.translatedLabel("open"), "O");
    EXPECT_EQ(english.translatedLabel("volume"), "Volume");
    EXPECT_EQ(english.translatedLabel("Open"), "Open");
    EXPECT_EQ(chinese.translatedLabel("close"), "收");
    EXPECT_EQ(chinese.translatedLabel("high"), "高");
    EXPECT_EQ(english.priceSourceLabel("high"), "High");
    EXPECT_EQ(english.priceSourceLabel(""), "Close");
    EXPECT_EQ(english.priceSourceLabel("hl2"), "Close");
    EXPECT_EQ(chinese.priceSourceLabel("low"), "最低价");
}

TEST(LumtraChartStyleTest, TimeAxisLabelHooksTakePrecedence)
{
    const LumtraTimeLabelContext context(QDateTime(QDate(2025, 3, 9), QTime(9, 5)).toMSecsSinceEpoch(), 60'000,
                                         LumtraTimeAxisUnit::minute, false);
    EXPECT_EQ(LumtraChartStyle().formatTimeAxisLabel(context), "09:05");

    LumtraChartStyleOptions options;
    options.timeFormatter = [](qint64) { return QStringLiteral("formatter"); };
    EXPECT_EQ(LumtraChartStyle(options).formatTimeAxisLabel(context), "formatter");

    options.timeAxisLabelFormatter = [](const LumtraTimeLabelContext &c) {
        return QStringLiteral("axis ") + QString::number(c.intervalMs());
    };
    EXPECT_EQ(LumtraChartStyle(options).formatTimeAxisLabel(context), "axis 60000");
    // The crosshair ignores the plain time formatter.
    EXPECT_EQ(LumtraChartStyle(options).formatCrosshairTimeLabel(context), "2025-03-09 09:05");
}

TEST(ChartStyleTest, NamesAndRenderers)
{
    EXPECT_EQ(chartStyleName(ChartStyle::hollowCandles), "hollowCandles");
    EXPECT_EQ(chartStyleText(ChartStyle::hlcArea), "ChartStyle.hlcArea");
    EXPECT_EQ(chartStyleFromName("kagi"), ChartStyle::kagi);
    EXPECT_FALSE(chartStyleFromName("Candles"));
    EXPECT_TRUE(chartStyleHasRenderer(ChartStyle::baseline));
    EXPECT_FALSE(chartStyleHasRenderer(ChartStyle::columns));
    EXPECT_EQ(priceAxisAlignmentText(PriceAxisAlignment::none), "PriceAxisAlignment.none");
}

} // namespace
