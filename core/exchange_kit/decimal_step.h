#pragma once

#include <QString>

// Step and tick arithmetic in exact decimal. A value and its step are read as
// their shortest decimal text (the digits a trader typed or an exchange sent:
// 1234567.89, 0.01), turned into whole units of the finer scale and divided
// as integers, so a value on the grid stays on it at any magnitude and an
// off-grid value moves by less than one step. No tolerance is involved.
namespace DecimalStep {

// The largest multiple of step not above value; value itself when step is
// not above 0, either is not finite, or the digits do not fit.
double floor(double value, double step);
// The smallest multiple of step not below value (same fallbacks).
double ceil(double value, double step);
// The multiple of step nearest to value, a half step away from zero (same
// fallbacks): where a dragged or pointed-at price lands on the tick grid.
double nearest(double value, double step);
// The largest multiple of step not above value ÷ divisor, in exact decimal
// (0.29 BTC in contracts of 0.01 is 29, not the 28.999… of a binary
// division); value ÷ divisor floored as above when the digits do not fit.
double floorQuotient(double value, double divisor, double step);
// The largest multiple of step not above value × factor ÷ divisor, in exact
// decimal (0.29 BTC at 40000 USD in contracts of 100 USD is 116, not the 115
// a binary 11599.999… gives); value × factor ÷ divisor floored as above when
// the digits do not fit.
double floorProductQuotient(double value, double factor, double divisor, double step);
// floor() written with the step's decimals and no trailing zeros
// ("1234567.89", "5", "0.000001"); a value that cannot be floored is written
// in its shortest form.
QString floorText(double value, double step);
// The number of decimals in the step's shortest text (0.01 → 2, 1e-9 → 9, 5 → 0).
int decimals(double step);
// The shortest text of a number without exponent and trailing zeros
// ("0.000000001", "100000000"); "" for NaN and infinities.
QString plainText(double value);

} // namespace DecimalStep
