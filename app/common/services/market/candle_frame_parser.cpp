#include "common/services/market/candle_frame_parser.h"

#include "common/services/market/market_frame_fields.h"

#include <QHash>

using namespace market_fields;

namespace {

using Candle = std::optional<KlinePayload>;

QString lookup(const QHash<QString, QString> &table, const QString &key)
{
    return table.value(key);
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
    const QString topic = trimmed(field(frame, "topic"));
    if (!topic.startsWith(QLatin1String("kline.")))
        return std::nullopt;
    const QStringList parts = topic.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return std::nullopt;
    const QString interval = CandleFrameParser::bybitInterval(parts.at(1));
    const auto item = asObject(lastItem(frame));
    if (interval.isEmpty() || !item)
        return std::nullopt;
    const Value named = field(*item, "symbol");
    const QString symbol = (named ? text(named) : parts.last()).trimmed().toUpper();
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
    const QString channel = argChannel(frame);
    if (!channel.toLower().startsWith(QLatin1String("candle")))
        return std::nullopt;
    const QString symbol = normalizeSymbol(argUpper(frame, "instId"));
    const QString interval = CandleFrameParser::bitgetInterval(channel);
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
                                   row->at(3).value_unsafe(), row->at(4).value_unsafe(),
                                   row->at(5).value_unsafe())};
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
    const QString channel = trimmed(field(frame, "ch"));
    if (!channel.startsWith(QLatin1String("market.")))
        return std::nullopt;
    // market.<symbol>.kline.<period>; the symbol runs to the last ".kline.".
    const qsizetype marker = channel.lastIndexOf(QLatin1String(".kline."));
    if (marker < 8)
        return std::nullopt;
    const QString period = channel.mid(marker + 7);
    if (period.isEmpty() || period.contains(QLatin1Char('.')))
        return std::nullopt;
    const QString symbol = normalizeSymbol(channel.mid(7, marker - 7).trimmed());
    const QString interval = CandleFrameParser::htxInterval(period);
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

Candle parseBinance(Element root)
{
    const auto event = asObject(unwrapData(root));
    if (!event || !isString(field(*event, "e")) || text(field(*event, "e")) != QLatin1String("kline"))
        return std::nullopt;
    const Value symbol = field(*event, "s");
    const auto kline = asObject(field(*event, "k"));
    if (!symbol || !kline)
        return std::nullopt;
    const QString interval = text(field(*kline, "i"));
    const auto openTime = integer(field(*kline, "t"));
    if (interval.isEmpty() || !openTime)
        return std::nullopt;
    return KlinePayload{text(symbol), interval,
                        candle(*openTime, field(*kline, "o"), field(*kline, "h"), field(*kline, "l"),
                               field(*kline, "c"), field(*kline, "v"))};
}

} // namespace

std::optional<KlinePayload> CandleFrameParser::parse(const MarketFrame &frame)
{
    if (!frame.isValid())
        return std::nullopt;
    const Element root = frame.document()->root();
    if (const auto object = asObject(root)) {
        for (auto recogniser : {parseBybit, parseBitget, parseHtx})
            if (Candle payload = recogniser(*object))
                return payload;
    }
    return parseBinance(root);
}

QString CandleFrameParser::bybitInterval(const QString &code)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("1"), QStringLiteral("1m")},    {QStringLiteral("3"), QStringLiteral("3m")},
        {QStringLiteral("5"), QStringLiteral("5m")},    {QStringLiteral("15"), QStringLiteral("15m")},
        {QStringLiteral("30"), QStringLiteral("30m")},  {QStringLiteral("60"), QStringLiteral("1h")},
        {QStringLiteral("120"), QStringLiteral("2h")},  {QStringLiteral("240"), QStringLiteral("4h")},
        {QStringLiteral("360"), QStringLiteral("6h")},  {QStringLiteral("720"), QStringLiteral("12h")},
        {QStringLiteral("D"), QStringLiteral("1d")},    {QStringLiteral("3D"), QStringLiteral("3d")},
        {QStringLiteral("W"), QStringLiteral("1w")},    {QStringLiteral("M"), QStringLiteral("1M")},
    };
    return lookup(table, code);
}

QString CandleFrameParser::bitgetInterval(const QString &channel)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("1m"), QStringLiteral("1m")},   {QStringLiteral("3m"), QStringLiteral("3m")},
        {QStringLiteral("5m"), QStringLiteral("5m")},   {QStringLiteral("15"), QStringLiteral("15m")},
        {QStringLiteral("15m"), QStringLiteral("15m")}, {QStringLiteral("30m"), QStringLiteral("30m")},
        {QStringLiteral("1H"), QStringLiteral("1h")},   {QStringLiteral("1h"), QStringLiteral("1h")},
        {QStringLiteral("2H"), QStringLiteral("2h")},   {QStringLiteral("2h"), QStringLiteral("2h")},
        {QStringLiteral("4H"), QStringLiteral("4h")},   {QStringLiteral("4h"), QStringLiteral("4h")},
        {QStringLiteral("6H"), QStringLiteral("6h")},   {QStringLiteral("6h"), QStringLiteral("6h")},
        {QStringLiteral("12H"), QStringLiteral("12h")}, {QStringLiteral("12h"), QStringLiteral("12h")},
        {QStringLiteral("1D"), QStringLiteral("1d")},   {QStringLiteral("1d"), QStringLiteral("1d")},
        {QStringLiteral("3D"), QStringLiteral("3d")},   {QStringLiteral("3d"), QStringLiteral("3d")},
        {QStringLiteral("1W"), QStringLiteral("1w")},   {QStringLiteral("1w"), QStringLiteral("1w")},
        {QStringLiteral("1M"), QStringLiteral("1M")},
    };
    QString period = channel;
    if (period.startsWith(QLatin1String("candle"), Qt::CaseInsensitive))
        period.remove(0, 6);
    return lookup(table, period);
}

QString CandleFrameParser::htxInterval(const QString &period)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("1min"), QStringLiteral("1m")},    {QStringLiteral("3min"), QStringLiteral("3m")},
        {QStringLiteral("5min"), QStringLiteral("5m")},    {QStringLiteral("15min"), QStringLiteral("15m")},
        {QStringLiteral("30min"), QStringLiteral("30m")},  {QStringLiteral("60min"), QStringLiteral("1h")},
        {QStringLiteral("2hour"), QStringLiteral("2h")},   {QStringLiteral("4hour"), QStringLiteral("4h")},
        {QStringLiteral("6hour"), QStringLiteral("6h")},   {QStringLiteral("12hour"), QStringLiteral("12h")},
        {QStringLiteral("1day"), QStringLiteral("1d")},    {QStringLiteral("3day"), QStringLiteral("3d")},
        {QStringLiteral("1week"), QStringLiteral("1w")},   {QStringLiteral("1mon"), QStringLiteral("1M")},
    };
    return lookup(table, period.toLower());
}
