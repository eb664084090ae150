#include "core/accounts/api_key_verify_service.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/app_error.h"
#include "tests/core/accounts/account_test_support.h"

using testing_support::runTask;

namespace {

// An exchange service that answers the permission probe from a script.
class ScriptedPermissions final : public TradePlatformService {
public:
    explicit ScriptedPermissions(QString name) : m_name(std::move(name)) {}
    QString displayName() const override { return m_name; }
    QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials) override
    {
        ++calls;
        lastKey = credentials.apiKey.reveal();
        lastPassphrase = credentials.apiPassphrase.reveal();
        if (gate)
            co_await *gate;
        if (failure)
            throw AppError(*failure);
        co_return payload;
    }

    QVariantMap payload;
    std::optional<QString> failure;
    std::shared_ptr<QCoro::Task<>> gate;
    int calls = 0;
    QString lastKey;
    QString lastPassphrase;

private:
    QString m_name;
};

QVariantMap flags(const QVariant &spot, const QVariant &futures, const QVariant &withdrawals)
{
    return {{QStringLiteral("status"), 0},
            {QStringLiteral("enableSpotAndMarginTrading"), spot},
            {QStringLiteral("enableFutures"), futures},
            {QStringLiteral("enableWithdrawals"), withdrawals}};
}

} // namespace

class ApiKeyVerifyTest : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        exchange = static_cast<ScriptedPermissions *>(
            &ServiceLocator::instance().put<TradePlatformService, ScriptedPermissions>(
                std::make_unique<ScriptedPermissions>(QStringLiteral("Binance")), {.tag = QStringLiteral("Binance")}));
        verifier = &ServiceLocator::instance().put<ApiKeyVerifyService>(std::make_unique<ApiKeyVerifyService>());
    }

    // Stores the current account with the given status, checks it and
    // returns the stored (status, message).
    std::pair<int, QString> check(int storedStatus, const QString &platform = QStringLiteral("Binance"))
    {
        execute(QStringLiteral("DELETE FROM api_accounts;"));
        save(platform, QStringLiteral("main"), QStringLiteral("vk-1"), QStringLiteral("vs-1"), QStringLiteral("vp-1"));
        execute(QStringLiteral("UPDATE api_accounts SET status = ?, message = 'before';"), {storedStatus});
        runTask(accounts->initAccountCache(false));
        runTask(verifier->checkCurrentAccount());
        const SqlRow row = query(QStringLiteral("SELECT status, message, last_checked_at FROM api_accounts;")).first();
        const QVariantMap map = *cached(QStringLiteral("main"));
        EXPECT_EQ(map.value(QStringLiteral("status")).toInt(), row.value(QStringLiteral("status")).toInt());
        EXPECT_EQ(map.value(QStringLiteral("message")).toString(), row.value(QStringLiteral("message")).toString());
        EXPECT_FALSE(row.value(QStringLiteral("last_checked_at")).toString().isEmpty());
        return {row.value(QStringLiteral("status")).toInt(), row.value(QStringLiteral("message")).toString()};
    }

    ScriptedPermissions *exchange = nullptr;
    ApiKeyVerifyService *verifier = nullptr;
};

TEST_F(ApiKeyVerifyTest, PayloadsResolveToPermissionSteps)
{
    const QString futuresDefault = QStringLiteral("F-default");
    const QString spotDefault = QStringLiteral("S-default");
    auto resolve = [&](const QVariantMap &payload) {
        return ApiKeyVerification::resolvePermissionResultFromPayload(payload, futuresDefault, spotDefault);
    };
    const PermissionCheckResult ok = resolve(flags(true, QStringLiteral("1"), QStringLiteral("no")));
    EXPECT_TRUE(ok.usable());
    EXPECT_TRUE(ok.spotMessage.isEmpty() && ok.futuresMessage.isEmpty() && ok.withdrawalsMessage.isEmpty());

    const PermissionCheckResult failed = resolve(
        {{QStringLiteral("status"), 1}, {QStringLiteral("message"), QString()}});
    EXPECT_TRUE(failed.platformSupported);
    EXPECT_FALSE(failed.spotChecked || failed.futuresChecked || failed.withdrawalsChecked);
    EXPECT_EQ(failed.futuresMessage, QStringLiteral("Permission check failed"));

    EXPECT_EQ(resolve({{QStringLiteral("status"), QStringLiteral("abc")},
                       {QStringLiteral("message"), QStringLiteral(" x ")}})
                  .withdrawalsMessage,
              QStringLiteral("x"));
    EXPECT_EQ(resolve({}).spotMessage, QStringLiteral("Permission check did not return a valid result"));

    const PermissionCheckResult onlyWithdrawals = resolve({{QStringLiteral("enableWithdrawals"), true}});
    EXPECT_TRUE(onlyWithdrawals.answered());
    EXPECT_EQ(onlyWithdrawals.spotMessage, spotDefault);
    EXPECT_EQ(onlyWithdrawals.futuresMessage, futuresDefault);
    EXPECT_EQ(onlyWithdrawals.withdrawalsMessage, QStringLiteral("Withdrawal permission must be disabled"));
    EXPECT_EQ(resolve(flags(1.0, 0, QStringLiteral(" YES "))).futuresMessage, futuresDefault);
    EXPECT_FALSE(resolve(flags(1.0, 0, QStringLiteral(" YES "))).withdrawalsDisabled);

    EXPECT_TRUE(ApiKeyVerification::isPermissionMessage(QStringLiteral("Futures trading permission is not enabled")));
    EXPECT_TRUE(ApiKeyVerification::isPermissionMessage(QStringLiteral("现货交易未开启")));
    EXPECT_FALSE(ApiKeyVerification::isPermissionMessage(QStringLiteral("Permission check timed out")));
    EXPECT_FALSE(ApiKeyVerification::isPermissionMessage(QStringLiteral("网络错误 权限")));
    EXPECT_FALSE(ApiKeyVerification::isPermissionMessage(QStringLiteral("  ")));
    EXPECT_EQ(ApiKeyVerification::asInt(2.9), 2);
    EXPECT_EQ(ApiKeyVerification::asInt(QStringLiteral(" ")), std::nullopt);
}

TEST_F(ApiKeyVerifyTest, OnlyAStatedMissingPermissionSetsStatusZero)
{
    DebugCapture debug;
    exchange->payload = flags(true, true, false);
    EXPECT_EQ(check(0), std::make_pair(1, QString()));
    EXPECT_EQ(exchange->lastKey, QStringLiteral("vk-1"));
    EXPECT_EQ(exchange->lastPassphrase, QStringLiteral("vp-1"));

    exchange->payload = flags(true, false, false);
    EXPECT_EQ(check(1), std::make_pair(0, QStringLiteral("Futures trading permission is not enabled")));
    exchange->payload = {{QStringLiteral("status"), 1},
                         {QStringLiteral("message"), QStringLiteral("Invalid API-key, IP, or permissions for action")}};
    EXPECT_EQ(check(1).first, 0);

    // Checks that cannot decide keep the status.
    exchange->payload = {{QStringLiteral("status"), 1}, {QStringLiteral("message"), QString()}};
    EXPECT_EQ(check(1), std::make_pair(1, QStringLiteral("Permission check failed")));
    exchange->payload = {{QStringLiteral("status"), 1},
                         {QStringLiteral("message"), QStringLiteral("Network timeout while reading permissions")}};
    EXPECT_EQ(check(1).first, 1);
    exchange->payload = {};
    EXPECT_EQ(check(1).first, 1);
    exchange->failure = QStringLiteral("connection reset");
    EXPECT_EQ(check(1), std::make_pair(1, QStringLiteral("before")));
    exchange->failure.reset();

    // Platform names in any case reach the exchange; unknown ones are not checked.
    exchange->payload = flags(true, true, false);
    const int calls = exchange->calls;
    EXPECT_EQ(check(0, QStringLiteral(" binance ")).first, 1);
    EXPECT_EQ(exchange->calls, calls + 1);
    EXPECT_EQ(check(1, QStringLiteral("Kraken")),
              std::make_pair(1, QStringLiteral("Permission verification is not supported for this platform")));
    expectNoSecrets(debug.lines(), {QStringLiteral("vk-1"), QStringLiteral("vs-1"), QStringLiteral("vp-1")});
}

TEST_F(ApiKeyVerifyTest, ASecondCheckWhileOneRunsReturnsAtOnceAndTheWatcherRepeats)
{
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("vk-1"), QStringLiteral("vs-1"));
    runTask(accounts->initAccountCache(false));
    exchange->payload = flags(true, true, false);
    bool released = false;
    exchange->gate = std::make_shared<QCoro::Task<>>([](bool *flag) -> QCoro::Task<> {
        while (!*flag)
            co_await Clock::current().sleep(std::chrono::milliseconds(10));
    }(&released));
    bool firstDone = false;
    auto first = [&]() -> QCoro::Task<> {
        co_await verifier->checkCurrentAccount();
        firstDone = true;
    };
    auto running = first();
    ASSERT_TRUE(testing_support::waitUntil([&] { return exchange->calls == 1; }));
    runTask(verifier->checkCurrentAccount()); // returns at once
    EXPECT_EQ(exchange->calls, 1);
    released = true;
    clock->advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(testing_support::waitUntil([&] { return firstDone; }));
    exchange->gate.reset();

    runTask(verifier->startStatusWatcher());
    EXPECT_EQ(exchange->calls, 2);
    clock->advance(std::chrono::seconds(60));
    EXPECT_TRUE(testing_support::waitUntil([&] { return exchange->calls == 3; }));
    // Let the tick's check store its result before the services go away.
    const QString tickTime = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toString(Qt::ISODateWithMs);
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return cached(QStringLiteral("main"))->value(QStringLiteral("lastCheckedAt")).toString() == tickTime; }));
}
