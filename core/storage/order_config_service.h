#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

// The order-entry defaults kept in the order_config table: the default
// leverage and the account (margin) model, 1 meaning isolated.
class OrderConfigService : public Service, public Locatable<OrderConfigService> {
public:
    Rx<int> accountModel{0};
    Rx<int> lever{10};
    RxMap<QString, QString> values;

    QCoro::Task<> init();
    // Each changes its value, then stores it; a failed write restores the
    // previous value before the error reaches the caller.
    QCoro::Task<> updateLever(int value);
    QCoro::Task<> updateAccountModel(int value);

private:
    QCoro::Task<> loadFromDb();
    QCoro::Task<> update(Rx<int> &setting, QString name, int value);
};
