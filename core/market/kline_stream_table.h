#pragma once

#include "chart/src/core/kline_entity.h"
#include "core/market/kline_payload.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

// What the candle socket keeps of each candle stream ("btcusdt@kline_1m"):
// the candle waiting for the next flush, and what the watchdog and the
// trade-built bars read. A candle finds its stream through the symbol as its
// frame spells it, resolved to that symbol's streams once, so buffering a
// candle costs one lookup rather than a stream key built and looked up in a
// map per field. Streams are only ever dropped all together (clear), so a
// resolved stream stays valid until then.
class KlineStreamTable {
public:
    struct Stream {
        QString key;
        std::optional<KlinePayload> pending; // the newest candle since the last flush
        std::optional<KLineEntity> lastRealtime;
        bool realtimeFromTrades = false; // lastRealtime was built from trades
        qint64 lastKlineAtMs = 0;        // 0: no candle since the watchdog last forgot it
        int staleResubscribes = 0;
    };

    // The stream of a candle of `symbol` (as the frame spells it) and `interval`.
    Stream &resolve(const QString &symbol, const QString &interval);
    // The stream of a stream key, made when absent.
    Stream &stream(const QString &key);
    Stream *find(const QString &key);
    const Stream *find(const QString &key) const;

    // Holds the candle for the next flush: a stream's newest candle wins, and
    // the streams keep the order in which their first candle came.
    void buffer(Stream &stream, const KlinePayload &payload);
    QList<KlinePayload> takePending();
    void dropPending();

    template <class Visit>
    void forEach(Visit visit)
    {
        for (auto &entry : m_streams)
            visit(entry.second);
    }
    template <class Test>
    bool any(Test test) const
    {
        for (const auto &entry : m_streams)
            if (test(entry.second))
                return true;
        return false;
    }
    void clear();

private:
    // One spelling of a symbol and the streams its candles went to, by interval.
    using Spelling = QVarLengthArray<std::pair<QString, Stream *>, 2>;
    // A stream found lately, by the very texts it was found for: the parsers
    // hand on shared texts, and a text held here cannot change, so the same
    // text data means the same symbol and interval without comparing them.
    struct Recent {
        QString symbol;
        QString interval;
        Stream *stream = nullptr;
    };
    static constexpr size_t kRecentStreams = 64;

    std::unordered_map<QString, Stream> m_streams; // node-based: a stream never moves
    QHash<QString, Spelling> m_spellings;
    QList<Stream *> m_pending;
    std::array<Recent, kRecentStreams> m_recent;
};
