#include "chart/src/utils/math_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>

namespace {

constexpr int kMaxDecimals = 20;
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
constexpr int kMostCountedDecimals = 10;
constexpr double kDecimalsScale = 1e10; // 10^kMostCountedDecimals

} // namespace

QString MathUtils::formatPrice(double value, int precision)
{
    return groupedDecimal(std::max(precision, decimalPlacesForValue(value)), value);
}

int MathUtils::decimalPlacesForValue(double value)
{
    // Values without a fixed-point fraction (not finite, or 1e21 and above)
    // need none.
    if (!std::isfinite(value) || std::abs(value) >= 1e21)
        return 0;
    // The decimals the value written with ten shows once its trailing zeros
    // are dropped, counted without writing it: the price tag and every
    // indicator badge ask on each tick. The whole part holds no decimals, and
    // taking it off is exact.
    const double magnitude = std::abs(value);
    const double fraction = magnitude - std::floor(magnitude);
    // The scale is exact, so the product is off from the exact one by a
    // single rounding, which fma gives exactly.
    const double scaled = fraction * kDecimalsScale;
    const double error = std::fma(fraction, kDecimalsScale, -scaled);
    double whole = std::round(scaled);
    // A product rounded up onto a half whose exact value lies under it
    // rounds down, as the exact decimal text does.
    if (scaled - whole == -0.5 && error < 0)
        whole -= 1;
    auto digits = static_cast<qint64>(whole);
    // A fraction that rounds to nothing or to one whole needs no decimals.
    if (digits == 0 || digits == static_cast<qint64>(kDecimalsScale))
        return 0;
    int decimals = kMostCountedDecimals;
    while (digits % 10 == 0) {
        digits /= 10;
        --decimals;
    }
    return decimals;
}

QString MathUtils::groupedDecimal(int decimals, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    const int n = std::clamp(decimals, 0, kMaxDecimals);

    // The absolute value's digits without the decimal point, written once
    // into the result: every price on the chart, its badges and its tags
    // passes here on each live tick.
    char buffer[24];
    QByteArray wide; // a value too large to scale exactly
    std::string_view digits;
    bool negative = false;
    const double scaled = std::abs(value) * std::pow(10.0, n);
    if (scaled < kExactIntegerLimit) {
        const double rounded = std::round(scaled);
        negative = value < 0 && rounded != 0;
        // Below 2^53 the rounded value is a whole number an integer holds exactly.
        const char *end = std::to_chars(std::begin(buffer), std::end(buffer), static_cast<quint64>(rounded)).ptr;
        digits = std::string_view(buffer, size_t(end - buffer));
    } else {
        // Too large to scale exactly: let the exact conversion round.
        negative = value < 0;
        wide = QString::number(std::abs(value), 'f', n).remove(u'.').toLatin1();
        digits = std::string_view(wide.constData(), size_t(wide.size()));
    }
    // Zeros in front, so that one whole digit stands before the point.
    const qsizetype padding = std::max<qsizetype>(0, n + 1 - qsizetype(digits.size()));
    const qsizetype total = padding + qsizetype(digits.size());
    const qsizetype whole = total - n;
    const auto digitAt = [&](qsizetype i) { return QLatin1Char(i < padding ? '0' : digits[size_t(i - padding)]); };
    QString result;
    result.reserve(1 + whole + whole / 3 + 1 + n);
    if (negative)
        result.append(u'-');
    const qsizetype lead = whole % 3;
    for (qsizetype i = 0; i < whole; ++i) {
        if (i > 0 && (i - lead) % 3 == 0)
            result.append(u',');
        result.append(digitAt(i));
    }
    if (n > 0) {
        result.append(u'.');
        for (qsizetype i = whole; i < total; ++i)
            result.append(digitAt(i));
    }
    return result;
}

QString MathUtils::formatPercent(double value)
{
    return QString::number(value, 'f', 2);
}
