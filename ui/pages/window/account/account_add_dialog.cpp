#include "ui/pages/window/account/account_add_dialog.h"

#include "core/accounts/api_account_service.h"
#include "core/accounts/auth_service.h"
#include "core/accounts/permission_service.h"
#include "core/i18n/translation.h"
#include "core/net/public_ip_lookup.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/shell/audio_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/popup_panel.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/window/account/account_api_verify_dialog.h"
#include "ui/pages/window/account/account_dialog_card.h"
#include "ui/pages/window/account/login_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kVerified = QColor::fromRgba(0xFF5ECC89);
const QColor kPanel = QColor::fromRgba(0xFF282828);

QString entryValue(const QVariantMap &entry)
{
    const QString value = entry.value(QStringLiteral("value")).toString();
    return value.isEmpty() ? entry.value(QStringLiteral("name")).toString() : value;
}

TextWidget *greyText(const QString &key, double size = 12)
{
    TextWidget::Options style;
    style.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), size, 400};
    return new TextWidget(key, style);
}

} // namespace

AccountAddDialog::AccountAddDialog(DialogRoute *route, QString titleKey, QString initialPlatform, QWidget *parent)
    : QWidget(parent), m_route(route), m_platforms(TradePlatform::platformList())
{
    selectedPlatform.set(resolveDefaultPlatform(initialPlatform));
    // Started without waiting; a failure leaves the field empty.
    runDetached([](QPointer<AccountAddDialog> self) -> QCoro::Task<> {
        const QString ip = co_await PublicIpLookup::fetch();
        if (self)
            self->publicIp.setText(ip);
    }(this));

    auto *card = new AccountDialogCard(
        titleKey,
        [self = QPointer(this)] {
            if (self)
                self->close();
        },
        kMaxWidth);
    QVBoxLayout *column = card->content();
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The kit's thin scroll bar over a transparent body.
    PopupPanel::showThrough(m_scroll, buildBody());
    column->addWidget(m_scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 12, 16, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    ButtonWidget::Options cancel = dialogButtonOptions(32, false);
    cancel.width = 96;
    m_cancel = ButtonWidget::secondary(
        QStringLiteral("cancel"),
        [self = QPointer(this)] {
            if (self)
                self->close();
        },
        cancel);
    ButtonWidget::Options confirm = dialogButtonOptions(32, false);
    confirm.width = 96;
    confirm.onTap = [self = QPointer(this)] {
        if (self)
            runDetached(self->save());
    };
    m_confirm = ButtonWidget::primary(QStringLiteral("confirm"), confirm);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    m_card = card;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card, 0, Qt::AlignCenter);

    m_watchers << verifyStatus.listen([this](const VerifyButtonStatus &) {
        refreshVerifyButton();
        refreshApiInputs();
    });
    m_watchers << saving.listen([this](const bool &) { refreshButtons(); });
    refreshVerifyButton();
    refreshApiInputs();
    fitHeight();
}

// At most 90 % of the window's height; the body scrolls beyond that.
void AccountAddDialog::fitHeight()
{
    const QScreen *screen = QApplication::primaryScreen();
    int available = screen ? screen->availableGeometry().height() : 900;
    if (m_route && m_route->height() > 0)
        available = m_route->height();
    // The body's height at the card's width: the notice wraps.
    QLayout *body = m_scroll->widget()->layout();
    body->activate();
    const int bodyHeight = body->hasHeightForWidth() ? body->totalHeightForWidth(kMaxWidth)
                                                     : body->totalSizeHint().height();
    const int wanted = WindowTitleBar::kHeight + bodyHeight + 16 + 44;
    m_card->setFixedHeight(std::min(wanted, int(available * 0.9)));
}

bool AccountAddDialog::needsPassphrase(const QString &platform)
{
    // By the table's own spelling of the name only.
    for (const QVariantMap &entry : TradePlatform::platformList())
        if (entry.value(QStringLiteral("name")).toString() == platform)
            return TradePlatform::requiresApiPassphrase(platform);
    return false;
}

QString AccountAddDialog::resolveDefaultPlatform(const QString &initialPlatform)
{
    const QList<QVariantMap> platforms = TradePlatform::platformList();
    const QString wanted = initialPlatform.trimmed();
    if (!wanted.isEmpty())
        for (const QVariantMap &entry : platforms)
            if (entry.value(QStringLiteral("value")).toString() == wanted
                || entry.value(QStringLiteral("name")).toString() == wanted)
                return wanted;
    return platforms.isEmpty() ? QString() : entryValue(platforms.first());
}

QCoro::Task<> AccountAddDialog::show(QWidget *context)
{
    const QPointer<QWidget> screen(context);
    PermissionRemedy requestLogin = [screen]() -> QCoro::Task<bool> {
        if (screen)
            co_await LoginDialog::show(screen);
        const AuthService *auth = ServiceLocator::instance().find<AuthService>();
        co_return auth && auth->isLoggedIn();
    };
    bool allowed = false;
    if (auto *gate = ServiceLocator::instance().find<PermissionService>())
        allowed = co_await gate->ensure(context, PermissionFeature::addTradingAccount, std::move(requestLogin));
    if (allowed && screen)
        co_await showDialog(screen);
}

QCoro::Task<> AccountAddDialog::showDialog(QWidget *context, QString initialPlatform)
{
    const auto builder = [initialPlatform](DialogRoute *route) -> QWidget * {
        return new AccountAddDialog(route, QStringLiteral("add_account"), initialPlatform);
    };
    co_await showOverlayDialog(false, builder, context);
}

void AccountAddDialog::close()
{
    if (m_route)
        m_route->pop();
}

QVariantMap AccountAddDialog::platformEntry(const QString &value) const
{
    for (const QVariantMap &entry : m_platforms)
        if (entryValue(entry) == value)
            return entry;
    return {};
}

// An exchange as the select shows it: its 16 px logo (a grey globe without
// one) and its name; a value outside the table shows as it stands.
QWidget *AccountAddDialog::platformView(const QVariant &value) const
{
    const QString text = value.toString();
    auto *view = new QWidget;
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (text.isEmpty()) {
        row->addWidget(greyText(QStringLiteral("please_select_label")));
        return view;
    }
    const QVariantMap entry = platformEntry(text);
    if (!entry.isEmpty()) {
        const QString logo = entry.value(QStringLiteral("logo")).toString();
        row->addWidget(IconWidget::svg(logo.isEmpty() ? QStringLiteral("assets/svg/globe.svg") : logo,
                                       IconWidget::Options::sized(16)));
    }
    TextWidget::Options style;
    style.style = TextStyle{QColor::fromRgba(0xFFE0E0E0), 13, 400};
    style.softWrap = false;
    row->addWidget(new TextWidget(entry.isEmpty() ? text : entry.value(QStringLiteral("name")).toString(), style));
    row->addStretch(1);
    return view;
}

QWidget *AccountAddDialog::buildBody()
{
    auto *body = new QWidget;
    m_bodyColumn = new QVBoxLayout(body);
    m_bodyColumn->setContentsMargins(16, 14, 16, 4);
    m_bodyColumn->setSpacing(12);

    m_bodyColumn->addWidget(titledInput(QStringLiteral("remark_name_required"), &remark));

    rebuildPlatformSelect();

    m_bodyColumn->addWidget(titledInput(QStringLiteral("local_ip"), &publicIp));

    auto *infoLine = new QHBoxLayout;
    TextWidget::Options heading;
    heading.style = TextStyle{QColor::fromRgba(0xFFE0E0E0), 13, 500};
    heading.softWrap = false;
    infoLine->addWidget(new TextWidget(QStringLiteral("api_info"), heading));
    infoLine->addStretch(1);
    infoLine->addWidget(greyText(QStringLiteral("how_to_get_api_key")));
    m_bodyColumn->addLayout(infoLine);
    m_bodyColumn->addWidget(buildApiPanel());
    return body;
}

void AccountAddDialog::rebuildPlatformSelect()
{
    SelectWidget::Options options;
    options.label = QStringLiteral("trading_platform");
    options.value = selectedPlatform().isEmpty() ? QVariant() : QVariant(selectedPlatform());
    options.placeholder = QStringLiteral("please_select_label");
    options.height = 36;
    options.fontSize = 13;
    for (const QVariantMap &entry : m_platforms) {
        const QString value = entryValue(entry);
        options.items.append(
            {value, entry.value(QStringLiteral("name")).toString(), [this, value] { return platformView(value); }});
    }
    options.selectedBuilder = [this](const QVariant &value) { return platformView(value); };
    options.onChanged = [self = QPointer(this)](const QVariant &value) {
        if (self)
            self->selectPlatform(value);
    };
    auto *select = new SelectWidget(options);
    select->setObjectName(QStringLiteral("platformSelect"));
    if (m_platformSelect) {
        delete m_bodyColumn->replaceWidget(m_platformSelect, select); // the old widget's item is ours
        m_platformSelect->deleteLater();
    } else {
        m_bodyColumn->addWidget(select);
    }
    m_platformSelect = select;
}

InputWidget *AccountAddDialog::buildSecretInput(const QString &titleKey, TextController *text, Rx<bool> &hidden)
{
    QWidget *toggle = buildSecretVisibilityToggle([&hidden] { hidden.set(!hidden()); });
    InputWidget::Options options;
    options.controller = text;
    options.title = titleKey;
    options.obscureText = true;
    options.suffix = toggle;
    auto *input = new InputWidget(InputWidgetType::TextBorder, options);
    bindSecretVisibility(input, toggle, hidden, m_watchers);
    return input;
}

QWidget *AccountAddDialog::buildApiPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("apiPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#apiPanel { background: %1; border-radius: 6px; }").arg(kPanel.name()));
    m_panelColumn = new QVBoxLayout(panel);
    m_panelColumn->setContentsMargins(12, 12, 12, 12);
    m_panelColumn->setSpacing(10);

    m_apiKey = titledInput(QStringLiteral("api_key_label"), &apiKey);
    m_panelColumn->addWidget(m_apiKey);
    m_apiSecret = buildSecretInput(QStringLiteral("api_secret_label"), &apiSecret, secretHidden);
    m_panelColumn->addWidget(m_apiSecret);
    m_passphrase = buildSecretInput(QStringLiteral("api_passphrase_label"), &apiPassphrase, passphraseHidden);
    m_passphrase->setVisible(needsPassphrase(selectedPlatform()));
    m_panelColumn->addWidget(m_passphrase);
    // The verify button goes here (refreshVerifyButton).
    TextWidget::Options label;
    label.style = TextStyle{QColor::fromRgba(AppColors::text), 12, 500};
    m_panelColumn->addWidget(new TextWidget(QStringLiteral("remark_with_colon"), label));
    TextWidget::Options notice;
    notice.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), 12, 400};
    notice.height = 1.35;
    m_panelColumn->addWidget(new TextWidget(QStringLiteral("account_api_notice"), notice));
    return panel;
}

void AccountAddDialog::refreshVerifyButton()
{
    QString label = QStringLiteral("verify_label");
    switch (verifyStatus()) {
    case VerifyButtonStatus::success:
        label = QStringLiteral("verified_label");
        break;
    case VerifyButtonStatus::verifying:
        label = QStringLiteral("verifying");
        break;
    case VerifyButtonStatus::failed:
        label = QStringLiteral("reverify_label");
        break;
    case VerifyButtonStatus::idle:
        break;
    }
    const bool verified = verifyStatus() == VerifyButtonStatus::success;
    ButtonWidget::Options options = dialogButtonOptions(34);
    options.isEnabled = verifyStatus() == VerifyButtonStatus::idle || verifyStatus() == VerifyButtonStatus::failed;
    options.onTap = [self = QPointer(this)] {
        if (self)
            runDetached(self->verify());
    };
    if (verified) {
        options.backgroundColor = QColor(Qt::transparent);
        options.shadows = QList<BoxShadow>{};
        options.border = true;
        options.borderColor = kVerified;
        options.textColor = kVerified;
        options.showDisabledOverlay = false;
    }
    auto *button = ButtonWidget::primary(label, options);
    button->setObjectName(QStringLiteral("verifyButton"));
    const int index = m_verify ? m_panelColumn->indexOf(m_verify) : m_panelColumn->indexOf(m_passphrase) + 1;
    // The old button may be running its own tap right now.
    if (m_verify) {
        m_panelColumn->removeWidget(m_verify);
        m_verify->hide();
        m_verify->deleteLater();
    }
    m_panelColumn->insertWidget(index, button);
    m_verify = button;
}

void AccountAddDialog::refreshApiInputs()
{
    // A verified key is fixed until the exchange changes.
    const bool readOnly = verifyStatus() == VerifyButtonStatus::success;
    for (InputWidget *input : {m_apiKey, m_apiSecret, m_passphrase})
        if (input->lineEdit())
            input->lineEdit()->setReadOnly(readOnly);
}

void AccountAddDialog::refreshButtons()
{
    m_cancel->setEnabledState(!saving());
    m_confirm->setLoading(saving());
}

void AccountAddDialog::selectPlatform(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return;
    selectedPlatform.set(value.toString());
    apiKey.setText(QString());
    apiSecret.setText(QString());
    apiPassphrase.setText(QString());
    secretHidden.set(true);
    passphraseHidden.set(true);
    verifyStatus.set(VerifyButtonStatus::idle);
    m_passphrase->setVisible(needsPassphrase(selectedPlatform()));
    rebuildPlatformSelect();
    fitHeight();
}

void AccountAddDialog::alert(const QString &content, AppAlertType type)
{
    if (m_alertSink)
        m_alertSink(content, type, QString());
    else
        showAccountAlert(this, content, type, QString());
}

void AccountAddDialog::markFailed()
{
    if (verifyStatus() != VerifyButtonStatus::success)
        verifyStatus.set(VerifyButtonStatus::failed);
}

QCoro::Task<> AccountAddDialog::verify()
{
    const VerifyButtonStatus status = verifyStatus();
    if (status == VerifyButtonStatus::verifying || status == VerifyButtonStatus::success)
        co_return;
    const QString platform = selectedPlatform();
    const QString key = apiKey.text().trimmed();
    const QString secret = apiSecret.text().trimmed();
    const QString passphrase = apiPassphrase.text().trimmed();
    if (platform.isEmpty()) {
        alert(QStringLiteral("please_select_trading_platform"), AppAlertType::Warning);
        co_return;
    }
    if (key.isEmpty() || secret.isEmpty()) {
        alert(QStringLiteral("please_enter_complete_api_key_and_secret"), AppAlertType::Warning);
        co_return;
    }
    if (needsPassphrase(platform) && passphrase.isEmpty()) {
        alert(QStringLiteral("please_enter_api_passphrase"), AppAlertType::Warning);
        co_return;
    }
    verifyStatus.set(VerifyButtonStatus::verifying);
    const QPointer<AccountAddDialog> self(this);
    const std::optional<bool> passed = co_await AccountApiVerifyDialog::show(this, key, passphrase, secret, platform);
    if (self)
        verifyStatus.set(passed.value_or(false) ? VerifyButtonStatus::success : VerifyButtonStatus::failed);
}

bool AccountAddDialog::isNameTaken(const QString &platform, const QString &name)
{
    const auto *accounts = ServiceLocator::instance().find<ApiAccountService>();
    if (!accounts)
        return false;
    for (const QVariantMap &account : accounts->apiAccounts().value())
        if (account.value(QStringLiteral("platform")).toString().compare(platform, Qt::CaseInsensitive) == 0
            && account.value(QStringLiteral("name")).toString().trimmed() == name.trimmed())
            return true;
    return false;
}

QCoro::Task<> AccountAddDialog::save()
{
    const QString platform = selectedPlatform();
    const QString name = remark.text().trimmed();
    const QString key = apiKey.text().trimmed();
    const QString secret = apiSecret.text().trimmed();
    const QString passphrase = apiPassphrase.text().trimmed();
    QString refusal;
    if (name.isEmpty())
        refusal = QStringLiteral("please_enter_account_remark");
    else if (name.size() > kRemarkMaxLength)
        refusal = QStringLiteral("remark_too_long_max_15");
    else if (key.isEmpty() || secret.isEmpty())
        refusal = QStringLiteral("please_enter_complete_api_key_and_secret");
    else if (needsPassphrase(platform) && passphrase.isEmpty())
        refusal = QStringLiteral("please_enter_api_passphrase");
    if (!refusal.isEmpty()) {
        markFailed();
        alert(refusal, AppAlertType::Warning);
        co_return;
    }
    if (verifyStatus() != VerifyButtonStatus::success) {
        alert(QStringLiteral("please_verify_api_key_first"), AppAlertType::Warning);
        co_return;
    }

    // Checked before the exchange sign-in: the store would refuse the name
    // only afterwards, with the database's own words.
    if (isNameTaken(platform, name)) {
        markFailed();
        alert(QStringLiteral("account_name_taken"), AppAlertType::Warning);
        co_return;
    }
    const QPointer<AccountAddDialog> self(this);
    const bool exists = co_await ApiAccountService::to().isApiKeyExists(key);
    if (!self)
        co_return;
    if (exists) {
        markFailed();
        alert(QStringLiteral("api_key_already_exists"), AppAlertType::Warning);
        co_return;
    }
    if (saving())
        co_return;
    saving.set(true);
    std::optional<QString> failure;
    try {
        const QVariantMap account{{QStringLiteral("platform"), platform},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("apiKey"), key},
                                  {QStringLiteral("apiSecret"), secret},
                                  {QStringLiteral("apiPassphrase"), passphrase}};
        const bool signedIn = co_await TradePlatformRouter::getService(platform).loginHandle(account);
        if (!self)
            co_return; // closed meanwhile: nothing is stored
        if (signedIn) {
            co_await ApiAccountService::to().saveAccountAndCache(platform, name, key, secret, passphrase);
            if (!self)
                co_return;
            verifyStatus.set(VerifyButtonStatus::success);
            if (auto *audio = ServiceLocator::instance().find<AudioService>())
                audio->playLoginSuccess();
            saving.set(false);
            close();
            co_return;
        }
        markFailed();
        alert(QStringLiteral("account_connection_failed_check_permission_or_network"), AppAlertType::Error);
    } catch (...) {
        failure = UnhandledErrors::describe(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        markFailed();
        alert(i18n(QStringLiteral("save_failed_with_error"), {{QStringLiteral("error"), *failure}}),
              AppAlertType::Error);
    }
    saving.set(false);
}
