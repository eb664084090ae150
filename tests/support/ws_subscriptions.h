#pragma once

#include "tests/support/fake_exchange_ws_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QStringList>

namespace testing_support {

// The topics each connection of a fake exchange stream was asked to subscribe
// (by connection, in arrival order), read from the three shapes venues speak:
// "params" lists, "args" lists (objects as compact JSON) and "sub" topics.
inline QMap<int, QStringList> subscribedTopicsByConnection(const FakeWsServer &server)
{
    QMap<int, QStringList> topics;
    for (const RecordedWsFrame &frame : server.frames()) {
        const QJsonObject json = frame.json();
        QJsonArray list;
        if (json.value("method").toString().compare(QLatin1String("SUBSCRIBE"), Qt::CaseInsensitive) == 0)
            list = json.value("params").toArray();
        else if (json.value("op").toString() == QLatin1String("subscribe"))
            list = json.value("args").toArray();
        else if (json.contains("sub"))
            list = QJsonArray{json.value("sub")};
        for (const QJsonValue &topic : list)
            topics[frame.connection].append(
                topic.isObject() ? QString::fromUtf8(QJsonDocument(topic.toObject()).toJson(QJsonDocument::Compact))
                                 : topic.toString());
    }
    return topics;
}

} // namespace testing_support
