#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

// Which sub-tab of the futures open-order and order-history lists a row
// belongs to: 0 market/limit, 1 take-profit/stop-loss, 2 conditional. Each
// exchange marks its order kinds differently, so its order policy decides
// its rows (OrderPolicy::futuresOrderTab) from the building blocks below;
// rows no policy decides follow the shared rules. Every test is a pure
// function of the row and the current language (some exchanges only say
// "Take profit" in a translated label).
class FuturesOpenOrderClassification {
public:
    FuturesOpenOrderClassification() = delete;

    static constexpr int kMarketLimit = 0;
    static constexpr int kTakeProfitStopLoss = 1;
    static constexpr int kConditional = 2;

    static int resolveFuturesOpenOrderType(const QVariantMap &row);
    // The rows of one sub-tab in input order; rows of the TP/SL sub-tab as
    // their exchange shows them (splitTpSlRowsForDisplay).
    static QList<QVariantMap> filterFuturesOpenOrdersByType(const QList<QVariantMap> &rows, int index);
    // Each row as its exchange shows it in the TP/SL sub-tab
    // (OrderPolicy::futuresTpSlRowsForDisplay), in input order.
    static QList<QVariantMap> splitTpSlRowsForDisplay(const QList<QVariantMap> &rows);

    // 0 when the row carries none.
    static double extractOrderTakeProfitPrice(const QVariantMap &row);
    static double extractOrderStopLossPrice(const QVariantMap &row);

    static bool isTpSlOrderLike(const QVariantMap &row);
    static bool isConditionalOrderLike(const QVariantMap &row);

    // ---- Building blocks of each exchange's rules ----
    // "isAlgo" or "isPlan" is set.
    static bool isAlgoRow(const QVariantMap &row);
    // "reduceOnly" or "closePosition" is set.
    static bool isClosingRow(const QVariantMap &row);
    // A sub-tab the row names itself under `key` (0 to 2), if any.
    static std::optional<int> explicitTypeTab(const QVariantMap &row, const char *key);
    // The upper-cased translation of a keyword occurs in the label; an empty
    // translation matches nothing.
    static bool labelHasKeyword(const QString &label, std::initializer_list<const char *> keys);
    static bool containsAny(const QString &text, std::initializer_list<const char *> parts);
    static bool equalsAny(const QString &text, std::initializer_list<const char *> options);
    // The row's value under `key` as text, upper-cased.
    static QString upperOf(const QVariantMap &row, const char *key);
};
