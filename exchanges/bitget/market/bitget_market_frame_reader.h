#pragma once

#include "core/market/frames/market_frame_reader.h"

// Bitget's public frames: "arg" names the channel ("ticker", "candle1H",
// "trade", "books"…) and the undashed instrument.
class BitgetMarketFrameReader final : public MarketFrameReader {
public:
    Marker marker() const override { return Marker::arg; }
    QList<SymbolTickerPayload> tickers(const MarketFrameDocument &frame) const override;
    std::optional<KlinePayload> candle(const MarketFrameDocument &frame) const override;
    MarketTrades trades(const MarketFrameDocument &frame, bool futuresMarketMode) const override;
    std::optional<DepthPayload> depth(const MarketFrameDocument &frame, bool futuresMarketMode,
                                      QStringView connectionStream) const override;
};
