#include "core/exchange_kit/decimal_step.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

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
    Wide result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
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
    const int exponent = *cursor == 'e' ? std::atoi(cursor + 1) : 0;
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

// units × 10^-scale as text, trailing fraction zeros dropped.
QString textOf(Wide units, int scale)
{
    const bool negative = units < 0;
    if (negative)
        units = -units;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(units % 10)));
        units /= 10;
    } while (units > 0);
    if (scale > 0) {
        if (int(digits.size()) <= scale)
            digits.insert(0, std::string(scale - digits.size() + 1, '0'));
        digits.insert(digits.size() - scale, 1, '.');
        while (digits.back() == '0')
            digits.pop_back();
        if (digits.back() == '.')
            digits.pop_back();
    }
    if (negative && digits != "0")
        digits.insert(0, 1, '-');
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

int digitCount(Wide units)
{
    int count = 1;
    for (units = units < 0 ? -units : units; units >= 10; units /= 10)
        ++count;
    return count;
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
    Wide steps = vUnits / sUnits; // toward zero
    const Wide remainder = vUnits % sUnits;
    if (remainder < 0 && !upward)
        --steps;
    else if (remainder > 0 && upward)
        ++steps;
    return Decimal{steps * sUnits, scale};
}

double toDouble(const Decimal &decimal)
{
    const QString text = textOf(decimal.units, decimal.scale);
    return std::strtod(text.toLatin1().constData(), nullptr); // the double nearest the exact decimal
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
    // value ÷ divisor ≥ k × step  ⇔  v·10^(dScale + sScale) ≥ k × s × d × 10^vScale
    const int numeratorDigits = digitCount(v->units) + d->scale + s->scale;
    const int denominatorDigits = digitCount(s->units) + digitCount(d->units) + v->scale;
    if (numeratorDigits > kMaxDigits || denominatorDigits > kMaxDigits)
        return floor(value / divisor, step);
    const Wide numerator = v->units * pow10(d->scale + s->scale);
    const Wide denominator = s->units * d->units * pow10(v->scale);
    Wide steps = numerator / denominator;
    if (numerator % denominator < 0)
        --steps;
    if (digitCount(steps) + digitCount(s->units) > kMaxDigits)
        return floor(value / divisor, step);
    return toDouble(Decimal{steps * s->units, s->scale});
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
