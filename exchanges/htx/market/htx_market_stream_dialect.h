#pragma once

#include "core/market/market_stream_dialect.h"

// HTX takes a candle stream and its trades as one {"subs": [candle, trade]}
// ({"unsubs": …} to end them).
class HtxMarketStreamDialect final : public MarketStreamDialect {
public:
    QVariantMap candleWithTrades(bool subscribe, const QVariantMap &candle, const QVariantMap &trade,
                                 const QString &requestId) const override;
};
