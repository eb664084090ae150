#include "exchanges/binance/market/binance_market_ping.h"

#include <QJsonObject>

// Binance answers a LIST_SUBSCRIPTIONS request on the candle socket with its id.
MarketPingProbe binanceMarketPingProbe()
{
    MarketPingProbe probe;
    probe.socketPrefix = QStringLiteral("binance");
    probe.request = [](const QString &requestId) -> QVariant {
        return QJsonObject{{QStringLiteral("id"), requestId},
                           {QStringLiteral("method"), QStringLiteral("LIST_SUBSCRIPTIONS")}};
    };
    probe.answers = [](const WsEvent &frame, const QString &requestId) {
        const std::optional<QJsonObject> object = MarketPingProbes::jsonOf(frame);
        return object && object->contains(QLatin1String("id"))
               && MarketPingProbes::jsonText(object->value(QLatin1String("id"))) == requestId;
    };
    return probe;
}
