#pragma once

#include "core/orders/contract/api_credentials.h"
#include "core/orders/contract/secret_text.h"

#include <QDebug>
#include <QString>
#include <QVariantMap>

// The credentials of one exchange account for one order operation. Transient:
// nothing keeps it beyond one submission or refresh. The key, secret and
// passphrase never print in clear.
struct OrderAccount {
    QString platform; // the account's exchange display name
    SecretText apiKey;
    SecretText apiSecret;
    SecretText apiPassphrase; // empty when the exchange needs none
    QString accountKey;       // the key the order service files the account's rows under

    // Built from an account map of the account cache: "platform", "apiKey",
    // "apiSecret" and "apiPassphrase", each trimmed ("" when missing).
    static OrderAccount fromAccountMap(const QVariantMap &account, const QString &accountKey);

    ApiCredentials credentials() const { return {apiKey, apiSecret, apiPassphrase, nullptr, accountKey}; }

    // "OrderAccount(platform=…, accountKey=…, apiKey=<redacted>, …)".
    QString toDebugString() const;
};

QDebug operator<<(QDebug debug, const OrderAccount &account);
