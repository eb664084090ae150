#include "core/market/frames/market_frame_reader.h"

#include "core/market/frames/market_frame_document.h"

#include <algorithm>

namespace {

std::vector<MarketFrameReaders::Entry> &table()
{
    static std::vector<MarketFrameReaders::Entry> entries;
    return entries;
}

// Whether `name` is `platform` (kept in lower case) in any case: ASCII
// compared in line, as every platform's name is, anything else by Qt's case
// folding.
bool samePlatform(QStringView platform, QStringView name)
{
    if (platform.size() != name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t wanted = platform[i].unicode();
        const char16_t given = name[i].unicode();
        if (wanted >= 0x80 || given >= 0x80)
            return platform.compare(name, Qt::CaseInsensitive) == 0;
        if ((given >= u'A' && given <= u'Z' ? given + (u'a' - u'A') : given) != wanted)
            return false;
    }
    return true;
}

} // namespace

QList<SymbolTickerPayload> MarketFrameReader::tickers(const MarketFrameDocument &) const
{
    return {};
}

std::optional<KlinePayload> MarketFrameReader::candle(const MarketFrameDocument &) const
{
    return std::nullopt;
}

MarketTrades MarketFrameReader::trades(const MarketFrameDocument &, bool) const
{
    return {};
}

std::optional<DepthPayload> MarketFrameReader::depth(const MarketFrameDocument &, bool, QStringView) const
{
    return std::nullopt;
}

bool MarketFrameReader::namesDepth(const MarketFrameDocument &) const
{
    return false;
}

void MarketFrameReaders::install(const QString &platform, std::shared_ptr<const MarketFrameReader> reader)
{
    if (!reader)
        return;
    std::vector<Entry> &entries = table();
    const QString key = platform.trimmed().toLower();
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry &entry) { return entry.platform == key; });
    Entry entry{reader->marker(), key, std::move(reader)};
    if (same != entries.end()) {
        if (same->marker == entry.marker) {
            *same = std::move(entry);
            return;
        }
        entries.erase(same);
    }
    // Marked readers stand before the unmarked ones, each group in the order installed.
    const auto firstUnmarked = std::find_if(entries.begin(), entries.end(), [](const Entry &existing) {
        return existing.marker == MarketFrameReader::Marker::none;
    });
    entries.insert(entry.marker == MarketFrameReader::Marker::none ? entries.end() : firstUnmarked, std::move(entry));
}

const std::vector<MarketFrameReaders::Entry> &MarketFrameReaders::ordered()
{
    return table();
}

const MarketFrameReaders::Entry *MarketFrameReaders::find(QStringView platform)
{
    const QStringView name = platform.trimmed();
    for (const Entry &entry : table())
        if (samePlatform(entry.platform, name))
            return &entry;
    return nullptr;
}

bool MarketFrameReaders::carries(const MarketFrameDocument &frame, MarketFrameReader::Marker marker)
{
    const MarketFrameDocument::Markers &markers = frame.markers();
    switch (marker) {
    case MarketFrameReader::Marker::topic:
        return markers.topic;
    case MarketFrameReader::Marker::arg:
        return markers.arg;
    case MarketFrameReader::Marker::ch:
        return markers.ch;
    case MarketFrameReader::Marker::none:
        break;
    }
    return true;
}
