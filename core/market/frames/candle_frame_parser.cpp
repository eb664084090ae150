#include "core/market/frames/candle_frame_parser.h"

#include "core/market/frames/market_frame_fields.h"

using namespace market_fields;

namespace {

using Candle = std::optional<KlinePayload>;

struct IntervalCode {
    std::string_view period;
    const char *code;
};

constexpr IntervalCode kBybitIntervals[] = {
    {"1", "1m"},   {"3", "3m"},   {"5", "5m"},    {"15", "15m"}, {"30", "30m"}, {"60", "1h"}, {"120", "2h"},
    {"240", "4h"}, {"360", "6h"}, {"720", "12h"}, {"D", "1d"},   {"3D", "3d"},  {"W", "1w"},  {"M", "1M"},
};

// Case matters: "1M" is the month, "1m" the minute.
constexpr IntervalCode kBitgetIntervals[] = {
    {"1m", "1m"}, {"3m", "3m"}, {"5m", "5m"},   {"15", "15m"},  {"15m", "15m"}, {"30m", "30m"},
    {"1H", "1h"}, {"1h", "1h"}, {"2H", "2h"},   {"2h", "2h"},   {"4H", "4h"},   {"4h", "4h"},
    {"6H", "6h"}, {"6h", "6h"}, {"12H", "12h"}, {"12h", "12h"}, {"1D", "1d"},   {"1d", "1d"},
    {"3D", "3d"}, {"3d", "3d"}, {"1W", "1w"},   {"1w", "1w"},   {"1M", "1M"},
};

// Matched after lower-casing: "1mon" is the month, "1min" the minute.
constexpr IntervalCode kHtxIntervals[] = {
    {"1min", "1m"},  {"3min", "3m"},  {"5min", "5m"},  {"15min", "15m"}, {"30min", "30m"},
    {"60min", "1h"}, {"2hour", "2h"}, {"4hour", "4h"}, {"6hour", "6h"},  {"12hour", "12h"},
    {"1day", "1d"},  {"3day", "3d"},  {"1week", "1w"}, {"1mon", "1M"},
};

template <size_t N>
QString lookup(const IntervalCode (&table)[N], std::string_view period, bool ignoreCase = false)
{
    for (const IntervalCode &entry : table)
        if (ignoreCase ? equalsIgnoringCase(period, entry.period) : period == entry.period)
            return QString::fromLatin1(entry.code);
    return {};
}

QString bybitCode(std::string_view code)
{
    return lookup(kBybitIntervals, code);
}

QString bitgetCode(std::string_view channel)
{
    if (startsWithIgnoringCase(channel, "candle"))
        channel.remove_prefix(6);
    return lookup(kBitgetIntervals, channel);
}

QString htxCode(std::string_view period)
{
    return lookup(kHtxIntervals, period, true);
}

KLineEntity candle(qint64 openTime, Value open, Value high, Value low, Value close, Value volume)
{
    KLineEntity entity;
    entity.open = numberOrZero(open);
    entity.high = numberOrZero(high);
    entity.low = numberOrZero(low);
    entity.close = numberOrZero(close);
    entity.volume = numberOrZero(volume);
    entity.timestamp = openTime;
    return entity;
}

Candle parseBybit(const Object &frame)
{
    // kline.<interval>.<symbol>
    const std::string_view topic = trimmedView(field(frame, "topic"));
    if (!startsWith(topic, "kline."))
        return std::nullopt;
    const size_t intervalEnd = topic.find('.', 6);
    if (intervalEnd == std::string_view::npos)
        return std::nullopt;
    const QString interval = bybitCode(topic.substr(6, intervalEnd - 6));
    const auto item = asObject(lastItem(frame));
    if (interval.isEmpty() || !item)
        return std::nullopt;
    const Value named = field(*item, "symbol");
    const QString symbol = named ? upperTrimmedOf(named) : upperTrimmed(topic.substr(topic.rfind('.') + 1));
    const auto openTime = integer(field(*item, "start"));
    if (symbol.isEmpty() || !openTime || *openTime <= 0)
        return std::nullopt;
    return KlinePayload{symbol, interval,
                        candle(*openTime, field(*item, "open"), field(*item, "high"), field(*item, "low"),
                               field(*item, "close"), field(*item, "volume"))};
}

// Bitget and OKX share this shape.
Candle parseBitget(const Object &frame)
{
    const std::string_view channel = argChannel(frame);
    if (!startsWithIgnoringCase(channel, "candle"))
        return std::nullopt;
    const auto arg = asObject(field(frame, "arg"));
    const QString symbol = normalizedSymbolOf(field(*arg, "instId"));
    const QString interval = bitgetCode(channel);
    const auto list = asArray(field(frame, "data"));
    if (symbol.isEmpty() || interval.isEmpty() || !list || list->size() == 0)
        return std::nullopt;
    const Value item = lastItem(frame);
    if (const auto row = asArray(item)) {
        // [time, open, high, low, close, volume, ...]; OKX adds quote volumes and a confirmation flag.
        if (row->size() < 6)
            return std::nullopt;
        const auto openTime = integer(row->at(0).value_unsafe());
        if (!openTime || *openTime < 1)
            return std::nullopt;
        return KlinePayload{symbol, interval,
                            candle(*openTime, row->at(1).value_unsafe(), row->at(2).value_unsafe(),
                                   row->at(3).value_unsafe(), row->at(4).value_unsafe(), row->at(5).value_unsafe())};
    }
    if (const auto object = asObject(item)) {
        const auto openTime = integer(firstField(*object, {"ts", "t"}));
        if (!openTime || *openTime < 1)
            return std::nullopt;
        return KlinePayload{symbol, interval,
                            candle(*openTime, firstField(*object, {"open", "o"}), firstField(*object, {"high", "h"}),
                                   firstField(*object, {"low", "l"}), firstField(*object, {"close", "c"}),
                                   firstField(*object, {"volume", "v"}))};
    }
    return std::nullopt;
}

Candle parseHtx(const Object &frame)
{
    const std::string_view channel = trimmedView(field(frame, "ch"));
    if (!startsWith(channel, "market."))
        return std::nullopt;
    // market.<symbol>.kline.<period>; the symbol runs to the last ".kline.".
    const size_t marker = channel.rfind(".kline.");
    if (marker == std::string_view::npos || marker < 8)
        return std::nullopt;
    const std::string_view period = channel.substr(marker + 7);
    if (period.empty() || contains(period, "."))
        return std::nullopt;
    const QString symbol = normalizeSymbol(channel.substr(7, marker - 7));
    const QString interval = htxCode(period);
    const auto tick = asObject(field(frame, "tick"));
    if (symbol.isEmpty() || interval.isEmpty() || !tick)
        return std::nullopt;
    const auto id = integer(field(*tick, "id"));
    if (!id || *id <= 0)
        return std::nullopt;
    // Spot ids are seconds (ten digits), contract ids milliseconds.
    const qint64 openTime = QString::number(*id).size() == 10 ? *id * 1000 : *id;
    return KlinePayload{symbol, interval,
                        candle(openTime, field(*tick, "open"), field(*tick, "high"), field(*tick, "low"),
                               field(*tick, "close"), firstField(*tick, {"amount", "vol"}))};
}

// Binance's interval codes as shared texts, so that a frame's interval costs no allocation.
QString binanceInterval(Value value)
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

// `data`: the frame, or the map its combined-stream wrapper carries.
Candle parseBinance(Element data)
{
    const auto event = asObject(data);
    if (!event || view(field(*event, "e")) != "kline")
        return std::nullopt;
    const auto [name, body] = fields<2>(*event, {"s", "k"});
    const QString symbol = symbolText(name);
    const auto kline = asObject(body);
    if (QStringView(symbol).trimmed().isEmpty() || !kline)
        return std::nullopt;
    const auto [code, start, open, high, low, close, volume] = fields<7>(*kline, {"i", "t", "o", "h", "l", "c", "v"});
    const QString interval = binanceInterval(code);
    const auto openTime = integer(start);
    if (interval.isEmpty() || !openTime)
        return std::nullopt;
    return KlinePayload{symbol, interval, candle(*openTime, open, high, low, close, volume)};
}

} // namespace

std::optional<KlinePayload> CandleFrameParser::parse(const MarketFrame &frame)
{
    if (!frame.isValid())
        return std::nullopt;
    const Element root = frame.document()->root();
    if (const auto object = asObject(root)) {
        const FrameMarkers &markers = frame.document()->markers();
        const std::pair<bool, Candle (*)(const Object &)> recognisers[] = {{markers.topic, parseBybit},
                                                                           {markers.arg, parseBitget},
                                                                           {markers.ch, parseHtx}};
        for (const auto &[marked, recogniser] : recognisers)
            if (marked)
                if (Candle payload = recogniser(*object))
                    return payload;
    }
    return parseBinance(frame.document()->event());
}

QString CandleFrameParser::bybitInterval(const QString &code)
{
    return bybitCode(code.toStdString());
}

QString CandleFrameParser::bitgetInterval(const QString &channel)
{
    return bitgetCode(channel.toStdString());
}

QString CandleFrameParser::htxInterval(const QString &period)
{
    return htxCode(period.toStdString());
}
