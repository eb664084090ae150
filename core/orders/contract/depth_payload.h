#pragma once

#include "core/orders/contract/depth_level.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// How an exchange numbers its book frames, so that a local book can tell a
// stale frame from a gap (each as the exchange's local-book procedure says).
enum class DepthSequencing {
    none,                  // every frame stands alone (full books)
    restFirstIdFollows,    // from a REST snapshot; each frame's first id follows the last final id
    restPreviousIdLinks,   // from a REST snapshot; each frame's previous id is the last final id
    previousIdLinks,       // each frame's previous id is the last id; a top-levels checksum where sent
    consecutiveIds,        // each delta's id is the last id plus one
    growingIdsWithChecksum // ids only grow; the CRC32 checksum of the top 25 levels must match
};

// Whether such a book starts from a REST snapshot (and frames before it are held for it),
// rather than from a snapshot frame the stream sends on subscribing.
constexpr bool startsFromRestSnapshot(DepthSequencing sequencing)
{
    return sequencing == DepthSequencing::restFirstIdFollows || sequencing == DepthSequencing::restPreviousIdLinks;
}

// One order-book frame of a stream: a delta, or a snapshot that replaces
// the whole book.
struct DepthPayload {
    QString symbol;
    std::optional<QString> mode; // as for tickers
    qint64 finalUpdateId = 0;    // the exchange's update id, or a ms timestamp where it sends none
    QList<DepthLevel> bids;      // in the frame's order
    QList<DepthLevel> asks;
    bool snapshot = false;
    DepthSequencing sequencing = DepthSequencing::none;
    qint64 firstUpdateId = 0;               // the first update a frame covers, where sent
    std::optional<qint64> previousUpdateId; // the update id of the frame before, where sent
    std::optional<qint64> checksum;         // CRC32 of the top levels, where sent
    QList<QString> bidTexts;                // "price:size" as sent, where a checksum needs them
    QList<QString> askTexts;

    // This frame and the later `next` as one payload with the same effect on a
    // book: a snapshot `next` replaces everything before it; otherwise the
    // levels are concatenated, so applying them in order lets the later level
    // of a price win. Lets a buffer coalesce frames without losing a delta.
    DepthPayload followedBy(const DepthPayload &next) const;

    bool operator==(const DepthPayload &other) const = default;
};
