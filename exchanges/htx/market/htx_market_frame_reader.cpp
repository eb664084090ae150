#include "exchanges/htx/market/htx_market_frame_reader.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

namespace {

// Matched after lower-casing: "1mon" is the month, "1min" the minute.
constexpr IntervalCode kIntervals[] = {
    {"1min", u"1m"},  {"3min", u"3m"},  {"5min", u"5m"},  {"15min", u"15m"}, {"30min", u"30m"},
    {"60min", u"1h"}, {"2hour", u"2h"}, {"4hour", u"4h"}, {"6hour", u"6h"},  {"12hour", u"12h"},
    {"1day", u"1d"},  {"3day", u"3d"},  {"1week", u"1w"}, {"1mon", u"1M"},
};

// A public frame: its object and its "market.<symbol>.…" channel.
struct ChannelFrame {
    Object frame;
    std::string_view channel;
};

std::optional<ChannelFrame> channelFrame(const MarketFrameDocument &document)
{
    const auto frame = asObject(document.root());
    if (!frame)
        return std::nullopt;
    const std::string_view channel = trimmedView(field(*frame, "ch"));
    if (!startsWith(channel, "market."))
        return std::nullopt;
    return ChannelFrame{*frame, channel};
}

// htxChannelSymbol() on the sent text of a channel already trimmed.
std::string_view channelSymbolView(std::string_view channel)
{
    if (!startsWith(channel, "market."))
        return {};
    constexpr qsizetype kSymbolStart = 7; // after "market."
    const auto index = [](size_t found) { return found == std::string_view::npos ? -1 : qsizetype(found); };
    qsizetype end = index(channel.rfind(".trade.detail"));
    if (end < kSymbolStart + 1)
        end = index(channel.find(".kline."));
    if (end < kSymbolStart + 1)
        end = index(channel.rfind(".detail"));
    if (end < kSymbolStart + 1)
        return {};
    return channel.substr(kSymbolStart, size_t(end - kSymbolStart));
}

bool containsIgnoringCase(std::string_view text, std::string_view part) // part in upper case
{
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < part.size() && (text[at + i] & ~0x20) == part[i])
            ++i;
        if (i == part.size())
            return true;
    }
    return false;
}

// htxMarketMode() on the sent text; its literals cost no allocation.
QString marketModeOf(std::string_view channelSymbol)
{
    for (const char c : channelSymbol)
        if (static_cast<unsigned char>(c) >= 0x80)
            return htxMarketMode(toText(channelSymbol)); // letters that fold to ASCII ones
    if (!contains(channelSymbol, "-"))
        return QString();
    if (containsIgnoringCase(channelSymbol, "USDT"))
        return QStringLiteral("USDT");
    if (containsIgnoringCase(channelSymbol, "USDC"))
        return QStringLiteral("USDC");
    return QStringLiteral("COIN");
}

} // namespace

QString htxMarketMode(const QString &channelSymbol)
{
    const QString &symbol = channelSymbol;
    if (!symbol.contains(QLatin1Char('-')))
        return QString();
    if (symbol.contains(QLatin1String("USDT"), Qt::CaseInsensitive))
        return QStringLiteral("USDT");
    if (symbol.contains(QLatin1String("USDC"), Qt::CaseInsensitive))
        return QStringLiteral("USDC");
    return QStringLiteral("COIN");
}

QString htxChannelSymbol(const QString &rawChannel)
{
    const QString channel = rawChannel.trimmed();
    if (!channel.startsWith(QLatin1String("market.")))
        return {};
    constexpr qsizetype kSymbolStart = 7; // after "market."
    qsizetype end = channel.lastIndexOf(QLatin1String(".trade.detail"));
    if (end < kSymbolStart + 1)
        end = channel.indexOf(QLatin1String(".kline."));
    if (end < kSymbolStart + 1)
        end = channel.lastIndexOf(QLatin1String(".detail"));
    if (end < kSymbolStart + 1)
        return {};
    return channel.mid(kSymbolStart, end - kSymbolStart);
}

QList<SymbolTickerPayload> HtxMarketFrameReader::tickers(const MarketFrameDocument &document) const
{
    const std::optional<ChannelFrame> opened = channelFrame(document);
    if (!opened)
        return {};
    const Object &frame = opened->frame;
    const std::string_view channel = opened->channel;
    if (!endsWith(channel, ".detail") || endsWith(channel, ".trade.detail"))
        return {};
    const auto tick = asObject(field(frame, "tick"));
    if (!tick)
        return {};
    // The channel ends in ".detail": its text trims alike in either form.
    const std::string_view channelSymbol = channelSymbolView(channel);
    SymbolTickerPayload payload;
    payload.symbol = normalizeSymbol(channelSymbol);
    if (payload.symbol.isEmpty())
        return {};
    payload.mode = marketModeOf(channelSymbol);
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

std::optional<KlinePayload> HtxMarketFrameReader::candle(const MarketFrameDocument &document) const
{
    const std::optional<ChannelFrame> opened = channelFrame(document);
    if (!opened)
        return std::nullopt;
    const Object &frame = opened->frame;
    const std::string_view channel = opened->channel;
    // market.<symbol>.kline.<period>; the symbol runs to the last ".kline.".
    const size_t marker = channel.rfind(".kline.");
    if (marker == std::string_view::npos || marker < 8)
        return std::nullopt;
    const std::string_view period = channel.substr(marker + 7);
    if (period.empty() || contains(period, "."))
        return std::nullopt;
    const QString symbol = normalizeSymbol(channel.substr(7, marker - 7));
    const QString interval = intervalCode(kIntervals, period, true);
    const auto tick = asObject(field(frame, "tick"));
    if (symbol.isEmpty() || interval.isEmpty() || !tick)
        return std::nullopt;
    const auto id = integer(field(*tick, "id"));
    if (!id || *id <= 0)
        return std::nullopt;
    // Spot ids are seconds (ten digits), contract ids milliseconds.
    const qint64 openTime = QString::number(*id).size() == 10 ? *id * 1000 : *id;
    return KlinePayload{symbol, interval,
                        candleEntity(openTime, field(*tick, "open"), field(*tick, "high"), field(*tick, "low"),
                                     field(*tick, "close"), firstField(*tick, {"amount", "vol"}))};
}

// Swap trades count "amount" in contracts; "quantity" is the coin amount.
MarketTrades HtxMarketFrameReader::trades(const MarketFrameDocument &document, bool) const
{
    const std::optional<ChannelFrame> opened = channelFrame(document);
    if (!opened)
        return {};
    const Object &frame = opened->frame;
    const std::string_view channel = opened->channel;
    if (!endsWith(channel, ".trade.detail"))
        return {};
    const auto tick = asObject(field(frame, "tick"));
    if (!tick || !asArray(field(*tick, "data")))
        return {};
    const auto item = asObject(lastItem(*tick));
    if (!item)
        return {};
    // The channel ends in ".trade.detail": its text trims alike in either form.
    const std::string_view channelSymbol = channelSymbolView(channel);
    const QString mode = marketModeOf(channelSymbol);
    const auto [amount, coinQuantity, price, time,
                direction] = fields<5>(*item, {"amount", "quantity", "price", "ts", "direction"});
    const Value quantity = mode.isEmpty() || !coinQuantity ? amount : coinQuantity;
    std::optional<AggTradePayload> trade = tradePayload(normalizeSymbol(channelSymbol), number(price), number(quantity),
                                                        integer(time), isSellSide(direction), mode);
    MarketTrades trades;
    if (trade)
        trades.append(std::move(*trade));
    return trades;
}

std::optional<DepthPayload> HtxMarketFrameReader::depth(const MarketFrameDocument &document, bool, QStringView) const
{
    const std::optional<ChannelFrame> opened = channelFrame(document);
    if (!opened)
        return std::nullopt;
    const Object &frame = opened->frame;
    const std::string_view channel = opened->channel;
    const auto tick = asObject(field(frame, "tick"));
    const size_t marker = channel.find(".depth.");
    if (!tick || marker == std::string_view::npos || marker <= 7)
        return std::nullopt;
    const std::string_view channelSymbol = channel.substr(7, marker - 7);
    Value update = field(*tick, "version");
    if (!update)
        update = field(*tick, "ts");
    if (!update)
        update = field(frame, "ts");
    // Depth channels push the whole book; the incremental contract channel
    // says which frames are full in "event".
    const Value event = field(*tick, "event");
    const bool snapshot = !event || view(event) == "snapshot";
    return depthPayload(normalizeSymbol(channelSymbol), marketModeOf(channelSymbol), integer(update).value_or(0),
                        field(*tick, "bids"), field(*tick, "asks"), snapshot);
}
