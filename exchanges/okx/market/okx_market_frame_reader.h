#pragma once

#include "core/market/frames/market_frame_reader.h"

// OKX's public frames: "arg" names the channel and the dashed instrument
// (BTC-USDT, BTC-USDT-SWAP). Tickers, candles and books; trades are never
// subscribed.
class OkxMarketFrameReader final : public MarketFrameReader {
public:
    Marker marker() const override { return Marker::arg; }
    QList<SymbolTickerPayload> tickers(const MarketFrameDocument &frame) const override;
    std::optional<KlinePayload> candle(const MarketFrameDocument &frame) const override;
    std::optional<DepthPayload> depth(const MarketFrameDocument &frame, bool futuresMarketMode,
                                      QStringView connectionStream) const override;
};

// The contract mode of an instrument: "" for SPOT instruments; else "USDT",
// "USDC" or "COIN" from the instrument id's settlement part; "" when none
// matches.
QString okxMarketMode(const QString &instrumentId, const QString &instrumentType);
