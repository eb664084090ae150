#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

// How far the fills of each strategy order have been told to the runtime
// event listeners: per account and order id, the cumulative filled quantity
// and whether the order has ended. A refresh tells a fill the stream missed
// (the socket was down) only when it goes past that, and a stream event that
// repeats a fill already told is not told again, so a mount counts each fill
// once whichever path brought it first.
class OrderFillProgress {
public:
    struct Step {
        double filled = 0.0;
        bool ended = false;
    };

    // The row's fill step: none when the row names no order, or has neither
    // a fill nor an end (a plain new order).
    static std::optional<Step> stepOf(const QVariantMap &row);

    // Remembers the row's step; true when it goes past what was told of its
    // order. An ended order goes no further. False for a row without a step.
    bool advance(const QString &accountKey, const QVariantMap &row);

    // Whether the end of the row's order was told.
    bool hasEnded(const QString &accountKey, const QVariantMap &row) const;

    // True the first time it is asked for the row's order (and only when
    // the row names one): an order gone from the open orders unexplained is
    // looked up in the history once, not on every refresh that misses it.
    bool firstLookUp(const QString &accountKey, const QVariantMap &row);

private:
    QHash<QString, Step> m_told;
    QSet<QString> m_lookedUp;
};
