#include "core/market/frames/ticker_frame_parser.h"

#include "core/market/frames/market_frame_reader.h"

QList<SymbolTickerPayload> TickerFrameParser::parse(const MarketFrame &frame)
{
    if (!frame.isValid())
        return {};
    const MarketFrameDocument &document = *frame.document();
    for (const MarketFrameReaders::Entry &entry : MarketFrameReaders::ordered())
        if (MarketFrameReaders::carries(document, entry.marker))
            if (QList<SymbolTickerPayload> payloads = entry.reader->tickers(document); !payloads.isEmpty())
                return payloads;
    return {};
}
