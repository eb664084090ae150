#pragma once

#include "core/exchange_kit/request_pause.h"
#include "core/net/web_socket_client.h"
#include "core/orders/contract/order_platform_adapter.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

// How one request on an order socket ended. Whether the frame left decides
// what a caller may do next: a frame that never left may go another way
// (REST); one that left without an answer may have been acted on.
struct OrderWsExchange {
    enum class Outcome {
        notConfigured, // no order-socket address
        notSent,       // no message stream, or the frame did not go out
        buildFailed,   // the message could not be built (error says why)
        held,          // not sent: the exchange's pause still lasts (error is the text to show)
        replied,       // the reply carrying the request id arrived
        timedOut,      // sent, but no reply within the wait
        lost,          // sent, then the connection failed or was closed
    };

    Outcome outcome = Outcome::notSent;
    QVariant reply; // the decoded reply (replied)
    QString error;  // what went wrong otherwise

    bool frameLeft() const
    {
        return outcome == Outcome::replied || outcome == Outcome::timedOut || outcome == Outcome::lost;
    }
    bool answerMissing() const { return outcome == Outcome::timedOut || outcome == Outcome::lost; }
    QVariantMap replyMap() const { return reply.typeId() == QMetaType::QVariantMap ? reply.toMap() : QVariantMap(); }
};

// A pause an exchange asks for in a reply on its order socket (its own
// rate-limit or ban answer): how long nothing may be sent, and whether the
// address is banned.
struct OrderSocketPause {
    qint64 lengthMs = 0;
    bool banned = false;
};

// An order adapter that places orders over an exchange's WebSocket
// request/reply interface: it opens (or reuses) the account's order socket,
// sends the order tagged with a fresh request id and waits up to 8 s on the
// process clock for the reply that echoes the id. Several orders may wait on
// one socket; each listens for its own id, so replies may come in any order.
//
// An order whose frame left without an answer (timeout, dropped socket) is
// reported as "outcome unknown", never as rejected, and never sent again.
// A reply that asks for a pause (pauseAskedBy) starts the exchange's
// RequestPause, the same one its HTTP limits start; while it lasts nothing
// goes out on the socket (Outcome::held).
class OrderWsAdapterBase : public OrderPlatformAdapter {
public:
    static constexpr std::chrono::seconds kReplyTimeout{8};

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;

    // "<platform>-<epoch ms>-<random 0..1048575>".
    QString buildRequestId() const;
    // "order_ws_<platform>_<spot|futures>_<account key trimmed>": one socket
    // per exchange, market and account.
    QString buildConnectionKey(const OrderAccount &account, OrderMarketType market) const;
    // The platform table's "spot_order_ws" / "futures_order_ws", else defaultWsUrl.
    QString resolveWsUrl(OrderMarketType market) const;

    // The exchange's own fixed order-socket address.
    virtual QString defaultWsUrl() const = 0;
    // The complete order message, carrying the request id where the exchange echoes it.
    virtual QVariantMap buildOrderPayload(const OrderAccount &account, const OrderRequest &request,
                                          const QString &requestId) = 0;
    virtual bool isSuccess(const QVariant &reply) const = 0;
    virtual std::optional<QString> extractResponseId(const QVariant &reply) const = 0;
    // A map's "msg", else the reply's text; "Unknown error" without a reply.
    virtual QString extractMessage(const QVariant &reply) const;
    // The pause a reply asks for, read from its result code; none for any
    // other reply (and, by default, for every reply).
    virtual std::optional<OrderSocketPause> pauseAskedBy(const QVariant &reply) const;

    // The connection settings of every order socket (placing, cancelling and
    // changing share one client per key, so they must agree).
    static WsConnectOptions orderSocketOptions();
    // This exchange's order-socket settings: orderSocketOptions, plus what
    // the exchange asks for on top (its own heartbeat, say). Every connect of
    // the adapter's socket uses them, or the registry would open it anew.
    virtual WsConnectOptions socketOptions() const { return orderSocketOptions(); }

    // The frame read as JSON (WebSocketFrameJson::decode).
    static QVariant decodeWsPayload(const WsEvent &frame);
    static QVariant decodeWsPayload(const QVariant &frame);
    // The decoded frame's map, or the map under its "event" key where the
    // stream wraps its events so; none for a frame that is no map.
    static std::optional<QVariantMap> eventPayload(const QVariant &frame);

protected:
    // The terminal's own text for a reply that asked for a pause (the
    // exchange's words are not shown); none for any other reply.
    std::optional<QString> pauseRefusalOf(const QVariant &reply) const;
    // Connects key to url, sends the message that `buildMessage` makes (a map,
    // or finished JSON text sent as it is) and waits for the reply with
    // requestId. Nothing of it throws.
    QCoro::Task<OrderWsExchange> exchangeOverSocket(QString key, QString url, QString requestId,
                                                    std::function<QVariant()> buildMessage);
    // The order request's exchange on the account's socket.
    QCoro::Task<OrderWsExchange> submitOverSocket(OrderAccount account, OrderRequest request, QString requestId);
    // The result of a submission as the base reports it.
    OrderResult submitResult(const OrderWsExchange &exchange, const OrderRequest &request,
                             const QString &requestId) const;
    // "outcome unknown": the order may have been placed.
    OrderResult outcomeUnknownResult(const QString &requestId, const OrderRequest &request,
                                     const QString &reason) const;
    // A cancel or change that never left: no order-socket address
    // (addressMissing) or no stream. Its code is socketNotReadyCode.
    OrderResult socketNotReadyResult(bool addressMissing, OrderMarketType market) const;
};
