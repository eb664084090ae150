#pragma once

#include "core/exchange_kit/server_clock.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/config_service.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/common/exchange_conformance_fixture.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/debug_capture.h"
#include "tests/support/documented_rows.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Shared pieces of the Bybit tests: the harness's HTTP and WebSocket servers
// standing in for Bybit (the platform table points at them, the data source
// is "ByBit"), a fake clock, the registered services and the captured
// payloads of tests/data/exchanges/bybit/.
namespace bybit_test {

using testing_support::runTask;
using testing_support::waitUntil;

inline const QString kApiKey = QStringLiteral("XXXXXXXXXXXXXXXXXX");
inline const QString kApiSecret = QStringLiteral("YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY");
constexpr qint64 kNowMs = 1'700'000'000'000;

inline QByteArray payload(const QString &name)
{
    return exchangePayload(QStringLiteral("bybit"), name);
}

inline QJsonObject payloadObject(const QString &name)
{
    return QJsonDocument::fromJson(payload(name)).object();
}

inline QVariantMap payloadMap(const QString &name)
{
    return payloadObject(name).toVariantMap();
}

// The first "data" item of a captured push (or of a REST reply's "result"."list").
inline QVariantMap firstRecord(const QString &name)
{
    const QVariantMap map = payloadMap(name);
    const QVariant data = map.contains(QStringLiteral("data"))
                              ? map.value(QStringLiteral("data"))
                              : map.value(QStringLiteral("result")).toMap().value(QStringLiteral("list"));
    return data.typeId() == QMetaType::QVariantMap ? data.toMap() : data.toList().value(0).toMap();
}

// A push whose first "data" item has some fields replaced, as its only item.
inline QVariantMap withRecordChanged(QVariantMap message, const QVariantMap &changes)
{
    QVariantMap record = message.value(QStringLiteral("data")).toList().value(0).toMap();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record.insert(it.key(), it.value());
    message.insert(QStringLiteral("data"), QVariantList{record});
    return message;
}

// A captured push whose first "data" item has some fields replaced.
inline QVariantMap pushWith(const QString &name, const QVariantMap &changes)
{
    return withRecordChanged(payloadMap(name), changes);
}

// Bybit's documented position push ("ws_position.json": BTCUSDT at 10x in
// hedge mode, positionIdx 2, holding nothing) as the position the stream
// and list tests read: a one-way long of 0.5 BTCUSDT from 28000, worth 14000,
// its margins 1400 and 70, 92.25 of unrealised profit and none realised.
inline QVariantMap positionPushOfTheTests()
{
    return pushWith(QStringLiteral("ws_position.json"), {{"positionIdx", 0},
                                                         {"side", "Buy"},
                                                         {"size", "0.5"},
                                                         {"entryPrice", "28000"},
                                                         {"positionValue", "14000"},
                                                         {"positionIM", "1400"},
                                                         {"positionIMByMp", "1400"},
                                                         {"positionMM", "70"},
                                                         {"positionMMByMp", "70"},
                                                         {"unrealisedPnl", "92.25"},
                                                         {"curRealisedPnl", "0"}});
}

// The position of positionPushOfTheTests() alone, as a list row.
inline QVariantMap positionOfTheTests()
{
    return positionPushOfTheTests().value(QStringLiteral("data")).toList().value(0).toMap();
}

// positionPushOfTheTests() with some fields of its position replaced.
inline QVariantMap positionPushWith(const QVariantMap &changes)
{
    return withRecordChanged(positionPushOfTheTests(), changes);
}

// Bybit's documented order push ("ws_order.json": a filled market sell of
// one ETH-30DEC22-1400-C option at 75) as the order the stream tests read: a
// reduce-only linear market sell of 0.4 BTCUSDT, filled at 28000 with 6.72
// of fee.
inline QVariantMap orderPushOfTheTests()
{
    return pushWith(QStringLiteral("ws_order.json"), {{"symbol", "BTCUSDT"},
                                                      {"category", "linear"},
                                                      {"price", "27000"},
                                                      {"qty", "0.4"},
                                                      {"lastPriceOnCreated", "28000"},
                                                      {"reduceOnly", true},
                                                      {"leavesQty", "0"},
                                                      {"leavesValue", "0"},
                                                      {"cumExecQty", "0.4"},
                                                      {"cumExecValue", "11200"},
                                                      {"avgPrice", "28000"},
                                                      {"cumExecFee", "6.72"},
                                                      {"placeType", ""}});
}

// orderPushOfTheTests() with some fields of its order replaced.
inline QVariantMap orderPushWith(const QVariantMap &changes)
{
    return withRecordChanged(orderPushOfTheTests(), changes);
}

// Bybit prints its order push with an option and its execution push with a
// linear trade only. The spot stream tests read copies of them: the order a
// new limit buy of 0.01 BTCUSDT at 20000 under "spot-ws-1", and its fill, all
// of it at 20000 as a maker, 0.00000001 BTC of fee.
inline QVariantMap spotOrderPushOfTheTests()
{
    return pushWith(QStringLiteral("ws_order.json"), {{"category", "spot"},
                                                      {"symbol", "BTCUSDT"},
                                                      {"orderId", "1466939279367094018"},
                                                      {"side", "Buy"},
                                                      {"orderType", "Limit"},
                                                      {"price", "20000"},
                                                      {"qty", "0.01"},
                                                      {"timeInForce", "GTC"},
                                                      {"orderStatus", "New"},
                                                      {"orderLinkId", "spot-ws-1"},
                                                      {"leavesQty", "0.01"},
                                                      {"leavesValue", "200"},
                                                      {"cumExecQty", "0"},
                                                      {"cumExecValue", "0"},
                                                      {"avgPrice", ""},
                                                      {"cumExecFee", "0"},
                                                      {"placeType", ""}});
}

inline QVariantMap spotOrderPushWith(const QVariantMap &changes)
{
    return withRecordChanged(spotOrderPushOfTheTests(), changes);
}

inline QVariantMap spotExecutionPushOfTheTests()
{
    return pushWith(QStringLiteral("ws_execution.json"), {{"category", "spot"},
                                                          {"symbol", "BTCUSDT"},
                                                          {"execFee", "0.00000001"},
                                                          {"execId", "2100000000007764270"},
                                                          {"execPrice", "20000"},
                                                          {"execQty", "0.01"},
                                                          {"execValue", "200"},
                                                          {"isMaker", true},
                                                          {"feeRate", "0.001"},
                                                          {"orderId", "1466939279367094018"},
                                                          {"orderLinkId", "spot-ws-1"},
                                                          {"orderPrice", "20000"},
                                                          {"orderQty", "0.01"},
                                                          {"orderType", "Limit"},
                                                          {"side", "Buy"},
                                                          {"feeCurrency", "BTC"}});
}

inline QVariantMap spotExecutionPushWith(const QVariantMap &changes)
{
    return withRecordChanged(spotExecutionPushOfTheTests(), changes);
}

using documented_rows::copiesOf;

// `account` (a documented wallet account) with its coins made of copies of
// its first coin, each given the fields of one entry of `coins` by hand.
inline QJsonObject withCoins(QJsonObject account, const QList<QJsonObject> &coins)
{
    const QJsonObject first = account.value(QStringLiteral("coin")).toArray().first().toObject();
    account.insert(QStringLiteral("coin"), copiesOf(first, coins));
    return account;
}

// Bybit's documented wallet balance (a unified account whose one coin, BTC,
// holds nothing) with the coins the balance tests read: BTC as documented,
// 3.00326056 USDT with its code in lower case, and USDC without equity but
// with 12.5 in the wallet.
inline QByteArray walletBalanceOfTheTests()
{
    QJsonObject reply = payloadObject(QStringLiteral("rest_account_wallet_balance.json"));
    QJsonObject result = reply.value(QStringLiteral("result")).toObject();
    const QJsonObject account = result.value(QStringLiteral("list")).toArray().first().toObject();
    result.insert(QStringLiteral("list"),
                  QJsonArray{withCoins(account, {{},
                                                 {{"coin", "usdt"},
                                                  {"equity", "3.00326056"},
                                                  {"walletBalance", "3.00326056"},
                                                  {"availableToWithdraw", "3.00326056"},
                                                  {"usdValue", "3.00346856"},
                                                  {"availableToBorrow", ""},
                                                  {"borrowAmount", "0"},
                                                  {"spotHedgingQty", "0"}},
                                                 {{"coin", "USDC"}, {"equity", ""}, {"walletBalance", "12.5"}}})});
    reply.insert(QStringLiteral("result"), result);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bybit's documented wallet push (a unified account whose one coin is
// 0.00102964 BTC) with a second coin, 9684.46297164 USDT, 9556.6056555 of
// it free to withdraw.
inline QByteArray walletPushOfTheTests()
{
    QJsonObject push = payloadObject(QStringLiteral("ws_wallet.json"));
    const QJsonObject account = push.value(QStringLiteral("data")).toArray().first().toObject();
    push.insert(QStringLiteral("data"), QJsonArray{withCoins(account, {{},
                                                                       {{"coin", "USDT"},
                                                                        {"equity", "9684.46297164"},
                                                                        {"usdValue", "9684.46297164"},
                                                                        {"walletBalance", "9684.46297164"},
                                                                        {"availableToWithdraw", "9556.6056555"},
                                                                        {"cumRealisedPnl", "0"},
                                                                        {"spotHedgingQty", "0"}}})});
    return QJsonDocument(push).toJson(QJsonDocument::Compact);
}

// Bybit documents its tickers of linear and inverse contracts by one inverse
// row ("rest_market_tickers_inverse.json": BTCUSD last at 16597.00). The
// linear tickers the market tests read are copies of it: BTCUSDT at 101,
// 100 a day ago with a ratio of 0, so that the change comes from the prices;
// an ETHUSDC perpetual with neither a ratio nor a price a day ago; and a
// dated BTCUSDT contract.
inline QByteArray linearTickersOfTheTests()
{
    QJsonObject reply = payloadObject(QStringLiteral("rest_market_tickers_inverse.json"));
    QJsonObject result = reply.value(QStringLiteral("result")).toObject();
    const QJsonObject documented = result.value(QStringLiteral("list")).toArray().first().toObject();
    result.insert(QStringLiteral("category"), QStringLiteral("linear"));
    result.insert(QStringLiteral("list"), copiesOf(documented, {{{"symbol", "BTCUSDT"},
                                                                 {"lastPrice", "101"},
                                                                 {"indexPrice", "101.2"},
                                                                 {"markPrice", "101.1"},
                                                                 {"prevPrice24h", "100"},
                                                                 {"price24hPcnt", "0"},
                                                                 {"highPrice24h", "105"},
                                                                 {"lowPrice24h", "99"},
                                                                 {"prevPrice1h", "100.5"},
                                                                 {"bid1Price", "100.9"},
                                                                 {"ask1Price", "101"}},
                                                                {{"symbol", "ETHUSDC"},
                                                                 {"lastPrice", "1190.15"},
                                                                 {"prevPrice24h", "0"},
                                                                 {"price24hPcnt", "0"},
                                                                 {"highPrice24h", "1200"},
                                                                 {"lowPrice24h", "1100"},
                                                                 {"turnover24h", "1000"},
                                                                 {"volume24h", "1"}},
                                                                {{"symbol", "BTCUSDT-26DEC25"},
                                                                 {"lastPrice", "30000"},
                                                                 {"prevPrice24h", "29000"},
                                                                 {"price24hPcnt", "0.0344"},
                                                                 {"highPrice24h", "30100"},
                                                                 {"lowPrice24h", "28900"},
                                                                 {"turnover24h", "10"},
                                                                 {"volume24h", "0.001"}}}));
    reply.insert(QStringLiteral("result"), result);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bybit's documented refusals carry the code and text of its error-code
// table (https://bybit-exchange.github.io/docs/v5/error); it prints no whole
// refused reply. `documented` (a documented reply) with that code and text
// written in by hand, and the result or data it carries ("result" on REST,
// "data" on the trade socket) left empty, as Bybit's refused REST replies
// show it.
inline QJsonObject refusedAs(QJsonObject documented, int retCode, const QString &retMsg)
{
    documented.insert(QStringLiteral("retCode"), retCode);
    documented.insert(QStringLiteral("retMsg"), retMsg);
    documented.insert(documented.contains(QStringLiteral("data")) ? QStringLiteral("data") : QStringLiteral("result"),
                      QJsonObject{});
    return documented;
}

// The trade socket's documented reply, an accepted "order.create"
// ("ws_order_create.json", docs/v5/websocket/trade/guideline), refused with
// `retCode` and `retMsg` of the error-code table for `op`.
inline QJsonObject tradeSocketRefusal(int retCode, const QString &retMsg,
                                      const QString &op = QStringLiteral("order.create"))
{
    QJsonObject reply = refusedAs(payloadObject(QStringLiteral("ws_order_create.json")), retCode, retMsg);
    reply.insert(QStringLiteral("op"), op);
    return reply;
}

// Bybit documents no "order.cancel" reply of its own: its data is the REST
// reply's result, Bybit says. The documented "order.create" reply for
// "order.cancel" with the documented REST cancel's result
// ("rest_order_cancel.json": order c6f055d9-..., client id "linear-004").
inline QJsonObject tradeSocketCancelAccepted()
{
    QJsonObject reply = payloadObject(QStringLiteral("ws_order_create.json"));
    reply.insert(QStringLiteral("op"), QStringLiteral("order.cancel"));
    reply.insert(QStringLiteral("data"), payloadObject(QStringLiteral("rest_order_cancel.json")).value("result"));
    return reply;
}

// A cancel of an order Bybit no longer has: 110001 "Order does not exist".
inline QJsonObject tradeSocketCancelNotFound()
{
    return tradeSocketRefusal(110001, QStringLiteral("Order does not exist"), QStringLiteral("order.cancel"));
}

// 110007 "Available balance is insufficient", the futures refusal the trade tests answer by default.
inline QJsonObject tradeSocketBalanceRefusal()
{
    return tradeSocketRefusal(110007, QStringLiteral("Available balance is insufficient"));
}

// 110093, the trigger direction refused, in the table's words.
inline QJsonObject tradeSocketExpectFalling()
{
    return tradeSocketRefusal(110093,
                              QStringLiteral("expect Falling, but trigger_price[XXXXX] >= current[XXXXX]??last"));
}

// Bybit's documented set-leverage reply refused with 110043 "Set leverage
// has not been modified." (the leverage is already the one asked).
inline QByteArray setLeverageNotModified()
{
    const QJsonObject reply = refusedAs(payloadObject(QStringLiteral("rest_position_set_leverage.json")), 110043,
                                        QStringLiteral("Set leverage has not been modified."));
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// True when a signed request carries Bybit's headers and the signature of
// timestamp + key + "5000" + the query (GET) or body (POST) as sent.
inline bool hasValidSignature(const RecordedHttpRequest &request, const QString &secret = kApiSecret)
{
    const QByteArray signedPart = request.method == "GET" ? request.rawQuery.toUtf8() : request.body;
    const QByteArray payload = request.header("X-BAPI-TIMESTAMP") + request.header("X-BAPI-API-KEY")
                               + request.header("X-BAPI-RECV-WINDOW") + signedPart;
    return request.header("X-BAPI-RECV-WINDOW") == "5000"
           && FakeExchangeSignature::verify(secret.toUtf8(), payload, request.header("X-BAPI-SIGN"));
}

// Answers a signed REST route from a captured payload when the signature
// holds, else with Bybit's signature error.
inline std::function<ScriptedHttpReply(const RecordedHttpRequest &)> signedReply(const QByteArray &body)
{
    return [body](const RecordedHttpRequest &request) {
        if (!hasValidSignature(request))
            return ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!","result":{}})");
        return ScriptedHttpReply::json(body);
    };
}

// A clean process: network services, the config with "ByBit" as data source,
// Bybit pointed at the harness, and the Bybit service registered.
class BybitHarness : public ExchangeHarness {
protected:
    BybitHarness() : ExchangeHarness(kNowMs, 5000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        useConfig(QStringLiteral("ByBit"), QStringLiteral("Futures"));
        ASSERT_TRUE(startLoopback(QStringLiteral("ByBit")));
        bybit = registerService<ByBitService>();
    }

    ApiCredentials credentials() const { return {SecretText(kApiKey), SecretText(kApiSecret), {}, {}, {}}; }

    // The account "id:7" on ByBit with the test key, in a fake account cache.
    static FakeAccountCache *registerAccount()
    {
        auto *cache = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({{{QStringLiteral("id"), QStringLiteral("7")},
                              {QStringLiteral("platform"), QStringLiteral("ByBit")},
                              {QStringLiteral("name"), QStringLiteral("Main")},
                              {QStringLiteral("apiKey"), kApiKey},
                              {QStringLiteral("apiSecret"), kApiSecret},
                              {QStringLiteral("status"), QStringLiteral("1")}}});
        return cache;
    }

    void TearDown() override
    {
        ServerClock::clear();
        ExchangeHarness::TearDown();
    }

    // Bybit's clock behindMs behind ours, learnt as the terminal learns it: a
    // signed read refused for its timestamp (10002, Bybit's documented reply),
    // then Bybit's time.
    void learnServerClockBehindBy(qint64 behindMs)
    {
        const qint64 serverMs = Clock::current().nowMs() - behindMs;
        rest.route("GET", QStringLiteral("/v5/market/time"),
                   ScriptedHttpReply::json(QStringLiteral(R"({"retCode":0,"retMsg":"OK","result":{"timeSecond":"%1",)"
                                                          R"("timeNano":"%2"},"retExtInfo":{},"time":%3})")
                                               .arg(serverMs / 1000)
                                               .arg(serverMs * 1'000'000)
                                               .arg(serverMs)
                                               .toUtf8()));
        rest.route(
            "GET", QStringLiteral("/v5/account/info"),
            {ScriptedHttpReply::json(
                 R"({"retCode":10002,"retMsg":"invalid request, please check your server timestamp or recv_window param","result":{},"retExtInfo":{},"time":1699999995000})"),
             ScriptedHttpReply::json(
                 R"({"retCode":0,"retMsg":"OK","result":{},"retExtInfo":{},"time":1699999995000})")});
        run(bybit->signedGet(SecretText(kApiKey), SecretText(kApiSecret), QStringLiteral("/v5/account/info"), {}));
        ASSERT_EQ(ServerClock::offsetMs(ByBitService::platformName()), -behindMs);
    }

    ByBitService *bybit = nullptr;
};

} // namespace bybit_test
