#pragma once

// Field rules shared by the market-frame parsers: lenient numbers and
// integers, texts, symbol normalising and the exchanges' contract modes.
// Only the parsers' sources include this header.

#include "core/market/frames/market_frame_document.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace market_fields {

using Element = simdjson::dom::element;
using Object = simdjson::dom::object;
using Array = simdjson::dom::array;
using Value = std::optional<Element>;

std::optional<Object> asObject(Value value);
std::optional<Array> asArray(Value value);
bool isString(Value value);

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
// field() of several different keys, found in one pass over the object.
template <size_t N>
std::array<Value, N> fields(const Object &object, const std::array<std::string_view, N> &keys)
{
    std::array<Value, N> values;
    std::array<bool, N> found{};
    size_t missing = N;
    for (const auto entry : object) {
        for (size_t i = 0; i < N; ++i) {
            if (found[i] || !sameKey(entry.key, keys[i]))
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
std::string_view view(Value value);
// view(), without the ASCII blanks around it.
std::string_view trimmedView(Value value);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix); // prefix in lower case
bool equalsIgnoringCase(std::string_view text, std::string_view other);      // other in lower case
QString toText(std::string_view text);

// Which exchange's marker keys a frame carries, found once per frame: "topic"
// (Bybit), "arg" (OKX, Bitget), "ch" (HTX). A recogniser is only tried when
// its marker is there; every frame may be Binance's.
using FrameMarkers = MarketFrameDocument::Markers;

// The value's text: a string as is, a number or boolean written out, ""
// for anything else and for an absent value.
QString text(Value value);
// text() of a symbol: the texts of the symbols seen lately are kept and
// shared, so that a frame's symbol costs no new text.
QString symbolText(Value value);
QString trimmed(Value value);
// A number, or a text holding one; absent for anything else, for NaN and
// for infinities.
std::optional<double> number(Value value);
double numberOrZero(Value value);
// An integer as is; a text holding a decimal integer parsed; absent for
// anything else ("1.5" and 1.5 included).
std::optional<qint64> integer(Value value);

// " btc-usdt-swap " gives "BTCUSDT": upper-cased, trimmed, a trailing
// "-SWAP" and every "-" removed.
QString normalizeSymbol(const QString &symbol);
QString normalizeSymbol(std::string_view symbol);
// Trimmed and upper-cased.
QString upperTrimmed(std::string_view text);
// The same rules on a frame value (a string, or another value's text).
QString normalizedSymbolOf(Value value);
QString upperTrimmedOf(Value value);
// arg.channel (OKX and Bitget frames), trimmed.
std::string_view argChannel(const Object &frame);
// A text of the "arg" map, trimmed and upper-cased.
QString argUpper(const Object &frame, std::string_view key);

// The contract mode of a symbol in the futures market mode: "USDT" when it
// contains USDT, else "COIN"; absent in any other market mode.
std::optional<QString> futuresMode(bool futuresMarket, const QString &symbol);
// "" for SPOT instruments; else "USDT", "USDC" or "COIN" from the
// instrument id's settlement part; "" when none matches.
QString okxMode(const QString &instrumentId, const QString &instrumentType);
// "" for a spot channel symbol (no "-"), else "USDT", "USDC" or "COIN".
QString htxMode(const QString &channelSymbol);
// The symbol part of an HTX ticker, candle or trade channel
// (market.btcusdt.detail gives btcusdt); "" when there is none.
QString htxChannelSymbol(const QString &channel);

} // namespace market_fields
