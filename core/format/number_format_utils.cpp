#include "core/format/number_format_utils.h"

#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatingType(int typeId)
{
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

QString nonFiniteText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

// "1234567" -> "1,234,567".
QString addGrouping(const QString &digits)
{
    if (digits.size() < 4)
        return digits;
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        grouped += digits.at(i);
        const qsizetype remaining = digits.size() - i;
        if (remaining > 1 && remaining % 3 == 1)
            grouped += QLatin1Char(',');
    }
    return grouped;
}

// "1.2300" -> "1.23", "100.00" -> "100"; texts without a point stay.
QString trimFractionZeros(QString text)
{
    if (!text.contains(QLatin1Char('.')))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The decimal text of a whole number, exact even beyond the qint64 range.
QString wholeNumberText(double value)
{
    constexpr double int64Limit = 9223372036854775808.0; // 2^63
    if (value > -int64Limit && value < int64Limit)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'f', 0);
}

// Shortest text of a double without exponent; tiny values (where other
// runtimes switch to exponent form) get 16 decimals.
QString finiteNumberText(double value, bool exponentForm)
{
    if (exponentForm)
        return QString::number(value, 'f', 16);
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace

QString NumberFormatUtils::formatThousands(double value, int decimals, const FormatThousandsOptions &options)
{
    if (decimals < 0 || decimals > 20)
        throw ValueFormatError(QStringLiteral("Decimal count must be between 0 and 20: %1").arg(decimals));
    // Grouping letters would make no sense ("In,fin,ity").
    if (!std::isfinite(value))
        return nonFiniteText(value) + options.suffix;

    QString text = QString::number(std::abs(value), 'f', decimals);
    if (options.trimTrailingZeros && decimals > 0)
        text = trimFractionZeros(text);

    const qsizetype point = text.indexOf(QLatin1Char('.'));
    QString integerPart = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    if (options.useGrouping)
        integerPart = addGrouping(integerPart);

    QString result = value < 0 ? QStringLiteral("-") : QString();
    result += integerPart;
    if (!fraction.isEmpty())
        result += QLatin1Char('.') + fraction;
    return result + options.suffix;
}

QString NumberFormatUtils::formatCompact(double value)
{
    const double magnitude = std::abs(value);
    if (!std::isfinite(value))
        return formatThousands(value, 4);
    if (magnitude >= 1e9)
        return formatThousands(value / 1e9, 2) + QLatin1Char('B');
    if (magnitude >= 1e6)
        return formatThousands(value / 1e6, 2) + QLatin1Char('M');
    if (magnitude >= 1e3)
        return formatThousands(value / 1e3, 2) + QLatin1Char('K');
    return formatThousands(value, 4);
}

QString NumberFormatUtils::formatPlain(const QVariant &input)
{
    const QVariant value = plainValue(input);
    if (isIntegerType(value.typeId()))
        return value.toString();

    double number = 0;
    QString text;
    bool exponentForm = false;
    if (isFloatingType(value.typeId())) {
        number = value.toDouble();
        if (!std::isfinite(number))
            return nonFiniteText(number);
        const double magnitude = std::abs(number);
        exponentForm = magnitude != 0 && magnitude < 1e-6;
        text = finiteNumberText(number, false);
    } else {
        text = value.toString().trimmed();
        if (text.isEmpty())
            return text;
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return text;
        exponentForm = text.contains(QLatin1Char('e'), Qt::CaseInsensitive);
    }

    if (number == std::trunc(number))
        return wholeNumberText(number);
    if (exponentForm)
        text = finiteNumberText(number, true);
    return trimFractionZeros(text);
}

QVariant NumberFormatUtils::plainValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QJsonValue)
        return value.value<QJsonValue>().toVariant();
    return value;
}

std::optional<double> NumberFormatUtils::readNumber(const QVariant &input)
{
    const QVariant value = plainValue(input);
    if (isIntegerType(value.typeId()) || isFloatingType(value.typeId()))
        return value.toDouble();
    return std::nullopt;
}

std::optional<qint64> NumberFormatUtils::readInteger(const QVariant &input)
{
    const QVariant value = plainValue(input);
    if (!isIntegerType(value.typeId()))
        return std::nullopt;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        constexpr auto max = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
        return static_cast<qint64>(std::min(unsignedValue, max));
    }
    return value.toLongLong();
}

std::optional<double> NumberFormatUtils::readTypedDecimal(const QString &text, QChar decimalSeparator)
{
    const QString trimmed = text.trimmed();
    int separators = 0;
    int digits = 0;
    for (QChar c : trimmed) {
        if (c == decimalSeparator)
            ++separators;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else
            return std::nullopt;
    }
    if (digits == 0 || separators > 1)
        return std::nullopt;
    QString plain = trimmed;
    plain.replace(decimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
