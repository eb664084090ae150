#pragma once

#include "core/orders/contract/order_result.h"
#include "framework/app_error.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

// An error alert the caller shows (title, message); completes when it is closed.
using TradingAlert = std::function<QCoro::Task<>(QString title, QString message)>;
// An error alert with a fixed title; completes when it is closed.
using TradingErrorAlert = std::function<QCoro::Task<>(QString message)>;

// A step of a trading use case that failed with a message for the user. The
// use case's one failure handler shows it as "Exception: <message>".
class TradingUseCaseError : public AppError {
public:
    explicit TradingUseCaseError(const QString &message) : AppError(message) {}
};

// The full-window busy mask with the order progress box that the modify use
// cases raise while they talk to an exchange. The widget layer registers it
// in the service locator; without one nothing is shown.
class OrderProgressMask {
public:
    virtual ~OrderProgressMask() = default;
    virtual void show() = 0;
    // Safe to call when nothing is shown.
    virtual void hide() = 0;

    static void showRegistered();
    static void hideRegistered();
};

// Readers and steps shared by the trading use cases.
class TradingUseCaseSupport {
public:
    TradingUseCaseSupport() = delete;

    // A number unchanged, else its text parsed as a decimal; 0 otherwise.
    static double number(const QVariantMap &row, const QString &key);
    // The value as text ("" when absent), not trimmed.
    static QString text(const QVariantMap &row, const QString &key);
    static QString trimmed(const QVariantMap &row, const QString &key);
    static QString upper(const QVariantMap &row, const QString &key);
    // The text of the first key that is present (not null), even when empty.
    static QString firstPresentText(const QVariantMap &row, const QStringList &keys);
    // The map entries of a list value, each copied; non-map entries skipped.
    static QList<QVariantMap> mapList(const QVariant &value);
    // Reduce-only ("reduceOnly") or closing the whole position ("closePosition").
    static bool isClosingOrder(const QVariantMap &row);
    // Whether the row's account key names the same account as `accountKey`.
    static bool belongsToAccount(const QVariantMap &row, const QString &accountKey);

    // The result's message, else the translation of the fallback key.
    static QString messageOf(const OrderResult &result, const QString &fallbackKey);
    // Raises the failure of a result that did not succeed.
    static void raiseUnlessSuccess(const OrderResult &result, const QString &fallbackKey);
    // What an alert shows for a failure: "Exception: <message>" for the
    // errors the use cases raise, the error's own text for any other.
    static QString failureText(std::exception_ptr error);

    // "lm_otsl_" and the current time in milliseconds.
    static QString newTpSlGroupId();

    // The sound cues, when a player is installed.
    static void playOpenPosition();
    static void playClosePosition();
    static void playError();
};
