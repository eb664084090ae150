#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"

#include <QJsonDocument>
#include <QVariantList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Doubles with no fraction up to 2^53 are written as whole numbers.
constexpr double kExactIntegerLimit = 9007199254740992.0;

// The text a QString variant holds, without a copy.
const QString &textOf(const QVariant &value)
{
    return *static_cast<const QString *>(value.constData());
}

// Six bytes per UTF-16 unit at most ("\u001f", a lone surrogate's "\ud800";
// a pair is four bytes of UTF-8) and the quotes.
qsizetype textBound(QStringView text)
{
    return 6 * text.size() + 2;
}

// The longest a value of a direct type can be written: a whole number or a
// double fits in 32 bytes, a text in textBound; -1 for a value left to
// QJsonDocument.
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

// A quoted text in UTF-8 with QJsonDocument's escapes: quotes, backslashes
// and control characters escaped (\b \f \n \r \t, the others \u00XX), a
// lone surrogate as \uXXXX, everything else as its UTF-8 bytes. Writes at
// most textBound(text) bytes.
void writeString(char *&out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    *out++ = '"';
    const char16_t *cursor = text.utf16();
    const char16_t *const end = cursor + text.size();
    const auto plain = [](char16_t u) { return u >= 0x20 && u < 0x80 && u != '"' && u != '\\'; };
    while (cursor != end) {
        // Ids, numbers and names are plain ASCII throughout: copied as a run.
        const char16_t *const run = std::find_if_not(cursor, end, plain);
        out = std::transform(cursor, run, out, [](char16_t u) { return static_cast<char>(u); });
        if (run == end)
            break;
        cursor = run;
        const char16_t u = *cursor++;
        if (u < 0x80) {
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
        } else if (u < 0x800) {
            *out++ = static_cast<char>(0xC0 | (u >> 6));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *out++ = static_cast<char>(0xE0 | (u >> 12));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && cursor != end && QChar::isLowSurrogate(*cursor)) {
            const char32_t code = QChar::surrogateToUcs4(u, *cursor++);
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            writeBytes(out, "\\u", 2);
            for (const int shift : {12, 8, 4, 0})
                *out++ = hex[(u >> shift) & 0x0F];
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

QByteArray CompactJson::sortedTexts(TextFields fields)
{
    // QMap's order: code unit by code unit (compared inline, not through QString's generic compare).
    const auto units = [](const QString &text) {
        return std::u16string_view(reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size()));
    };
    std::sort(fields.begin(), fields.end(),
              [&units](const auto &a, const auto &b) { return units(a.first) < units(b.first); });
    CompactJsonWriter json;
    json.beginObject();
    for (const auto &[key, value] : fields)
        json.key(key).text(value);
    return json.endObject().take();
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

// numberText's digits: at most 32 bytes.
void writeNumberText(char *&out, double value)
{
    if (!std::isfinite(value)) {
        *out++ = '0';
        return;
    }
    if (value == std::trunc(value) && std::abs(value) < 1e15) {
        writeInteger(out, static_cast<qint64>(value));
        return;
    }
    char buffer[32];
    const char *const begin = buffer;
    const char *const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const char *const e = std::find(begin, end, 'e');
    writeBytes(out, begin, static_cast<int>(e - begin));
    if (e == end)
        return;
    // "1e-07" -> "1e-7", "1e+20" -> "1e20".
    *out++ = 'e';
    const char *exponent = e + 1;
    if (*exponent == '-')
        *out++ = '-';
    if (*exponent == '-' || *exponent == '+')
        ++exponent;
    while (end - exponent > 1 && *exponent == '0')
        ++exponent;
    writeBytes(out, exponent, static_cast<int>(end - exponent));
}

} // namespace

CompactJsonWriter::CompactJsonWriter(qsizetype capacity)
    : m_bytes(std::max<qsizetype>(capacity, 16), Qt::Uninitialized),
      m_cursor(m_bytes.data()),
      m_end(m_cursor + m_bytes.size())
{
}

char *&CompactJsonWriter::room(qsizetype count)
{
    if (m_end - m_cursor < count) {
        const qsizetype used = m_cursor - m_bytes.constData();
        m_bytes.resize(std::max(2 * m_bytes.size(), used + count));
        m_cursor = m_bytes.data() + used;
        m_end = m_bytes.data() + m_bytes.size();
    }
    return m_cursor;
}

void CompactJsonWriter::separate()
{
    if (std::exchange(m_afterKey, false))
        return;
    if (!m_filled.isEmpty() && std::exchange(m_filled.last(), true))
        *room(1)++ = ',';
}

void CompactJsonWriter::open(char bracket)
{
    separate();
    *room(1)++ = bracket;
    m_filled.append(false);
}

void CompactJsonWriter::close(char bracket)
{
    m_filled.removeLast();
    *room(1)++ = bracket;
}

CompactJsonWriter &CompactJsonWriter::key(QStringView name)
{
    separate();
    char *&out = room(textBound(name) + 1);
    writeString(out, name);
    *out++ = ':';
    m_afterKey = true;
    return *this;
}

CompactJsonWriter &CompactJsonWriter::text(QStringView value)
{
    separate();
    writeString(room(textBound(value)), value);
    return *this;
}

CompactJsonWriter &CompactJsonWriter::boolean(bool value)
{
    separate();
    if (value)
        writeBytes(room(4), "true", 4);
    else
        writeBytes(room(5), "false", 5);
    return *this;
}

CompactJsonWriter &CompactJsonWriter::integer(qint64 value)
{
    separate();
    writeInteger(room(24), value);
    return *this;
}

CompactJsonWriter &CompactJsonWriter::number(double value)
{
    separate();
    writeNumberText(room(32), value);
    return *this;
}

CompactJsonWriter &CompactJsonWriter::null()
{
    separate();
    writeBytes(room(4), "null", 4);
    return *this;
}

CompactJsonWriter &CompactJsonWriter::written(QByteArrayView json)
{
    separate();
    char *&out = room(json.size());
    out = std::copy(json.begin(), json.end(), out);
    return *this;
}

CompactJsonWriter &CompactJsonWriter::value(const QVariant &value)
{
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<WrittenJson>())
        return written(static_cast<const WrittenJson *>(value.constData())->bytes);
    if (type == QMetaType::fromType<OrderedJsonObject>()) {
        beginObject();
        for (const auto &[name, field] : static_cast<const OrderedJsonObject *>(value.constData())->fields)
            key(name).value(field);
        return endObject();
    }
    switch (type.id()) {
    case QMetaType::QString:
        return text(textOf(value));
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return null();
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return integer(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return number(value.toDouble());
    case QMetaType::QVariantList:
        beginArray();
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData()))
            this->value(item);
        return endArray();
    case QMetaType::QStringList:
        beginArray();
        for (const QString &item : *static_cast<const QStringList *>(value.constData()))
            text(item);
        return endArray();
    case QMetaType::QVariantMap: {
        beginObject();
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            key(it.key()).value(it.value());
        return endObject();
    }
    default:
        return value.isNull() ? null() : text(value.toString());
    }
}

QByteArray CompactJsonWriter::take()
{
    m_bytes.truncate(m_cursor - m_bytes.constData());
    m_cursor = m_end = nullptr;
    return std::move(m_bytes);
}

QString CompactJson::numberText(double value)
{
    char buffer[32];
    char *end = buffer;
    writeNumberText(end, value);
    return QString::fromLatin1(buffer, end - buffer);
}

QByteArray CompactJson::orderedUtf8(const QVariant &value)
{
    return CompactJsonWriter().value(value).take();
}

QString CompactJson::ordered(const QVariant &value)
{
    return QString::fromUtf8(orderedUtf8(value));
}

QString CompactJson::quoted(const QString &text)
{
    return QString::fromUtf8(CompactJsonWriter(textBound(text)).text(text).take());
}
