#pragma once

#include "framework/app_error.h"

#include <QMap>
#include <QString>

// A call of HttpService that ended without a usable reply: a status outside
// 200 to 299 (kind badResponse, carrying the reply), a cancelled call, a
// failure that is not a network failure, or (kind outcomeUnknown) a request
// that changes state whose connection failed after its bytes may have reached
// the server. Other network failures never throw: they give statusCode 0.
//
// outcomeUnknown: the server may or may not have acted on the request (an
// order may exist). It is never sent again; the caller reconciles, e.g. by
// looking the order up by its client order id, and must not report a failure.
class HttpServiceError : public AppError {
public:
    enum class Kind { badResponse, cancel, other, outcomeUnknown };

    HttpServiceError(Kind kind, const QString &message, int statusCode = 0, QMap<QString, QString> headers = {},
                     QString body = {})
        : AppError(message),
          m_kind(kind),
          m_statusCode(statusCode),
          m_headers(std::move(headers)),
          m_body(std::move(body))
    {
    }

    Kind kind() const { return m_kind; }
    bool isOutcomeUnknown() const { return m_kind == Kind::outcomeUnknown; }
    int statusCode() const { return m_statusCode; }
    const QMap<QString, QString> &headers() const { return m_headers; }
    const QString &body() const { return m_body; }

private:
    Kind m_kind;
    int m_statusCode;
    QMap<QString, QString> m_headers;
    QString m_body;
};
