#pragma once

#include "core/orders/contract/depth_level_model.h"
#include "core/orders/contract/depth_payload.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// An order book. Sorted, the bids run from the best (highest) price down and
// the asks from the best (lowest) price up.
struct DepthBookModel {
    static constexpr int kMaxLevelsPerSide = 300;

    QString symbol;
    std::optional<qint64> lastUpdateId;
    QList<DepthLevelModel> bids;
    QList<DepthLevelModel> asks;

    // A REST reply: the sides under "bids" and "asks" (a missing side is
    // empty) in the reply's order, the symbol under "symbol" or else the
    // given one, the update id under `updateIdKey`. Throws ValueFormatError
    // for a level that is no level.
    static DepthBookModel fromJson(const QVariantMap &json, const QString &symbol, const QString &updateIdKey);
    // An integer as is, another number truncated, an integer text parsed;
    // none for anything else.
    static std::optional<qint64> toIntNullable(const QVariant &value);

    DepthBookModel normalizedSorted() const;

    // The book with one stream frame applied. A frame of another symbol
    // leaves the book as it is (both symbols must be known to tell). A
    // snapshot frame replaces both sides; a delta sets each listed price in
    // frame order and removes those of quantity 0 or less. Update ids are not
    // compared, so no frame is dropped for its id. Each side keeps its 300
    // best prices; prices are kept to 8 decimals.
    DepthBookModel applyDelta(const DepthPayload &payload) const;
    // A price as fixed-point text with 8 decimals: the identity of a level.
    static QString priceKey(double price);

    QVariantMap toJson(bool includeUpdateId = true) const;

    bool operator==(const DepthBookModel &other) const = default;
};
