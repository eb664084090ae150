#include "core/market/frames/depth_frame_parser.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

namespace {

using Depth = std::optional<DepthPayload>;

// [[price, qty, ...], ...]: elements that are no such pair are skipped.
QList<DepthLevel> levels(Value side)
{
    QList<DepthLevel> result;
    const auto list = asArray(side);
    if (!list)
        return result;
    result.reserve(static_cast<qsizetype>(list->size()));
    for (Element element : *list) {
        const auto pair = asArray(element);
        if (!pair || pair->size() < 2)
            continue;
        const auto price = number(pair->at(0).value_unsafe());
        const auto qty = number(pair->at(1).value_unsafe());
        if (price && qty)
            result.append({*price, *qty});
    }
    return result;
}

// "price:size" of each level as sent: the Bitget and OKX checksums cover the texts.
QList<QString> levelTexts(Value side)
{
    QList<QString> result;
    const auto list = asArray(side);
    if (!list)
        return result;
    for (Element element : *list) {
        const auto pair = asArray(element);
        if (pair && pair->size() >= 2)
            result.append(text(pair->at(0).value_unsafe()) + QLatin1Char(':') + text(pair->at(1).value_unsafe()));
    }
    return result;
}

// The first item of a non-empty "data" list, when it is a map.
std::optional<Object> firstDataItem(const Object &frame)
{
    const auto list = asArray(field(frame, "data"));
    if (!list || list->size() == 0)
        return std::nullopt;
    return asObject(list->at(0).value_unsafe());
}

bool isSnapshotAction(const Object &object, std::string_view key)
{
    return view(field(object, key)) == "snapshot";
}

Depth build(QString symbol, std::optional<QString> mode, qint64 updateId, Value bids, Value asks, bool snapshot)
{
    if (QStringView(symbol).trimmed().isEmpty() || updateId <= 0)
        return std::nullopt;
    DepthPayload payload;
    payload.symbol = std::move(symbol);
    payload.mode = std::move(mode);
    payload.finalUpdateId = updateId;
    payload.bids = levels(bids);
    payload.asks = levels(asks);
    payload.snapshot = snapshot;
    return payload;
}

Depth parseBybit(const Object &frame, bool futuresMarketMode)
{
    const std::string_view topic = trimmedView(field(frame, "topic"));
    if (!startsWith(topic, "orderbook."))
        return std::nullopt;
    const auto data = asObject(field(frame, "data"));
    if (!data)
        return std::nullopt;
    const Value named = field(*data, "s");
    const QString symbol = named ? upperTrimmedOf(named) : upperTrimmed(topic.substr(topic.rfind('.') + 1));
    const Value update = field(*data, "u");
    const qint64 updateId = update && update->is_int64() ? update->get_int64().value_unsafe()
                                                         : integer(update ? update : field(frame, "ts")).value_or(0);
    Depth payload = build(symbol, futuresMode(futuresMarketMode, symbol), updateId, field(*data, "b"),
                          field(*data, "a"), isSnapshotAction(frame, "type"));
    if (payload && update)
        payload->sequencing = DepthSequencing::consecutiveIds;
    return payload;
}

Depth parseOkx(const Object &frame, bool)
{
    const std::string_view channel = argChannel(frame);
    if (channel != "books" && channel != "books5")
        return std::nullopt;
    const QString instrument = argUpper(frame, "instId");
    // OKX instruments are dashed (BTC-USDT); Bitget's books frames share this
    // shape with undashed ids and are left to the Bitget reader.
    if (!instrument.contains(QLatin1Char('-')))
        return std::nullopt;
    const auto item = firstDataItem(frame);
    if (!item)
        return std::nullopt;
    const std::optional<QString> mode = instrument.endsWith(QLatin1String("-SWAP"))
                                            ? okxMode(instrument, QStringLiteral("SWAP"))
                                            : QString();
    // books5 always carries the whole top of the book.
    const bool snapshot = channel == "books5" || isSnapshotAction(frame, "action");
    // "seqId" numbers the book's changes; older frames without it fall back to the time.
    const std::optional<qint64> seqId = integer(field(*item, "seqId"));
    Depth payload = build(normalizeSymbol(instrument), mode, seqId ? *seqId : integer(field(*item, "ts")).value_or(0),
                          field(*item, "bids"), field(*item, "asks"), snapshot);
    if (payload && channel == "books" && seqId) {
        payload->sequencing = DepthSequencing::previousIdLinks;
        payload->previousUpdateId = integer(field(*item, "prevSeqId"));
        payload->checksum = integer(field(*item, "checksum"));
        if (payload->checksum) {
            payload->bidTexts = levelTexts(field(*item, "bids"));
            payload->askTexts = levelTexts(field(*item, "asks"));
        }
    }
    return payload;
}

Depth parseBitget(const Object &frame, bool futuresMarketMode)
{
    if (!startsWithIgnoringCase(argChannel(frame), "books"))
        return std::nullopt;
    const auto item = firstDataItem(frame);
    if (!item)
        return std::nullopt;
    const QString symbol = normalizedSymbolOf(field(*asObject(field(frame, "arg")), "instId"));
    const Value stamp = field(*item, "ts");
    const std::optional<qint64> seq = integer(field(*item, "seq"));
    const qint64 updateId = seq ? *seq : integer(stamp ? stamp : field(frame, "ts")).value_or(0);
    Depth payload = build(symbol, futuresMode(futuresMarketMode, symbol), updateId, field(*item, "bids"),
                          field(*item, "asks"), isSnapshotAction(frame, "action"));
    // The incremental "books" channel carries "seq" and the checksum; books1/5/15 are whole.
    if (payload && seq && equalsIgnoringCase(argChannel(frame), "books")) {
        payload->sequencing = DepthSequencing::growingIdsWithChecksum;
        payload->checksum = integer(field(*item, "checksum"));
        if (payload->checksum) {
            payload->bidTexts = levelTexts(field(*item, "bids"));
            payload->askTexts = levelTexts(field(*item, "asks"));
        }
    }
    return payload;
}

Depth parseHtx(const Object &frame, bool)
{
    const std::string_view channel = trimmedView(field(frame, "ch"));
    if (!startsWith(channel, "market."))
        return std::nullopt;
    const auto tick = asObject(field(frame, "tick"));
    const size_t marker = channel.find(".depth.");
    if (!tick || marker == std::string_view::npos || marker <= 7)
        return std::nullopt;
    const QString channelSymbol = toText(channel.substr(7, marker - 7));
    Value update = field(*tick, "version");
    if (!update)
        update = field(*tick, "ts");
    if (!update)
        update = field(frame, "ts");
    // Depth channels push the whole book; the incremental contract channel
    // says which frames are full in "event".
    const Value event = field(*tick, "event");
    const bool snapshot = !event || view(event) == "snapshot";
    return build(normalizeSymbol(channelSymbol), htxMode(channelSymbol), integer(update).value_or(0),
                 field(*tick, "bids"), field(*tick, "asks"), snapshot);
}

// Partial-book streams (name@depth5, @depth10, @depth20) send the top of the
// book in full; diff streams (name@depth, name@depth@100ms) send changes.
bool isPartialBookStream(const QString &stream)
{
    const qsizetype marker = stream.indexOf(QLatin1String("@depth"));
    return marker >= 0 && marker + 6 < stream.size() && stream.at(marker + 6).isDigit();
}

// `data`: the frame, or the map its combined-stream wrapper carries.
Depth parseBinance(Element root, Element data, bool futuresMarketMode, QStringView connectionStream)
{
    const auto event = asObject(data);
    if (!event)
        return std::nullopt;
    // A combined stream names the stream in its wrapper; a raw connection's
    // frames belong to the connection's stream.
    const auto wrapper = asObject(root);
    const Value named = wrapper ? field(*wrapper, "stream") : Value();
    const QString stream = named ? text(named) : connectionStream.toString();
    const bool partialBook = isPartialBookStream(stream);

    const auto [e, eventType, name, eventTime, firstId, finalId, bids, asks,
                previousId] = fields<9>(*event, {"e", "eventType", "s", "E", "U", "u", "b", "a", "pu"});
    const Value type = e ? e : eventType;
    if (view(type) != "depthUpdate") {
        // Spot partial book: {"lastUpdateId", "bids", "asks"}, no symbol.
        const auto lastUpdateId = integer(field(*event, "lastUpdateId"));
        if (!partialBook || !lastUpdateId)
            return std::nullopt;
        const QString symbol = stream.section(u'@', 0, 0).trimmed().toUpper();
        return build(symbol, futuresMode(futuresMarketMode, symbol), *lastUpdateId, field(*event, "bids"),
                     field(*event, "asks"), true);
    }
    const QString symbol = symbolText(name);
    const auto first = integer(firstId);
    const auto last = integer(finalId);
    if (!integer(eventTime) || !first || !last)
        return std::nullopt;
    Depth payload = build(symbol, futuresMode(futuresMarketMode, symbol), *last, bids, asks, partialBook);
    if (payload && !partialBook) {
        payload->firstUpdateId = *first;
        // Futures frames link to the previous one by "pu"; spot frames by "U".
        payload->previousUpdateId = integer(previousId);
        payload->sequencing = payload->previousUpdateId ? DepthSequencing::restPreviousIdLinks
                                                        : DepthSequencing::restFirstIdFollows;
    }
    return payload;
}

} // namespace

std::optional<DepthPayload> DepthFrameParser::parse(const MarketFrame &frame, bool futuresMarketMode,
                                                    QStringView connectionStream)
{
    if (!frame.isValid())
        return std::nullopt;
    const Element root = frame.document()->root();
    if (const auto object = asObject(root)) {
        const FrameMarkers &markers = frame.document()->markers();
        const std::pair<bool, Depth (*)(const Object &, bool)> recognisers[] = {{markers.topic, parseBybit},
                                                                                {markers.arg, parseOkx},
                                                                                {markers.arg, parseBitget},
                                                                                {markers.ch, parseHtx}};
        for (const auto &[marked, recogniser] : recognisers)
            if (marked)
                if (Depth payload = recogniser(*object, futuresMarketMode))
                    return payload;
    }
    return parseBinance(root, frame.document()->event(), futuresMarketMode, connectionStream);
}
