#include "core/accounts/permission_service.h"

#include "core/accounts/account_screens.h"
#include "core/accounts/api_account_service.h"
#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/account_cache.h"

namespace {

QString textOf(const QVariantMap &account, const char *key)
{
    return account.value(QLatin1String(key)).toString().trimmed();
}

// An absent or null status counts as 1, and so does one that is no integer.
int statusOf(const QVariantMap &account)
{
    const QVariant status = account.value(QStringLiteral("status"));
    if (status.isNull())
        return 1;
    bool ok = false;
    const int value = status.toString().trimmed().toInt(&ok);
    return ok ? value : 1;
}

} // namespace

bool PermissionService::isLoggedIn() const
{
    const AuthService *auth = ServiceLocator::instance().find<AuthService>();
    return auth && auth->isLoggedIn();
}

bool PermissionService::needsTradingAccount(PermissionFeature feature)
{
    return feature == PermissionFeature::transaction || feature == PermissionFeature::createOrder
           || feature == PermissionFeature::blueprintMount;
}

bool PermissionService::requiresApiPassphrase(const QString &platform)
{
    return TradePlatform::requiresApiPassphrase(platform);
}

PermissionDecision PermissionService::validateTradingAccount(const std::optional<QVariantMap> &account)
{
    if (!account)
        return PermissionDecision::deny(PermissionDeniedAction::addTradingAccount,
                                        i18n(QStringLiteral("no_available_accounts")));
    const QString message = textOf(*account, "message");
    if (!message.isEmpty())
        return PermissionDecision::deny(PermissionDeniedAction::fixTradingAccount,
                                        i18n(QStringLiteral("no_available_accounts_with_detail"),
                                             {{QStringLiteral("detail"), message}}));
    const bool missingCredentials = textOf(*account, "apiKey").isEmpty() || textOf(*account, "apiSecret").isEmpty()
                                    || (requiresApiPassphrase(textOf(*account, "platform"))
                                        && textOf(*account, "apiPassphrase").isEmpty());
    if (statusOf(*account) != 0 && !missingCredentials)
        return PermissionDecision::allow();
    return PermissionDecision::deny(PermissionDeniedAction::fixTradingAccount,
                                    i18n(missingCredentials ? QStringLiteral("current_account_missing_api_credentials")
                                                            : QStringLiteral("no_available_accounts")));
}

std::optional<QVariantMap> PermissionService::currentTradingAccount() const
{
    const AccountCache *cache = ServiceLocator::instance().find<AccountCache>();
    return cache ? cache->currentLoggedInAccount() : std::nullopt;
}

bool PermissionService::hasValidTradingAccount() const
{
    return validateTradingAccount(currentTradingAccount()).allowed;
}

PermissionDecision PermissionService::check(PermissionFeature feature, const std::optional<QVariantMap> &account) const
{
    if (!isLoggedIn())
        return PermissionDecision::deny(PermissionDeniedAction::login,
                                        i18n(QStringLiteral("permission_login_required")));
    if (needsTradingAccount(feature))
        return validateTradingAccount(account ? account : currentTradingAccount());
    return PermissionDecision::allow();
}

QCoro::Task<PermissionDecision> PermissionService::checkReady(PermissionFeature feature) const
{
    std::optional<QVariantMap> account;
    if (needsTradingAccount(feature))
        if (auto *accounts = ServiceLocator::instance().find<ApiAccountService>())
            account = co_await accounts->ensureCurrentLoggedInCredentialsLoaded();
    co_return check(feature, account);
}

// One remedy: none is run unless the decision asks for it. Gives the new
// decision, or none when the call must end without a dialog.
QCoro::Task<std::optional<PermissionDecision>> PermissionService::applyRemedy(QPointer<QObject> context,
                                                                              PermissionFeature feature,
                                                                              PermissionDecision decision,
                                                                              PermissionDeniedAction remedied,
                                                                              const PermissionRemedy &remedy) const
{
    if (decision.action != remedied || !remedy)
        co_return decision;
    const bool helped = co_await remedy();
    if (!helped || context.isNull())
        co_return std::nullopt;
    co_return co_await checkReady(feature);
}

QCoro::Task<bool> PermissionService::ensure(QObject *context, PermissionFeature feature, PermissionRemedy requestLogin,
                                            PermissionRemedy requestTradingAccount)
{
    const QPointer<QObject> screen(context);
    std::optional<PermissionDecision> decision = co_await checkReady(feature);
    if (decision->allowed)
        co_return true;
    // A user who signs in through the first remedy and then lacks an account
    // is offered the second one in the same call.
    decision = co_await applyRemedy(screen, feature, *decision, PermissionDeniedAction::login, requestLogin);
    if (!decision)
        co_return false;
    if (decision->allowed)
        co_return true;
    decision = co_await applyRemedy(screen, feature, *decision, PermissionDeniedAction::addTradingAccount,
                                    requestTradingAccount);
    if (!decision)
        co_return false;
    if (decision->allowed)
        co_return true;
    if (!screen.isNull())
        co_await showDeniedDialog(screen, *decision);
    co_return false;
}

QCoro::Task<> PermissionService::showDeniedDialog(QObject *context, PermissionDecision decision)
{
    auto *screens = ServiceLocator::instance().find<AccountScreens>();
    if (!screens)
        co_return;
    const bool accountProblem = decision.action == PermissionDeniedAction::addTradingAccount
                                || decision.action == PermissionDeniedAction::fixTradingAccount;
    co_await screens->showAlert(context, decision.message, accountProblem,
                                accountProblem ? QStringLiteral("account_exception")
                                               : QStringLiteral("permission_denied_title"));
}
