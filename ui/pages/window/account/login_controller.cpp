#include "ui/pages/window/account/login_controller.h"

#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "core/net/vendor_endpoints.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "strategy/extensions/extension_controller.h"
#include "ui/pages/window/account/account_dialog_card.h"

#include <QDesktopServices>
#include <QRegularExpression>

LoginController::LoginController() : m_urlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {}

LoginController::~LoginController()
{
    *m_alive = false;
}

void LoginController::attachDialog(QWidget *dialog, std::function<void()> closeDialog)
{
    m_dialog = dialog;
    m_closeDialog = std::move(closeDialog);
}

void LoginController::attachFields(QWidget *emailField, QWidget *passwordField)
{
    m_emailField = emailField;
    m_passwordField = passwordField;
}

void LoginController::onClose()
{
    *m_alive = false;
    m_closeDialog = nullptr;
    m_dialog = nullptr;
}

bool LoginController::isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return pattern.match(email).hasMatch();
}

QString LoginController::resolveErrorMessage(const QString &failureText)
{
    QString text = failureText;
    if (text.startsWith(QLatin1String("Exception: ")))
        text = text.mid(11);
    QString bare = text.trimmed();
    const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    if (!bare.isEmpty() && isQuote(bare.front()))
        bare.remove(0, 1);
    if (!bare.isEmpty() && isQuote(bare.back()))
        bare.chop(1);
    if (bare.toLower() == QLatin1String("email_or_password_error"))
        return i18n(QStringLiteral("email_or_password_error"));
    if (!text.trimmed().isEmpty())
        return text;
    return i18n(QStringLiteral("login_failed_retry_later"));
}

void LoginController::alert(const QString &content, AppAlertType type, const QString &title)
{
    if (m_alertSink)
        m_alertSink(content, type, title);
    else
        showAccountAlert(m_dialog, content, type, title);
}

QCoro::Task<> LoginController::submitLogin()
{
    const QString email = emailController.text().trimmed();
    const QString password = passwordController.text(); // sent exactly as typed
    const QString title = i18n(QStringLiteral("login_failed"));
    if (!isValidEmail(email)) {
        alert(QStringLiteral("please_enter_valid_email_address"), AppAlertType::Warning, title);
        co_return;
    }
    if (password.isEmpty()) {
        alert(QStringLiteral("please_enter_password"), AppAlertType::Warning, title);
        co_return;
    }
    if (submitting())
        co_return;
    submitting.set(true);
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await AuthService::to().login(email, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return; // the dialog went away meanwhile
    if (failure)
        alert(resolveErrorMessage(UnhandledErrors::describe(failure)), AppAlertType::Error, title);
    submitting.set(false);
    if (failure)
        co_return;
    // The market shows the new user's installed extensions: the panel first, then the whole market.
    runDetached([]() -> QCoro::Task<> {
        co_await ExtensionController::refreshInstalledPanelIfAvailable();
        runDetached(ExtensionController::refreshIfAvailable());
    }());
    if (m_closeDialog)
        m_closeDialog();
}

void LoginController::focusPasswordField()
{
    if (m_passwordField)
        m_passwordField->setFocus(Qt::TabFocusReason);
}

void LoginController::openForgotPasswordPage()
{
    runDetached(openExternalUrl(VendorEndpoints::websiteUrl + VendorEndpoints::forgotPasswordPagePath));
}

void LoginController::openRegisterPage()
{
    runDetached(openExternalUrl(VendorEndpoints::websiteUrl + VendorEndpoints::registerPagePath));
}

QCoro::Task<> LoginController::openExternalUrl(QString address)
{
    // Opened by the desktop, never through a shell command.
    if (!m_urlOpener || !m_urlOpener(QUrl(address)))
        alert(QStringLiteral("unable_open_browser_link"), AppAlertType::Error, i18n(QStringLiteral("open_failed")));
    co_return;
}
