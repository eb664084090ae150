#include "exchanges/okx/signing/okx_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>
#include <utility>

namespace {

// Appends text as a JSON string. Ordinary texts (ids, numbers, names) need
// only quotes and backslashes escaped; this runs for every field of every
// signed order.
void appendQuoted(QString &out, const QString &text)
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

void appendCompact(QString &out, const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<OkxJsonObject>()) {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[key, field] : static_cast<const OkxJsonObject *>(value.constData())->fields) {
            if (!std::exchange(first, false))
                out += QLatin1Char(',');
            appendQuoted(out, key);
            out += QLatin1Char(':');
            appendCompact(out, field);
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
        out += OkxJson::numberText(value.toDouble());
        return;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QVariant &item : value.toList()) {
            if (!std::exchange(first, false))
                out += QLatin1Char(',');
            appendCompact(out, item);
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
            appendQuoted(out, it.key());
            out += QLatin1Char(':');
            appendCompact(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    default:
        if (value.isNull())
            out += QLatin1String("null");
        else if (value.typeId() == QMetaType::QString)
            appendQuoted(out, *static_cast<const QString *>(value.constData()));
        else
            appendQuoted(out, value.toString());
        return;
    }
}

} // namespace

QString OkxJson::numberText(double value)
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

QString OkxJson::compact(const QVariant &value)
{
    QString out;
    out.reserve(256);
    appendCompact(out, value);
    return out;
}
