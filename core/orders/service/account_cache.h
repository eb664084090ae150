#pragma once

#include "framework/reactive.h"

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

    // Replaces the account map at `index` of apiAccounts() and notifies the
    // list's observers (exchange services store balances this way). A cache
    // that keeps no writable list ignores it.
    virtual void replaceApiAccount(qsizetype index, const QVariantMap &account)
    {
        Q_UNUSED(index);
        Q_UNUSED(account);
    }
};
