#include "core/exchange_kit/row_readers.h"

#include "core/format/general_utils.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

bool isIntegerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isFloatingType(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool isTextType(const QVariant &value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

// 2^53: beyond it a double no longer holds every integer exactly.
constexpr double kExactIntegerLimit = 9007199254740992.0;

} // namespace

bool RowReaders::isMissing(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QVariantMap RowReaders::map(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    QVariantMap map;
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
    }
    return map;
}

QString RowReaders::text(const QVariant &value)
{
    if (isMissing(value))
        return {};
    if (isFloatingType(value)) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= kExactIntegerLimit)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

QString RowReaders::trimmed(const QVariant &value)
{
    return text(value).trimmed();
}

QString RowReaders::upper(const QVariant &value)
{
    return text(value).trimmed().toUpper();
}

QString RowReaders::lower(const QVariant &value)
{
    return trimmed(value).toLower();
}

std::optional<double> RowReaders::number(const QVariant &value)
{
    if (isMissing(value))
        return std::nullopt;
    if (isIntegerType(value) || isFloatingType(value))
        return value.toDouble();
    if (isTextType(value)) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok && !std::isnan(parsed))
            return parsed;
    }
    return std::nullopt;
}

double RowReaders::toDouble(const QVariant &value)
{
    return number(value).value_or(0.0);
}

QVariant RowReaders::firstPresent(const QVariantMap &row, const QStringList &keys)
{
    for (const QString &key : keys) {
        const auto found = row.constFind(key);
        if (found != row.constEnd() && !isMissing(*found))
            return *found;
    }
    return {};
}

QVariant RowReaders::firstNonBlank(const QVariantMap &row, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QVariant value = row.value(key);
        if (!isBlank(value))
            return value;
    }
    return {};
}

QString RowReaders::firstNonEmptyText(const QVariantMap &row, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString value = trimmed(row.value(key));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

double RowReaders::firstPositive(const QVariantMap &row, const QStringList &keys)
{
    for (const QString &key : keys) {
        const double value = toDouble(row.value(key));
        if (value > 0)
            return value;
    }
    return 0.0;
}

bool RowReaders::flag(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool RowReaders::isTruthy(const QVariant &value)
{
    if (isMissing(value))
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isIntegerType(value) || isFloatingType(value))
        return value.toDouble() != 0.0;
    const QString normalized = upper(value);
    return normalized == QLatin1String("TRUE") || normalized == QLatin1String("1")
           || normalized == QLatin1String("YES");
}

bool RowReaders::isBlank(const QVariant &value)
{
    if (isMissing(value))
        return true;
    const QString normalized = trimmed(value);
    return normalized.isEmpty() || normalized.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0
           || normalized == QLatin1String("--");
}

qint64 RowReaders::timeMs(const QVariant &value)
{
    if (isMissing(value))
        return 0;
    if (isIntegerType(value))
        return value.toLongLong();
    if (isFloatingType(value)) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return 0;
        return static_cast<qint64>(std::trunc(number));
    }
    const QString textValue = trimmed(value);
    if (textValue.isEmpty())
        return 0;
    bool ok = false;
    const qint64 integer = textValue.toLongLong(&ok);
    if (ok)
        return integer;
    QDateTime parsed = QDateTime::fromString(textValue, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(textValue, Qt::ISODate);
    return parsed.isValid() ? parsed.toMSecsSinceEpoch() : 0;
}

qint64 RowReaders::rowTimeMs(const QVariantMap &row)
{
    static const QStringList keys{QStringLiteral("openTime"),    QStringLiteral("time"),
                                  QStringLiteral("uTime"),       QStringLiteral("updateTime"),
                                  QStringLiteral("cTime"),       QStringLiteral("createTime"),
                                  QStringLiteral("createdTime"), QStringLiteral("timestamp")};
    return timeMs(firstPresent(row, keys));
}

bool RowReaders::isNear(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    const double tolerance = std::max(std::max(std::fabs(a), std::fabs(b)) * 1e-6, 1e-8);
    return std::fabs(a - b) <= tolerance;
}

QString RowReaders::normalizeSymbolPair(const QVariant &value)
{
    return GeneralUtils::normalizeSymbolPair(text(value));
}

QString RowReaders::rowSymbolPair(const QVariantMap &row)
{
    const QVariant symbol = row.value(QStringLiteral("symbol"));
    return normalizeSymbolPair(isMissing(symbol) ? row.value(QStringLiteral("rawSymbol")) : symbol);
}

QString RowReaders::formatOrderValue(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("--");
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    QString textValue = QString::number(*value, 'f', 8);
    const QRegularExpressionMatch match = trailingZeros.match(textValue);
    if (match.hasMatch())
        textValue.remove(match.capturedStart(), match.capturedLength());
    return textValue.isEmpty() ? QStringLiteral("0") : textValue;
}

bool RowReaders::replySucceeded(const QVariantMap &reply)
{
    if (reply.isEmpty())
        return false;
    const QVariant success = reply.value(QStringLiteral("success"));
    if (success.typeId() == QMetaType::Bool)
        return success.toBool();
    const QString text = trimmed(success).toLower();
    return text != QLatin1String("false") && text != QLatin1String("0");
}
