#pragma once

#include "framework/reactive.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class ButtonWidget;
class DialogRoute;
class InputWidget;
class LoginController;

// The sign-in dialog: e-mail, password with a show/hide toggle, the vendor's
// password-reset and registration pages and the sign-in button. Each opening
// registers its own LoginController under "login_dialog_<microseconds>" and
// removes it when the dialog goes away.
class LoginDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 420;

    explicit LoginDialog(DialogRoute *route, QWidget *parent = nullptr);
    ~LoginDialog() override;

    // Opens the dialog over the window of `context`; completes when it has
    // closed, whatever the outcome.
    static QCoro::Task<> show(QWidget *context);

    const QString &controllerTag() const { return m_controllerTag; }
    LoginController *controller() const;
    InputWidget *emailInput() const { return m_email; }
    InputWidget *passwordInput() const { return m_password; }
    ButtonWidget *loginButton() const { return m_login; }
    ButtonWidget *forgotPasswordLink() const { return m_forgot; }
    ButtonWidget *registerLink() const { return m_register; }
    QWidget *passwordToggle() const { return m_toggle; }

private:
    QWidget *buildCard();
    ButtonWidget *buildLink(const QString &labelKey, void (LoginController::*open)());
    void close();

    QString m_controllerTag;
    QPointer<DialogRoute> m_route;
    InputWidget *m_email = nullptr;
    InputWidget *m_password = nullptr;
    QWidget *m_toggle = nullptr;
    ButtonWidget *m_login = nullptr;
    ButtonWidget *m_forgot = nullptr;
    ButtonWidget *m_register = nullptr;
    SubscriptionBag m_watchers;
};
