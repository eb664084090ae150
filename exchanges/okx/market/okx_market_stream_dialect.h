#pragma once

#include "core/market/market_stream_dialect.h"

// OKX trades are never subscribed with its candles, and as the data source
// its own spot candle socket is always used ("op"/"args" requests).
class OkxMarketStreamDialect final : public MarketStreamDialect {
public:
    bool keepsOwnSpotCandleSocket() const override { return true; }
    bool subscribesTradesWithCandles() const override { return false; }
};
