#pragma once

#include "core/market/frames/market_frame_reader.h"

// HTX's public frames (gzipped on the socket): "ch" names the channel and
// the symbol ("market.btcusdt.detail", "market.BTC-USDT.kline.1min",
// "market.btcusdt.trade.detail", "market.btcusdt.depth.step0"), the data
// under "tick". Contract symbols are dashed.
class HtxMarketFrameReader final : public MarketFrameReader {
public:
    Marker marker() const override { return Marker::ch; }
    QList<SymbolTickerPayload> tickers(const MarketFrameDocument &frame) const override;
    std::optional<KlinePayload> candle(const MarketFrameDocument &frame) const override;
    MarketTrades trades(const MarketFrameDocument &frame, bool futuresMarketMode) const override;
    std::optional<DepthPayload> depth(const MarketFrameDocument &frame, bool futuresMarketMode,
                                      QStringView connectionStream) const override;
};

// "" for a spot channel symbol (no "-"), else "USDT", "USDC" or "COIN".
QString htxMarketMode(const QString &channelSymbol);
// The symbol part of a ticker, candle or trade channel
// (market.btcusdt.detail gives btcusdt); "" when there is none.
QString htxChannelSymbol(const QString &channel);
