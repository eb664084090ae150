#include "blueprint_core/indicators/blueprint_indicator_context.h"

#include "blueprint_core/services/blueprint_runtime_values.h"

#include <algorithm>

using namespace BlueprintIndicatorUtils;

double BlueprintIndicatorContext::doubleParam(const char *name, double fallback, double max, double min) const
{
    double value = parseDouble(params.value(QLatin1String(name)), fallback);
    if (value < min)
        value = min;
    if (value > max)
        value = max;
    return value;
}

qint64 BlueprintIndicatorContext::intParam(const char *name, qint64 fallback, qint64 max, qint64 min) const
{
    return std::clamp(parseInt(params.value(QLatin1String(name)), fallback), min, max);
}

Series BlueprintIndicatorContext::seriesInput() const
{
    return parseSeries(inputs.value(QStringLiteral("series")));
}

Series BlueprintIndicatorContext::stateSeries(const QString &key) const
{
    return readStateSeries(state, key);
}

Series BlueprintIndicatorContext::appendStateValue(const QString &key, double value) const
{
    Series series = stateSeries(key);
    series.append(value);
    if (series.size() > 400)
        series.remove(0, series.size() - 400);
    state.insert(key, BlueprintRuntimeValues::toCborArray(series));
    return series;
}
