#pragma once

#include "core/net/market_ping_probe.h"

// How the footer's round-trip probe reaches Binance's market data.
MarketPingProbe binanceMarketPingProbe();
