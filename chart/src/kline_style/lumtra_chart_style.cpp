#include "chart/src/kline_style/lumtra_chart_style.h"

#include "chart/src/kline_style/chart_contrast.h"

#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/utils/math_utils.h"
#include "chart/src/utils/time_utils.h"

LumtraChartStyle::LumtraChartStyle(LumtraChartStyleOptions options) : m_options(std::move(options))
{
    if (!m_options.localizations)
        m_options.localizations = &LumtraChartEnLocalizations::instance();
    m_timeFormatter = m_options.timeFormatter ? m_options.timeFormatter : LumtraTimeFormatter(defaultTimeFormatter);
}

std::shared_ptr<LumtraChartStyle> LumtraChartStyle::copyWith(std::optional<ChartStyle> chartStyle,
                                                             std::optional<bool> showGrid) const
{
    LumtraChartStyleOptions options = m_options;
    if (chartStyle)
        options.chartStyle = *chartStyle;
    if (showGrid)
        options.showGrid = *showGrid;
    return std::make_shared<LumtraChartStyle>(std::move(options));
}

QString LumtraChartStyle::formatPrice(double value, std::optional<int> precision, bool fixedPrecision) const
{
    const int digits = precision.value_or(m_options.pricePrecision);
    if (fixedPrecision)
        return MathUtils::groupedDecimal(digits, value);
    return MathUtils::formatPrice(value, digits);
}

QString LumtraChartStyle::translatedLabel(const QString &key) const
{
    const LumtraChartLocalizations &texts = localizations();
    if (key == QLatin1String("open"))
        return texts.open();
    if (key == QLatin1String("high"))
        return texts.high();
    if (key == QLatin1String("low"))
        return texts.low();
    if (key == QLatin1String("close"))
        return texts.close();
    if (key == QLatin1String("volume"))
        return texts.volume();
    return key;
}

QString LumtraChartStyle::priceSourceLabel(const QString &key) const
{
    const LumtraChartLocalizations &texts = localizations();
    if (key == QLatin1String("open"))
        return texts.priceSourceOpen();
    if (key == QLatin1String("high"))
        return texts.priceSourceHigh();
    if (key == QLatin1String("low"))
        return texts.priceSourceLow();
    return texts.priceSourceClose();
}

QRgb LumtraChartStyle::readable(QRgb darkChartColor) const
{
    return ChartContrast::readableOn(darkChartColor, m_options.backgroundColor);
}
