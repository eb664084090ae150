#pragma once

#include "core/net/market_ping_probe.h"

#include <QString>

#include <optional>

// How the footer's round-trip probe reaches HTX's market data.
MarketPingProbe htxMarketPingProbe();

// HTX pings its sockets in the application's frames ({"ping": n}, gzipped on
// the market sockets) and closes those that do not echo {"pong": n}: the
// answer, or none when the frame is no ping.
std::optional<QString> htxSocketPingAnswer(const WsEvent &frame);
