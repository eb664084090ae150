#include "strategy/codec/blueprint_package_json.h"

#include "strategy/model/blueprint_json.h"

#include <QCborArray>
#include <QCborMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace BlueprintPackageJson {

namespace {

QByteArray canonicalDouble(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    // Integral values below 2^63 in magnitude print as integers; -0.0 as 0.
    constexpr double limit = 9223372036854775808.0;
    if (value == std::trunc(value) && std::fabs(value) < limit)
        return QByteArray::number(static_cast<qint64>(value));
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QList<std::pair<QString, QCborValue>> sortedEntries(const QCborMap &map)
{
    QList<std::pair<QString, QCborValue>> entries;
    entries.reserve(map.size());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        entries.append({BlueprintJson::text(it.key()), it.value()});
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return entries;
}

void appendCanonical(QByteArray &out, const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        out += QByteArray::number(value.toInteger());
        break;
    case QCborValue::Double:
        out += canonicalDouble(value.toDouble());
        break;
    case QCborValue::Array: {
        out += '[';
        const QCborArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            appendCanonical(out, array.at(i));
        }
        out += ']';
        break;
    }
    case QCborValue::Map: {
        out += '{';
        bool first = true;
        for (const auto &[key, entry] : sortedEntries(value.toMap())) {
            if (!first)
                out += ',';
            first = false;
            BlueprintJson::appendQuoted(out, key);
            out += ':';
            appendCanonical(out, entry);
        }
        out += '}';
        break;
    }
    default:
        out += BlueprintJson::encode(value);
        break;
    }
}

void appendIndent(QByteArray &out, int depth)
{
    out += '\n';
    out.append(depth * 2, ' '); // no temporary per line: a large scene has many
}

void appendIndented(QByteArray &out, const QCborValue &value, int depth)
{
    if (value.isArray() && !value.toArray().isEmpty()) {
        out += '[';
        const QCborArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            appendIndent(out, depth + 1);
            appendIndented(out, array.at(i), depth + 1);
        }
        appendIndent(out, depth);
        out += ']';
    } else if (value.isMap() && !value.toMap().isEmpty()) {
        out += '{';
        const QCborMap map = value.toMap();
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendIndent(out, depth + 1);
            BlueprintJson::appendQuoted(out, BlueprintJson::text(it.key()));
            out += ": ";
            appendIndented(out, it.value(), depth + 1);
        }
        appendIndent(out, depth);
        out += '}';
    } else {
        out += BlueprintJson::encode(value);
    }
}

} // namespace

QByteArray indented(const QCborValue &value)
{
    QByteArray out;
    appendIndented(out, value, 0);
    return out;
}

QByteArray canonical(const QCborValue &value)
{
    QByteArray out;
    appendCanonical(out, value);
    return out;
}

} // namespace BlueprintPackageJson
