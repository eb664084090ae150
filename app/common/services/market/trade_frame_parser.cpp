#include "common/services/market/trade_frame_parser.h"

#include "common/services/market/market_frame_fields.h"

using namespace market_fields;

namespace {

using Trade = std::optional<AggTradePayload>;

// A trade needs all four of symbol, price, quantity and time.
Trade build(const QString &symbol, std::optional<double> price, std::optional<double> quantity,
            std::optional<qint64> time, bool isBuyerMaker, std::optional<QString> mode)
{
    if (symbol.isEmpty() || !price || !quantity || !time)
        return std::nullopt;
    return AggTradePayload{symbol, std::move(mode), *price, *quantity, *time, isBuyerMaker};
}

bool isSell(Value side)
{
    return side && side->is_string() ? equalsIgnoringCase(trimmedView(side), "sell")
                                     : trimmed(side).toLower() == QLatin1String("sell");
}

Trade parseBybit(const Object &frame, bool futuresMarketMode)
{
    const std::string_view topic = trimmedView(field(frame, "topic"));
    if (!startsWith(topic, "publicTrade."))
        return std::nullopt;
    const auto item = asObject(lastItem(frame));
    if (!item)
        return std::nullopt;
    const Value named = firstField(*item, {"s", "symbol"});
    const QString symbol = named ? upperTrimmedOf(named) : upperTrimmed(topic.substr(topic.rfind('.') + 1));
    const Value stamp = field(*item, "T");
    const auto time = stamp && stamp->is_int64() ? std::optional<qint64>(stamp->get_int64().value_unsafe())
                                                 : integer(firstField(*item, {"T", "ts"}));
    return build(symbol, number(firstField(*item, {"p", "price"})), number(firstField(*item, {"v", "size"})), time,
                 isSell(firstField(*item, {"S", "side"})), futuresMode(futuresMarketMode, symbol));
}

Trade parseBitget(const Object &frame, bool)
{
    if (!equalsIgnoringCase(argChannel(frame), "trade"))
        return std::nullopt;
    const QString symbol = normalizedSymbolOf(field(*asObject(field(frame, "arg")), "instId"));
    if (symbol.isEmpty() || !asArray(field(frame, "data")))
        return std::nullopt;
    const Value item = lastItem(frame);
    if (const auto row = asArray(item)) {
        // [time, price, size, side]
        if (row->size() < 4)
            return std::nullopt;
        return build(symbol, number(row->at(1).value_unsafe()), number(row->at(2).value_unsafe()),
                     integer(row->at(0).value_unsafe()), isSell(row->at(3).value_unsafe()), std::nullopt);
    }
    if (const auto object = asObject(item)) {
        return build(symbol, number(firstField(*object, {"price", "p", "lastPr"})),
                     number(firstField(*object, {"size", "sz", "q"})), integer(firstField(*object, {"ts", "t", "time"})),
                     isSell(firstField(*object, {"side", "S"})), std::nullopt);
    }
    return std::nullopt;
}

Trade parseHtx(const Object &frame, bool)
{
    const std::string_view channel = trimmedView(field(frame, "ch"));
    if (!startsWith(channel, "market.") || !endsWith(channel, ".trade.detail"))
        return std::nullopt;
    const auto tick = asObject(field(frame, "tick"));
    if (!tick || !asArray(field(*tick, "data")))
        return std::nullopt;
    const auto item = asObject(lastItem(*tick));
    if (!item)
        return std::nullopt;
    const QString channelSymbol = htxChannelSymbol(toText(channel));
    return build(normalizeSymbol(channelSymbol), number(field(*item, "price")), number(field(*item, "amount")),
                 integer(field(*item, "ts")), isSell(field(*item, "direction")), htxMode(channelSymbol));
}

Trade parseBinance(Element root, bool futuresMarketMode)
{
    const auto event = asObject(unwrapData(root));
    if (!event || view(field(*event, "e")) != "aggTrade")
        return std::nullopt;
    const Value symbol = field(*event, "s");
    if (!isString(symbol))
        return std::nullopt;
    const QString name = text(symbol);
    const Value maker = field(*event, "m");
    const bool isBuyerMaker = maker && maker->is_bool() && maker->get_bool().value_unsafe();
    return build(name, number(field(*event, "p")), number(field(*event, "q")), integer(field(*event, "T")),
                 isBuyerMaker, futuresMode(futuresMarketMode, name));
}

} // namespace

std::optional<AggTradePayload> TradeFrameParser::parse(const MarketFrame &frame, bool futuresMarketMode)
{
    if (!frame.isValid())
        return std::nullopt;
    const Element root = frame.document()->root();
    if (const auto object = asObject(root)) {
        const FrameMarkers markers = frameMarkers(*object);
        const std::pair<bool, Trade (*)(const Object &, bool)> recognisers[] = {
            {markers.topic, parseBybit}, {markers.arg, parseBitget}, {markers.ch, parseHtx}};
        for (const auto &[marked, recogniser] : recognisers)
            if (marked)
                if (Trade payload = recogniser(*object, futuresMarketMode))
                    return payload;
    }
    return parseBinance(root, futuresMarketMode);
}
