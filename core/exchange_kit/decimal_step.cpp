#include "core/exchange_kit/decimal_step.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

namespace {

using Wide = __int128;

constexpr int kMaxDigits = 36; // a Wide holds every 38-digit number

// A decimal number: units × 10^-scale, scale ≥ 0.
struct Decimal {
    Wide units = 0;
    int scale = 0;
};

Wide pow10(int exponent)
{
    static const auto powers = [] {
        std::array<Wide, kMaxDigits + 3> table{};
        table[0] = 1;
        for (std::size_t i = 1; i < table.size(); ++i)
            table[i] = table[i - 1] * 10;
        return table;
    }();
    return powers[static_cast<std::size_t>(exponent)];
}

// Most values and steps fit in 64 bits, where division by a variable or by
// 10 is a machine instruction; the wide one is a library call.
constexpr Wide kNarrowLimit = std::numeric_limits<qint64>::max();

bool isNarrow(Wide value)
{
    return value >= -kNarrowLimit && value <= kNarrowLimit;
}

// The double's shortest round-trip decimal, exactly.
std::optional<Decimal> decimalOf(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (error != std::errc())
        return std::nullopt;
    *end = '\0';
    // "-d.ddde±XX"
    const char *cursor = text;
    const bool negative = *cursor == '-';
    if (negative)
        ++cursor;
    Wide mantissa = 0;
    int fractionDigits = 0;
    bool afterPoint = false;
    for (; *cursor && *cursor != 'e'; ++cursor) {
        if (*cursor == '.') {
            afterPoint = true;
            continue;
        }
        mantissa = mantissa * 10 + (*cursor - '0');
        if (afterPoint)
            ++fractionDigits;
    }
    int exponent = 0;
    if (*cursor == 'e') {
        const bool below = cursor[1] == '-';
        std::from_chars(cursor + 2, end, exponent); // "e±XX": the sign is always there
        if (below)
            exponent = -exponent;
    }
    Decimal decimal;
    const int scale = fractionDigits - exponent;
    if (scale >= 0) {
        decimal.units = mantissa;
        decimal.scale = scale;
    } else {
        if (-scale + 17 > kMaxDigits)
            return std::nullopt;
        decimal.units = mantissa * pow10(-scale);
    }
    if (decimal.scale > kMaxDigits)
        return std::nullopt;
    if (negative)
        decimal.units = -decimal.units;
    return decimal;
}

// The longest text of a Decimal: a sign, 38 digits, a point and the zeros
// before the first digit of a fraction.
constexpr int kMaxText = 2 * kMaxDigits + 8;

// units × 10^-scale written at out, trailing fraction zeros dropped; the end
// of the text.
char *writeText(char *out, Wide units, int scale)
{
    const bool negative = units < 0;
    if (negative)
        units = -units;
    char digits[kMaxDigits + 4];
    char *first = std::end(digits);
    for (; !isNarrow(units); units /= 10)
        *--first = static_cast<char>('0' + static_cast<int>(units % 10));
    for (auto narrow = static_cast<quint64>(units); first == std::end(digits) || narrow > 0; narrow /= 10)
        *--first = static_cast<char>('0' + static_cast<int>(narrow % 10));
    int count = static_cast<int>(std::end(digits) - first);
    // Trailing fraction zeros go first: "1.50" is "1.5", "2.00" is "2".
    while (scale > 0 && count > 1 && first[count - 1] == '0') {
        --count;
        --scale;
    }
    if (scale > 0 && count == 1 && *first == '0')
        scale = 0;
    if (negative && !(count == 1 && *first == '0'))
        *out++ = '-';
    if (scale == 0)
        return std::copy(first, first + count, out);
    if (count <= scale) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, scale - count, '0');
        return std::copy(first, first + count, out);
    }
    out = std::copy(first, first + count - scale, out);
    *out++ = '.';
    return std::copy(first + count - scale, first + count, out);
}

QString textOf(Wide units, int scale)
{
    char text[kMaxText];
    return QString::fromLatin1(text, writeText(text, units, scale) - text);
}

int digitCount(Wide units)
{
    int count = 1;
    for (units = units < 0 ? -units : units; !isNarrow(units); units /= 10)
        ++count;
    for (auto narrow = static_cast<quint64>(units); narrow >= 10; narrow /= 10)
        ++count;
    return count;
}

// Quotient (toward zero) and remainder.
std::pair<Wide, Wide> divide(Wide numerator, Wide denominator)
{
    if (isNarrow(numerator) && isNarrow(denominator)) {
        const auto n = static_cast<qint64>(numerator);
        const auto d = static_cast<qint64>(denominator);
        return {n / d, n % d};
    }
    return {numerator / denominator, numerator % denominator};
}

// The multiple of step next to value (downward or upward), as units at the
// finer of the two scales.
std::optional<Decimal> toStep(double value, double step, bool upward)
{
    if (!(step > 0))
        return std::nullopt;
    const std::optional<Decimal> v = decimalOf(value);
    const std::optional<Decimal> s = decimalOf(step);
    if (!v || !s)
        return std::nullopt;
    const int scale = std::max(v->scale, s->scale);
    if (digitCount(v->units) + scale - v->scale > kMaxDigits || digitCount(s->units) + scale - s->scale > kMaxDigits)
        return std::nullopt;
    const Wide vUnits = v->units * pow10(scale - v->scale);
    const Wide sUnits = s->units * pow10(scale - s->scale);
    auto [steps, remainder] = divide(vUnits, sUnits); // toward zero
    if (remainder < 0 && !upward)
        --steps;
    else if (remainder > 0 && upward)
        ++steps;
    return Decimal{steps * sUnits, scale};
}

double toDouble(const Decimal &decimal)
{
    // Both exact as doubles: their quotient, rounded once, is the double
    // nearest the decimal (what reading its text gives).
    static constexpr double exactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr Wide exactUnits = Wide(1) << 53;
    if (decimal.units > -exactUnits && decimal.units < exactUnits && decimal.scale < int(std::size(exactPowers)))
        return static_cast<double>(static_cast<qint64>(decimal.units)) / exactPowers[decimal.scale];
    char text[kMaxText];
    const char *const end = writeText(text, decimal.units, decimal.scale);
    double value = 0;
    std::from_chars(text, end, value); // the double nearest the exact decimal
    return value;
}

// The largest multiple of s not above v ÷ d (d and s above 0); none when the
// digits do not fit.
std::optional<double> floorQuotientOf(const Decimal &v, const Decimal &d, const Decimal &s)
{
    // v ÷ d ≥ k × s  ⇔  v·10^(dScale + sScale) ≥ k × s × d × 10^vScale
    const int numeratorDigits = digitCount(v.units) + d.scale + s.scale;
    const int denominatorDigits = digitCount(s.units) + digitCount(d.units) + v.scale;
    if (numeratorDigits > kMaxDigits || denominatorDigits > kMaxDigits)
        return std::nullopt;
    const Wide numerator = v.units * pow10(d.scale + s.scale);
    const Wide denominator = s.units * d.units * pow10(v.scale);
    auto [steps, remainder] = divide(numerator, denominator);
    if (remainder < 0)
        --steps;
    if (digitCount(steps) + digitCount(s.units) > kMaxDigits)
        return std::nullopt;
    return toDouble(Decimal{steps * s.units, s.scale});
}

} // namespace

namespace DecimalStep {

double floor(double value, double step)
{
    const std::optional<Decimal> floored = toStep(value, step, false);
    return floored ? toDouble(*floored) : value;
}

double ceil(double value, double step)
{
    const std::optional<Decimal> ceiled = toStep(value, step, true);
    return ceiled ? toDouble(*ceiled) : value;
}

double nearest(double value, double step)
{
    const std::optional<Decimal> down = toStep(value, step, false);
    const std::optional<Decimal> up = toStep(value, step, true);
    const std::optional<Decimal> v = decimalOf(value);
    if (!down || !up || !v)
        return value;
    // All three at the finer scale, so the distances compare exactly.
    const Wide units = v->units * pow10(down->scale - v->scale);
    const Wide below = units - down->units;
    const Wide above = up->units - units;
    const bool upper = value < 0 ? above < below : above <= below;
    return toDouble(upper ? *up : *down);
}

double floorQuotient(double value, double divisor, double step)
{
    const std::optional<Decimal> v = decimalOf(value);
    const std::optional<Decimal> d = decimalOf(divisor);
    const std::optional<Decimal> s = decimalOf(step);
    if (!v || !d || !s || !(divisor > 0) || !(step > 0))
        return divisor != 0 ? floor(value / divisor, step) : value;
    return floorQuotientOf(*v, *d, *s).value_or(floor(value / divisor, step));
}

double floorProductQuotient(double value, double factor, double divisor, double step)
{
    const std::optional<Decimal> v = decimalOf(value);
    const std::optional<Decimal> f = decimalOf(factor);
    const std::optional<Decimal> d = decimalOf(divisor);
    const std::optional<Decimal> s = decimalOf(step);
    if (!v || !f || !d || !s || !(divisor > 0) || !(step > 0)
        || digitCount(v->units) + digitCount(f->units) > kMaxDigits || v->scale + f->scale > kMaxDigits)
        return divisor != 0 ? floor(value * factor / divisor, step) : value;
    const Decimal product{v->units * f->units, v->scale + f->scale};
    return floorQuotientOf(product, *d, *s).value_or(floor(value * factor / divisor, step));
}

QString floorText(double value, double step)
{
    const std::optional<Decimal> floored = toStep(value, step, false);
    return floored ? textOf(floored->units, floored->scale) : plainText(value);
}

int decimals(double step)
{
    const std::optional<Decimal> decimal = decimalOf(step);
    if (!decimal)
        return 0;
    Wide units = decimal->units;
    int scale = decimal->scale;
    while (scale > 0 && units % 10 == 0) {
        units /= 10;
        --scale;
    }
    return scale;
}

QString plainText(double value)
{
    const std::optional<Decimal> decimal = decimalOf(value);
    return decimal ? textOf(decimal->units, decimal->scale) : QString();
}

} // namespace DecimalStep
