#include "core/accounts/api_account_service.h"

#include "core/market/stream_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <algorithm>

namespace {

const QString kId = QStringLiteral("id");
const QString kPlatform = QStringLiteral("platform");
const QString kName = QStringLiteral("name");
const QString kStatus = QStringLiteral("status");
const QString kIsDefault = QStringLiteral("isDefault");
const QString kLastCheckedAt = QStringLiteral("lastCheckedAt");
const QString kMessage = QStringLiteral("message");
const QString kApiKey = QStringLiteral("apiKey");
const QString kApiSecret = QStringLiteral("apiSecret");
const QString kApiPassphrase = QStringLiteral("apiPassphrase");
const QString kUpdatedAt = QStringLiteral("updatedAt");

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs());
}

// "<tag> id=1 platform=<platform> name=main[ error=...]": never a credential.
void debugAccount(const QString &tag, const QVariant &id, const QString &platform, const QString &name,
                  const QString &error = {})
{
    QString line = QStringLiteral("[account][%1] id=%2 platform=%3 name=%4").arg(tag, id.toString(), platform, name);
    if (!error.isEmpty())
        line += QStringLiteral(" error=") + error;
    debugPrint(line);
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QVariantMap accountMap(const ApiAccount &row, const PlainCredentials &credentials)
{
    const bool carriesCredentials = row.isDefault == 1 || row.status == 1;
    QVariantMap map;
    map.insert(kId, row.id);
    map.insert(kPlatform, row.platform);
    map.insert(kName, row.name);
    map.insert(kStatus, row.status);
    map.insert(kIsDefault, row.isDefault);
    map.insert(kLastCheckedAt, row.lastCheckedAt);
    map.insert(kMessage, row.message);
    map.insert(kApiKey, carriesCredentials ? credentials.apiKey : QString());
    map.insert(kApiSecret, carriesCredentials ? credentials.apiSecret : QString());
    map.insert(kApiPassphrase, carriesCredentials ? credentials.apiPassphrase : QString());
    map.insert(kUpdatedAt, row.updatedAt);
    return map;
}

bool complete(const QString &cipher, const QString &nonce, const QString &mac)
{
    return !cipher.trimmed().isEmpty() && !nonce.trimmed().isEmpty() && !mac.trimmed().isEmpty();
}

} // namespace

// ---- Ordering and picking ------------------------------------------------

int ApiAccountService::toInt(const QVariant &value)
{
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toInt();
    bool ok = false;
    const int parsed = value.toString().trimmed().toInt(&ok);
    return ok ? parsed : 0;
}

QDateTime ApiAccountService::toDateTime(const QVariant &value)
{
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? value.toDateTime() : epoch;
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
        bool ok = false;
        const qint64 ms = text.toLongLong(&ok);
        return ok ? QDateTime::fromMSecsSinceEpoch(ms) : epoch;
    }
    default:
        return epoch;
    }
}

bool ApiAccountService::comesBefore(const QVariantMap &a, const QVariantMap &b)
{
    const int defaultA = toInt(a.value(kIsDefault));
    const int defaultB = toInt(b.value(kIsDefault));
    if (defaultA != defaultB)
        return defaultA > defaultB;
    return toDateTime(a.value(kUpdatedAt)) > toDateTime(b.value(kUpdatedAt));
}

std::optional<QVariantMap> ApiAccountService::pickCurrentAccountMap(const QList<QVariantMap> &accounts)
{
    for (const QString &flag : {kIsDefault, kStatus}) {
        QList<QVariantMap> candidates;
        for (const QVariantMap &account : accounts)
            if (toInt(account.value(flag)) == 1)
                candidates << account;
        if (!candidates.isEmpty())
            return *std::min_element(candidates.begin(), candidates.end(), comesBefore);
    }
    return std::nullopt;
}

std::optional<ApiAccount> ApiAccountService::pickLoggedInAccountRecord(const QList<ApiAccount> &rows)
{
    auto newer = [](const ApiAccount &a, const ApiAccount &b) {
        if (a.isDefault != b.isDefault)
            return a.isDefault > b.isDefault;
        return a.updatedAt > b.updatedAt;
    };
    QList<ApiAccount> candidates;
    for (const ApiAccount &row : rows)
        if (row.isDefault == 1)
            candidates << row;
    if (candidates.isEmpty())
        for (const ApiAccount &row : rows)
            if (row.status == 1)
                candidates << row;
    if (candidates.isEmpty())
        return std::nullopt;
    return *std::min_element(candidates.begin(), candidates.end(), newer);
}

std::optional<QVariantMap> ApiAccountService::currentLoggedInAccount() const
{
    return pickCurrentAccountMap(m_accounts.value());
}

void ApiAccountService::replaceAndSort(int index, const QVariantMap &account)
{
    // One change for the listeners: the copy goes back and the order follows.
    m_accounts.mutate([&](QList<QVariantMap> &list) {
        list[index] = account;
        if (list.size() > 1)
            std::stable_sort(list.begin(), list.end(), comesBefore);
    });
}

int ApiAccountService::indexOf(const QString &platform, const QString &name) const
{
    const QList<QVariantMap> &list = m_accounts.value();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].value(kPlatform).toString() == platform && list[i].value(kName).toString() == name)
            return i;
    return -1;
}

bool ApiAccountService::replaceAccountInCache(const QVariantMap &account)
{
    const QList<QVariantMap> &list = m_accounts.value();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].value(kId) == account.value(kId)) {
            m_accounts.mutate([&](QList<QVariantMap> &items) { items[i] = account; });
            return true;
        }
    }
    return false;
}

void ApiAccountService::replaceApiAccount(qsizetype index, const QVariantMap &account)
{
    if (index >= 0 && index < m_accounts.value().size())
        m_accounts.mutate([&](QList<QVariantMap> &items) { items[index] = account; });
}

// ---- Credentials ---------------------------------------------------------

QCoro::Task<PlainCredentials> ApiAccountService::resolvePlainCredential(ApiAccount row)
{
    // The table layer stores plain rows encrypted as it reads them; a row
    // whose rewrite failed still carries its plain values.
    PlainCredentials plain{row.apiKey.trimmed(), row.apiSecret.trimmed(), row.apiPassphrase.trimmed()};
    if (plain.usable())
        co_return plain;
    if (!complete(row.apiKeyCipher, row.apiKeyNonce, row.apiKeyMac)
        || !complete(row.apiSecretCipher, row.apiSecretNonce, row.apiSecretMac))
        co_return PlainCredentials{};
    try {
        CredentialCipher &cipher = DatabaseService::to().cipher();
        PlainCredentials resolved;
        resolved.apiKey = co_await cipher.decrypt({row.apiKeyCipher, row.apiKeyNonce, row.apiKeyMac});
        resolved.apiSecret = co_await cipher.decrypt({row.apiSecretCipher, row.apiSecretNonce, row.apiSecretMac});
        if (complete(row.apiPassphraseCipher, row.apiPassphraseNonce, row.apiPassphraseMac))
            resolved.apiPassphrase = co_await cipher.decrypt(
                {row.apiPassphraseCipher, row.apiPassphraseNonce, row.apiPassphraseMac});
        co_return resolved;
    } catch (const std::exception &error) {
        debugAccount(QStringLiteral("credential-decrypt-failed"), row.id, row.platform, row.name, errorText(error));
    }
    co_return PlainCredentials{};
}

QCoro::Task<QList<ApiAccount>> ApiAccountService::readRows()
{
    QList<ApiAccount> rows = co_await DatabaseService::to().getApiAccounts();
    for (ApiAccount &row : rows) {
        const PlainCredentials credentials = co_await resolvePlainCredential(row);
        row.apiKey = credentials.apiKey;
        row.apiSecret = credentials.apiSecret;
        row.apiPassphrase = credentials.apiPassphrase;
    }
    co_return rows;
}

QCoro::Task<std::optional<ApiAccount>> ApiAccountService::getCurrentLoggedInAccountRecord()
{
    const QList<ApiAccount> rows = co_await readRows();
    co_return pickLoggedInAccountRecord(rows);
}

QCoro::Task<std::optional<QVariantMap>> ApiAccountService::ensureCurrentLoggedInCredentialsLoaded()
{
    std::optional<QVariantMap> current = currentLoggedInAccount();
    if (!current)
        co_return std::nullopt;
    if (!current->value(kApiKey).toString().trimmed().isEmpty()
        && !current->value(kApiSecret).toString().trimmed().isEmpty())
        co_return current;
    try {
        const std::optional<ApiAccount> row = co_await getCurrentLoggedInAccountRecord();
        if (!row)
            co_return current;
        const PlainCredentials bundle{row->apiKey.trimmed(), row->apiSecret.trimmed(), row->apiPassphrase.trimmed()};
        if (!bundle.usable())
            co_return current;
        QVariantMap hydrated = *current;
        hydrated.insert(kApiKey, bundle.apiKey);
        hydrated.insert(kApiSecret, bundle.apiSecret);
        hydrated.insert(kApiPassphrase, bundle.apiPassphrase);
        // Only the map of that row takes the credentials.
        const QList<QVariantMap> &list = m_accounts.value();
        for (int i = 0; i < list.size(); ++i) {
            if (toInt(list[i].value(kId)) == row->id) {
                QVariantMap updated = list[i];
                updated.insert(kApiKey, bundle.apiKey);
                updated.insert(kApiSecret, bundle.apiSecret);
                updated.insert(kApiPassphrase, bundle.apiPassphrase);
                m_accounts.mutate([&](QList<QVariantMap> &items) { items[i] = updated; });
                break;
            }
        }
        debugAccount(QStringLiteral("credential-hydrated"), row->id, row->platform, row->name);
        co_return hydrated;
    } catch (const std::exception &error) {
        debugAccount(QStringLiteral("credential-hydrate-failed"), current->value(kId),
                     current->value(kPlatform).toString(), current->value(kName).toString(), errorText(error));
    }
    co_return current;
}

QCoro::Task<bool> ApiAccountService::isApiKeyExists(QString apiKey)
{
    const QString key = apiKey.trimmed();
    if (key.isEmpty())
        co_return false;
    const std::optional<QVariantMap> current = currentLoggedInAccount();
    if (current && current->value(kApiKey).toString().trimmed() == key)
        co_return true;
    try {
        const std::optional<ApiAccount> row = co_await getCurrentLoggedInAccountRecord();
        co_return row && row->apiKey.trimmed() == key;
    } catch (const std::exception &error) {
        debugAccount(QStringLiteral("apikey-compare-failed"), current ? current->value(kId) : QVariant(),
                     current ? current->value(kPlatform).toString() : QString(),
                     current ? current->value(kName).toString() : QString(), errorText(error));
    }
    co_return false;
}

// ---- Cache and table ------------------------------------------------------

QCoro::Task<> ApiAccountService::initAccountCache(bool verifyNow)
{
    // Overlapping rebuilds: only the one started last writes the cache.
    const quint64 generation = ++m_rebuildGeneration;
    QList<ApiAccount> rows = co_await readRows();
    if (!rows.isEmpty()) {
        const std::optional<ApiAccount> current = pickLoggedInAccountRecord(rows);
        const auto defaults = std::count_if(rows.begin(), rows.end(),
                                            [](const ApiAccount &r) { return r.isDefault == 1; });
        if (current && (defaults != 1 || current->isDefault != 1)) {
            co_await DatabaseService::to().switchLoggedInApiAccount(current->name, current->platform);
            rows = co_await readRows();
        }
    }
    QList<QVariantMap> maps;
    for (const ApiAccount &row : rows)
        maps << accountMap(row, {row.apiKey, row.apiSecret, row.apiPassphrase});
    std::stable_sort(maps.begin(), maps.end(), comesBefore);
    if (generation != m_rebuildGeneration)
        co_return;
    m_accounts.set(std::move(maps));
    if (verifyNow)
        if (auto *checker = ServiceLocator::instance().find<AccountKeyChecker>())
            co_await checker->checkCurrentAccount();
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        co_await config->syncExchangePlatformWithAccount();
}

QCoro::Task<> ApiAccountService::saveAccount(QString platform, QString name, QString apiKey, QString apiSecret,
                                             QString apiPassphrase)
{
    // The table layer encrypts; a duplicate (platform, name) fails here.
    co_await DatabaseService::to().upsertApiAccount(platform, name, apiKey, apiSecret, apiPassphrase);
    co_await DatabaseService::to().switchLoggedInApiAccount(name, platform);
}

QCoro::Task<> ApiAccountService::refreshSymbolsForActiveAccount()
{
    ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        co_return;
    co_await config->syncExchangePlatformWithAccount();
    if (ServiceLocator::instance().isRegistered<StreamService>())
        co_await config->refreshSymbolsFromDatabase();
    else
        co_await ConfigService::getSymbolNavList();
}

QCoro::Task<> ApiAccountService::followAccountChange()
{
    co_await initAccountCache();
    if (ConfigService *config = ServiceLocator::instance().find<ConfigService>()) {
        co_await refreshSymbolsForActiveAccount();
        co_await config->syncSymbolsFromServer();
    }
}

QCoro::Task<> ApiAccountService::saveAccountAndCache(QString platform, QString name, QString apiKey, QString apiSecret,
                                                     QString apiPassphrase)
{
    co_await saveAccount(platform, name, apiKey, apiSecret, apiPassphrase);
    co_await followAccountChange();
    if (auto *streams = ServiceLocator::instance().find<AccountStreamSync>())
        streams->syncNow();
}

QCoro::Task<> ApiAccountService::deleteAccount(QString name, QString platform)
{
    co_await DatabaseService::to().deleteApiAccount(name, platform);
    co_await followAccountChange();
    if (auto *streams = ServiceLocator::instance().find<AccountStreamSync>())
        co_await streams->syncNowAsync();
}

QCoro::Task<> ApiAccountService::updateAccountName(QString newName, QString oldName, QString platform)
{
    const QString name = newName.trimmed();
    if (name.isEmpty() || name == oldName)
        co_return;
    co_await DatabaseService::to().updateApiAccountName(name, oldName, platform);
    const int index = indexOf(platform, oldName);
    if (index < 0)
        co_return;
    QVariantMap renamed = m_accounts.value()[index];
    renamed.insert(kName, name);
    renamed.insert(kUpdatedAt, now());
    replaceAndSort(index, renamed);
}

void ApiAccountService::updateAccountVerifyInfoInCache(const QString &lastCheckedAt,
                                                       const std::optional<QString> &message, const QString &name,
                                                       const QString &platform, std::optional<qint64> status)
{
    const int index = indexOf(platform, name);
    if (index < 0)
        return;
    QVariantMap checked = m_accounts.value()[index];
    checked.insert(kLastCheckedAt, lastCheckedAt);
    if (message)
        checked.insert(kMessage, *message);
    if (status)
        checked.insert(kStatus, *status);
    checked.insert(kUpdatedAt, now());
    replaceAndSort(index, checked);
}
