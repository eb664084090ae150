#pragma once

#include "chart/src/core/kline_entity.h"

#include <QString>

// The price an indicator takes from each candle.
enum class PriceSource { close, open, high, low };

using MAInputSource = PriceSource;
using EMAInputSource = PriceSource;
using WMAInputSource = PriceSource;
using MACDInputSource = PriceSource;

inline double priceOf(const KLineEntity &bar, PriceSource source)
{
    switch (source) {
    case PriceSource::open:
        return bar.open;
    case PriceSource::high:
        return bar.high;
    case PriceSource::low:
        return bar.low;
    case PriceSource::close:
        break;
    }
    return bar.close;
}

// "MAInputSource.close" for the type name "MAInputSource".
inline QString priceSourceText(const QString &typeName, PriceSource source)
{
    static const char *const names[] = {"close", "open", "high", "low"};
    return typeName + u'.' + QLatin1String(names[int(source)]);
}
