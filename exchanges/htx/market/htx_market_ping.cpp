#include "exchanges/htx/market/htx_market_ping.h"

#include "core/net/trade_platform.h"

#include <QJsonDocument>
#include <QJsonObject>

// HTX's candle sockets carry no request the client may time: its server-time
// REST call stands in.
MarketPingProbe htxMarketPingProbe()
{
    MarketPingProbe probe;
    probe.httpUrl = [] {
        return TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("HTX"))
               + QStringLiteral("/v1/common/timestamp");
    };
    return probe;
}

std::optional<QString> htxSocketPingAnswer(const WsEvent &frame)
{
    const std::optional<QJsonObject> object = MarketPingProbes::jsonOf(frame);
    if (!object || !object->contains(QLatin1String("ping")) || object->value(QLatin1String("ping")).isNull())
        return std::nullopt;
    const QJsonObject pong{{QStringLiteral("pong"), object->value(QLatin1String("ping"))}};
    return QString::fromUtf8(QJsonDocument(pong).toJson(QJsonDocument::Compact));
}
