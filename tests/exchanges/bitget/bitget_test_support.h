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
