#include "core/market/frames/trade_frame_parser.h"

#include "core/market/frames/market_frame_fields.h"

#include <algorithm>

using namespace market_fields;

namespace {

using Trade = std::optional<AggTradePayload>;
using Trades = QList<AggTradePayload>;

// A trade needs all four of symbol, price, quantity and time.
Trade build(const QString &symbol, std::optional<double> price, std::optional<double> quantity,
            std::optional<qint64> time, bool isBuyerMaker, std::optional<QString> mode)
{
    if (QStringView(symbol).trimmed().isEmpty() || !price || !quantity || !time)
        return std::nullopt;
    return AggTradePayload{symbol, std::move(mode), *price, *quantity, *time, isBuyerMaker};
}

bool isSell(Value side)
{
    return side && side->is_string() ? equalsIgnoringCase(trimmedView(side), "sell")
                                     : trimmed(side).toLower() == QLatin1String("sell");
}

Trades parseBybit(const Object &frame, bool futuresMarketMode)
{
    const std::string_view topic = trimmedView(field(frame, "topic"));
    if (!startsWith(topic, "publicTrade."))
        return {};
    const auto item = asObject(lastItem(frame));
    if (!item)
        return {};
    const Value named = firstField(*item, {"s", "symbol"});
    const QString symbol = named ? upperTrimmedOf(named) : upperTrimmed(topic.substr(topic.rfind('.') + 1));
    const Value stamp = field(*item, "T");
    const auto time = stamp && stamp->is_int64() ? std::optional<qint64>(stamp->get_int64().value_unsafe())
                                                 : integer(firstField(*item, {"T", "ts"}));
    const Trade trade = build(symbol, number(firstField(*item, {"p", "price"})),
                              number(firstField(*item, {"v", "size"})), time, isSell(firstField(*item, {"S", "side"})),
                              futuresMode(futuresMarketMode, symbol));
    return trade ? Trades{*trade} : Trades{};
}

Trade bitgetTrade(const QString &symbol, Element element)
{
    if (const auto row = asArray(element)) {
        // [time, price, size, side]
        if (row->size() < 4)
            return std::nullopt;
        return build(symbol, number(row->at(1).value_unsafe()), number(row->at(2).value_unsafe()),
                     integer(row->at(0).value_unsafe()), isSell(row->at(3).value_unsafe()), std::nullopt);
    }
    if (const auto object = asObject(element)) {
        return build(symbol, number(firstField(*object, {"price", "p", "lastPr"})),
                     number(firstField(*object, {"size", "sz", "q"})),
                     integer(firstField(*object, {"ts", "t", "time"})), isSell(firstField(*object, {"side", "S"})),
                     std::nullopt);
    }
    return std::nullopt;
}

// Bitget lists a frame's trades newest first.
Trades parseBitget(const Object &frame, bool)
{
    if (!equalsIgnoringCase(argChannel(frame), "trade"))
        return {};
    const QString symbol = normalizedSymbolOf(field(*asObject(field(frame, "arg")), "instId"));
    const auto list = asArray(field(frame, "data"));
    if (symbol.isEmpty() || !list)
        return {};
    Trades trades;
    for (Element element : *list)
        if (Trade trade = bitgetTrade(symbol, element))
            trades.append(*trade);
    std::reverse(trades.begin(), trades.end());
    return trades;
}

// Swap trades count "amount" in contracts; "quantity" is the coin amount.
Trades parseHtx(const Object &frame, bool)
{
    const std::string_view channel = trimmedView(field(frame, "ch"));
    if (!startsWith(channel, "market.") || !endsWith(channel, ".trade.detail"))
        return {};
    const auto tick = asObject(field(frame, "tick"));
    if (!tick || !asArray(field(*tick, "data")))
        return {};
    const auto item = asObject(lastItem(*tick));
    if (!item)
        return {};
    const QString channelSymbol = htxChannelSymbol(toText(channel));
    const QString mode = htxMode(channelSymbol);
    const Value quantity = mode.isEmpty() ? field(*item, "amount") : firstField(*item, {"quantity", "amount"});
    const Trade trade = build(normalizeSymbol(channelSymbol), number(field(*item, "price")), number(quantity),
                              integer(field(*item, "ts")), isSell(field(*item, "direction")), mode);
    return trade ? Trades{*trade} : Trades{};
}

// `data`: the frame, or the map its combined-stream wrapper carries.
// Binance sends one trade a frame.
Trade parseBinance(Element data, bool futuresMarketMode)
{
    const auto event = asObject(data);
    if (!event || view(field(*event, "e")) != "aggTrade")
        return std::nullopt;
    const auto [symbol, maker, price, quantity, time] = fields<5>(*event, {"s", "m", "p", "q", "T"});
    if (!isString(symbol))
        return std::nullopt;
    const QString name = symbolText(symbol);
    const bool isBuyerMaker = maker && maker->is_bool() && maker->get_bool().value_unsafe();
    return build(name, number(price), number(quantity), integer(time), isBuyerMaker,
                 futuresMode(futuresMarketMode, name));
}

// The trades of the exchanges that mark their frames ("topic", "arg", "ch").
Trades parseMarked(const MarketFrame &frame, bool futuresMarketMode)
{
    const auto object = asObject(frame.document()->root());
    if (!object)
        return {};
    const FrameMarkers &markers = frame.document()->markers();
    const std::pair<bool, Trades (*)(const Object &, bool)> recognisers[] = {{markers.topic, parseBybit},
                                                                             {markers.arg, parseBitget},
                                                                             {markers.ch, parseHtx}};
    for (const auto &[marked, recogniser] : recognisers)
        if (marked)
            if (Trades trades = recogniser(*object, futuresMarketMode); !trades.isEmpty())
                return trades;
    return {};
}

} // namespace

QList<AggTradePayload> TradeFrameParser::parseAll(const MarketFrame &frame, bool futuresMarketMode)
{
    if (!frame.isValid())
        return {};
    Trades trades = parseMarked(frame, futuresMarketMode);
    if (trades.isEmpty())
        if (const Trade trade = parseBinance(frame.document()->event(), futuresMarketMode))
            trades.append(*trade);
    // Oldest first, the newest last; trades of one time keep their order.
    if (trades.size() > 1)
        std::stable_sort(trades.begin(), trades.end(),
                         [](const AggTradePayload &a, const AggTradePayload &b) { return a.tradeTime < b.tradeTime; });
    return trades;
}

std::optional<AggTradePayload> TradeFrameParser::parse(const MarketFrame &frame, bool futuresMarketMode)
{
    if (!frame.isValid())
        return std::nullopt;
    // The newest trade: the last of parseAll's order.
    const QList<AggTradePayload> trades = parseMarked(frame, futuresMarketMode);
    if (trades.isEmpty())
        return parseBinance(frame.document()->event(), futuresMarketMode);
    const AggTradePayload *newest = &trades.first();
    for (const AggTradePayload &trade : trades)
        if (trade.tradeTime >= newest->tradeTime) // of equal times the last one
            newest = &trade;
    return *newest;
}
