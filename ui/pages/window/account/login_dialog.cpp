#include "ui/pages/window/account/login_dialog.h"

#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/window/account/account_dialog_card.h"
#include "ui/pages/window/account/login_controller.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

LoginDialog::LoginDialog(DialogRoute *route, QWidget *parent)
    : QWidget(parent),
      m_controllerTag(QStringLiteral("login_dialog_") + QString::number(Clock::current().nowMicros())),
      m_route(route)
{
    if (route)
        route->setEscapeAction([self = QPointer<LoginDialog>(this)] { // as the card's close button
            if (self)
                self->close();
        });
    auto controller = std::make_unique<LoginController>();
    controller->attachDialog(this, [self = QPointer<LoginDialog>(this)] {
        if (self)
            self->close();
    });
    ServiceLocator::instance().put<LoginController>(std::move(controller), {.tag = m_controllerTag});

    setMaximumWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildCard(), 0, Qt::AlignCenter);
}

LoginDialog::~LoginDialog()
{
    // Closing the dialog ends its controller (and nobody else's).
    if (ServiceLocator::instance().isRegistered<LoginController>(m_controllerTag))
        ServiceLocator::instance().remove<LoginController>(m_controllerTag, true);
}

LoginController *LoginDialog::controller() const
{
    return ServiceLocator::instance().find<LoginController>(m_controllerTag);
}

QCoro::Task<> LoginDialog::show(QWidget *context)
{
    const auto builder = [](DialogRoute *route) -> QWidget * { return new LoginDialog(route); };
    co_await showOverlayDialog(false, builder, context);
}

void LoginDialog::close()
{
    if (m_route)
        m_route->pop();
}

ButtonWidget *LoginDialog::buildLink(const QString &labelKey, void (LoginController::*open)())
{
    TextWidget::Options style;
    style.style = TextStyle{QColor::fromRgba(AppColors::accent), 12, 400};
    style.softWrap = false;
    ButtonWidget::Options options;
    options.child = new TextWidget(labelKey, style);
    const QString tag = m_controllerTag;
    options.onTap = [tag, open] {
        if (auto *found = ServiceLocator::instance().find<LoginController>(tag))
            (found->*open)();
    };
    return new ButtonWidget(ButtonWidgetType::Child, options);
}

QWidget *LoginDialog::buildCard()
{
    LoginController *logic = controller();
    const QString tag = m_controllerTag;
    const auto submit = [tag] {
        if (auto *found = ServiceLocator::instance().find<LoginController>(tag))
            runDetached(found->submitLogin());
    };
    auto *card = new AccountDialogCard(
        QStringLiteral("login"),
        [self = QPointer<LoginDialog>(this)] {
            if (self)
                self->close();
        },
        kCardWidth);
    QVBoxLayout *column = card->content();
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);

    TextWidget::Options hint;
    hint.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), 12, 400};
    column->addWidget(new TextWidget(QStringLiteral("login_with_email_password"), hint));

    InputWidget::Options email;
    email.controller = &logic->emailController;
    email.title = QStringLiteral("email");
    email.hintText = QStringLiteral("email_address_example");
    email.keyboardType = InputKeyboardType::EmailAddress;
    email.textInputAction = TextInputAction::Next;
    email.onSubmitted = [tag](const QString &) {
        if (auto *found = ServiceLocator::instance().find<LoginController>(tag))
            found->focusPasswordField();
    };
    m_email = new InputWidget(InputWidgetType::TextBorder, email);
    column->addWidget(m_email);

    m_toggle = buildSecretVisibilityToggle([tag] {
        if (auto *found = ServiceLocator::instance().find<LoginController>(tag))
            found->togglePasswordVisible();
    });
    InputWidget::Options password;
    password.controller = &logic->passwordController;
    password.title = QStringLiteral("password");
    password.hintText = QStringLiteral("please_enter_password");
    password.obscureText = true;
    password.textInputAction = TextInputAction::Done;
    password.suffix = m_toggle;
    password.onSubmitted = [submit](const QString &) { submit(); };
    m_password = new InputWidget(InputWidgetType::TextBorder, password);
    column->addWidget(m_password);
    bindSecretVisibility(m_password, m_toggle, logic->passwordObscured, m_watchers);
    logic->attachFields(m_email->editor(), m_password->editor());

    auto *links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    m_forgot = buildLink(QStringLiteral("forgot_password"), &LoginController::openForgotPasswordPage);
    m_register = buildLink(QStringLiteral("register_label"), &LoginController::openRegisterPage);
    links->addWidget(m_forgot);
    links->addStretch(1);
    links->addWidget(m_register);
    column->addLayout(links);

    ButtonWidget::Options login = dialogButtonOptions(36);
    login.onTap = submit;
    m_login = ButtonWidget::primary(QStringLiteral("login"), login);
    column->addWidget(m_login);
    // The button shows the running sign-in and refuses a second one.
    const QPointer<ButtonWidget> button(m_login);
    m_watchers << logic->submitting.listen([button](const bool &busy) {
        if (button) {
            button->setLoading(busy);
            button->setEnabledState(!busy);
        }
    });
    return card;
}
