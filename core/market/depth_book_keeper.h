#pragma once

#include "core/orders/contract/depth_book_model.h"
#include "core/orders/contract/depth_payload.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <optional>

// One exchange's book of one market: a pair's spot and perpetual books number
// their frames apart, so they are two books.
struct DepthBookKey {
    QString exchange;
    QString market; // the book's contract mode: empty for spot
    QString symbol;

    static DepthBookKey of(const QString &exchange, const DepthPayload &payload)
    {
        return {exchange, payload.mode.value_or(QString()), payload.symbol};
    }
    bool operator==(const DepthBookKey &other) const = default;
};

// By the symbol alone: books of one symbol on several exchanges or markets are
// few, and a frame's key is hashed on every frame.
inline size_t qHash(const DepthBookKey &key, size_t seed = 0)
{
    return qHash(key.symbol, seed);
}

// The sequence state of each order book on the candle socket, kept
// by each exchange's documented local-book procedure: stale frames are
// dropped, and a missing frame or a failed checksum ends the book until a new
// snapshot starts it again, so nothing built across a gap is passed on.
class DepthBookKeeper {
public:
    enum class Step {
        applied, // in sequence: pass it on
        stale,   // older than the book: dropped
        waiting, // no book yet; frames of a REST-snapshot book are held for the snapshot
        gap,     // a frame is missing or the checksum fails: the book is dropped
    };
    struct Verdict {
        Step step = Step::applied;
        QString reason; // for the debug log
    };

    Verdict apply(const DepthBookKey &key, const DepthPayload &payload);

    // Starts a REST-snapshot book from its snapshot and replays the frames
    // held for it: one snapshot payload of the book, or none when the held
    // frames do not continue the snapshot (fetch again). A snapshot no newer
    // than a book already in sync (from an earlier fetch) changes nothing:
    // none, and the book goes on.
    std::optional<DepthPayload> startFromSnapshot(const DepthBookKey &key, const DepthBookModel &snapshot,
                                                  std::optional<QString> mode);

    bool isSynced(const DepthBookKey &key) const;
    void forget(const DepthBookKey &key) { m_books.remove(key); }
    void clear() { m_books.clear(); }

    // The top-levels checksum: the CRC32, as a signed 32-bit number, of the
    // first 25 bids and asks interleaved ("bid1:ask1:bid2:ask2…", each
    // "price:size" as sent; a shorter side is skipped).
    static qint32 topLevelsChecksum(const QList<QString> &bids, const QList<QString> &asks);

    static constexpr int kMaxHeldFrames = 1000;

private:
    struct Book {
        bool synced = false;
        DepthSequencing sequencing = DepthSequencing::none;
        qint64 lastId = 0;
        bool fromRestSnapshot = false; // the next frame is the first after a REST snapshot
        QList<DepthPayload> held;      // frames waiting for the REST snapshot
        // Levels with their texts, kept only where a checksum covers them.
        std::map<double, QString, std::greater<>> bids;
        std::map<double, QString> asks;
    };

    static Verdict continueRestBook(Book &book, const DepthPayload &payload);
    static bool checksumHolds(Book &book, const DepthPayload &payload);

    QHash<DepthBookKey, Book> m_books;
};
