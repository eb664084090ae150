#include "core/net/exchange_refusal.h"

#include "core/net/http_service_error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

// A code of all zeros is the success code some exchanges send ("0", "00000").
bool isErrorCode(const QString &code)
{
    return !code.isEmpty() && code.count(QLatin1Char('0')) != code.size();
}

QString codeText(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString().trimmed();
}

} // namespace

ExchangeRefusalError::ExchangeRefusalError(ExchangeRefusal refusal)
    : std::runtime_error(QStringLiteral("refused (%1: %2)").arg(refusal.code, refusal.message).toStdString()),
      m_refusal(std::move(refusal))
{
}

std::optional<ExchangeRefusal> ExchangeRefusal::of(int status, const QString &body)
{
    if (status < 400 || status > 499 || status == 408 || status == 418 || status == 429)
        return std::nullopt;
    const QJsonObject reply = QJsonDocument::fromJson(body.toUtf8()).object();
    const QString code = codeText(reply.value(QLatin1String("code")));
    if (!isErrorCode(code))
        return std::nullopt;
    QString message = reply.value(QLatin1String("msg")).toString();
    if (message.isEmpty())
        message = reply.value(QLatin1String("message")).toString();
    return ExchangeRefusal{status, code, message.trimmed()};
}

std::optional<ExchangeRefusal> ExchangeRefusal::of(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &http) {
        if (http.kind() == HttpServiceError::Kind::badResponse)
            return of(http.statusCode(), http.body());
    } catch (const ExchangeRefusalError &refused) {
        return refused.refusal();
    } catch (...) {
    }
    return std::nullopt;
}
