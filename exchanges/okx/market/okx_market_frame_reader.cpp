#include "exchanges/okx/market/okx_market_frame_reader.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

QString okxMarketMode(const QString &instrumentId, const QString &instrumentType)
{
    if (instrumentType.trimmed().toUpper() == QLatin1String("SPOT"))
        return QString();
    const QString &id = instrumentId;
    if (id.contains(QLatin1String("-USDT-"), Qt::CaseInsensitive))
        return QStringLiteral("USDT");
    if (id.contains(QLatin1String("-USDC-"), Qt::CaseInsensitive))
        return QStringLiteral("USDC");
    if (id.contains(QLatin1String("-USD-"), Qt::CaseInsensitive))
        return QStringLiteral("COIN");
    return QString();
}

QList<SymbolTickerPayload> OkxMarketFrameReader::tickers(const MarketFrameDocument &document) const
{
    QList<SymbolTickerPayload> payloads;
    const auto frame = asObject(document.root());
    if (!frame || argChannel(*frame) != "tickers")
        return payloads;
    forEachDataItem(*frame, true, [&](const Object &item) {
        const Value instrument = field(item, "instId");
        SymbolTickerPayload payload;
        payload.symbol = normalizedSymbolOf(instrument);
        if (payload.symbol.isEmpty())
            return;
        payload.mode = okxMarketMode(text(instrument), text(field(item, "instType")));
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
    const std::string_view channel = argChannel(*frame);
    if (channel != "books" && channel != "books5")
        return std::nullopt;
    const QString instrument = argUpper(*frame, "instId");
    // OKX instruments are dashed (BTC-USDT); other venues' books frames of this
    // shape carry undashed ids and are left to their readers.
    if (!instrument.contains(QLatin1Char('-')))
        return std::nullopt;
    const auto item = firstDataItem(*frame);
    if (!item)
        return std::nullopt;
    const std::optional<QString> mode = instrument.endsWith(QLatin1String("-SWAP"))
                                            ? okxMarketMode(instrument, QStringLiteral("SWAP"))
                                            : QString();
    // books5 always carries the whole top of the book.
    const bool snapshot = channel == "books5" || isSnapshotAction(*frame, "action");
    // "seqId" numbers the book's changes; older frames without it fall back to the time.
    const std::optional<qint64> seqId = integer(field(*item, "seqId"));
    std::optional<DepthPayload> payload = depthPayload(normalizeSymbol(instrument), mode,
                                                       seqId ? *seqId : integer(field(*item, "ts")).value_or(0),
                                                       field(*item, "bids"), field(*item, "asks"), snapshot);
    if (payload && channel == "books" && seqId) {
        // "prevSeqId" is the seqId of the frame before; "checksum" covers the top levels. OKX has
        // deprecated the checksum and sends it as 0: a 0 (or none) checks nothing.
        payload->sequencing = DepthSequencing::previousIdLinks;
        payload->previousUpdateId = integer(field(*item, "prevSeqId"));
        payload->checksum = integer(field(*item, "checksum"));
        if (payload->checksum == 0)
            payload->checksum.reset();
        if (payload->checksum) {
            payload->bidTexts = depthLevelTexts(field(*item, "bids"));
            payload->askTexts = depthLevelTexts(field(*item, "asks"));
        }
    }
    return payload;
}
