#include "core/market/frames/trade_frame_parser.h"

#include "core/market/frames/market_frame_reader.h"

#include <algorithm>

namespace {

// The trades of the first reader that finds any.
MarketTrades tradesOf(const MarketFrame &frame, bool futuresMarketMode)
{
    if (!frame.isValid())
        return {};
    const MarketFrameDocument &document = *frame.document();
    for (const MarketFrameReaders::Entry &entry : MarketFrameReaders::ordered())
        if (MarketFrameReaders::carries(document, entry.marker))
            if (MarketTrades trades = entry.reader->trades(document, futuresMarketMode); !trades.isEmpty())
                return trades;
    return {};
}

} // namespace

QList<AggTradePayload> TradeFrameParser::parseAll(const MarketFrame &frame, bool futuresMarketMode)
{
    const MarketTrades found = tradesOf(frame, futuresMarketMode);
    QList<AggTradePayload> trades(found.begin(), found.end());
    // Oldest first, the newest last; trades of one time keep their order.
    if (trades.size() > 1)
        std::stable_sort(trades.begin(), trades.end(),
                         [](const AggTradePayload &a, const AggTradePayload &b) { return a.tradeTime < b.tradeTime; });
    return trades;
}

std::optional<AggTradePayload> TradeFrameParser::parse(const MarketFrame &frame, bool futuresMarketMode)
{
    // The newest trade: the last of parseAll's order.
    MarketTrades trades = tradesOf(frame, futuresMarketMode);
    if (trades.isEmpty())
        return std::nullopt;
    AggTradePayload *newest = &trades.front();
    for (AggTradePayload &trade : trades)
        if (trade.tradeTime >= newest->tradeTime) // of equal times the last one
            newest = &trade;
    return std::move(*newest);
}
