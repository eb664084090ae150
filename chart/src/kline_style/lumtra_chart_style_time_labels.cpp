#include "chart/src/kline_style/lumtra_chart_style.h"

#include "chart/src/core/lumtra_time_label_context.h"
#include "chart/src/utils/time_utils.h"

QString LumtraChartStyle::formatTimeAxisLabel(const LumtraTimeLabelContext &context) const
{
    if (m_options.timeAxisLabelFormatter)
        return m_options.timeAxisLabelFormatter(context);
    if (m_options.timeFormatter)
        return m_options.timeFormatter(context.timestamp());
    return TimeUtils::defaultAxisLabel(context, localizations());
}

QString LumtraChartStyle::formatCrosshairTimeLabel(const LumtraTimeLabelContext &context) const
{
    if (m_options.crosshairTimeFormatter)
        return m_options.crosshairTimeFormatter(context);
    return TimeUtils::defaultCrosshairLabel(context.timestamp(), context.intervalMs());
}
