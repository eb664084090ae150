#pragma once

#include "exchanges/bybit/orders/bybit_trade_socket.h"
#include "tests/exchanges/bybit/bybit_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Bybit's trade socket and trade REST routes on the harness: "auth" checked
// as Bybit checks it (key, expires ahead of the clock, HMAC of
// "GET/realtime" + expires), then "order.create" / "order.cancel" answered as
// scripted with the request's own "reqId".
namespace bybit_test {

class BybitTradeVenue {
public:
    enum class Reply { accept, refuse, silent, drop };

    BybitTradeVenue(FakeHttpServer &rest, FakeWsServer &ws, QString apiKey, QString apiSecret)
        : m_rest(rest), m_ws(ws), m_apiKey(std::move(apiKey)), m_apiSecret(std::move(apiSecret))
    {
        m_ws.addResponder([this](const RecordedWsFrame &frame) { return answer(frame); });
        m_rest.handle("POST", QStringLiteral("/v5/order/create"), [this](const RecordedHttpRequest &request) {
            if (!hasValidSignature(request, m_apiSecret))
                return ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!","result":{}})");
            return ScriptedHttpReply::json(payload(restCreateReply));
        });
        m_rest.handle("POST", QStringLiteral("/v5/order/cancel"), [this](const RecordedHttpRequest &request) {
            if (!hasValidSignature(request, m_apiSecret))
                return ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!","result":{}})");
            return ScriptedHttpReply::json(payload(QStringLiteral("rest_order_cancel.json")));
        });
        lookupFinds(false);
    }

    // The order lookup by "orderLinkId" ("/v5/order/realtime", "/v5/order/history"):
    // found, the venue's record of the order asked; else an empty list.
    void lookupFinds(bool found)
    {
        for (const QString &path : {QStringLiteral("/v5/order/realtime"), QStringLiteral("/v5/order/history")}) {
            m_rest.handle("GET", path, [this, found](const RecordedHttpRequest &request) {
                if (!hasValidSignature(request, m_apiSecret))
                    return ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!","result":{}})");
                if (!found)
                    return ScriptedHttpReply::json(payload(QStringLiteral("rest_order_realtime_empty.json")));
                QJsonObject reply = payloadObject(QStringLiteral("rest_order_realtime.json"));
                QJsonObject result = reply.value("result").toObject();
                QJsonObject record = result.value("list").toArray().first().toObject();
                const QUrlQuery query = request.query();
                record.insert("symbol", query.queryItemValue(QStringLiteral("symbol")));
                if (query.hasQueryItem(QStringLiteral("orderLinkId")))
                    record.insert("orderLinkId", query.queryItemValue(QStringLiteral("orderLinkId")));
                if (query.hasQueryItem(QStringLiteral("orderId")))
                    record.insert("orderId", query.queryItemValue(QStringLiteral("orderId")));
                record.insert("orderStatus", lookupStatus);
                result.insert("list", QJsonArray{record});
                reply.insert("result", result);
                return ScriptedHttpReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
            });
        }
    }

    QList<QJsonObject> framesWithOp(const QString &op) const
    {
        QList<QJsonObject> frames;
        for (const RecordedWsFrame &frame : m_ws.frames())
            if (frame.json().value("op").toString() == op)
                frames.append(frame.json());
        return frames;
    }

    // The text of args[0] exactly as it crossed the socket.
    static QByteArray firstArgumentText(const RecordedWsFrame &frame)
    {
        const QByteArray text = frame.text.toUtf8();
        const qsizetype start = text.indexOf("\"args\":[") + 8;
        return start < 8 ? QByteArray() : text.mid(start, text.lastIndexOf("]}") - start);
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const RecordedHttpRequest &request : m_rest.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    Reply createReply = Reply::accept;
    // The refusal answered to a refused "order.create".
    QJsonObject refusal = tradeSocketBalanceRefusal();
    // A refusal for the first order only (the direction retry's answer is accept).
    bool refuseOnce = false;
    Reply cancelReply = Reply::accept;
    bool cancelNotFound = false;
    bool refuseAuth = false;
    bool silentAuth = false;
    QString restCreateReply = QStringLiteral("rest_order_create.json");
    int authRequests = 0;
    QString lookupStatus = QStringLiteral("New");

private:
    static QList<ScriptedWsFrame> replyWith(const QJsonObject &request, QJsonObject reply)
    {
        reply.insert("reqId", request.value("reqId"));
        return {ScriptedWsFrame::json(reply)};
    }

    QList<ScriptedWsFrame> answer(const RecordedWsFrame &frame)
    {
        const QJsonObject request = frame.json();
        const QString op = request.value("op").toString();
        if (op == QLatin1String("auth")) {
            ++authRequests;
            const QJsonArray args = request.value("args").toArray();
            const QByteArray expires = QByteArray::number(args[1].toInteger());
            const bool valid = args.size() == 3 && args[0].toString() == m_apiKey
                               && args[1].toInteger() > Clock::current().nowMs()
                               && FakeExchangeSignature::verify(m_apiSecret.toUtf8(), "GET/realtime" + expires,
                                                                args[2].toString().toLatin1());
            if (silentAuth)
                return {};
            return {
                ScriptedWsFrame::text(payload(valid && !refuseAuth ? QStringLiteral("ws_trade_auth.json")
                                                                   : QStringLiteral("ws_trade_auth_refused.json")))};
        }
        const bool cancel = op == QLatin1String("order.cancel");
        if (op != QLatin1String("order.create") && !cancel)
            return {};
        const Reply reply = cancel ? cancelReply : createReply;
        if (reply == Reply::silent)
            return {};
        if (reply == Reply::drop) {
            QMetaObject::invokeMethod(
                &m_ws, [this] { m_ws.dropAll(); }, Qt::QueuedConnection);
            return {};
        }
        if (cancel)
            return replyWith(request, cancelNotFound ? tradeSocketCancelNotFound() : tradeSocketCancelAccepted());
        if (reply == Reply::refuse) {
            if (refuseOnce)
                createReply = Reply::accept;
            return replyWith(request, refusal);
        }
        return replyWith(request, payloadObject(QStringLiteral("ws_order_create.json")));
    }

    FakeHttpServer &m_rest;
    FakeWsServer &m_ws;
    QString m_apiKey;
    QString m_apiSecret;
};

// The harness with the trade venue, the test account and one adapter of type Adapter.
template <class Adapter>
class BybitTradeHarness : public BybitHarness {
protected:
    void SetUp() override
    {
        BybitHarness::SetUp();
        venue = std::make_unique<BybitTradeVenue>(rest, ws, kApiKey, kApiSecret);
        account.platform = QStringLiteral("ByBit");
        account.apiKey = SecretText(kApiKey);
        account.apiSecret = SecretText(kApiSecret);
        account.accountKey = QStringLiteral("id:7");
    }

    // The services' teardown answers what they still had in flight through
    // the venue's routes, so the venue goes after it.
    void TearDown() override
    {
        BybitHarness::TearDown();
        venue.reset();
    }

    // Replies come in real time; the fake clock stands still, so no wait ends early.
    OrderResult submit(const OrderRequest &request) { return runTask(adapter.submitOrder(account, request)); }

    std::unique_ptr<BybitTradeVenue> venue;
    Adapter adapter{std::make_shared<BybitTradeSocket>()};
    OrderAccount account;
};

} // namespace bybit_test
