#pragma once

#include "core/accounts/api_account_service.h"
#include "framework/clock_driven_timer.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QVariantMap>

#include <memory>
#include <optional>

// What an API key is allowed to do. A key is usable when all seven flags hold.
struct PermissionCheckResult {
    bool platformSupported = false;
    bool spotEnabled = false;
    bool futuresEnabled = false;
    bool withdrawalsDisabled = false;
    bool spotChecked = false;
    bool futuresChecked = false;
    bool withdrawalsChecked = false;
    QString spotMessage;
    QString futuresMessage;
    QString withdrawalsMessage;

    bool usable() const
    {
        return platformSupported && spotEnabled && futuresEnabled && withdrawalsDisabled && spotChecked
               && futuresChecked && withdrawalsChecked;
    }
    // The exchange answered every step (some may be refused).
    bool answered() const { return spotChecked && futuresChecked && withdrawalsChecked; }
    bool operator==(const PermissionCheckResult &) const = default;
};

// The key checks of the account dialogs and of the status watcher. Platform
// names are matched in any letter case.
class ApiKeyVerification {
public:
    ApiKeyVerification() = delete;

    // The exchange's own answer: "status" 0 when the key works, else a
    // non-zero status and a "message".
    static QCoro::Task<QVariantMap> verifyApiKey(QString apiKey, QString apiPassphrase, QString apiSecret,
                                                 QString platform);
    static QCoro::Task<PermissionCheckResult> verifyPermissionSteps(QString apiKey, QString apiPassphrase,
                                                                    QString apiSecret, QString platform);
    static PermissionCheckResult resolvePermissionResultFromPayload(const QVariantMap &payload,
                                                                    const QString &futuresDefault,
                                                                    const QString &spotDefault);
    static PermissionCheckResult uncheckedResult(const QString &message);
    static bool asBool(const QVariant &value);
    static std::optional<qint64> asInt(const QVariant &value);
    // Whether a failure text speaks of a missing permission (and not of the network).
    static bool isPermissionMessage(const QString &text);
};

// Re-checks the current account's key every 60 s and stores the outcome in
// the table and the account cache. A check that cannot decide never changes
// the account's status.
class ApiKeyVerifyService : public Service, public Locatable<ApiKeyVerifyService>, public AccountKeyChecker {
public:
    // Completes after the first check.
    QCoro::Task<> startStatusWatcher();
    QCoro::Task<> checkCurrentAccount() override;
    void onClose() override { m_statusTimer.cancel(); }

private:
    QCoro::Task<> checkAccountPermission(ApiAccount record);
    QCoro::Task<> updateVerifyInfo(QString checkTime, std::optional<QString> message, QString name, QString platform,
                                   std::optional<qint64> status);

    ClockDrivenTimer m_statusTimer;
    bool m_checking = false;
    // Expires with the service: a check whose reads end after it (cancelled
    // as the application closes) stores nothing and touches nothing of it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
