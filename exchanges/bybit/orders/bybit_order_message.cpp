#include "exchanges/bybit/orders/bybit_order_message.h"

#include "core/exchange_kit/compact_json.h"

QByteArray BybitOrderMessage::objectText(const Fields &fields)
{
    return CompactJson::ordered(OrderedJsonObject(fields)).toUtf8();
}

QString BybitOrderMessage::socketRequest(const QString &requestId, const QString &op, const QByteArray &argumentJson,
                                         qint64 timestampMs)
{
    // The argument is already the very text the order was built as: it goes in unchanged.
    const QString header = CompactJson::ordered(
        OrderedJsonObject{{QStringLiteral("X-BAPI-TIMESTAMP"), QString::number(timestampMs)},
                          {QStringLiteral("X-BAPI-RECV-WINDOW"), QStringLiteral("5000")}});
    return QStringLiteral("{\"reqId\":") + CompactJson::quoted(requestId) + QStringLiteral(",\"header\":") + header
           + QStringLiteral(",\"op\":") + CompactJson::quoted(op) + QStringLiteral(",\"args\":[")
           + QString::fromUtf8(argumentJson) + QStringLiteral("]}");
}
