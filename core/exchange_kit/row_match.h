#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <initializer_list>

// Comparisons of two order rows that the exchanges' same-order rules share:
// ids in common, fields that do not conflict, times close together.
class RowMatch {
public:
    RowMatch() = delete;

    // The trimmed, non-empty values of `keys`.
    static QSet<QString> ids(const QVariantMap &row, std::initializer_list<const char *> keys);
    // Both sets non-empty with an id in common.
    static bool shareId(const QSet<QString> &a, const QSet<QString> &b);
    // Equal when both are non-empty (letter case aside); one empty side never conflicts.
    static bool compatibleText(const QVariantMap &a, const QVariantMap &b, const QString &key);
    // Near-equal when both are above 0; a missing side never conflicts.
    static bool compatibleNumber(double a, double b);
    // Flagged "isAlgo" or "isPlan".
    static bool planOrAlgo(const QVariantMap &row);
    // Flagged "reduceOnly" or "closePosition".
    static bool reducing(const QVariantMap &row);
    // Row times at most `windowMs` apart; a row without a time never conflicts.
    static bool timesWithin(const QVariantMap &a, const QVariantMap &b, qint64 windowMs);
};
