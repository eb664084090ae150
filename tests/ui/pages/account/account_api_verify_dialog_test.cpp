// The key verification dialog over scripted exchange answers: its four rows,
// retry, and what it answers when closed.

#include "tests/ui/pages/account/account_dialog_test_support.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/window/account/account_api_verify_dialog.h"

using Status = AccountApiVerifyDialog::VerifyStatus;
using Step = AccountApiVerifyDialog::Step;

class AccountApiVerifyDialogTest : public AccountDialogFixture {
protected:
    void SetUp() override
    {
        AccountDialogFixture::SetUp();
        binance = exchanges.value(QStringLiteral("Binance"));
        binance->passAll();
    }

    void open(const QString &platform = QStringLiteral("Binance"))
    {
        answer = std::make_shared<Captured<std::optional<bool>>>();
        running = [](QWidget *context, QString platform,
                     std::shared_ptr<Captured<std::optional<bool>>> out) -> QCoro::Task<> {
            out->value = co_await AccountApiVerifyDialog::show(context, QStringLiteral(" key-1"), QStringLiteral("pp"),
                                                               QStringLiteral("secret-1"), platform);
            out->done = true;
        }(window.get(), platform, answer);
        settle();
        dialog = shown<AccountApiVerifyDialog>();
        ASSERT_NE(dialog, nullptr);
    }
    QList<Status> statuses() const
    {
        QList<Status> list;
        for (Step step : {Step::keyStep, Step::spotStep, Step::futuresStep, Step::withdrawalStep})
            list.append(dialog->step(step).status);
        return list;
    }
    // Closes with the title bar's button and gives the answer.
    std::optional<bool> closeWithTitleBar()
    {
        dialog->findChild<WindowTitleBar *>()->closeButton()->invokeTap();
        settle(300);
        EXPECT_TRUE(answer->done);
        return answer->value.value_or(std::nullopt);
    }

    ScriptedExchange *binance = nullptr;
    QPointer<AccountApiVerifyDialog> dialog;
    QCoro::Task<> running = []() -> QCoro::Task<> { co_return; }();
    std::shared_ptr<Captured<std::optional<bool>>> answer;
};

TEST_F(AccountApiVerifyDialogTest, AFullPassEndsInFinishWhichAnswersTrue)
{
    binance->holdAnswers();
    open();
    EXPECT_EQ(dialog->size(), QSize(AccountApiVerifyDialog::kWidth, AccountApiVerifyDialog::kHeight));
    EXPECT_EQ(statuses(), (QList<Status>{Status::running, Status::pending, Status::pending, Status::pending}));
    EXPECT_NE(dialog->row(Step::keyStep)->findChild<CircularSpinner *>(), nullptr);
    EXPECT_EQ(buttonLabel(dialog->actionButton()), QStringLiteral("verifying"));
    EXPECT_FALSE(dialog->actionButton()->isActive());
    binance->releaseAnswers();
    settle();
    EXPECT_EQ(binance->keysChecked, QStringList{" key-1"});
    EXPECT_EQ(statuses(), QList<Status>(4, Status::success));
    EXPECT_TRUE(dialog->finished());
    EXPECT_TRUE(dialog->passed());
    EXPECT_EQ(buttonLabel(dialog->actionButton()), QStringLiteral("finish_label"));
    dialog->actionButton()->invokeTap();
    settle(300);
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, std::optional<std::optional<bool>>(true));
}

TEST_F(AccountApiVerifyDialogTest, ARefusedKeyLeavesThePermissionRowsPendingAndOffersRetry)
{
    binance->keyAnswer = {{QStringLiteral("status"), 1},
                          {QStringLiteral("message"), QStringLiteral("Invalid API-key")}};
    open();
    EXPECT_EQ(statuses(), (QList<Status>{Status::error, Status::pending, Status::pending, Status::pending}));
    EXPECT_EQ(dialog->row(Step::keyStep)->tooltipMessage(), QStringLiteral("Invalid API-key"));
    EXPECT_EQ(dialog->row(Step::spotStep)->tooltipMessage(), QString());
    EXPECT_EQ(buttonLabel(dialog->actionButton()), QStringLiteral("retry_verification"));
    EXPECT_TRUE(alertTexts().isEmpty()) << "only the unified-account refusal opens an alert";

    // Retry clears every mark and message before the new run.
    binance->passAll();
    binance->holdAnswers();
    dialog->actionButton()->invokeTap();
    settle();
    EXPECT_EQ(statuses(), (QList<Status>{Status::running, Status::pending, Status::pending, Status::pending}));
    EXPECT_EQ(dialog->step(Step::keyStep).message, QString());
    EXPECT_FALSE(dialog->finished());
    binance->releaseAnswers();
    settle();
    EXPECT_EQ(statuses(), QList<Status>(4, Status::success));
    // The title bar's close after a full pass answers true, as "Finish" does.
    EXPECT_EQ(closeWithTitleBar(), std::optional<bool>(true));
}

TEST_F(AccountApiVerifyDialogTest, AKeyThatMayWithdrawFailsOnItsLastRow)
{
    binance->permissions.insert(QStringLiteral("enableWithdrawals"), true);
    open();
    EXPECT_EQ(statuses(), (QList<Status>{Status::success, Status::success, Status::success, Status::error}));
    EXPECT_EQ(dialog->row(Step::withdrawalStep)->tooltipMessage(),
              QStringLiteral("Withdrawal permission must be disabled"));
    EXPECT_FALSE(dialog->passed());
    EXPECT_EQ(closeWithTitleBar(), std::optional<bool>(false));
}

TEST_F(AccountApiVerifyDialogTest, UncheckedStepsStayPendingAndFailuresLandOnTheKeyRow)
{
    // The exchange could not answer the permission probe.
    binance->permissions = {{QStringLiteral("status"), 1}, {QStringLiteral("message"), QStringLiteral("Timeout")}};
    open();
    EXPECT_EQ(statuses(), (QList<Status>{Status::success, Status::pending, Status::pending, Status::pending}));
    EXPECT_FALSE(dialog->passed());
    EXPECT_EQ(buttonLabel(dialog->actionButton()), QStringLiteral("retry_verification"));

    // A check that throws after the key passed: the key row carries its text.
    binance->passAll();
    binance->permissionFailure = QStringLiteral("socket closed");
    dialog->actionButton()->invokeTap();
    settle();
    EXPECT_EQ(statuses(), (QList<Status>{Status::error, Status::pending, Status::pending, Status::pending}));
    EXPECT_EQ(dialog->row(Step::keyStep)->tooltipMessage(), QStringLiteral("socket closed"));
    EXPECT_EQ(dialog->row(Step::spotStep)->findChild<CircularSpinner *>(), nullptr);

    // An error mark without a message explains the requirement.
    binance->permissionFailure.reset();
    binance->permissions = {{QStringLiteral("status"), 0},
                            {QStringLiteral("enableSpotAndMarginTrading"), true},
                            {QStringLiteral("enableFutures"), false},
                            {QStringLiteral("enableWithdrawals"), false}};
    dialog->actionButton()->invokeTap();
    settle();
    EXPECT_EQ(dialog->step(Step::futuresStep).status, Status::error);
    EXPECT_EQ(dialog->row(Step::futuresStep)->tooltipMessage(),
              QStringLiteral("Futures trading permission is not enabled"));
}

TEST_F(AccountApiVerifyDialogTest, AUnifiedAccountRefusalAlsoOpensAnErrorAlert)
{
    binance->keyAnswer = {{QStringLiteral("status"), 1},
                          {QStringLiteral("message"), i18n(QStringLiteral("unsupported_unified_account"))}};
    open();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Unified account is not supported yet")});
    EXPECT_FALSE(dialog->finished()) << "the run waits for the alert";
    closeAlerts();
    EXPECT_TRUE(dialog->finished());
    EXPECT_EQ(closeWithTitleBar(), std::optional<bool>(false));
}

TEST_F(AccountApiVerifyDialogTest, ClosingDuringARunAnswersFalse)
{
    binance->holdAnswers();
    open();
    EXPECT_EQ(closeWithTitleBar(), std::optional<bool>(false));
    binance->releaseAnswers(); // the late answer changes nothing
    settle();
}
