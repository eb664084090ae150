#pragma once

#include "core/market/agg_trade_payload.h"
#include "core/market/kline_payload.h"
#include "core/market/symbol_ticker_payload.h"
#include "core/orders/contract/depth_payload.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class MarketFrameDocument;

// A frame's trades, in the frame's order; most frames carry one.
using MarketTrades = QVarLengthArray<AggTradePayload, 1>;

// How one exchange's market frames read: its channel names and field
// layouts. Each exchange installs its reader when it registers; the frame
// parsers offer each frame to the installed readers and take the first
// answer. Readers are stateless and read the decoded document only (see
// market_frame_fields.h for the shared field rules).
class MarketFrameReader {
public:
    // The top-level key every frame of the exchange carries; a reader is only
    // asked about frames that carry its key. `none`: the frames carry no such
    // key, and the reader is asked after the marked ones.
    enum class Marker { none, topic, arg, ch };

    virtual ~MarketFrameReader() = default;

    virtual Marker marker() const = 0;
    virtual QList<SymbolTickerPayload> tickers(const MarketFrameDocument &frame) const;
    virtual std::optional<KlinePayload> candle(const MarketFrameDocument &frame) const;
    // `futuresMarketMode`: the market-mode setting is exactly "Futures".
    virtual MarketTrades trades(const MarketFrameDocument &frame, bool futuresMarketMode) const;
    // `connectionStream`: the stream of a raw connection, whose frames may not
    // name it (see DepthFrameParser).
    virtual std::optional<DepthPayload> depth(const MarketFrameDocument &frame, bool futuresMarketMode,
                                              QStringView connectionStream) const;
    // True only when the frame names itself a book's frame, so that candle()
    // and trades() find nothing in it: a socket carrying mostly depth need not
    // ask those first.
    virtual bool namesDepth(const MarketFrameDocument &frame) const;
};

class MarketFrameReaders {
public:
    struct Entry {
        MarketFrameReader::Marker marker = MarketFrameReader::Marker::none;
        QString platform;
        std::shared_ptr<const MarketFrameReader> reader;
    };

    // Process-wide, by the platform's name; a second install replaces the
    // first in its place. Installed at start-up, on the thread that reads
    // the market frames, before any frame is read.
    static void install(const QString &platform, std::shared_ptr<const MarketFrameReader> reader);
    // The readers in the order frames are offered to them: the marked ones
    // in the order installed, then the unmarked ones.
    static const std::vector<Entry> &ordered();
    // The reader installed for `platform` (any case), or null.
    static const Entry *find(QStringView platform);
    // Whether the frame carries the marker key (always for `none`).
    static bool carries(const MarketFrameDocument &frame, MarketFrameReader::Marker marker);

    // The first answer `ask` finds among the readers that may read the frame.
    // A socket knows whose frames it carries: that venue's reader is asked
    // first, so that another exchange marking its frames with the same key
    // does not read them first; then the others, in the order of ordered().
    template <class Ask>
    static auto firstAnswer(const MarketFrameDocument &frame, QStringView venue, Ask &&ask)
        -> decltype(ask(std::declval<const MarketFrameReader &>()))
    {
        using Answer = decltype(ask(std::declval<const MarketFrameReader &>()));
        const Entry *own = venue.isEmpty() ? nullptr : find(venue);
        if (own && carries(frame, own->marker))
            if (Answer answer = ask(*own->reader); answered(answer))
                return answer;
        for (const Entry &entry : ordered())
            if (&entry != own && carries(frame, entry.marker))
                if (Answer answer = ask(*entry.reader); answered(answer))
                    return answer;
        return Answer();
    }

private:
    template <class T>
    static bool answered(const std::optional<T> &answer)
    {
        return answer.has_value();
    }
    template <class List>
    static bool answered(const List &answer)
    {
        return !answer.isEmpty();
    }
};
