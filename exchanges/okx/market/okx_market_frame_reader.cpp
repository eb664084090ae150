#include "exchanges/okx/market/okx_market_frame_reader.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

namespace {

// The settle asset a dashed instrument names ("BTC-USDT-SWAP" gives "USDT"),
// in any case; "" for none.
template <class Text>
QString settleModeOf(Text instrument)
{
    if (containsIgnoringCase(instrument, "-usdt-"))
        return QStringLiteral("USDT");
    if (containsIgnoringCase(instrument, "-usdc-"))
        return QStringLiteral("USDC");
    if (containsIgnoringCase(instrument, "-usd-"))
        return QStringLiteral("COIN");
    return QString();
}

bool isAsciiText(const Value &value)
{
    return isString(value) && isAscii(view(value));
}

// A frame's instrument, trimmed, read where it was sent; one that is no ASCII
// text is first written out and upper-cased into `spelled`.
std::string_view instrumentText(const Value &value, QByteArray &spelled)
{
    if (isAsciiText(value))
        return trimmedView(value);
    spelled = trimmed(value).toUpper().toUtf8();
    return {spelled.constData(), static_cast<size_t>(spelled.size())};
}

// okxMarketMode() of a frame's values, read where they were sent when they
// are ASCII texts (or the type is absent), as they are sent.
QString marketModeOf(const Value &instrument, const Value &type)
{
    if (!isAsciiText(instrument) || (type && !isAsciiText(type)))
        return okxMarketMode(text(instrument), text(type));
    if (equalsIgnoringCase(trimmedView(type), "spot"))
        return QString();
    return settleModeOf(view(instrument));
}

} // namespace

QString okxMarketMode(const QString &instrumentId, const QString &instrumentType)
{
    if (instrumentType.trimmed().toUpper() == QLatin1String("SPOT"))
        return QString();
    return settleModeOf(QStringView(instrumentId));
}

QList<SymbolTickerPayload> OkxMarketFrameReader::tickers(const MarketFrameDocument &document) const
{
    QList<SymbolTickerPayload> payloads;
    const auto frame = asObject(document.root());
    if (!frame || argChannel(*frame) != "tickers")
        return payloads;
    forEachDataItem(*frame, true, [&](const Object &item) {
        // The item's keys walked once for all its fields.
        const auto [instrument, type, last, high, low, volume, quoteVolume,
                    open] = fields<8>(item, {"instId", "instType", "last", "high24h", "low24h", "vol24h", "volCcy24h",
                                             "open24h"});
        SymbolTickerPayload payload;
        payload.symbol = normalizedSymbolOf(instrument);
        if (payload.symbol.isEmpty())
            return;
        payload.mode = marketModeOf(instrument, type);
        payload.latestPrice = number(last);
        payload.highPrice = number(high);
        payload.lowPrice = number(low);
        payload.volume = number(volume);
        payload.quoteVolume = number(quoteVolume);
        payload.priceChangePercent = changeFromOpen(payload.latestPrice, number(open));
        payloads.append(payload);
    });
    return payloads;
}

std::optional<KlinePayload> OkxMarketFrameReader::candle(const MarketFrameDocument &document) const
{
    const auto frame = asObject(document.root());
    return frame ? argChannelCandle(*frame) : std::nullopt;
}

std::optional<DepthPayload> OkxMarketFrameReader::depth(const MarketFrameDocument &document, bool, QStringView) const
{
    const auto frame = asObject(document.root());
    if (!frame)
        return std::nullopt;
    const auto [argValue, data, action] = fields<3>(*frame, {"arg", "data", "action"});
    const auto arg = asObject(argValue);
    if (!arg)
        return std::nullopt;
    const auto [channelValue, instrumentValue] = fields<2>(*arg, {"channel", "instId"});
    const std::string_view channel = trimmedView(channelValue);
    if (channel != "books" && channel != "books5")
        return std::nullopt;
    QByteArray spelled;
    const std::string_view instrument = instrumentText(instrumentValue, spelled);
    // OKX instruments are dashed (BTC-USDT); other venues' books frames of this
    // shape carry undashed ids and are left to their readers.
    if (!contains(instrument, "-"))
        return std::nullopt;
    const auto item = firstDataItem(data);
    if (!item)
        return std::nullopt;
    const std::optional<QString> mode = endsWithIgnoringCase(instrument, "-swap") ? settleModeOf(instrument)
                                                                                  : QString();
    // books5 always carries the whole top of the book.
    const bool snapshot = channel == "books5" || isSnapshotAction(action);
    const auto [seqValue, stamp, bids, asks, previous,
                checksumValue] = fields<6>(*item, {"seqId", "ts", "bids", "asks", "prevSeqId", "checksum"});
    // "seqId" numbers the book's changes; older frames without it fall back to the time.
    const std::optional<qint64> seqId = integer(seqValue);
    // "prevSeqId" is the seqId of the frame before; "checksum" covers the top levels. OKX has
    // deprecated the checksum and sends it as 0: a 0 (or none) checks nothing.
    const bool sequenced = channel == "books" && seqId;
    std::optional<qint64> checksum = sequenced ? integer(checksumValue) : std::nullopt;
    if (checksum == 0)
        checksum.reset();
    std::optional<DepthPayload> payload = depthPayload(normalizeSymbol(instrument), mode,
                                                       seqId ? *seqId : integer(stamp).value_or(0), bids, asks,
                                                       snapshot, checksum ? LevelTexts::kept : LevelTexts::none);
    if (payload && sequenced) {
        payload->sequencing = DepthSequencing::previousIdLinks;
        payload->previousUpdateId = integer(previous);
        payload->checksum = checksum;
    }
    return payload;
}
