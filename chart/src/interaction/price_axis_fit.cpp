#include "chart/src/interaction/price_axis_fit.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/utils/math_utils.h"

#include <QHashFunctions>

#include <algorithm>
#include <charconv>
#include <cmath>

PriceAxisWidthTracker::PriceAxisWidthTracker(TextMeasurer measure) : m_measure(std::move(measure)) {}

void PriceAxisWidthTracker::apply(const KLineList &candles, double currentPrice, LumtraChartStyle &style)
{
    if (!style.showPriceAxis() || style.priceAxisAlignment() == PriceAxisAlignment::none || candles.isEmpty())
        return;
    ensureBounds(candles);
    if (!m_min || !m_max || std::isnan(*m_min) || std::isnan(*m_max))
        return;
    const double values[] = {std::min(*m_min, currentPrice), std::max(*m_max, currentPrice), currentPrice};
    int decimals = style.pricePrecision();
    for (double value : values)
        decimals = std::max(decimals, priceDecimals(value));
    double widest = 0;
    for (double value : values)
        widest = std::max(widest, m_measure(MathUtils::groupedDecimal(decimals, value)));
    const double candidate = std::ceil(widest + kLabelPadding);
    const double previous = m_applied.value_or(style.priceAxisWidth());
    m_applied = candidate > previous + 0.5 ? candidate : previous;
    style.setPriceAxisWidth(*m_applied);
}

int PriceAxisWidthTracker::priceDecimals(double value)
{
    if (value == 0 || !std::isfinite(value))
        return 0;
    // The shortest text that reads back as the same value, written the way
    // the usual double-to-text conversion does: exponent notation below 1e-6
    // and from 1e21 up, a trailing ".0" on whole numbers.
    const double magnitude = std::abs(value);
    char buffer[64];
    const bool exponent = magnitude < 1e-6 || magnitude >= 1e21;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (exponent) {
        // "1.5e-07" is written "1.5e-7", "1e+21" stays.
        text.replace(QStringLiteral("e-0"), QStringLiteral("e-")).replace(QStringLiteral("e+0"), QStringLiteral("e+"));
    } else if (!text.contains(u'.')) {
        text += QStringLiteral(".0");
    }
    const qsizetype point = text.indexOf(u'.');
    return point < 0 ? 0 : int(text.size() - point - 1);
}

size_t PriceAxisWidthTracker::dataSignature(const KLineList &candles)
{
    if (candles.isEmpty())
        return 0;
    const KLineEntity &first = candles.first();
    const KLineEntity &last = candles.last();
    size_t seed = qHashMulti(0, candles.size(), first.timestamp, first.low, first.high, last.timestamp, last.low,
                             last.high, last.close);
    return seed == 0 ? 1 : seed;
}

void PriceAxisWidthTracker::ensureBounds(const KLineList &candles)
{
    const qsizetype n = candles.size();
    if (n == 0) {
        m_min.reset();
        m_max.reset();
        m_signature = 0;
        m_scannedLength = 0;
        m_firstTimestamp = 0;
        m_minIndex = m_maxIndex = -1;
        return;
    }
    const size_t signature = dataSignature(candles);
    if (signature == m_signature && m_min && m_max)
        return;
    const qint64 t0 = candles.first().timestamp;
    const bool full = !m_min || !m_max || m_scannedLength < 1 || t0 != m_firstTimestamp || n < m_scannedLength
                      || (n == m_scannedLength && (m_minIndex == n - 1 || m_maxIndex == n - 1));
    if (full) {
        m_min = candles.first().low;
        m_max = candles.first().high;
        m_minIndex = m_maxIndex = 0;
        scan(candles, 1, false);
    } else {
        scan(candles, n == m_scannedLength ? n - 1 : std::max<qsizetype>(m_scannedLength - 1, 0), true);
    }
    m_signature = signature;
    m_scannedLength = n;
    m_firstTimestamp = t0;
}

void PriceAxisWidthTracker::scan(const KLineList &candles, qsizetype from, bool inclusive)
{
    // NaN never takes over (every comparison with it is false), and a NaN
    // first bar gives way to the first number.
    for (qsizetype i = from; i < candles.size(); ++i) {
        const KLineEntity &bar = candles.at(i);
        if (std::isnan(*m_min) || (inclusive ? bar.low <= *m_min : bar.low < *m_min)) {
            m_min = bar.low;
            m_minIndex = i;
        }
        if (std::isnan(*m_max) || (inclusive ? bar.high >= *m_max : bar.high > *m_max)) {
            m_max = bar.high;
            m_maxIndex = i;
        }
    }
}

std::optional<double> initialFitScrollOffset(double viewWidth, const LumtraChartStyle &style, double barWidth,
                                             int candleCount)
{
    if (candleCount <= 0)
        return std::nullopt;
    const double available = style.showPriceAxis() ? viewWidth - style.priceAxisWidth() : viewWidth;
    if (!(available > 0) || !(barWidth > 0))
        return std::nullopt;
    const double visible = std::min(std::max(std::round(available / barWidth * 0.8), 2.0), double(candleCount));
    return std::max(0.0, candleCount - visible);
}

double currentAxisWidth(const LumtraChartStyle &style, double viewWidth)
{
    if (!style.showPriceAxis() || style.priceAxisAlignment() == PriceAxisAlignment::none)
        return 0;
    return std::min(style.priceAxisWidth(), viewWidth);
}

double currentChartLeft(const LumtraChartStyle &style, double viewWidth)
{
    return style.priceAxisAlignment() == PriceAxisAlignment::left ? currentAxisWidth(style, viewWidth) : 0.0;
}

double currentChartRight(const LumtraChartStyle &style, double viewWidth)
{
    return style.priceAxisAlignment() == PriceAxisAlignment::right ? viewWidth - currentAxisWidth(style, viewWidth)
                                                                   : viewWidth;
}
