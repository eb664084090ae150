#pragma once

#include "core/market/agg_trade_payload.h"
#include "core/market/frames/market_frame.h"

#include <QList>

#include <optional>

// Public trades of the candle sockets, read by the installed exchanges'
// frame readers (MarketFrameReaders::firstAnswer), `venue`'s own first when
// the socket names it; the first reader that finds trades wins. `parseAll` gives every trade of a frame in time order (some
// exchanges send several, newest first); `parse` only the newest.
// `futuresMarketMode` is whether the market-mode setting is exactly
// "Futures"; readers then give trades of some exchanges the contract mode of
// their symbol.
class TradeFrameParser {
public:
    TradeFrameParser() = delete;

    static QList<AggTradePayload> parseAll(const MarketFrame &frame, bool futuresMarketMode, QStringView venue = {});
    static QList<AggTradePayload> parseAll(const QVariant &raw, bool futuresMarketMode, QStringView venue = {})
    {
        return parseAll(MarketFrame::decode(raw), futuresMarketMode, venue);
    }
    static std::optional<AggTradePayload> parse(const MarketFrame &frame, bool futuresMarketMode,
                                                QStringView venue = {});
    static std::optional<AggTradePayload> parse(const QVariant &raw, bool futuresMarketMode, QStringView venue = {})
    {
        return parse(MarketFrame::decode(raw), futuresMarketMode, venue);
    }
};
