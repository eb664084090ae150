#pragma once

#include "core/net/web_socket_client.h"
#include "core/orders/contract/order_account.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "framework/reactive.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

// HTX's authenticated trade sockets as the order adapters use them: the spot
// one ("/ws/trade", signature v2.1) and the linear-swap one
// ("/linear-swap-trade", signature v2). One socket per account and market,
// its pings answered for as long as it lives, authenticated once (concurrent
// callers share one authentication) and again, with the socket's own
// account, after every reconnect.
//
// Requests carry a "cid" and wait up to 8 s for the reply that echoes it. A
// reply without "cid" settles a request only while it is the only one
// waiting on that socket, so one stray error never fails or confirms several
// orders. Frames may be text or gzip-compressed bytes.
class HtxTradeSocket {
public:
    static constexpr std::chrono::seconds kReplyTimeout{8};
    static constexpr std::chrono::seconds kAuthTimeout{5};

    // The process-wide instance, so placing and cancelling agree on whether a
    // socket is authenticated.
    static std::shared_ptr<HtxTradeSocket> shared();

    // How a frame relates to a waiting request.
    enum class ReplyMatch {
        none,
        byCid,   // carries the request's own "cid"
        cidless, // carries no "cid" but looks like the reply to a request of its kind
    };

    // "order_ws_HTX_<spot|futures>_" + the account key, or + the first 16 hex
    // digits of SHA-256 of the API key when the account key is blank: a key
    // never holds the API key, and two accounts never share a socket.
    static QString connectionKey(const OrderAccount &account, OrderMarketType market);
    // The first 16 hex digits of SHA-256 of the trimmed API key: names an
    // account without a key, without holding the API key.
    static QString apiKeyDigest(const SecretText &apiKey);
    // The platform table's "spot_order_ws" / "futures_order_ws", else HTX's public address.
    static QString url(OrderMarketType market);
    // Spot: {"action": "req", "ch": "auth", "params": {"authType": "api",
    // "accessKey", "signatureMethod", "signatureVersion": "2.1", "timestamp",
    // "signature"}}. Futures: {"op": "auth", "type": "api", "AccessKeyId",
    // "SignatureMethod", "SignatureVersion": "2", "Timestamp", "Signature"}.
    // Signed over "GET\n<host>\n<path>\n<sorted params>" of the url (its
    // default path when it has none, one trailing "/" dropped).
    static QVariantMap buildAuthPayload(const OrderAccount &account, const QString &url, OrderMarketType market);
    // The outcome of an authentication reply; none for any other frame.
    static std::optional<bool> authOutcome(const QVariant &frame, OrderMarketType market);
    // Spot: "cid", else a frame of the request's "ch" with a status, code,
    // message or order data. Futures: "cid" (or "data"."cid"), else a frame
    // of the request's "op" (or none) with a status or code, or with an order id.
    static ReplyMatch matchReply(const QVariant &frame, const QVariantMap &request, OrderMarketType market);
    // The linear-swap socket's answer to an operation it does not know,
    // {"op": "error", "ts": ...}: it names no request, so it is no request's reply.
    static bool isUnknownOperationAnswer(const QVariant &frame, OrderMarketType market);

    // HTX's rate-limit answer (HtxService::isRateLimitReply), under the
    // socket's "err-code" (linear swap) or "code" (spot).
    static bool isRateLimited(const QVariant &reply);
    // The terminal's own "paused" text for a rate-limit answer while HTX's
    // pause lasts; none for any other reply.
    static std::optional<QString> pauseRefusalOf(const QVariant &reply);

    // Opens (or reuses) the socket of key, answers its pings and
    // authenticates it with the account. True when it is authenticated.
    // Never throws.
    QCoro::Task<bool> prepare(OrderAccount account, QString key, OrderMarketType market);
    // Sends the message (which carries cid and its "ch") and waits for its
    // reply. Never throws; whether the frame left is in the outcome. A
    // rate-limit answer starts HTX's pause, the one its HTTP limits start;
    // while it lasts nothing goes out (Outcome::held, with the text to show).
    QCoro::Task<OrderWsExchange> request(QString key, QVariantMap message, QString cid);

    bool isAuthenticated(const QString &key) const { return m_authed.value(key); }
    // Requests of key still waiting for their reply.
    int waitingOn(const QString &key) const { return m_waiting.value(key); }

private:
    struct PendingAuth;
    struct Waiter;
    struct Guard {
        std::weak_ptr<WsStream> stream;
        Subscription subscription;
    };

    void ensureGuard(const QString &key);
    QCoro::Task<bool> ensureAuthed(OrderAccount account, QString key, OrderMarketType market);
    QCoro::Task<bool> authenticate(OrderAccount account, QString key, OrderMarketType market);

    QHash<QString, bool> m_authed;
    QHash<QString, std::shared_ptr<PendingAuth>> m_inFlight;
    QHash<QString, OrderAccount> m_accounts; // the account each socket authenticates with
    QHash<QString, OrderMarketType> m_markets;
    QHash<QString, int> m_waiting;
    std::map<QString, Guard> m_guards;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
