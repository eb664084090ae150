#pragma once

#include "core/net/market_ping_probe.h"

// How the footer's round-trip probe reaches Bitget's market data.
MarketPingProbe bitgetMarketPingProbe();
