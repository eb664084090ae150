#pragma once

#include "core/market/market_stream_dialect.h"

// The symbol catalog holds Bybit's rows under four spellings of its name.
class BybitMarketStreamDialect final : public MarketStreamDialect {
public:
    QStringList catalogSpellings() const override
    {
        return {QStringLiteral("BYBIT"), QStringLiteral("ByBit"), QStringLiteral("Bybit"), QStringLiteral("bybit")};
    }
};
