#include "core/market/frames/market_frame_fields.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace market_fields {

namespace {

std::string_view trimAscii(std::string_view text)
{
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// "[-]digits[.digits]" whose digits make an integer of at most 2^53 with at
// most 22 of them after the point: that integer and the power of ten are
// exact doubles, so one division gives the correctly rounded value, the one
// std::from_chars gives (Clinger's fast path). Anything else: none.
std::optional<double> plainDecimal(std::string_view text)
{
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr qsizetype kMaxDigits = 19; // fits in 64 bits
    const char *at = text.data();
    const char *const end = at + text.size();
    const bool negative = at != end && *at == '-';
    if (negative)
        ++at;
    // Past 19 digits the significand wraps, but such a text is refused below.
    quint64 significand = 0;
    const auto readDigits = [&] {
        const char *const first = at;
        for (; at != end && static_cast<unsigned char>(*at - '0') <= 9; ++at)
            significand = significand * 10 + static_cast<quint64>(*at - '0');
        return at - first;
    };
    const qsizetype whole = readDigits();
    qsizetype decimals = 0;
    if (at != end && *at == '.') {
        ++at;
        decimals = readDigits();
    }
    const qsizetype digits = whole + decimals;
    if (at != end || digits == 0 || digits > kMaxDigits || significand > (quint64(1) << 53)
        || decimals >= qsizetype(std::size(kPowersOfTen)))
        return std::nullopt;
    const double value = static_cast<double>(significand) / kPowersOfTen[decimals];
    return negative ? -value : value;
}

std::optional<double> parseDouble(std::string_view text)
{
    if (const std::optional<double> plain = plainDecimal(text))
        return plain; // as exchanges send prices and quantities: nothing to trim, no general parser
    text = trimAscii(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    if (const std::optional<double> plain = plainDecimal(text))
        return plain;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(std::string_view text)
{
    text = trimAscii(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether trimmed() leaves nothing: seen at the first character, which is
// no blank in any symbol sent.
bool isBlank(const QString &symbol)
{
    return std::all_of(symbol.begin(), symbol.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string_view view(const Value &value)
{
    std::string_view text;
    if (value && value->get_string().get(text) == simdjson::SUCCESS)
        return text;
    return {};
}

std::string_view trimmedView(const Value &value)
{
    return trimAscii(view(value));
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i])
            return false;
    return true;
}

bool equalsIgnoringCase(std::string_view text, std::string_view other)
{
    return text.size() == other.size() && startsWithIgnoringCase(text, other);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && startsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    for (size_t at = 0; at + part.size() <= text.size(); ++at)
        if (startsWithIgnoringCase(text.substr(at), part))
            return true;
    return false;
}

bool containsIgnoringCase(QStringView text, std::string_view part)
{
    // Past ASCII, letters such as U+017F fold to ASCII ones: Qt's rules decide.
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.contains(QLatin1StringView(part.data(), qsizetype(part.size())), Qt::CaseInsensitive);
    const auto matchesAt = [&](qsizetype at) {
        for (size_t i = 0; i < part.size(); ++i)
            if (lower(static_cast<char>(text[at + qsizetype(i)].unicode())) != part[i])
                return false;
        return true;
    };
    for (qsizetype at = 0; at + qsizetype(part.size()) <= text.size(); ++at)
        if (matchesAt(at))
            return true;
    return false;
}

QString toText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<Object> asObject(const Value &value)
{
    Object object;
    if (!value || value->get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    return object;
}

std::optional<Array> asArray(const Value &value)
{
    Array array;
    if (!value || value->get_array().get(array) != simdjson::SUCCESS)
        return std::nullopt;
    return array;
}

bool isString(const Value &value)
{
    return value && value->is_string();
}

Value field(const Object &object, std::string_view key)
{
    // The first entry of the key, as simdjson's at_key finds it.
    for (const auto entry : object)
        if (sameKey(entry.key, key))
            return entry.value.is_null() ? Value() : Value(entry.value);
    return std::nullopt;
}

Value firstField(const Object &object, std::initializer_list<std::string_view> keys)
{
    for (std::string_view key : keys)
        if (Value value = field(object, key))
            return value;
    return std::nullopt;
}

Value lastItem(const Object &frame)
{
    const Value data = field(frame, "data");
    if (const auto list = asArray(data)) {
        Value last;
        for (Element item : *list)
            last = item;
        return last;
    }
    if (asObject(data))
        return data;
    return std::nullopt;
}

namespace {

// Texts made from the sent bytes of the symbols seen lately, in a table
// indexed by a hash of those bytes (their first and last eight): a hit costs
// the hash and one comparison, a miss replaces the entry. One table for each
// way of making the text, which depends on the sent bytes alone. Each thread
// makes its table on the heap at its first symbol: a table held in the
// thread's own storage (57 KB) would be part of every thread's, which is
// zeroed whenever any thread of the process starts (14 fresh pages, each a
// page fault, on the thread that starts it).
template <class Make>
const QString &keptText(std::string_view sent, Make &&make)
{
    struct Kept {
        std::string sent;
        QString text; // of the empty text: the null one
    };
    constexpr int kIndexBits = 10;
    using Table = std::array<Kept, size_t(1) << kIndexBits>;
    thread_local const std::unique_ptr<Table> table = std::make_unique<Table>();
    Table &kept = *table;
    quint64 head = 0;
    quint64 tail = 0;
    std::memcpy(&head, sent.data(), std::min<size_t>(sent.size(), sizeof head));
    if (sent.size() > sizeof tail)
        std::memcpy(&tail, sent.data() + sent.size() - sizeof tail, sizeof tail);
    const quint64 hash = ((head ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ sent.size()) * 0x9E3779B97F4A7C15ull);
    Kept &entry = kept[hash >> (64 - kIndexBits)];
    if (entry.sent != sent) {
        entry.sent.assign(sent);
        entry.text = make(sent);
    }
    return entry.text;
}

QString normalizedAscii(std::string_view symbol)
{
    symbol = trimAscii(symbol);
    if (symbol.size() >= 5 && equalsIgnoringCase(symbol.substr(symbol.size() - 5), "-swap"))
        symbol.remove_suffix(5);
    QString pair(static_cast<qsizetype>(symbol.size()), Qt::Uninitialized);
    QChar *out = pair.data();
    qsizetype length = 0;
    for (const char c : symbol)
        if (c != '-')
            out[length++] = QLatin1Char(upper(c));
    pair.truncate(length);
    return pair;
}

} // namespace

QString symbolText(const Value &value)
{
    if (!value || !value->is_string())
        return text(value);
    return keptText(value->get_string().value_unsafe(),
                    [](std::string_view sent) { return QString::fromUtf8(sent.data(), qsizetype(sent.size())); });
}

QString text(const Value &value)
{
    if (!value)
        return {};
    switch (value->type()) {
    case simdjson::dom::element_type::STRING: {
        const std::string_view view = value->get_string().value_unsafe();
        return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
    }
    case simdjson::dom::element_type::INT64:
        return QString::number(value->get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return QString::number(value->get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return QString::number(value->get_double().value_unsafe(), 'g', QLocale::FloatingPointShortest);
    case simdjson::dom::element_type::BOOL:
        return value->get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QString trimmed(const Value &value)
{
    return text(value).trimmed();
}

std::optional<double> number(const Value &value)
{
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case simdjson::dom::element_type::INT64:
        return static_cast<double>(value->get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(value->get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        return value->get_double().value_unsafe();
    case simdjson::dom::element_type::STRING:
        return parseDouble(value->get_string().value_unsafe());
    default:
        return std::nullopt;
    }
}

double numberOrZero(const Value &value)
{
    return number(value).value_or(0.0);
}

std::optional<qint64> integer(const Value &value)
{
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case simdjson::dom::element_type::INT64:
        return value->get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64: {
        const uint64_t unsignedValue = value->get_uint64().value_unsafe();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(unsignedValue);
    }
    case simdjson::dom::element_type::STRING:
        return parseInteger(value->get_string().value_unsafe());
    default:
        return std::nullopt;
    }
}

QString normalizeSymbol(const QString &symbol)
{
    if (symbol.isEmpty())
        return {};
    QString pair = symbol.toUpper().trimmed();
    if (pair.endsWith(QLatin1String("-SWAP"), Qt::CaseInsensitive))
        pair.chop(5);
    pair.remove(QLatin1Char('-'));
    return pair;
}

std::string_view argChannel(const Object &frame)
{
    const auto arg = asObject(field(frame, "arg"));
    return arg ? trimmedView(field(*arg, "channel")) : std::string_view();
}

QString normalizeSymbol(std::string_view symbol)
{
    if (!isAscii(symbol))
        return normalizeSymbol(toText(symbol));
    return keptText(symbol, normalizedAscii); // a frame's symbol costs no new text
}

QString upperTrimmed(std::string_view text)
{
    if (!isAscii(text))
        return toText(text).trimmed().toUpper();
    text = trimAscii(text);
    QString result;
    result.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text)
        result.append(QLatin1Char(upper(c)));
    return result;
}

QString normalizedSymbolOf(const Value &value)
{
    return value && value->is_string() ? normalizeSymbol(view(value)) : normalizeSymbol(text(value));
}

QString upperTrimmedOf(const Value &value)
{
    return value && value->is_string() ? upperTrimmed(view(value)) : text(value).trimmed().toUpper();
}

QString argUpper(const Object &frame, std::string_view key)
{
    const auto arg = asObject(field(frame, "arg"));
    return arg ? trimmed(field(*arg, key)).toUpper() : QString();
}

std::optional<QString> futuresMode(bool futuresMarket, const QString &symbol)
{
    if (!futuresMarket)
        return std::nullopt;
    return containsIgnoringCase(QStringView(symbol), "usdt") ? QStringLiteral("USDT") : QStringLiteral("COIN");
}

std::optional<Object> firstDataItem(const Value &data)
{
    const auto list = asArray(data);
    if (!list || list->size() == 0)
        return std::nullopt;
    return asObject(list->at(0).value_unsafe());
}

std::optional<double> changeFromOpen(std::optional<double> last, std::optional<double> open)
{
    if (!last || !open || !(*open > 0))
        return std::nullopt;
    return (*last - *open) / *open * 100.0;
}

KLineEntity candleEntity(qint64 openTime, const Value &open, const Value &high, const Value &low, const Value &close,
                         const Value &volume)
{
    KLineEntity entity;
    entity.open = numberOrZero(open);
    entity.high = numberOrZero(high);
    entity.low = numberOrZero(low);
    entity.close = numberOrZero(close);
    entity.volume = numberOrZero(volume);
    entity.timestamp = openTime;
    return entity;
}

// Case matters: "1M" is the month, "1m" the minute.
constexpr IntervalCode kCandleChannelIntervals[] = {
    {"1m", u"1m"}, {"3m", u"3m"}, {"5m", u"5m"},   {"15", u"15m"},  {"15m", u"15m"}, {"30m", u"30m"},
    {"1H", u"1h"}, {"1h", u"1h"}, {"2H", u"2h"},   {"2h", u"2h"},   {"4H", u"4h"},   {"4h", u"4h"},
    {"6H", u"6h"}, {"6h", u"6h"}, {"12H", u"12h"}, {"12h", u"12h"}, {"1D", u"1d"},   {"1d", u"1d"},
    {"3D", u"3d"}, {"3d", u"3d"}, {"1W", u"1w"},   {"1w", u"1w"},   {"1M", u"1M"},
};

QString candleChannelInterval(std::string_view channel)
{
    if (startsWithIgnoringCase(channel, "candle"))
        channel.remove_prefix(6);
    return intervalCode(kCandleChannelIntervals, channel);
}

std::optional<KlinePayload> argChannelCandle(const Object &frame)
{
    // The frame's keys and the arg map's, each walked once.
    const auto [argValue, data] = fields<2>(frame, {"arg", "data"});
    const auto arg = asObject(argValue);
    if (!arg)
        return std::nullopt;
    const auto [channelValue, instrument] = fields<2>(*arg, {"channel", "instId"});
    const std::string_view channel = trimmedView(channelValue);
    if (!startsWithIgnoringCase(channel, "candle"))
        return std::nullopt;
    const QString interval = candleChannelInterval(channel);
    const auto list = asArray(data);
    if (interval.isEmpty() || !list || list->size() == 0)
        return std::nullopt;
    const QString symbol = normalizedSymbolOf(instrument);
    if (symbol.isEmpty())
        return std::nullopt;
    Element item;
    for (Element each : *list)
        item = each; // the last
    if (const auto row = asArray(item)) {
        // [time, open, high, low, close, volume, ...]; some add quote volumes and a confirmation flag.
        constexpr size_t kRead = 6;
        if (row->size() < kRead)
            return std::nullopt;
        std::array<Element, kRead> values;
        size_t read = 0;
        for (auto value = row->begin(); read < kRead; ++value) // walked once rather than looked up by index
            values[read++] = *value;
        const auto openTime = integer(values[0]);
        if (!openTime || *openTime < 1)
            return std::nullopt;
        return KlinePayload{symbol, interval,
                            candleEntity(*openTime, values[1], values[2], values[3], values[4], values[5])};
    }
    if (const auto object = asObject(item)) {
        const auto openTime = integer(firstField(*object, {"ts", "t"}));
        if (!openTime || *openTime < 1)
            return std::nullopt;
        return KlinePayload{symbol, interval,
                            candleEntity(*openTime, firstField(*object, {"open", "o"}),
                                         firstField(*object, {"high", "h"}), firstField(*object, {"low", "l"}),
                                         firstField(*object, {"close", "c"}), firstField(*object, {"volume", "v"}))};
    }
    return std::nullopt;
}

namespace {

// "price:size" of two sent ASCII texts, made at once.
QString asciiLevelText(std::string_view price, std::string_view size)
{
    QString level(static_cast<qsizetype>(price.size() + 1 + size.size()), Qt::Uninitialized);
    QChar *out = level.data();
    for (const char c : price)
        *out++ = QLatin1Char(c);
    *out++ = QLatin1Char(':');
    for (const char c : size)
        *out++ = QLatin1Char(c);
    return level;
}

// One level and, when `texts` is given, its "price:size". Two strings, as
// exchanges send them, are read as texts once for both.
void readLevel(Element price, Element size, QList<DepthLevel> &levels, QList<QString> *texts)
{
    std::string_view priceText;
    std::string_view sizeText;
    if (price.get_string().get(priceText) == simdjson::SUCCESS
        && size.get_string().get(sizeText) == simdjson::SUCCESS) {
        if (texts)
            texts->append(isAscii(priceText) && isAscii(sizeText)
                              ? asciiLevelText(priceText, sizeText)
                              : toText(priceText) + QLatin1Char(':') + toText(sizeText));
        const auto priceNumber = parseDouble(priceText);
        const auto sizeNumber = parseDouble(sizeText);
        if (priceNumber && sizeNumber)
            levels.append({*priceNumber, *sizeNumber});
        return;
    }
    if (texts)
        texts->append(text(price) + QLatin1Char(':') + text(size));
    const auto priceNumber = number(price);
    const auto sizeNumber = number(size);
    if (priceNumber && sizeNumber)
        levels.append({*priceNumber, *sizeNumber});
}

// One side's levels and, when `texts` is given, their texts, in one walk.
void readDepthSide(const Value &side, QList<DepthLevel> &levels, QList<QString> *texts)
{
    const auto list = asArray(side);
    if (!list)
        return;
    levels.reserve(static_cast<qsizetype>(list->size()));
    if (texts)
        texts->reserve(static_cast<qsizetype>(list->size()));
    for (Element element : *list) {
        const auto pair = asArray(element);
        if (!pair)
            continue;
        // The first two values, walked to once rather than looked up by index.
        auto value = pair->begin();
        if (value == pair->end())
            continue;
        const Element priceValue = *value;
        if (++value == pair->end())
            continue;
        readLevel(priceValue, *value, levels, texts);
    }
}

// Kept past this many entries, a side's list would hold a large book's
// buffer for the thread's life.
constexpr qsizetype kKeptEntries = 1024;

// The list of a payload's side, built in the one kept from the frame before:
// once that frame's payload is dropped, as most are before the next frame
// comes, the kept list holds its buffer alone and is refilled in place, so a
// side costs no allocation; a payload still held keeps its own entries (the
// kept list then leaves the buffer to it for a new one).
template <class T>
QList<T> &keptList(QList<T> &kept)
{
    if (kept.capacity() > kKeptEntries)
        kept = QList<T>();
    kept.clear();
    return kept;
}

} // namespace

QList<DepthLevel> depthLevels(const Value &side)
{
    QList<DepthLevel> result;
    readDepthSide(side, result, nullptr);
    return result;
}

bool isSnapshotAction(const Object &object, std::string_view key)
{
    return isSnapshotAction(field(object, key));
}

bool isSnapshotAction(const Value &action)
{
    return view(action) == "snapshot";
}

std::optional<DepthPayload> depthPayload(QString symbol, std::optional<QString> mode, qint64 updateId,
                                         const Value &bids, const Value &asks, bool snapshot, LevelTexts texts)
{
    if (isBlank(symbol) || updateId <= 0)
        return std::nullopt;
    std::optional<DepthPayload> payload(std::in_place); // built where it is returned: no move of its lists
    payload->symbol = std::move(symbol);
    payload->mode = std::move(mode);
    payload->finalUpdateId = updateId;
    const bool keepTexts = texts == LevelTexts::kept;
    thread_local QList<DepthLevel> keptBids;
    thread_local QList<DepthLevel> keptAsks;
    thread_local QList<QString> keptBidTexts;
    thread_local QList<QString> keptAskTexts;
    readDepthSide(bids, keptList(keptBids), keepTexts ? &keptList(keptBidTexts) : nullptr);
    readDepthSide(asks, keptList(keptAsks), keepTexts ? &keptList(keptAskTexts) : nullptr);
    payload->bids = keptBids;
    payload->asks = keptAsks;
    if (keepTexts) {
        payload->bidTexts = keptBidTexts;
        payload->askTexts = keptAskTexts;
    }
    payload->snapshot = snapshot;
    return payload;
}

std::optional<AggTradePayload> tradePayload(const QString &symbol, std::optional<double> price,
                                            std::optional<double> quantity, std::optional<qint64> time,
                                            bool isBuyerMaker, std::optional<QString> mode)
{
    if (isBlank(symbol) || !price || !quantity || !time)
        return std::nullopt;
    return AggTradePayload{symbol, std::move(mode), *price, *quantity, *time, isBuyerMaker};
}

bool isSellSide(const Value &side)
{
    return side && side->is_string() ? equalsIgnoringCase(trimmedView(side), "sell")
                                     : trimmed(side).toLower() == QLatin1String("sell");
}

} // namespace market_fields
