#pragma once

#include "core/trading/home_data_list_operations.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct FuturesOpenOrderModifyIntent {
    QVariantMap row;             // as the list shows it; may be a pending row of an earlier edit
    std::optional<double> price; // none keeps the order price
    std::optional<double> tp;
    std::optional<double> sl;
    bool clearTp = false;
    bool clearSl = false;
};

// An awaited error alert with an optional title.
using TitledErrorAlert = std::function<QCoro::Task<>(QString message, std::optional<QString> title)>;

// Applies an inline edit of one open futures order: a new limit price, new
// take-profit/stop-loss prices or their removal. What the order's exchange
// does is asked of its TpSlEditor: new levels alone are changed on the order
// itself where the exchange can, a trigger order whose levels are legs of its
// group has only its legs replaced (or deferred until it fills), and every
// other edit cancels the order and submits a rebuilt one. True when done or
// nothing changed; false after a refusal or failure that has been shown.
class FuturesOpenOrderModifyUseCase {
public:
    QCoro::Task<bool> execute(FuturesOpenOrderModifyIntent intent, std::shared_ptr<HomeDataListPendingRows> list,
                              TitledErrorAlert showError) const;
};
