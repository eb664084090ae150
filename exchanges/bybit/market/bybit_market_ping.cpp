#include "exchanges/bybit/market/bybit_market_ping.h"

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
        const std::optional<QJsonObject> object = MarketPingProbes::jsonOf(frame);
        if (!object)
            return false;
        const auto isPong = [](const QJsonValue &value) {
            return MarketPingProbes::jsonText(value).toLower() == QLatin1String("pong");
        };
        const bool pong = isPong(object->value(QLatin1String("op"))) || isPong(object->value(QLatin1String("ret_msg")));
        const QJsonValue reqId = object->value(QLatin1String("req_id"));
        return pong && (reqId.isUndefined() || reqId.isNull() || MarketPingProbes::jsonText(reqId) == requestId);
    };
    return probe;
}
