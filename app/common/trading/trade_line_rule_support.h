#pragma once

#include <QString>
#include <QVariantMap>

// Rules the trade-line builder and the order service share about how an
// order row reads on a chart: the wording of its type label and the side tag
// ("Long"/"Short" in the interface language) its lines carry.
class TradeLineRuleSupport {
public:
    TradeLineRuleSupport() = delete;

    // Whether the trimmed, upper-cased text contains a keyword of the group
    // (translated keywords in the current language, plus fixed ones).
    static bool hasLimitSemanticText(const QString &text);
    static bool hasConditionalSemanticText(const QString &text);
    static bool hasTpSlSemanticText(const QString &text);
    static bool hasPlanSemanticText(const QString &text);

    static QString longSideTagLabel();
    static QString shortSideTagLabel();

    // "reduceOnly" or "closePosition" is set.
    static bool isCloseLikeOrder(const QVariantMap &row);
    // The side tag of a row's lines: a Binance, Bybit or Bitget closing order
    // shows the side of the position it closes; others their own side.
    static QString resolveSideTag(const QVariantMap &row);
};
