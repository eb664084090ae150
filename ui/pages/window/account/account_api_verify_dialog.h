#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class ButtonWidget;
class DialogRoute;
class QVBoxLayout;
class VerifyStepRow;

// Checks an exchange API key before the add-account dialog may store it: the
// key itself, spot trading, futures trading and disabled withdrawals, each
// with its state on a row. Answers true when closed after every step passed.
class AccountApiVerifyDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 350;
    static constexpr int kHeight = 245;

    enum class VerifyStatus { pending, running, success, error };
    enum Step { keyStep, spotStep, futuresStep, withdrawalStep };
    struct StepState {
        VerifyStatus status = VerifyStatus::pending;
        QString message;
    };

    AccountApiVerifyDialog(DialogRoute *route, QString platform, QString apiKey, QString apiSecret,
                           QString apiPassphrase, QWidget *parent = nullptr);

    // Shows the dialog over the window of `context`; answers the passed flag
    // it closed with, none when it went away without closing itself.
    static QCoro::Task<std::optional<bool>> show(QWidget *context, QString apiKey, QString apiPassphrase,
                                                 QString apiSecret, QString platform);

    bool finished() const { return m_finished; }
    bool passed() const { return m_passed; }
    const StepState &step(Step step) const { return m_steps[step]; }
    VerifyStepRow *row(Step step) const { return m_rows[step]; }
    ButtonWidget *actionButton() const { return m_action; }

    // Starts a run: every mark and message cleared first.
    QCoro::Task<> runVerification();
    // Pops the dialog with the passed flag.
    void closeWithResult();

private:
    void setStep(Step step, VerifyStatus status, const QString &message);
    void finish(bool passed);
    void refreshActionButton();

    QPointer<DialogRoute> m_route;
    QString m_platform;
    QString m_apiKey;
    QString m_apiSecret;
    QString m_apiPassphrase;
    bool m_finished = false;
    bool m_passed = false;
    std::array<StepState, 4> m_steps;
    std::array<VerifyStepRow *, 4> m_rows{};
    QVBoxLayout *m_column = nullptr;
    ButtonWidget *m_action = nullptr;
};

// One step of the verification: its label and, on the right, its state mark
// (grey "Pending verification", a spinner, the success icon, or the error
// icon whose tooltip holds the step's message).
class VerifyStepRow : public QWidget {
    Q_OBJECT
public:
    VerifyStepRow(const QString &labelKey, QWidget *parent = nullptr);

    void setState(const AccountApiVerifyDialog::StepState &state);
    QWidget *mark() const { return m_mark; }
    // The tooltip text of an error mark; empty otherwise.
    QString tooltipMessage() const;

private:
    QWidget *m_mark = nullptr;
    class AppTooltip *m_tooltip = nullptr;
};
