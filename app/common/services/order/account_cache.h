#pragma once

#include "common/framework/reactive.h"

#include <QVariantMap>

#include <optional>

// The exchange accounts the user registered, as the account layer keeps them:
// string-keyed maps with "id", "name", "platform", "apiKey", "apiSecret",
// "apiPassphrase", "status" ("1" = active), "isDefault" ("1" = default) and
// "balance". Registered in the service locator as AccountCache by the account
// layer; readers treat an absent cache as holding no account.
class AccountCache {
public:
    virtual ~AccountCache() = default;

    // The observable list of account maps, in the user's order.
    virtual const RxList<QVariantMap> &apiAccounts() const = 0;

    // The account the user currently trades with, when the sign-in layer
    // knows one.
    virtual std::optional<QVariantMap> currentLoggedInAccount() const = 0;
};
