#pragma once

#include "core/market/frames/market_frame.h"
#include "core/market/symbol_ticker_payload.h"

#include <QList>

// 24-hour tickers of the ticker sockets, read by the installed exchanges'
// frame readers (MarketFrameReaders::ordered) whatever exchange is the data
// source; the first non-empty list wins. A frame nobody recognises gives an
// empty list.
class TickerFrameParser {
public:
    TickerFrameParser() = delete;

    static QList<SymbolTickerPayload> parse(const MarketFrame &frame);
    static QList<SymbolTickerPayload> parse(const QVariant &raw) { return parse(MarketFrame::decode(raw)); }
};
