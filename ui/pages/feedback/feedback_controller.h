#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/text_controller.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

// The logic of one opened feedback dialog: the two inputs, the submission to
// the vendor service and the contact links. Each dialog registers its own
// controller under its own tag, so two dialogs never share one.
class FeedbackController : public Service {
public:
    static inline const QString websiteUrl = QStringLiteral("https://ombrix.app");
    static inline const QString supportEmail = QStringLiteral("support@ombrix.app");
    static inline const QString telegramUrl = QStringLiteral("https://t.me/ombrix_community");

    // Shows one alert (content and title are translation keys or plain text).
    using AlertSink = std::function<void(const QString &content, AppAlertType type, const QString &title)>;
    using UrlOpener = std::function<bool(const QUrl &)>;

    FeedbackController();
    ~FeedbackController() override;

    TextController subject;
    TextController content;
    Rx<bool> submitting{false};

    // The dialog this controller belongs to: alerts open over it, and a
    // successful submission closes it.
    void attachDialog(QWidget *dialog, std::function<void()> closeDialog);
    void setAlertSink(AlertSink sink) { m_alertSink = std::move(sink); }
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    QCoro::Task<> submit();
    void openOfficialWebsite();
    void openSupportEmail();
    void openTelegram();
    QCoro::Task<> openExternalUrl(QString address);
    void onClose() override;

    // The request headers that carry the session token.
    static QVariantMap tokenHeaders(const QString &token);
    // "code" of a reply body read as an integer: -1 when missing, fractional
    // or not a number.
    static int replyCode(const QByteArray &body);
    static QVariantMap normalizeMap(const QJsonValue &value);
    static QString resolveErrorMessage(const QString &errorText);

private:
    void alert(const QString &content, AppAlertType type, const QString &title);
    void showAlert(const QString &content, AppAlertType type, const QString &title);

    QPointer<QWidget> m_dialog;
    std::function<void()> m_closeDialog;
    AlertSink m_alertSink;
    UrlOpener m_urlOpener;
    // Lets a submission still running find out that its dialog is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
