#pragma once

#include "core/market/depth_payload.h"
#include "core/market/frames/market_frame.h"

#include <optional>

// Order-book frames of the candle sockets: Bybit, OKX, Bitget, HTX, then
// Binance. Levels keep the frame's order and its zero quantities (removals).
// A frame the exchange marks as a full book (Bybit, OKX and Bitget
// "snapshot" frames, OKX books5, HTX depth channels, Binance partial-book
// streams) is flagged as a snapshot so that the book is replaced, not merged.
// `futuresMarketMode` is whether the market-mode setting is exactly "Futures".
// `connectionStream` names the Binance stream of a raw connection
// ("btcusdt@depth5@100ms" of ".../ws/btcusdt@depth5@100ms"): its frames do
// not say which stream they belong to, and a partial book must still reset
// the book. Spot partial books carry no symbol; it is taken from the stream.
class DepthFrameParser {
public:
    DepthFrameParser() = delete;

    static std::optional<DepthPayload> parse(const MarketFrame &frame, bool futuresMarketMode,
                                             QStringView connectionStream = {});
    static std::optional<DepthPayload> parse(const QVariant &raw, bool futuresMarketMode,
                                             QStringView connectionStream = {})
    {
        return parse(MarketFrame::decode(raw), futuresMarketMode, connectionStream);
    }
};
