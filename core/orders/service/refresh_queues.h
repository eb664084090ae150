#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/service/refresh_limiter.h"
#include "framework/async_event.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// The account refreshes waiting and running, one queue per refresh key
// (account and market): demands that wait together merge, one refresh per
// key runs at a time, and at most `limit` queued refreshes run at once across
// keys (ones that bypass the limiter are not counted).
class RefreshQueues {
public:
    // Runs one refresh of the account.
    using Runner = std::function<QCoro::Task<>(OrderAccount, AccountRefreshDemand)>;

    RefreshQueues(int limit, Runner runner) : m_runner(std::move(runner)), m_limiter(limit) {}
    // Callers still waiting resume on a later turn: the demands not yet run never will.
    ~RefreshQueues();
    RefreshQueues(const RefreshQueues &) = delete;
    RefreshQueues &operator=(const RefreshQueues &) = delete;

    // Queues the demand under `key` (the latest credentials win); completes
    // when the key's queue has run dry, the demand included.
    QCoro::Task<> enqueue(QString key, OrderAccount account, AccountRefreshDemand demand);
    int running() const { return m_limiter.running(); }

private:
    QCoro::Task<> drain(QString key);

    Runner m_runner;
    RefreshLimiter m_limiter;
    QSet<QString> m_active;
    QHash<QString, AccountRefreshDemand> m_pending;
    QHash<QString, QList<std::shared_ptr<AsyncEvent>>> m_waiters;
    QHash<QString, OrderAccount> m_accounts;
    // Lets a drain that resumes after the queues are gone leave them alone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
