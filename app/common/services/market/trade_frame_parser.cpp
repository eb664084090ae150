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
    return trimmed(side).toLower() == QLatin1String("sell");
}

Trade parseBybit(const Object &frame, bool futuresMarketMode)
{
    const QString topic = trimmed(field(frame, "topic"));
    if (!topic.startsWith(QLatin1String("publicTrade.")))
        return std::nullopt;
    const auto item = asObject(lastItem(frame));
    if (!item)
        return std::nullopt;
    const Value named = firstField(*item, {"s", "symbol"});
    const QString symbol = (named ? text(named) : topic.split(QLatin1Char('.')).last()).trimmed().toUpper();
    const Value stamp = field(*item, "T");
    const auto time = stamp && stamp->is_int64() ? std::optional<qint64>(stamp->get_int64().value_unsafe())
                                                 : integer(firstField(*item, {"T", "ts"}));
    return build(symbol, number(firstField(*item, {"p", "price"})), number(firstField(*item, {"v", "size"})), time,
                 isSell(firstField(*item, {"S", "side"})), futuresMode(futuresMarketMode, symbol));
}

Trade parseBitget(const Object &frame, bool)
{
    if (argChannel(frame).toLower() != QLatin1String("trade"))
        return std::nullopt;
    const QString symbol = normalizeSymbol(argUpper(frame, "instId"));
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
    const QString channel = trimmed(field(frame, "ch"));
    if (!channel.startsWith(QLatin1String("market.")) || !channel.endsWith(QLatin1String(".trade.detail")))
        return std::nullopt;
    const auto tick = asObject(field(frame, "tick"));
    if (!tick || !asArray(field(*tick, "data")))
        return std::nullopt;
    const auto item = asObject(lastItem(*tick));
    if (!item)
        return std::nullopt;
    const QString channelSymbol = htxChannelSymbol(channel);
    return build(normalizeSymbol(channelSymbol), number(field(*item, "price")), number(field(*item, "amount")),
                 integer(field(*item, "ts")), isSell(field(*item, "direction")), htxMode(channelSymbol));
}

Trade parseBinance(Element root, bool futuresMarketMode)
{
    const auto event = asObject(unwrapData(root));
    if (!event || !isString(field(*event, "e")) || text(field(*event, "e")) != QLatin1String("aggTrade"))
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
        for (auto recogniser : {parseBybit, parseBitget, parseHtx})
            if (Trade payload = recogniser(*object, futuresMarketMode))
                return payload;
    }
    return parseBinance(root, futuresMarketMode);
}
