#pragma once

#include "tests/exchanges/binance/binance_documented_rows.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <cmath>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

// Binance futures as the harness plays it for a journey: the captured replies
// of tests/data/exchanges/binance/, candles around the fake clock's time, and
// a small book of open orders and one position that the socket API's order
// calls change, so the lists the application reads back follow the trader.
namespace journey {

class BinanceFuturesExchange {
public:
    BinanceFuturesExchange(FakeHttpServer &rest, FakeWsServer &ws, qint64 nowMs)
        : m_rest(rest), m_ws(ws), m_nowMs(nowMs)
    {
        routeRest();
        ws.addResponder([this](const RecordedWsFrame &frame) { return answer(frame); });
    }

    static QByteArray payload(const QString &name)
    {
        QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/") + name);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // `count` 15-minute candles ending at the open of the current one.
    QByteArray candles(int count, double base) const
    {
        const qint64 lastOpen = m_nowMs - m_nowMs % 900'000;
        QStringList rows;
        for (int i = 0; i < count; ++i) {
            const qint64 open = lastOpen - qint64(count - 1 - i) * 900'000;
            const double close = base + (i % 9) * 12 - 40;
            rows << QStringLiteral(R"([%1,"%2","%3","%4","%5","12.5",%6,"1000",10,"5","500","0"])")
                        .arg(open)
                        .arg(close - 8)
                        .arg(close + 15)
                        .arg(close - 18)
                        .arg(close)
                        .arg(open + 899'999);
        }
        return QStringLiteral("[%1]").arg(rows.join(QLatin1Char(','))).toUtf8();
    }

    QJsonArray openOrders() const { return m_openOrders; }
    // A resting limit order, as an earlier session left it.
    void addLimitOrder(const QString &side, const QString &price, const QString &quantity)
    {
        m_openOrders.append(orderRecord(
            {{"symbol", "BTCUSDT"}, {"side", side}, {"type", "LIMIT"}, {"price", price}, {"quantity", quantity}},
            QStringLiteral("NEW")));
    }
    QList<QJsonObject> orderCalls(const QString &method) const
    {
        QList<QJsonObject> calls;
        for (const RecordedWsFrame &frame : m_ws.frames())
            if (frame.json().value(QStringLiteral("method")).toString() == method)
                calls << frame.json().value(QStringLiteral("params")).toObject();
        return calls;
    }
    // Every order request of the REST API (placements, amendments, cancels).
    QList<RecordedHttpRequest> restOrderCalls() const
    {
        QList<RecordedHttpRequest> calls;
        for (const RecordedHttpRequest &request : m_rest.requests())
            if (request.path == QLatin1String("/fapi/v1/order") && request.method != "GET")
                calls << request;
        return calls;
    }

    double markPrice = 35000;
    double positionAmount = 0;
    // The leverage the account holds the position at: its margins follow from it.
    double positionLeverage = 20;
    // The symbol of the one position.
    QString positionSymbol = QStringLiteral("BTCUSDT");
    // The text and code of the next placement's refusal (Binance error form); empty: accepted.
    QString refuseNextPlacement;
    int refuseNextPlacementCode = -2021;
    // Amendments refused with Binance's "not supported" error (-1020) while set.
    bool refuseAmendments = false;

private:
    void routeRest()
    {
        m_rest.route("GET", QStringLiteral("/fapi/v1/time"),
                     ScriptedHttpReply::json(payload(QStringLiteral("rest_fapi_v1_time.json"))));
        m_rest.route("GET", QStringLiteral("/api/v3/time"),
                     ScriptedHttpReply::json(payload(QStringLiteral("rest_fapi_v1_time.json"))));
        m_rest.handle("GET", QStringLiteral("/fapi/v1/klines"),
                      [this](const RecordedHttpRequest &) { return ScriptedHttpReply::json(candles(200, markPrice)); });
        m_rest.handle("GET", QStringLiteral("/api/v3/klines"),
                      [this](const RecordedHttpRequest &) { return ScriptedHttpReply::json(candles(200, markPrice)); });
        m_rest.handle("GET", QStringLiteral("/fapi/v1/ticker/24hr"), [this](const RecordedHttpRequest &) {
            // The tests' rows after the documented one (a USDC pair, a delivery contract, odd rows).
            QJsonArray rows = tickers();
            const QJsonArray made = QJsonDocument::fromJson(binance_rows::futuresTickersOfTheTests()).array();
            for (qsizetype i = 1; i < made.size(); ++i)
                rows.append(made.at(i));
            return ScriptedHttpReply::json(QJsonDocument(rows).toJson(QJsonDocument::Compact));
        });
        m_rest.handle("GET", QStringLiteral("/api/v3/ticker/24hr"), [this](const RecordedHttpRequest &) {
            return ScriptedHttpReply::json(QJsonDocument(tickers()).toJson(QJsonDocument::Compact));
        });
        for (const auto &[path, file] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"/fapi/v2/account", "rest_fapi_v2_account.json"},
                 {"/api/v3/account", "rest_api_v3_account.json"},
                 {"/fapi/v1/symbolConfig", "rest_fapi_v1_symbol_config.json"},
                 {"/fapi/v1/allOrders", "rest_fapi_v1_all_orders.json"},
                 {"/fapi/v1/userTrades", "rest_fapi_v1_user_trades.json"},
                 {"/fapi/v1/depth", "rest_api_v3_depth.json"},
                 {"/api/v3/depth", "rest_api_v3_depth.json"},
             })
            m_rest.route("GET", QString::fromLatin1(path), ScriptedHttpReply::json(payload(QString::fromLatin1(file))));
        m_rest.route("GET", QStringLiteral("/sapi/v1/account/apiRestrictions"),
                     ScriptedHttpReply::json(binance_rows::apiKeyOfTheTests()));
        m_rest.route("GET", QStringLiteral("/fapi/v1/openAlgoOrders"), ScriptedHttpReply::json("[]"));
        m_rest.route("GET", QStringLiteral("/api/v3/openOrders"), ScriptedHttpReply::json("[]"));
        m_rest.route("GET", QStringLiteral("/api/v3/openOrderList"), ScriptedHttpReply::json("[]"));
        for (const QByteArray &method : {QByteArray("POST"), QByteArray("PUT")}) {
            m_rest.route(method, QStringLiteral("/fapi/v1/listenKey"),
                         ScriptedHttpReply::json(payload(QStringLiteral("rest_listen_key.json"))));
            m_rest.route(method, QStringLiteral("/api/v3/userDataStream"),
                         ScriptedHttpReply::json(payload(QStringLiteral("rest_listen_key.json"))));
        }
        m_rest.handle("GET", QStringLiteral("/fapi/v1/openOrders"), [this](const RecordedHttpRequest &) {
            return ScriptedHttpReply::json(QJsonDocument(m_openOrders).toJson(QJsonDocument::Compact));
        });
        m_rest.handle("GET", QStringLiteral("/fapi/v3/positionRisk"), [this](const RecordedHttpRequest &) {
            return ScriptedHttpReply::json(QJsonDocument(positions()).toJson(QJsonDocument::Compact));
        });
    }

    // The day's tickers of the listed pairs, read off the candles every symbol is served (the last close
    // against the close a day of 15-minute candles before), so the quote list agrees with the charts.
    QJsonArray tickers() const
    {
        const auto close = [this](int i) { return markPrice + (i % 9) * 12 - 40; };
        const double last = close(199);
        const double dayAgo = close(199 - 96);
        const QString change = QString::number(last - dayAgo, 'f', 2);
        const QString percent = QString::number((last - dayAgo) / dayAgo * 100, 'f', 3);
        QJsonArray rows;
        for (const char *symbol : {"BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT"}) {
            rows.append(QJsonObject{{"symbol", symbol},
                                    {"priceChange", change},
                                    {"priceChangePercent", percent},
                                    {"weightedAvgPrice", QString::number(markPrice, 'f', 2)},
                                    {"lastPrice", QString::number(last, 'f', 2)},
                                    {"lastQty", "0.010"},
                                    {"openPrice", QString::number(dayAgo, 'f', 2)},
                                    {"highPrice", QString::number(markPrice + 75, 'f', 2)},
                                    {"lowPrice", QString::number(markPrice - 58, 'f', 2)},
                                    {"volume", "1200.000"},
                                    {"quoteVolume", QString::number(1200 * markPrice, 'f', 2)},
                                    {"openTime", m_nowMs - 86'400'000},
                                    {"closeTime", m_nowMs},
                                    {"firstId", 1},
                                    {"lastId", 960},
                                    {"count", 960}});
        }
        return rows;
    }

    QJsonArray positions() const
    {
        if (positionAmount == 0)
            return {};
        const QString amount = QString::number(positionAmount);
        const QString mark = QString::number(markPrice);
        const double notional = positionAmount * markPrice;
        const QString initialMargin = QString::number(std::abs(notional) / positionLeverage, 'f', 8);
        return {QJsonObject{{"symbol", positionSymbol},
                            {"positionSide", "BOTH"},
                            {"positionAmt", amount},
                            {"entryPrice", mark},
                            {"breakEvenPrice", mark},
                            {"markPrice", mark},
                            {"unRealizedProfit", "0"},
                            {"liquidationPrice", "0"},
                            {"isolatedMargin", "0"},
                            {"notional", QString::number(notional)},
                            {"marginAsset", "USDT"},
                            {"isolatedWallet", "0"},
                            {"initialMargin", initialMargin},
                            {"maintMargin", QString::number(std::abs(notional) * 0.004, 'f', 8)},
                            {"positionInitialMargin", initialMargin},
                            {"openOrderInitialMargin", "0"},
                            {"adl", 0},
                            {"bidNotional", "0"},
                            {"askNotional", "0"},
                            {"updateTime", m_nowMs}}};
    }

    QJsonObject orderRecord(const QJsonObject &params, const QString &status)
    {
        return {{"orderId", ++m_lastOrderId},
                {"symbol", params.value("symbol")},
                {"status", status},
                {"clientOrderId", params.value("newClientOrderId")},
                {"price", params.value("price").toString("0")},
                {"avgPrice", "0.00"},
                {"origQty", params.value("quantity")},
                {"executedQty", "0"},
                {"cumQuote", "0"},
                {"timeInForce", params.value("timeInForce").toString("GTC")},
                {"type", params.value("type")},
                {"origType", params.value("type")},
                {"reduceOnly", params.value("reduceOnly").toString() == QLatin1String("true")},
                {"closePosition", false},
                {"side", params.value("side")},
                {"positionSide", "BOTH"},
                {"stopPrice", "0"},
                {"workingType", "CONTRACT_PRICE"},
                {"priceProtect", false},
                {"priceMatch", "NONE"},
                {"selfTradePreventionMode", "NONE"},
                {"goodTillDate", 0},
                {"time", m_nowMs},
                {"updateTime", m_nowMs}};
    }

    QList<ScriptedWsFrame> reply(const RecordedWsFrame &frame, const QJsonValue &result, int status = 200,
                                 const QJsonObject &error = {})
    {
        QJsonObject body{{"id", frame.json().value("id")}, {"status", status}};
        if (status == 200)
            body.insert("result", result);
        else
            body.insert("error", error);
        return {ScriptedWsFrame::json(body)};
    }

    // The user data stream's order event, sent after the reply as Binance does.
    void pushOrderUpdate(const QJsonObject &order, const QString &execution)
    {
        const QJsonObject event{{"e", "ORDER_TRADE_UPDATE"},
                                {"E", m_nowMs},
                                {"T", m_nowMs},
                                {"o", QJsonObject{{"s", order.value("symbol")},
                                                  {"c", order.value("clientOrderId")},
                                                  {"S", order.value("side")},
                                                  {"o", order.value("type")},
                                                  {"f", "GTC"},
                                                  {"q", order.value("origQty")},
                                                  {"p", order.value("price")},
                                                  {"ap", order.value("avgPrice")},
                                                  {"sp", "0"},
                                                  {"x", execution},
                                                  {"X", order.value("status")},
                                                  {"i", order.value("orderId")},
                                                  {"l", "0"},
                                                  {"z", order.value("executedQty")},
                                                  {"L", "0"},
                                                  {"N", "USDT"},
                                                  {"n", "0"},
                                                  {"T", m_nowMs},
                                                  {"t", 0},
                                                  {"b", "0"},
                                                  {"a", "0"},
                                                  {"m", false},
                                                  {"R", order.value("reduceOnly")},
                                                  {"wt", "CONTRACT_PRICE"},
                                                  {"ot", order.value("type")},
                                                  {"ps", "BOTH"},
                                                  {"cp", false},
                                                  {"rp", "0"},
                                                  {"pP", false},
                                                  {"si", 0},
                                                  {"ss", 0},
                                                  {"V", "NONE"},
                                                  {"pm", "NONE"},
                                                  {"gtd", 0}}}};
        QTimer::singleShot(0, &m_ws, [this, event] { m_ws.sendToAll(ScriptedWsFrame::json(event)); });
    }

    // Binance takes the order id as a number or as its text.
    static bool sameOrder(const QJsonObject &order, const QJsonObject &params)
    {
        const QString id = params.value("orderId").toVariant().toString();
        return (!id.isEmpty() && id == QString::number(order.value("orderId").toInteger()))
               || (!params.value("origClientOrderId").toString().isEmpty()
                   && order.value("clientOrderId") == params.value("origClientOrderId"));
    }

    // The user data stream's position event after a fill.
    void pushPositionUpdate()
    {
        const QJsonObject event{{"e", "ACCOUNT_UPDATE"},
                                {"E", m_nowMs},
                                {"T", m_nowMs},
                                {"a", QJsonObject{{"m", "ORDER"},
                                                  {"B", QJsonArray{QJsonObject{{"a", "USDT"},
                                                                               {"wb", "23.72469206"},
                                                                               {"cw", "23.72469206"},
                                                                               {"bc", "0"}}}},
                                                  {"P", QJsonArray{QJsonObject{{"s", positionSymbol},
                                                                               {"pa", QString::number(positionAmount)},
                                                                               {"ep", QString::number(markPrice)},
                                                                               {"bep", QString::number(markPrice)},
                                                                               {"cr", "0"},
                                                                               {"up", "0"},
                                                                               {"mt", "cross"},
                                                                               {"iw", "0"},
                                                                               {"ps", "BOTH"}}}}}}};
        QTimer::singleShot(0, &m_ws, [this, event] { m_ws.sendToAll(ScriptedWsFrame::json(event)); });
    }

    QList<ScriptedWsFrame> answer(const RecordedWsFrame &frame)
    {
        const QJsonObject json = frame.json();
        const QString method = json.value("method").toString();
        const QJsonObject params = json.value("params").toObject();
        if (method == QLatin1String("order.place")) {
            if (!refuseNextPlacement.isEmpty()) {
                const QString text = std::exchange(refuseNextPlacement, {});
                return reply(frame, {}, 400, {{"code", refuseNextPlacementCode}, {"msg", text}});
            }
            const bool market = params.value("type").toString() == QLatin1String("MARKET");
            QJsonObject order = orderRecord(params, market ? QStringLiteral("FILLED") : QStringLiteral("NEW"));
            if (market) {
                const double qty = params.value("quantity").toString().toDouble();
                positionAmount += params.value("side").toString() == QLatin1String("BUY") ? qty : -qty;
                order.insert("executedQty", params.value("quantity"));
                order.insert("avgPrice", QString::number(markPrice));
            } else {
                m_openOrders.append(order);
            }
            pushOrderUpdate(order, market ? QStringLiteral("TRADE") : QStringLiteral("NEW"));
            if (market)
                pushPositionUpdate();
            return reply(frame, order);
        }
        if (method == QLatin1String("order.modify")) {
            if (refuseAmendments)
                return reply(frame, {}, 400, {{"code", -1020}, {"msg", "This operation is not supported."}});
            for (int i = 0; i < m_openOrders.size(); ++i) {
                QJsonObject order = m_openOrders[i].toObject();
                if (sameOrder(order, params)) {
                    order.insert("price", params.value("price"));
                    order.insert("origQty", params.value("quantity"));
                    m_openOrders[i] = order;
                    pushOrderUpdate(order, QStringLiteral("AMENDMENT"));
                    return reply(frame, order);
                }
            }
            return reply(frame, {}, 400, {{"code", -2013}, {"msg", "Order does not exist."}});
        }
        if (method == QLatin1String("order.cancel")) {
            for (int i = 0; i < m_openOrders.size(); ++i) {
                QJsonObject order = m_openOrders[i].toObject();
                if (sameOrder(order, params)) {
                    m_openOrders.removeAt(i);
                    order.insert("status", "CANCELED");
                    pushOrderUpdate(order, QStringLiteral("CANCELED"));
                    return reply(frame, order);
                }
            }
            return reply(frame, {}, 400, {{"code", -2011}, {"msg", "Unknown order sent."}});
        }
        return {};
    }

    FakeHttpServer &m_rest;
    FakeWsServer &m_ws;
    qint64 m_nowMs;
    QJsonArray m_openOrders;
    qint64 m_lastOrderId = 8'000'000'000;
};

} // namespace journey
