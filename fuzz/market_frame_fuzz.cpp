// Exchange market frames reach the parsers straight from the sockets: every
// byte sequence, read as text and as a (possibly gzipped) byte frame, must
// give payloads that keep the parsers' promises, and never crash.
//   ./build-fuzz/fuzz_market_frame_fuzz -runs=200000

#include "common/services/market/candle_frame_parser.h"
#include "common/services/market/depth_frame_parser.h"
#include "common/services/market/ticker_frame_parser.h"
#include "common/services/market/trade_frame_parser.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void parseAll(const MarketFrame &frame)
{
    for (const SymbolTickerPayload &ticker : TickerFrameParser::parse(frame))
        require(!ticker.symbol.isEmpty());
    if (const auto candle = CandleFrameParser::parse(frame))
        require(!candle->symbol.isEmpty() && !candle->interval.isEmpty());
    for (const bool futures : {false, true}) {
        if (const auto trade = TradeFrameParser::parse(frame, futures))
            require(!trade->symbol.isEmpty());
        if (const auto depth = DepthFrameParser::parse(frame, futures)) {
            require(!depth->symbol.isEmpty() && depth->finalUpdateId > 0);
            const DepthPayload twice = depth->followedBy(*depth);
            require(twice.bids.size() == (depth->snapshot ? depth->bids.size() : 2 * depth->bids.size()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    parseAll(MarketFrame::fromText(bytes));
    parseAll(MarketFrame::fromBytes(bytes));
    return 0;
}
