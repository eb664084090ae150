#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

// The spot lists' rows: an order and its take-profit/stop-loss legs (which
// the exchanges list as separate open orders) merged into one row, the
// display rows of the order grids, trade rows filled in from their orders,
// and the cell texts the grids show.
class SpotOrderRows {
public:
    SpotOrderRows() = delete;

    // --- merging legs ---
    static QString resolveSpotTpSlGroupKey(const QString &clientOrderId);
    static QString resolveSpotGroupClientOrderId(const QVariantMap &row);
    // The id without the first of the endings it ends in; empty when none.
    static QString stripIdEnding(const QString &id, std::initializer_list<const char *> endings);
    // "orderListId", trimmed; empty for "-1" and "0" (no list).
    static QString resolveOrderListId(const QVariantMap &row);
    static QString resolveSpotUiGroupKey(const QVariantMap &row);
    static QString buildSpotOpenOrderMergeKey(const QVariantMap &row);
    static QList<QVariantMap> mergeSpotOpenOrdersForUi(const QList<QVariantMap> &rows);
    static QVariantMap buildMergedSpotTpSlOpenOrder(const QString &groupKey, const QList<QVariantMap> &legs);
    // The key a merged group is counted once by in the tab title; empty: counted per row.
    static QString resolveSpotTpSlGroupKeyForCount(const QVariantMap &row);
    static bool isSpotTpOrder(const QVariantMap &row);
    static bool isSpotSlOrder(const QVariantMap &row);

    // --- display rows and texts ---
    static QString resolveSpotOrderTypeValue(const QVariantMap &row);
    static QString resolveSpotTypeLabel(const QVariantMap &row);
    static QString normalizeSpotSide(const QVariant &value);
    static qint64 resolveSpotOrderTime(const QVariantMap &row);
    struct SymbolParts {
        QString base;
        QString quote;
    };
    static SymbolParts resolveSpotSymbolParts(const QString &symbol);
    static double resolveSpotOrderValue(const QVariantMap &row);
    static QVariantMap buildSpotOpenOrderRow(const QVariantMap &row);
    static QString buildSpotQtyText(const QVariantMap &displayRow, bool isExecuted);
    static QString buildSpotOrderValueText(const QVariantMap &displayRow);
    static QString formatSpotOrderTime(const QVariant &value);

    // --- trades ---
    static QString resolveSpotTradeLookupKey(const QVariantMap &row);
    // Later candidates win on equal or later times (open orders follow history rows).
    static QHash<QString, QVariantMap> buildSpotTradeOrderLookup(const QList<QVariantMap> &candidates);
    static QVariantMap buildSpotTradeRow(const QVariantMap &trade, const QHash<QString, QVariantMap> &lookup);
    static std::optional<double> parseFlexibleFee(const QVariant &value);
    static QString formatDecimal8(double value);
    static QString buildSpotTradeAmountText(const QVariant &value, const QVariant &asset);
    static QString buildSpotTradeFeeText(const QVariantMap &tradeRow);
};
