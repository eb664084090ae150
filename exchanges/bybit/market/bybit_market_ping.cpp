#include "exchanges/bybit/market/bybit_market_ping.h"

#include "exchanges/bybit/market/bybit_heartbeat.h"

#include <QJsonObject>

// Bybit's own ping: {"op":"ping","req_id":...}, answered by "pong" in "op" or
// "ret_msg", with the same "req_id" or none.
MarketPingProbe bybitMarketPingProbe()
{
    MarketPingProbe probe;
    probe.socketPrefix = QStringLiteral("ByBit");
    probe.request = [](const QString &requestId) -> QVariant {
        return QJsonObject{{QStringLiteral("op"), QStringLiteral("ping")}, {QStringLiteral("req_id"), requestId}};
    };
    probe.answers = [](const WsEvent &frame, const QString &requestId) {
        if (!BybitHeartbeat::isPong(frame))
            return false;
        const QJsonValue reqId = MarketPingProbes::jsonOf(frame)->value(QLatin1String("req_id"));
        return reqId.isUndefined() || reqId.isNull() || MarketPingProbes::jsonText(reqId) == requestId;
    };
    return probe;
}
