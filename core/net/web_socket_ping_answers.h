#pragma once

#include "core/net/web_socket_client.h"

#include <QString>

#include <functional>
#include <optional>

// Pings in the application's frames that a socket answers itself before its
// listeners see them, by socket key prefix. An exchange whose sockets get
// such pings installs its answer when it registers, so the socket client
// itself names none.
class WebSocketPingAnswers {
public:
    // The text answering `frame`, or none when the frame is no such ping.
    using Answer = std::function<std::optional<QString>(const WsEvent &frame)>;

    WebSocketPingAnswers() = delete;

    // For the sockets whose key starts with `keyPrefix` (any letter case);
    // a second install for the same prefix replaces the first.
    static void install(const QString &keyPrefix, Answer answer);
    // Whether `frame` on the socket `key` is a ping it answers itself, and
    // with what; none when it is not.
    static std::optional<QString> answerFor(const QString &key, const WsEvent &frame);
};
