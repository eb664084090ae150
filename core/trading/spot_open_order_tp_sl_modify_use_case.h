#pragma once

#include "core/trading/home_data_list_operations.h"
#include "core/trading/trading_use_case_support.h"

#include <QCoroTask>
#include <QVariantMap>

#include <memory>
#include <optional>

struct SpotOpenOrderTpSlModifyIntent {
    QVariantMap row;          // the spot open order as listed
    std::optional<double> tp; // none keeps the current take-profit
    std::optional<double> sl;
    bool clearTp = false;
    bool clearSl = false;
};

// Changes or removes the take-profit/stop-loss attached to one spot open
// order through its exchange's editor (TpSlEditor): one modification request,
// or where the exchange changes only plain limit orders in place, any other
// order cancelled and submitted again with the new levels. True when done or nothing changed; false after a refusal or failure
// shown through `showError` (an alert titled "Modify failed").
class SpotOpenOrderTpSlModifyUseCase {
public:
    QCoro::Task<bool> execute(SpotOpenOrderTpSlModifyIntent intent, std::shared_ptr<HomeDataListPendingRows> list,
                              TradingErrorAlert showError) const;
};
