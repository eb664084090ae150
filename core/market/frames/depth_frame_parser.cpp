#include "core/market/frames/depth_frame_parser.h"

#include "core/market/frames/market_frame_reader.h"

std::optional<DepthPayload> DepthFrameParser::parse(const MarketFrame &frame, bool futuresMarketMode,
                                                    QStringView connectionStream, QStringView venue)
{
    if (!frame.isValid())
        return std::nullopt;
    const MarketFrameDocument &document = *frame.document();
    return MarketFrameReaders::firstAnswer(document, venue, [&](const MarketFrameReader &reader) {
        return reader.depth(document, futuresMarketMode, connectionStream);
    });
}

bool DepthFrameParser::namesOnlyDepth(const MarketFrame &frame)
{
    if (!frame.isValid())
        return false;
    const MarketFrameDocument &document = *frame.document();
    bool asked = false;
    for (const MarketFrameReaders::Entry &entry : MarketFrameReaders::ordered()) {
        if (!MarketFrameReaders::carries(document, entry.marker))
            continue;
        if (!entry.reader->namesDepth(document))
            return false;
        asked = true;
    }
    return asked;
}
