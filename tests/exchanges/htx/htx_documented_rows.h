#pragma once

#include "tests/support/documented_rows.h"
#include "tests/support/exchange_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <utility>

// Rows a test tells apart, made by hand from the rows HTX documents of a list
// (tests/data/exchanges/htx/): each copy of a documented row names the fields
// it changes.
namespace htx_rows {

// The fields a copy changes; a field given kDropped is taken out.
using Fields = QList<std::pair<QString, QJsonValue>>;
inline const QJsonValue kDropped{QJsonValue::Undefined};

inline QJsonObject documented(const QString &name)
{
    return QJsonDocument::fromJson(exchangePayload(QStringLiteral("htx"), name)).object();
}

inline QJsonObject withFields(QJsonObject row, const Fields &fields)
{
    for (const auto &[key, value] : fields) {
        if (value.isUndefined())
            row.remove(key);
        else
            row.insert(key, value);
    }
    return row;
}

// `row` copied once per entry of `rows`, each copy given that entry's fields.
inline QJsonArray copiesOf(const QJsonObject &row, const QList<Fields> &rows)
{
    return documented_rows::copiesOf(row, rows, withFields);
}

// The list reached through `path` (object keys from the top of the reply).
inline QJsonArray listAt(const QJsonObject &reply, const QStringList &path)
{
    QJsonValue value = reply;
    for (const QString &key : path)
        value = value.toObject().value(key);
    return value.toArray();
}

inline QJsonObject withListAt(QJsonObject reply, const QStringList &path, const QJsonArray &list)
{
    if (path.size() == 1) {
        reply.insert(path.first(), list);
        return reply;
    }
    reply.insert(path.first(), withListAt(reply.value(path.first()).toObject(), path.mid(1), list));
    return reply;
}

inline QByteArray compact(const QJsonObject &reply)
{
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// HTX's documented reply `name` with its list at `path` made of copies of its
// first row.
inline QByteArray documentedRows(const QString &name, const QStringList &path, const QList<Fields> &rows)
{
    const QJsonObject reply = documented(name);
    return compact(withListAt(reply, path, copiesOf(listAt(reply, path).first().toObject(), rows)));
}

// ---- Spot -------------------------------------------------------------------

// HTX's documented accounts (spot, otc, point) as the tests' user holds them:
// the otc account 100010 listed before the spot account 100009, then the
// documented point account.
inline QByteArray spotAccountsOfTheTests()
{
    const QJsonObject reply = documented(QStringLiteral("rest_v1_account_accounts.json"));
    const QJsonArray accounts = listAt(reply, {"data"});
    return compact(withListAt(reply, {"data"},
                              {withFields(accounts.at(1).toObject(), {{"id", 100010}}),
                               withFields(accounts.at(0).toObject(), {{"id", 100009}}), accounts.at(2)}));
}

// HTX's documented open order (sell-limit 357630527817871 of apnusdt,
// submitted) as it stands, and after it an ethusdt buy-limit half filled and
// partially cancelled, which belongs to the history.
inline QByteArray spotOpenOrdersOfTheTests()
{
    const QJsonObject reply = documented(QStringLiteral("rest_v1_order_open_orders.json"));
    QJsonArray rows = listAt(reply, {"data"});
    rows.append(withFields(rows.first().toObject(), {{"symbol", "ethusdt"},
                                                     {"source", "api"},
                                                     {"price", "2000"},
                                                     {"created-at", 1630633835000LL},
                                                     {"amount", "1"},
                                                     {"account-id", 100009},
                                                     {"filled-cash-amount", "1000"},
                                                     {"filled-amount", "0.5"},
                                                     {"id", 357632718898332LL},
                                                     {"state", "partial-canceled"},
                                                     {"type", "buy-limit"}}));
    return compact(withListAt(reply, {"data"}, rows));
}

// HTX's documented past order (a cancelled xrpusdt sell-limit) as the two the
// history tests read: 357632718898330, a btcusdt buy-limit of 0.01 at 9000
// filled for 90 USDT, and 357632718898332, an ethusdt buy-limit of 1 at 2000
// half filled, then partially cancelled.
inline QByteArray spotOrderHistoryOfTheTests()
{
    return documentedRows(QStringLiteral("rest_v1_order_orders.json"), {"data"},
                          {{{"id", 357632718898330LL},
                            {"symbol", "btcusdt"},
                            {"account-id", 100009},
                            {"client-order-id", "c1"},
                            {"amount", "0.01"},
                            {"price", "9000"},
                            {"created-at", 1630633800000LL},
                            {"type", "buy-limit"},
                            {"field-amount", "0.01"},
                            {"field-cash-amount", "90"},
                            {"field-fees", "0.00002"},
                            {"finished-at", 1630633801000LL},
                            {"updated-at", 1630633801000LL},
                            {"source", "api"},
                            {"state", "filled"},
                            {"canceled-at", 0},
                            {"canceled-source", kDropped},
                            {"canceled-source-desc", kDropped},
                            {"role", "taker"}},
                           {{"id", 357632718898332LL},
                            {"symbol", "ethusdt"},
                            {"account-id", 100009},
                            {"amount", "1"},
                            {"price", "2000"},
                            {"created-at", 1630633835000LL},
                            {"type", "buy-limit"},
                            {"field-amount", "0.5"},
                            {"field-cash-amount", "1000"},
                            {"finished-at", 1630633836000LL},
                            {"updated-at", 1630633836000LL},
                            {"source", "api"},
                            {"state", "partial-canceled"},
                            {"canceled-at", 1630633836000LL},
                            {"role", "maker"}}});
}

// HTX's documented order found by its client order id (an adausdt
// buy-limit-maker, submitted) as the spot order the reconciling tests placed:
// client order id 1734451200123, a limit buy of 0.02 btcusdt at 65000.5
// created at the fake clock (1741320306789).
inline QByteArray spotOrderFoundByClientId()
{
    QJsonObject reply = documented(QStringLiteral("rest_v1_order_orders_getclientorder.json"));
    reply.insert(QStringLiteral("data"),
                 withFields(reply.value(QStringLiteral("data")).toObject(), {{"symbol", "btcusdt"},
                                                                             {"account-id", 100009},
                                                                             {"client-order-id", "1734451200123"},
                                                                             {"amount", "0.02"},
                                                                             {"price", "65000.5"},
                                                                             {"created-at", 1741320306789LL},
                                                                             {"type", "buy-limit"}}));
    return compact(reply);
}

// HTX's documented conditional order history (a cancelled adausdt limit buy)
// as the one the history tests read: 8888, a btcusdt limit buy of 0.01 at 9000
// triggered at 9500.
inline QByteArray spotConditionalHistoryOfTheTests()
{
    return documentedRows(QStringLiteral("rest_v2_algo_orders_history.json"), {"data"},
                          {{{"orderOrigTime", 1630633700000LL},
                            {"lastActTime", 1630633700500LL},
                            {"orderCreateTime", 1630633700000LL},
                            {"symbol", "btcusdt"},
                            {"clientOrderId", "a000"},
                            {"orderId", "8888"},
                            {"orderPrice", "9000"},
                            {"orderSize", "0.01"},
                            {"accountId", 100009},
                            {"stopPrice", "9500"},
                            {"orderStatus", "triggered"}}});
}

// HTX's documented fill (a polyusdt market buy) as the fills the trade
// history reads: trade 200001 of order 357632718898330 (0.01 btcusdt at 9000,
// fee in btc), a sell-market fill of 2 at 3 without trade or order id, and a
// later copy of trade 200001.
inline QByteArray spotFillsOfTheTests()
{
    const Fields tradeOfOrder{{"symbol", "btcusdt"},
                              {"fee-currency", "btc"},
                              {"source", "spot-api"},
                              {"price", "9000"},
                              {"created-at", 1630633801000LL},
                              {"order-id", 357632718898330LL},
                              {"match-id", 100001},
                              {"trade-id", 200001},
                              {"filled-amount", "0.01"},
                              {"filled-fees", "0.00002"},
                              {"filled-points", "0.0"},
                              {"fee-deduct-currency", ""},
                              {"id", 300001},
                              {"type", "buy-limit"}};
    Fields laterCopy = tradeOfOrder;
    laterCopy.append({"created-at", 1630633801500LL});
    return documentedRows(QStringLiteral("rest_v1_order_matchresults.json"), {"data"},
                          {tradeOfOrder,
                           {{"symbol", "btcusdt"},
                            {"fee-currency", "usdt"},
                            {"source", "spot-api"},
                            {"price", "3"},
                            {"created-at", 1630633802000LL},
                            {"role", "maker"},
                            {"order-id", kDropped},
                            {"match-id", kDropped},
                            {"trade-id", kDropped},
                            {"filled-amount", "2"},
                            {"filled-fees", "0.006"},
                            {"id", 300002},
                            {"type", "sell-market"}},
                           laterCopy});
}

// HTX's documented spot balance (91.85 and 5.16 USDT, trade and frozen, and
// 147.93 poly) with two more of its rows: ht at 0 and trx below 0.
inline QByteArray spotBalanceOfTheTests()
{
    const QJsonObject reply = documented(QStringLiteral("rest_v1_account_balance.json"));
    QJsonArray rows = listAt(reply, {"data", "list"});
    const QJsonObject first = rows.first().toObject();
    rows.append(withFields(first, {{"currency", "ht"}, {"balance", "0"}, {"seq-num", "1"}}));
    rows.append(withFields(first, {{"currency", "trx"}, {"balance", "-1.5"}, {"seq-num", "1"}}));
    return compact(withListAt(reply, {"data", "list"}, rows));
}

// The documented spot balance with nothing in it: usdt at "0", btc at "0.0".
inline QByteArray spotZeroBalanceOfTheTests()
{
    return documentedRows(QStringLiteral("rest_v1_account_balance.json"), {"data", "list"},
                          {{{"balance", "0"}, {"seq-num", "1"}},
                           {{"currency", "btc"}, {"balance", "0.0"}, {"seq-num", "1"}}});
}

// HTX's documented tickers (smtusdt, ltcht) as the three the ticker tests
// read: btcusdt from 100 to 105 (1.5 base, 150.5 quote), ethusdt opening at 0
// with "vol" only and texts for numbers, and a blank symbol.
inline QByteArray spotTickersOfTheTests()
{
    return documentedRows(QStringLiteral("rest_market_tickers.json"), {"data"},
                          {{{"symbol", "btcusdt"},
                            {"open", 100},
                            {"high", 110},
                            {"low", 95},
                            {"close", 105},
                            {"amount", 1.5},
                            {"vol", 150.5},
                            {"count", 10},
                            {"bid", 104.9},
                            {"bidSize", 0.1},
                            {"ask", 105.1},
                            {"askSize", 0.2}},
                           {{"symbol", "ethusdt"},
                            {"open", 0},
                            {"high", "3"},
                            {"low", "1"},
                            {"close", "2"},
                            {"amount", kDropped},
                            {"vol", "40"},
                            {"count", 3},
                            {"bid", kDropped},
                            {"bidSize", kDropped},
                            {"ask", kDropped},
                            {"askSize", kDropped}},
                           {{"symbol", "  "}, {"open", 1}, {"close", 1}}});
}

// HTX's documented candles (1629769200 and 1629768900) with, after them, the
// older one without "amount" and two whose time is not one: a text and 0.
inline QByteArray spotCandlesOfTheTests()
{
    const QJsonObject reply = documented(QStringLiteral("rest_market_history_kline.json"));
    QJsonArray rows = listAt(reply, {"data"});
    const QJsonObject older = rows.at(1).toObject();
    rows.replace(1, withFields(older, {{"amount", kDropped}}));
    rows.append(withFields(older, {{"id", "not-a-time"}}));
    rows.append(withFields(older, {{"id", 0}}));
    return compact(withListAt(reply, {"data"}, rows));
}

// HTX's documented depth (five bids from 49790.87 down, five asks from
// 49790.88 up) with each side listed the other way round, for the reader to
// sort.
inline QByteArray spotDepthOfTheTests()
{
    QJsonObject reply = documented(QStringLiteral("rest_market_depth.json"));
    QJsonObject tick = reply.value(QStringLiteral("tick")).toObject();
    for (const QString &side : {QStringLiteral("bids"), QStringLiteral("asks")}) {
        QJsonArray reversed;
        for (const QJsonValue &level : tick.value(side).toArray())
            reversed.prepend(level);
        tick.insert(side, reversed);
    }
    reply.insert(QStringLiteral("tick"), tick);
    return compact(reply);
}

// HTX's documented API-key query (two keys, "trade,readOnly" first) as the
// answer to the terminal's query of its one key: the first key alone, its
// permission given as `permission` (a text, or a list under "permissions").
inline QByteArray apiKeyWithPermission(const QJsonValue &permission)
{
    const QJsonObject reply = documented(QStringLiteral("rest_v2_user_api_key.json"));
    const QJsonObject key = listAt(reply, {"data"}).first().toObject();
    const Fields fields = permission.isArray() ? Fields{{"permission", kDropped}, {"permissions", permission}}
                                               : Fields{{"permission", permission}};
    return compact(withListAt(reply, {"data"}, {withFields(key, fields)}));
}

// HTX's documented trade-socket "cancel" reply (both orders of its request
// cancelled) as the answer to the tests' cancel of `orderId`: that order
// cancelled, none failed.
inline QJsonObject spotCancelAccepted(const QString &orderId)
{
    const QJsonObject reply = documented(QStringLiteral("ws_trade_cancel.json"));
    return withFields(reply,
                      {{"data", withFields(reply.value("data").toObject(), {{"success", QJsonArray{orderId}}})}});
}

// The documented "cancel" reply refusing `orderId`: nothing cancelled, and
// the order failed as the first failed row of HTX's documented batch cancel
// (/v1/order/orders/batchcancel) fails, "order-orderstate-error" "Incorrect
// order state" at state 7, the order named by hand.
inline QJsonObject spotCancelNotFound(const QString &orderId)
{
    const QJsonObject reply = documented(QStringLiteral("ws_trade_cancel.json"));
    const QJsonObject failed{{"err-msg", "Incorrect order state"},
                             {"order-state", 7},
                             {"order-id", orderId},
                             {"err-code", "order-orderstate-error"},
                             {"client-order-id", ""}};
    return withFields(reply, {{"data", withFields(reply.value("data").toObject(),
                                                  {{"success", QJsonArray{}}, {"failed", QJsonArray{failed}}})}});
}

// HTX's documented spot order push `name` ("orders#btcusdt") with the fields
// of its "data" written by hand.
inline QJsonObject spotOrderPushWith(const QString &name, const Fields &fields)
{
    const QJsonObject push = documented(name);
    return withFields(push, {{"data", withFields(push.value("data").toObject(), fields)}});
}

// HTX's documented cancellation push (the sell-limit 27163533 cancelled) as
// a stop-limit buy 27224 ("abc124") at 9000, half of its 0.01 filled, then
// cancelled: HTX names no partial cancellation of a conditional order.
inline QJsonObject spotPartialCancelOfTheTests()
{
    return spotOrderPushWith(QStringLiteral("ws_spot_orders_cancellation.json"), {{"orderId", 27224},
                                                                                  {"clientOrderId", "abc124"},
                                                                                  {"type", "buy-stop-limit"},
                                                                                  {"orderPrice", "9000"},
                                                                                  {"orderSize", "0.01"},
                                                                                  {"execAmt", "0.005"},
                                                                                  {"remainAmt", "0.005"},
                                                                                  {"orderStatus", "partial-canceled"}});
}

// HTX's documented subscription answer ("accounts.update#0") for `channel`,
// the channel the terminal asked for.
inline QJsonObject spotSubscribed(const QString &channel)
{
    return withFields(documented(QStringLiteral("ws_spot_sub_accounts_update.json")), {{"ch", channel}});
}

// HTX's documented candle push (ETHBTC, 1 min, opening 1630981680, closing at
// 0.074848) on the channel the tests subscribe, "market.btcusdt.kline.15min",
// written by hand.
inline QJsonObject spotCandlePushOfTheTests()
{
    return withFields(documented(QStringLiteral("market/candle.json")), {{"ch", "market.btcusdt.kline.15min"}});
}

// HTX's documented contract candle (BTC-USDT, 1 min, opening 1603695060) and
// before it, newest first as HTX lists them, a copy the minute before whose
// time is "ts" in milliseconds (no "id") and whose numbers are texts: open
// "13075", high "13077", low "13070", close "13070.1", amount "0.002", vol 2.
inline QByteArray swapCandlesOfTheTests()
{
    const QJsonObject reply = documented(QStringLiteral("rest_linear_swap_ex_market_history_kline.json"));
    QJsonArray rows = listAt(reply, {"data"});
    rows.append(withFields(rows.first().toObject(), {{"id", kDropped},
                                                     {"ts", 1603695000000LL},
                                                     {"open", "13075"},
                                                     {"high", "13077"},
                                                     {"low", "13070"},
                                                     {"close", "13070.1"},
                                                     {"amount", "0.002"},
                                                     {"vol", 2},
                                                     {"trade_turnover", kDropped}}));
    return compact(withListAt(reply, {"data"}, rows));
}

// HTX's documented contract book (BTC-USDT-CQ, two levels a side) with its
// asks and its tick's "ts" taken out by hand: a one-sided book whose time is
// the reply's.
inline QByteArray swapDepthWithoutAsksOrTickTime()
{
    QJsonObject reply = documented(QStringLiteral("rest_linear_swap_ex_market_depth.json"));
    reply.insert(QStringLiteral("tick"),
                 withFields(reply.value(QStringLiteral("tick")).toObject(), {{"asks", kDropped}, {"ts", kDropped}}));
    return compact(reply);
}

// ---- USDT-margined swaps ----------------------------------------------------

// HTX's documented valuation (in BTC) as the answer to the terminal's
// question in USDT: 1.3226 USDT.
inline QByteArray valuationInUsdt()
{
    return documentedRows(QStringLiteral("rest_linear_swap_balance_valuation.json"), {"data"},
                          {{{"valuation_asset", "USDT"}, {"balance", "1.3226"}}});
}

// The documented valuation as three rows a reader must sum: a margin row
// without "balance" (7.5 withdrawable, margin balance "0"), a valuation in
// lower case at "0", and a margin row of 2.5.
inline QByteArray valuationOfOtherFields()
{
    return documentedRows(QStringLiteral("rest_linear_swap_balance_valuation.json"), {"data"},
                          {{{"valuation_asset", kDropped},
                            {"balance", kDropped},
                            {"margin_asset", "USDT"},
                            {"margin_balance", "0"},
                            {"withdraw_available", "7.5"}},
                           {{"valuation_asset", "usdt"}, {"balance", "0"}},
                           {{"valuation_asset", kDropped}, {"margin_asset", "USDT"}, {"balance", "2.5"}}});
}

// HTX's documented contract list (three BTC-USDT deliveries and the BTC-USDT
// swap) as an ETH-USDT swap and a coin-margined BTC-USD, both copied from the
// documented swap.
inline QByteArray contractsOfTheTests()
{
    const QJsonObject reply = documented(QStringLiteral("rest_linear_swap_contract_info.json"));
    const QJsonObject swap = listAt(reply, {"data"}).last().toObject();
    return compact(withListAt(reply, {"data"},
                              copiesOf(swap, {{{"symbol", "ETH"}, {"contract_code", "ETH-USDT"}, {"pair", "ETH-USDT"}},
                                              {{"contract_code", "BTC-USD"}, {"pair", "BTC-USD"}}})));
}

// HTX's documented BTC-USDT swap position (a long of 1 opened at 48945.9), a
// short of 2 ETH-USDT at 1800 losing 25 %, and an empty XRP-USDT position.
// The documented delivery position is left out.
inline QByteArray crossPositionsOfTheTests()
{
    const QJsonObject reply = documented(QStringLiteral("rest_linear_swap_cross_position_info.json"));
    const QJsonObject swapLong = listAt(reply, {"data"}).first().toObject();
    QJsonArray rows{swapLong};
    rows.append(withFields(swapLong, {{"symbol", "ETH"},
                                      {"contract_code", "ETH-USDT"},
                                      {"volume", 2},
                                      {"available", 2},
                                      {"cost_open", 1800},
                                      {"cost_hold", 1800},
                                      {"profit_unreal", -9},
                                      {"profit_rate", -0.25},
                                      {"lever_rate", 5},
                                      {"position_margin", 36},
                                      {"direction", "sell"},
                                      {"profit", -9},
                                      {"last_price", 1804.5},
                                      {"pair", "ETH-USDT"}}));
    rows.append(withFields(swapLong, {{"symbol", "XRP"},
                                      {"contract_code", "XRP-USDT"},
                                      {"volume", 0},
                                      {"available", 0},
                                      {"cost_open", 0.5},
                                      {"cost_hold", 0.5},
                                      {"profit_unreal", 0},
                                      {"profit_rate", 0},
                                      {"position_margin", 0},
                                      {"profit", 0},
                                      {"last_price", 0.5},
                                      {"pair", "XRP-USDT"}}));
    return compact(withListAt(reply, {"data"}, rows));
}

// HTX's documented open swap order (a post-only BTC-USDT sell, one page) as
// the two pages the open-order tests follow: that sell under an id of the
// tests on page 1, and on page 2 a limit buy with a client id and a TP/SL.
inline QByteArray crossOpenOrdersPageOfTheTests(int page)
{
    const Fields sell{{"order_id", 784118017750929408LL}, {"order_id_str", "784118017750929408"}};
    const Fields buy{{"order_id", 784118017750929409LL},
                     {"order_id_str", "784118017750929409"},
                     {"volume", 2},
                     {"price", 13000},
                     {"order_price_type", "limit"},
                     {"direction", "buy"},
                     {"client_order_id", 57012021024LL},
                     {"status", 1},
                     {"is_tpsl", 1}};
    QJsonObject reply = documented(QStringLiteral("rest_linear_swap_cross_openorders.json"));
    const QJsonObject row = listAt(reply, {"data", "orders"}).first().toObject();
    QJsonObject data = withFields(reply.value("data").toObject(),
                                  {{"orders", QJsonArray{withFields(row, page == 2 ? buy : sell)}},
                                   {"total_page", 2},
                                   {"current_page", page},
                                   {"total_size", 2}});
    reply.insert("data", data);
    return compact(reply);
}

// HTX's documented open order (a post-only BTC-USDT sell) once for each of
// HTX's order price types, under ids 1, 2, ...: one page of them.
inline QByteArray crossOpenOrdersOfPriceTypes(const QStringList &priceTypes)
{
    QList<Fields> rows;
    for (qsizetype i = 0; i < priceTypes.size(); ++i)
        rows.append({{"order_id", static_cast<qint64>(i + 1)},
                     {"order_id_str", QString::number(i + 1)},
                     {"order_price_type", priceTypes[i]}});
    const QJsonObject listed = QJsonDocument::fromJson(
                                   documentedRows(QStringLiteral("rest_linear_swap_cross_openorders.json"),
                                                  {"data", "orders"}, rows))
                                   .object();
    return compact(withFields(listed, {{"data", withFields(listed.value("data").toObject(),
                                                           {{"total_page", 1},
                                                            {"current_page", 1},
                                                            {"total_size", static_cast<qint64>(rows.size())}})}}));
}

// HTX's documented order record (a filled opponent sell of one contract) as
// the tests' order still open: a limit buy of 29 contracts at 65000.5 under
// their order and client ids, nothing filled.
inline QByteArray crossOrderInfoOfTheTests()
{
    return documentedRows(QStringLiteral("rest_linear_swap_cross_order_info.json"), {"data"},
                          {{{"volume", 29},
                            {"price", 65000.5},
                            {"order_price_type", "limit"},
                            {"direction", "buy"},
                            {"order_id", 784017187857760256LL},
                            {"order_id_str", "784017187857760256"},
                            {"client_order_id", 1734451200123LL},
                            {"trade_volume", 0},
                            {"trade_turnover", 0},
                            {"fee", 0},
                            {"trade_avg_price", QJsonValue::Null},
                            {"status", 3},
                            {"margin_mode", "cross"},
                            {"margin_account", "USDT"}}});
}

// HTX's documented cross account (its BTC-USDT swap at leverage 5) with the
// THETA-USDT swap the position-history tests close, at leverage 20.
inline QByteArray crossAccountOfTheTests()
{
    QJsonObject reply = documented(QStringLiteral("rest_linear_swap_cross_account_info.json"));
    QJsonArray accounts = reply.value("data").toArray();
    QJsonObject account = accounts.first().toObject();
    QJsonArray contracts = account.value("contract_detail").toArray();
    contracts.append(
        withFields(contracts.first().toObject(),
                   {{"symbol", "THETA"}, {"contract_code", "THETA-USDT"}, {"pair", "THETA-USDT"}, {"lever_rate", 20}}));
    account.insert("contract_detail", contracts);
    accounts.replace(0, account);
    reply.insert("data", accounts);
    return compact(reply);
}

// HTX's documented history row (a closing sell still submitted, 3) as the
// tests' order that ended: their opening buy of one contract at 13100,
// filled (6) at its price.
inline QByteArray crossHistoryOfTheTests()
{
    return documentedRows(QStringLiteral("rest_linear_swap_v3_cross_hisorders.json"), {"data"},
                          {{{"order_id", 784017187857760256LL},
                            {"order_id_str", "784017187857760256"},
                            {"direction", "buy"},
                            {"offset", "open"},
                            {"margin_mode", "cross"},
                            {"margin_account", "USDT"},
                            {"trade_volume", 1},
                            {"trade_turnover", 13.1},
                            {"trade_avg_price", 13100},
                            {"status", 6}}});
}

// HTX's documented open trigger order (an opening buy of a BTC-USDT delivery)
// as the protective one the open-order tests read: 18, closing a BTC-USDT swap
// long at 105 or above.
inline QByteArray crossTriggerOrdersOfTheTests()
{
    return documentedRows(QStringLiteral("rest_linear_swap_cross_trigger_openorders.json"), {"data", "orders"},
                          {{{"contract_type", "swap"},
                            {"business_type", "swap"},
                            {"contract_code", "BTC-USDT"},
                            {"trigger_type", "ge"},
                            {"direction", "sell"},
                            {"offset", "close"},
                            {"lever_rate", 10},
                            {"order_id", 18},
                            {"order_id_str", "18"},
                            {"trigger_price", 105},
                            {"order_price", 105},
                            {"created_at", 1603870000000LL}}});
}

// HTX's documented trigger history (an opening buy of a BTC-USDT delivery
// at 40000 or below, cancelled: 6) as the protective trigger the history
// tests read: a BTC-USDT swap long closed at 12000 or below, triggered (4).
inline QByteArray crossTriggerHistoryOfTheTests()
{
    return documentedRows(QStringLiteral("rest_linear_swap_cross_trigger_hisorders.json"), {"data", "orders"},
                          {{{"contract_type", "swap"},
                            {"business_type", "swap"},
                            {"contract_code", "BTC-USDT"},
                            {"direction", "sell"},
                            {"offset", "close"},
                            {"lever_rate", 10},
                            {"order_id", 1001},
                            {"order_id_str", "1001"},
                            {"relation_order_id", "88"},
                            {"status", 4},
                            {"trigger_price", 12000},
                            {"triggered_price", 12000},
                            {"order_price", 12000},
                            {"triggered_at", 1603847310000LL},
                            {"canceled_at", 0},
                            {"created_at", 1603847300000LL},
                            {"update_time", 1603847310000LL}}});
}

// HTX's documented take-profit history (a BTC-USDT delivery's take-profit at
// 50000, cancelled: 6) as the BTC-USDT swap's take-profit the history tests
// read, cancelled at 14000.
inline QByteArray crossTpSlHistoryOfTheTests()
{
    return documentedRows(QStringLiteral("rest_linear_swap_cross_tpsl_hisorders.json"), {"data", "orders"},
                          {{{"contract_type", "swap"},
                            {"business_type", "swap"},
                            {"contract_code", "BTC-USDT"},
                            {"order_id", 1002},
                            {"order_id_str", "1002"},
                            {"trigger_price", 14000},
                            {"source_order_id", "784017187857760256"},
                            {"relation_tpsl_order_id", "1003"},
                            {"created_at", 1603847300000LL},
                            {"canceled_at", 1603847400000LL},
                            {"update_time", 1603847400000LL}}});
}

// HTX's documented fill history (an opening buy of a BTC-USDT delivery) as
// the THETA-USDT swap's two fills the position history reads: a buy of 10
// contracts closing a short at 1.0 (turnover 100, 0.04 of fee, -4.8 closing
// loss, -4.9 realised) at 1603094700000, and before it the opening sell of 10
// at 1.05 (turnover 105).
inline QByteArray crossMatchResultsOfTheTests()
{
    const Fields theta{{"symbol", "THETA"},       {"contract_code", "THETA-USDT"},
                       {"contract_type", "swap"}, {"pair", "THETA-USDT"},
                       {"business_type", "swap"}, {"trade_volume", 10},
                       {"order_source", "web"},   {"role", "Taker"}};
    const auto withTheta = [&theta](Fields fields) {
        fields.append(theta);
        return fields;
    };
    return documentedRows(QStringLiteral("rest_linear_swap_v3_cross_matchresults.json"), {"data"},
                          {withTheta({{"query_id", 2424420723LL},
                                      {"match_id", 113891764710LL},
                                      {"order_id", 773135295354658816LL},
                                      {"order_id_str", "773135295354658816"},
                                      {"id", "113891764710-773135295354658816-1"},
                                      {"direction", "buy"},
                                      {"offset", "close"},
                                      {"trade_price", 1.0},
                                      {"trade_turnover", 100},
                                      {"trade_fee", -0.04},
                                      {"offset_profitloss", -4.8},
                                      {"real_profit", -4.9},
                                      {"create_date", 1603094700000LL}}),
                           withTheta({{"query_id", 2424420722LL},
                                      {"match_id", 113891764709LL},
                                      {"order_id", 773135295354658815LL},
                                      {"order_id_str", "773135295354658815"},
                                      {"id", "113891764709-773135295354658815-1"},
                                      {"direction", "sell"},
                                      {"offset", "open"},
                                      {"trade_price", 1.05},
                                      {"trade_turnover", 105},
                                      {"trade_fee", 0},
                                      {"create_date", 1603094600000LL}})});
}

// HTX's documented coin-margined order record (a post-only THETA-USD buy) as
// the tests' open order: a limit buy of 13 BTC-USD contracts at 65000.5
// under their order and client ids.
inline QByteArray coinOrderInfoOfTheTests()
{
    return documentedRows(QStringLiteral("rest_swap_order_info.json"), {"data"},
                          {{{"symbol", "BTC"},
                            {"contract_code", "BTC-USD"},
                            {"volume", 13},
                            {"price", 65000.5},
                            {"order_price_type", "limit"},
                            {"lever_rate", 10},
                            {"order_id", 633766664829804544LL},
                            {"order_id_str", "633766664829804544"},
                            {"client_order_id", 1734451200123LL},
                            {"fee_asset", "BTC"}}});
}

// HTX's documented order push (its example names the topic "orders.btc-usdt":
// a filled BTC-USDT buy) as the cross push of the tests' closing sell of 5
// contracts at 48000 without a client id (the tests push other orders as
// copies of it), 2 of them filled in one trade, not cancelled.
inline QJsonObject crossOrderPushOfTheTests()
{
    const QJsonObject push = documented(QStringLiteral("ws_orders_cross.json"));
    const QJsonObject trade = listAt(push, {"trade"}).first().toObject();
    return withFields(push, {{"topic", "orders_cross.btc-usdt"},
                             {"volume", 5},
                             {"price", 48000},
                             {"direction", "sell"},
                             {"offset", "close"},
                             {"status", 4},
                             {"order_id", 784118017750929410LL},
                             {"order_id_str", "784118017750929410"},
                             {"client_order_id", QJsonValue::Null},
                             {"trade_volume", 2},
                             {"trade_turnover", 96},
                             {"trade_avg_price", 48000},
                             {"canceled_at", 0},
                             {"margin_mode", "cross"},
                             {"margin_account", "USDT"},
                             {"trade", copiesOf(trade, {{{"id", "14469-784118017750929410-1"},
                                                         {"trade_volume", 2},
                                                         {"trade_price", 48000},
                                                         {"trade_turnover", 96}}})}});
}

// HTX's documented position push (a BTC-USDT long of one contract at
// 48284.9, leverage 5) as the tests' long: 3 contracts at 48000, leverage 10,
// 15 USDT up at 48005.
inline QJsonObject crossPositionPushOfTheTests()
{
    const QJsonObject push = documented(QStringLiteral("ws_positions_cross.json"));
    return withFields(push, {{"data", copiesOf(listAt(push, {"data"}).first().toObject(), {{{"volume", 3},
                                                                                            {"available", 3},
                                                                                            {"cost_open", 48000},
                                                                                            {"cost_hold", 48000},
                                                                                            {"profit_unreal", 15},
                                                                                            {"profit_rate", 0.003125},
                                                                                            {"profit", 15},
                                                                                            {"position_margin", 144},
                                                                                            {"lever_rate", 10},
                                                                                            {"last_price", 48005}}})}});
}

// That long closed, pushed a second later under the topic in capitals:
// nothing held, no margin, no profit.
inline QJsonObject crossPositionClosedPushOfTheTests()
{
    const QJsonObject push = crossPositionPushOfTheTests();
    return withFields(push,
                      {{"topic", "POSITIONS_CROSS.btc-usdt"},
                       {"ts", 1639107469139LL},
                       {"data", copiesOf(listAt(push, {"data"}).first().toObject(), {{{"volume", 0},
                                                                                      {"available", 0},
                                                                                      {"profit_unreal", 0},
                                                                                      {"profit_rate", 0},
                                                                                      {"profit", 0},
                                                                                      {"position_margin", 0}}})}});
}

// HTX's documented trade-socket placement (order 770323133537685504, client
// id 57012021022) as the acceptance of the tests' order 784017187857760256,
// under the client id the placement sent (none: none).
inline QJsonObject crossPlacementOfTheTests(const QJsonValue &clientOrderId)
{
    const QJsonObject reply = documented(QStringLiteral("ws_trade_create_cross_order.json"));
    return withFields(reply,
                      {{"data",
                        withFields(reply.value("data").toObject(),
                                   {{"order_id", 784017187857760256LL},
                                    {"order_id_str", "784017187857760256"},
                                    {"client_order_id", clientOrderId.isUndefined() ? kDropped : clientOrderId}})}});
}

// HTX's documented cancellation `name` (one order refused, another cancelled)
// as the answer to the tests' cancel of `orderId`: cancelled, no error.
inline QByteArray cancelAccepted(const QString &name, const QString &orderId)
{
    QJsonObject reply = documented(name);
    reply.insert(QStringLiteral("data"), withFields(reply.value(QStringLiteral("data")).toObject(),
                                                    {{"errors", QJsonArray{}}, {"successes", orderId}}));
    return compact(reply);
}

// The documented cancellation `name` refusing `orderId` with HTX's 1061
// "This order doesnt exist." (its error-code table), nothing cancelled.
inline QByteArray cancelNotFound(const QString &name, const QString &orderId)
{
    QJsonObject reply = documented(name);
    QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    const QJsonObject error = listAt(reply, {"data", "errors"}).first().toObject();
    data = withFields(data, {{"errors", copiesOf(error, {{{"order_id", orderId},
                                                          {"err_code", 1061},
                                                          {"err_msg", "This order doesnt exist."}}})},
                             {"successes", ""}});
    reply.insert(QStringLiteral("data"), data);
    return compact(reply);
}

// The USDT-margined swap cancel of 784054331179072000.
inline QByteArray crossCancelAccepted()
{
    return cancelAccepted(QStringLiteral("rest_linear_swap_cross_cancel.json"), QStringLiteral("784054331179072000"));
}

inline QByteArray crossCancelNotFound()
{
    return cancelNotFound(QStringLiteral("rest_linear_swap_cross_cancel.json"), QStringLiteral("784054331179072000"));
}

// The coin-margined swap cancel of 633766664829804544.
inline QByteArray coinCancelAccepted()
{
    return cancelAccepted(QStringLiteral("rest_swap_cancel.json"), QStringLiteral("633766664829804544"));
}

inline QByteArray coinCancelNotFound()
{
    return cancelNotFound(QStringLiteral("rest_swap_cancel.json"), QStringLiteral("633766664829804544"));
}

// HTX's documented TP/SL of an opening order, answered for the open BTC-USDT
// swap order 784118017750929409: a take-profit without a trigger price, one
// at 110 (the documented take-profit) and a stop-loss at 95 (the documented
// stop-loss).
inline QByteArray relationTpSlOfTheTests()
{
    QJsonObject reply = documented(QStringLiteral("rest_linear_swap_cross_relation_tpsl_order.json"));
    const QJsonArray documentedInfo = listAt(reply, {"data", "tpsl_order_info"});
    const QJsonObject takeProfit = documentedInfo.at(0).toObject();
    const QJsonObject stopLoss = documentedInfo.at(1).toObject();
    QJsonArray info = copiesOf(takeProfit, {{{"trigger_price", 0}}, {{"trigger_price", 110}}});
    info.append(withFields(stopLoss, {{"trigger_price", 95}}));
    reply.insert(QStringLiteral("data"),
                 withFields(reply.value(QStringLiteral("data")).toObject(), {{"contract_type", "swap"},
                                                                             {"business_type", "swap"},
                                                                             {"contract_code", "BTC-USDT"},
                                                                             {"order_id", 784118017750929409LL},
                                                                             {"order_id_str", "784118017750929409"},
                                                                             {"tpsl_order_info", info}}));
    return compact(reply);
}

} // namespace htx_rows
