#pragma once

#include "core/market/frames/market_frame_reader.h"

// Binance's public frames carry no marker key: the event itself, or wrapped
// as {"stream": …, "data": event} on combined streams. Events name their kind
// in "e" ("24hrTicker", "kline", "aggTrade", "depthUpdate"); ticker arrays and
// spot partial books have none.
class BinanceMarketFrameReader final : public MarketFrameReader {
public:
    Marker marker() const override { return Marker::none; }
    QList<SymbolTickerPayload> tickers(const MarketFrameDocument &frame) const override;
    std::optional<KlinePayload> candle(const MarketFrameDocument &frame) const override;
    MarketTrades trades(const MarketFrameDocument &frame, bool futuresMarketMode) const override;
    bool namesDepth(const MarketFrameDocument &frame) const override;
    std::optional<DepthPayload> depth(const MarketFrameDocument &frame, bool futuresMarketMode,
                                      QStringView connectionStream) const override;
};
