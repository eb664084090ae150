// The add-account dialog: the harness as the IP echo, scripted exchanges for
// the key check and sign-in, a real database behind the account service.

#include "core/accounts/auth_service.h"
#include "core/accounts/permission_service.h"
#include "core/net/http_service.h"
#include "core/net/public_ip_lookup.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/ui/pages/account/account_dialog_test_support.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/window/account/account_add_dialog.h"
#include "ui/pages/window/account/account_api_verify_dialog.h"
#include "ui/pages/window/account/account_screens_widget.h"
#include "ui/pages/window/account/login_dialog.h"

using testing_support::runTask;
using VerifyStatus = AccountAddDialog::VerifyButtonStatus;

class AccountAddDialogTest : public AccountDialogFixture {
protected:
    void SetUp() override
    {
        AccountDialogFixture::SetUp();
        ASSERT_TRUE(echo.start());
        echo.route("GET", QStringLiteral("/ip"), ScriptedHttpReply::json(R"({"ip":" 203.0.113.7 "})"));
        ASSERT_TRUE(PublicIpLookup::setUrl(echo.baseUrl() + QStringLiteral("/ip")));
        auto &locator = ServiceLocator::instance();
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        network_test::runAdvancing(HttpService::to().init(), *clock);
        auth = putAuthService();
        auth->isLoggedIn.set(true);
        locator.put<PermissionService>(std::make_unique<PermissionService>());
        AccountScreensWidgetPresenter::install();
        for (ScriptedExchange *exchange : std::as_const(exchanges))
            exchange->passAll();
    }
    void TearDown() override
    {
        PublicIpLookup::setUrl({});
        AccountDialogFixture::TearDown();
    }

    void open()
    {
        closed = std::make_shared<Captured<bool>>();
        const int lookups = echo.countOf(QStringLiteral("/ip"));
        running = [](QWidget *context, std::shared_ptr<Captured<bool>> out) -> QCoro::Task<> {
            co_await AccountAddDialog::showDialog(context);
            out->done = true;
        }(window.get(), closed);
        settleUntil([&] { return shown<AccountAddDialog>() && echo.countOf(QStringLiteral("/ip")) > lookups; });
        // Real time for the reply to come back.
        testing_support::waitUntil([] { return false; }, 150ms);
        settle();
        dialog = shown<AccountAddDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->setAlertSink([this](const QString &content, AppAlertType type, const QString &) {
            alerts.append({content, type});
        });
    }
    void fill(const QString &remark, const QString &key, const QString &secret, const QString &passphrase = {})
    {
        dialog->remark.setText(remark);
        dialog->apiKey.setText(key);
        dialog->apiSecret.setText(secret);
        dialog->apiPassphrase.setText(passphrase);
    }
    // Presses "Verify" and ends the verification dialog with "Finish" (or its
    // close button when `finish` is false).
    void verify(bool finish = true)
    {
        ui_events::click(dialog->verifyButton());
        settle();
        auto *check = shown<AccountApiVerifyDialog>();
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::verifying);
        if (finish)
            check->actionButton()->invokeTap();
        else
            check->findChild<WindowTitleBar *>()->closeButton()->invokeTap();
        settle(300);
    }
    // Presses "Confirm" and waits for its outcome: an alert, the dialog
    // closed, or the save started and ended (the key lookup comes first).
    void confirm()
    {
        const qsizetype before = alerts.size();
        ui_events::click(dialog->confirmButton());
        settleUntil([&] { return alerts.size() > before || !dialog || closed->done || dialog->saving(); });
        settleUntil([this] { return !dialog || !dialog->saving(); });
        settle(300);
    }
    int storedRows() const { return int(query(QStringLiteral("SELECT id FROM api_accounts;")).size()); }
    QString lastAlert() const { return alerts.isEmpty() ? QString() : alerts.last().first; }

    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    FakeHttpServer echo;
    AuthService *auth = nullptr;
    QPointer<AccountAddDialog> dialog;
    QCoro::Task<> running = []() -> QCoro::Task<> { co_return; }();
    std::shared_ptr<Captured<bool>> closed;
    QList<std::pair<QString, AppAlertType>> alerts;
};

TEST_F(AccountAddDialogTest, ThePublicAddressComesOnlyFromTheEchoReplysIpField)
{
    struct Case {
        ScriptedHttpReply reply;
        QString shown;
    };
    const QList<Case> cases = {
        {ScriptedHttpReply::json(R"({"ip":" 203.0.113.7 "})"), QStringLiteral("203.0.113.7")},
        {ScriptedHttpReply::json(R"({"ip":"<b>1.2.3.4</b>"})"), QStringLiteral("<b>1.2.3.4</b>")},
        {ScriptedHttpReply::json(R"({"address":"1.2.3.4"})"), QString()},
        {ScriptedHttpReply::json(R"({"ip":7})"), QString()},
        {ScriptedHttpReply::json(R"(["1.2.3.4"])"), QString()},
        {ScriptedHttpReply::json(R"({"ip":"1.2.3.4"})", 500), QString()},
    };
    for (const Case &c : cases) {
        echo.route("GET", QStringLiteral("/ip"), c.reply);
        open();
        if (!c.shown.isEmpty())
            settleUntil([this] { return !dialog->publicIp.text().isEmpty(); });
        EXPECT_EQ(dialog->publicIp.text(), c.shown);
        dialog->close();
        settle(300);
    }
    EXPECT_EQ(echo.requests().last().rawQueryValue(QStringLiteral("format")), QStringLiteral("json"));
    // The address setting takes https, or http on this machine only.
    EXPECT_FALSE(PublicIpLookup::setUrl(QStringLiteral("http://ip.example.com/")));
    EXPECT_TRUE(PublicIpLookup::setUrl(QStringLiteral("https://ip.example.com/")));
    EXPECT_TRUE(PublicIpLookup::setUrl({}));
    EXPECT_EQ(PublicIpLookup::url(), QStringLiteral("https://api.ipify.org"));
}

TEST_F(AccountAddDialogTest, ARemarkOfFifteenCharactersIsStoredTrimmedAndSixteenAreRefused)
{
    open();
    EXPECT_EQ(dialog->selectedPlatform(), QStringLiteral("Binance"));
    fill(QStringLiteral("sixteen-letters!"), QStringLiteral(" key-1 "), QStringLiteral(" secret-1 "));
    verify();
    EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::success);
    EXPECT_EQ(buttonLabel(dialog->verifyButton()), QStringLiteral("verified_label"));
    EXPECT_TRUE(dialog->apiKeyInput()->lineEdit()->isReadOnly());
    confirm();
    EXPECT_EQ(lastAlert(), QStringLiteral("remark_too_long_max_15"));
    EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::success) << "a failed save never leaves success";
    EXPECT_EQ(storedRows(), 0);

    dialog->remark.setText(QStringLiteral("  fifteen-chars!  "));
    confirm();
    ScriptedExchange *binance = exchanges.value(QStringLiteral("Binance"));
    ASSERT_EQ(binance->signIns.size(), 1);
    EXPECT_EQ(binance->signIns[0], (QVariantMap{{"platform", "Binance"},
                                                {"name", "fifteen-chars!"},
                                                {"apiKey", "key-1"},
                                                {"apiSecret", "secret-1"},
                                                {"apiPassphrase", ""}}));
    ASSERT_TRUE(settleUntil([this] { return closed->done; }));
    const auto current = accounts->currentLoggedInAccount();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->value(QStringLiteral("name")).toString(), QStringLiteral("fifteen-chars!"));
    EXPECT_EQ(current->value(QStringLiteral("apiKey")).toString(), QStringLiteral("key-1"));
}

TEST_F(AccountAddDialogTest, BitgetAndOkxAskForThePassphrase)
{
    open();
    for (const char *platform : {"Binance", "ByBit", "OKX", "Bitget", "HTX"}) {
        dialog->selectPlatform(QLatin1String(platform));
        settle();
        const bool needs = AccountAddDialog::needsPassphrase(QLatin1String(platform));
        EXPECT_EQ(dialog->passphraseInput()->isVisible(), needs) << platform;
        if (!needs)
            continue;
        alerts.clear();
        fill(QStringLiteral("main"), QStringLiteral("key-1"), QStringLiteral("secret-1"), QStringLiteral("   "));
        ui_events::click(dialog->verifyButton());
        settle();
        EXPECT_EQ(lastAlert(), QStringLiteral("please_enter_api_passphrase")) << platform;
        EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::idle);
        EXPECT_EQ(shown<AccountApiVerifyDialog>(), nullptr);
    }
    // The platform match is exact: the table's own spelling only.
    EXPECT_FALSE(AccountAddDialog::needsPassphrase(QStringLiteral("okx")));
}

TEST_F(AccountAddDialogTest, NothingIsStoredUnlessTheKeyIsVerifiedAndSignedIn)
{
    open();
    // Unverified: the input checks come first and turn the label to "Verify again".
    fill(QString(), QStringLiteral("key-1"), QStringLiteral("secret-1"));
    confirm();
    EXPECT_EQ(lastAlert(), QStringLiteral("please_enter_account_remark"));
    EXPECT_EQ(buttonLabel(dialog->verifyButton()), QStringLiteral("reverify_label"));
    dialog->remark.setText(QStringLiteral("main"));
    confirm();
    EXPECT_EQ(lastAlert(), QStringLiteral("please_verify_api_key_first"));

    // Verified, but the exchange refuses the sign-in.
    verify();
    ScriptedExchange *binance = exchanges.value(QStringLiteral("Binance"));
    binance->signInAnswer = false;
    confirm();
    EXPECT_EQ(alerts.last(), std::make_pair(QStringLiteral("account_connection_failed_check_permission_or_network"),
                                            AppAlertType::Error));
    EXPECT_EQ(storedRows(), 0);
    EXPECT_TRUE(dialog->cancelButton()->isActive());

    // The dialog closed while the exchange sign-in ran.
    binance->signInAnswer = true;
    binance->holdAnswers();
    ui_events::click(dialog->confirmButton());
    settleUntil([this] { return dialog->saving(); });
    EXPECT_FALSE(dialog->cancelButton()->isActive());
    EXPECT_TRUE(dialog->confirmButton()->options().loading);
    dialog->close();
    settle(300);
    binance->releaseAnswers();
    settle();
    EXPECT_TRUE(closed->done);
    EXPECT_EQ(storedRows(), 0);
}

TEST_F(AccountAddDialogTest, AReusedNameIsRefusedAsTakenBeforeTheExchangeSignIn)
{
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("key-0"), QStringLiteral("secret-0"));
    runTask(accounts->initAccountCache(false));
    open();
    fill(QStringLiteral(" main "), QStringLiteral("key-1"), QStringLiteral("secret-1"));
    verify();
    confirm();
    settleUntil([this] { return !alerts.isEmpty(); });
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last(), std::make_pair(QStringLiteral("account_name_taken"), AppAlertType::Warning));
    EXPECT_TRUE(exchanges.value(QStringLiteral("Binance"))->signIns.isEmpty());
    EXPECT_EQ(storedRows(), 1);
    EXPECT_FALSE(closed->done);
    // The same name on another exchange is free.
    EXPECT_FALSE(AccountAddDialog::isNameTaken(QStringLiteral("OKX"), QStringLiteral("main")));
    EXPECT_TRUE(AccountAddDialog::isNameTaken(QStringLiteral("binance"), QStringLiteral("main")));
}

TEST_F(AccountAddDialogTest, AStoreFailureIsShownAndTheDialogStays)
{
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("key-0"), QStringLiteral("secret-0"));
    runTask(accounts->initAccountCache(false));
    execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON api_accounts BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;"));
    open();
    fill(QStringLiteral("second"), QStringLiteral("key-1"), QStringLiteral("secret-1"));
    verify();
    confirm();
    // The key lookup comes before the save starts: wait for the outcome.
    settleUntil([this] { return !alerts.isEmpty(); });
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(lastAlert().startsWith(QStringLiteral("Save failed: "))) << lastAlert().toStdString();
    EXPECT_EQ(alerts.last().second, AppAlertType::Error);
    EXPECT_EQ(storedRows(), 1);
    EXPECT_FALSE(closed->done);
    EXPECT_FALSE(dialog->saving());
}

TEST_F(AccountAddDialogTest, TheCurrentAccountsKeyIsRefusedAndStaysVerified)
{
    save(QStringLiteral("Binance"), QStringLiteral("main"), QStringLiteral("key-1"), QStringLiteral("secret-0"));
    runTask(accounts->initAccountCache(false));
    open();
    fill(QStringLiteral("second"), QStringLiteral("key-1"), QStringLiteral("secret-1"));
    verify();
    confirm();
    EXPECT_EQ(lastAlert(), QStringLiteral("api_key_already_exists"));
    EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::success);
    EXPECT_TRUE(exchanges.value(QStringLiteral("Binance"))->signIns.isEmpty());
}

TEST_F(AccountAddDialogTest, ChangingTheExchangeOrClosingTheCheckResetsTheKey)
{
    open();
    fill(QStringLiteral("main"), QStringLiteral("key-1"), QStringLiteral("secret-1"));
    ScriptedExchange *binance = exchanges.value(QStringLiteral("Binance"));
    binance->holdAnswers();
    verify(false); // closed with its own close button before the check ended
    binance->releaseAnswers();
    settle();
    EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::failed);
    EXPECT_EQ(buttonLabel(dialog->verifyButton()), QStringLiteral("reverify_label"));
    verify();
    EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::success);
    dialog->secretHidden.set(false);

    dialog->selectPlatform(QStringLiteral("ByBit"));
    settle();
    EXPECT_EQ(dialog->apiKey.text(), QString());
    EXPECT_EQ(dialog->apiSecret.text(), QString());
    EXPECT_TRUE(dialog->secretHidden());
    EXPECT_EQ(dialog->verifyStatus(), VerifyStatus::idle);
    EXPECT_EQ(dialog->remark.text(), QStringLiteral("main"));
    EXPECT_FALSE(dialog->apiKeyInput()->lineEdit()->isReadOnly());
    fill(QStringLiteral("main"), QStringLiteral("key-2"), QStringLiteral("secret-2"));
    confirm();
    EXPECT_EQ(lastAlert(), QStringLiteral("please_verify_api_key_first"));
}

TEST_F(AccountAddDialogTest, TheGateOffersTheSignInDialogFirst)
{
    auth->isLoggedIn.set(false);
    Captured<bool> done;
    auto task = [](QWidget *context, Captured<bool> *out) -> QCoro::Task<> {
        co_await AccountAddDialog::show(context);
        out->done = true;
    }(window.get(), &done);
    settle();
    LoginDialog *login = shown<LoginDialog>();
    ASSERT_NE(login, nullptr);
    // The user signs in elsewhere and closes the dialog: the add-account dialog follows.
    auth->isLoggedIn.set(true);
    login->findChild<WindowTitleBar *>()->closeButton()->invokeTap();
    settle(300);
    settle(300);
    EXPECT_NE(shown<AccountAddDialog>(), nullptr);
    shown<AccountAddDialog>()->close();
    settle(300);
    EXPECT_TRUE(done.done);
}
