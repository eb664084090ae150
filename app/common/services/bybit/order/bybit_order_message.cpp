#include "common/services/bybit/order/bybit_order_message.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One JSON value's text (a bare value is written through a one-item array).
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray BybitOrderMessage::objectText(const Fields &fields)
{
    QByteArray text("{");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += ',';
        text += valueText(fields[i].first) + ':' + valueText(fields[i].second);
    }
    return text + '}';
}

QString BybitOrderMessage::socketRequest(const QString &requestId, const QString &op, const QByteArray &argumentJson,
                                         qint64 timestampMs)
{
    const QByteArray header = objectText({{QStringLiteral("X-BAPI-TIMESTAMP"), QString::number(timestampMs)},
                                          {QStringLiteral("X-BAPI-RECV-WINDOW"), QStringLiteral("5000")}});
    return QString::fromUtf8("{\"reqId\":" + valueText(requestId) + ",\"header\":" + header
                             + ",\"op\":" + valueText(op) + ",\"args\":[" + argumentJson + "]}");
}
