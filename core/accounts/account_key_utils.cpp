#include "core/accounts/account_key_utils.h"

#include <QRegularExpression>

namespace {

// "" for an absent or null value, else its text, trimmed.
QString text(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString().trimmed();
}

QString normalizePlatform(const QString &platform)
{
    return platform.trimmed().toUpper();
}

bool samePlatform(const QString &a, const QString &b)
{
    return normalizePlatform(a) == normalizePlatform(b);
}

QString firstNonEmpty(const QString &a, const QString &b)
{
    const QString trimmed = a.trimmed();
    return trimmed.isEmpty() ? b.trimmed() : trimmed;
}

struct AccountFields {
    QString id;
    QString platform;
    QString name;
};

AccountFields fieldsOf(const QVariantMap &account)
{
    const QVariant name = account.value(QStringLiteral("name"));
    return {
        text(account.value(QStringLiteral("id"))),
        text(account.value(QStringLiteral("platform"))),
        text(name.isValid() && !name.isNull() ? name : account.value(QStringLiteral("account"))),
    };
}

QString nameForm(const AccountFields &fields)
{
    if (fields.platform.isEmpty() && fields.name.isEmpty())
        return {};
    return fields.platform + QStringLiteral("::") + fields.name;
}

} // namespace

QString AccountKeyUtils::resolve(const std::optional<QVariantMap> &account)
{
    if (!account)
        return {};
    const AccountFields fields = fieldsOf(*account);
    if (!fields.id.isEmpty()) {
        return fields.platform.isEmpty() ? QStringLiteral("id:") + fields.id
                                         : fields.platform + QStringLiteral(":id:") + fields.id;
    }
    return nameForm(fields);
}

QString AccountKeyUtils::legacy(const QVariantMap &account)
{
    const AccountFields fields = fieldsOf(account);
    if (!fields.id.isEmpty())
        return QStringLiteral("id:") + fields.id;
    return nameForm(fields);
}

AccountKeyUtils::AccountKeyParts AccountKeyUtils::parse(const QString &key)
{
    static const QRegularExpression idForm(QStringLiteral("^([^:]+):id:(.+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bareIdForm(QStringLiteral("^id:(.+)$"), QRegularExpression::CaseInsensitiveOption);

    const QString trimmed = key.trimmed();
    if (const auto match = idForm.match(trimmed); match.hasMatch())
        return {normalizePlatform(match.captured(1)), match.captured(2).trimmed(), {}};
    if (const auto match = bareIdForm.match(trimmed); match.hasMatch())
        return {{}, match.captured(1).trimmed(), {}};
    // A name form needs a platform side: "::Main" fits no form.
    if (const qsizetype separator = trimmed.indexOf(QLatin1String("::")); separator > 0)
        return {normalizePlatform(trimmed.left(separator)), {}, trimmed.mid(separator + 2).trimmed()};
    return {};
}

bool AccountKeyUtils::keysReferToSameAccount(const QString &left, const QString &right, const QString &leftPlatformHint,
                                             const QString &rightPlatformHint)
{
    const QString leftKey = left.trimmed();
    const QString rightKey = right.trimmed();
    if (leftKey.isEmpty() || rightKey.isEmpty())
        return false;
    const AccountKeyParts l = parse(leftKey);
    const AccountKeyParts r = parse(rightKey);

    if (leftKey == rightKey) {
        // Equal name forms, or equal texts that fit no form.
        if (l.id.isEmpty())
            return true;
    } else if (l.id.isEmpty() || r.id.isEmpty()) {
        // An id form never matches a name form; names compare with letter case.
        return !l.name.isEmpty() && !r.name.isEmpty() && samePlatform(l.platform, r.platform) && l.name == r.name;
    } else if (l.id != r.id) {
        return false;
    }

    const QString leftPlatform = firstNonEmpty(l.platform, leftPlatformHint);
    const QString rightPlatform = firstNonEmpty(r.platform, rightPlatformHint);
    return leftPlatform.isEmpty() || rightPlatform.isEmpty() || samePlatform(leftPlatform, rightPlatform);
}

bool AccountKeyUtils::matchesAccount(const QVariantMap &account, const QString &key, const QString &platformHint)
{
    if (key.trimmed().isEmpty())
        return false;
    const QString accountPlatform = text(account.value(QStringLiteral("platform")));
    return keysReferToSameAccount(resolve(account), key, accountPlatform, platformHint)
           || keysReferToSameAccount(legacy(account), key, accountPlatform, platformHint);
}
