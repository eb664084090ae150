#pragma once

#include "core/trading/trading_use_case_support.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

enum class OpenOrderCancelKind { futures, spot };

struct OpenOrderCancelIntent {
    QVariantMap row;
    OpenOrderCancelKind kind = OpenOrderCancelKind::futures;
};

// Cancels one open order from the home data list. The caller's per-row flag
// is the only guard against double clicks. True when the exchange accepted.
class OpenOrderCancelUseCase {
public:
    QCoro::Task<bool> execute(OpenOrderCancelIntent intent, std::function<bool(const QVariantMap &)> isCanceling,
                              std::function<void(const QVariantMap &, bool)> setCanceling,
                              TradingAlert showAlert) const;
};

struct FuturesPositionCloseIntent {
    QVariantMap row;
    bool closeAll = false;
    std::optional<double> quantityOverride; // none: the whole position
    bool fromPartialAction = false;
};

// Closes a futures position, fully or partly, with a reduce-only market order.
// After a full close, the exchange's TradingRowPolicy may cancel the
// position's take-profit/stop-loss orders. True when the exchange accepted.
class FuturesPositionCloseUseCase {
public:
    using SetClosing = std::function<void(const QVariantMap &row, bool closing, bool partial)>;

    QCoro::Task<bool> execute(FuturesPositionCloseIntent intent, std::function<bool(const QVariantMap &)> isClosing,
                              SetClosing setClosing, TradingAlert showAlert) const;

    // Whether the close quantity goes to the exchange in contracts, as the
    // exchange's TradingRowPolicy says.
    static bool isQuantityInContracts(const QVariantMap &row, double closeQuantity);
};
