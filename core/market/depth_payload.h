#pragma once

#include "core/market/depth_level.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One order-book frame of a stream: a delta, or a snapshot that replaces
// the whole book.
struct DepthPayload {
    QString symbol;
    std::optional<QString> mode; // as for tickers
    qint64 finalUpdateId = 0;    // the exchange's update id, or a ms timestamp where it sends none
    QList<DepthLevel> bids;      // in the frame's order
    QList<DepthLevel> asks;
    bool snapshot = false;

    // This frame and the later `next` as one payload with the same effect on a
    // book: a snapshot `next` replaces everything before it; otherwise the
    // levels are concatenated, so applying them in order lets the later level
    // of a price win. Lets a buffer coalesce frames without losing a delta.
    DepthPayload followedBy(const DepthPayload &next) const;

    bool operator==(const DepthPayload &other) const = default;
};
