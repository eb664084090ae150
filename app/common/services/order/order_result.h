#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The outcome of every order operation. Operations never throw to their
// callers: a failure is a result whose requestId holds a kebab-case code (or,
// for socket submissions, the request id) and whose message is translated.
struct OrderResult {
    bool success = false;
    QString platform;
    std::optional<QString> requestId;
    std::optional<QString> message;
    std::optional<QVariantMap> raw;

    static OrderResult ok(const QString &platform, std::optional<QVariantMap> raw = std::nullopt,
                          std::optional<QString> requestId = std::nullopt,
                          std::optional<QString> message = std::nullopt);
    static OrderResult fail(const QString &message, const QString &platform, const QString &code,
                            std::optional<QVariantMap> raw = std::nullopt);

    // The failure code (requestId) of a failed result; "" otherwise.
    QString code() const { return success ? QString() : requestId.value_or(QString()); }
};
