#include "exchanges/binance/market/binance_market_frame_reader.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

namespace {

std::optional<SymbolTickerPayload> tickerOf(Element element)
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

// Binance's interval codes as shared texts, so that a frame's interval costs no allocation.
QString intervalOf(const Value &value)
{
    struct Code {
        std::string_view sent;
        QString shared;
    };
    static const Code codes[] = {
        {"1s", QStringLiteral("1s")}, {"1m", QStringLiteral("1m")},   {"3m", QStringLiteral("3m")},
        {"5m", QStringLiteral("5m")}, {"15m", QStringLiteral("15m")}, {"30m", QStringLiteral("30m")},
        {"1h", QStringLiteral("1h")}, {"2h", QStringLiteral("2h")},   {"4h", QStringLiteral("4h")},
        {"6h", QStringLiteral("6h")}, {"8h", QStringLiteral("8h")},   {"12h", QStringLiteral("12h")},
        {"1d", QStringLiteral("1d")}, {"3d", QStringLiteral("3d")},   {"1w", QStringLiteral("1w")},
        {"1M", QStringLiteral("1M")},
    };
    if (isString(value))
        for (const Code &code : codes)
            if (sameKey(view(value), code.sent))
                return code.shared;
    return text(value);
}

// Partial-book streams (name@depth5, @depth10, @depth20) send the top of the
// book in full; diff streams (name@depth, name@depth@100ms) send changes.
bool isPartialBookStream(const QString &stream)
{
    if (stream.isEmpty())
        return false; // most frames: a raw connection's, not searched
    const qsizetype marker = stream.indexOf(QLatin1String("@depth"));
    return marker >= 0 && marker + 6 < stream.size() && stream.at(marker + 6).isDigit();
}

} // namespace

// The event: the frame, or what its combined-stream wrapper carries.
QList<SymbolTickerPayload> BinanceMarketFrameReader::tickers(const MarketFrameDocument &document) const
{
    QList<SymbolTickerPayload> payloads;
    const Element data = document.event();
    if (const auto list = asArray(data)) {
        payloads.reserve(static_cast<qsizetype>(list->size()));
        for (Element item : *list)
            if (auto payload = tickerOf(item))
                payloads.append(std::move(*payload));
    } else if (auto payload = tickerOf(data)) {
        payloads.append(std::move(*payload));
    }
    return payloads;
}

std::optional<KlinePayload> BinanceMarketFrameReader::candle(const MarketFrameDocument &document) const
{
    const auto event = asObject(document.event());
    if (!event || view(field(*event, "e")) != "kline")
        return std::nullopt;
    const auto [name, body] = fields<2>(*event, {"s", "k"});
    const QString symbol = symbolText(name);
    const auto kline = asObject(body);
    if (QStringView(symbol).trimmed().isEmpty() || !kline)
        return std::nullopt;
    const auto [code, start, open, high, low, close, volume] = fields<7>(*kline, {"i", "t", "o", "h", "l", "c", "v"});
    const QString interval = intervalOf(code);
    const auto openTime = integer(start);
    if (interval.isEmpty() || !openTime)
        return std::nullopt;
    return KlinePayload{symbol, interval, candleEntity(*openTime, open, high, low, close, volume)};
}

// One trade a frame.
MarketTrades BinanceMarketFrameReader::trades(const MarketFrameDocument &document, bool futuresMarketMode) const
{
    const auto event = asObject(document.event());
    if (!event || view(field(*event, "e")) != "aggTrade")
        return {};
    const auto [symbol, maker, price, quantity, time] = fields<5>(*event, {"s", "m", "p", "q", "T"});
    if (!isString(symbol))
        return {};
    const QString name = symbolText(symbol);
    const bool isBuyerMaker = maker && maker->is_bool() && maker->get_bool().value_unsafe();
    std::optional<AggTradePayload> trade = tradePayload(name, number(price), number(quantity), integer(time),
                                                        isBuyerMaker, futuresMode(futuresMarketMode, name));
    MarketTrades trades;
    if (trade)
        trades.append(std::move(*trade));
    return trades;
}

// candle() and trades() read only events of type "kline" and "aggTrade".
bool BinanceMarketFrameReader::namesDepth(const MarketFrameDocument &document) const
{
    const auto event = asObject(document.event());
    return event && view(field(*event, "e")) == "depthUpdate";
}

std::optional<DepthPayload> BinanceMarketFrameReader::depth(const MarketFrameDocument &document, bool futuresMarketMode,
                                                            QStringView connectionStream) const
{
    const auto event = asObject(document.event());
    if (!event)
        return std::nullopt;
    const auto [e, eventType, name, eventTime, firstId, finalId, bids, asks, previousId,
                ownStream] = fields<10>(*event, {"e", "eventType", "s", "E", "U", "u", "b", "a", "pu", "stream"});
    // A combined stream names the stream in its wrapper; a raw connection's
    // frames belong to the connection's stream. Unwrapped, the event is the
    // root, whose keys were just read.
    Value named = ownStream;
    if (document.wrapsEvent()) {
        const auto wrapper = asObject(document.root());
        named = wrapper ? field(*wrapper, "stream") : Value();
    }
    const QString stream = named ? text(named) : connectionStream.toString();
    const bool partialBook = isPartialBookStream(stream);

    const Value type = e ? e : eventType;
    if (view(type) != "depthUpdate") {
        // Spot partial book: {"lastUpdateId", "bids", "asks"}, no symbol.
        const auto lastUpdateId = integer(field(*event, "lastUpdateId"));
        if (!partialBook || !lastUpdateId)
            return std::nullopt;
        const QString symbol = stream.section(u'@', 0, 0).trimmed().toUpper();
        return depthPayload(symbol, futuresMode(futuresMarketMode, symbol), *lastUpdateId, field(*event, "bids"),
                            field(*event, "asks"), true);
    }
    const QString symbol = symbolText(name);
    const auto first = integer(firstId);
    const auto last = integer(finalId);
    if (!integer(eventTime) || !first || !last)
        return std::nullopt;
    std::optional<DepthPayload> payload = depthPayload(symbol, futuresMode(futuresMarketMode, symbol), *last, bids,
                                                       asks, partialBook);
    if (payload && !partialBook) {
        // Books start from a REST snapshot. Futures frames link to the previous
        // one by "pu"; spot frames by their first id "U".
        payload->firstUpdateId = *first;
        payload->previousUpdateId = integer(previousId);
        payload->sequencing = payload->previousUpdateId ? DepthSequencing::restPreviousIdLinks
                                                        : DepthSequencing::restFirstIdFollows;
    }
    return payload;
}
