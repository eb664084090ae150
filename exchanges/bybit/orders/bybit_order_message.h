#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// Bybit trade messages written with their keys in the order built, so the
// socket frame and the REST body carry exactly the order map as composed
// (and the REST signature covers the very bytes sent).
class BybitOrderMessage {
public:
    using Fields = QList<QPair<QString, QJsonValue>>;

    BybitOrderMessage() = delete;

    // Compact JSON object text of fields, in their order.
    static QByteArray objectText(const Fields &fields);
    // {"reqId", "header": {"X-BAPI-TIMESTAMP", "X-BAPI-RECV-WINDOW": "5000"}, "op", "args": [argument]}.
    static QString socketRequest(const QString &requestId, const QString &op, const QByteArray &argumentJson,
                                 qint64 timestampMs);
};
