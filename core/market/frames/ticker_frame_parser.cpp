#include "core/market/frames/ticker_frame_parser.h"

#include "core/market/frames/market_frame_reader.h"

QList<SymbolTickerPayload> TickerFrameParser::parse(const MarketFrame &frame, QStringView venue)
{
    if (!frame.isValid())
        return {};
    const MarketFrameDocument &document = *frame.document();
    return MarketFrameReaders::firstAnswer(document, venue,
                                           [&](const MarketFrameReader &reader) { return reader.tickers(document); });
}
