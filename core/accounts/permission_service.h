#pragma once

#include "framework/service_locator.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

// The features that ask the gate before they act.
enum class PermissionFeature {
    transaction,
    createOrder,
    blueprintMount,
    addTradingAccount,
    indicator,
    blueprintImport,
    blueprintExport,
    blueprintDownload,
    extensionScore,
    feedback,
};

// The remedy of a denial.
enum class PermissionDeniedAction { none, login, addTradingAccount, fixTradingAccount };

struct PermissionDecision {
    bool allowed = true;
    QString message; // translated when the decision is made; empty when allowed
    PermissionDeniedAction action = PermissionDeniedAction::none;

    static PermissionDecision allow() { return {}; }
    static PermissionDecision deny(PermissionDeniedAction action, QString message)
    {
        return {false, std::move(message), action};
    }
    bool operator==(const PermissionDecision &) const = default;
};

// A remedy the caller offers (show the sign-in or add-account dialog); it
// answers whether the requirement now holds.
using PermissionRemedy = std::function<QCoro::Task<bool>()>;

// The permission gate: every gated feature needs a signed-in user; order
// entry, transactions and blueprint mounts also need a usable current trading
// account. Keeps no state: each check reads the sign-in service and the
// account cache as they are.
class PermissionService : public Service, public Locatable<PermissionService> {
public:
    bool isLoggedIn() const;
    // Without an account the current trading account is read from the cache
    // as it is (credentials not loaded).
    PermissionDecision check(PermissionFeature feature, const std::optional<QVariantMap> &account = std::nullopt) const;
    // Checks (loading the current account's credentials first), runs the
    // caller's remedy for a missing sign-in and then for a missing account,
    // and checks again; a denial that remains is shown in a dialog. False
    // without a dialog when a remedy fails to help or `context` has gone.
    QCoro::Task<bool> ensure(QObject *context, PermissionFeature feature, PermissionRemedy requestLogin = {},
                             PermissionRemedy requestTradingAccount = {});
    QCoro::Task<> showDeniedDialog(QObject *context, PermissionDecision decision);
    bool hasValidTradingAccount() const;

    static PermissionDecision validateTradingAccount(const std::optional<QVariantMap> &account);
    static bool requiresApiPassphrase(const QString &platform);
    static bool needsTradingAccount(PermissionFeature feature);

private:
    QCoro::Task<PermissionDecision> checkReady(PermissionFeature feature) const;
    QCoro::Task<std::optional<PermissionDecision>> applyRemedy(QPointer<QObject> context, PermissionFeature feature,
                                                               PermissionDecision decision,
                                                               PermissionDeniedAction remedied,
                                                               const PermissionRemedy &remedy) const;
    std::optional<QVariantMap> currentTradingAccount() const;
};
