#pragma once

#include <QVariant>
#include <QVariantMap>

// One price level of an order book.
struct DepthLevelModel {
    double price = 0;
    double qty = 0;

    // A DepthLevelModel or DepthLevel held in the variant, a list of at least
    // two values (price, quantity) or a map with "price"/"p" and "qty"/"q".
    // Throws ValueFormatError "Invalid depth level: <value>" otherwise.
    static DepthLevelModel fromAny(const QVariant &value);
    // 0 for a missing value, a text that is no number and any non-number.
    static double toDouble(const QVariant &value);

    QVariantMap toJson() const;

    bool operator==(const DepthLevelModel &other) const = default;
};
