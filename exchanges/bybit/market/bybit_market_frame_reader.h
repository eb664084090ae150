#pragma once

#include "core/market/frames/market_frame_reader.h"

// Bybit's v5 public frames: "topic" names the channel and the symbol
// ("tickers.BTCUSDT", "kline.60.BTCUSDT", "publicTrade.BTCUSDT",
// "orderbook.50.BTCUSDT").
class BybitMarketFrameReader final : public MarketFrameReader {
public:
    Marker marker() const override { return Marker::topic; }
    QList<SymbolTickerPayload> tickers(const MarketFrameDocument &frame) const override;
    std::optional<KlinePayload> candle(const MarketFrameDocument &frame) const override;
    MarketTrades trades(const MarketFrameDocument &frame, bool futuresMarketMode) const override;
    std::optional<DepthPayload> depth(const MarketFrameDocument &frame, bool futuresMarketMode,
                                      QStringView connectionStream) const override;
};
