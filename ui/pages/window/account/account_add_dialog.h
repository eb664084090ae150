#pragma once

#include "framework/reactive.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/text_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class ButtonWidget;
class DialogRoute;
class InputWidget;
class QScrollArea;
class QVBoxLayout;
class SelectWidget;

// The dialog in which the user registers one exchange API account: remark,
// exchange, the machine's public address for the key whitelist, API key,
// secret and, where the platform table asks for one, passphrase. The key must
// pass the verification dialog; "Confirm" signs it in to the exchange and
// stores it as the current account. Nothing is stored unless the exchange
// sign-in succeeded.
class AccountAddDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 450;
    static constexpr int kRemarkMaxLength = 15;

    enum class VerifyButtonStatus { idle, verifying, success, failed };
    // Shows one alert (content and title are translation keys or plain text).
    using AlertSink = std::function<void(const QString &content, AppAlertType type, const QString &title)>;

    AccountAddDialog(DialogRoute *route, QString titleKey, QString initialPlatform, QWidget *parent = nullptr);

    // Asks the permission gate (offering the sign-in dialog), then shows the
    // dialog over the window of `context`; completes when it has closed.
    static QCoro::Task<> show(QWidget *context);
    // The dialog itself, without the gate.
    static QCoro::Task<> showDialog(QWidget *context, QString initialPlatform = {});

    static bool needsPassphrase(const QString &platform);
    // Whether an account of this exchange already has the name (names are
    // unique per exchange).
    static bool isNameTaken(const QString &platform, const QString &name);
    // The entry of the platform table with this value or name, else the first.
    static QString resolveDefaultPlatform(const QString &initialPlatform);

    TextController remark;
    TextController publicIp;
    TextController apiKey;
    TextController apiSecret;
    TextController apiPassphrase;
    Rx<VerifyButtonStatus> verifyStatus{VerifyButtonStatus::idle};
    Rx<bool> saving{false};
    Rx<bool> secretHidden{true};
    Rx<bool> passphraseHidden{true};
    Rx<QString> selectedPlatform;

    void setAlertSink(AlertSink sink) { m_alertSink = std::move(sink); }
    void selectPlatform(const QVariant &value);
    QCoro::Task<> verify();
    QCoro::Task<> save();
    void close();

    InputWidget *passphraseInput() const { return m_passphrase; }
    InputWidget *apiKeyInput() const { return m_apiKey; }
    ButtonWidget *verifyButton() const { return m_verify; }
    ButtonWidget *confirmButton() const { return m_confirm; }
    ButtonWidget *cancelButton() const { return m_cancel; }
    SelectWidget *platformSelect() const { return m_platformSelect; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    QWidget *buildBody();
    QWidget *buildApiPanel();
    InputWidget *buildSecretInput(const QString &titleKey, TextController *text, Rx<bool> &hidden);
    void rebuildPlatformSelect();
    void refreshVerifyButton();
    void refreshApiInputs();
    void refreshButtons();
    void markFailed();
    void fitHeight();
    void alert(const QString &content, AppAlertType type);
    QVariantMap platformEntry(const QString &value) const;
    QWidget *platformView(const QVariant &value) const;

    QPointer<DialogRoute> m_route;
    QWidget *m_card = nullptr;
    AlertSink m_alertSink;
    QList<QVariantMap> m_platforms;
    QVBoxLayout *m_bodyColumn = nullptr;
    QVBoxLayout *m_panelColumn = nullptr;
    QScrollArea *m_scroll = nullptr;
    SelectWidget *m_platformSelect = nullptr;
    InputWidget *m_apiKey = nullptr;
    InputWidget *m_apiSecret = nullptr;
    InputWidget *m_passphrase = nullptr;
    ButtonWidget *m_verify = nullptr;
    ButtonWidget *m_cancel = nullptr;
    ButtonWidget *m_confirm = nullptr;
    SubscriptionBag m_watchers;
};
