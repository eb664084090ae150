#pragma once

#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_trade_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

// HTX's spot trade socket ("/ws/trade") and the spot REST routes an order
// needs, on the harness: "auth" checked as HTX checks it (signature v2.1 over
// "GET\n<host>\n/ws/trade\n<sorted pairs>"), then "create-order" and "cancel"
// answered as scripted with the request's own "cid" (or, when asked, none),
// as text or gzip frames, a "cancel" naming the order it cancels or refuses.
// REST: the account list and the lookup by client order id, each answering
// only requests signed with the venue's secret.
namespace htx_test {

class HtxSpotTradeVenue {
public:
    enum class Reply { accept, refuse, precisionRefusal, silent, drop };

    HtxSpotTradeVenue(FakeHttpServer &rest, FakeWsServer &ws, QString apiKey, QString apiSecret)
        : m_rest(rest), m_ws(ws), m_apiKey(std::move(apiKey)), m_apiSecret(std::move(apiSecret))
    {
        m_ws.addResponder([this](const RecordedWsFrame &frame) { return answer(frame); });
        routeSignedGet(QStringLiteral("/v1/account/accounts"), [] { return htx_rows::spotAccountsOfTheTests(); });
        routeSignedGet(QStringLiteral("/v1/order/orders/getClientOrder"), [this] {
            return lookupFinds ? htx_rows::spotOrderFoundByClientId()
                               : payload(QStringLiteral("rest_v1_order_orders_getclientorder_not_found.json"));
        });
    }

    // The server's side of the v2.1 socket signature.
    static QString socketSignature(const QJsonObject &params, const QString &secret, const QString &host,
                                   const QString &path = QStringLiteral("/ws/trade"))
    {
        QStringList pairs;
        for (const char *name : {"accessKey", "signatureMethod", "signatureVersion", "timestamp"})
            pairs << QString::fromLatin1(name) + QLatin1Char('=')
                         + QString::fromLatin1(QUrl::toPercentEncoding(params.value(QLatin1String(name)).toString()));
        const QString text = QStringLiteral("GET\n%1\n%2\n").arg(host, path) + pairs.join(QLatin1Char('&'));
        return QString::fromLatin1(
            QMessageAuthenticationCode::hash(text.toUtf8(), secret.toUtf8(), QCryptographicHash::Sha256).toBase64());
    }

    QList<QJsonObject> framesWithCh(const QString &ch) const
    {
        QList<QJsonObject> frames;
        for (const RecordedWsFrame &frame : m_ws.frames())
            if (frame.json().value("ch").toString() == ch
                && frame.json().value("action").toString() != QLatin1String("req"))
                frames.append(frame.json());
        return frames;
    }
    int orders() const { return static_cast<int>(framesWithCh(QStringLiteral("create-order")).size()); }
    int cancels() const { return static_cast<int>(framesWithCh(QStringLiteral("cancel")).size()); }
    int lookups() const { return requestsTo(QStringLiteral("/v1/order/orders/getClientOrder")); }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const RecordedHttpRequest &request : m_rest.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    Reply createReply = Reply::accept;
    // The reply a refused "create-order" gets.
    QString refusal = QStringLiteral("ws_trade_create_order_insufficient.json");
    // Fields a test writes by hand over that reply (a code HTX lists only in
    // its error-code table, in its documented refusal frame).
    QJsonObject refusalFields;
    Reply cancelReply = Reply::accept;
    bool cancelNotFound = false;
    bool cancelAsDocumented = false; // the page's reply, about its own two orders
    bool lookupFinds = false;
    bool refuseAuth = false;
    bool silentAuth = false;
    bool gzipReplies = false;
    bool omitCid = false; // replies without "cid", as some HTX errors come
    // Runs when an accepted "create-order" arrives, before its reply leaves:
    // what HTX's user stream pushes ahead of the reply.
    std::function<void(const QJsonObject &request)> beforeCreateReply;
    int authRequests = 0;
    int validAuthRequests = 0;

private:
    void routeSignedGet(const QString &path, std::function<QByteArray()> body)
    {
        routeSignedWith(m_rest, "GET", path, m_apiSecret, std::move(body));
    }

    QList<ScriptedWsFrame> frame(QJsonObject reply) const
    {
        return {gzipReplies ? ScriptedWsFrame::gzipJson(reply) : ScriptedWsFrame::json(reply)};
    }

    QList<ScriptedWsFrame> replyWith(const QJsonObject &request, const QString &name) const
    {
        QJsonObject reply = payloadObject(name);
        if (name == refusal)
            for (auto it = refusalFields.begin(); it != refusalFields.end(); ++it)
                reply.insert(it.key(), it.value());
        return replyWith(request, reply);
    }

    // The reply carries the request's "cid" (or, when asked, none).
    QList<ScriptedWsFrame> replyWith(const QJsonObject &request, QJsonObject reply) const
    {
        if (omitCid)
            reply.remove("cid");
        else
            reply.insert("cid", request.value("cid"));
        return frame(reply);
    }

    QList<ScriptedWsFrame> answer(const RecordedWsFrame &received)
    {
        const QJsonObject request = received.json();
        const QString ch = request.value("ch").toString();
        if (request.value("action").toString() == QLatin1String("req") && ch == QLatin1String("auth")) {
            ++authRequests;
            const QJsonObject params = request.value("params").toObject();
            const bool valid = params.value("authType").toString() == QLatin1String("api")
                               && params.value("accessKey").toString() == m_apiKey
                               && params.value("signatureVersion").toString() == QLatin1String("2.1")
                               && params.value("signature").toString()
                                      == socketSignature(params, m_apiSecret, QStringLiteral("127.0.0.1"));
            validAuthRequests += valid ? 1 : 0;
            if (silentAuth)
                return {};
            return frame(payloadObject(valid && !refuseAuth ? QStringLiteral("ws_spot_auth.json")
                                                            : QStringLiteral("ws_spot_auth_refused.json")));
        }
        const bool cancel = ch == QLatin1String("cancel");
        if (ch != QLatin1String("create-order") && !cancel)
            return {};
        const Reply reply = cancel ? cancelReply : createReply;
        switch (reply) {
        case Reply::silent:
            return {};
        case Reply::drop:
            QMetaObject::invokeMethod(
                &m_ws, [this] { m_ws.dropAll(); }, Qt::QueuedConnection);
            return {};
        case Reply::refuse:
            return replyWith(request, refusal);
        case Reply::precisionRefusal: {
            // Refuses any amount with more than two decimals.
            const QString amount = request.value("params").toObject().value("amount").toString();
            if (amount.section(QLatin1Char('.'), 1).size() > 2)
                return replyWith(request, QStringLiteral("ws_trade_create_order_precision.json"));
            return replyWith(request, QStringLiteral("ws_trade_create_order.json"));
        }
        case Reply::accept:
            break;
        }
        if (cancel && cancelAsDocumented)
            return replyWith(request, QStringLiteral("ws_trade_cancel.json"));
        if (cancel) {
            const QJsonObject params = request.value("params").toObject();
            const QJsonArray ids = params.contains("order-ids") ? params.value("order-ids").toArray()
                                                                : params.value("client-order-ids").toArray();
            const QString id = ids.first().toString();
            return replyWith(request,
                             cancelNotFound ? htx_rows::spotCancelNotFound(id) : htx_rows::spotCancelAccepted(id));
        }
        if (beforeCreateReply)
            beforeCreateReply(request);
        return replyWith(request, QStringLiteral("ws_trade_create_order.json"));
    }

    FakeHttpServer &m_rest;
    FakeWsServer &m_ws;
    QString m_apiKey;
    QString m_apiSecret;
};

} // namespace htx_test
