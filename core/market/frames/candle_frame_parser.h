#pragma once

#include "core/market/frames/market_frame.h"
#include "core/market/kline_payload.h"

#include <optional>

// Realtime candles of the candle sockets, read by the installed exchanges'
// frame readers (MarketFrameReaders::firstAnswer), `venue`'s own first when
// the socket names it; the first candle wins.
// Exchange periods become the application's interval codes; a period no
// table knows yields nothing rather than a wrong interval, and the month
// ("1M") never meets the minute ("1m").
class CandleFrameParser {
public:
    CandleFrameParser() = delete;

    static std::optional<KlinePayload> parse(const MarketFrame &frame, QStringView venue = {});
    static std::optional<KlinePayload> parse(const QVariant &raw, QStringView venue = {})
    {
        return parse(MarketFrame::decode(raw), venue);
    }
};
