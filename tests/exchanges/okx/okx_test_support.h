#pragma once

#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/okx_service.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/debug_capture.h"
#include "tests/support/documented_rows.h"
#include "tests/support/fake_clock.h"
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

// Shared pieces of the OKX tests: the harness's HTTP and WebSocket servers
// standing in for OKX (the platform table points at them), a fake clock, the
// registered services and the captured payloads of tests/data/exchanges/okx/.
namespace okx_test {

inline const QString kApiKey = QStringLiteral("985d5b66-57ce-40fb-b714-afc0b9787083");
inline const QString kApiSecret = QStringLiteral("okx-secret-CB1A3FDB27F64D6A");
inline const QString kPassphrase = QStringLiteral("okx-passphrase-7");
// 2024-03-05T07:08:09.012Z
constexpr qint64 kNowMs = 1'709'622'489'012;

inline QByteArray payload(const QString &name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/okx/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing payload " << name.toStdString();
    return file.readAll();
}

inline QJsonObject payloadObject(const QString &name)
{
    return QJsonDocument::fromJson(payload(name)).object();
}

using documented_rows::merged;

// `documented`'s reply with its first documented row copied once per entry
// of `rows`, each copy given that entry's fields: OKX documents a row or two
// per list, the tests need several they tell apart.
inline QByteArray rowsFrom(const QString &documented, const QList<QJsonObject> &rows)
{
    QJsonObject reply = payloadObject(documented);
    const QJsonObject example = reply.value(QStringLiteral("data")).toArray().first().toObject();
    reply.insert(QStringLiteral("data"), documented_rows::copiesOf(example, rows));
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// OKX's documented swap ticker (9999.99 last, 9000 open, 2222 volume) as the
// tickers the market tests read: BTC-USD-SWAP as documented, BTC-USDC-SWAP at
// 100 without a 24h open, and a row without an instrument, which is dropped.
inline QByteArray swapTickersOfTheTests()
{
    return rowsFrom(QStringLiteral("rest_market_tickers_swap.json"), {{{"instId", "BTC-USD-SWAP"}},
                                                                      {{"instId", "BTC-USDC-SWAP"},
                                                                       {"last", "100"},
                                                                       {"open24h", ""},
                                                                       {"high24h", "101"},
                                                                       {"low24h", "99"},
                                                                       {"volCcy24h", "5"},
                                                                       {"vol24h", "50"}},
                                                                      {{"instId", ""}, {"last", "1"}}});
}

// OKX's documented balance (one account holding 4992.89 USDT of equity) with
// the currencies the balance tests read: USDT as documented, its code in lower
// case; BTC without equity but with 12.5 in cash; ETH with nothing a number;
// and an entry without a currency, which is left out.
inline QByteArray accountBalanceOfTheTests()
{
    QJsonObject reply = payloadObject(QStringLiteral("rest_account_balance.json"));
    QJsonObject account = reply.value(QStringLiteral("data")).toArray().first().toObject();
    const QJsonObject usdt = account.value(QStringLiteral("details")).toArray().first().toObject();
    QJsonArray details;
    for (const QJsonObject &fields :
         {QJsonObject{{"ccy", "usdt"}}, QJsonObject{{"ccy", "BTC"}, {"eq", ""}, {"cashBal", "12.5"}, {"availBal", ""}},
          QJsonObject{{"ccy", "ETH"}, {"eq", ""}, {"cashBal", "x"}, {"availBal", ""}, {"availEq", ""}},
          QJsonObject{{"ccy", ""}, {"eq", "3"}}})
        details.append(merged(usdt, fields));
    account.insert(QStringLiteral("details"), details);
    reply.insert(QStringLiteral("data"), QJsonArray{account});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// OKX's documented balance-and-position push (1 BTC in cash; a long cross
// position of 10 BTC-USD-191018 futures) as the push the stream tests read:
// BTC as documented and 1000.5 in cash of usdt, its code in lower case; the
// position a net short of 10 BTC-USDT-SWAP margined in USDT, and its trade on
// that swap.
inline QByteArray balanceAndPositionOfTheTests()
{
    QJsonObject push = payloadObject(QStringLiteral("ws_balance_and_position.json"));
    QJsonObject data = push.value(QStringLiteral("data")).toArray().first().toObject();
    const auto first = [&data](const char *key) { return data.value(QLatin1String(key)).toArray().first().toObject(); };
    const QJsonObject btc = first("balData");
    data.insert(QStringLiteral("balData"), QJsonArray{btc, merged(btc, {{"ccy", "usdt"}, {"cashBal", "1000.5"}})});
    data.insert(QStringLiteral("posData"), QJsonArray{merged(first("posData"), {{"instId", "BTC-USDT-SWAP"},
                                                                                {"instType", "SWAP"},
                                                                                {"posSide", "net"},
                                                                                {"pos", "-10"},
                                                                                {"ccy", "USDT"}})});
    data.insert(QStringLiteral("trades"), QJsonArray{merged(first("trades"), {{"instId", "BTC-USDT-SWAP"}})});
    push.insert(QStringLiteral("data"), QJsonArray{data});
    return QJsonDocument(push).toJson(QJsonDocument::Compact);
}

// OKX documents the order details of a filled spot market buy
// ("rest_trade_order_get.json"). The order the trade tests place and read
// back is a copy of it: their limit buy of 12 BTC-USDT-SWAP contracts at
// 65000.2 under client id "cidlimit1", cross margin at 10x, in `state`
// ("live", "filled" or "canceled"), all 12 filled when filled and nothing
// before, at the tests' clock.
inline QByteArray orderDetailsOfTheTests(const char *state)
{
    const bool filled = QLatin1String(state) == QLatin1String("filled");
    const QString filledSize = filled ? QStringLiteral("12") : QStringLiteral("0");
    const QString lastFill = filled ? QStringLiteral("65000.2") : QString();
    return rowsFrom(QStringLiteral("rest_trade_order_get.json"),
                    {{{"instType", "SWAP"},
                      {"instId", "BTC-USDT-SWAP"},
                      {"ordId", "312269865356374016"},
                      {"clOrdId", "cidlimit1"},
                      {"ordType", "limit"},
                      {"px", "65000.2"},
                      {"sz", "12"},
                      {"tdMode", "cross"},
                      {"lever", "10"},
                      {"tgtCcy", ""},
                      {"state", QString::fromLatin1(state)},
                      {"accFillSz", filledSize},
                      {"fillSz", filledSize},
                      {"fillPx", lastFill},
                      {"avgPx", lastFill},
                      {"tradeId", filled ? QStringLiteral("744876980") : QString()},
                      {"fillTime", filled ? QString::number(kNowMs) : QString()},
                      {"fee", "0"},
                      {"feeCcy", "USDT"},
                      {"cTime", QString::number(kNowMs)},
                      {"uTime", QString::number(kNowMs)}}});
}

// OKX's documented positions push ("ws_positions.json": one isolated long of
// 1 ETH-USD-210430 future at 10x) as the push the stream tests read: the
// position a long of 2 ETH-USDT-SWAP, pushed on the swap channel.
inline QByteArray positionsPushOfTheTests()
{
    QJsonObject push = payloadObject(QStringLiteral("ws_positions.json"));
    QJsonObject arg = push.value(QStringLiteral("arg")).toObject();
    arg.insert(QStringLiteral("instType"), QStringLiteral("SWAP"));
    push.insert(QStringLiteral("arg"), arg);
    const QJsonObject position = push.value(QStringLiteral("data")).toArray().first().toObject();
    push.insert(QStringLiteral("data"),
                QJsonArray{merged(position, {{"instId", "ETH-USDT-SWAP"}, {"instType", "SWAP"}, {"pos", "2"}})});
    return QJsonDocument(push).toJson(QJsonDocument::Compact);
}

// `documented`'s push on the channel of `instType`, its one row given `fields`.
inline QByteArray pushWith(const QString &documented, const QString &instType, const QJsonObject &fields)
{
    QJsonObject push = payloadObject(documented);
    QJsonObject arg = push.value(QStringLiteral("arg")).toObject();
    arg.insert(QStringLiteral("instType"), instType);
    arg.remove(QStringLiteral("instId"));
    push.insert(QStringLiteral("arg"), arg);
    const QJsonObject row = push.value(QStringLiteral("data")).toArray().first().toObject();
    push.insert(QStringLiteral("data"), QJsonArray{merged(row, fields)});
    return QJsonDocument(push).toJson(QJsonDocument::Compact);
}

// OKX documents one order push ("ws_orders.json": a spot limit sell of 0.001
// BTC-USDT at 31527.1, filled). The swap order of the stream tests is a copy
// of it: a cross buy of 0.001 BTC-USDT-SWAP at 5x, net, in `state`, on the
// SWAP channel.
inline QByteArray swapOrderPushOfTheTests(const char *state = "filled")
{
    return pushWith(QStringLiteral("ws_orders.json"), QStringLiteral("SWAP"),
                    {{"instId", "BTC-USDT-SWAP"},
                     {"instType", "SWAP"},
                     {"side", "buy"},
                     {"posSide", "net"},
                     {"tdMode", "cross"},
                     {"lever", "5"},
                     {"state", QString::fromLatin1(state)}});
}

// The spot order of the stream tests, a copy of the documented push on the
// ANY channel: a limit buy of 1 BTC-USDT at 100 under client id "lmspot2",
// half filled in one trade, its fee 0.0005 BTC, without a notional value.
inline QByteArray spotOrderPushOfTheTests()
{
    return pushWith(QStringLiteral("ws_orders.json"), QStringLiteral("ANY"),
                    {{"ordId", "452197707845865999"},
                     {"clOrdId", "lmspot2"},
                     {"side", "buy"},
                     {"px", "100"},
                     {"sz", "1"},
                     {"state", "partially_filled"},
                     {"accFillSz", "0.5"},
                     {"fillSz", "0.5"},
                     {"fillPx", "100"},
                     {"avgPx", "100"},
                     {"fee", "-0.0005"},
                     {"feeCcy", "BTC"},
                     {"fillFee", "-0.0005"},
                     {"fillFeeCcy", "BTC"},
                     {"fillNotionalUsd", ""},
                     {"notionalUsd", ""},
                     {"tradeId", "242589208"}});
}

// OKX documents its instruments by one spot pair ("rest_public_instruments.json":
// BTC-USDT, tick 0.1). The perpetual the symbol tests read is a copy of it:
// BTC-USDT-SWAP, a linear contract of 0.01 BTC settled in USDT, traded in
// lots of 0.01 contracts at up to 100x, its instrument code 10459.
inline QByteArray swapInstrumentsOfTheTests()
{
    return rowsFrom(QStringLiteral("rest_public_instruments.json"), {{{"instType", "SWAP"},
                                                                      {"instId", "BTC-USDT-SWAP"},
                                                                      {"instFamily", "BTC-USDT"},
                                                                      {"uly", "BTC-USDT"},
                                                                      {"baseCcy", ""},
                                                                      {"quoteCcy", ""},
                                                                      {"settleCcy", "USDT"},
                                                                      {"ctType", "linear"},
                                                                      {"ctVal", "0.01"},
                                                                      {"ctMult", "1"},
                                                                      {"ctValCcy", "BTC"},
                                                                      {"lotSz", "0.01"},
                                                                      {"minSz", "0.01"},
                                                                      {"lever", "100"},
                                                                      {"openType", ""},
                                                                      {"contTdSwTime", ""},
                                                                      {"instIdCode", 10459}}});
}

// OKX documents no refused REST placement or cancel: a refusal shows in the
// row's "sCode"/"sMsg" and in the envelope's code "1", "Operation failed."
// (its error-code table, https://www.okx.com/docs-v5/en/#error-code-rest-api).
// `documented` ("rest_trade_order.json" or "rest_trade_cancel_order.json") with
// those written in by hand, `sCode` and `sMsg` from the table's trade class.
inline QByteArray refusedAs(const QString &documented, const QString &sCode, const QString &sMsg)
{
    QJsonObject reply = payloadObject(documented);
    const QJsonObject row = reply.value(QStringLiteral("data")).toArray().first().toObject();
    reply.insert(QStringLiteral("code"), QStringLiteral("1"));
    reply.insert(QStringLiteral("msg"), QStringLiteral("Operation failed."));
    reply.insert(QStringLiteral("data"), QJsonArray{merged(row, {{"sCode", sCode}, {"sMsg", sMsg}})});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// A placement refused for the balance: 51008 with the table's words for
// sub-code 1001, "Order failed. Insufficient {param0} margin in account", of USDT.
inline QByteArray placementRefusedForBalance()
{
    return refusedAs(QStringLiteral("rest_trade_order.json"), QStringLiteral("51008"),
                     QStringLiteral("Order failed. Insufficient USDT margin in account"));
}

// A cancel refused: 51400, "Order cancellation failed as the order has been
// filled, canceled or does not exist."
inline QByteArray cancelRefused()
{
    return refusedAs(QStringLiteral("rest_trade_cancel_order.json"), QStringLiteral("51400"),
                     QStringLiteral(
                         "Order cancellation failed as the order has been filled, canceled or does not exist."));
}

inline ApiCredentials credentials(const QString &passphrase = kPassphrase)
{
    return {SecretText(kApiKey), SecretText(kApiSecret), SecretText(passphrase), nullptr, {}};
}

// Recomputes OK-ACCESS-SIGN over timestamp + method + path (with the query
// exactly as sent) + body, as OKX does.
inline bool hasValidSign(const RecordedHttpRequest &request, const QString &secret = kApiSecret)
{
    const QString requestPath = request.path
                                + (request.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + request.rawQuery);
    const QByteArray prehash = request.header("OK-ACCESS-TIMESTAMP") + request.method + requestPath.toUtf8()
                               + request.body;
    return FakeExchangeSignature::verify(secret.toUtf8(), prehash, request.header("OK-ACCESS-SIGN"));
}

// A login frame whose sign covers its timestamp + "GET/users/self/verify".
inline bool hasValidLoginSign(const QJsonObject &frame, const QString &secret = kApiSecret)
{
    const QJsonObject arg = frame.value(QStringLiteral("args")).toArray().first().toObject();
    const QByteArray prehash = arg.value(QStringLiteral("timestamp")).toString().toUtf8() + "GET/users/self/verify";
    return FakeExchangeSignature::verify(secret.toUtf8(), prehash,
                                         arg.value(QStringLiteral("sign")).toString().toLatin1());
}

inline bool isOp(const RecordedWsFrame &frame, const char *op)
{
    return frame.json().value(QStringLiteral("op")).toString() == QLatin1String(op);
}

// Clean services, OKX pointed at the harness, the clock fixed.
class OkxHarness : public ExchangeHarness {
protected:
    OkxHarness() : ExchangeHarness(kNowMs, 10'000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        useConfig(QStringLiteral("OKX"), QStringLiteral("Futures"));
        ASSERT_TRUE(startLoopback(QStringLiteral("OKX")));
        okx = registerService<OkxService>();
    }

    // Answers every login on the socket server: the login payload when its
    // sign is right, OKX's error otherwise.
    void answerLogins(const QString &loginReply = QStringLiteral("ws_login.json"))
    {
        ws.addResponder([loginReply](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (!isOp(frame, "login"))
                return {};
            return {ScriptedWsFrame::text(hasValidLoginSign(frame.json())
                                              ? payload(loginReply)
                                              : payload(QStringLiteral("ws_login_error.json")))};
        });
    }

    // The socket frames whose "op" is op, as JSON.
    QList<QJsonObject> framesWithOp(const char *op) const
    {
        QList<QJsonObject> found;
        for (const RecordedWsFrame &frame : ws.frames())
            if (isOp(frame, op))
                found << frame.json();
        return found;
    }

    OkxService *okx = nullptr;
};

} // namespace okx_test
