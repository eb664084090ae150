#include "ui/pages/feedback/feedback_controller.h"

#include "core/accounts/session_token_source.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonObject>

#include <simdjson.h>

#include <climits>

FeedbackController::FeedbackController() : m_urlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
}

FeedbackController::~FeedbackController()
{
    *m_alive = false;
}

void FeedbackController::attachDialog(QWidget *dialog, std::function<void()> closeDialog)
{
    m_dialog = dialog;
    m_closeDialog = std::move(closeDialog);
}

void FeedbackController::onClose()
{
    *m_alive = false;
    m_closeDialog = nullptr;
    m_dialog = nullptr;
}

QVariantMap FeedbackController::tokenHeaders(const QString &token)
{
    const QString trimmed = token.trimmed();
    const QString bearer = trimmed.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive)
                               ? trimmed
                               : QStringLiteral("Bearer ") + trimmed;
    return {
        {QStringLiteral("Authorization"), bearer}, {QStringLiteral("X-Auth-Token"), trimmed},
        {QStringLiteral("x-auth-token"), trimmed}, {QStringLiteral("access-token"), trimmed},
        {QStringLiteral("token"), trimmed},
    };
}

QVariantMap FeedbackController::normalizeMap(const QJsonValue &value)
{
    return value.isObject() ? value.toObject().toVariantMap() : QVariantMap();
}

int FeedbackController::replyCode(const QByteArray &body)
{
    // Read from the raw reply: Qt's JSON reader turns 0.0 into the integer 0,
    // but only an integer code (or its text) means success.
    simdjson::dom::parser parser;
    simdjson::dom::object reply;
    if (parser.parse(simdjson::padded_string(body.constData(), size_t(body.size()))).get_object().get(reply))
        return -1;
    simdjson::dom::element code;
    if (reply["code"].get(code))
        return -1;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    std::string_view text;
    if (!code.get_int64().get(integer))
        return integer >= INT_MIN && integer <= INT_MAX ? int(integer) : -1;
    if (!code.get_uint64().get(unsignedInteger))
        return -1; // beyond any code the service sends
    if (!code.get_string().get(text)) {
        bool ok = false;
        const int parsed = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toInt(&ok);
        return ok ? parsed : -1;
    }
    return -1;
}

QString FeedbackController::resolveErrorMessage(const QString &errorText)
{
    const QString prefix = QStringLiteral("Exception: ");
    if (errorText.startsWith(prefix))
        return errorText.mid(prefix.size());
    if (!errorText.trimmed().isEmpty())
        return errorText;
    return i18n(QStringLiteral("feedback_submit_failed_retry_later"));
}

QCoro::Task<> FeedbackController::submit()
{
    const QString subjectText = subject.text().trimmed();
    const QString contentText = content.text().trimmed();
    const QString failedTitle = QStringLiteral("submit_failed");
    if (subjectText.isEmpty()) {
        alert(QStringLiteral("please_enter_feedback_subject"), AppAlertType::Warning, failedTitle);
        co_return;
    }
    if (contentText.isEmpty()) {
        alert(QStringLiteral("please_enter_feedback_content"), AppAlertType::Warning, failedTitle);
        co_return;
    }
    const SessionTokenSource *session = ServiceLocator::instance().find<SessionTokenSource>();
    const QString token = session ? session->sessionToken().trimmed() : QString();
    if (token.isEmpty()) {
        alert(QStringLiteral("login_before_submit_feedback"), AppAlertType::Warning, failedTitle);
        co_return;
    }
    submitting.set(true);
    const std::shared_ptr<bool> alive = m_alive;
    QString failure;
    try {
        HttpRequestOptions options;
        options.headers = tokenHeaders(token);
        options.data = QVariantMap{{QStringLiteral("subject"), subjectText}, {QStringLiteral("content"), contentText}};
        const QString url = VendorEndpoints::feedbackUrl();
        const HttpServiceResponse<QJsonValue> response = co_await HttpService::to().post(url, options);
        if (response.statusCode == 0)
            throw AppError(i18n(QStringLiteral("network_unavailable_retry_later")));
        const QVariantMap reply = normalizeMap(response.data.value_or(QJsonValue()));
        if (replyCode(response.body.toUtf8()) != 0) {
            const QVariant message = reply.value(QStringLiteral("msg"));
            throw AppError(message.isValid() && !message.isNull()
                               ? message.toString().trimmed()
                               : i18n(QStringLiteral("feedback_submit_failed_retry_later")));
        }
    } catch (const std::exception &error) {
        failure = resolveErrorMessage(QString::fromUtf8(error.what()));
    }
    // The dialog was closed while the request ran: its controller is gone, and
    // nothing else may be closed or alerted on its behalf.
    if (!*alive) {
        debugPrint(QStringLiteral("[Feedback] submission finished after its dialog closed: ")
                   + (failure.isEmpty() ? QStringLiteral("ok") : failure));
        co_return;
    }
    submitting.set(false);
    if (!failure.isEmpty()) {
        alert(failure, AppAlertType::Error, failedTitle);
        co_return;
    }
    subject.setText(QString());
    content.setText(QString());
    if (const std::function<void()> close = m_closeDialog)
        close();
    alert(QStringLiteral("feedback_submitted"), AppAlertType::Success, QStringLiteral("submit_success"));
}

void FeedbackController::openOfficialWebsite()
{
    runDetached(openExternalUrl(websiteUrl));
}

void FeedbackController::openSupportEmail()
{
    runDetached(openExternalUrl(QStringLiteral("mailto:") + supportEmail));
}

void FeedbackController::openTelegram()
{
    runDetached(openExternalUrl(telegramUrl));
}

QCoro::Task<> FeedbackController::openExternalUrl(QString address)
{
    // Opened by the desktop, never through a shell command.
    if (!m_urlOpener || !m_urlOpener(QUrl(address)))
        alert(QStringLiteral("unable_open_browser_link"), AppAlertType::Error, QStringLiteral("open_failed"));
    co_return;
}

void FeedbackController::alert(const QString &content, AppAlertType type, const QString &title)
{
    if (m_alertSink)
        m_alertSink(content, type, title);
    else
        showAlert(content, type, title);
}

void FeedbackController::showAlert(const QString &content, AppAlertType type, const QString &title)
{
    // Over the focused widget's window, else over this dialog's window (after a
    // successful submission the dialog is closing: the main window).
    QWidget *context = QApplication::focusWidget();
    if (!context && m_dialog && m_dialog->isVisible())
        context = m_dialog;
    AppAlertOptions options;
    options.title = title;
    runDetached(AppAlertDialog::show(context, content, type, options));
}
