#include "core/market/frames/candle_frame_parser.h"

#include "core/market/frames/market_frame_reader.h"

std::optional<KlinePayload> CandleFrameParser::parse(const MarketFrame &frame, QStringView venue)
{
    if (!frame.isValid())
        return std::nullopt;
    const MarketFrameDocument &document = *frame.document();
    return MarketFrameReaders::firstAnswer(document, venue,
                                           [&](const MarketFrameReader &reader) { return reader.candle(document); });
}
