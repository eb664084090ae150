#include "core/market/frames/trade_frame_parser.h"

#include "core/market/frames/market_frame_reader.h"

#include <algorithm>

namespace {

// The trades of the first reader that finds any.
MarketTrades tradesOf(const MarketFrame &frame, bool futuresMarketMode, QStringView venue)
{
    if (!frame.isValid())
        return {};
    const MarketFrameDocument &document = *frame.document();
    return MarketFrameReaders::firstAnswer(document, venue, [&](const MarketFrameReader &reader) {
        return reader.trades(document, futuresMarketMode);
    });
}

} // namespace

QList<AggTradePayload> TradeFrameParser::parseAll(const MarketFrame &frame, bool futuresMarketMode, QStringView venue)
{
    const MarketTrades found = tradesOf(frame, futuresMarketMode, venue);
    QList<AggTradePayload> trades(found.begin(), found.end());
    // Oldest first, the newest last; trades of one time keep their order.
    if (trades.size() > 1)
        std::stable_sort(trades.begin(), trades.end(),
                         [](const AggTradePayload &a, const AggTradePayload &b) { return a.tradeTime < b.tradeTime; });
    return trades;
}

std::optional<AggTradePayload> TradeFrameParser::parse(const MarketFrame &frame, bool futuresMarketMode,
                                                       QStringView venue)
{
    // The newest trade: the last of parseAll's order.
    MarketTrades trades = tradesOf(frame, futuresMarketMode, venue);
    if (trades.isEmpty())
        return std::nullopt;
    AggTradePayload *newest = &trades.front();
    for (AggTradePayload &trade : trades)
        if (trade.tradeTime >= newest->tradeTime) // of equal times the last one
            newest = &trade;
    return std::move(*newest);
}
