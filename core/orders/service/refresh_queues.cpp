#include "core/orders/service/refresh_queues.h"

#include "framework/app_error.h"
#include "framework/async.h"

RefreshQueues::~RefreshQueues()
{
    for (const QList<std::shared_ptr<AsyncEvent>> &waiters : std::as_const(m_waiters))
        for (const auto &waiter : waiters)
            waiter->set();
}

QCoro::Task<> RefreshQueues::enqueue(QString key, OrderAccount account, AccountRefreshDemand demand)
{
    m_accounts.insert(key, account); // the latest credentials win
    const auto waiting = m_pending.constFind(key);
    m_pending.insert(key, waiting == m_pending.constEnd() ? demand : waiting->merge(demand));
    const auto waiter = std::make_shared<AsyncEvent>();
    m_waiters[key].append(waiter);
    if (!m_active.contains(key)) {
        m_active.insert(key);
        runDetached(drain(key));
    }
    co_await waiter->wait();
}

QCoro::Task<> RefreshQueues::drain(QString key)
{
    const std::weak_ptr<int> alive = m_alive;
    std::exception_ptr failure;
    try {
        for (;;) {
            const auto pending = m_pending.constFind(key);
            if (pending == m_pending.constEnd())
                break;
            const AccountRefreshDemand demand = *pending;
            m_pending.erase(pending);
            if (!m_accounts.contains(key))
                continue;
            const OrderAccount account = m_accounts.value(key);
            if (demand.options.bypassGlobalLimiter) {
                co_await m_runner(account, demand);
            } else {
                co_await m_limiter.run([this, alive, account, demand]() -> QCoro::Task<> {
                    if (!alive.expired())
                        co_await m_runner(account, demand);
                });
            }
            if (alive.expired())
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) // the queues went under the refresh and released its waiters
        co_return;
    // Nothing is awaited from the last look at the queue to here, so no
    // demand can slip in unseen: every waiter's demand has run.
    m_active.remove(key);
    for (const auto &waiter : m_waiters.take(key))
        waiter->set();
    m_accounts.remove(key);
    if (failure)
        UnhandledErrors::report(failure);
}
