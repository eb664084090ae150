#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Account keys: the texts by which mounts, chart tiles, the order service and
// the resource tree refer to an exchange account. Keys come in several forms
// written at different times:
//   "<platform>:id:<id>"  resolved key of an account with id and platform
//   "id:<id>"             legacy key (and resolved key without platform)
//   "<platform>::<name>"  key of an account without id
// so keys are always compared through keysReferToSameAccount or
// matchesAccount, never as plain text.
class AccountKeyUtils {
public:
    AccountKeyUtils() = delete;

    // The account's key: id form, bare id form, name form or "" (also for no
    // account). The name is the account's "name", or its "account" when
    // "name" is absent or null.
    static QString resolve(const std::optional<QVariantMap> &account);

    // The legacy key: "id:<id>" when the account has an id, else the name
    // form, else "".
    static QString legacy(const QVariantMap &account);

    // Whether the two keys name the same account. A hint stands in for the
    // platform of a key that carries none.
    static bool keysReferToSameAccount(const QString &left, const QString &right, const QString &leftPlatformHint = {},
                                       const QString &rightPlatformHint = {});

    // Whether `key` names the account, through either of its keys.
    static bool matchesAccount(const QVariantMap &account, const QString &key, const QString &platformHint = {});

private:
    struct AccountKeyParts {
        QString platform; // trimmed, upper-cased
        QString id;
        QString name;
    };

    static AccountKeyParts parse(const QString &key);
};
