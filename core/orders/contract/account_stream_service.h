#pragma once

#include "core/orders/contract/api_credentials.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct WsEvent;

// The account side of an exchange service (one of the three sides of
// TradePlatformService): key checks, log-in, listen keys, the user sockets
// and what arrives on them, balances. The defaults throw AppError naming the
// operation, except where a comment says what an exchange without it gets.
class AccountStreamService {
public:
    virtual ~AccountStreamService() = default;

    // Applies one decoded user-stream message to the order service's lists.
    virtual void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool futures);
    virtual QCoro::Task<QVariantMap> verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText apiPassphrase);
    // The key-permission probe of the account dialogs.
    virtual QCoro::Task<QVariantMap> verifyApiPermissions(ApiCredentials credentials);
    virtual QCoro::Task<bool> loginHandle(QVariantMap account);
    // None or empty when the exchange has no listen key.
    virtual QCoro::Task<std::optional<QString>> createUserListenKey(SecretText apiKey, bool futures);
    virtual QCoro::Task<> keepAliveUserListenKey(SecretText apiKey, bool futures, QString listenKey);
    // Empty when there is no user stream to open.
    virtual QString buildUserWsUrl(bool futures, const QString &listenKey) const;
    virtual QString buildUserWsKey(const QString &accountKey, bool futures) const;
    // Logs in and subscribes on the opened user socket.
    virtual QCoro::Task<> initUserWs(ApiCredentials credentials, bool futures, QString socketKey);
    // Asks for the balances; the reply arrives on the stream.
    virtual QCoro::Task<> requestUserBalance(ApiCredentials credentials, bool futures, QString socketKey);
    // Maps {"asset": upper-case text, "amount": double}.
    virtual QCoro::Task<QList<QVariantMap>> fetchUserBalanceList(ApiCredentials credentials, bool futures);
    virtual QList<QVariantMap> parseUserBalanceList(const QVariant &message) const;
    // A second private socket an exchange streams part of the account on
    // (such as its algo orders on a separate endpoint). An empty key or
    // address (the default) means there is none.
    virtual QString buildUserBusinessWsUrl() const { return {}; }
    virtual QString buildUserBusinessWsKey(const QString &, bool) const { return {}; }
    // Logs in and subscribes on the opened business socket.
    virtual QCoro::Task<> initUserBusinessWs(ApiCredentials credentials, bool futures, QString socketKey);
    // One frame of a user socket as a message: JSON text parsed (else the
    // text); an exchange whose pushes come compressed decodes them itself.
    virtual QVariant decodeUserFrame(const WsEvent &event) const;
    // A ping of the exchange's own on a user socket: the service answers it,
    // and it carries nothing else.
    virtual bool isUserPing(const QVariant &) const { return false; }
    // The user socket of `socketKey` is gone: forget what was kept for it.
    virtual void forgetUserSocket(const QString &) {}

    // The exchange's display name, equal to its "name" in the platform table.
    virtual QString displayName() const = 0;

protected:
    // The failure of an operation this service does not implement.
    [[noreturn]] void unsupported(const char *operation) const;
};
