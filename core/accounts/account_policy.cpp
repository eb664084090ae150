#include "core/accounts/account_policy.h"

#include <QHash>

namespace {

QHash<QString, std::shared_ptr<const AccountPolicy>> &table()
{
    static QHash<QString, std::shared_ptr<const AccountPolicy>> policies;
    return policies;
}

QString keyOf(const QString &platform)
{
    return platform.trimmed().toUpper();
}

} // namespace

std::shared_ptr<const AccountPolicy> AccountPolicies::install(const QString &platform,
                                                              std::shared_ptr<const AccountPolicy> policy)
{
    const QString key = keyOf(platform);
    std::shared_ptr<const AccountPolicy> previous = table().take(key);
    if (policy)
        table().insert(key, std::move(policy));
    return previous;
}

std::shared_ptr<const AccountPolicy> AccountPolicies::of(const QString &platform)
{
    if (const std::shared_ptr<const AccountPolicy> installed = table().value(keyOf(platform)))
        return installed;
    static const std::shared_ptr<const AccountPolicy> none = std::make_shared<AccountPolicy>();
    return none;
}
