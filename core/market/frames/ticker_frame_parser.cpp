#include "core/market/frames/ticker_frame_parser.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

namespace {

using Payloads = QList<SymbolTickerPayload>;

// (last - open) / open in percent, when open is above 0 and last is known.
std::optional<double> changeFromOpen(std::optional<double> last, std::optional<double> open)
{
    if (!last || !open || !(*open > 0))
        return std::nullopt;
    return (*last - *open) / *open * 100.0;
}

// Items of "data": its list, or the map as the one item.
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

Payloads parseOkx(const Object &frame)
{
    Payloads payloads;
    if (argChannel(frame) != "tickers")
        return payloads;
    forEachDataItem(frame, true, [&](const Object &item) {
        const Value instrument = field(item, "instId");
        SymbolTickerPayload payload;
        payload.symbol = normalizedSymbolOf(instrument);
        if (payload.symbol.isEmpty())
            return;
        payload.mode = okxMode(text(instrument), text(field(item, "instType")));
        payload.latestPrice = number(field(item, "last"));
        payload.highPrice = number(field(item, "high24h"));
        payload.lowPrice = number(field(item, "low24h"));
        payload.volume = number(field(item, "vol24h"));
        payload.quoteVolume = number(field(item, "volCcy24h"));
        payload.priceChangePercent = changeFromOpen(payload.latestPrice, number(field(item, "open24h")));
        payloads.append(payload);
    });
    return payloads;
}

std::optional<double> bybitPercent(const Object &item)
{
    if (const auto ratio = number(field(item, "price24hPcnt")))
        return *ratio * 100.0;
    return changeFromOpen(number(firstField(item, {"lastPrice", "last"})), number(field(item, "prevPrice24h")));
}

Payloads parseBybit(const Object &frame)
{
    Payloads payloads;
    if (!startsWith(trimmedView(field(frame, "topic")), "tickers."))
        return payloads;
    forEachDataItem(frame, true, [&](const Object &item) {
        SymbolTickerPayload payload;
        payload.symbol = upperTrimmedOf(field(item, "symbol"));
        if (payload.symbol.isEmpty())
            return;
        payload.latestPrice = number(firstField(item, {"lastPrice", "last"}));
        // v5 tickers name the extremes highPrice24h and lowPrice24h.
        payload.highPrice = number(firstField(item, {"highPrice24h", "highPrice", "high24h"}));
        payload.lowPrice = number(firstField(item, {"lowPrice24h", "lowPrice", "low24h"}));
        payload.volume = number(firstField(item, {"volume24h", "volume"}));
        payload.quoteVolume = number(firstField(item, {"turnover24h", "quoteVolume"}));
        payload.priceChangePercent = bybitPercent(item);
        // Deltas carry only what changed; an item with no number changes nothing.
        if (payload.latestPrice || payload.highPrice || payload.lowPrice || payload.volume || payload.quoteVolume
            || payload.priceChangePercent)
            payloads.append(payload);
    });
    return payloads;
}

// The 24-hour change, a ratio (0.05 is 5 %): "change24h" (older products
// "priceChangePercent"). "changeUtc24h"/"chgUTC" count from midnight UTC and
// are no 24-hour change.
double bitgetPercent(const Object &item)
{
    if (const auto ratio = number(firstField(item, {"change24h", "priceChangePercent"})))
        return *ratio * 100.0;
    const double open = numberOrZero(firstField(item, {"open24h", "open"}));
    const double last = numberOrZero(firstField(item, {"lastPr", "last", "close"}));
    return open > 0 ? (last - open) / open * 100.0 : 0.0;
}

Payloads parseBitget(const Object &frame)
{
    Payloads payloads;
    if (!equalsIgnoringCase(argChannel(frame), "ticker"))
        return payloads;
    const QString fallbackSymbol = normalizeSymbol(argUpper(frame, "instId"));
    forEachDataItem(frame, false, [&](const Object &item) {
        SymbolTickerPayload payload;
        const Value named = firstField(item, {"symbol", "instId"});
        payload.symbol = named ? normalizedSymbolOf(named) : fallbackSymbol;
        if (payload.symbol.isEmpty())
            return;
        payload.latestPrice = numberOrZero(firstField(item, {"lastPr", "last", "close"}));
        payload.highPrice = numberOrZero(firstField(item, {"high24h", "high"}));
        payload.lowPrice = numberOrZero(firstField(item, {"low24h", "low"}));
        payload.volume = numberOrZero(firstField(item, {"baseVolume", "volume", "vol24h"}));
        payload.quoteVolume = numberOrZero(firstField(item, {"quoteVolume", "usdtVolume", "turnover", "volCcy24h"}));
        payload.priceChangePercent = bitgetPercent(item);
        payloads.append(payload);
    });
    return payloads;
}

Payloads parseHtx(const Object &frame)
{
    const std::string_view channel = trimmedView(field(frame, "ch"));
    if (!startsWith(channel, "market.") || !endsWith(channel, ".detail") || endsWith(channel, ".trade.detail"))
        return {};
    const auto tick = asObject(field(frame, "tick"));
    if (!tick)
        return {};
    const QString channelSymbol = htxChannelSymbol(toText(channel));
    SymbolTickerPayload payload;
    payload.symbol = normalizeSymbol(channelSymbol);
    if (payload.symbol.isEmpty())
        return {};
    payload.mode = htxMode(channelSymbol);
    payload.latestPrice = number(field(*tick, "close"));
    payload.highPrice = number(field(*tick, "high"));
    payload.lowPrice = number(field(*tick, "low"));
    // Spot: "amount" is the base volume and "vol" the quote turnover. Swaps
    // count "vol" in contracts: "amount" is the coin volume and
    // "trade_turnover" the quote turnover.
    payload.volume = number(firstField(*tick, {"amount", "vol"}));
    payload.quoteVolume = number(payload.mode.value_or(QString()).isEmpty()
                                     ? field(*tick, "vol")
                                     : firstField(*tick, {"trade_turnover", "vol"}));
    payload.priceChangePercent = changeFromOpen(payload.latestPrice, number(field(*tick, "open")));
    return {payload};
}

std::optional<SymbolTickerPayload> mapBinanceItem(Element element)
{
    const auto item = asObject(element);
    if (!item)
        return std::nullopt;
    const Value symbol = firstField(*item, {"s", "symbol"});
    if (!isString(symbol))
        return std::nullopt;
    SymbolTickerPayload payload;
    payload.symbol = text(symbol); // kept exactly as Binance sends it
    if (payload.symbol.trimmed().isEmpty())
        return std::nullopt;
    payload.latestPrice = number(firstField(*item, {"c", "lastPrice"}));
    payload.highPrice = number(firstField(*item, {"h", "highPrice"}));
    payload.lowPrice = number(firstField(*item, {"l", "lowPrice"}));
    payload.volume = number(firstField(*item, {"v", "volume"}));
    payload.quoteVolume = number(firstField(*item, {"q", "quoteVolume"}));
    payload.priceChangePercent = number(firstField(*item, {"P", "priceChangePercent"}));
    if (!payload.priceChangePercent) {
        // The mini-ticker has no change field: derived from the open.
        const auto open = number(firstField(*item, {"o", "openPrice"}));
        if (payload.latestPrice && open && *open != 0)
            payload.priceChangePercent = (*payload.latestPrice - *open) / *open * 100.0;
    }
    return payload;
}

// `data`: the frame, or what its combined-stream wrapper carries.
Payloads parseBinance(Element data)
{
    Payloads payloads;
    if (const auto list = asArray(data)) {
        payloads.reserve(static_cast<qsizetype>(list->size()));
        for (Element item : *list)
            if (auto payload = mapBinanceItem(item))
                payloads.append(std::move(*payload));
    } else if (auto payload = mapBinanceItem(data)) {
        payloads.append(std::move(*payload));
    }
    return payloads;
}

} // namespace

QList<SymbolTickerPayload> TickerFrameParser::parse(const MarketFrame &frame)
{
    if (!frame.isValid())
        return {};
    const Element root = frame.document()->root();
    if (const auto object = asObject(root)) {
        const FrameMarkers &markers = frame.document()->markers();
        const std::pair<bool, Payloads (*)(const Object &)> recognisers[] = {{markers.arg, parseOkx},
                                                                             {markers.topic, parseBybit},
                                                                             {markers.arg, parseBitget},
                                                                             {markers.ch, parseHtx}};
        for (const auto &[marked, recogniser] : recognisers) {
            if (!marked)
                continue;
            Payloads payloads = recogniser(*object);
            if (!payloads.isEmpty())
                return payloads;
        }
    }
    return parseBinance(frame.document()->event());
}
