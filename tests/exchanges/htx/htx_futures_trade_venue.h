#pragma once

#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_trade_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSet>

// HTX's linear-swap trade socket ("/linear-swap-trade") on the harness: "auth"
// checked as HTX checks it (signature v2 over
// "GET\n<host>\n/linear-swap-trade\n<sorted pairs>"), then HTX's
// documented operations ("create_cross_order", "cross_cancel", ...)
// answered as scripted, as gzip frames carrying the request's "cid": HTX's
// documented placement and cancellation made the tests' order by hand
// (htx_documented_rows.h). Any other operation gets HTX's documented
// {"op": "error", "ts": ...}, which names no request. REST: the trigger and
// TP/SL placements (HTX's documented replies, or the refusal), the open
// orders a snapshot reads and the lookup by client order id, each answering
// only requests signed with the venue's secret.
namespace htx_test {

class HtxFuturesTradeVenue {
public:
    // opError: HTX's documented {"op": "error", "ts": ...}, naming no request.
    enum class Reply { accept, refuse, silent, drop, opError };

    HtxFuturesTradeVenue(FakeHttpServer &rest, FakeWsServer &ws, QString apiKey, QString apiSecret)
        : m_rest(rest), m_ws(ws), m_apiKey(std::move(apiKey)), m_apiSecret(std::move(apiSecret))
    {
        m_ws.addResponder([this](const RecordedWsFrame &frame) { return answer(frame); });
        // When it holds the order, HTX's documented open order (a post-only
        // BTC-USDT sell) stands as the tests' order: their id and price,
        // made just now.
        routeSignedPost(QStringLiteral("/linear-swap-api/v1/swap_cross_openorders"), [this] {
            if (!snapshotHolds)
                return payload(QStringLiteral("rest_linear_swap_cross_openorders_empty.json"));
            const QString listed = QStringLiteral("rest_linear_swap_cross_openorders.json");
            return htx_rows::documentedRows(listed, {"data", "orders"},
                                            {{{"order_id", 784118017750929408LL},
                                              {"order_id_str", "784118017750929408"},
                                              {"price", 13059.8},
                                              {"created_at", Clock::current().nowMs()}}});
        });
        for (const char *kind : {"trigger", "tpsl"}) {
            const QString path = QStringLiteral("/linear-swap-api/v1/swap_cross_%1_order").arg(QLatin1String(kind));
            const QString placed = QStringLiteral("rest_linear_swap_cross_%1_order.json").arg(QLatin1String(kind));
            routeSignedPost(path, [this, placed] {
                if (createReply != Reply::refuse)
                    return payload(placed);
                if (refuseOnce)
                    createReply = Reply::accept;
                return payload(QStringLiteral("rest_linear_swap_cross_order_error_margin.json"));
            });
        }
        routeSignedPost(QStringLiteral("/linear-swap-api/v1/swap_cross_order_info"), [this] {
            return lookupFinds ? htx_rows::crossOrderInfoOfTheTests()
                               : payload(QStringLiteral("rest_linear_swap_cross_order_info_not_exist.json"));
        });
    }

    static QString socketSignature(const QJsonObject &auth, const QString &secret, const QString &host)
    {
        QStringList pairs;
        for (const char *name : {"AccessKeyId", "SignatureMethod", "SignatureVersion", "Timestamp"})
            pairs << QString::fromLatin1(name) + QLatin1Char('=')
                         + QString::fromLatin1(QUrl::toPercentEncoding(auth.value(QLatin1String(name)).toString()));
        const QString text = QStringLiteral("GET\n%1\n/linear-swap-trade\n").arg(host) + pairs.join(QLatin1Char('&'));
        return QString::fromLatin1(
            QMessageAuthenticationCode::hash(text.toUtf8(), secret.toUtf8(), QCryptographicHash::Sha256).toBase64());
    }

    // The operations of HTX's "Websocket Trade" pages for USDT-margined swaps.
    static bool isDocumentedOperation(const QString &op)
    {
        static const QSet<QString> documented{QStringLiteral("create_cross_order"), QStringLiteral("create_batchorder"),
                                              QStringLiteral("cross_cancel"), QStringLiteral("cancel_batch_orders")};
        return documented.contains(op);
    }

    // Order frames, in the order they came.
    QList<QJsonObject> orderFrames(const QString &prefix = QStringLiteral("create_")) const
    {
        QList<QJsonObject> frames;
        for (const RecordedWsFrame &frame : m_ws.frames())
            if (frame.json().value("op").toString().startsWith(prefix))
                frames.append(frame.json());
        return frames;
    }
    // Cancel frames, whatever their name, in the order they came.
    QList<QJsonObject> cancelFrames() const
    {
        QList<QJsonObject> frames;
        for (const RecordedWsFrame &frame : m_ws.frames()) {
            const QString op = frame.json().value("op").toString();
            if (op.contains(QLatin1String("cancel")))
                frames.append(frame.json());
        }
        return frames;
    }
    int restOrders() const { return restOrderBodies().size(); }
    // The bodies of the orders placed over REST, in the order they came.
    QList<QJsonObject> restOrderBodies(const QString &suffix = QStringLiteral("_order")) const
    {
        QList<QJsonObject> bodies;
        for (const RecordedHttpRequest &request : m_rest.requests())
            if (request.path.endsWith(suffix))
                bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }
    // Socket frames the venue did not know the operation of.
    int unknownOperations = 0;

    Reply createReply = Reply::accept;
    bool refuseOnce = false; // the refusal answers the first placement only
    // The reply a refused create operation gets.
    QString refusal = QStringLiteral("ws_trade_create_cross_order_error.json");
    // Fields a test writes by hand over that reply (a code HTX lists only in
    // its error-code table, in its documented refusal frame).
    QJsonObject refusalFields;
    Reply cancelReply = Reply::accept; // refuse: 2001 "invalid.op/ch"
    bool cancelNotFound = false;
    bool cancelAsDocumented = false; // HTX's documented reply as it stands, whatever the order
    QSet<QString> invalidOps;        // answered 2001 "invalid.op/ch"
    bool refuseAuth = false;
    bool snapshotHolds = false;
    bool lookupFinds = false;
    int validAuthRequests = 0;

private:
    void routeSignedPost(const QString &path, std::function<QByteArray()> body)
    {
        routeSignedWith(m_rest, "POST", path, m_apiSecret, std::move(body));
    }

    QList<ScriptedWsFrame> replyWith(const QJsonObject &request, const QString &name) const
    {
        QJsonObject reply = payloadObject(name);
        if (name == refusal)
            for (auto it = refusalFields.begin(); it != refusalFields.end(); ++it)
                reply.insert(it.key(), it.value());
        return answerTo(request, reply);
    }
    static QList<ScriptedWsFrame> answerTo(const QJsonObject &request, QJsonObject reply)
    {
        reply.insert("cid", request.value("cid"));
        return {ScriptedWsFrame::gzipJson(reply)};
    }
    // The order a cancel frame names, as text.
    static QString cancelledOrderId(const QJsonObject &request)
    {
        const QJsonObject data = request.value("data").toObject();
        const QJsonValue id = data.contains("order_id") ? data.value("order_id") : data.value("client_order_id");
        return id.isString() ? id.toString() : QString::number(id.toInteger());
    }

    QList<ScriptedWsFrame> answer(const RecordedWsFrame &received)
    {
        const QJsonObject request = received.json();
        const QString op = request.value("op").toString();
        if (op == QLatin1String("auth")) {
            const bool valid = request.value("type").toString() == QLatin1String("api")
                               && request.value("AccessKeyId").toString() == m_apiKey
                               && request.value("SignatureVersion").toString() == QLatin1String("2")
                               && request.value("Signature").toString()
                                      == socketSignature(request, m_apiSecret, QStringLiteral("127.0.0.1"));
            validAuthRequests += valid ? 1 : 0;
            return {ScriptedWsFrame::gzipJson(payloadObject(valid && !refuseAuth
                                                                ? QStringLiteral("ws_trade_auth.json")
                                                                : QStringLiteral("ws_trade_auth_refused.json")))};
        }
        if (!isDocumentedOperation(op)) {
            ++unknownOperations;
            return {ScriptedWsFrame::gzipJson(payloadObject(QStringLiteral("ws_trade_op_error.json")))};
        }
        if (op.contains(QLatin1String("cancel"))) {
            if (cancelReply == Reply::silent)
                return {};
            if (cancelReply == Reply::drop) {
                QMetaObject::invokeMethod(
                    &m_ws, [this] { m_ws.dropAll(); }, Qt::QueuedConnection);
                return {};
            }
            if (invalidOps.contains(op) || cancelReply == Reply::refuse)
                return replyWith(request, QStringLiteral("ws_trade_invalid_op.json"));
            const QString cancelled = QStringLiteral("ws_trade_cancel_cross_order.json");
            if (cancelAsDocumented)
                return replyWith(request, cancelled);
            const QString orderId = cancelledOrderId(request);
            return answerTo(request,
                            QJsonDocument::fromJson(cancelNotFound ? htx_rows::cancelNotFound(cancelled, orderId)
                                                                   : htx_rows::cancelAccepted(cancelled, orderId))
                                .object());
        }
        if (invalidOps.contains(op))
            return replyWith(request, QStringLiteral("ws_trade_invalid_op.json"));
        switch (createReply) {
        case Reply::silent:
            return {};
        case Reply::opError:
            return {ScriptedWsFrame::gzipJson(payloadObject(QStringLiteral("ws_trade_op_error.json")))};
        case Reply::drop:
            QMetaObject::invokeMethod(
                &m_ws, [this] { m_ws.dropAll(); }, Qt::QueuedConnection);
            return {};
        case Reply::refuse:
            if (refuseOnce)
                createReply = Reply::accept;
            return replyWith(request, refusal);
        case Reply::accept:
            break;
        }
        return answerTo(request,
                        htx_rows::crossPlacementOfTheTests(request.value("data").toObject().value("client_order_id")));
    }

    FakeHttpServer &m_rest;
    FakeWsServer &m_ws;
    QString m_apiKey;
    QString m_apiSecret;
};

} // namespace htx_test
