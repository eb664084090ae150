// The sign-in dialog against the harness as the vendor server: validation,
// errors, the busy button, the vendor's pages and closing on success.

#include "core/accounts/auth_service.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/ui/pages/account/account_dialog_test_support.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/pages/window/account/login_controller.h"
#include "ui/pages/window/account/login_dialog.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kLoginPath = QStringLiteral("/api/auth/login");

} // namespace

class LoginDialogTest : public AccountDialogFixture {
protected:
    void SetUp() override
    {
        AccountDialogFixture::SetUp();
        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
        auto &locator = ServiceLocator::instance();
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        network_test::runAdvancing(HttpService::to().init(), *clock);
        auth = putAuthService();
        open();
    }
    void TearDown() override
    {
        VendorEndpoints::setApiBaseUrl({});
        AccountDialogFixture::TearDown();
    }

    void open()
    {
        closed = std::make_shared<Captured<bool>>();
        running = [](QWidget *context, std::shared_ptr<Captured<bool>> out) -> QCoro::Task<> {
            co_await LoginDialog::show(context);
            out->done = true;
        }(window.get(), closed);
        settle();
        dialog = shown<LoginDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->controller()->setAlertSink([this](const QString &content, AppAlertType type, const QString &title) {
            alerts.append({content, type, title});
        });
    }
    void fill(const QString &email, const QString &password)
    {
        dialog->emailInput()->setText(QString());
        dialog->passwordInput()->setText(QString());
        type(dialog->emailInput()->editor(), email);
        type(dialog->passwordInput()->editor(), password);
    }
    void submit()
    {
        ui_events::click(dialog->loginButton());
        settleUntil([this] { return !dialog || !dialog->controller() || !dialog->controller()->submitting(); });
    }
    void replyWith(const QByteArray &body, int status = 200)
    {
        vendor.route("POST", kLoginPath, ScriptedHttpReply::json(body, status));
    }
    QString lastAlert() const { return alerts.isEmpty() ? QString() : std::get<0>(alerts.last()); }

    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    FakeHttpServer vendor;
    AuthService *auth = nullptr;
    QPointer<LoginDialog> dialog;
    QCoro::Task<> running = []() -> QCoro::Task<> { co_return; }();
    std::shared_ptr<Captured<bool>> closed;
    QList<std::tuple<QString, AppAlertType, QString>> alerts;
};

TEST_F(LoginDialogTest, InputIsCheckedBeforeAnythingIsSent)
{
    const QString title = QStringLiteral("Login failed");
    struct Case {
        QString email;
        QString password;
        QString refusal;
    };
    const QList<Case> cases = {
        {QStringLiteral("user@mail"), QStringLiteral("pw"), QStringLiteral("please_enter_valid_email_address")},
        {QStringLiteral("user@mail.c"), QStringLiteral("pw"), QStringLiteral("please_enter_valid_email_address")},
        {QStringLiteral("user mail.io"), QStringLiteral("pw"), QStringLiteral("please_enter_valid_email_address")},
        {QStringLiteral("user@mail.io"), QString(), QStringLiteral("please_enter_password")},
    };
    for (const Case &c : cases) {
        alerts.clear();
        fill(c.email, c.password);
        submit();
        ASSERT_EQ(alerts.size(), 1) << c.email.toStdString();
        EXPECT_EQ(alerts[0], std::make_tuple(c.refusal, AppAlertType::Warning, title));
        // The form keeps what was typed.
        EXPECT_EQ(dialog->emailInput()->text(), c.email);
    }
    EXPECT_EQ(vendor.countOf(kLoginPath), 0);
}

TEST_F(LoginDialogTest, TheEmailIsSentTrimmedAndThePasswordAsTyped)
{
    replyWith(R"({"code":0,"data":{"accessToken":"tok-1","email":"user@mail.io"}})");
    fill(QStringLiteral("  user@mail.io "), QStringLiteral("   "));
    const QString tag = dialog->controllerTag();
    submit();
    ASSERT_EQ(vendor.countOf(kLoginPath), 1);
    const QJsonObject body = QJsonDocument::fromJson(vendor.requests().last().body).object();
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("user@mail.io"));
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("   "));
    // Signed in: the dialog closes (no extension market is open) and its controller goes.
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_TRUE(alerts.isEmpty());
    settle(300);
    EXPECT_TRUE(closed->done);
    EXPECT_FALSE(ServiceLocator::instance().isRegistered<LoginController>(tag));
}

TEST_F(LoginDialogTest, AFailedSignInShowsOneErrorAndKeepsTheDialogOpen)
{
    const QString incorrect = QStringLiteral("Email or password is incorrect");
    const QList<std::pair<QByteArray, QString>> cases = {
        {R"({"code":1001,"msg":"email_or_password_error"})", incorrect},
        {R"({"code":1001,"msg":"\"EMAIL_OR_PASSWORD_ERROR\""})", incorrect},
        {R"({"code":1001,"msg":"'Email_Or_Password_Error'"})", incorrect},
        {R"({"code":1002,"msg":"Account locked"})", QStringLiteral("Account locked")},
    };
    for (const auto &[reply, shown] : cases) {
        alerts.clear();
        replyWith(reply);
        fill(QStringLiteral("user@mail.io"), QStringLiteral("pw"));
        submit();
        ASSERT_EQ(alerts.size(), 1) << reply.constData();
        EXPECT_EQ(alerts[0], std::make_tuple(shown, AppAlertType::Error, QStringLiteral("Login failed")));
        EXPECT_TRUE(dialog->loginButton()->isActive());
    }
    alerts.clear();
    vendor.stop();
    fill(QStringLiteral("user@mail.io"), QStringLiteral("pw"));
    submit();
    EXPECT_EQ(lastAlert(), QStringLiteral("Network unavailable, please try again later"));
    EXPECT_FALSE(closed->done);
    EXPECT_FALSE(auth->isLoggedIn());

    EXPECT_EQ(LoginController::resolveErrorMessage(QString()), QStringLiteral("Login failed, please try again later"));
    EXPECT_EQ(LoginController::resolveErrorMessage(QStringLiteral("Exception:   ")),
              QStringLiteral("Login failed, please try again later"));
    EXPECT_EQ(LoginController::resolveErrorMessage(QStringLiteral("Exception: \"email_or_password_error'")), incorrect);
}

TEST_F(LoginDialogTest, TheButtonIsBusyWhileASignInRunsAndEnterSubmitsOnce)
{
    vendor.route("POST", kLoginPath, ScriptedHttpReply::stall());
    fill(QStringLiteral("user@mail.io"), QStringLiteral("pw"));
    // Enter in the e-mail field moves on to the password, Enter there signs in.
    pressKey(dialog->emailInput()->editor(), Qt::Key_Return);
    EXPECT_TRUE(dialog->passwordInput()->editor()->hasFocus());
    pressKey(dialog->passwordInput()->editor(), Qt::Key_Return);
    ASSERT_TRUE(settleUntil([this] { return vendor.countOf(kLoginPath) == 1; }));
    EXPECT_TRUE(dialog->controller()->submitting());
    EXPECT_FALSE(dialog->loginButton()->isActive());
    ui_events::click(dialog->loginButton());
    pressKey(dialog->passwordInput()->editor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(vendor.countOf(kLoginPath), 1);
}

TEST_F(LoginDialogTest, EscapeClosesTheDialogAlsoAfterAClickIntoIt)
{
    // The dialog takes the keyboard when it opens.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(dialog->window()->isAncestorOf(focus));
    EXPECT_TRUE(DialogRoute::enclosing(dialog)->isAncestorOf(focus) || DialogRoute::enclosing(dialog) == focus);
    // Modified Escapes and other keys leave it open; a plain Escape closes it.
    ui_events::click(dialog->emailInput()->editor());
    dialog->emailInput()->editor()->setFocus(Qt::MouseFocusReason); // as the click gives it on screen
    ASSERT_TRUE(dialog->emailInput()->editor()->hasFocus());
    ui_events::key(QApplication::focusWidget(), Qt::Key_Escape, Qt::ShiftModifier);
    ui_events::key(QApplication::focusWidget(), Qt::Key_X);
    settle();
    EXPECT_FALSE(closed->done);
    pressKey(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(settleUntil([this] { return closed->done; }));
    EXPECT_TRUE(DialogRoute::routesOf(window.get()).isEmpty());
}

TEST_F(LoginDialogTest, ThePasswordToggleAndTheVendorPages)
{
    auto *edit = qobject_cast<QLineEdit *>(dialog->passwordInput()->editor());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    ui_events::click(dialog->passwordToggle());
    settle();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(dialog->controller()->passwordObscured());
    ui_events::click(dialog->passwordToggle());
    settle();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    QList<QUrl> opened;
    dialog->controller()->setUrlOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    ui_events::click(dialog->forgotPasswordLink());
    ui_events::click(dialog->registerLink());
    settle();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://ombrix.app/auth/forgot-password")),
                                   QUrl(QStringLiteral("https://ombrix.app/auth/register"))}));
    EXPECT_TRUE(alerts.isEmpty());

    dialog->controller()->setUrlOpener([](const QUrl &) { return false; });
    ui_events::click(dialog->registerLink());
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], std::make_tuple(QStringLiteral("unable_open_browser_link"), AppAlertType::Error,
                                         QStringLiteral("Open failed")));
    EXPECT_FALSE(closed->done);
}
