#include "core/market/frames/market_frame.h"

#include "core/market/frames/market_frame_document.h"
#include "core/net/gzip_inflater.h"

#include <QJsonDocument>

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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the text holds a run of kDigitsBeyond64Bits digits or more. Such a
// run holds one of the bytes looked at, one in every kDigitsBeyond64Bits, so
// only the runs around the digits met are measured.
bool holdsLongDigitRun(const char *data, size_t size)
{
    size_t i = kDigitsBeyond64Bits - 1;
    while (i < size) {
        if (!isDigit(data[i])) {
            i += kDigitsBeyond64Bits;
            continue;
        }
        size_t start = i;
        while (start > 0 && isDigit(data[start - 1]))
            --start;
        size_t end = i + 1;
        while (end < size && isDigit(data[end]))
            ++end;
        if (end - start >= kDigitsBeyond64Bits)
            return true;
        i = end + kDigitsBeyond64Bits; // the next run starts after `end`
    }
    return false;
}

// The JSON text with every integer longer than 19 digits quoted, so that it
// reads as text (some spot trade ids run past 20 digits) instead of failing
// the whole frame. Written into `out`, kept by the caller between frames;
// the text between such integers is copied in spans. True when the first of
// them is beyond 64 bits where only a value can stand (after a colon, an
// opening bracket or at the start): simdjson's parse of the text itself then
// fails there, whatever follows.
bool quoteBigIntegers(const char *data, size_t size, std::string &out)
{
    out.clear();
    out.reserve(size + 16);
    size_t copied = 0;
    bool inString = false;
    bool quotedAny = false;
    bool failsPlainParse = false;
    char before = ':'; // the last byte outside strings and white space; the start takes a value
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            // To the closing quote at once, unless an escape comes first.
            const char *quote = static_cast<const char *>(std::memchr(data + i, '"', size - i));
            const size_t end = quote ? size_t(quote - data) : size;
            const char *escape = static_cast<const char *>(std::memchr(data + i, '\\', end - i));
            if (escape) {
                i = size_t(escape - data) + 1; // past the escaped character
            } else {
                i = end;
                inString = false;
                before = '"';
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                before = c;
            continue;
        }
        size_t end = i;
        while (end < size
               && (data[end] == '-' || data[end] == '+' || data[end] == '.' || data[end] == 'e' || data[end] == 'E'
                   || isDigit(data[end])))
            ++end;
        const std::string_view token(data + i, end - i);
        const bool negative = token.front() == '-';
        const size_t digits = token.size() - (negative ? 1 : 0);
        if (digits > 19 && token.find_first_of(".eE+", 1) == std::string_view::npos) {
            out.append(data + copied, i - copied);
            out.push_back('"');
            out.append(token);
            out.push_back('"');
            copied = end;
            // Only the first: before it the two texts are the same.
            if (!quotedAny) {
                const bool plainDigits = token.find('-', 1) == std::string_view::npos;
                failsPlainParse = plainDigits && digits >= kDigitsBeyond64Bits && (before == ':' || before == '[');
            }
            quotedAny = true;
        }
        before = token.back();
        i = end - 1;
    }
    out.append(data + copied, size - copied);
    out.reserve(out.size() + simdjson::SIMDJSON_PADDING);
    return failsPlainParse;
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
    // exchanges) is rewritten before its first parse instead of after it.
    const bool rewrittenFirst = holdsLongDigitRun(data, size) && quoteBigIntegers(data, size, quoted);
    simdjson::error_code error = rewrittenFirst ? parseQuoted() : m_parser.parse(data, size, copy).get(m_root);
    if (!rewrittenFirst && error == simdjson::NUMBER_ERROR) {
        quoteBigIntegers(data, size, quoted);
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
                if (!entry.value.is_null())
                    m_event = entry.value;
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
