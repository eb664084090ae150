#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/text_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

// The form of one opened sign-in dialog: e-mail and password, the sign-in
// call and the vendor's web pages. Each dialog registers its own controller
// under its own tag, so every opening starts with an empty form.
class LoginController : public Service {
public:
    // Shows one alert (content and title are translation keys or plain text).
    using AlertSink = std::function<void(const QString &content, AppAlertType type, const QString &title)>;
    using UrlOpener = std::function<bool(const QUrl &)>;

    LoginController();
    ~LoginController() override;

    TextController emailController;
    TextController passwordController;
    Rx<bool> passwordObscured{true};
    Rx<bool> submitting{false};

    // The dialog this controller belongs to (alerts open over it, a sign-in
    // closes it) and its two fields (keyboard focus).
    void attachDialog(QWidget *dialog, std::function<void()> closeDialog);
    void attachFields(QWidget *emailField, QWidget *passwordField);
    void setAlertSink(AlertSink sink) { m_alertSink = std::move(sink); }
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    QCoro::Task<> submitLogin();
    void togglePasswordVisible() { passwordObscured.set(!passwordObscured()); }
    void focusPasswordField();
    void openForgotPasswordPage();
    void openRegisterPage();
    QCoro::Task<> openExternalUrl(QString address);
    void onClose() override;

    static bool isValidEmail(const QString &email);
    // The text a failed sign-in shows.
    static QString resolveErrorMessage(const QString &failureText);

private:
    void alert(const QString &content, AppAlertType type, const QString &title);

    QPointer<QWidget> m_dialog;
    QPointer<QWidget> m_emailField;
    QPointer<QWidget> m_passwordField;
    std::function<void()> m_closeDialog;
    AlertSink m_alertSink;
    UrlOpener m_urlOpener;
    // Lets a sign-in still running find out that its dialog is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
