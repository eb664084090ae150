// The permission gate: its decision table, and ensure with its two remedies.

#include "core/accounts/auth_service.h"
#include "core/accounts/permission_service.h"
#include "core/i18n/translation.h"
#include "tests/core/accounts/account_test_support.h"

using testing_support::runTask;

namespace {

using Action = PermissionDeniedAction;
using Feature = PermissionFeature;

QVariantMap account(const QString &platform, const QVariant &status, const QString &passphrase = {},
                    const QString &message = {})
{
    QVariantMap map{{"id", 1},          {"platform", platform},       {"name", "main"},
                    {"isDefault", 1},   {"message", message},         {"apiKey", " k "},
                    {"apiSecret", "s"}, {"apiPassphrase", passphrase}};
    if (status.isValid())
        map.insert(QStringLiteral("status"), status);
    return map;
}

} // namespace

class PermissionServiceTest : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        auto &locator = ServiceLocator::instance();
        auth = putAuthService();
        gate = &locator.put<PermissionService>(std::make_unique<PermissionService>());
        locator.putAlias<AccountScreens>(screens);
    }

    // A remedy that records its call and runs `effect` before answering.
    PermissionRemedy remedy(const QString &name, bool answer, std::function<void()> effect = {})
    {
        return [this, name, answer, effect]() -> QCoro::Task<bool> {
            remedies.append(name);
            if (effect)
                effect();
            co_return answer;
        };
    }

    AuthService *auth = nullptr;
    PermissionService *gate = nullptr;
    RecordingAccountScreens screens;
    QObject screen;
    QStringList remedies;
};

TEST_F(PermissionServiceTest, DecisionTable)
{
    const QString login = QStringLiteral("Please log in first");
    const QString none = QStringLiteral("No available accounts");
    const QString missing = i18n(QStringLiteral("current_account_missing_api_credentials"));
    struct Case {
        const char *name;
        bool signedIn;
        Feature feature;
        std::optional<QVariantMap> account;
        PermissionDecision expected;
    };
    const QList<Case> cases = {
        {"signed out", false, Feature::indicator, std::nullopt, PermissionDecision::deny(Action::login, login)},
        {"signed out trading", false, Feature::createOrder, account("Binance", 1),
         PermissionDecision::deny(Action::login, login)},
        {"signed in, plain feature", true, Feature::feedback, std::nullopt, PermissionDecision::allow()},
        {"no account", true, Feature::createOrder, std::nullopt,
         PermissionDecision::deny(Action::addTradingAccount, none)},
        {"no account, mount", true, Feature::blueprintMount, std::nullopt,
         PermissionDecision::deny(Action::addTradingAccount, none)},
        {"failed check", true, Feature::transaction,
         account("Binance", 1, {}, " Futures trading permission is not enabled "),
         PermissionDecision::deny(Action::fixTradingAccount,
                                  "No available accounts: Futures trading permission is not enabled")},
        {"okx without passphrase", true, Feature::createOrder, account("OKX", 1),
         PermissionDecision::deny(Action::fixTradingAccount, missing)},
        {"bitget without passphrase", true, Feature::createOrder, account(" bitget ", 1, "  "),
         PermissionDecision::deny(Action::fixTradingAccount, missing)},
        {"bitget with passphrase", true, Feature::createOrder, account("Bitget", 1, "p"), PermissionDecision::allow()},
        {"binance without passphrase", true, Feature::createOrder, account("Binance", 1), PermissionDecision::allow()},
        {"status 2", true, Feature::createOrder, account("Binance", 2), PermissionDecision::allow()},
        {"status text", true, Feature::createOrder, account("Binance", "abc"), PermissionDecision::allow()},
        {"status absent", true, Feature::createOrder, account("Binance", QVariant()), PermissionDecision::allow()},
        {"status 0", true, Feature::createOrder, account("Binance", "0"),
         PermissionDecision::deny(Action::fixTradingAccount, none)},
        {"status 0 and missing", true, Feature::createOrder, account("OKX", 0),
         PermissionDecision::deny(Action::fixTradingAccount, missing)},
    };
    for (const Case &c : cases) {
        auth->isLoggedIn.set(c.signedIn);
        EXPECT_EQ(gate->check(c.feature, c.account), c.expected) << c.name;
    }
}

TEST_F(PermissionServiceTest, CheckReadsTheCacheAsItIsWhileEnsureLoadsTheCredentials)
{
    auth->isLoggedIn.set(true);
    save(QStringLiteral("OKX"), QStringLiteral("main"), QStringLiteral("key-1"), QStringLiteral("secret-1"),
         QStringLiteral("pass-1"));
    runTask(accounts->initAccountCache(false));
    QVariantMap stripped = *accounts->currentLoggedInAccount();
    for (const char *key : {"apiKey", "apiSecret", "apiPassphrase"})
        stripped.insert(QLatin1String(key), QString());
    ASSERT_TRUE(accounts->replaceAccountInCache(stripped));

    EXPECT_EQ(gate->check(Feature::createOrder).action, Action::fixTradingAccount);
    EXPECT_FALSE(gate->hasValidTradingAccount());
    EXPECT_TRUE(runTask(gate->ensure(&screen, Feature::createOrder)));
    EXPECT_TRUE(gate->hasValidTradingAccount());
    EXPECT_TRUE(screens.alerts.isEmpty());
}

TEST_F(PermissionServiceTest, ADenialWithoutRemedyEndsInItsDialog)
{
    EXPECT_FALSE(runTask(gate->ensure(&screen, Feature::indicator)));
    ASSERT_EQ(screens.alerts.size(), 1);
    EXPECT_EQ(screens.alerts[0].context, &screen);
    EXPECT_EQ(screens.alerts[0].message, QStringLiteral("Please log in first"));
    EXPECT_FALSE(screens.alerts[0].warning);
    EXPECT_EQ(screens.alerts[0].titleKey, QStringLiteral("permission_denied_title"));

    // An account that must be repaired has no remedy: a warning, even with both offered.
    screens.alerts.clear();
    auth->isLoggedIn.set(true);
    save(QStringLiteral("OKX"), QStringLiteral("main"), QStringLiteral("key-1"), QStringLiteral("secret-1"));
    runTask(accounts->initAccountCache(false));
    EXPECT_FALSE(runTask(gate->ensure(&screen, Feature::createOrder, remedy("login", true), remedy("account", true))));
    EXPECT_TRUE(remedies.isEmpty());
    ASSERT_EQ(screens.alerts.size(), 1);
    EXPECT_TRUE(screens.alerts[0].warning);
    EXPECT_EQ(screens.alerts[0].titleKey, QStringLiteral("account_exception"));
    EXPECT_EQ(screens.alerts[0].message, i18n(QStringLiteral("current_account_missing_api_credentials")));
}

TEST_F(PermissionServiceTest, SigningInThroughTheRemedyLeadsToTheAccountRemedyInTheSameCall)
{
    const auto addAccount = [this] {
        save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("key-1"), QStringLiteral("secret-1"));
        runTask(accounts->initAccountCache(false));
    };
    EXPECT_TRUE(runTask(gate->ensure(&screen, Feature::createOrder,
                                     remedy("login", true, [this] { auth->isLoggedIn.set(true); }),
                                     remedy("account", true, addAccount))));
    EXPECT_EQ(remedies, (QStringList{"login", "account"}));
    EXPECT_TRUE(screens.alerts.isEmpty());
}

TEST_F(PermissionServiceTest, RemediesThatDoNotHelpEndWithoutADialog)
{
    // The user closed the sign-in dialog.
    EXPECT_FALSE(runTask(gate->ensure(&screen, Feature::feedback, remedy("login", false))));
    // Signed in, but the calling screen went away meanwhile.
    auto closing = std::make_unique<QObject>();
    EXPECT_FALSE(runTask(gate->ensure(closing.get(), Feature::feedback, remedy("login", true, [this, &closing] {
                                          auth->isLoggedIn.set(true);
                                          closing.reset();
                                      }))));
    EXPECT_TRUE(screens.alerts.isEmpty());

    // Signed in now, still without an account, and no account remedy: the warning.
    EXPECT_FALSE(runTask(gate->ensure(&screen, Feature::createOrder, remedy("login", true))));
    ASSERT_EQ(screens.alerts.size(), 1);
    EXPECT_EQ(screens.alerts[0].message, QStringLiteral("No available accounts"));
    EXPECT_EQ(screens.alerts[0].titleKey, QStringLiteral("account_exception"));
    EXPECT_EQ(remedies, (QStringList{"login", "login"}));
}
