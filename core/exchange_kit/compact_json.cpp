#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Doubles with no fraction up to 2^53 are written as whole numbers.
constexpr double kExactIntegerLimit = 9007199254740992.0;

// The longest a value of a direct type can be written: a whole number or a
// double fits in 32 bytes, a text in six bytes per character ("\u001f")
// and its quotes; -1 for a value left to QJsonDocument.
// The text a QString variant holds, without a copy.
const QString &textOf(const QVariant &value)
{
    return *static_cast<const QString *>(value.constData());
}

qsizetype textBound(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return -1;
    return 6 * text.size() + 2;
}

qsizetype writtenBound(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return textBound(textOf(value));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return 32;
    case QMetaType::Double:
        return std::isfinite(value.toDouble()) ? 32 : -1;
    default:
        return -1;
    }
}

void writeInteger(char *&out, qint64 value)
{
    out = std::to_chars(out, out + 24, value).ptr;
}

void writeBytes(char *&out, const char *bytes, int count)
{
    std::memcpy(out, bytes, static_cast<size_t>(count));
    out += count;
}

// A double as Qt's shortest "g" form spells it: the shortest digits that
// read back as the same double, in fixed notation unless the exponent form
// ("1e+05", "1.5e-05"; at least two exponent digits) is strictly shorter.
void writeShortestDouble(char *&out, double value)
{
    char scientific[32];
    const char *end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char *cursor = scientific;
    if (*cursor == '-') {
        *out++ = '-';
        ++cursor;
    }
    // "d[.ddd]e±xx": collect the digits and the exponent.
    char digits[24];
    int count = 0;
    for (; *cursor != 'e'; ++cursor)
        if (*cursor != '.')
            digits[count++] = *cursor;
    int magnitude = 0;
    std::from_chars(cursor + 2, end, magnitude);
    const int exponent = cursor[1] == '-' ? -magnitude : magnitude;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    const int point = exponent + 1; // digits before the decimal point
    const int fixedLength = point <= 0 ? 2 - point + count : point < count ? count + 1 : point;
    if (scientificLength < fixedLength) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            writeBytes(out, digits + 1, count - 1);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        if (magnitude < 10)
            *out++ = '0';
        writeInteger(out, magnitude);
    } else if (point <= 0) {
        writeBytes(out, "0.", 2);
        out = std::fill_n(out, -point, '0');
        writeBytes(out, digits, count);
    } else if (point < count) {
        writeBytes(out, digits, point);
        *out++ = '.';
        writeBytes(out, digits + point, count - point);
    } else {
        writeBytes(out, digits, count);
        out = std::fill_n(out, point - count, '0');
    }
}

// A quoted ASCII text with QJsonDocument's escapes.
void writeString(char *&out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    *out++ = '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != '"' && u != '\\') {
            *out++ = static_cast<char>(u);
            continue;
        }
        *out++ = '\\';
        switch (u) {
        case '"':
            *out++ = '"';
            break;
        case '\\':
            *out++ = '\\';
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            writeBytes(out, "u00", 3);
            *out++ = hex[u >> 4];
            *out++ = hex[u & 0x0F];
        }
    }
    *out++ = '"';
}

void writeValue(char *&out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        writeString(out, textOf(value));
        break;
    case QMetaType::Bool:
        if (value.toBool())
            writeBytes(out, "true", 4);
        else
            writeBytes(out, "false", 5);
        break;
    case QMetaType::Double: {
        // A double with no fraction is written as a whole number while it is
        // exact (up to 2^53); -0 becomes 0.
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::fabs(number) <= kExactIntegerLimit)
            writeInteger(out, static_cast<qint64>(number));
        else
            writeShortestDouble(out, number);
        break;
    }
    default:
        writeInteger(out, value.toLongLong());
    }
}

std::optional<QByteArray> writeFlat(const QVariantMap &map)
{
    qsizetype bound = 2;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype keyBound = textBound(it.key());
        const qsizetype valueBound = writtenBound(it.value());
        if (keyBound < 0 || valueBound < 0)
            return std::nullopt;
        bound += keyBound + valueBound + 2;
    }
    QByteArray written(bound, Qt::Uninitialized);
    char *out = written.data();
    *out++ = '{';
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it != map.cbegin())
            *out++ = ',';
        writeString(out, it.key());
        *out++ = ':';
        writeValue(out, it.value());
    }
    *out++ = '}';
    written.truncate(out - written.constData());
    return written;
}

} // namespace

QByteArray CompactJson::object(const QVariantMap &map)
{
    if (std::optional<QByteArray> written = writeFlat(map))
        return *std::move(written);
    return QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
}

QString CompactJson::text(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

QString CompactJson::textOrPlain(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return text(value);
    return RowReaders::text(value);
}

// ---- Objects in field order --------------------------------------------

namespace {

// Appends text as a JSON string. Ordinary texts (ids, numbers, names) need
// only quotes and backslashes escaped; this runs for every field of every
// signed order.
void appendOrderedQuoted(QString &out, const QString &text)
{
    bool plain = true;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.isSurrogate()) {
            // QJsonDocument escapes exactly as JSON requires; drop the array brackets.
            const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
            out += QString::fromUtf8(array.mid(1, array.size() - 2));
            return;
        }
        plain = plain && c != QLatin1Char('"') && c != QLatin1Char('\\');
    }
    out += QLatin1Char('"');
    if (plain) {
        out += text;
    } else {
        for (const QChar c : text) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    out += QLatin1Char('"');
}

void appendOrdered(QString &out, const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<OrderedJsonObject>()) {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[key, field] : static_cast<const OrderedJsonObject *>(value.constData())->fields) {
            if (!std::exchange(first, false))
                out += QLatin1Char(',');
            appendOrderedQuoted(out, key);
            out += QLatin1Char(':');
            appendOrdered(out, field);
        }
        out += QLatin1Char('}');
        return;
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out += QLatin1String("null");
        return;
    case QMetaType::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        out += QString::number(value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        out += CompactJson::numberText(value.toDouble());
        return;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QVariant &item : value.toList()) {
            if (!std::exchange(first, false))
                out += QLatin1Char(',');
            appendOrdered(out, item);
        }
        out += QLatin1Char(']');
        return;
    }
    case QMetaType::QVariantMap: {
        out += QLatin1Char('{');
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it != map.cbegin())
                out += QLatin1Char(',');
            appendOrderedQuoted(out, it.key());
            out += QLatin1Char(':');
            appendOrdered(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    default:
        if (value.isNull())
            out += QLatin1String("null");
        else if (value.typeId() == QMetaType::QString)
            appendOrderedQuoted(out, *static_cast<const QString *>(value.constData()));
        else
            appendOrderedQuoted(out, value.toString());
        return;
    }
}

} // namespace

QString CompactJson::numberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == std::trunc(value) && std::abs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QString::number(value, 'g', 17);
    QString text = QString::fromLatin1(buffer, end - buffer);
    // "1e-07" -> "1e-7", "1e+20" -> "1e20".
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (negative || exponent.startsWith(QLatin1Char('+')))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        text = text.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}

QString CompactJson::ordered(const QVariant &value)
{
    QString out;
    out.reserve(256);
    appendOrdered(out, value);
    return out;
}

QString CompactJson::quoted(const QString &text)
{
    QString out;
    appendOrderedQuoted(out, text);
    return out;
}
