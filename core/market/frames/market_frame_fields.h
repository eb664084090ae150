#pragma once

// Field rules shared by the market-frame readers: lenient numbers and
// integers, texts, symbol normalising, contract modes, and the payloads they
// build. Only the parsers' and readers' sources include this header.

#include "core/market/agg_trade_payload.h"
#include "core/market/frames/market_frame_document.h"
#include "core/market/kline_payload.h"
#include "core/orders/contract/depth_payload.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace market_fields {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;
using Array = simdjson::dom::array;
// Taken by reference: a Value copied into an argument is read in words over
// the flag byte just written, and the read waits for the write to land.
using Value = std::optional<Element>;

std::optional<Object> asObject(const Value &value);
std::optional<Array> asArray(const Value &value);
bool isString(const Value &value);

// The value under `key` when it is there and not null.
Value field(const Object &object, std::string_view key);
// The value of the first key that is there and not null.
Value firstField(const Object &object, std::initializer_list<std::string_view> keys);
// Keys are short: compared in line rather than by a library call.
inline bool sameKey(std::string_view key, std::string_view wanted)
{
    if (key.size() != wanted.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (key[i] != wanted[i])
            return false;
    return true;
}
// A key's length and first byte in one number: keys whose tags differ differ.
inline quint32 keyTag(std::string_view key)
{
    return (static_cast<quint32>(key.size()) << 8) | (key.empty() ? 0u : static_cast<unsigned char>(key.front()));
}
// field() of several different keys, found in one pass over the object. An
// entry's key is compared by its tag first: most are told apart by that.
template <size_t N>
std::array<Value, N> fields(const Object &object, const std::array<std::string_view, N> &keys)
{
    std::array<quint32, N> tags;
    for (size_t i = 0; i < N; ++i)
        tags[i] = keyTag(keys[i]);
    std::array<Value, N> values;
    std::array<bool, N> found{};
    size_t missing = N;
    for (const auto entry : object) {
        const quint32 tag = keyTag(entry.key);
        for (size_t i = 0; i < N; ++i) {
            if (tags[i] != tag || found[i] || !sameKey(entry.key, keys[i]))
                continue;
            found[i] = true;
            --missing;
            if (!entry.value.is_null())
                values[i] = entry.value;
            break; // the keys differ: no other one is this entry's
        }
        if (missing == 0)
            break;
    }
    return values;
}
// The last element of an array, or of the "data" list, or the "data" map
// itself: the one item of frames that carry one or several.
Value lastItem(const Object &frame);

// Views of string values (empty for any other value), to test frame
// markers without building texts.
std::string_view view(const Value &value);
// view(), without the ASCII blanks around it.
std::string_view trimmedView(const Value &value);
bool isAscii(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix); // prefix in lower case
bool equalsIgnoringCase(std::string_view text, std::string_view other);      // other in lower case
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);   // suffix in lower case
bool containsIgnoringCase(std::string_view text, std::string_view part);     // part in lower case
// QString::contains(part, Qt::CaseInsensitive) of an ASCII `part` in lower
// case: an ASCII text compared in line, any other by Qt's case folding.
bool containsIgnoringCase(QStringView text, std::string_view part);
QString toText(std::string_view text);

// Which marker keys ("topic", "arg", "ch") a frame carries, found once per
// frame. A reader is only tried when its marker is there; an unmarked
// reader is tried on every frame.
using FrameMarkers = MarketFrameDocument::Markers;

// The value's text: a string as is, a number or boolean written out, ""
// for anything else and for an absent value.
QString text(const Value &value);
// text() of a symbol: the texts of the symbols seen lately are kept and
// shared, so that a frame's symbol costs no new text.
QString symbolText(const Value &value);
QString trimmed(const Value &value);
// A number, or a text holding one; absent for anything else, for NaN and
// for infinities.
std::optional<double> number(const Value &value);
double numberOrZero(const Value &value);
// An integer as is; a text holding a decimal integer parsed; absent for
// anything else ("1.5" and 1.5 included).
std::optional<qint64> integer(const Value &value);

// " btc-usdt-swap " gives "BTCUSDT": upper-cased, trimmed, a trailing
// "-SWAP" and every "-" removed.
QString normalizeSymbol(const QString &symbol);
QString normalizeSymbol(std::string_view symbol);
// Trimmed and upper-cased.
QString upperTrimmed(std::string_view text);
// The same rules on a frame value (a string, or another value's text).
QString normalizedSymbolOf(const Value &value);
QString upperTrimmedOf(const Value &value);
// arg.channel (frames that name their channel in an "arg" map), trimmed.
std::string_view argChannel(const Object &frame);
// A text of the "arg" map, trimmed and upper-cased.
QString argUpper(const Object &frame, std::string_view key);

// The contract mode of a symbol in the futures market mode: "USDT" when it
// contains USDT, else "COIN"; absent in any other market mode.
std::optional<QString> futuresMode(bool futuresMarket, const QString &symbol);
// Items of "data": each map of its list, or, when `mapIsItem`, the map
// itself as the one item.
template <class Fn>
void forEachDataItem(const Object &frame, bool mapIsItem, Fn &&fn)
{
    const Value data = field(frame, "data");
    if (const auto list = asArray(data)) {
        for (Element item : *list)
            if (const auto object = asObject(item))
                fn(*object);
    } else if (mapIsItem) {
        if (const auto object = asObject(data))
            fn(*object);
    }
}
// The first item of a non-empty "data" list, when it is a map.
std::optional<Object> firstDataItem(const Value &data);

// (last - open) / open in percent, when open is above 0 and last is known.
std::optional<double> changeFromOpen(std::optional<double> last, std::optional<double> open);

// An exchange's period and the application's interval code for it.
struct IntervalCode {
    std::string_view period;
    std::u16string_view code;
};
// The code of `period` in `table`; "" for a period not listed. The code's
// text is the table's own characters, as a literal's: a frame's interval
// costs no allocation.
template <size_t N>
QString intervalCode(const IntervalCode (&table)[N], std::string_view period, bool ignoreCase = false)
{
    for (const IntervalCode &entry : table)
        if (ignoreCase ? equalsIgnoringCase(period, entry.period) : sameKey(period, entry.period))
            return QString::fromRawData(reinterpret_cast<const QChar *>(entry.code.data()),
                                        static_cast<qsizetype>(entry.code.size()));
    return {};
}
// One candle; absent numbers count as 0.
KLineEntity candleEntity(qint64 openTime, const Value &open, const Value &high, const Value &low, const Value &close,
                         const Value &volume);
// The interval code of a "candle<period>" channel ("candle1H" gives "1h");
// "" for a period not listed.
QString candleChannelInterval(std::string_view channel);
// A candle frame that names a "candle<period>" channel and its "instId" in
// its "arg" map, its candles in "data" as rows [time, open, high, low,
// close, volume, ...] or as maps; the last one is taken.
std::optional<KlinePayload> argChannelCandle(const Object &frame);

// [[price, qty, ...], ...] as levels, in order; elements that are no such
// pair are skipped.
QList<DepthLevel> depthLevels(const Value &side);
// Whether the text under `key` is "snapshot".
bool isSnapshotAction(const Object &object, std::string_view key);
bool isSnapshotAction(const Value &action);
// Whether a depth payload carries "price:size" of each level as sent (every
// element with two values, numbers or not), for a checksum over the texts.
enum class LevelTexts { none, kept };
// A depth payload; none without a symbol or with an update id below 1. Kept
// texts are made in the same walk over the levels.
std::optional<DepthPayload> depthPayload(QString symbol, std::optional<QString> mode, qint64 updateId,
                                         const Value &bids, const Value &asks, bool snapshot,
                                         LevelTexts texts = LevelTexts::none);

// A trade; none unless it has all four of symbol, price, quantity and time.
std::optional<AggTradePayload> tradePayload(const QString &symbol, std::optional<double> price,
                                            std::optional<double> quantity, std::optional<qint64> time,
                                            bool isBuyerMaker, std::optional<QString> mode);
// Whether a trade's side reads "sell" (any case, blanks around it).
bool isSellSide(const Value &side);

} // namespace market_fields
