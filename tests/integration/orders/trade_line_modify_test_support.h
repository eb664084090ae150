#pragma once

#include "core/orders/modify/trade_line_modify_entry.h"
#include "core/orders/modify/trade_line_modify_paths.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/recording_trade_line_modifier.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <QStringList>

#include <functional>

// Pieces of the limit/trigger drag tests: modifiers whose fast paths record
// the drags they are offered, an adapter whose cancels and placements answer
// as scripted, and a fixture holding the exchanges' list fetches so no
// refresh rewrites the lists under a test.
namespace trade_line_test {

// Cancels and placements of one exchange, answered from scripts (else accepted).
class ScriptedOrderAdapter final : public OrderPlatformAdapter {
public:
    explicit ScriptedOrderAdapter(QString platform) : m_platform(std::move(platform)) {}
    QString platform() const override { return m_platform; }

    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest request) override
    {
        submitted.append(request);
        co_return placements.isEmpty() ? OrderResult::ok(m_platform, QVariantMap{}, QStringLiteral("placed"))
                                       : placements.takeFirst();
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        cancelled.append(row);
        if (duringCancel)
            duringCancel();
        co_return cancels.isEmpty() ? QVariantMap{{QStringLiteral("success"), true}} : cancels.takeFirst();
    }

    std::function<void()> duringCancel; // sees the lists while the cancel is out
    QList<OrderResult> placements;
    QList<QVariantMap> cancels;
    QList<OrderRequest> submitted;
    QList<QVariantMap> cancelled;

private:
    QString m_platform;
};

inline QVariantMap refusedCancel(const QString &message)
{
    return {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

class LimitModifyFixture : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        modifiers = std::make_unique<RecordingModifiers>();
        paths = &modifiers->log;
    }

    // An account of `platform` with both markets' adapters; its key.
    QString addAccount(const QString &id, const QString &platform)
    {
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(account(id, platform)); });
        auto exchange = std::make_unique<ScriptedExchangeService>(platform);
        for (const char *fetch :
             {"spotOpenOrders", "spotHistory", "spotTrades", "positions", "openOrders", "history", "positionHistory"})
            exchange->answers.insert(QLatin1String(fetch), {{}, std::nullopt, std::nullopt, heldFetches});
        exchanges.append(exchange.get());
        ServiceLocator::instance().put<TradePlatformService>(std::move(exchange), {.tag = platform});
        for (const OrderMarketType market : {OrderMarketType::spot, OrderMarketType::futures}) {
            auto adapter = std::make_shared<ScriptedOrderAdapter>(platform);
            service->registerAdapter(adapter, market);
            (market == OrderMarketType::spot ? spot : futures) = adapter.get();
        }
        return QStringLiteral("id:") + id;
    }

    OrderResult drag(const QString &key, bool futuresChart, const QVariantMap &row, double price)
    {
        return testing_support::runTask(
            TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(*service, key, futuresChart, row, price));
    }

    int fetches(const char *fetch) const
    {
        int total = 0;
        for (const ScriptedExchangeService *exchange : exchanges)
            total += exchange->calls.value(QLatin1String(fetch));
        return total;
    }

    void TearDown() override
    {
        // The held fetches land now, while the exchanges they run in still exist.
        heldFetches->set();
        testing_support::finishReleasedWork();
        modifiers.reset();
        OrderServiceFixture::TearDown();
    }

    std::unique_ptr<RecordingModifiers> modifiers;
    ModifierLog *paths = nullptr;
    ScriptedOrderAdapter *spot = nullptr;    // of the last account added
    ScriptedOrderAdapter *futures = nullptr; // of the last account added
    QList<ScriptedExchangeService *> exchanges;
    // List fetches wait on it for the whole test: a refresh started by a
    // cancel or a placement is counted but never lands.
    std::shared_ptr<AsyncEvent> heldFetches = std::make_shared<AsyncEvent>();
};

} // namespace trade_line_test
