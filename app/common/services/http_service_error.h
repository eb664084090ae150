#pragma once

#include "common/framework/app_error.h"

#include <QMap>
#include <QString>

// A call of HttpService that ended without a usable reply: a status outside
// 200 to 299 (kind badResponse, carrying the reply), a cancelled call, or a
// failure that is not a network failure. Network failures never throw: they
// give statusCode 0.
class HttpServiceError : public AppError {
public:
    enum class Kind { badResponse, cancel, other };

    HttpServiceError(Kind kind, const QString &message, int statusCode = 0, QMap<QString, QString> headers = {},
                     QString body = {})
        : AppError(message), m_kind(kind), m_statusCode(statusCode), m_headers(std::move(headers)), m_body(std::move(body))
    {
    }

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    const QMap<QString, QString> &headers() const { return m_headers; }
    const QString &body() const { return m_body; }

private:
    Kind m_kind;
    int m_statusCode;
    QMap<QString, QString> m_headers;
    QString m_body;
};
