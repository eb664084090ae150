#pragma once

#include "common/models/agg_trade_payload.h"
#include "common/services/market/market_frame.h"

#include <optional>

// Public trades of the candle sockets: Bybit, Bitget, HTX, then Binance
// (OKX trades are not subscribed). Only the last trade of a frame is
// delivered. `futuresMarketMode` is whether the market-mode setting is
// exactly "Futures"; Bybit and Binance trades then get the contract mode of
// their symbol.
class TradeFrameParser {
public:
    TradeFrameParser() = delete;

    static std::optional<AggTradePayload> parse(const MarketFrame &frame, bool futuresMarketMode);
    static std::optional<AggTradePayload> parse(const QVariant &raw, bool futuresMarketMode)
    {
        return parse(MarketFrame::decode(raw), futuresMarketMode);
    }
};
