#include "exchanges/bitget/market/bitget_market_frame_reader.h"

#include "core/market/frames/market_frame_fields.h"

#include <algorithm>

using namespace market_fields;

namespace {

// The 24-hour change, a ratio (0.05 is 5 %): "change24h" (older products
// "priceChangePercent"). "changeUtc24h"/"chgUTC" count from midnight UTC and
// are no 24-hour change.
double changePercent(const Object &item)
{
    if (const auto ratio = number(firstField(item, {"change24h", "priceChangePercent"})))
        return *ratio * 100.0;
    const double open = numberOrZero(firstField(item, {"open24h", "open"}));
    const double last = numberOrZero(firstField(item, {"lastPr", "last", "close"}));
    return open > 0 ? (last - open) / open * 100.0 : 0.0;
}

std::optional<AggTradePayload> tradeOf(const QString &symbol, Element element)
{
    if (const auto row = asArray(element)) {
        // [time, price, size, side]
        if (row->size() < 4)
            return std::nullopt;
        return tradePayload(symbol, number(row->at(1).value_unsafe()), number(row->at(2).value_unsafe()),
                            integer(row->at(0).value_unsafe()), isSellSide(row->at(3).value_unsafe()), std::nullopt);
    }
    if (const auto object = asObject(element)) {
        return tradePayload(symbol, number(firstField(*object, {"price", "p", "lastPr"})),
                            number(firstField(*object, {"size", "sz", "q"})),
                            integer(firstField(*object, {"ts", "t", "time"})),
                            isSellSide(firstField(*object, {"side", "S"})), std::nullopt);
    }
    return std::nullopt;
}

QString argSymbol(const Object &frame)
{
    return normalizedSymbolOf(field(*asObject(field(frame, "arg")), "instId"));
}

} // namespace

QList<SymbolTickerPayload> BitgetMarketFrameReader::tickers(const MarketFrameDocument &document) const
{
    QList<SymbolTickerPayload> payloads;
    const auto frame = asObject(document.root());
    if (!frame || !equalsIgnoringCase(argChannel(*frame), "ticker"))
        return payloads;
    const QString fallbackSymbol = normalizeSymbol(argUpper(*frame, "instId"));
    forEachDataItem(*frame, false, [&](const Object &item) {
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
        payload.priceChangePercent = changePercent(item);
        payloads.append(payload);
    });
    return payloads;
}

std::optional<KlinePayload> BitgetMarketFrameReader::candle(const MarketFrameDocument &document) const
{
    const auto frame = asObject(document.root());
    return frame ? argChannelCandle(*frame) : std::nullopt;
}

// Bitget lists a frame's trades newest first.
MarketTrades BitgetMarketFrameReader::trades(const MarketFrameDocument &document, bool) const
{
    const auto frame = asObject(document.root());
    if (!frame || !equalsIgnoringCase(argChannel(*frame), "trade"))
        return {};
    const QString symbol = argSymbol(*frame);
    const auto list = asArray(field(*frame, "data"));
    if (symbol.isEmpty() || !list)
        return {};
    MarketTrades trades;
    for (Element element : *list)
        if (std::optional<AggTradePayload> trade = tradeOf(symbol, element))
            trades.append(std::move(*trade));
    std::reverse(trades.begin(), trades.end());
    return trades;
}

std::optional<DepthPayload> BitgetMarketFrameReader::depth(const MarketFrameDocument &document, bool futuresMarketMode,
                                                           QStringView) const
{
    const auto frame = asObject(document.root());
    if (!frame)
        return std::nullopt;
    const auto [argValue, data, action] = fields<3>(*frame, {"arg", "data", "action"});
    const auto arg = asObject(argValue);
    if (!arg)
        return std::nullopt;
    const auto [channelValue, instrument] = fields<2>(*arg, {"channel", "instId"});
    const std::string_view channel = trimmedView(channelValue);
    if (!startsWithIgnoringCase(channel, "books"))
        return std::nullopt;
    const auto item = firstDataItem(data);
    if (!item)
        return std::nullopt;
    const QString symbol = normalizedSymbolOf(instrument);
    const auto [stamp, sequence, bids, asks, checksum] = fields<5>(*item, {"ts", "seq", "bids", "asks", "checksum"});
    const std::optional<qint64> seq = integer(sequence);
    const qint64 updateId = seq ? *seq : integer(stamp ? stamp : field(*frame, "ts")).value_or(0);
    // The incremental "books" channel carries "seq" and the checksum; books1/5/15 are whole.
    const bool sequenced = seq && equalsIgnoringCase(channel, "books");
    const std::optional<qint64> sum = sequenced ? integer(checksum) : std::nullopt;
    std::optional<DepthPayload> payload = depthPayload(symbol, futuresMode(futuresMarketMode, symbol), updateId, bids,
                                                       asks, isSnapshotAction(action),
                                                       sum ? LevelTexts::kept : LevelTexts::none);
    if (payload && sequenced) {
        payload->sequencing = DepthSequencing::growingIdsWithChecksum;
        payload->checksum = sum;
    }
    return payload;
}
