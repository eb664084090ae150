#include "core/market/frames/candle_frame_parser.h"

#include "core/market/frames/market_frame_reader.h"

std::optional<KlinePayload> CandleFrameParser::parse(const MarketFrame &frame)
{
    if (!frame.isValid())
        return std::nullopt;
    const MarketFrameDocument &document = *frame.document();
    for (const MarketFrameReaders::Entry &entry : MarketFrameReaders::ordered())
        if (MarketFrameReaders::carries(document, entry.marker))
            if (std::optional<KlinePayload> payload = entry.reader->candle(document))
                return payload;
    return std::nullopt;
}
