#include "core/market/frames/market_frame.h"

#include "core/market/frames/market_frame_document.h"
#include "core/net/gzip_inflater.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

namespace {

// Parsers keep their buffers between frames; a few per thread are enough
// because frames are decoded one after another.
constexpr size_t kPooledDocuments = 4;

std::vector<std::unique_ptr<MarketFrameDocument>> &pool()
{
    thread_local std::vector<std::unique_ptr<MarketFrameDocument>> documents;
    return documents;
}

std::unique_ptr<MarketFrameDocument> takeDocument()
{
    auto &documents = pool();
    if (documents.empty())
        return std::make_unique<MarketFrameDocument>();
    auto document = std::move(documents.back());
    documents.pop_back();
    return document;
}

QByteArray bytesOfList(const QVariantList &values)
{
    QByteArray bytes;
    bytes.reserve(values.size());
    for (const QVariant &value : values) {
        bool ok = false;
        const int byte = value.toInt(&ok);
        if (!ok || byte < 0 || byte > 255)
            return {};
        bytes.append(static_cast<char>(byte));
    }
    return bytes;
}

} // namespace

namespace {

// A token of at least this many digits is beyond 64 bits.
constexpr size_t kDigitsBeyond64Bits = 21;
// An integer token quoted as text has more digits than this.
constexpr size_t kDigitsQuoted = 19;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isIntegerByte(char c)
{
    return isDigit(c) || c == '-';
}

// The bytes a number token runs over.
bool isNumberByte(char c)
{
    return isIntegerByte(c) || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether each position lies in a string, found by walking the text once:
// positions are asked in ascending order.
class StringTracker {
public:
    explicit StringTracker(const char *data) : m_data(data) {}

    bool inString(size_t at)
    {
        for (; m_next < at; ++m_next) {
            if (m_inString && m_data[m_next] == '\\')
                ++m_next; // the escaped character
            else if (m_data[m_next] == '"')
                m_inString = !m_inString;
        }
        return m_inString;
    }

private:
    const char *m_data;
    size_t m_next = 0;
    bool m_inString = false;
};

// How quoteBigIntegers tells an integer from digits in a string.
enum class Strings {
    // Walked from the start: exact.
    tracked,
    // Taken for a value when the last byte before it (past white space) is a
    // colon, a bracket, a comma or the start of the text. Digits of a string
    // so taken turn it into a string, a number and a string in a row, which
    // no parse accepts: a text that parses so rewritten is the tracked one.
    guessed,
};

struct QuotedIntegers {
    bool any = false;
    // The first of them is beyond 64 bits where only a value can stand (after
    // a colon, an opening bracket or at the start): simdjson's parse of the
    // text itself then fails there, whatever follows.
    bool failPlainParse = false;
};

// The JSON text with every integer longer than 19 digits quoted, so that it
// reads as text (some spot trade ids run past 20 digits) instead of failing
// the whole frame. Written into `out`, kept by the caller between frames, only
// when there is such an integer; the text between them is copied in spans.
// Such an integer is a run of at least 20 digits and signs, so one byte in
// every 20 is looked at and only the runs met are measured.
QuotedIntegers quoteBigIntegers(const char *data, size_t size, std::string &out, Strings strings)
{
    constexpr size_t kRun = kDigitsQuoted + 1;
    QuotedIntegers found;
    StringTracker tracker(data);
    size_t copied = 0;
    size_t i = kRun - 1;
    while (i < size) {
        if (!isIntegerByte(data[i])) {
            i += kRun;
            continue;
        }
        size_t runStart = i;
        while (runStart > 0 && isIntegerByte(data[runStart - 1]))
            --runStart;
        size_t end = i + 1;
        while (end < size && isIntegerByte(data[end]))
            ++end;
        if (end - runStart < kRun) {
            i = end + kRun; // the next run starts after `end`
            continue;
        }
        // The number token around the run: it starts at its first digit or sign.
        size_t start = runStart;
        while (start > 0 && isNumberByte(data[start - 1]))
            --start;
        while (!isIntegerByte(data[start]))
            ++start;
        while (end < size && isNumberByte(data[end]))
            ++end;
        i = end + kRun;
        const std::string_view token(data + start, end - start);
        const bool negative = token.front() == '-';
        const size_t digits = token.size() - (negative ? 1 : 0);
        // An integer: digits and signs only (a byte loop; find_first_of calls memchr a byte).
        if (digits <= kDigitsQuoted
            || !std::all_of(token.begin() + 1, token.end(), [](char c) { return isIntegerByte(c); }))
            continue;
        size_t before = start;
        while (before > 0 && isSpace(data[before - 1]))
            --before;
        const char last = before == 0 ? ':' : data[before - 1]; // the start takes a value
        const bool value = strings == Strings::tracked ? !tracker.inString(start)
                                                       : last == ':' || last == '[' || last == ',';
        if (!value)
            continue;
        if (!found.any) {
            // Only the first: before it the two texts are the same.
            const bool plainDigits = std::all_of(token.begin() + 1, token.end(), isDigit);
            found.failPlainParse = plainDigits && digits >= kDigitsBeyond64Bits && (last == ':' || last == '[');
            found.any = true;
            out.clear();
            out.reserve(size + 16);
        }
        out.append(data + copied, start - copied);
        out.push_back('"');
        out.append(token);
        out.push_back('"');
        copied = end;
    }
    if (found.any) {
        out.append(data + copied, size - copied);
        out.reserve(out.size() + simdjson::SIMDJSON_PADDING);
    }
    return found;
}

} // namespace

bool MarketFrameDocument::parse(const char *data, size_t size)
{
    return parse(data, size, true);
}

bool MarketFrameDocument::parsePadded(const char *data, size_t size)
{
    return parse(data, size, false);
}

bool MarketFrameDocument::parse(const char *data, size_t size, bool copy)
{
    // simdjson 3.0 reports an integer beyond 64 bits as a number error, so
    // the text is parsed again with such integers quoted. The document keeps
    // its own copy of the strings, so the rewritten text may be overwritten by
    // the next frame's; it has the padding simdjson reads in place of a copy.
    thread_local std::string quoted;
    const auto parseQuoted = [&] { return m_parser.parse(quoted.data(), quoted.size(), false).get(m_root); };
    // A text sure to fail (a trade id beyond 64 bits in every frame of some
    // exchanges) is parsed rewritten at once: one parse, and no walk of its
    // strings while the guessed rewrite parses.
    simdjson::error_code error = simdjson::UNINITIALIZED;
    if (quoteBigIntegers(data, size, quoted, Strings::guessed).failPlainParse)
        error = parseQuoted();
    if (error != simdjson::SUCCESS) {
        error = m_parser.parse(data, size, copy).get(m_root);
        if (error == simdjson::NUMBER_ERROR && quoteBigIntegers(data, size, quoted, Strings::tracked).any)
            error = parseQuoted();
    }
    if (error != simdjson::SUCCESS)
        return false;
    survey();
    return true;
}

void MarketFrameDocument::survey()
{
    m_markers = {};
    m_event = m_root;
    m_wrapsEvent = false;
    simdjson::dom::object object;
    if (m_root.get_object().get(object) != simdjson::SUCCESS)
        return;
    bool dataSeen = false;
    // The marker keys differ in length: one comparison a key at most.
    for (const auto entry : object) {
        switch (entry.key.size()) {
        case 2:
            m_markers.ch = m_markers.ch || entry.key == "ch";
            break;
        case 3:
            m_markers.arg = m_markers.arg || entry.key == "arg";
            break;
        case 4:
            if (!dataSeen && entry.key == "data") {
                dataSeen = true; // the first "data" counts, as a lookup by key finds it; null is none
                if (!entry.value.is_null()) {
                    m_event = entry.value;
                    m_wrapsEvent = true;
                }
            }
            break;
        case 5:
            m_markers.topic = m_markers.topic || entry.key == "topic";
            break;
        default:
            break;
        }
    }
}

void MarketFrame::Recycler::operator()(MarketFrameDocument *document) const
{
    auto &documents = pool();
    if (documents.size() < kPooledDocuments)
        documents.emplace_back(document);
    else
        delete document;
}

MarketFrame::MarketFrame() = default;
MarketFrame::~MarketFrame() = default;
MarketFrame::MarketFrame(MarketFrame &&other) noexcept = default;
MarketFrame &MarketFrame::operator=(MarketFrame &&other) noexcept = default;

bool MarketFrame::isValid() const
{
    return m_document != nullptr;
}

MarketFrame MarketFrame::fromText(QByteArrayView json)
{
    return fromText(json, false);
}

MarketFrame MarketFrame::fromText(QByteArrayView json, bool padded)
{
    MarketFrame frame;
    auto document = takeDocument();
    const size_t size = static_cast<size_t>(json.size());
    if (padded ? document->parsePadded(json.data(), size) : document->parse(json.data(), size))
        frame.m_document.reset(document.release());
    else
        Recycler()(document.release());
    return frame;
}

MarketFrame MarketFrame::fromUtf16(QStringView json)
{
    // Socket texts are ASCII all but always: narrowed into a buffer kept
    // between frames rather than encoded into a new UTF-8 copy each time.
    // One pass over plain pointers, which the compiler turns into vector code.
    const char16_t *chars = json.utf16();
    const size_t size = static_cast<size_t>(json.size());
    thread_local std::string narrowed;
    narrowed.resize(size + simdjson::SIMDJSON_PADDING); // simdjson reads the padding in place of a copy
    char *out = narrowed.data();
    char16_t seen = 0;
    for (size_t i = 0; i < size; ++i) {
        seen |= chars[i];
        out[i] = static_cast<char>(chars[i]);
    }
    if (seen >= 0x80)
        return fromText(json.toUtf8());
    return fromText(QByteArrayView(out, json.size()), true);
}

MarketFrame MarketFrame::fromBytes(QByteArrayView bytes)
{
    // Inflated in place of being copied first, into a buffer kept between
    // frames with simdjson's padding after it, read where it lies.
    thread_local GzipInflater inflater;
    if (const auto inflated = inflater.inflate(bytes, simdjson::SIMDJSON_PADDING)) {
        MarketFrame frame = fromText(*inflated, true);
        if (frame.isValid())
            return frame;
    }
    return fromText(bytes);
}

MarketFrame MarketFrame::decode(const QVariant &raw)
{
    switch (raw.typeId()) {
    case QMetaType::QString:
        return fromUtf16(raw.toString());
    case QMetaType::QByteArray:
        return fromBytes(raw.toByteArray());
    case QMetaType::QVariantList: {
        const QVariantList values = raw.toList();
        const QByteArray bytes = bytesOfList(values);
        if (!values.isEmpty() && !bytes.isEmpty())
            return fromBytes(bytes);
        break;
    }
    default:
        break;
    }
    // Already decoded (a map, a list of values, a JSON value): parsed from
    // its JSON form, so that every parser reads one representation.
    const QJsonDocument document = QJsonDocument::fromVariant(raw);
    if (document.isNull())
        return {};
    return fromText(document.toJson(QJsonDocument::Compact));
}
