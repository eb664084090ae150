#pragma once

#include "core/trading/home_data_list_operations.h"
#include "core/trading/trading_use_case_support.h"

#include <QCoroTask>
#include <QVariantMap>

#include <memory>
#include <optional>

struct FuturesPositionTpSlModifyIntent {
    QVariantMap row; // the futures position as listed
    std::optional<double> tp;
    std::optional<double> sl;
    bool clearTp = false;
    bool clearSl = false;
};

// Sets, replaces or removes the take-profit and stop-loss of one futures
// position: old protective orders are cancelled and new ones placed, or, as
// the exchange's TpSlEditor says, amended in place or set on the position. True
// when done or nothing changed; false after a refusal or failure that has
// been shown through `showError` (an alert titled "Operation failed").
class FuturesPositionTpSlModifyUseCase {
public:
    QCoro::Task<bool> execute(FuturesPositionTpSlModifyIntent intent, std::shared_ptr<HomeDataListPendingRows> list,
                              TradingErrorAlert showError) const;

    // The position's current take-profit: "tp", else "takeProfitPrice" (rows
    // the connectors patch optimistically carry only the latter).
    static double currentTakeProfit(const QVariantMap &position);
    static double currentStopLoss(const QVariantMap &position);
};
