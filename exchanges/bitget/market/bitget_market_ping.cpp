#include "exchanges/bitget/market/bitget_market_ping.h"

// Bitget answers the text "ping" with "pong".
MarketPingProbe bitgetMarketPingProbe()
{
    MarketPingProbe probe;
    probe.socketPrefix = QStringLiteral("Bitget");
    probe.request = [](const QString &) -> QVariant { return QStringLiteral("ping"); };
    probe.answers = [](const WsEvent &frame, const QString &) {
        return frame.kind == WsEvent::Kind::text && frame.text.toLower().contains(QLatin1String("pong"));
    };
    return probe;
}
