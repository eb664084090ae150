#include "chart/src/interaction/chart_top_bar_model.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/utils/math_utils.h"

#include <algorithm>
#include <cmath>

QString ChartTopBarValues::closeWithChange() const
{
    return close + QStringLiteral(" (") + change + QStringLiteral(", ") + percent + u')';
}

ChartTopBarValues ChartTopBarValues::describe(const KLineList &candles, std::optional<int> crosshairIndex,
                                              const LumtraChartStyle &style)
{
    ChartTopBarValues values;
    values.valueColor = style.upColor();
    if (candles.isEmpty()) {
        const QString none = QStringLiteral("--");
        values.open = values.high = values.low = values.close = values.change = values.percent = none;
        return values;
    }
    const int last = int(candles.size()) - 1;
    const KLineEntity &bar = candles.at(std::clamp(crosshairIndex.value_or(last), 0, last));
    values.open = style.formatPrice(bar.open);
    values.high = style.formatPrice(bar.high);
    values.low = style.formatPrice(bar.low);
    values.close = style.formatPrice(bar.close);
    // A comparison with a NaN is false, so such a bar reads as falling.
    if (!(bar.close >= bar.open))
        values.valueColor = style.downColor();
    const double change = bar.close - bar.open;
    const double percent = bar.open != 0 ? change / bar.open * 100 : 0;
    const QString changeText = MathUtils::groupedDecimal(style.pricePrecision(), change);
    values.change = change >= 0 ? u'+' + changeText : changeText;
    values.percent = (percent >= 0 ? QStringLiteral("+") : QString()) + MathUtils::formatPercent(percent) + u'%';
    return values;
}

bool ChartTopBarContent::isBuilt() const
{
    if (paneMaximized)
        return false;
    return showDepthButton || showTradeButton || showSymbolTitle || showOhlc || hasTopRightOverlay;
}

bool ChartTopBarContent::hasVisibleContent() const
{
    if (paneMaximized)
        return false;
    return showDepthButton || showTradeButton || (showSymbolTitle && !symbolName.isEmpty()) || showOhlc
           || hasTopRightOverlay;
}

double ChartTopBarContent::estimatedHeight() const
{
    if (panelShown)
        return kPanelHeight;
    return hasTopRightOverlay ? kRowHeightWithOverlay : kRowHeight;
}

double ChartTopBarContent::resolvedHeight(double measured) const
{
    if (!hasVisibleContent())
        return 0;
    if (panelShown)
        return estimatedHeight();
    return std::max(estimatedHeight(), measured);
}

double ChartTopBarContent::topRightLimit(std::optional<double> bandWidth)
{
    if (!bandWidth || !std::isfinite(*bandWidth))
        return kMaxTopRightWidth;
    return std::min(*bandWidth / 2, kMaxTopRightWidth);
}
