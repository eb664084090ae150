#pragma once

#include "core/market/frames/market_frame.h"
#include "core/orders/contract/depth_payload.h"

#include <optional>

// Order-book frames of the candle sockets, read by the installed exchanges'
// frame readers (MarketFrameReaders::firstAnswer), `venue`'s own first when
// the socket names it; the first book wins. Levels
// keep the frame's order and its zero quantities (removals). A frame the
// exchange marks as a full book is flagged as a snapshot so that the book is
// replaced, not merged. `futuresMarketMode` is whether the market-mode
// setting is exactly "Futures". `connectionStream` names the stream of a raw
// connection ("btcusdt@depth5@100ms" of ".../ws/btcusdt@depth5@100ms"), for
// exchanges whose frames do not say which stream they belong to: a partial
// book must still reset the book, and a book without a symbol takes it from
// the stream.
class DepthFrameParser {
public:
    DepthFrameParser() = delete;

    static std::optional<DepthPayload> parse(const MarketFrame &frame, bool futuresMarketMode,
                                             QStringView connectionStream = {}, QStringView venue = {});
    // Whether every reader the frame is offered to finds it a book's frame:
    // the candle and trade parsers would then find nothing in it.
    static bool namesOnlyDepth(const MarketFrame &frame);
    static std::optional<DepthPayload> parse(const QVariant &raw, bool futuresMarketMode,
                                             QStringView connectionStream = {}, QStringView venue = {})
    {
        return parse(MarketFrame::decode(raw), futuresMarketMode, connectionStream, venue);
    }
};
