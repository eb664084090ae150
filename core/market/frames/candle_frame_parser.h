#pragma once

#include "core/market/frames/market_frame.h"
#include "core/market/kline_payload.h"

#include <optional>

// Realtime candles of the candle sockets: Bybit, Bitget and OKX (one shape),
// HTX, then Binance, tried in this order. Exchange periods become the
// application's interval codes; a period no table knows yields nothing
// rather than a wrong interval, and the month ("1M") never meets the minute
// ("1m").
class CandleFrameParser {
public:
    CandleFrameParser() = delete;

    static std::optional<KlinePayload> parse(const MarketFrame &frame);
    static std::optional<KlinePayload> parse(const QVariant &raw) { return parse(MarketFrame::decode(raw)); }

    // Interval codes of the exchanges' periods; "" for a period not listed.
    static QString bybitInterval(const QString &code);     // "60" gives "1h"
    static QString bitgetInterval(const QString &channel); // "candle1H" gives "1h" (OKX too)
    static QString htxInterval(const QString &period);     // "1min" gives "1m", "1mon" gives "1M"
};
