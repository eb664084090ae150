#pragma once

#include <QString>

// Decides which addresses may replace a built-in exchange or vendor address.
// Requests to those services carry API keys and session tokens, so a
// replacement must be encrypted unless it points at this machine (tests, local
// proxies).
class EndpointOverridePolicy {
public:
    enum class Kind { Http, WebSocket };

    // True for an absolute https (wss) address, or an http (ws) address whose
    // host is a loopback address or "localhost".
    static bool accepts(const QString &url, Kind kind);

    // As accepts(), for a base address that paths are appended to: no query
    // and no fragment.
    static bool acceptsBase(const QString &url, Kind kind);
};
