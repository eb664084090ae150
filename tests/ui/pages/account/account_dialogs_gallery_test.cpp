// Every account dialog and the switch progress card, written as PNG files in
// English and Chinese under <build>/tests/account_gallery/.

#include "core/net/http_service.h"
#include "core/storage/config_service.h"
#include "tests/ui/pages/account/account_dialog_test_support.h"
#include "ui/kit/account_switch_panel.h"
#include "ui/kit/input_widget.h"
#include "ui/pages/window/account/account_add_dialog.h"
#include "ui/pages/window/account/account_api_verify_dialog.h"
#include "ui/pages/window/account/login_dialog.h"

class AccountDialogsGallery : public AccountDialogFixture, public ::testing::WithParamInterface<const char *> {
protected:
    QString locale() const override { return QString::fromLatin1(GetParam()); }

    template <class Show>
    void showAndSave(Show show, const QString &name, std::function<void()> arrange = {})
    {
        auto running = show();
        settle();
        if (arrange)
            arrange();
        savePng(name);
        for (DialogRoute *route : DialogRoute::routesOf(window.get()))
            route->pop();
        settle(300);
    }
};

TEST_P(AccountDialogsGallery, SignInDialog)
{
    showAndSave([this] { return LoginDialog::show(window.get()); }, QStringLiteral("login_dialog"),
                [this] {
                    auto *dialog = shown<LoginDialog>();
                    ASSERT_NE(dialog, nullptr);
                    dialog->emailInput()->setText(QStringLiteral("trader@ombrix.app"));
                    dialog->passwordInput()->setText(QStringLiteral("correct horse"));
                });
}

TEST_P(AccountDialogsGallery, VerificationDialogStates)
{
    ScriptedExchange *okx = exchanges.value(QStringLiteral("OKX"));
    okx->passAll();
    okx->holdAnswers();
    showAndSave(
        [this] {
            return AccountApiVerifyDialog::show(window.get(), QStringLiteral("k"), QStringLiteral("p"),
                                                QStringLiteral("s"), QStringLiteral("OKX"));
        },
        QStringLiteral("verify_dialog_running"));
    okx->releaseAnswers();

    okx->permissions.insert(QStringLiteral("enableWithdrawals"), true);
    showAndSave(
        [this] {
            return AccountApiVerifyDialog::show(window.get(), QStringLiteral("k"), QStringLiteral("p"),
                                                QStringLiteral("s"), QStringLiteral("OKX"));
        },
        QStringLiteral("verify_dialog_withdrawals_enabled"));

    okx->passAll();
    showAndSave(
        [this] {
            return AccountApiVerifyDialog::show(window.get(), QStringLiteral("k"), QStringLiteral("p"),
                                                QStringLiteral("s"), QStringLiteral("OKX"));
        },
        QStringLiteral("verify_dialog_passed"));
}

TEST_P(AccountDialogsGallery, AddAccountDialog)
{
    showAndSave([this] { return AccountAddDialog::showDialog(window.get()); }, QStringLiteral("add_account_dialog"),
                [this] {
                    auto *dialog = shown<AccountAddDialog>();
                    ASSERT_NE(dialog, nullptr);
                    dialog->publicIp.setText(QStringLiteral("203.0.113.7"));
                });
    showAndSave([this] { return AccountAddDialog::showDialog(window.get(), QStringLiteral("OKX")); },
                QStringLiteral("add_account_dialog_okx_verified"),
                [this] {
                    auto *dialog = shown<AccountAddDialog>();
                    ASSERT_NE(dialog, nullptr);
                    dialog->remark.setText(QStringLiteral("OKX main"));
                    dialog->publicIp.setText(QStringLiteral("203.0.113.7"));
                    dialog->apiKey.setText(QStringLiteral("6b1f0c2e-0f7a-4c1e-9b1d-2f3c4d5e6f70"));
                    dialog->apiSecret.setText(QStringLiteral("secret"));
                    dialog->apiPassphrase.setText(QStringLiteral("passphrase"));
                    dialog->verifyStatus.set(AccountAddDialog::VerifyButtonStatus::success);
                });
}

TEST_P(AccountDialogsGallery, AccountSwitchCard)
{
    auto &config = ServiceLocator::instance().put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
    using S = SwitchTaskStatus;
    const auto show = [&](const QList<S> &statuses, const QString &currentItem, const QString &name) {
        QList<AccountSwitchTaskState> tasks = ApiAccountService::buildAccountSwitchTasks();
        for (int i = 0; i < tasks.size(); ++i)
            tasks[i].status = statuses[i];
        accounts->accountSwitchTarget.set(QStringLiteral("Binance / main"));
        accounts->accountSwitchTasks.set(tasks);
        accounts->accountSwitchCurrentItem.set(currentItem);
        QList<SwitchTaskStatus> list(statuses.begin(), statuses.end());
        accounts->accountSwitchProgress.set(SwitchTaskRunner::progressOf(list));
        config.fullMaskVisible.set(true);
        QPointer<QWidget> card = changeLoginAccountView(QStringLiteral("Binance / main"), window.get());
        static_cast<AccountSwitchPanel *>(card.data())->body()->finishAnimation();
        EXPECT_EQ(static_cast<AccountSwitchPanel *>(card.data())->box()->width(), SwitchProgressPanel::kBoxWidth);
        savePng(name);
        config.fullMaskVisible.set(false);
        settle();
        EXPECT_TRUE(card.isNull());
    };
    show({S::success, S::success, S::running, S::pending, S::pending, S::pending},
         i18n(QStringLiteral("reload_account_cache")), QStringLiteral("account_switch_running"));
    show({S::success, S::success, S::success, S::success, S::failed, S::success},
         i18n(QStringLiteral("account_switch_complete_partial")), QStringLiteral("account_switch_partial"));
}

INSTANTIATE_TEST_SUITE_P(Languages, AccountDialogsGallery, ::testing::Values("en_US", "zh_CN"));
