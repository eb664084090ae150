#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// A futures open order shown at once with its edited values.
struct FuturesOpenOrderPendingModify {
    QVariantMap row;
    double price = 0;
    double quantity = 0;
    double takeProfitPrice = 0;
    double stopLossPrice = 0;
    bool tpChanged = false;
    bool slChanged = false;
    bool allowSameIdentityApply = false;
};

// The home data list's pending rows and values, which it shows until the
// live rows replace them or they expire. The modify use cases act on them;
// the home data list implements this.
class HomeDataListPendingRows {
public:
    virtual ~HomeDataListPendingRows() = default;

    // The open-order sub-tab of a futures row: 0 market/limit, 1 take-profit/stop-loss, 2 conditional.
    virtual int resolveFuturesOpenOrderType(const QVariantMap &row) const = 0;
    virtual void setPendingFuturesOpenOrderModify(const FuturesOpenOrderPendingModify &modify) = 0;
    // Moves the pending row to the replacement order's identifiers and values.
    virtual void updatePendingFuturesOpenOrderModifyIdentity(const QVariantMap &row, const QVariantMap &nextRow) = 0;
    virtual void clearPendingFuturesOpenOrderModify(const QVariantMap &row) = 0;
    virtual void setPendingFuturesTpSl(const QVariantMap &position, std::optional<double> tp,
                                       std::optional<double> sl) = 0;
    virtual void clearPendingFuturesTpSl(const QVariantMap &position, bool clearTp, bool clearSl) = 0;
    virtual void setPendingSpotOpenOrderTpSl(const QVariantMap &row, std::optional<double> tp,
                                             std::optional<double> sl) = 0;
    virtual void clearPendingSpotOpenOrderTpSl(const QVariantMap &row, bool clearTp, bool clearSl) = 0;
    // True once the list has been closed.
    virtual bool isClosed() const = 0;
};

// The home data list's own readings of spot open-order rows.
class HomeDataListRules {
public:
    HomeDataListRules() = delete;

    // "qty" less the filled quantity when above 1e-8, else "qty" when above 0, else 0.
    static double resolveSpotOpenOrderRemainingQty(const QVariantMap &row);
    // With an explicit trigger: limitStopLoss (priced) or marketStopLoss; else limit or market.
    static OrderTypeKind resolveSpotOpenOrderTypeKindForModify(const QVariantMap &row);
    // The cached account whose key (trimmed) is the key; none when not found.
    static std::optional<OrderAccount> resolveSpotOrderAccountByKey(const QString &accountKey);
};
