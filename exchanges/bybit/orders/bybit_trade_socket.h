#pragma once

#include "core/net/web_socket_client.h"
#include "core/orders/contract/order_account.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// Bybit's private trade socket ("/v5/trade") as both order adapters use it:
// one socket per API key, logged in once ("auth" with expires and the
// "GET/realtime" signature) and again after every reconnect. Concurrent
// callers of one key share a single login. One process-wide instance, so the
// spot and futures adapters agree on whether a shared socket is logged in.
class BybitTradeSocket {
public:
    static constexpr int kAuthReplyTimeoutMs = 3000;

    static std::shared_ptr<BybitTradeSocket> shared();

    // "order_ws_ByBit_" + the first 16 hex digits of SHA-256 of the API key
    // (the account key when the API key is blank): the socket key never holds the key.
    static QString connectionKey(const OrderAccount &account);

    // {"reqId", "op": "auth", "args": [key, expires, signature]}, expires 10 s ahead.
    static QVariantMap buildAuthPayload(const OrderAccount &account, const QString &requestId);
    // "success" true, "retCode"/"ret_code" 0, or a "repeat auth" message.
    static bool isAuthSuccess(const QVariant &reply);

    // The socket's settings: the order sockets' with Bybit's heartbeat.
    static WsConnectOptions connectOptions();
    // Opens (or reuses) the socket of key; every (re)connect forgets its login.
    QCoro::Task<> connect(QString key, QString url);
    // True when the socket of key is logged in, logging in first when needed
    // (3 s for the reply). Never throws.
    QCoro::Task<bool> ensureAuthed(OrderAccount account, QString key);

    bool isAuthenticated(const QString &key) const { return m_authenticated.value(key); }

private:
    struct PendingAuth;
    QCoro::Task<bool> authenticate(OrderAccount account, QString key);

    QHash<QString, bool> m_authenticated;
    QHash<QString, std::shared_ptr<PendingAuth>> m_inFlight;
};
