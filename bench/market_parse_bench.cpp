// Parse throughput of the market-frame parsers per exchange and frame kind,
// beside a plain simdjson DOM parse of the same bytes measured in the same
// run ("vs_simdjson" is how many plain parses one parser call costs). The
// frames are the documented ones of the parser tests. HTX compresses every
// frame: its frames also go in gzipped ("_gzip"), as the socket hands them
// on, and their baseline inflates them with zlib before the plain parse.
//
// Notes (vs_simdjson; before: one run at the start of the work, after: the
// median of three runs, same machine, under a load of 25-40 on 15 cores, so
// single rows move by up to 1.5x from run to run):
//   row                 before  after     row                 before  after
//   binance/ticker        2.90   2.58     bybit/depth_delta     3.28   3.27
//   binance/candle        2.63   2.04     bitget/ticker         3.29   3.06
//   binance/trade         2.29   1.87     bitget/candle         3.06   2.56
//   binance/depth_delta   3.45   3.24     bitget/trade          3.06   3.07
//   okx/ticker            3.20   3.56     bitget/depth_delta    4.49   3.97
//   okx/candle            3.77   3.50     htx/ticker            2.96   1.71
//   okx/depth_delta       3.63   4.05     htx/candle            2.40   2.09
//   bybit/ticker          2.84   2.18     htx/trade             6.26   4.31
//   bybit/candle          3.43   2.37     htx/depth_delta       3.16   2.08
//   bybit/trade           2.69   2.63     binance/market_500    1.86   2.19
//   htx/*_gzip (new rows): ticker 1.15, candle 1.19, trade 1.50, depth 1.15.
// Since then the frames are the exchanges' documented examples (OKX's book
// delta eight levels a side, Bybit's five bids and seven asks, Bitget's its
// own candle, trade and ticker): medians of three under a load of 1-4, every
// row at most 3.64 (okx/candle), okx/depth_delta 2.19, bybit/depth_delta
// 2.53, bitget/depth_delta 3.29, htx/trade 2.72, the gzipped rows 1.18-1.25.
// What is left of htx/trade (a trade id beyond 64 bits fails simdjson's first
// parse): the failing parse about 1.0, rewriting the id as text about 0.8, the
// second parse about 1.35, the reader about 0.95. Since such a frame is found
// before its first parse (one simdjson pass a frame, not two), ten runs under
// a load of 38-40 gave 3.97-5.36, median 4.4. The baseline is itself the
// failing parse, which stops at the id. Then the rewrite looks at one byte in
// twenty and guesses a value from the byte before it instead of walking every
// string (a guess that hits a string's digits makes a text no parse accepts,
// which then takes the exact walk), and tests a token's bytes in a loop
// instead of find_first_of (a memchr a byte): eight alternating runs under a
// load of 25-29, median 2.9 (2.6-3.3; the code before, 3.7 in the same runs).
// The row's samples now: simdjson's parse of the rewritten text 48% (about
// 1.3 baselines), the reader and its payload 24%, the rewrite 14%, the
// document and copies 7%, the rest 7%.
// Gzipped, inflating costs more than parsing, so those rows stay near 1.
// The depth deltas of OKX and Bitget, since both are timed in the thread's CPU
// time with the baseline taken before and after the row: eight runs alternating
// with the code before, under a load of 19-26, medians okx 2.99 (2.75-3.27;
// before 4.30), bitget 3.59 (3.51-4.71; before 4.46) and binance 2.79 (before
// 3.39); every row in three runs at most 3.6 (bitget depth_delta, okx candle).
// What went: the instrument upper-cased into a new text, then searched by Qt's
// case-folding contains() for the settle asset and normalised from that text
// (OKX 0.9 of its 4.2), the same case-folding search for the futures mode
// (0.25), OKX's reader asked first about Bitget's frames building that text
// before it saw no dash (0.4), the levels walked twice where a checksum needs
// their texts, a level's decimal texts read twice (for the number and for the
// text), a lookup of the frame's keys for each field, and keys compared whole
// where length and first byte tell them apart. What is left, in the rows'
// samples: okx, decoding 47% (simdjson's parse 41%, the look for integers
// beyond 64 bits 4%), the levels 15% (their decimal texts 6.5%), the field
// lookups 10.5%, the symbol 2.7%, dropping the payload 3%; bitget, decoding 39%
// (the parse 34%, the integer look 4%), the levels with their checksum texts
// 23% (the decimals 6%; a text a level and four lists, allocated and freed,
// most of the rest), the field lookups 9%, dropping the payload 7%, OKX's
// reader asked first 6% (both exchanges mark their frames with "arg"), the
// symbol 2%.
// Then each socket's own venue's reader is asked first (the rows pass the
// venue as the sockets do): bitget/depth_delta, twenty runs alternating with
// the same build given no venue, under a load of 28-33, median thread CPU
// 1486 ns a frame (1563 before, 5% less) and vs_simdjson 3.62 (3.65; the
// baseline moves by more than the gain from run to run); every row in one run
// at most 3.6 (okx candle), okx/depth_delta, asked first before too, 2.6.
// Then the candle frames that name an "arg" map (OKX, Bitget) walk the
// frame's keys and the map's once each and their row once (not by index),
// the interval codes are texts over their tables' own characters, compared in
// line (the look-up of "1D" called memcmp for each code of its length, then
// allocated the code's text: 10% of the row), a venue's reader is found
// without Qt's case folding (4.5%), OKX tickers read an item's eight fields
// in one walk and their mode from the sent texts, and a depth payload is
// built where it is returned. Five runs alternating with main's build under a
// load of 10-18: okx/candle 3.05 (3.03-3.06; main 3.74), okx/ticker 2.71
// (3.06), bitget/candle 2.53 (2.88), binance/depth_delta 2.68 (2.91),
// bybit/depth_delta 2.44 (2.90); every row at most 3.15 (bitget/depth_delta,
// main 3.32), okx/depth_delta 2.22, htx/trade 2.71. What is left of
// okx/candle, in its samples: decoding 46% (simdjson's parse 37%, the look
// for integers beyond 64 bits 3.6%, the marker survey 3.4%), the candle's
// five decimal texts 20% (the digits' loop 14%), the frame's and the arg
// map's keys 6.4%, the symbol 5.3%, the interval 3.9%, the open time 3.7%,
// finding OKX's reader 3.1%. Frame values given to the field helpers by
// reference rather than copied (an optional copied through memory waits
// there for the write of its flag) took okx/candle to 2.88 and okx/ticker to
// 2.47, but DepthSocketToWindows of the stream bench from 3.48 to 3.65 in
// seven alternating runs, so they are still copied.

#include "core/market/frames/candle_frame_parser.h"
#include "core/market/frames/depth_frame_parser.h"
#include "core/market/frames/ticker_frame_parser.h"
#include "core/market/frames/trade_frame_parser.h"
#include "core/net/gzip_codec.h"
#include "exchanges/binance/binance_registration.h"
#include "exchanges/bitget/bitget_registration.h"
#include "exchanges/bybit/bybit_registration.h"
#include "exchanges/htx/htx_registration.h"
#include "exchanges/okx/okx_registration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

QByteArray fixture(const char *exchange, const char *kind)
{
    const QDir data(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges"));
    QFile file(data.filePath(QStringLiteral("%1/market/%2.json").arg(QLatin1String(exchange), QLatin1String(kind))));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll().trimmed();
}

// A whole-market ticker frame as Binance's array stream sends it.
QByteArray binanceMarketTickers(int count)
{
    QByteArray frame = R"({"stream":"!ticker@arr","data":[)";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            frame += ',';
        frame += QByteArray(R"({"e":"24hrTicker","E":1672515782136,"s":"SYM)") + QByteArray::number(i)
                 + R"(USDT","p":"0.0015","P":"2.50","w":"0.0018","x":"0.0009","c":"0.0025","Q":"10","b":"0.0024",)"
                   R"("B":"10","a":"0.0026","A":"100","o":"0.0010","h":"0.0025","l":"0.0010","v":"10000","q":"18",)"
                   R"("O":0,"C":86400000,"F":0,"L":18150,"n":18151})";
    }
    return frame + "]}";
}

enum class Kind { ticker, candle, trade, depth };

// A frame as its socket hands it on: text, or gzipped bytes, with the
// socket's venue.
struct Frame {
    QByteArray bytes;
    bool gzipped = false;
    QString venue;
};

bool parseWithParser(Kind kind, const Frame &sent)
{
    const MarketFrame frame = sent.gzipped ? MarketFrame::fromBytes(sent.bytes) : MarketFrame::fromText(sent.bytes);
    switch (kind) {
    case Kind::ticker:
        return !TickerFrameParser::parse(frame, sent.venue).isEmpty();
    case Kind::candle:
        return CandleFrameParser::parse(frame, sent.venue).has_value();
    case Kind::trade:
        return TradeFrameParser::parse(frame, true, sent.venue).has_value();
    case Kind::depth:
        return DepthFrameParser::parse(frame, true, {}, sent.venue).has_value();
    }
    return false;
}

// The baseline's plain path: zlib's inflate on one stream reset between
// frames, then simdjson's parse of the inflated text.
class BareParse {
public:
    BareParse() { inflateInit2(&m_stream, 15 + 32); }
    ~BareParse() { inflateEnd(&m_stream); }
    BareParse(const BareParse &) = delete;
    BareParse &operator=(const BareParse &) = delete;

    bool operator()(const Frame &sent)
    {
        if (!sent.gzipped)
            return parse(sent.bytes.constData(), static_cast<size_t>(sent.bytes.size()));
        inflateReset(&m_stream);
        m_inflated.resize(64 * 1024);
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(sent.bytes.constData()));
        m_stream.avail_in = static_cast<uInt>(sent.bytes.size());
        m_stream.next_out = reinterpret_cast<Bytef *>(m_inflated.data());
        m_stream.avail_out = static_cast<uInt>(m_inflated.size());
        if (inflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            return false;
        return parse(m_inflated.data(), m_inflated.size() - m_stream.avail_out);
    }

private:
    bool parse(const char *data, size_t size)
    {
        simdjson::dom::element root;
        return m_parser.parse(data, size).get(root) == simdjson::SUCCESS;
    }

    simdjson::dom::parser m_parser;
    z_stream m_stream{};
    std::string m_inflated;
};

// The thread's CPU time: on a busy machine the parser and its baseline are
// both timed without the time the thread waits for a core.
double threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The baseline of the same run: nanoseconds per plain parse.
double bareNanoseconds(const Frame &sent)
{
    BareParse parse;
    constexpr int rounds = 20000;
    const double started = threadNanoseconds();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(parse(sent));
    return (threadNanoseconds() - started) / rounds;
}

void BM_Simdjson(benchmark::State &state, Frame sent)
{
    BareParse parse;
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(sent));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sent.bytes.size());
}

void BM_Parser(benchmark::State &state, Kind kind, Frame sent)
{
    if (!parseWithParser(kind, sent))
        std::abort(); // the frame must be recognised, or the numbers mean nothing
    // The baseline before and after the row, so that a change of load meanwhile weighs on both.
    const double baselineBeforeNs = bareNanoseconds(sent);
    const double started = threadNanoseconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseWithParser(kind, sent));
    const double elapsedNs = threadNanoseconds() - started;
    const double baselineNs = (baselineBeforeNs + bareNanoseconds(sent)) / 2;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sent.bytes.size());
    state.counters["vs_simdjson"] = elapsedNs / static_cast<double>(state.iterations()) / baselineNs;
}

void registerCase(const char *exchange, const char *name, Kind kind, const Frame &sent)
{
    const std::string label = std::string(exchange) + "/" + name + (sent.gzipped ? "_gzip" : "");
    benchmark::RegisterBenchmark(("simdjson/" + label).c_str(), BM_Simdjson, sent);
    benchmark::RegisterBenchmark(("parser/" + label).c_str(), BM_Parser, kind, sent);
}

// HTX's frames also as text: the parser's own share beside the inflating.
void registerCase(const char *exchange, const char *name, Kind kind, const QByteArray &json)
{
    const QString venue = QString::fromLatin1(exchange);
    registerCase(exchange, name, kind, Frame{json, false, venue});
    if (QByteArrayView(exchange) == "htx")
        registerCase(exchange, name, kind, Frame{GzipCodec::compress(json), true, venue});
}

void registerAll()
{
    const struct {
        const char *file;
        Kind kind;
    } kinds[] = {{"ticker", Kind::ticker},
                 {"candle", Kind::candle},
                 {"trade", Kind::trade},
                 {"depth_delta", Kind::depth}};
    for (const char *exchange : {"binance", "okx", "bybit", "bitget", "htx"}) {
        for (const auto &kind : kinds) {
            if (kind.kind == Kind::trade && QByteArrayView(exchange) == "okx")
                continue; // OKX trades are not read
            registerCase(exchange, kind.file, kind.kind, fixture(exchange, kind.file));
        }
    }
    registerCase("binance", "ticker_market_500", Kind::ticker, binanceMarketTickers(500));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The exchanges' frame readers, in the start-up order.
    binance::registerMarketParts();
    bybit::registerMarketParts();
    okx::registerMarketParts();
    htx::registerMarketParts();
    bitget::registerMarketParts();
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
