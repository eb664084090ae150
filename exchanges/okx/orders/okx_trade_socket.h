#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/service/order_ws_adapter_base.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

// One operation on the trade socket: how the exchange ended (whether the
// frame left decides what a caller may do next) and the result map callers
// hand on: "success", "message", "raw" and, on success, "id", "result",
// "orderId" and (swap) "algoId".
struct OkxTradeOperation {
    OrderWsExchange exchange;
    QVariantMap result;

    bool success() const { return result.value(QStringLiteral("success")).toBool(); }
};

// OKX's private trade socket ("/ws/v5/private") of one order adapter: one
// socket per account and market ("order_ws_OKX_futures_<account>" or
// "..._spot_..."), kept alive with "ping"/"pong" (25 s, 40 s), logged in with
// the API key ("GET/users/self/verify" signature) and subscribed to its
// "orders" channel after every (re)connect. Concurrent callers of one socket
// share one login. Operations carry an "id" and wait 8 s for the frame that
// answers it; an answer without an id settles an operation only when it is
// the only one waiting on that socket.
//
// The swap flavour never opens or logs in a socket for an operation (the
// warm-ups do); the spot flavour makes its socket ready on demand.
class OkxTradeSocket : public std::enable_shared_from_this<OkxTradeSocket> {
public:
    enum class Flavour { swap, spot };

    static constexpr std::chrono::seconds kLoginReplyTimeout{3};
    static constexpr std::chrono::seconds kReplyTimeout{8};
    static constexpr std::chrono::seconds kPingInterval{25};
    static constexpr std::chrono::seconds kPongTimeout{40};

    explicit OkxTradeSocket(Flavour flavour) : m_flavour(flavour) {}

    Flavour flavour() const { return m_flavour; }
    // "order_ws_OKX_futures_" or "..._spot_" + the account key, trimmed
    // ("__missing_account_key__" for a blank key). The spot flavour always
    // uses the spot socket.
    QString connectionKey(const OrderAccount &account, OrderMarketType market) const;
    // The socket for swap cancels and amendments: the futures socket, unless
    // only the spot one is connected.
    static QString preferredKey(const QString &accountKey);
    // The platform table's private socket, else OKX's own.
    static QString privateUrl();

    // {"op":"login","args":[{apiKey, passphrase, timestamp (unix s), sign}]}.
    static QString buildLoginMessage(const OrderAccount &account, qint64 epochMs);
    // A "login" (or "error") event, or a frame whose "op" is "login".
    static bool isLoginEvent(const QVariant &frame);
    // Swap: code 0, or the error 60031 (already logged in); spot: event
    // "login" with code "0" or none.
    bool isLoginSuccess(const QVariant &frame) const;
    // Reply classification: a non-empty first item's "sCode" decides, else the "code".
    static bool isSuccess(const QVariant &reply);
    // OKX's words, or the terminal's own text for a rate-limit answer.
    QString extractMessage(const QVariant &reply) const;
    // Code 50011 or 50061 (the request rate, as over HTTP), for the whole
    // reply or its first item.
    static bool isRateLimited(const QVariant &reply);
    // OKX's "Invalid request" (60012): it did not understand the operation, so
    // it did nothing with it.
    static bool isNotUnderstood(const QVariant &reply);

    // Opens (or reuses) the socket; every (re)connect forgets its login and
    // subscription, then logs in and subscribes again. Returns the key; a
    // failed connect is left to the registry's reconnects.
    QCoro::Task<QString> warmup(OrderAccount account, OrderMarketType market);
    // True when the socket of key is logged in, logging in first when needed
    // (3 s for the answer). Never throws.
    QCoro::Task<bool> ensureAuthed(OrderAccount account, QString key);
    // Subscribes the socket to its "orders" channel once per connection.
    QCoro::Task<> ensureOrdersSubscribed(OrderMarketType market, QString key);
    // Spot: connected, logged in and subscribed, opening it when needed.
    QCoro::Task<bool> ensureReady(OrderAccount account, OrderMarketType market);

    bool isAuthed(const QString &key) const { return m_authed.value(key); }
    bool isReady(const QString &key) const;

    // Sends {"id", "op", "args"} on key and waits for its answer. `alsoSettles`
    // may accept further frames (an orders-channel push of the order). The
    // swap flavour requires the socket to be ready; the spot flavour makes it
    // ready for `account`. Never throws.
    QCoro::Task<OkxTradeOperation> send(QString key, QString op, QVariantList args, QString requestId,
                                        std::function<bool(const QVariantMap &)> alsoSettles = {},
                                        std::optional<OrderAccount> account = std::nullopt);

    // What a trader reads when the socket is not up, did not answer, or
    // refused without a text of its own (the English words of the not-sent
    // ones, "not ready" and "connection", are what the drag's fallback reads).
    QString notReadyMessage() const;
    QString timeoutMessage() const;

private:
    struct PendingLogin;
    QCoro::Task<bool> login(OrderAccount account, QString key);
    QString noStreamMessage() const;
    QString tag() const;
    bool matches(const QVariantMap &frame, const QString &op, const QString &requestId, const QString &key) const;
    QVariantMap resultOf(const OrderWsExchange &exchange, const QString &requestId) const;

    Flavour m_flavour;
    QHash<QString, bool> m_authed;
    QHash<QString, std::shared_ptr<PendingLogin>> m_loginInFlight;
    QSet<QString> m_ordersSubscribed;
    QHash<QString, int> m_waiting; // operations waiting on each socket
};
