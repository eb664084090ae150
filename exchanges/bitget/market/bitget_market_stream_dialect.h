#pragma once

#include "core/market/market_stream_dialect.h"

// Bitget sends no candle between trades: its trades keep the open bar moving.
class BitgetMarketStreamDialect final : public MarketStreamDialect {
public:
    bool buildsCandlesFromTrades() const override { return true; }
};
