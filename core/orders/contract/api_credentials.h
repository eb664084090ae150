#pragma once

#include "core/orders/contract/secret_text.h"

#include <QString>

#include <memory>

struct HttpStatusProbe;

// The API credentials of one exchange account, as the exchange services take
// them. Each part prints as "<redacted>".
struct ApiCredentials {
    SecretText apiKey;
    SecretText apiSecret;
    SecretText apiPassphrase; // empty when the exchange needs none
    // The status probe of the refresh the call belongs to, if any. Exchange
    // services hand it to every HttpRequestOptions of the call, so that an
    // error status or a lost connection keeps the rows the refresh would
    // otherwise replace.
    std::shared_ptr<HttpStatusProbe> statusProbe;
    // The order service's key of the account ("" when the caller has none):
    // lets a fetch that asks only part of the account keep the rest of its rows.
    QString accountKey;
};
