#pragma once

#include "core/net/web_socket_client.h"

#include <QVariant>

// A socket frame read as JSON, as the order and account streams read theirs.
class WebSocketFrameJson {
public:
    WebSocketFrameJson() = delete;

    // A text frame decoded as JSON (else the text); bytes as strict UTF-8
    // JSON (else the bytes).
    static QVariant decode(const WsEvent &frame);
    // The same for a frame handed on as text or bytes; anything else as it is.
    static QVariant decode(const QVariant &frame);
};
