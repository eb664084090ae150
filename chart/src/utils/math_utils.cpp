#include "chart/src/utils/math_utils.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxDecimals = 20;
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
constexpr int kMostCountedDecimals = 10;
constexpr double kDecimalsScale = 1e10; // 10^kMostCountedDecimals

QString groupThousands(const QString &digits)
{
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0)
            grouped.append(u',');
        grouped.append(digits.at(i));
    }
    return grouped;
}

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

    QString digits; // the absolute value's digits without the decimal point
    bool negative = false;
    const double scaled = std::abs(value) * std::pow(10.0, n);
    if (scaled < kExactIntegerLimit) {
        const double rounded = std::round(scaled);
        negative = value < 0 && rounded != 0;
        digits = QString::number(rounded, 'f', 0);
        if (digits.size() <= n)
            digits = QString(n + 1 - digits.size(), u'0') + digits;
    } else {
        // Too large to scale exactly: let the exact conversion round.
        negative = value < 0;
        digits = QString::number(std::abs(value), 'f', n).remove(u'.');
    }
    const QString integerPart = digits.left(digits.size() - n);
    QString result = negative ? QStringLiteral("-") : QString();
    result += groupThousands(integerPart);
    if (n > 0)
        result += u'.' + digits.right(n);
    return result;
}

QString MathUtils::formatPercent(double value)
{
    return QString::number(value, 'f', 2);
}
