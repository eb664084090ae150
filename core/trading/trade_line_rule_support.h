#pragma once

#include "chart/src/core/lumtra_trade_line.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

// How an order or position row reads on a chart: what kind of order it is,
// which side tag its lines carry, at which prices its lines stand, which
// lines belong together (group keys), which rows belong to a chart, and which
// row is behind a given line. Shared by the trade-line builder, the target
// resolver, the interaction coordinator and the order service.
class TradeLineRuleSupport {
public:
    TradeLineRuleSupport() = delete;

    // Whether a position of a side tag shows a take-profit / stop-loss.
    struct TpSlFlags {
        bool tp = false;
        bool sl = false;
    };

    // ---- Classification and prices ----

    // The first value above 0 (numbers, or texts holding a number); 0 when none.
    static double firstPositiveDouble(const QVariantList &values);
    // firstPositiveDouble of the row's values under the keys.
    static double firstPositive(const QVariantMap &row, const QStringList &keys);

    // Whether the trimmed, upper-cased text contains a keyword of the group
    // (translated keywords in the current language, plus fixed ones).
    static bool hasLimitSemanticText(const QString &text);
    static bool hasConditionalSemanticText(const QString &text);
    static bool hasTpSlSemanticText(const QString &text);
    static bool hasPlanSemanticText(const QString &text);
    static bool hasMarketSemanticText(const QString &text);
    static bool hasTakeProfitSemanticText(const QString &text);
    static bool hasStopLossSemanticText(const QString &text);
    // The language-free "typeKey" of a take-profit/stop-loss row; its
    // "typeLabel" is only shown.
    static QString tpSlTypeKey();
    // A take-profit/stop-loss row by its type key, or by its label (either
    // language) for rows kept from before the key.
    static bool isTpSlTypedRow(const QVariantMap &row);

    static QString longSideTagLabel();
    static QString shortSideTagLabel();
    // The tag is exactly a long (short) word: the translated label, "多"/"空"
    // or "LONG"/"SHORT", compared trimmed and upper-cased.
    static bool isLongSideTag(const QString &tag);
    static bool isShortSideTag(const QString &tag);

    // "reduceOnly" or "closePosition" is set.
    static bool isCloseLikeOrder(const QVariantMap &row);
    // "reduceOnly", "closePosition" or "isTpSl" is set.
    static bool isProtectiveOrder(const QVariantMap &row);
    // The side tag of a row's lines: a closing order shows the side of the
    // position it closes where its exchange tags it so; others their own side.
    static QString resolveSideTag(const QVariantMap &row);

    static bool isSpotMarketLikeOrder(const QVariantMap &row);
    static bool isSpotPrimaryMarketOrder(const QVariantMap &row);
    // A primary market order that is not plan-like: it fills at once and gets no line.
    static bool isSpotImmediateMarketOrder(const QVariantMap &row);
    // A take-profit or stop-loss line of this row belongs to the open order
    // rather than to a position.
    static bool shouldPreferOpenOrderForTpSlLine(const std::optional<QVariantMap> &row);

    static double resolveTakeProfitPrice(const QVariantMap &row);
    static double resolveStopLossPrice(const QVariantMap &row);
    static double resolveEntryPrice(const QVariantMap &row);
    static double resolveOrderPrice(const QVariantMap &row);
    // The price a spot open order shows in the lists.
    static double resolveSpotDisplayOrderPrice(const QVariantMap &row);

    // The order line of this row is not drawn (its level has its own line).
    static bool shouldSuppressProtectiveOrderLimitLine(const QVariantMap &row, double stopLossPrice,
                                                       double takeProfitPrice);
    // The take-profit (or stop-loss) line of this protective futures order is
    // not drawn because the position's own line shows it (where its exchange
    // leaves it to that line).
    static bool shouldSuppressProtectiveOrderTpSlLine(bool takeProfit, const QHash<QString, TpSlFlags> &flagsBySideTag,
                                                      const QVariantMap &row, const QString &sideTag);

    // Building blocks the builder uses too.
    static QString resolveSpotOrderTypeText(const QVariantMap &row);
    static QString resolveSpotOrderTypeLabel(const QVariantMap &row);
    static double resolveSpotExplicitOrderPrice(const QVariantMap &row);
    static bool isSpotPlanLikeOrder(const QVariantMap &row);
    static double resolveSpotTpSlTriggerDisplayPrice(const QVariantMap &row);
    // Readers the exchanges' rules share.
    // Neither "productType" nor "mode" is set.
    static bool isSpotRow(const QVariantMap &row);
    // "isPlan" or "isAlgo" is set.
    static bool isPlanOrAlgo(const QVariantMap &row);
    // The first positive "triggerPrice", "stopPrice"; 0 when none.
    static double resolveTriggerPrice(const QVariantMap &row);
    // "planType", trimmed.
    static QString resolvePlanType(const QVariantMap &row);
    // "type", or "orderType" when "type" is absent or null; trimmed, upper-cased.
    static QString resolvePrimaryType(const QVariantMap &row);
    // The value under `name` is a non-empty list.
    static bool hasNonEmptyList(const QVariantMap &row, const QString &name);
    // The first present "clientOrderId", "clOrdId", "orderLinkId", trimmed and lower-cased.
    static QString resolveClientId(const QVariantMap &row);
    // The text contains one of the words (as they stand).
    static bool containsAnyWord(const QString &text, std::initializer_list<const char *> words);

    // ---- Keys, matching and scoring ----

    // The identifier without "group:"/"order:" prefixes and one "_tp",
    // "_sl" or "_main" suffix.
    static QString normalizeConstraintGroupToken(const QString &text);
    // "group:<token>", or "" for an empty token.
    static QString normalizeConstraintGroupKey(const QString &key);
    // "group:<token>" of the row ("" when it has none).
    static QString resolveTradeLineConstraintGroupKey(const QVariantMap &row);
    // Every token the row is known by, in order, without repeats.
    static QStringList resolveTradeLineConstraintGroupKeyAliases(const QVariantMap &row);
    static bool matchesConstraintGroupKeyForRow(const QString &key, const QVariantMap &row);
    // "position:<SYMBOL>[:LONG|SHORT]", or "".
    static QString resolvePositionTradeLineConstraintGroupKey(const QVariantMap &row);
    // The group key of a spot trigger order its exchange keys by its slot
    // (symbol, side, type, quantity, price) rather than by its ids; "" for
    // other rows.
    static QString resolveSpotTriggerSlotGroupKey(const QVariantMap &row);

    // The row's (or account map's) "accountKey", else "id:<id>", else
    // "<platform>::<name>"; "" when it has none of them.
    static QString resolveAccountKey(const QVariantMap &rowOrAccount);
    // The row belongs to the account (keys compared as account identities).
    static bool matchesAccount(const QVariantMap &row, const QString &accountKey);
    static bool matchesSymbol(const QVariantMap &row, const QString &normalizedSymbol);
    // "USDT" (USDT and USDC margined), "COIN" or "".
    static QString resolveFuturesMode(const QVariantMap &row);
    static bool matchesFuturesMode(const QVariantMap &row, const QString &mode);

    static bool matchesTradeLineByOrder(const QVariantMap &row, const LumtraTradeLine &line);
    static bool isNearPrice(double a, double b);
    static bool matchesTradeLineSideTag(const QVariantMap &row, const LumtraTradeLine &line);
    static qint64 resolveTradeLineRowTime(const QVariantMap &row);
    // An integer unchanged, another number truncated, a text parsed as an integer; 0 otherwise.
    static qint64 toInt(const QVariant &value);
    static QString describeOpenOrderCandidate(const QVariantMap &row);
    static QString describeOpenOrderCandidates(const QList<QVariantMap> &rows);
    static int scoreOpenOrderTradeLineMatch(const QVariantMap &row, const LumtraTradeLine &line);
    // The candidate most likely behind the line (callers pass a non-empty list).
    static QVariantMap pickBestOpenOrderTradeLineMatch(const QList<QVariantMap> &rows, const LumtraTradeLine &line);
};
