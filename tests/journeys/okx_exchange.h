#pragma once

#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

// OKX swap as the harness plays it for a journey: the captured replies of
// tests/data/exchanges/okx/, candles around the fake clock's time, and a small
// book of open orders that placements, amends and cancels change (socket ops
// "order", "amend-order", "cancel-order" or their REST posts under
// /api/v5/trade/), of positions that market orders fill at `last` and
// close-position closes, and of pending algo orders that the algo placements,
// amends and cancels change, so the lists read back follow the trader. Each
// change of an order or a position is pushed, after the answer, on the
// private sockets that subscribed the "orders" or "positions" channel.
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

    // OKX's USDT swaps of the tiles: base coin, tick and contract value.
    struct Swap {
        const char *base;
        const char *tick;
        const char *ctVal;
    };
    static constexpr Swap kSwaps[] = {{"BTC", "0.1", "0.01"},
                                      {"ETH", "0.01", "0.1"},
                                      {"SOL", "0.01", "1"},
                                      {"XRP", "0.0001", "100"}};

    // The vendor's catalog rows of OKX's swaps (OKX's instrument rules in "extra").
    static QString catalogRows()
    {
        QStringList rows;
        for (const Swap &swap : kSwaps)
            rows << QStringLiteral(R"({"platform":"OKX","symbol":"%1-USDT-SWAP","mode":"USDT","type":"Futures",)"
                                   R"("base_asset":"%1","quote_asset":"USDT","prefix":"%1","suffix":"USDT",)"
                                   R"("min_lever":1,"max_lever":100,"extra":{"instId":"%1-USDT-SWAP",)"
                                   R"("tickSz":"%2","lotSz":"1","minSz":"1","ctVal":"%3","ctValCcy":"%1",)"
                                   R"("maxLmtSz":"100000000","maxMktSz":"12000"}})")
                        .arg(QLatin1String(swap.base), QLatin1String(swap.tick), QLatin1String(swap.ctVal));
        return rows.join(QLatin1Char(','));
    }

    // Every request of one trade operation the trader sent, in order: the
    // socket's args of that "op" and the bodies posted to /api/v5/trade/<op>.
    QList<QJsonObject> sent(const QString &op) const
    {
        QList<QJsonObject> requests;
        for (const RecordedWsFrame &frame : m_ws.frames())
            if (frame.json().value(QStringLiteral("op")).toString() == op)
                for (const QJsonValue &arg : frame.json().value(QStringLiteral("args")).toArray())
                    requests << arg.toObject();
        for (const RecordedHttpRequest &request : m_rest.requests())
            if (request.method == "POST" && request.path == QStringLiteral("/api/v5/trade/") + op)
                requests << QJsonDocument::fromJson(request.body).object();
        return requests;
    }
    // Every order the trader placed.
    QList<QJsonObject> placements() const { return sent(QStringLiteral("order")); }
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
    // The envelope of per-order results: "code" "1" when an order was refused.
    static QJsonObject answered(const QJsonArray &data)
    {
        bool accepted = true;
        for (const QJsonValue &item : data)
            accepted = accepted && item.toObject().value("sCode").toString() == QLatin1String("0");
        return {{"code", accepted ? "0" : "1"}, {"msg", ""}, {"data", data}};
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
        for (const QString &op :
             {QStringLiteral("order"), QStringLiteral("amend-order"), QStringLiteral("cancel-order")})
            m_rest.handle("POST", QStringLiteral("/api/v5/trade/") + op,
                          [this, op](const RecordedHttpRequest &request) {
                              return ScriptedHttpReply::json(
                                  ok({change(op, QJsonDocument::fromJson(request.body).object())}));
                          });
        m_rest.handle("GET", QStringLiteral("/api/v5/trade/order"), [this](const RecordedHttpRequest &request) {
            const QUrlQuery query = request.query();
            const qsizetype at = indexOf(m_openOrders, query.queryItemValue(QStringLiteral("ordId")),
                                         query.queryItemValue(QStringLiteral("clOrdId")));
            if (at >= 0)
                return ScriptedHttpReply::json(ok({m_openOrders[at]}));
            const qsizetype done = indexOf(m_doneOrders, query.queryItemValue(QStringLiteral("ordId")),
                                           query.queryItemValue(QStringLiteral("clOrdId")));
            if (done >= 0)
                return ScriptedHttpReply::json(ok({m_doneOrders[done]}));
            return ScriptedHttpReply::json(payload(QStringLiteral("rest_error_order_not_exist.json")));
        });
        m_rest.handle("POST", QStringLiteral("/api/v5/trade/close-position"),
                      [this](const RecordedHttpRequest &request) {
                          const QJsonObject body = QJsonDocument::fromJson(request.body).object();
                          const QString instId = body.value("instId").toString();
                          const QString posSide = body.value("posSide").toString("net");
                          for (const QJsonValue &entry : QJsonArray(positions)) {
                              const QJsonObject held = entry.toObject();
                              const double count = held.value("pos").toString().toDouble();
                              if (held.value("instId").toString() == instId && held.value("posSide") == posSide)
                                  fill(instId, (posSide == QLatin1String("short")) == (count > 0) ? "buy" : "sell",
                                       posSide, std::abs(count));
                          }
                          return ScriptedHttpReply::json(ok({QJsonObject{{"clOrdId", body.value("clOrdId")},
                                                                         {"instId", instId},
                                                                         {"posSide", body.value("posSide")},
                                                                         {"tag", ""}}}));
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

    // The book's entry of an order, by "ordId" or else "clOrdId"; -1 when none.
    static qsizetype indexOf(const QJsonArray &book, const QString &ordId, const QString &clOrdId)
    {
        for (qsizetype i = 0; i < book.size(); ++i) {
            const QJsonObject order = book[i].toObject();
            if (!ordId.isEmpty() ? order.value("ordId").toString() == ordId
                                 : !clOrdId.isEmpty() && order.value("clOrdId").toString() == clOrdId)
                return i;
        }
        return -1;
    }

    // OKX's per-order result of an order operation.
    QJsonObject result(const QJsonObject &order, const QString &code = QStringLiteral("0"),
                       const QString &message = {}) const
    {
        return {{"clOrdId", order.value("clOrdId")},
                {"ordId", order.value("ordId")},
                {"ts", QString::number(m_nowMs)},
                {"reqId", ""},
                {"sCode", code},
                {"sMsg", message}};
    }

    // One "order", "amend-order" or "cancel-order" against the book, answered
    // with its per-order result; the change is pushed on the "orders" channel.
    QJsonObject change(const QString &op, const QJsonObject &args)
    {
        if (op == QLatin1String("order"))
            return place(args);
        const qsizetype at = indexOf(m_openOrders, args.value("ordId").toString(), args.value("clOrdId").toString());
        if (at < 0)
            return op == QLatin1String("amend-order")
                       ? result(args, "51503", "Order modification failed as the order does not exist.")
                       : result(args, "51400",
                                "Order cancellation failed as the order has been filled, canceled or does not exist.");
        QJsonObject order = m_openOrders[at].toObject();
        order.insert("uTime", QString::number(m_nowMs));
        if (op == QLatin1String("amend-order")) {
            for (const auto &[changed, field] : {std::pair{"newPx", "px"}, std::pair{"newSz", "sz"}})
                if (args.contains(QLatin1String(changed)))
                    order.insert(QLatin1String(field), args.value(QLatin1String(changed)));
            m_openOrders[at] = order;
            QJsonObject pushed = order;
            pushed.insert("amendResult", "0");
            push(QStringLiteral("orders"), pushed);
        } else {
            m_openOrders.removeAt(at);
            order.insert("state", "canceled");
            m_doneOrders.append(order);
            push(QStringLiteral("orders"), order);
        }
        return result(order);
    }

    // Books the order (a market order fills at `last` at once) and answers
    // OKX's per-order result.
    QJsonObject place(const QJsonObject &args)
    {
        const QString id = QString::number(++m_lastOrderId);
        QJsonObject order{{"instType", "SWAP"},
                          {"instId", args.value("instId")},
                          {"ordId", id},
                          {"clOrdId", args.value("clOrdId")},
                          {"px", args.value("px").toString()},
                          {"sz", args.value("sz")},
                          {"ordType", args.value("ordType")},
                          {"side", args.value("side")},
                          {"posSide", args.value("posSide").toString("net")},
                          {"tdMode", args.value("tdMode")},
                          {"state", "live"},
                          {"accFillSz", "0"},
                          {"avgPx", ""},
                          {"lever", "5"},
                          {"reduceOnly", args.value("reduceOnly").toBool() ? "true" : "false"},
                          {"cTime", QString::number(m_nowMs)},
                          {"uTime", QString::number(m_nowMs)}};
        if (args.value("ordType").toString() == QLatin1String("market")) {
            const QString price = QString::number(last);
            order.insert("state", "filled");
            order.insert("accFillSz", args.value("sz"));
            order.insert("fillSz", args.value("sz"));
            order.insert("avgPx", price);
            order.insert("fillPx", price);
            m_doneOrders.append(order);
            push(QStringLiteral("orders"), order);
            fill(args.value("instId").toString(), args.value("side").toString(), order.value("posSide").toString(),
                 args.value("sz").toString().toDouble());
        } else {
            m_openOrders.append(order);
            push(QStringLiteral("orders"), order);
        }
        return {{"clOrdId", args.value("clOrdId")}, {"ordId", id},  {"tag", ""},
                {"ts", QString::number(m_nowMs)},   {"sCode", "0"}, {"sMsg", "Order placed"}};
    }

    // A fill of `contracts` on the swap's position of that "posSide" at
    // `last`: a signed count in net mode, else a count the long's buys and the
    // short's sells add to. A position filled to nothing is pushed with "pos"
    // "0" and leaves the book.
    void fill(const QString &instId, const QString &side, const QString &posSide, double contracts)
    {
        double ctVal = 0;
        for (const Swap &swap : kSwaps)
            if (instId == QLatin1String(swap.base) + QStringLiteral("-USDT-SWAP"))
                ctVal = QString::fromLatin1(swap.ctVal).toDouble();
        QJsonObject position;
        qsizetype at = positions.size();
        for (qsizetype i = 0; i < positions.size(); ++i)
            if (positions[i].toObject().value("instId").toString() == instId
                && positions[i].toObject().value("posSide").toString() == posSide)
                position = positions[at = i].toObject();
        const bool adds = posSide == QLatin1String("short") ? side == QLatin1String("sell")
                                                            : side == QLatin1String("buy");
        const double now = position.value("pos").toString().toDouble() + (adds ? contracts : -contracts);
        const QString price = QString::number(last);
        if (position.isEmpty())
            position = QJsonObject{{"instType", "SWAP"}, {"instId", instId}, {"posId", "307173036051017731"},
                                   {"posSide", posSide}, {"avgPx", price},   {"mgnMode", "cross"},
                                   {"lever", "5"},       {"upl", "0"},       {"mmr", "0.1"},
                                   {"ccy", "USDT"},      {"liqPx", ""},      {"cTime", QString::number(m_nowMs)}};
        const double notional = std::abs(now) * ctVal * last;
        position.insert("pos", QString::number(now));
        position.insert("markPx", price);
        position.insert("notionalUsd", QString::number(notional));
        position.insert("imr", QString::number(notional / 5));
        position.insert("uTime", QString::number(m_nowMs));
        if (now == 0) {
            if (at < positions.size())
                positions.removeAt(at);
        } else if (at < positions.size()) {
            positions[at] = position;
        } else {
            positions.append(position);
        }
        push(QStringLiteral("positions"), position);
    }

    // OKX's push of one record on a private channel, after the answer that
    // caused it, to every connection that subscribed the channel.
    void push(const QString &channel, const QJsonObject &record)
    {
        const QJsonObject frame{{"arg",
                                 QJsonObject{{"channel", channel}, {"instType", "SWAP"}, {"uid", "614488474791936"}}},
                                {"data", QJsonArray{record}}};
        for (const int connection : m_subscribers.value(channel))
            QTimer::singleShot(0, &m_ws,
                               [this, connection, frame] { m_ws.sendTo(connection, ScriptedWsFrame::json(frame)); });
    }

    void pushAccount(int connection)
    {
        const QJsonArray accounts = QJsonDocument::fromJson(payload(QStringLiteral("rest_account_balance.json")))
                                        .object()
                                        .value("data")
                                        .toArray();
        const QJsonObject frame{{"arg", QJsonObject{{"channel", "account"}, {"uid", "614488474791936"}}},
                                {"data", accounts}};
        QTimer::singleShot(0, &m_ws,
                           [this, connection, frame] { m_ws.sendTo(connection, ScriptedWsFrame::json(frame)); });
    }

    QList<ScriptedWsFrame> answer(const RecordedWsFrame &frame)
    {
        const QJsonObject json = frame.json();
        const QString op = json.value("op").toString();
        if (op == QLatin1String("login"))
            return {ScriptedWsFrame::text(payload(QStringLiteral("ws_login.json")))};
        if (op == QLatin1String("subscribe")) {
            QList<ScriptedWsFrame> replies;
            for (const QJsonValue &arg : json.value("args").toArray()) {
                const QString channel = arg.toObject().value("channel").toString();
                if (!m_subscribers.value(channel).contains(frame.connection))
                    m_subscribers[channel].append(frame.connection);
                replies << ScriptedWsFrame::json(
                    QJsonObject{{"event", "subscribe"}, {"arg", arg}, {"connId", "a4d3ae55"}});
                // The account channel's first push is the whole account, as the balance endpoint lists it.
                if (channel == QLatin1String("account"))
                    pushAccount(frame.connection);
            }
            return replies;
        }
        if (op == QLatin1String("order") || op == QLatin1String("amend-order") || op == QLatin1String("cancel-order")) {
            QJsonArray data;
            for (const QJsonValue &arg : json.value("args").toArray())
                data.append(change(op, arg.toObject()));
            QJsonObject reply = answered(data);
            reply.insert("id", json.value("id"));
            reply.insert("op", op);
            reply.insert("inTime", "1709622489010000");
            reply.insert("outTime", "1709622489012000");
            return {ScriptedWsFrame::json(reply)};
        }
        if (json.isEmpty() && frame.text == QLatin1String("ping"))
            return {ScriptedWsFrame::text("pong")};
        return {};
    }

    FakeHttpServer &m_rest;
    FakeWsServer &m_ws;
    qint64 m_nowMs;
    QJsonArray m_openOrders;
    // Orders filled or cancelled, as OKX's order lookup still finds them.
    QJsonArray m_doneOrders;
    // The connections subscribed to each private channel.
    QHash<QString, QList<int>> m_subscribers;
    qint64 m_lastOrderId = 1'752'588'852'617'379'840;
};

} // namespace journey
