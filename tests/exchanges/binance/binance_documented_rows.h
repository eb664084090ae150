#pragma once

#include "tests/support/documented_rows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Rows a test tells apart, made by hand from the one row Binance documents of
// a list; light enough for the journeys' Binance venue too.
namespace binance_rows {

using documented_rows::copiesOf;

inline QByteArray documentedRowsOf(const QJsonObject &documented, const QList<QJsonObject> &rows)
{
    return QJsonDocument(copiesOf(documented, rows)).toJson(QJsonDocument::Compact);
}

inline QJsonDocument documentedFile(const char *name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/") + QLatin1String(name));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll());
}

inline QJsonObject documentedObject(const char *name)
{
    return documentedFile(name).object();
}

// `documented`'s list under `key` made of copies of its first row, each
// given the fields of one entry of `rows` by hand.
inline QByteArray withRowsOf(QJsonObject documented, const QString &key, const QList<QJsonObject> &rows)
{
    const QJsonObject first = documented.value(key).toArray().first().toObject();
    documented.insert(key, copiesOf(first, rows));
    return QJsonDocument(documented).toJson(QJsonDocument::Compact);
}

// Binance's documented spot account ("rest_api_v3_account.json": BTC and LTC
// free, nothing locked) with the balances the spot balance tests tell apart:
// BTC as documented; LTC in lower case with 1.5 locked; BNB holding nothing;
// and a balance without an asset.
inline QByteArray spotAccountOfTheTests()
{
    return withRowsOf(documentedObject("rest_api_v3_account.json"), QStringLiteral("balances"),
                      {{},
                       {{"asset", "ltc"}, {"free", "4763368.68006011"}, {"locked", "1.5"}},
                       {{"asset", "BNB"}, {"free", "0.00000000"}, {"locked", "0.00000000"}},
                       {{"asset", ""}, {"free", "1"}, {"locked", "0"}}});
}

// The documented spot account holding nothing: BTC and ETH, both at zero.
inline QByteArray spotAccountHoldingNothing()
{
    return withRowsOf(documentedObject("rest_api_v3_account.json"), QStringLiteral("balances"),
                      {{{"free", "0.00000000"}}, {{"asset", "ETH"}, {"free", "0.00000000"}, {"locked", "0.00000000"}}});
}

// Binance's documented futures account ("rest_fapi_v2_account.json", single-
// asset mode: 23.72469206 USDT and 103.12345678 BUSD) as the assets the futures
// balance test tells apart: USDT as documented, USDC and BNB holding nothing,
// and the documented BUSD; its rows are copies of the USDT row.
inline QByteArray futuresAccountOfTheTests()
{
    return withRowsOf(documentedObject("rest_fapi_v2_account.json"), QStringLiteral("assets"),
                      {{},
                       {{"asset", "USDC"},
                        {"walletBalance", "0.00000000"},
                        {"marginBalance", "0.00000000"},
                        {"availableBalance", "0.00000000"}},
                       {{"asset", "BNB"},
                        {"walletBalance", "0.00000000"},
                        {"marginBalance", "0.00000000"},
                        {"availableBalance", "0.00000000"}},
                       {{"asset", "BUSD"},
                        {"walletBalance", "103.12345678"},
                        {"marginBalance", "103.12345678"},
                        {"availableBalance", "103.12345678"}}});
}

// The documented futures account with no position listed, its list emptied
// by hand: an account that names no leverage for any symbol.
inline QByteArray futuresAccountWithoutPositions()
{
    return withRowsOf(documentedObject("rest_fapi_v2_account.json"), QStringLiteral("positions"), {});
}

// Binance documents its error payload by one example, -1121 "Invalid symbol."
// ("rest_error_invalid_symbol.json"), and a refusal on its socket API by one,
// -2010 "Account has insufficient balance for requested action." with the
// request's rate limits ("ws_spot_error_insufficient_balance.json"). The other
// refusals of the tests are those examples with a code and its words from
// Binance's error-code tables (spot and USDⓈ-M futures) written in by hand.
inline QByteArray restRefusal(int code, const QString &words)
{
    QJsonObject reply = documentedObject("rest_error_invalid_symbol.json");
    reply.insert(QStringLiteral("code"), code);
    reply.insert(QStringLiteral("msg"), words);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

inline QJsonObject socketRefusal(int code, const QString &words)
{
    QJsonObject reply = documentedObject("ws_spot_error_insufficient_balance.json");
    QJsonObject error = reply.value(QStringLiteral("error")).toObject();
    error.insert(QStringLiteral("code"), code);
    error.insert(QStringLiteral("msg"), words);
    reply.insert(QStringLiteral("error"), error);
    return reply;
}

// A socket refusal named by its code and words, "-2019 Margin is insufficient.".
inline QJsonObject socketRefusal(const QString &codeAndWords)
{
    const qsizetype space = codeAndWords.indexOf(QLatin1Char(' '));
    return socketRefusal(codeAndWords.left(space).toInt(), codeAndWords.mid(space + 1));
}

inline QByteArray orderNotFound()
{
    return restRefusal(-2013, QStringLiteral("Order does not exist."));
}
inline QByteArray unknownOrderSent()
{
    return restRefusal(-2011, QStringLiteral("Unknown order sent."));
}
inline QByteArray listenKeyGone()
{
    return restRefusal(-1125, QStringLiteral("This listenKey does not exist."));
}
inline QByteArray timestampAhead()
{
    return restRefusal(-1021, QStringLiteral("Timestamp for this request was 1000ms ahead of the server's time."));
}

inline QJsonObject socketMarginInsufficient()
{
    return socketRefusal(-2019, QStringLiteral("Margin is insufficient."));
}
inline QJsonObject socketUnknownOrder()
{
    return socketRefusal(-2011, QStringLiteral("Unknown order sent."));
}
inline QJsonObject socketTimestampOutsideWindow()
{
    return socketRefusal(-1021, QStringLiteral("Timestamp for this request is outside of the recvWindow."));
}
inline QJsonObject socketNotionalFilter()
{
    return socketRefusal(-1013, QStringLiteral("Filter failure: NOTIONAL"));
}
inline QJsonObject socketQuotePrecision()
{
    return socketRefusal(-1111, QStringLiteral("Parameter 'quoteOrderQty' has too much precision."));
}
// -1100 with words that read like a method the socket does not offer, which
// Binance's table does not print: the tests show that words never decide.
inline QJsonObject socketUnknownMethod()
{
    return socketRefusal(-1100, QStringLiteral("Unknown method 'order.place'."));
}

// Binance's documented spot balance push ("ws_outbound_account_position.json":
// 10000 ETH free) with a second asset, btc in lower case, holding nothing.
inline QByteArray outboundAccountPositionOfTheTests()
{
    return withRowsOf(documentedObject("ws_outbound_account_position.json"), QStringLiteral("B"),
                      {{}, {{"a", "btc"}, {"f", "0.000000"}, {"l", "0.000000"}}});
}

// Binance's documented futures 24h ticker ("rest_fapi_v1_ticker_24hr.json":
// BTCUSDT last at 4.00000200) as the list the futures ticker readers sort
// out: BTCUSDT with its symbol in lower case and a trailing space, an ETHUSDC
// perpetual at 3001.5, a BTCUSDT delivery contract, the spot pair ETHBTC and
// a row whose symbol is a number. Only the two perpetuals are kept.
inline QByteArray futuresTickersOfTheTests()
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/rest_fapi_v1_ticker_24hr.json"));
    file.open(QIODevice::ReadOnly);
    const QJsonObject documented = QJsonDocument::fromJson(file.readAll()).array().first().toObject();
    return documentedRowsOf(documented,
                            {{{"symbol", "btcusdt "}},
                             {{"symbol", "ETHUSDC"},
                              {"priceChange", "1.5"},
                              {"priceChangePercent", "0.1"},
                              {"weightedAvgPrice", "3000"},
                              {"lastPrice", "3001.5"},
                              {"lastQty", "1"},
                              {"openPrice", "3000"},
                              {"highPrice", "3010"},
                              {"lowPrice", "2990"},
                              {"volume", "100"},
                              {"quoteVolume", "300000"},
                              {"firstId", 1},
                              {"lastId", 2},
                              {"count", 2}},
                             {{"symbol", "BTCUSDT_250328"}, {"lastPrice", "65000"}, {"priceChangePercent", "1.0"}},
                             {{"symbol", "ETHBTC"}, {"lastPrice", "0.05"}, {"priceChangePercent", "1.0"}},
                             {{"symbol", 42}, {"lastPrice", "1"}, {"priceChangePercent", "1.0"}}});
}

// Binance's documented futures order ("rest_fapi_v1_order.json", a trailing
// stop buying back a short) made, by hand, the limit buy the futures tests
// place: 0.029 BTCUSDT at 65000.5, good till cancelled, one-way position.
inline QByteArray futuresLimitOrderOfTheTests()
{
    QJsonObject order = documentedObject("rest_fapi_v1_order.json");
    order.remove(QStringLiteral("activatePrice"));
    order.remove(QStringLiteral("priceRate"));
    const QJsonObject fields{{"origQty", "0.029"},  {"price", "65000.5"},   {"positionSide", "BOTH"},
                             {"stopPrice", "0"},    {"timeInForce", "GTC"}, {"type", "LIMIT"},
                             {"origType", "LIMIT"}, {"goodTillDate", 0}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        order.insert(it.key(), it.value());
    return QJsonDocument(order).toJson(QJsonDocument::Compact);
}

// Binance's documented spot order ("rest_api_v3_all_orders.json", an open
// LTCBTC limit buy) as the history tests read it: the buy filled, 1.0 LTC
// for 0.1 BTC.
inline QByteArray spotOrderHistoryOfTheTests()
{
    const QJsonObject documented = documentedFile("rest_api_v3_all_orders.json").array().first().toObject();
    return documentedRowsOf(documented,
                            {{{"status", "FILLED"}, {"executedQty", "1.0"}, {"cummulativeQuoteQty", "0.1"}}});
}

// Binance's documented order book ("rest_api_v3_depth.json": one level a
// side, 431 bid at 4.00000000 and 12 asked at 4.00000200) with a second level
// a side, each side listed the wrong way round so that the reader's sorting
// shows: 12 bid at 4.10000000 after the documented bid, 3 asked at 4.00000100
// after the documented ask.
inline QByteArray depthOfTheTests()
{
    QJsonObject book = documentedObject("rest_api_v3_depth.json");
    const auto addLevel = [&book](const QString &side, const QJsonArray &level) {
        QJsonArray levels = book.value(side).toArray();
        levels.append(level);
        book.insert(side, levels);
    };
    addLevel(QStringLiteral("bids"), {"4.10000000", "12.00000000"});
    addLevel(QStringLiteral("asks"), {"4.00000100", "3.00000000"});
    return QJsonDocument(book).toJson(QJsonDocument::Compact);
}

// The documented candle of `name` ("rest_api_v3_klines.json" for spot,
// "rest_fapi_v1_klines.json" for USD-M futures: one candle opening at
// 1499040000000) and the week after it copied from it by hand: open
// 0.01577100, high 0.01700000, low 0.01500000, close 0.01650000, volume 1200.5
// in 42 trades.
inline QJsonArray candlesOfTheTests(const char *name)
{
    const QJsonArray documented = documentedFile(name).array();
    QJsonArray next = documented.first().toArray();
    const QJsonArray fields{qint64(1499644800000), "0.01577100", "0.01700000", "0.01500000", "0.01650000", "1200.5",
                            qint64(1500249599999), "19.8",       42,           "600.1",      "9.9"};
    for (qsizetype i = 0; i < fields.size(); ++i)
        next.replace(i, fields.at(i));
    return QJsonArray{documented.first(), next};
}

inline QByteArray candleReplyOfTheTests(const char *name)
{
    return QJsonDocument(candlesOfTheTests(name)).toJson(QJsonDocument::Compact);
}

// The futures candles of the tests with the first one's open time sent as
// text ("1499040000000"), which Binance never does: one bad entry.
inline QByteArray futuresCandlesWithATextOpenTime()
{
    QJsonArray candles = candlesOfTheTests("rest_fapi_v1_klines.json");
    QJsonArray first = candles.first().toArray();
    first.replace(0, QStringLiteral("1499040000000"));
    candles.replace(0, first);
    return QJsonDocument(candles).toJson(QJsonDocument::Compact);
}

// A documented order-socket reply of `name` whose "result" is given `fields` by hand.
inline QJsonObject replyWithResult(const char *name, const QJsonObject &fields)
{
    QJsonObject reply = documentedObject(name);
    reply.insert(QStringLiteral("result"), documented_rows::merged(reply.value("result").toObject(), fields));
    return reply;
}

// Binance's documented "order.cancel" reply ("ws_order_cancel.json", a
// trailing stop 283194212 cancelled) made by hand the order the cancel tests
// cancel: their limit buy 325078477 of 0.029 BTCUSDT at 65000.5, one-way.
inline QJsonObject futuresCancelReplyOfTheTests()
{
    QJsonObject reply = replyWithResult("ws_order_cancel.json", {{"orderId", 325078477},
                                                                 {"origQty", "0.029"},
                                                                 {"price", "65000.5"},
                                                                 {"positionSide", "BOTH"},
                                                                 {"stopPrice", "0"},
                                                                 {"type", "LIMIT"},
                                                                 {"origType", "LIMIT"}});
    QJsonObject result = reply.value("result").toObject();
    result.remove(QStringLiteral("activatePrice")); // only trailing stops carry these
    result.remove(QStringLiteral("priceRate"));
    reply.insert(QStringLiteral("result"), result);
    return reply;
}

// Binance's documented "order.modify" reply ("ws_order_modify.json", a 0.110
// BTCUSDT short sell at 43769.10) made by hand the limit buy the amend tests
// move: order 325078477, 0.05 BTCUSDT bought long at 64000, changed at
// 1702555534435.
inline QJsonObject futuresModifyReplyOfTheTests()
{
    return replyWithResult("ws_order_modify.json", {{"orderId", 325078477},
                                                    {"price", "64000"},
                                                    {"origQty", "0.05"},
                                                    {"side", "BUY"},
                                                    {"positionSide", "LONG"},
                                                    {"updateTime", qint64(1702555534435)}});
}

// Binance's documented OTOCO list ("rest_api_v3_order_list_otoco.json": on
// LTCBTC a limit sell working, a stop-loss-limit and a limit-maker buy
// pending) made by hand the list the spot tests place: "x_list", 629, on
// BTCUSDT, a limit buy 24 "x_main" of 1 at 100 working, a stop-loss sell 25
// "x_sl" at 95 and a take-profit sell 26 "x_tp" at 110 pending.
inline QByteArray spotOtocoListOfTheTests()
{
    using documented_rows::merged;
    QJsonObject list = merged(documentedObject("rest_api_v3_order_list_otoco.json"),
                              {{"orderListId", 629}, {"listClientOrderId", "x_list"}, {"symbol", "BTCUSDT"}});
    struct Leg {
        int orderId;
        const char *clientOrderId;
        QJsonObject report;
    };
    const QList<Leg> legs{{24, "x_main", {{"price", "100.00000000"}, {"origQty", "1.00000000"}, {"side", "BUY"}}},
                          {25,
                           "x_sl",
                           {{"price", "0.00000000"},
                            {"origQty", "1.00000000"},
                            {"timeInForce", "GTC"},
                            {"type", "STOP_LOSS"},
                            {"side", "SELL"},
                            {"stopPrice", "95.00000000"}}},
                          {26,
                           "x_tp",
                           {{"price", "0.00000000"},
                            {"origQty", "1.00000000"},
                            {"type", "TAKE_PROFIT"},
                            {"side", "SELL"},
                            {"stopPrice", "110.00000000"}}}};
    QJsonArray orders = list.value("orders").toArray();
    QJsonArray reports = list.value("orderReports").toArray();
    for (qsizetype i = 0; i < legs.size(); ++i) {
        const QJsonObject ids{{"symbol", "BTCUSDT"},
                              {"orderId", legs[i].orderId},
                              {"clientOrderId", legs[i].clientOrderId}};
        orders.replace(i, merged(orders.at(i).toObject(), ids));
        QJsonObject report = merged(reports.at(i).toObject(), ids);
        report.insert(QStringLiteral("orderListId"), 629);
        reports.replace(i, merged(report, legs[i].report));
    }
    list.insert(QStringLiteral("orders"), orders);
    list.insert(QStringLiteral("orderReports"), reports);
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Binance's documented futures balance reply ("ws_account_balance.json", the
// socket's "v2/account.balance": one USDT balance) with a second asset by
// hand, BNB holding nothing, which the balance readers leave out.
inline QJsonObject futuresBalanceReplyOfTheTests()
{
    QJsonObject reply = documentedObject("ws_account_balance.json");
    const QJsonObject usdt = reply.value("result").toArray().first().toObject();
    reply.insert(QStringLiteral("result"), copiesOf(usdt, {{},
                                                           {{"asset", "BNB"},
                                                            {"balance", "0.00000000"},
                                                            {"crossWalletBalance", "0.00000000"},
                                                            {"availableBalance", "0.00000000"},
                                                            {"maxWithdrawAmount", "0.00000000"},
                                                            {"updateTime", 0}}}));
    return reply;
}

// Binance's documented key permissions ("rest_sapi_v1_account_api_restrictions.json":
// a portfolio-margin key that can neither trade futures nor spot) made by hand
// the key the tests sign with: futures and spot trading on, no portfolio margin.
inline QByteArray apiKeyOfTheTests()
{
    const QJsonObject key = documented_rows::merged(documentedObject("rest_sapi_v1_account_api_restrictions.json"),
                                                    {{"enableFutures", true},
                                                     {"enableSpotAndMarginTrading", true},
                                                     {"enablePortfolioMarginTrading", false}});
    return QJsonDocument(key).toJson(QJsonDocument::Compact);
}

} // namespace binance_rows
