#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

// Bybit trade messages written with their keys in the order built (the kit's
// field-order JSON writer), so the socket frame and the REST body carry
// exactly the order map as composed (and the REST signature covers the very
// bytes sent).
class BybitOrderMessage {
public:
    using Fields = QList<std::pair<QString, QVariant>>;

    BybitOrderMessage() = delete;

    // Compact JSON object text of fields, in their order.
    static QByteArray objectText(const Fields &fields);
    // {"reqId", "header": {"X-BAPI-TIMESTAMP", "X-BAPI-RECV-WINDOW": "5000"}, "op", "args": [argument]}.
    static QString socketRequest(const QString &requestId, const QString &op, const QByteArray &argumentJson,
                                 qint64 timestampMs);
};
