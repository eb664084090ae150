#include "strategy/model/blueprint_json.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace BlueprintJson {

namespace {

QString kindError(const QString &key, const char *expected)
{
    return QStringLiteral("type error: \"%1\" is not %2").arg(key, QLatin1String(expected));
}

bool needsEscape(QChar c)
{
    return c.unicode() < 0x20 || c == u'"' || c == u'\\';
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    // Most texts need no escape: one conversion, converted as a whole so
    // that surrogate pairs stay together.
    if (std::none_of(text.cbegin(), text.cend(), needsEscape)) {
        out += text.toUtf8();
        out += '"';
        return;
    }
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            escaped += QLatin1String("\\\"");
            break;
        case u'\\':
            escaped += QLatin1String("\\\\");
            break;
        case u'\b':
            escaped += QLatin1String("\\b");
            break;
        case u'\f':
            escaped += QLatin1String("\\f");
            break;
        case u'\n':
            escaped += QLatin1String("\\n");
            break;
        case u'\r':
            escaped += QLatin1String("\\r");
            break;
        case u'\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    out += escaped.toUtf8();
    out += '"';
}

void appendValue(QByteArray &out, const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::False:
        out += "false";
        break;
    case QCborValue::True:
        out += "true";
        break;
    case QCborValue::Integer:
        out += QByteArray::number(value.toInteger());
        break;
    case QCborValue::Double: {
        const double d = value.toDouble();
        out += std::isfinite(d) ? formatDouble(d).toLatin1() : QByteArray("null");
        break;
    }
    case QCborValue::String:
        appendString(out, value.toString());
        break;
    case QCborValue::Array: {
        out += '[';
        const QCborArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            appendValue(out, array.at(i));
        }
        out += ']';
        break;
    }
    case QCborValue::Map: {
        out += '{';
        const QCborMap map = value.toMap();
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, text(it.key()));
            out += ':';
            appendValue(out, it.value());
        }
        out += '}';
        break;
    }
    default:
        out += "null";
        break;
    }
}

// Recursive-descent reader over UTF-8 JSON text.
class Reader {
public:
    explicit Reader(const QByteArray &json) : m_json(json) {}

    QCborValue document()
    {
        QCborValue value = readValue(0);
        skipSpace();
        if (m_pos != m_json.size())
            fail("trailing characters");
        return value;
    }

private:
    static constexpr int maxDepth = 512;

    [[noreturn]] void fail(const char *what) const
    {
        throw BlueprintJsonTypeError(
            QStringLiteral("invalid JSON at offset %1: %2").arg(m_pos).arg(QLatin1String(what)));
    }

    void skipSpace()
    {
        while (m_pos < m_json.size()) {
            const char c = m_json[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    bool consume(const char *literal)
    {
        const qsizetype length = qsizetype(qstrlen(literal));
        if (m_json.size() - m_pos < length || std::memcmp(m_json.constData() + m_pos, literal, size_t(length)) != 0)
            return false;
        m_pos += length;
        return true;
    }

    QCborValue readValue(int depth)
    {
        if (depth > maxDepth)
            fail("nesting too deep");
        skipSpace();
        if (m_pos >= m_json.size())
            fail("unexpected end");
        const char c = m_json[m_pos];
        if (c == '{')
            return readObject(depth);
        if (c == '[')
            return readArray(depth);
        if (c == '"')
            return readString();
        if (consume("true"))
            return QCborValue(true);
        if (consume("false"))
            return QCborValue(false);
        if (consume("null"))
            return QCborValue(nullptr);
        return readNumber();
    }

    QCborValue readObject(int depth)
    {
        ++m_pos;
        QCborMap map;
        skipSpace();
        if (m_pos < m_json.size() && m_json[m_pos] == '}') {
            ++m_pos;
            return map;
        }
        for (;;) {
            skipSpace();
            if (m_pos >= m_json.size() || m_json[m_pos] != '"')
                fail("expected a key");
            const QString key = readString();
            skipSpace();
            if (m_pos >= m_json.size() || m_json[m_pos] != ':')
                fail("expected ':'");
            ++m_pos;
            map.insert(key, readValue(depth + 1));
            skipSpace();
            if (m_pos < m_json.size() && m_json[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_json.size() && m_json[m_pos] == '}') {
                ++m_pos;
                return map;
            }
            fail("expected ',' or '}'");
        }
    }

    QCborValue readArray(int depth)
    {
        ++m_pos;
        QCborArray array;
        skipSpace();
        if (m_pos < m_json.size() && m_json[m_pos] == ']') {
            ++m_pos;
            return array;
        }
        for (;;) {
            array.append(readValue(depth + 1));
            skipSpace();
            if (m_pos < m_json.size() && m_json[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_json.size() && m_json[m_pos] == ']') {
                ++m_pos;
                return array;
            }
            fail("expected ',' or ']'");
        }
    }

    int readHex4()
    {
        if (m_pos + 4 > m_json.size())
            fail("short unicode escape");
        bool ok = false;
        const int code = m_json.mid(m_pos, 4).toInt(&ok, 16);
        if (!ok)
            fail("bad unicode escape");
        m_pos += 4;
        return code;
    }

    QString readString()
    {
        ++m_pos;
        // Fast path: a text without escapes converts in one piece.
        for (qsizetype end = m_pos; end < m_json.size(); ++end) {
            const char c = m_json[end];
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20)
                break;
            if (c == '"') {
                const QString text = QString::fromUtf8(m_json.constData() + m_pos, end - m_pos);
                m_pos = end + 1;
                return text;
            }
        }
        QByteArray raw;
        QString result;
        auto flushRaw = [&] {
            result += QString::fromUtf8(raw);
            raw.clear();
        };
        for (;;) {
            if (m_pos >= m_json.size())
                fail("unterminated string");
            const char c = m_json[m_pos++];
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in string");
            if (c != '\\') {
                raw += c;
                continue;
            }
            if (m_pos >= m_json.size())
                fail("unterminated escape");
            const char e = m_json[m_pos++];
            switch (e) {
            case '"':
                raw += '"';
                break;
            case '\\':
                raw += '\\';
                break;
            case '/':
                raw += '/';
                break;
            case 'b':
                raw += '\b';
                break;
            case 'f':
                raw += '\f';
                break;
            case 'n':
                raw += '\n';
                break;
            case 'r':
                raw += '\r';
                break;
            case 't':
                raw += '\t';
                break;
            case 'u': {
                flushRaw();
                result += QChar(char16_t(readHex4()));
                break;
            }
            default:
                fail("bad escape");
            }
        }
        flushRaw();
        return result;
    }

    QCborValue readNumber()
    {
        const qsizetype start = m_pos;
        bool isFloat = false;
        if (m_pos < m_json.size() && m_json[m_pos] == '-')
            ++m_pos;
        const qsizetype digitsStart = m_pos;
        while (m_pos < m_json.size()) {
            const char c = m_json[m_pos];
            if (c >= '0' && c <= '9') {
                ++m_pos;
            } else if (c == '.' || c == 'e' || c == 'E' || ((c == '+' || c == '-') && isFloat)) {
                isFloat = true;
                ++m_pos;
            } else {
                break;
            }
        }
        if (m_pos == digitsStart)
            fail("unexpected character");
        const char *first = m_json.constData() + start;
        const char *last = m_json.constData() + m_pos;
        if (!isFloat) {
            qint64 integer = 0;
            const auto [end, error] = std::from_chars(first, last, integer);
            if (error == std::errc() && end == last)
                return QCborValue(integer);
        }
        double d = 0;
        const auto [end, error] = std::from_chars(first, last, d);
        if (error != std::errc() || end != last)
            fail("bad number");
        return QCborValue(d);
    }

    const QByteArray &m_json;
    qsizetype m_pos = 0;
};

} // namespace

QString text(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::String:
        return value.toString();
    case QCborValue::Integer:
        return QString::number(value.toInteger());
    case QCborValue::Double:
        return formatDouble(value.toDouble());
    case QCborValue::False:
        return QStringLiteral("false");
    case QCborValue::True:
        return QStringLiteral("true");
    case QCborValue::Null:
    case QCborValue::Undefined:
    case QCborValue::Invalid:
        return QString();
    default:
        return QString::fromUtf8(encode(value));
    }
}

bool isAbsent(const QCborValue &value)
{
    return value.isNull() || value.isUndefined() || value.isInvalid();
}

QString textOr(const QCborMap &map, const QString &key, const QString &fallback)
{
    const QCborValue value = map.value(key);
    return isAbsent(value) ? fallback : text(value);
}

qint64 truncateToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

std::optional<qint64> optionalInteger(const QCborMap &map, const QString &key)
{
    const QCborValue value = map.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return truncateToInteger(value.toDouble());
    throw BlueprintJsonTypeError(kindError(key, "a number"));
}

std::optional<double> optionalNumber(const QCborMap &map, const QString &key)
{
    const QCborValue value = map.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (value.isInteger() || value.isDouble())
        return value.toDouble();
    throw BlueprintJsonTypeError(kindError(key, "a number"));
}

QCborArray listOrEmpty(const QCborMap &map, const QString &key)
{
    const QCborValue value = map.value(key);
    if (value.isNull() || value.isUndefined())
        return {};
    if (value.isArray())
        return value.toArray();
    throw BlueprintJsonTypeError(kindError(key, "a list"));
}

QCborMap mapOrEmpty(const QCborMap &map, const QString &key)
{
    const QCborValue value = map.value(key);
    if (value.isNull() || value.isUndefined())
        return {};
    if (value.isMap())
        return value.toMap();
    throw BlueprintJsonTypeError(kindError(key, "an object"));
}

QString formatDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // Plain decimals between 1e-6 and 1e21, exponent form outside ("1e-7",
    // "1.5e+21"), as the files' other writers print floats, so that files
    // save back byte for byte.
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
        if (!text.contains(u'.'))
            text += QStringLiteral(".0");
        return text;
    }
    const QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype e = text.indexOf(u'e');
    if (e < 0 || e + 2 > text.size())
        return text;
    QString digits = text.mid(e + 2);
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    return text.left(e) + u'e' + text.at(e + 1) + digits;
}

QByteArray encode(const QCborValue &value)
{
    QByteArray out;
    appendValue(out, value);
    return out;
}

bool encodesEqual(const QCborValue &a, const QCborValue &b)
{
    // Each kind of value starts its text differently ('[', '{', or a plain
    // value's first character), and a value's text ends where its kind says,
    // so two texts are equal exactly where their parts are.
    if (a.isArray() != b.isArray() || a.isMap() != b.isMap())
        return false;
    if (a.isArray()) {
        const QCborArray first = a.toArray();
        const QCborArray second = b.toArray();
        if (first.size() != second.size())
            return false;
        for (qsizetype i = 0; i < first.size(); ++i)
            if (!encodesEqual(first.at(i), second.at(i)))
                return false;
        return true;
    }
    if (a.isMap()) {
        const QCborMap first = a.toMap();
        const QCborMap second = b.toMap();
        if (first.size() != second.size())
            return false;
        for (auto x = first.constBegin(), y = second.constBegin(); x != first.constEnd(); ++x, ++y) {
            if (x.key() != y.key()) {
                QByteArray firstKey, secondKey;
                appendString(firstKey, text(x.key()));
                appendString(secondKey, text(y.key()));
                if (firstKey != secondKey)
                    return false;
            }
            if (!encodesEqual(x.value(), y.value()))
                return false;
        }
        return true;
    }
    // Equal numbers of one sign print alike (0.0 and -0.0 compare equal).
    if (a.isDouble() && b.isDouble() && a.toDouble() == b.toDouble()
        && std::signbit(a.toDouble()) == std::signbit(b.toDouble()))
        return true;
    if (!a.isDouble() && a.type() == b.type() && a == b)
        return true;
    return encode(a) == encode(b);
}

QCborValue decode(const QByteArray &json)
{
    return Reader(json).document();
}

void appendQuoted(QByteArray &out, const QString &text)
{
    appendString(out, text);
}

} // namespace BlueprintJson
