#include "exchanges/bybit/market/bybit_market_frame_reader.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

namespace {

constexpr IntervalCode kIntervals[] = {
    {"1", u"1m"},   {"3", u"3m"},   {"5", u"5m"},    {"15", u"15m"}, {"30", u"30m"}, {"60", u"1h"}, {"120", u"2h"},
    {"240", u"4h"}, {"360", u"6h"}, {"720", u"12h"}, {"D", u"1d"},   {"3D", u"3d"},  {"W", u"1w"},  {"M", u"1M"},
};

std::optional<double> changePercent(const Object &item)
{
    if (const auto ratio = number(field(item, "price24hPcnt")))
        return *ratio * 100.0;
    return changeFromOpen(number(firstField(item, {"lastPrice", "last"})), number(field(item, "prevPrice24h")));
}

// The topic's last part: the symbol, where an item does not name it.
QString topicSymbol(std::string_view topic)
{
    return upperTrimmed(topic.substr(topic.rfind('.') + 1));
}

} // namespace

QList<SymbolTickerPayload> BybitMarketFrameReader::tickers(const MarketFrameDocument &document) const
{
    QList<SymbolTickerPayload> payloads;
    const auto frame = asObject(document.root());
    if (!frame || !startsWith(trimmedView(field(*frame, "topic")), "tickers."))
        return payloads;
    forEachDataItem(*frame, true, [&](const Object &item) {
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
        payload.priceChangePercent = changePercent(item);
        // Deltas carry only what changed; an item with no number changes nothing.
        if (payload.latestPrice || payload.highPrice || payload.lowPrice || payload.volume || payload.quoteVolume
            || payload.priceChangePercent)
            payloads.append(payload);
    });
    return payloads;
}

std::optional<KlinePayload> BybitMarketFrameReader::candle(const MarketFrameDocument &document) const
{
    const auto frame = asObject(document.root());
    if (!frame)
        return std::nullopt;
    // kline.<interval>.<symbol>
    const std::string_view topic = trimmedView(field(*frame, "topic"));
    if (!startsWith(topic, "kline."))
        return std::nullopt;
    const size_t intervalEnd = topic.find('.', 6);
    if (intervalEnd == std::string_view::npos)
        return std::nullopt;
    const QString interval = intervalCode(kIntervals, topic.substr(6, intervalEnd - 6));
    const auto item = asObject(lastItem(*frame));
    if (interval.isEmpty() || !item)
        return std::nullopt;
    const Value named = field(*item, "symbol");
    const QString symbol = named ? upperTrimmedOf(named) : topicSymbol(topic);
    const auto openTime = integer(field(*item, "start"));
    if (symbol.isEmpty() || !openTime || *openTime <= 0)
        return std::nullopt;
    return KlinePayload{symbol, interval,
                        candleEntity(*openTime, field(*item, "open"), field(*item, "high"), field(*item, "low"),
                                     field(*item, "close"), field(*item, "volume"))};
}

MarketTrades BybitMarketFrameReader::trades(const MarketFrameDocument &document, bool futuresMarketMode) const
{
    const auto frame = asObject(document.root());
    if (!frame)
        return {};
    const std::string_view topic = trimmedView(field(*frame, "topic"));
    if (!startsWith(topic, "publicTrade."))
        return {};
    const auto item = asObject(lastItem(*frame));
    if (!item)
        return {};
    const Value named = firstField(*item, {"s", "symbol"});
    const QString symbol = named ? upperTrimmedOf(named) : topicSymbol(topic);
    const Value stamp = field(*item, "T");
    const auto time = stamp && stamp->is_int64() ? std::optional<qint64>(stamp->get_int64().value_unsafe())
                                                 : integer(firstField(*item, {"T", "ts"}));
    std::optional<AggTradePayload> trade = tradePayload(symbol, number(firstField(*item, {"p", "price"})),
                                                        number(firstField(*item, {"v", "size"})), time,
                                                        isSellSide(firstField(*item, {"S", "side"})),
                                                        futuresMode(futuresMarketMode, symbol));
    MarketTrades trades;
    if (trade)
        trades.append(std::move(*trade));
    return trades;
}

std::optional<DepthPayload> BybitMarketFrameReader::depth(const MarketFrameDocument &document, bool futuresMarketMode,
                                                          QStringView) const
{
    const auto frame = asObject(document.root());
    if (!frame)
        return std::nullopt;
    const std::string_view topic = trimmedView(field(*frame, "topic"));
    if (!startsWith(topic, "orderbook."))
        return std::nullopt;
    const auto data = asObject(field(*frame, "data"));
    if (!data)
        return std::nullopt;
    const Value named = field(*data, "s");
    const QString symbol = named ? upperTrimmedOf(named) : topicSymbol(topic);
    const Value update = field(*data, "u");
    const qint64 updateId = update && update->is_int64() ? update->get_int64().value_unsafe()
                                                         : integer(update ? update : field(*frame, "ts")).value_or(0);
    std::optional<DepthPayload> payload = depthPayload(symbol, futuresMode(futuresMarketMode, symbol), updateId,
                                                       field(*data, "b"), field(*data, "a"),
                                                       isSnapshotAction(*frame, "type"));
    // Each delta's "u" is the last one plus one.
    if (payload && update)
        payload->sequencing = DepthSequencing::consecutiveIds;
    return payload;
}
