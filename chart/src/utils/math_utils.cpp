#include "chart/src/utils/math_utils.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxDecimals = 20;
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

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
    const QString text = QString::number(value, 'f', 10);
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return 0;
    qsizetype end = text.size();
    while (end > point + 1 && text.at(end - 1) == u'0')
        --end;
    return static_cast<int>(end - point - 1);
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
