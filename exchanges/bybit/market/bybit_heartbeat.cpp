#include "exchanges/bybit/market/bybit_heartbeat.h"

#include "core/net/market_ping_probe.h"

#include <QJsonObject>

#include <chrono>

namespace BybitHeartbeat {

bool isPong(const WsEvent &frame)
{
    const std::optional<QJsonObject> object = MarketPingProbes::jsonOf(frame);
    if (!object)
        return false;
    const auto saysPong = [](const QJsonValue &value) {
        return MarketPingProbes::jsonText(value).toLower() == QLatin1String("pong");
    };
    return saysPong(object->value(QLatin1String("op"))) || saysPong(object->value(QLatin1String("ret_msg")));
}

WsConnectOptions added(WsConnectOptions options)
{
    options.appPingMessage = QStringLiteral(R"({"op":"ping"})");
    options.appPingInterval = std::chrono::seconds(20);
    options.isAppPong = isPong;
    // Listeners that wait for replies read past it; none is lost to the heartbeat.
    options.forwardAppPongToStream = true;
    return options;
}

} // namespace BybitHeartbeat
