#pragma once

#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/signing/bitget_time_sync.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Shared pieces of the Bitget tests: the harness's HTTP and WebSocket servers
// standing in for Bitget (the platform table points at them), a fake clock,
// the registered services and the documented payloads of
// tests/data/exchanges/bitget/.
namespace bitget_test {

inline const QString kApiKey = QStringLiteral("bg_4f1c0a2d9e7b6a5c3d2e1f0a9b8c7d6e");
inline const QString kApiSecret = QStringLiteral("6f1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9");
inline const QString kPassphrase = QStringLiteral("bg-pass-phrase");
constexpr qint64 kNowMs = 1'700'000'000'000;

inline QByteArray payload(const QString &name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/bitget/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing payload " << name.toStdString();
    return file.readAll();
}

inline QVariantMap payloadMap(const QString &name)
{
    return QJsonDocument::fromJson(payload(name)).object().toVariantMap();
}

// Bitget's documented futures order detail ("rest_mix_order_detail.json": a
// filled order of 2 ETH at 1900) as the record of a test's own order: the
// fields the test names (its state, its price) changed by hand, the rest as
// Bitget documents it.
inline QByteArray orderDetailWith(const QJsonObject &changes)
{
    QJsonObject reply = QJsonDocument::fromJson(payload(QStringLiteral("rest_mix_order_detail.json"))).object();
    QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        data.insert(it.key(), it.value());
    reply.insert(QStringLiteral("data"), data);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bitget's documented futures order push ("ws_orders_futures_open_filled.json":
// a filled market buy opening 0.01 BTCUSDT long) with the fields of `changes`
// replaced by hand.
inline QVariantMap futuresOrderPushWith(const QVariantMap &changes)
{
    QVariantMap push = payloadMap(QStringLiteral("ws_orders_futures_open_filled.json"));
    QVariantMap order = push.value(QStringLiteral("data")).toList().first().toMap();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        order.insert(it.key(), it.value());
    push.insert(QStringLiteral("data"), QVariantList{order});
    return push;
}

// The closing order of the stream tests in that push: a reduce-only limit
// sell of 4 BTCUSDT long at 30100, 1 of it filled, client id "close-1".
inline QVariantMap futuresClosePartialPush()
{
    return futuresOrderPushWith({{"accBaseVolume", "1"},
                                 {"baseVolume", "1"},
                                 {"clientOId", "close-1"},
                                 {"fillPrice", "30100"},
                                 {"orderId", "2002"},
                                 {"orderType", "limit"},
                                 {"price", "30100"},
                                 {"priceAvg", "30100"},
                                 {"reduceOnly", "yes"},
                                 {"side", "sell"},
                                 {"size", "4"},
                                 {"status", "partially_filled"},
                                 {"tradeSide", "close"},
                                 {"presetStopSurplusPrice", ""},
                                 {"presetStopLossPrice", ""}});
}

// A field a test leaves out of a documented row.
inline const QVariant kDropped;

// Bitget's documented reply `name` with its one documented row (the list in
// `data`, or in `data.<listKey>`) copied once per entry of `rows`, each copy
// given that entry's fields by hand (a kDropped field is left out): Bitget
// documents one row, the tests read several they tell apart.
inline QByteArray documentedRows(const QString &name, const QList<QVariantMap> &rows, const QString &listKey = {})
{
    QJsonObject reply = QJsonDocument::fromJson(payload(name)).object();
    QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    const QJsonArray list = listKey.isEmpty() ? reply.value(QStringLiteral("data")).toArray()
                                              : data.value(listKey).toArray();
    const QJsonObject example = list.first().toObject();
    QJsonArray copies;
    for (const QVariantMap &fields : rows) {
        QJsonObject row = example;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.value().isValid())
                row.insert(it.key(), QJsonValue::fromVariant(it.value()));
            else
                row.remove(it.key());
        }
        copies.append(row);
    }
    if (listKey.isEmpty()) {
        reply.insert(QStringLiteral("data"), copies);
    } else {
        data.insert(listKey, copies);
        reply.insert(QStringLiteral("data"), data);
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bitget's documented assets overview ("rest_account_all_account_balance.json":
// six accounts, futures at 280108.503808983783 USDT) as three accounts whose
// futures account holds 0 USDT but 25.5 of equity, by hand: Bitget documents
// no equity in this reply, and the reader takes it when the balance is 0.
inline QByteArray accountBalancesWithEmptyFuturesOfTheTests()
{
    return documentedRows(QStringLiteral("rest_account_all_account_balance.json"),
                          {{{"accountType", "spot"}, {"usdtBalance", "10"}},
                           {{"accountType", "futures"}, {"usdtBalance", "0"}, {"usdtEquity", "25.5"}},
                           {{"accountType", "funding"}, {"usdtBalance", "3"}}});
}

// Bitget's documented futures candles ("rest_mix_market_candles.json": two
// 5-minute candles from 1695835800000, oldest first) as a reply the candle
// reader must sort and sift: the two documented rows newest first, a copy of
// the first whose time is 0, and the first cut short after its low.
inline QByteArray futuresCandlesOfTheTests()
{
    QJsonObject reply = QJsonDocument::fromJson(payload(QStringLiteral("rest_mix_market_candles.json"))).object();
    const QJsonArray rows = reply.value(QStringLiteral("data")).toArray();
    const QJsonArray first = rows.at(0).toArray();
    QJsonArray timeless = first;
    timeless.replace(0, QStringLiteral("0"));
    const QJsonArray cut{first.at(0), first.at(1), first.at(2), first.at(3)};
    reply.insert(QStringLiteral("data"), QJsonArray{rows.at(1), first, timeless, cut});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bitget's documented spot asset ("rest_spot_account_assets.json": 0 usdt)
// as the four rows the balance tests read: 100.5 usdt; BTC twice, once under
// the older "currency" key, 0.5 + 0.1 frozen and 0.4; 1 ETH whose frozen
// amount is unreadable.
inline QByteArray spotAssetsOfTheTests()
{
    return documentedRows(QStringLiteral("rest_spot_account_assets.json"),
                          {{{"available", "100.5"}},
                           {{"coin", "BTC"}, {"available", "0.5"}, {"frozen", "0.1"}},
                           {{"coin", kDropped}, {"currency", "btc"}, {"available", "0.4"}},
                           {{"coin", "ETH"}, {"available", "1"}, {"frozen", "oops"}}});
}

// Bitget's documented unfilled spot order (a new limit buy of 1 btcusdt) as
// the two open orders the spot-list tests read: limit buy 6002 of 0.01
// BTCUSDT at 29500, also listed as a plan, and limit sell 6003 of 1 ETHUSDT at
// 2100, 0.2 of it filled, whose trigger price carries no plan sign.
inline QByteArray spotUnfilledOrdersOfTheTests()
{
    return documentedRows(QStringLiteral("rest_spot_unfilled_orders.json"), {{{"symbol", "BTCUSDT"},
                                                                              {"orderId", "6002"},
                                                                              {"clientOid", "p-2"},
                                                                              {"priceAvg", ""},
                                                                              {"size", "0.01"},
                                                                              {"status", "live"},
                                                                              {"enterPointSource", "API"},
                                                                              {"triggerPrice", "29600"},
                                                                              {"price", "29500"},
                                                                              {"cTime", "1699999000000"},
                                                                              {"uTime", "1699999000000"}},
                                                                             {{"symbol", "ETHUSDT"},
                                                                              {"orderId", "6003"},
                                                                              {"clientOid", "n-1"},
                                                                              {"priceAvg", ""},
                                                                              {"size", "1"},
                                                                              {"side", "sell"},
                                                                              {"status", "partially_filled"},
                                                                              {"basePrice", kDropped},
                                                                              {"baseVolume", "0.2"},
                                                                              {"quoteVolume", "420"},
                                                                              {"enterPointSource", kDropped},
                                                                              {"triggerPrice", "2200"},
                                                                              {"price", "2100"},
                                                                              {"cTime", "1699999000000"},
                                                                              {"uTime", "1699999000000"}}});
}

// Bitget's documented current plan order (a limit plan on TRXUSDT) as the two
// plans the spot-list tests read: 6001, a market buy of 100 USDT ("total")
// triggered at 29000, and 6002, a limit buy of 0.01 BTCUSDT at 29500
// triggered at 29600.
inline QByteArray spotPlanOrdersOfTheTests()
{
    return documentedRows(QStringLiteral("rest_spot_current_plan_order.json"),
                          {{{"orderId", "6001"},
                            {"clientOid", "p-1"},
                            {"symbol", "BTCUSDT"},
                            {"size", "100"},
                            {"executePrice", "0"},
                            {"triggerPrice", "29000"},
                            {"status", "live"},
                            {"orderType", "market"},
                            {"planType", "total"},
                            {"cTime", "1699999000000"},
                            {"uTime", "1699999000000"}},
                           {{"orderId", "6002"},
                            {"clientOid", "p-2"},
                            {"symbol", "BTCUSDT"},
                            {"size", "0.01"},
                            {"executePrice", "29500"},
                            {"triggerPrice", "29600"},
                            {"status", "live"},
                            {"triggerType", kDropped},
                            {"enterPointSource", kDropped},
                            {"cTime", "1699999000000"},
                            {"uTime", "1699999000000"}}},
                          QStringLiteral("orderList"));
}

// Bitget's documented spot order push ("ws_orders_spot.json": a market buy
// of 8 USDT on BTCUSDT, 0.0003 BTC of it filled) with the fields of `changes`
// replaced by hand.
inline QVariantMap spotOrderPushWith(const QVariantMap &changes)
{
    QVariantMap push = payloadMap(QStringLiteral("ws_orders_spot.json"));
    QVariantMap order = push.value(QStringLiteral("data")).toList().first().toMap();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        order.insert(it.key(), it.value());
    push.insert(QStringLiteral("data"), QVariantList{order});
    return push;
}

// The spot limit buy of the stream tests (0.01 BTCUSDT at 30000, id 3001,
// client id "spot-1") in that push, cancelled before any fill.
inline QVariantMap spotCancelledPush()
{
    return spotOrderPushWith({{"orderId", "3001"},
                              {"clientOid", "spot-1"},
                              {"size", "0.01"},
                              {"notional", "300"},
                              {"orderType", "limit"},
                              {"price", "30000"},
                              {"fillPrice", "0"},
                              {"tradeId", ""},
                              {"baseVolume", "0"},
                              {"accBaseVolume", "0"},
                              {"fillFee", "0"},
                              {"fillFeeCoin", ""},
                              {"feeDetail", QVariantList{}},
                              {"priceAvg", "0"},
                              {"status", "cancelled"},
                              {"cTime", "1699999000000"},
                              {"uTime", "1700000000000"},
                              {"fillTime", "1700000000000"}});
}

// The spot limit sell of the stream tests (2 ETHUSDT at 2000, id 3002, client
// id "spot-2") in that push, 0.5 of it filled for a fee of 0.1 USDT.
inline QVariantMap spotPartiallyFilledPush()
{
    return spotOrderPushWith({{"instId", "ETHUSDT"},
                              {"orderId", "3002"},
                              {"clientOid", "spot-2"},
                              {"size", "2"},
                              {"notional", "4000"},
                              {"orderType", "limit"},
                              {"side", "sell"},
                              {"price", "2000"},
                              {"fillPrice", "2000"},
                              {"tradeId", "9001"},
                              {"baseVolume", "0.5"},
                              {"accBaseVolume", "0.5"},
                              {"fillFee", "-0.1"},
                              {"fillFeeCoin", "USDT"},
                              {"feeDetail", QVariantList{QVariantMap{{"feeCoin", "USDT"}, {"fee", "-0.1"}}}},
                              {"priceAvg", "2000"},
                              {"cTime", "1699999000000"},
                              {"uTime", "1700000000500"},
                              {"fillTime", "1700000000500"}});
}

// Bitget's documented pending futures order ("rest_mix_orders_pending.json": a
// partly filled ethusdt limit buy with its preset take-profit/stop-loss) with
// the fields of `changes` replaced by hand.
inline QByteArray pendingOrderWith(const QJsonObject &changes)
{
    QJsonObject reply = QJsonDocument::fromJson(payload(QStringLiteral("rest_mix_orders_pending.json"))).object();
    QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    QJsonObject row = data.value(QStringLiteral("entrustedList")).toArray().first().toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    data.insert(QStringLiteral("entrustedList"), QJsonArray{row});
    reply.insert(QStringLiteral("data"), data);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bitget's documented pending trigger order ("rest_mix_orders_plan_pending.json":
// a limit plan on ethusdt with its own take-profit/stop-loss, not yet
// triggered) as the plan of a test: the fields of `changes` replaced by hand,
// the page's end id following the order id.
inline QByteArray pendingPlanWith(const QJsonObject &changes)
{
    QJsonObject reply = QJsonDocument::fromJson(payload(QStringLiteral("rest_mix_orders_plan_pending.json"))).object();
    QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    QJsonObject row = data.value(QStringLiteral("entrustedList")).toArray().first().toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    data.insert(QStringLiteral("entrustedList"), QJsonArray{row});
    data.insert(QStringLiteral("endId"), row.value(QStringLiteral("orderId")));
    reply.insert(QStringLiteral("data"), data);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The plan the cancel tests name (a BTCUSDT market plan, id
// 1111111111111111111, client id "plan-1", live) in Bitget's documented
// pending-plan record.
inline QByteArray pendingPlanOfTheTests()
{
    return pendingPlanWith({{"symbol", "BTCUSDT"},
                            {"size", "0.01"},
                            {"orderId", "1111111111111111111"},
                            {"clientOid", "plan-1"},
                            {"price", "0"},
                            {"executePrice", "0"},
                            {"triggerPrice", "30000"},
                            {"planStatus", "live"},
                            {"marginCoin", "USDT"},
                            {"orderType", "market"},
                            {"orderSource", "plan"},
                            {"cTime", "1699999000000"},
                            {"uTime", "1699999000000"},
                            {"stopSurplusExecutePrice", ""},
                            {"stopSurplusTriggerPrice", ""},
                            {"stopLossExecutePrice", ""},
                            {"stopLossTriggerPrice", ""}});
}

// Bitget's documented spot order record (a filled market buy) with the
// fields of `changes` replaced: a test reading back an order of its own
// writes that order's id, price, size and state here.
inline QByteArray spotOrderInfoWith(const QJsonObject &changes)
{
    QJsonObject reply = QJsonDocument::fromJson(payload(QStringLiteral("rest_spot_trade_order_info.json"))).object();
    QJsonObject row = reply.value(QStringLiteral("data")).toArray().first().toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    reply.insert(QStringLiteral("data"), QJsonArray{row});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bitget's documented spot order record with no order in it: what the
// record reads for an order Bitget does not have. Bitget shows no such reply;
// its documented envelope with the list emptied by hand stands for it.
inline QByteArray spotOrderInfoOfNoOrder()
{
    QJsonObject reply = QJsonDocument::fromJson(payload(QStringLiteral("rest_spot_trade_order_info.json"))).object();
    reply.insert(QStringLiteral("data"), QJsonArray{});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The spot limit order of the tests (0.002 BTCUSDT bought at 60000.5, id
// 1001, client id "cid-limit-1") as Bitget's record shows it while it is open.
inline QByteArray openSpotLimitOrderInfo()
{
    return spotOrderInfoWith({{"orderId", "1001"},
                              {"clientOid", "cid-limit-1"},
                              {"price", "60000.5"},
                              {"size", "0.002"},
                              {"orderType", "limit"},
                              {"status", "live"},
                              {"priceAvg", "0"},
                              {"baseVolume", "0"},
                              {"quoteVolume", "0"},
                              {"orderSource", "normal"}});
}

// Texts in English, for tests without the harness fixture.
inline void useEnglish()
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

inline ApiCredentials credentials()
{
    return {SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase), nullptr, {}};
}

// What Bitget recomputes for a REST request: the Base64 HMAC-SHA256 of
// timestamp + METHOD + path (+ "?" + query as sent) + body.
inline bool hasValidSignature(const RecordedHttpRequest &request, const QString &secret = kApiSecret)
{
    const QByteArray prehash = request.header("ACCESS-TIMESTAMP") + request.method + request.path.toUtf8()
                               + (request.rawQuery.isEmpty() ? QByteArray() : "?" + request.rawQuery.toUtf8())
                               + request.body;
    return FakeExchangeSignature::hmacSha256Base64(secret.toUtf8(), prehash) == request.header("ACCESS-SIGN");
}

// The login sign of the private socket: timestamp + "GET" + "/user/verify".
inline bool hasValidLoginSign(const QJsonObject &login, const QString &secret = kApiSecret)
{
    const QJsonObject arg = login.value(QStringLiteral("args")).toArray().first().toObject();
    const QByteArray prehash = arg.value(QStringLiteral("timestamp")).toString().toUtf8() + "GET/user/verify";
    return FakeExchangeSignature::hmacSha256Base64(secret.toUtf8(), prehash)
           == arg.value(QStringLiteral("sign")).toString().toLatin1();
}

// Answers a private-socket login like Bitget: accepted when the sign checks
// out, else Bitget's error event.
inline void answerLogins(FakeWsServer &ws, bool accept = true)
{
    ws.addResponder([accept](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        const QJsonObject json = frame.json();
        if (json.value(QStringLiteral("op")).toString() != QLatin1String("login"))
            return {};
        const bool ok = accept && hasValidLoginSign(json);
        return {ScriptedWsFrame::text(
            payload(ok ? QStringLiteral("ws_login_ok.json") : QStringLiteral("ws_login_error.json")))};
    });
}

// Starts the harness's servers, points Bitget's addresses at them, answers
// the server-time request and text pings, and registers the network services
// and the Bitget service in the locator.
inline BitGetService *startBitgetLoopback(ExchangeLoopback &loopback)
{
    EXPECT_TRUE(loopback.startLoopback(QStringLiteral("Bitget")));
    loopback.ws.answerTextPing(QStringLiteral("ping"), QStringLiteral("pong"));
    loopback.rest.route("GET", QStringLiteral("/api/v2/public/time"),
                        ScriptedHttpReply::json(payload("rest_public_time.json")));
    return loopback.registerService<BitGetService>();
}

// A clean process: the network services and the Bitget service registered,
// Bitget's addresses pointed at the harness, the clock fixed.
class BitgetHarness : public ExchangeHarness {
protected:
    // `run` moves over HTTP retry pauses, the 200 ms before subscribing and
    // the 1.2 s rate-limit pause.
    BitgetHarness() : ExchangeHarness(kNowMs, 2000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        BitgetTimeSync::reset();
        bitget = startBitgetLoopback(*this);
    }

    void TearDown() override
    {
        ExchangeHarness::TearDown();
        BitgetTimeSync::reset();
    }

    // A configuration service whose market mode the test sets.
    ConfigService &useConfig(const QString &marketMode) { return ExchangeHarness::useConfig({}, marketMode); }

    BitGetService *bitget = nullptr;
};

} // namespace bitget_test
