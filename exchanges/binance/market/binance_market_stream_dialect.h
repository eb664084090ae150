#pragma once

#include "core/market/market_stream_dialect.h"

// Binance is the data source when none is set; its spot candles stand in for
// a data source that lacks a pair; as the futures data source its prices and
// candles are also polled over REST while the sockets are silent.
class BinanceMarketStreamDialect final : public MarketStreamDialect {
public:
    bool isDefaultDataSource() const override { return true; }
    bool standsInForSpotCandles() const override { return true; }
    bool pollsFuturesOverRestWhenSilent() const override { return true; }
};
