#pragma once

#include "core/orders/service/order_service.h"

class DatabaseService;

// Keeps the pending deferred take-profit/stop-loss groups in the database's
// "key_values" table (one row, a JSON list), so they survive a restart.
// Writes go through the database's one background connection in order.
class PendingTpSlDatabaseStore final : public OrderService::PendingTpSlStore {
public:
    static constexpr const char *kKey = "binance_deferred_futures_tpsl_groups";

    explicit PendingTpSlDatabaseStore(DatabaseService &database) : m_database(database) {}

    QCoro::Task<QList<QVariantMap>> load() override;
    void save(QList<QVariantMap> groups) override;

private:
    DatabaseService &m_database;
};
