#pragma once

#include "core/market/depth_level.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// How an exchange numbers its book frames, so that a local book can tell a
// stale frame from a gap (each as the exchange's local-book procedure says).
enum class DepthSequencing {
    none,           // every frame stands alone (full books, HTX depth channels)
    binanceSpot,    // from a REST snapshot; each frame's first id "U" follows the last "u"
    binanceFutures, // from a REST snapshot; each frame's "pu" is the last "u"
    okx,            // each frame's "prevSeqId" is the last "seqId"
    bybit,          // each delta's "u" is the last "u" plus one
    bitget,         // "seq" only grows; the CRC32 "checksum" of the top 25 levels must match
};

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
    qint64 firstUpdateId = 0;               // Binance "U"
    std::optional<qint64> previousUpdateId; // Binance futures "pu", OKX "prevSeqId"
    std::optional<qint64> checksum;         // Bitget "checksum"
    QList<QString> bidTexts;                // "price:size" as sent, where a checksum needs them
    QList<QString> askTexts;

    // This frame and the later `next` as one payload with the same effect on a
    // book: a snapshot `next` replaces everything before it; otherwise the
    // levels are concatenated, so applying them in order lets the later level
    // of a price win. Lets a buffer coalesce frames without losing a delta.
    DepthPayload followedBy(const DepthPayload &next) const;

    bool operator==(const DepthPayload &other) const = default;
};
