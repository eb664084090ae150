#include "core/shell/connection_log.h"

#include "core/net/web_socket_service.h"
#include "core/shell/log_service.h"
#include "framework/clock.h"

#include <QUrl>

ConnectionLog::ConnectionLog()
{
    const WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    if (!sockets)
        return;
    m_reconnects = sockets->reconnects().listen([](const WebSocketService::Reconnect &reconnect) {
        RuntimeLogEntry entry;
        entry.timeMs = Clock::current().nowMs();
        entry.level = QStringLiteral("warning");
        // The host says which exchange and market; the address's path and query may carry a listen key.
        const QString host = QUrl(reconnect.url).host();
        entry.source = host.isEmpty() ? reconnect.key : host;
        entry.setMessage(QStringLiteral("runtime_log_stream_reconnected"));
        LogService::add(entry);
    });
}
