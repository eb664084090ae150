#pragma once

#include "common/services/order/secret_text.h"

// The API credentials of one exchange account, as the exchange services take
// them. Each part prints as "<redacted>".
struct ApiCredentials {
    SecretText apiKey;
    SecretText apiSecret;
    SecretText apiPassphrase; // empty when the exchange needs none
};
