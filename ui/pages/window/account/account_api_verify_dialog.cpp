#include "ui/pages/window/account/account_api_verify_dialog.h"

#include "core/accounts/api_key_verify_service.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_tooltip.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/window/account/account_dialog_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QColor kSpinner = QColor::fromRgba(0xFFFF5714);
const QColor kPassed = QColor::fromRgba(0xFF5ECC89);
// The key's permissions are checked for every exchange of the platform table.
bool checksPermissions(const QString &platform)
{
    for (const QVariantMap &entry : TradePlatform::platformList())
        if (entry.value(QStringLiteral("name")).toString().toUpper() == platform.toUpper())
            return true;
    return false;
}

} // namespace

// ---- Row -----------------------------------------------------------------------

VerifyStepRow::VerifyStepRow(const QString &labelKey, QWidget *parent) : QWidget(parent)
{
    setFixedHeight(26);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    TextWidget::Options label;
    label.style = TextStyle{QColor::fromRgba(0xFFE0E0E0), 13, 400};
    label.maxLines = 1;
    label.softWrap = false;
    label.overflow = TextOverflow::Ellipsis;
    row->addWidget(new TextWidget(labelKey, label), 1, Qt::AlignVCenter);
    setState({});
}

void VerifyStepRow::setState(const AccountApiVerifyDialog::StepState &state)
{
    delete m_mark;
    m_tooltip = nullptr;
    using S = AccountApiVerifyDialog::VerifyStatus;
    switch (state.status) {
    case S::pending: {
        TextWidget::Options grey;
        grey.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), 12, 400};
        grey.softWrap = false;
        m_mark = new TextWidget(QStringLiteral("pending_verification"), grey);
        break;
    }
    case S::running:
        m_mark = new CircularSpinner(12, kSpinner, 1.6);
        break;
    case S::success:
        m_mark = IconWidget::svg(QStringLiteral("assets/svg/success_alert.svg"), IconWidget::Options::sized(16));
        break;
    case S::error:
        m_mark = IconWidget::svg(QStringLiteral("assets/svg/error_alert.svg"), IconWidget::Options::sized(16));
        m_tooltip = AppTooltip::attach(m_mark, state.message.trimmed().isEmpty() ? QStringLiteral("permission_not_met")
                                                                                 : state.message);
        break;
    }
    m_mark->setObjectName(QStringLiteral("verifyMark"));
    static_cast<QHBoxLayout *>(layout())->addWidget(m_mark, 0, Qt::AlignVCenter | Qt::AlignRight);
}

QString VerifyStepRow::tooltipMessage() const
{
    return m_tooltip ? m_tooltip->message() : QString();
}

// ---- Dialog --------------------------------------------------------------------

AccountApiVerifyDialog::AccountApiVerifyDialog(DialogRoute *route, QString platform, QString apiKey, QString apiSecret,
                                               QString apiPassphrase, QWidget *parent)
    : QWidget(parent),
      m_route(route),
      m_platform(std::move(platform)),
      m_apiKey(std::move(apiKey)),
      m_apiSecret(std::move(apiSecret)),
      m_apiPassphrase(std::move(apiPassphrase))
{
    auto *card = new AccountDialogCard(
        QStringLiteral("api_verify"),
        [self = QPointer(this)] {
            if (self)
                self->closeWithResult();
        },
        kWidth);
    card->setFixedHeight(kHeight);
    m_column = card->content();
    m_column->setContentsMargins(18, 12, 18, 16);
    m_column->setSpacing(4);
    const char *labels[] = {"verify_api_key", "spot_trading_permission", "futures_trading_permission",
                            "disable_withdrawal_permission"};
    for (int i = 0; i < 4; ++i) {
        m_rows[i] = new VerifyStepRow(QLatin1String(labels[i]));
        m_column->addWidget(m_rows[i]);
    }
    m_column->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card, 0, Qt::AlignCenter);
    refreshActionButton();
    runDetached(runVerification());
}

QCoro::Task<std::optional<bool>> AccountApiVerifyDialog::show(QWidget *context, QString apiKey, QString apiPassphrase,
                                                              QString apiSecret, QString platform)
{
    const auto builder = [=](DialogRoute *route) -> QWidget * {
        return new AccountApiVerifyDialog(route, platform, apiKey, apiSecret, apiPassphrase);
    };
    const std::optional<QVariant> result = co_await showOverlayDialog(false, builder, context);
    if (!result)
        co_return std::nullopt;
    co_return result->toBool();
}

void AccountApiVerifyDialog::setStep(Step step, VerifyStatus status, const QString &message)
{
    m_steps[step] = {status, message};
    m_rows[step]->setState(m_steps[step]);
}

void AccountApiVerifyDialog::finish(bool passed)
{
    m_finished = true;
    m_passed = passed;
    refreshActionButton();
}

void AccountApiVerifyDialog::refreshActionButton()
{
    // The old button may be running its own tap right now.
    if (m_action) {
        m_column->removeWidget(m_action);
        m_action->hide();
        m_action->deleteLater();
    }
    const QPointer<AccountApiVerifyDialog> self(this);
    if (!m_finished) {
        ButtonWidget::Options busy = dialogButtonOptions(34);
        busy.isEnabled = false;
        m_action = ButtonWidget::primary(QStringLiteral("verifying"), busy);
    } else if (m_passed) {
        ButtonWidget::Options finish = dialogButtonOptions(34);
        finish.backgroundColor = kPassed;
        finish.onTap = [self] {
            if (self)
                self->closeWithResult();
        };
        m_action = ButtonWidget::primary(QStringLiteral("finish_label"), finish);
    } else {
        ButtonWidget::Options retry = dialogButtonOptions(34);
        retry.onTap = [self] {
            if (self)
                runDetached(self->runVerification());
        };
        m_action = ButtonWidget::primary(QStringLiteral("retry_verification"), retry);
    }
    m_action->setObjectName(QStringLiteral("verifyAction"));
    m_column->addWidget(m_action);
}

void AccountApiVerifyDialog::closeWithResult()
{
    if (m_route)
        m_route->pop(m_passed);
    else
        DialogRoute::maybePop(this, m_passed);
}

QCoro::Task<> AccountApiVerifyDialog::runVerification()
{
    const QPointer<AccountApiVerifyDialog> self(this);
    m_finished = false;
    m_passed = false;
    refreshActionButton();
    setStep(keyStep, VerifyStatus::running, {});
    for (Step step : {spotStep, futuresStep, withdrawalStep})
        setStep(step, VerifyStatus::pending, {});

    const QString apiKey = m_apiKey;
    const QString passphrase = m_apiPassphrase;
    const QString secret = m_apiSecret;
    const QString platform = m_platform;
    try {
        const QVariantMap answer = co_await ApiKeyVerification::verifyApiKey(apiKey, passphrase, secret, platform);
        if (!self)
            co_return; // closed meanwhile: nothing left to show
        // Only a stated status 0 means the key works.
        if (ApiKeyVerification::asInt(answer.value(QStringLiteral("status"))) != std::optional<qint64>(0)) {
            const QString message = answer.value(QStringLiteral("message")).toString();
            setStep(keyStep, VerifyStatus::error, message);
            if (message == i18n(QStringLiteral("unsupported_unified_account"))) {
                AppAlertOptions options;
                co_await AppAlertDialog::show(this, message, AppAlertType::Error, options);
                if (!self)
                    co_return;
            }
            finish(false);
            co_return;
        }
        setStep(keyStep, VerifyStatus::success, {});
        const bool checked = checksPermissions(platform);
        for (Step step : {spotStep, futuresStep, withdrawalStep})
            setStep(step, checked ? VerifyStatus::running : VerifyStatus::pending, {});

        const PermissionCheckResult result = co_await ApiKeyVerification::verifyPermissionSteps(apiKey, passphrase,
                                                                                                secret, platform);
        if (!self)
            co_return;
        const auto show = [this](Step step, bool stepChecked, bool stepPassed, const QString &message) {
            if (stepChecked)
                setStep(step, stepPassed ? VerifyStatus::success : VerifyStatus::error, message);
            else
                setStep(step, VerifyStatus::pending, {});
        };
        show(spotStep, result.spotChecked, result.spotEnabled, result.spotMessage);
        show(futuresStep, result.futuresChecked, result.futuresEnabled, result.futuresMessage);
        show(withdrawalStep, result.withdrawalsChecked, result.withdrawalsDisabled, result.withdrawalsMessage);
        finish(result.answered() && result.spotEnabled && result.futuresEnabled && result.withdrawalsDisabled);
    } catch (...) {
        if (!self)
            co_return;
        setStep(keyStep, VerifyStatus::error, UnhandledErrors::describe(std::current_exception()));
        // No spinner outlives the run: steps it never answered are pending again.
        for (Step step : {spotStep, futuresStep, withdrawalStep})
            if (m_steps[step].status == VerifyStatus::running)
                setStep(step, VerifyStatus::pending, {});
        finish(false);
    }
}
