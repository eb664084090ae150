#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Which sub-tab of the futures open-order and order-history lists a row
// belongs to: 0 market/limit, 1 take-profit/stop-loss, 2 conditional. Each
// exchange marks its order kinds differently, so the rules go per platform.
// Every test is a pure function of the row and the current language (some
// exchanges only say "Take profit" in a translated label).
class FuturesOpenOrderClassification {
public:
    FuturesOpenOrderClassification() = delete;

    static constexpr int kMarketLimit = 0;
    static constexpr int kTakeProfitStopLoss = 1;
    static constexpr int kConditional = 2;

    static int resolveFuturesOpenOrderType(const QVariantMap &row);
    // The rows of one sub-tab in input order; OKX rows of the TP/SL sub-tab
    // are split into one row per leg.
    static QList<QVariantMap> filterFuturesOpenOrdersByType(const QList<QVariantMap> &rows, int index);
    static QList<QVariantMap> splitOkxTpSlRowsForDisplay(const QList<QVariantMap> &rows);

    // 0 when the row carries none.
    static double extractOrderTakeProfitPrice(const QVariantMap &row);
    static double extractOrderStopLossPrice(const QVariantMap &row);

    static bool isTpSlOrderLike(const QVariantMap &row);
    static bool isConditionalOrderLike(const QVariantMap &row);
};
