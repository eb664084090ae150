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

    // The code of an order whose frame or request left but whose answer never
    // came: it may have been placed. Such an order is never sent again; it is
    // reconciled by its client order id ("requestId" and "clientOrderId" in raw).
    static QString outcomeUnknownCode() { return QStringLiteral("order-outcome-unknown"); }
    bool isOutcomeUnknown() const { return code() == outcomeUnknownCode(); }
    // Also true for an order that was found after such a silence
    // ("outcomeReconciled" in raw): either way the lists need a refresh.
    bool followsUnknownOutcome() const
    {
        return isOutcomeUnknown() || (success && raw && raw->value(QStringLiteral("outcomeReconciled")).toBool());
    }
    // The code of a request that never left because the order socket had no
    // address or no open stream: it may go another way (e.g. over REST).
    static QString socketNotReadyCode() { return QStringLiteral("order-socket-not-ready"); }
    bool isSocketNotReady() const { return code() == socketNotReadyCode(); }
};
