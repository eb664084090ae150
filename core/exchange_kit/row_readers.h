#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Lenient readers of loosely typed rows (orders, positions, trades, exchange
// replies decoded from JSON). Exchanges send the same field as an integer, a
// double or a numeric text, under one of several alias keys; every reader
// here accepts all of those forms, so callers never branch on the type.
class RowReaders {
public:
    RowReaders() = delete;

    // True for an absent (invalid) or null value.
    static bool isMissing(const QVariant &value);
    // The value as a string-keyed map, from a QVariantMap or a QVariantHash;
    // empty for anything else.
    static QVariantMap map(const QVariant &value);

    // The text form of a value: "" for a missing one. A whole double reads as
    // its integer digits, so an id reads the same whether it arrived as 123,
    // 123.0 or "123"; other doubles read in their shortest exact form.
    static QString text(const QVariant &value);
    // text(), trimmed.
    static QString trimmed(const QVariant &value);
    // text(), trimmed and upper-cased.
    static QString upper(const QVariant &value);
    // text(), trimmed and lower-cased.
    static QString lower(const QVariant &value);

    // A number from an integer, a double or a text holding a decimal number;
    // none for anything else (booleans included) and for NaN text.
    static std::optional<double> number(const QVariant &value);
    // number(), or 0 when there is none.
    static double toDouble(const QVariant &value);

    // The value of the first key that is present and not null; an invalid
    // QVariant when none is.
    static QVariant firstPresent(const QVariantMap &row, const QStringList &keys);
    // The first value that is not blank (isBlank); an invalid QVariant when none is.
    static QVariant firstNonBlank(const QVariantMap &row, const QStringList &keys);
    // The trimmed text of the first key whose trimmed text is not empty; "" when none.
    static QString firstNonEmptyText(const QVariantMap &row, const QStringList &keys);
    // The first number above 0 among the keys; 0 when none.
    static double firstPositive(const QVariantMap &row, const QStringList &keys);

    // A flag counts as set only when it holds the boolean true.
    static bool flag(const QVariantMap &row, const QString &key);
    // A lenient flag: a boolean is itself, a number is true unless 0, any
    // other value is true when its trimmed text is "TRUE", "1" or "YES"
    // (any letter case).
    static bool isTruthy(const QVariant &value);
    // An adapter's reply map succeeded: it is not empty and its "success" is
    // not false, "false" or "0".
    static bool replySucceeded(const QVariantMap &reply);
    // True for a missing value, a text that is empty after trimming, the text
    // "null" in any letter case and "--".
    static bool isBlank(const QVariant &value);

    // Epoch milliseconds: an integer as is, another number truncated, an
    // integer text, or an ISO 8601 date-time (local time without a zone);
    // anything else 0.
    static qint64 timeMs(const QVariant &value);
    // A row's time: the first present of "openTime", "time", "uTime",
    // "updateTime", "cTime", "createTime", "createdTime", "timestamp", read
    // with timeMs; 0 when none.
    static qint64 rowTimeMs(const QVariantMap &row);

    // Whether two prices or quantities are equal up to a relative 1e-6
    // (absolute 1e-8 near zero); false when either is NaN.
    static bool isNear(double a, double b);

    // GeneralUtils::normalizeSymbolPair of the value's text ("btc-usdt-swap"
    // gives "BTCUSDT").
    static QString normalizeSymbolPair(const QVariant &value);
    // normalizeSymbolPair of the row's "symbol", or of "rawSymbol" when
    // "symbol" is missing.
    static QString rowSymbolPair(const QVariantMap &row);

    // A number for people and logs: 8 decimals with trailing zeros dropped
    // ("1.5", "100"); "--" for none, NaN and infinities.
    static QString formatOrderValue(std::optional<double> value);
};
