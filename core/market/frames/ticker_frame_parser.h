#pragma once

#include "core/market/frames/market_frame.h"
#include "core/market/symbol_ticker_payload.h"

#include <QList>

// 24-hour tickers of the ticker sockets, read by the installed exchanges'
// frame readers (MarketFrameReaders::firstAnswer), `venue`'s own first when
// the socket names it; the first non-empty list wins. A frame nobody
// recognises gives an empty list.
class TickerFrameParser {
public:
    TickerFrameParser() = delete;

    static QList<SymbolTickerPayload> parse(const MarketFrame &frame, QStringView venue = {});
    static QList<SymbolTickerPayload> parse(const QVariant &raw, QStringView venue = {})
    {
        return parse(MarketFrame::decode(raw), venue);
    }
};
