#pragma once

#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

// OKX swap as the harness plays it for a journey: the captured replies of
// tests/data/exchanges/okx/, candles around the fake clock's time, and a small
// book of open orders that placements (socket "order" or REST
// /api/v5/trade/order) and cancels change, and of pending algo orders that
// the algo placements, amends and cancels change, so the lists read back
// follow the trader.
namespace journey {

class OkxSwapExchange {
public:
    OkxSwapExchange(FakeHttpServer &rest, FakeWsServer &ws, qint64 nowMs) : m_rest(rest), m_ws(ws), m_nowMs(nowMs)
    {
        routeRest();
        ws.addResponder([this](const RecordedWsFrame &frame) { return answer(frame); });
    }

    static QByteArray payload(const QString &name)
    {
        QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/okx/") + name);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // The vendor's catalog rows of OKX's swaps (OKX's instrument rules in "extra").
    static QString catalogRows()
    {
        const auto swap = [](const char *base, const char *tick, const char *ctVal) {
            return QStringLiteral(R"({"platform":"OKX","symbol":"%1-USDT-SWAP","mode":"USDT","type":"Futures",)"
                                  R"("base_asset":"%1","quote_asset":"USDT","prefix":"%1","suffix":"USDT",)"
                                  R"("min_lever":1,"max_lever":100,"extra":{"instId":"%1-USDT-SWAP",)"
                                  R"("tickSz":"%2","lotSz":"1","minSz":"1","ctVal":"%3","ctValCcy":"%1",)"
                                  R"("maxLmtSz":"100000000","maxMktSz":"12000"}})")
                .arg(QLatin1String(base), QLatin1String(tick), QLatin1String(ctVal));
        };
        return QStringList{swap("BTC", "0.1", "0.01"), swap("ETH", "0.01", "0.1"), swap("SOL", "0.01", "1"),
                           swap("XRP", "0.0001", "100")}
            .join(QLatin1Char(','));
    }

    // Every order the trader sent: the socket's "order" args and REST bodies.
    QList<QJsonObject> placements() const
    {
        QList<QJsonObject> sent;
        for (const RecordedWsFrame &frame : m_ws.frames())
            if (frame.json().value(QStringLiteral("op")).toString() == QLatin1String("order"))
                for (const QJsonValue &arg : frame.json().value(QStringLiteral("args")).toArray())
                    sent << arg.toObject();
        for (const RecordedHttpRequest &request : m_rest.requests())
            if (request.method == "POST" && request.path == QLatin1String("/api/v5/trade/order"))
                sent << QJsonDocument::fromJson(request.body).object();
        return sent;
    }
    QJsonArray openOrders() const { return m_openOrders; }
    // Every order request the trader's terminal sent (REST posts under
    // /api/v5/trade/ and the socket's order operations), by path or "op".
    QStringList orderRequests() const
    {
        QStringList sent;
        for (const RecordedHttpRequest &request : m_rest.requests())
            if (request.method == "POST" && request.path.startsWith(QLatin1String("/api/v5/trade/")))
                sent << request.path;
        for (const RecordedWsFrame &frame : m_ws.frames()) {
            const QString op = frame.json().value(QStringLiteral("op")).toString();
            if (!op.isEmpty() && op != QLatin1String("login") && op != QLatin1String("subscribe")
                && op != QLatin1String("unsubscribe"))
                sent << op;
        }
        return sent;
    }
    double last = 35000;
    // OKX's position and pending algo-order entries, as the account lists read them.
    QJsonArray positions;
    QJsonArray algoOrders;

private:
    static QByteArray ok(const QJsonArray &data)
    {
        return QJsonDocument(QJsonObject{{"code", "0"}, {"msg", ""}, {"data", data}}).toJson(QJsonDocument::Compact);
    }

    QByteArray candles(int count) const
    {
        const qint64 lastOpen = m_nowMs - m_nowMs % 900'000;
        QJsonArray rows;
        for (int i = count - 1; i >= 0; --i) { // newest first, as OKX answers
            const qint64 open = lastOpen - qint64(count - 1 - i) * 900'000;
            const double close = last + (i % 9) * 12 - 40;
            rows.append(QJsonArray{QString::number(open), QString::number(close - 8), QString::number(close + 15),
                                   QString::number(close - 18), QString::number(close), "125", "1.25", "43750",
                                   i == count - 1 ? "0" : "1"});
        }
        return ok(rows);
    }

    void routeRest()
    {
        m_rest.handle("GET", QStringLiteral("/api/v5/public/time"), [this](const RecordedHttpRequest &) {
            return ScriptedHttpReply::json(ok({QJsonObject{{"ts", QString::number(m_nowMs)}}}));
        });
        for (const char *path : {"/api/v5/market/history-candles", "/api/v5/market/candles"})
            m_rest.handle("GET", QString::fromLatin1(path),
                          [this](const RecordedHttpRequest &) { return ScriptedHttpReply::json(candles(200)); });
        for (const auto &[path, file] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"/api/v5/account/balance", "rest_account_balance.json"},
                 {"/api/v5/account/positions-history", "rest_empty.json"},
                 {"/api/v5/account/max-avail-size", "rest_account_max_avail_size.json"},
                 {"/api/v5/trade/orders-history", "rest_empty.json"},
                 {"/api/v5/trade/orders-algo-history", "rest_empty.json"},
                 {"/api/v5/trade/fills-history", "rest_empty.json"},
                 {"/api/v5/market/tickers", "rest_market_tickers_swap.json"},
                 {"/api/v5/market/books", "rest_market_books.json"},
             })
            m_rest.route("GET", QString::fromLatin1(path), ScriptedHttpReply::json(payload(QString::fromLatin1(file))));
        // A key that may trade and may not withdraw, as the key check asks.
        m_rest.route("GET", QStringLiteral("/api/v5/account/config"),
                     ScriptedHttpReply::json(payload(QStringLiteral("rest_account_config.json"))
                                                 .replace("read_only,withdraw,trade", "read_only,trade")));
        m_rest.handle("GET", QStringLiteral("/api/v5/account/positions"),
                      [this](const RecordedHttpRequest &) { return ScriptedHttpReply::json(ok(positions)); });
        // OKX lists the pending algo orders of the one type asked ("ordType").
        m_rest.handle("GET", QStringLiteral("/api/v5/trade/orders-algo-pending"),
                      [this](const RecordedHttpRequest &request) {
                          const QString type = request.query().queryItemValue(QStringLiteral("ordType"));
                          QJsonArray listed;
                          for (const QJsonValue &order : algoOrders)
                              if (type.split(QLatin1Char(',')).contains(order.toObject().value("ordType").toString()))
                                  listed.append(order);
                          return ScriptedHttpReply::json(ok(listed));
                      });
        m_rest.handle("GET", QStringLiteral("/api/v5/trade/orders-pending"),
                      [this](const RecordedHttpRequest &) { return ScriptedHttpReply::json(ok(m_openOrders)); });
        m_rest.handle("POST", QStringLiteral("/api/v5/trade/order"), [this](const RecordedHttpRequest &request) {
            return ScriptedHttpReply::json(ok({place(QJsonDocument::fromJson(request.body).object())}));
        });
        routeAlgoChanges();
    }

    // OKX's algo-order changes against the book: a cancel takes a list of
    // {"instId","algoId"}, an amend and a placement one object; each answers
    // the per-order "sCode".
    void routeAlgoChanges()
    {
        const auto result = [](const QString &algoId) {
            return QJsonObject{{"algoId", algoId}, {"algoClOrdId", ""}, {"clOrdId", ""},
                               {"sCode", "0"},     {"sMsg", ""},        {"tag", ""}};
        };
        m_rest.handle("POST", QStringLiteral("/api/v5/trade/cancel-algos"),
                      [this, result](const RecordedHttpRequest &request) {
                          QJsonArray data;
                          for (const QJsonValue &cancel : QJsonDocument::fromJson(request.body).array()) {
                              const QString id = cancel.toObject().value("algoId").toString();
                              for (qsizetype i = algoOrders.size() - 1; i >= 0; --i)
                                  if (algoOrders[i].toObject().value("algoId").toString() == id)
                                      algoOrders.removeAt(i);
                              data.append(result(id));
                          }
                          return ScriptedHttpReply::json(ok(data));
                      });
        m_rest.handle("POST", QStringLiteral("/api/v5/trade/amend-algos"),
                      [this, result](const RecordedHttpRequest &request) {
                          const QJsonObject amend = QJsonDocument::fromJson(request.body).object();
                          const QString id = amend.value("algoId").toString();
                          for (qsizetype i = 0; i < algoOrders.size(); ++i) {
                              QJsonObject order = algoOrders[i].toObject();
                              if (order.value("algoId").toString() != id)
                                  continue;
                              for (const auto &[changed, field] :
                                   {std::pair{"newTpTriggerPx", "tpTriggerPx"},
                                    std::pair{"newSlTriggerPx", "slTriggerPx"}, std::pair{"newTriggerPx", "triggerPx"},
                                    std::pair{"newSz", "sz"}})
                                  if (amend.contains(QLatin1String(changed)))
                                      order.insert(QLatin1String(field), amend.value(QLatin1String(changed)));
                              algoOrders[i] = order;
                          }
                          return ScriptedHttpReply::json(ok({result(id)}));
                      });
        m_rest.handle("POST", QStringLiteral("/api/v5/trade/order-algo"),
                      [this, result](const RecordedHttpRequest &request) {
                          QJsonObject order = QJsonDocument::fromJson(request.body).object();
                          const QString id = QString::number(++m_lastOrderId);
                          order.insert("algoId", id);
                          order.insert("instType", "SWAP");
                          order.insert("state", "live");
                          order.insert("cTime", QString::number(m_nowMs));
                          order.insert("uTime", QString::number(m_nowMs));
                          algoOrders.append(order);
                          return ScriptedHttpReply::json(ok({result(id)}));
                      });
    }

    // Books the order and answers OKX's per-order result.
    QJsonObject place(const QJsonObject &args)
    {
        const QString id = QString::number(++m_lastOrderId);
        QJsonObject order{{"instType", "SWAP"},
                          {"instId", args.value("instId")},
                          {"ordId", id},
                          {"clOrdId", args.value("clOrdId")},
                          {"px", args.value("px")},
                          {"sz", args.value("sz")},
                          {"ordType", args.value("ordType")},
                          {"side", args.value("side")},
                          {"posSide", args.value("posSide").toString("net")},
                          {"tdMode", args.value("tdMode")},
                          {"state", "live"},
                          {"accFillSz", "0"},
                          {"avgPx", ""},
                          {"lever", "5"},
                          {"reduceOnly", "false"},
                          {"cTime", QString::number(m_nowMs)},
                          {"uTime", QString::number(m_nowMs)}};
        m_openOrders.append(order);
        return {{"clOrdId", args.value("clOrdId")}, {"ordId", id},  {"tag", ""},
                {"ts", QString::number(m_nowMs)},   {"sCode", "0"}, {"sMsg", "Order placed"}};
    }

    QList<ScriptedWsFrame> answer(const RecordedWsFrame &frame)
    {
        const QJsonObject json = frame.json();
        const QString op = json.value("op").toString();
        if (op == QLatin1String("login"))
            return {ScriptedWsFrame::text(payload(QStringLiteral("ws_login.json")))};
        if (op == QLatin1String("subscribe")) {
            QList<ScriptedWsFrame> replies;
            for (const QJsonValue &arg : json.value("args").toArray())
                replies << ScriptedWsFrame::json(
                    QJsonObject{{"event", "subscribe"}, {"arg", arg}, {"connId", "a4d3ae55"}});
            return replies;
        }
        if (op == QLatin1String("order")) {
            QJsonArray data;
            for (const QJsonValue &arg : json.value("args").toArray())
                data.append(place(arg.toObject()));
            return {ScriptedWsFrame::json(QJsonObject{{"id", json.value("id")},
                                                      {"op", "order"},
                                                      {"code", "0"},
                                                      {"msg", ""},
                                                      {"data", data},
                                                      {"inTime", "1709622489010000"},
                                                      {"outTime", "1709622489012000"}})};
        }
        if (json.isEmpty() && frame.text == QLatin1String("ping"))
            return {ScriptedWsFrame::text("pong")};
        return {};
    }

    FakeHttpServer &m_rest;
    FakeWsServer &m_ws;
    qint64 m_nowMs;
    QJsonArray m_openOrders;
    qint64 m_lastOrderId = 1'752'588'852'617'379'840;
};

} // namespace journey
