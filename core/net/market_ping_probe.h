#pragma once

#include "core/net/web_socket_client.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// How the footer's round-trip probe (KlinePingService) reaches one exchange's
// market data. Each exchange installs its own when it registers, so the probe
// itself names none.
struct MarketPingProbe {
    // The candle sockets' key prefix: "<prefix>_kline" (spot) and
    // "<prefix>_futures_kline_usdt" (futures). Empty: probed over HTTP.
    QString socketPrefix;
    // The request sent on the candle socket, carrying `requestId`.
    std::function<QVariant(const QString &requestId)> request;
    // Whether a frame of the candle socket answers the request `requestId`.
    std::function<bool(const WsEvent &frame, const QString &requestId)> answers;
    // Without a socket probe: the address whose answer times the round trip.
    std::function<QString()> httpUrl;
};

class MarketPingProbes {
public:
    // Process-wide, by the platform's name; a second install replaces the first.
    static void install(const QString &platform, MarketPingProbe probe);
    // The probe of a data source, its name in any letter case and with blanks
    // around it; none for a source that installed none.
    static std::optional<MarketPingProbe> of(const QString &dataSource);

    // A frame as a JSON object, a gzip-compressed binary frame inflated first.
    static std::optional<QJsonObject> jsonOf(const WsEvent &frame);
    // A JSON scalar as text: the number 1 and the string "1" both give "1".
    static QString jsonText(const QJsonValue &value);
};
