#include "exchanges/bybit/orders/bybit_order_message.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

void appendString(QByteArray &out, const QString &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        out += array.mid(1, array.size() - 2);
        return;
    }
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[u >> 4];
            out += "0123456789abcdef"[u & 0xF];
        } else {
            out += static_cast<char>(u);
        }
    }
    out += '"';
}

// One JSON value's text: strings escaped by hand (the hot path of every
// order), anything else through Qt's writer.
void appendValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double:
        if (value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger()))
            out += QByteArray::number(value.toInteger());
        else
            out += QByteArray::number(value.toDouble(), 'g', 17);
        return;
    default: {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += array.mid(1, array.size() - 2);
    }
    }
}

} // namespace

QByteArray BybitOrderMessage::objectText(const Fields &fields)
{
    QByteArray text;
    text.reserve(256);
    text += '{';
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += ',';
        appendString(text, fields[i].first);
        text += ':';
        appendValue(text, fields[i].second);
    }
    text += '}';
    return text;
}

QString BybitOrderMessage::socketRequest(const QString &requestId, const QString &op, const QByteArray &argumentJson,
                                         qint64 timestampMs)
{
    const QByteArray header = objectText({{QStringLiteral("X-BAPI-TIMESTAMP"), QString::number(timestampMs)},
                                          {QStringLiteral("X-BAPI-RECV-WINDOW"), QStringLiteral("5000")}});
    QByteArray text("{\"reqId\":");
    appendString(text, requestId);
    text += ",\"header\":" + header + ",\"op\":";
    appendString(text, op);
    text += ",\"args\":[" + argumentJson + "]}";
    return QString::fromUtf8(text);
}
