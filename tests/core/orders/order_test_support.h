#pragma once

#include "core/i18n/translation.h"
#include "core/orders/contract/order_platform_adapter.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

// The account cache as the account layer will provide it.
class FakeAccountCache final : public AccountCache {
public:
    RxList<QVariantMap> accounts;
    std::optional<QVariantMap> current;

    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return current; }
    void replaceApiAccount(qsizetype index, const QVariantMap &account) override
    {
        QList<QVariantMap> rows = accounts();
        if (index < 0 || index >= rows.size())
            return;
        rows[index] = account;
        accounts.set(rows);
    }
};

// An order adapter that records what it was asked and answers as scripted.
class FakeOrderAdapter final : public OrderPlatformAdapter {
public:
    explicit FakeOrderAdapter(QString platform) : m_platform(std::move(platform)) {}

    QString platform() const override { return m_platform; }

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override
    {
        submitted.append(request);
        accounts.append(account);
        if (throwMessage)
            throw std::runtime_error(throwMessage->toStdString());
        co_return reply ? reply(request) : OrderResult::ok(m_platform, QVariantMap{}, QStringLiteral("42"));
    }

    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap, TradePlatformService &) override
    {
        co_return QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("message"), QString()}};
    }

    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount, OrderMarketType market) override
    {
        co_return QStringLiteral("order_ws_%1_%2").arg(m_platform, enumName(market));
    }

    std::function<OrderResult(const OrderRequest &)> reply;
    std::optional<QString> throwMessage;
    QList<OrderRequest> submitted;
    QList<OrderAccount> accounts;

private:
    QString m_platform;
};

// A clean locator with a fake account cache, a fake clock and English texts.
class OrderServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        m_previousClock = Clock::install(clock);
        cache = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        service = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    void TearDown() override
    {
        ServiceLocator::instance().reset();
        testing_support::finishReleasedWork();
        Clock::install(m_previousClock);
    }

    static QVariantMap account(const QString &id, const QString &platform, const QString &name = QStringLiteral("Main"))
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("platform"), platform},
                {QStringLiteral("name"), name},
                {QStringLiteral("apiKey"), QStringLiteral(" key-%1 ").arg(id)},
                {QStringLiteral("apiSecret"), QStringLiteral("secret-%1").arg(id)},
                {QStringLiteral("apiPassphrase"), QStringLiteral("pass-%1").arg(id)}};
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeAccountCache *cache = nullptr;
    OrderService *service = nullptr;

private:
    std::shared_ptr<Clock> m_previousClock;
};
