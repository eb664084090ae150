#pragma once

#include "exchanges/binance/orders/binance_deferred_tp_sl.h"

class DatabaseService;

// Keeps the pending deferred take-profit/stop-loss groups in the database's
// "key_values" table (one row, a JSON list), so they survive a restart.
// Writes go through the database's one background connection in order.
class BinanceDeferredTpSlStore final : public BinanceDeferredTpSl::Store {
public:
    static constexpr const char *kKey = "binance_deferred_futures_tpsl_groups";

    explicit BinanceDeferredTpSlStore(DatabaseService &database) : m_database(database) {}

    QCoro::Task<QList<QVariantMap>> load() override;
    void save(QList<QVariantMap> groups) override;

private:
    DatabaseService &m_database;
};
