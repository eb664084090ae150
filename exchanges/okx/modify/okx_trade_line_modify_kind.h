#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// How an OKX spot algo order is rebuilt when its take-profit/stop-loss
// changes: the algo kind to place ("TRIGGER", "CONDITIONAL", "OCO"), the raw
// type the local row shows until OKX reports the new order, the client algo
// id tying it to its group, and whether a refused amend is worth a rebuild.
// Pure: reads rows and results, never changes them.
class OkxSpotAlgoOrderKindResolver {
public:
    OkxSpotAlgoOrderKindResolver() = delete;

    // The kind the row's type texts name, in the order "planType", "type",
    // "ordType", "orderType", "algoOrderType"; "" when none does.
    static QString originalKind(const QVariantMap &row);
    // The first non-empty of "type", "ordType", "orderType", "algoOrderType", upper-cased.
    static QString primaryRawType(const QVariantMap &row);
    // A trigger order, one with attached legs, or one whose client ids end in
    // "att" (the spot adapter's suffix for attached legs).
    static bool looksLikeTriggerMainOrigin(const QVariantMap &row, const std::optional<QString> &kind = std::nullopt);
    // The kind to place again, given the legs it will carry (not above 0: none).
    static QString rebuildOrderKind(const QVariantMap &row, double stopLossPrice, double takeProfitPrice);
    static QString optimisticRawType(const QString &kind, const QVariantMap &row);

    // At most the last 32 letters and digits of the row's group key or first
    // id ("group:" dropped); "" when none has any.
    static QString logicalGroupKey(const QVariantMap &row);
    // Whether a refused algo amend should be replaced by cancel-and-rebuild,
    // by OKX's refusal code ("sCode"): for a change the amend cannot make; for
    // a leg's trigger price refused against the last, mark or index price only
    // on a trigger-main row; never otherwise (a balance problem, a gone order).
    static bool shouldFallbackToReplaceAfterAmendFailure(const QVariantMap &result, const QVariantMap &row);
};
