#pragma once

#include "framework/app_error.h"

#include <QString>
#include <QVariant>

#include <optional>

// A value that cannot be formatted as asked: a NaN or infinite number where a
// whole number is needed, a decimal count out of range, bytes that are not UTF-8.
class ValueFormatError : public AppError {
public:
    using AppError::AppError;
};

struct FormatThousandsOptions {
    QString suffix;
    bool trimTrailingZeros = true;
    bool useGrouping = true;
};

// Number texts: fixed decimals with thousands grouping, compact K/M/B, and
// plain text without exponent.
class NumberFormatUtils {
public:
    NumberFormatUtils() = delete;

    // `value` with `decimals` (0 to 20, else ValueFormatError) digits after
    // the point: 1234567.891 -> "1,234,567.89". The sign follows the value, not
    // the rounded text (-0.001 -> "-0"). NaN and infinities give "NaN",
    // "Infinity" and "-Infinity" followed by the suffix.
    static QString formatThousands(double value, int decimals, const FormatThousandsOptions &options = {});

    // 1500 -> "1.5K", -2500000 -> "-2.5M", 3210000000 -> "3.21B"; below 1000
    // four decimals, trailing zeros trimmed.
    static QString formatCompact(double value);

    // A number or numeric text without exponent or trailing zeros: " 0.10 " ->
    // "0.1", 3.0 -> "3", 1.5e-7 -> "0.00000015". Anything that is not a finite
    // number comes back as its trimmed text.
    static QString formatPlain(const QVariant &value);

    // A JSON value (QJsonValue in a QVariant) as its variant form; any other
    // value unchanged. The readers below read through it.
    static QVariant plainValue(const QVariant &value);

    // The number a loosely typed value holds: C++ integer and floating types
    // and JSON numbers count; bool, text and everything else do not. This is
    // the strict reader; RowReaders::number is the lenient one for exchange
    // rows, which also reads numeric text.
    static std::optional<double> readNumber(const QVariant &value);
    // The same for integer types only (an unsigned value above the qint64
    // range saturates).
    static std::optional<qint64> readInteger(const QVariant &value);

    // A number the user typed: a plain decimal in the interface language's
    // form, digits with at most one decimal separator ("0.5", "12", ".5";
    // surrounding blanks ignored). Anything else is no number: an exponent
    // ("1e-3"), a grouping separator ("1,5", "1,234.5"), a sign, letters
    // ("12abc"), or text that would not fit a finite double.
    static std::optional<double> readTypedDecimal(const QString &text, QChar decimalSeparator = QLatin1Char('.'));
};
