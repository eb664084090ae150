#include "exchanges/okx/market/okx_market_ping.h"

// OKX answers the text "ping" with "pong".
MarketPingProbe okxMarketPingProbe()
{
    MarketPingProbe probe;
    probe.socketPrefix = QStringLiteral("OKX");
    probe.request = [](const QString &) -> QVariant { return QStringLiteral("ping"); };
    probe.answers = [](const WsEvent &frame, const QString &) {
        return frame.kind == WsEvent::Kind::text && frame.text.toLower().contains(QLatin1String("pong"));
    };
    return probe;
}
