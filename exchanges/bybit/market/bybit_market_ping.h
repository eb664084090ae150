#pragma once

#include "core/net/market_ping_probe.h"

// How the footer's round-trip probe reaches Bybit's market data.
MarketPingProbe bybitMarketPingProbe();
