#include "core/accounts/api_key_verify_service.h"

#include "core/accounts/account_policy.h"

#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QDateTime>

#include <cmath>

using namespace std::chrono_literals;

namespace {

const QString kSpotFlag = QStringLiteral("enableSpotAndMarginTrading");
const QString kFuturesFlag = QStringLiteral("enableFutures");
const QString kWithdrawFlag = QStringLiteral("enableWithdrawals");

bool containsAnyKeyword(const QString &text, const QStringList &keywords)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const QString &keyword : keywords)
        if (!keyword.trimmed().isEmpty() && trimmed.contains(keyword.trimmed()))
            return true;
    return false;
}

bool containsAnyLower(const QString &text, std::initializer_list<const char *> words)
{
    const QString lower = text.toLower();
    for (const char *word : words)
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

QString localNowIso()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).toString(Qt::ISODateWithMs);
}

} // namespace

// ---- Checks ----------------------------------------------------------------

bool ApiKeyVerification::asBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    default: {
        const QString text = value.isNull() ? QString() : value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
    }
    }
}

std::optional<qint64> ApiKeyVerification::asInt(const QVariant &value)
{
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double)
        return std::isfinite(value.toDouble()) ? std::optional<qint64>(qint64(std::trunc(value.toDouble())))
                                               : std::nullopt;
    const QString text = value.isNull() ? QString() : value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

PermissionCheckResult ApiKeyVerification::uncheckedResult(const QString &message)
{
    PermissionCheckResult result;
    result.platformSupported = true;
    result.spotMessage = result.futuresMessage = result.withdrawalsMessage = message.trimmed();
    return result;
}

PermissionCheckResult ApiKeyVerification::resolvePermissionResultFromPayload(const QVariantMap &payload,
                                                                             const QString &futuresDefault,
                                                                             const QString &spotDefault)
{
    const QString message = payload.value(QStringLiteral("message")).toString().trimmed();
    const std::optional<qint64> status = asInt(payload.value(QStringLiteral("status")));
    if (status && *status != 0)
        return uncheckedResult(message.isEmpty() ? i18n(QStringLiteral("permission_check_failed")) : message);
    if (!payload.contains(kSpotFlag) && !payload.contains(kFuturesFlag) && !payload.contains(kWithdrawFlag))
        return uncheckedResult(message.isEmpty() ? i18n(QStringLiteral("permission_check_invalid_result")) : message);
    PermissionCheckResult result;
    result.platformSupported = result.spotChecked = result.futuresChecked = result.withdrawalsChecked = true;
    result.spotEnabled = asBool(payload.value(kSpotFlag));
    result.futuresEnabled = asBool(payload.value(kFuturesFlag));
    result.withdrawalsDisabled = !asBool(payload.value(kWithdrawFlag));
    if (!result.spotEnabled)
        result.spotMessage = message.isEmpty() ? spotDefault : message;
    if (!result.futuresEnabled)
        result.futuresMessage = message.isEmpty() ? futuresDefault : message;
    if (!result.withdrawalsDisabled)
        result.withdrawalsMessage = i18n(QStringLiteral("disable_withdrawal_permission_required"));
    return result;
}

QCoro::Task<QVariantMap> ApiKeyVerification::verifyApiKey(QString apiKey, QString apiPassphrase, QString apiSecret,
                                                          QString platform)
{
    TradePlatformService &service = TradePlatformRouter::getService(TradePlatform::normalizePlatformName(platform));
    co_return co_await service.verifyApiKey(SecretText(apiKey), SecretText(apiSecret), SecretText(apiPassphrase));
}

QCoro::Task<PermissionCheckResult> ApiKeyVerification::verifyPermissionSteps(QString apiKey, QString apiPassphrase,
                                                                             QString apiSecret, QString platform)
{
    const QString name = TradePlatform::normalizePlatformName(platform);
    const std::shared_ptr<const AccountPolicy> policy = AccountPolicies::of(name);
    if (!policy->checksKeyPermissions()) {
        PermissionCheckResult unsupported;
        unsupported.spotMessage = unsupported.futuresMessage = unsupported.withdrawalsMessage = i18n(
            QStringLiteral("platform_permission_verification_not_supported"));
        co_return unsupported;
    }
    ApiCredentials credentials{SecretText(apiKey), SecretText(apiSecret), SecretText(apiPassphrase), nullptr, {}};
    const QVariantMap payload = co_await TradePlatformRouter::getService(name).verifyApiPermissions(credentials);
    co_return resolvePermissionResultFromPayload(payload,
                                                 i18n(QStringLiteral("futures_trading_permission_not_enabled")),
                                                 i18n(policy->spotPermissionMissingTextKey()));
}

bool ApiKeyVerification::isPermissionMessage(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    if (containsAnyKeyword(text, {i18n(QStringLiteral("network_keyword")), i18n(QStringLiteral("timeout_keyword")),
                                  i18n(QStringLiteral("connection_failed_keyword")), QStringLiteral("网络"),
                                  QStringLiteral("超时"), QStringLiteral("连接失败")})
        || containsAnyLower(text, {"network", "timeout", "timed out", "connection", "socket", "dns", "unreachable"}))
        return false;
    if (containsAnyKeyword(text,
                           {i18n(QStringLiteral("permission_keyword")), i18n(QStringLiteral("no_permission_keyword")),
                            i18n(QStringLiteral("not_enabled_keyword")), QStringLiteral("权限"),
                            QStringLiteral("无权限"), QStringLiteral("未开启")}))
        return true;
    return containsAnyLower(text, {"permission", "not permitted", "no permission", "access denied"});
}

// ---- Watcher ---------------------------------------------------------------

QCoro::Task<> ApiKeyVerifyService::startStatusWatcher()
{
    m_statusTimer.startPeriodic(60s, [this] { runDetached(ignoreFailure(checkCurrentAccount())); });
    co_await checkCurrentAccount();
}

QCoro::Task<> ApiKeyVerifyService::checkCurrentAccount()
{
    if (m_checking)
        co_return;
    m_checking = true;
    const std::weak_ptr<int> alive = m_lifetime;
    try {
        const std::optional<ApiAccount> record = co_await ApiAccountService::to().getCurrentLoggedInAccountRecord();
        if (record && !alive.expired())
            co_await checkAccountPermission(*record);
    } catch (...) {
        if (alive.expired())
            co_return;
        m_checking = false;
        throw;
    }
    if (!alive.expired())
        m_checking = false;
}

QCoro::Task<> ApiKeyVerifyService::checkAccountPermission(ApiAccount record)
{
    const QString checkTime = localNowIso();
    const std::weak_ptr<int> alive = m_lifetime;
    std::optional<QString> message;
    std::optional<qint64> status;
    try {
        const PermissionCheckResult result = co_await ApiKeyVerification::verifyPermissionSteps(record.apiKey,
                                                                                                record.apiPassphrase,
                                                                                                record.apiSecret,
                                                                                                record.platform);
        QString picked;
        for (const QString &text : {result.spotMessage, result.futuresMessage, result.withdrawalsMessage}) {
            if (!text.trimmed().isEmpty()) {
                picked = text.trimmed();
                break;
            }
        }
        message = picked;
        if (result.usable())
            status = 1;
        else if (result.platformSupported && result.answered())
            status = 0; // the exchange states what the key may not do
        else if (result.platformSupported && ApiKeyVerification::isPermissionMessage(picked)
                 && picked != i18n(QStringLiteral("permission_check_failed"))
                 && picked != i18n(QStringLiteral("permission_check_invalid_result")))
            status = 0; // the exchange's own refusal names a permission
        // Anything else (no answer, unsupported platform) leaves the status.
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("[account][verify-failed] id=%1 platform=%2 name=%3 error=%4")
                       .arg(record.id)
                       .arg(record.platform, record.name, QString::fromUtf8(error.what())));
        message.reset();
        status.reset();
    }
    if (alive.expired())
        co_return;
    co_await updateVerifyInfo(checkTime, message, record.name, record.platform, status);
}

QCoro::Task<> ApiKeyVerifyService::updateVerifyInfo(QString checkTime, std::optional<QString> message, QString name,
                                                    QString platform, std::optional<qint64> status)
{
    co_await DatabaseService::to().updateApiAccountVerifyInfo(checkTime, message, name, platform, status);
    ApiAccountService::to().updateAccountVerifyInfoInCache(checkTime, message, name, platform, status);
}
