#include "ui/pages/depth_window/depth_chart_decimals.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>

namespace DepthChartDecimals {

namespace {

// The shortest text that reads back as the value; scientific form only below
// 1e-6 and from 1e21 up.
QString shortestText(double x)
{
    if (x != 0 && (x < 1e-6 || x >= 1e21))
        return QString::number(x, 'e', QLocale::FloatingPointShortest);
    return QString::number(x, 'f', QLocale::FloatingPointShortest);
}

template <class Fn>
void forFirstLevels(const QList<DepthPoint> &side, Fn fn)
{
    for (qsizetype i = 0; i < std::min<qsizetype>(side.size(), 120); ++i)
        fn(side[i]);
}

double total(const QList<DepthPoint> &side)
{
    return side.isEmpty() ? 0.0 : side.last().cumulative;
}

} // namespace

int decimalPlacesForValue(int maxDecimals, double x)
{
    if (!std::isfinite(x) || x == 0)
        return 0;
    const double value = std::abs(x);
    QString text = shortestText(value);
    if (text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E'))) {
        static const QRegularExpression scientific(QStringLiteral("^([+-]?\\d*\\.?\\d+)[eE]([+-]?\\d+)$"));
        const QRegularExpressionMatch match = scientific.match(text);
        if (match.hasMatch()) {
            const QString mantissa = match.captured(1);
            const int point = mantissa.indexOf(QLatin1Char('.'));
            const int digits = point < 0 ? 0 : int(mantissa.size()) - point - 1;
            return std::clamp(digits - match.captured(2).toInt(), 0, maxDecimals);
        }
        text = QString::number(value, 'f', maxDecimals);
    }
    const int point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    QString fraction = text.mid(point + 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return std::clamp(int(fraction.size()), 0, maxDecimals);
}

int decimalsForSignificantDigits(double x)
{
    if (!std::isfinite(x) || x <= 0)
        return 0;
    return std::clamp(3 - int(std::floor(std::log10(x))), 0, 8);
}

int inferPriceDecimals(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks)
{
    std::optional<int> most;
    const auto look = [&](const DepthPoint &point) {
        most = std::max(most.value_or(0), decimalPlacesForValue(12, point.price));
    };
    forFirstLevels(bids, look);
    forFirstLevels(asks, look);
    return most ? std::clamp(*most, 2, 12) : 2;
}

int inferAxisQtyDecimals(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks)
{
    return std::clamp(decimalsForSignificantDigits(std::max(total(bids), total(asks))), 2, 8);
}

int inferTipQtyDecimals(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks, int axis)
{
    QList<double> quantities;
    const auto look = [&](const DepthPoint &point) {
        if (point.quantity > 0)
            quantities.append(point.quantity);
    };
    forFirstLevels(bids, look);
    forFirstLevels(asks, look);
    if (quantities.isEmpty())
        return std::clamp(axis, 0, 8);
    std::sort(quantities.begin(), quantities.end());
    const qsizetype index = std::clamp<qsizetype>(qsizetype(std::floor(quantities.size() * 0.2)), 0,
                                                  quantities.size() - 1);
    const int d = decimalPlacesForValue(8, quantities[index]);
    return std::clamp(std::max(axis, std::min(d, axis + 6)), 0, 8);
}

void Stable::update(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks)
{
    const auto raise = [](std::optional<int> &cache, int inferred) {
        cache = std::max(cache.value_or(inferred), inferred);
        return *cache;
    };
    raise(m_price, inferPriceDecimals(bids, asks));
    const int axis = raise(m_axisQty, inferAxisQtyDecimals(bids, asks));
    raise(m_tipQty, inferTipQtyDecimals(bids, asks, axis));
}

} // namespace DepthChartDecimals
