#pragma once

#include "core/orders/service/account_cache.h"
#include "core/storage/database_records.h"
#include "core/storage/switch_task_runner.h"
#include "framework/app_error.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QDateTime>
#include <QVariantMap>

#include <functional>
#include <optional>

// Checks the current account's API key and stores the result (the key
// verification service registers itself under this interface).
class AccountKeyChecker {
public:
    virtual ~AccountKeyChecker() = default;
    virtual QCoro::Task<> checkCurrentAccount() = 0;
};

// Keeps the user-data stream session in step with the account cache (the
// user-stream service registers itself under this interface).
class AccountStreamSync {
public:
    virtual ~AccountStreamSync() = default;
    virtual void syncNow() = 0;
    virtual QCoro::Task<> syncNowAsync() = 0;
};

// The three credentials of one account, in memory only.
struct PlainCredentials {
    QString apiKey;
    QString apiSecret;
    QString apiPassphrase;

    bool usable() const { return !apiKey.trimmed().isEmpty() && !apiSecret.trimmed().isEmpty(); }
};

// One task of an account switch. `titleKey` is a translation key;
// `description` starts as one and then holds "Done" or the short error text.
struct AccountSwitchTaskState {
    QString id;
    QString titleKey;
    QString description;
    SwitchTaskStatus status = SwitchTaskStatus::pending;

    AccountSwitchTaskState copyWith(QString newDescription, SwitchTaskStatus newStatus) const
    {
        return {id, titleKey, std::move(newDescription), newStatus};
    }
    bool operator==(const AccountSwitchTaskState &) const = default;
};

// The refusal of a switch's precheck; its message is the precheck's answer.
class ApiAccountSwitchPrecheckException : public AppError {
public:
    using AppError::AppError;
};

// The caller's check of the target account before a switch: a message
// refuses the switch, none or a blank text lets it go on.
using AccountSwitchPrecheck = std::function<QCoro::Task<std::optional<QString>>()>;

// The exchange accounts: the cache of account maps the rest of the terminal
// reads (current account first), and saving, renaming, deleting and
// switching accounts in the api_accounts table. Credentials are stored only
// encrypted; plain values live in the current account's map alone.
class ApiAccountService : public Service, public Locatable<ApiAccountService>, public AccountCache {
public:
    ApiAccountService() = default;

    const RxList<QVariantMap> &apiAccounts() const override { return m_accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override;

    QCoro::Task<> initAccountCache(bool verifyNow = true);
    // The current row of the table with its credentials decrypted.
    QCoro::Task<std::optional<ApiAccount>> getCurrentLoggedInAccountRecord();
    // The current account map, its credentials loaded from the table when the
    // cache lacks them.
    QCoro::Task<std::optional<QVariantMap>> ensureCurrentLoggedInCredentialsLoaded();
    // Whether the key equals the current account's key (no other account's).
    QCoro::Task<bool> isApiKeyExists(QString apiKey);

    QCoro::Task<> saveAccount(QString platform, QString name, QString apiKey, QString apiSecret, QString apiPassphrase);
    QCoro::Task<> saveAccountAndCache(QString platform, QString name, QString apiKey, QString apiSecret,
                                      QString apiPassphrase);
    QCoro::Task<> deleteAccount(QString name, QString platform);
    QCoro::Task<> updateAccountName(QString newName, QString oldName, QString platform);
    // Writes a key-check result into the cached map only; an absent message
    // or status leaves the cached one.
    void updateAccountVerifyInfoInCache(const QString &lastCheckedAt, const std::optional<QString> &message,
                                        const QString &name, const QString &platform,
                                        std::optional<qint64> status = std::nullopt);
    // Replaces the cached map with the same "id" (run-time keys such as
    // "balance"); false when the account is no longer cached.
    bool replaceAccountInCache(const QVariantMap &account);
    // The cache's writable side: exchange services store balances this way.
    void replaceApiAccount(qsizetype index, const QVariantMap &account) override;

    // Decrypts a stored row's credentials. Never fails: an unreadable row
    // gives empty credentials and a debug line.
    QCoro::Task<PlainCredentials> resolvePlainCredential(ApiAccount row);

    // Makes another account the current trading account under the
    // full-window mask (api_account_service_switch.cpp): six named tasks, the
    // first three must succeed. Completes after the mask has gone; throws the
    // failure of a task that must succeed. Blank names and a second call
    // while a switch runs do nothing.
    QCoro::Task<> loginAccountWithProgress(QString name, QString platform, AccountSwitchPrecheck precheck);
    static QList<AccountSwitchTaskState> buildAccountSwitchTasks();

    // The state of the running (or last) switch, for its progress card.
    Rx<bool> accountSwitching{false};
    Rx<QString> accountSwitchTarget;
    Rx<double> accountSwitchProgress{0.0};
    Rx<QString> accountSwitchCurrentItem;
    RxList<AccountSwitchTaskState> accountSwitchTasks;

    // Ordering and picking rules of the cache.
    static int toInt(const QVariant &value);
    static QDateTime toDateTime(const QVariant &value);
    static bool comesBefore(const QVariantMap &a, const QVariantMap &b);
    static std::optional<QVariantMap> pickCurrentAccountMap(const QList<QVariantMap> &accounts);
    static std::optional<ApiAccount> pickLoggedInAccountRecord(const QList<ApiAccount> &rows);

private:
    QCoro::Task<QList<ApiAccount>> readRows();
    QCoro::Task<> refreshSymbolsForActiveAccount();
    QCoro::Task<> followAccountChange();
    void replaceAndSort(int index, const QVariantMap &account);
    void startAccountSwitchFlow(const QString &label);
    QCoro::Task<bool> runAccountSwitchTask(std::function<QCoro::Task<>()> action, QString id, QString title,
                                           bool strict = true);
    void setAccountSwitchTaskState(const QString &description, const QString &id, SwitchTaskStatus status);
    void recalculateAccountSwitchProgress();
    void finishAccountSwitchFlow(const QString &message, bool success);
    QCoro::Task<> restoreCurrentAccount(std::optional<QVariantMap> previous);
    int indexOf(const QString &platform, const QString &name) const;

    RxList<QVariantMap> m_accounts;
    quint64 m_rebuildGeneration = 0;
};
