#pragma once

#include "core/exchange_kit/request_pause.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/contract/order_account.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/clock.h"
#include "framework/random_source.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/exchanges/binance/binance_documented_rows.h"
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
#include <QUrlQuery>
#include <gtest/gtest.h>

// Shared pieces of the Binance tests: the harness's HTTP and WebSocket
// servers standing in for Binance (the platform table points at them), a
// fake wall clock and monotonic clock, the registered services, and the
// captured payloads of tests/data/exchanges/binance/.
namespace binance_test {

inline const QString kApiKey = QStringLiteral("vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A");
inline const QString kApiSecret = QStringLiteral("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j");
// FakeClock's start; the captured time reply is 5 s ahead of it.
constexpr qint64 kNowMs = 1'700'000'000'000;
constexpr qint64 kServerTimeMs = 1'700'000'005'000;

// A captured Binance payload.
inline QByteArray payload(const QString &name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing payload " << name.toStdString();
    return file.readAll();
}

inline QJsonObject payloadObject(const QString &name)
{
    return QJsonDocument::fromJson(payload(name)).object();
}

// Binance's documented open order (a trailing stop on BTCUSDT) made by hand
// into the two kinds the futures-list tests tell apart, since the example is
// one order of one kind: a plain limit order on ETHUSDT, and the closing
// take-profit market order of a take-profit/stop-loss group on BTCUSDT. The
// trailing stop's activation price and callback rate go, as Binance sends
// them for trailing stops only.
inline QByteArray futuresOpenOrdersOfTwoKinds()
{
    QJsonObject documented =
        QJsonDocument::fromJson(payload(QStringLiteral("rest_fapi_v1_open_orders.json"))).array().first().toObject();
    documented.remove(QStringLiteral("activatePrice"));
    documented.remove(QStringLiteral("priceRate"));
    const auto with = [&documented](std::initializer_list<std::pair<QString, QJsonValue>> fields) {
        QJsonObject row = documented;
        for (const auto &[key, value] : fields)
            row.insert(key, value);
        return row;
    };
    const QJsonArray rows{
        with({{"origType", "LIMIT"},
              {"type", "LIMIT"},
              {"price", "2000"},
              {"positionSide", "BOTH"},
              {"stopPrice", "0"},
              {"symbol", "ETHUSDT"}}),
        with({{"clientOrderId", "lm_otsl_1700000000000_tp"},
              {"orderId", 1917642},
              {"origQty", "0.010"},
              {"origType", "TAKE_PROFIT_MARKET"},
              {"type", "TAKE_PROFIT_MARKET"},
              {"reduceOnly", true},
              {"side", "SELL"},
              {"positionSide", "BOTH"},
              {"stopPrice", "100"},
              {"closePosition", true},
              {"timeInForce", "GTE_GTC"},
              {"time", qint64(1579276756076)},
              {"updateTime", qint64(1579276756076)}}),
    };
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

using binance_rows::candleReplyOfTheTests;
using binance_rows::depthOfTheTests;
using binance_rows::documentedRowsOf;
using binance_rows::futuresBalanceReplyOfTheTests;
using binance_rows::futuresCancelReplyOfTheTests;
using binance_rows::futuresCandlesWithATextOpenTime;
using binance_rows::futuresLimitOrderOfTheTests;
using binance_rows::futuresModifyReplyOfTheTests;
using binance_rows::futuresTickersOfTheTests;
using binance_rows::listenKeyGone;
using binance_rows::orderNotFound;
using binance_rows::socketMarginInsufficient;
using binance_rows::socketNotionalFilter;
using binance_rows::socketQuotePrecision;
using binance_rows::socketRefusal;
using binance_rows::socketTimestampOutsideWindow;
using binance_rows::socketUnknownMethod;
using binance_rows::socketUnknownOrder;
using binance_rows::spotOtocoListOfTheTests;
using binance_rows::timestampAhead;
using binance_rows::unknownOrderSent;

// Binance's documented open algo order ("rest_fapi_v1_open_algo_orders.json":
// a take-profit limit sell of 0.01 BNBUSDT) as the stop-loss of the tests:
// a reduce-only stop-market sell of 0.010 BTCUSDT at 60000, in the
// take-profit/stop-loss group "lm_otsl_1700000000000".
inline QByteArray futuresAlgoStopLossOfTheTests()
{
    const QJsonObject documented = QJsonDocument::fromJson(
                                       payload(QStringLiteral("rest_fapi_v1_open_algo_orders.json")))
                                       .array()
                                       .first()
                                       .toObject();
    return documentedRowsOf(documented, {{{"algoId", 2146760},
                                          {"clientAlgoId", "lm_otsl_1700000000000_sl"},
                                          {"orderType", "STOP_MARKET"},
                                          {"symbol", "BTCUSDT"},
                                          {"quantity", "0.010"},
                                          {"triggerPrice", "60000.00"},
                                          {"price", "0.00"},
                                          {"reduceOnly", true},
                                          {"createTime", qint64(1750485492076)},
                                          {"updateTime", qint64(1750485492076)}}});
}

// Binance's documented account trade ("rest_fapi_v1_user_trades.json": a
// closing sell of 0.002 BTCUSDT) as the three BTCUSDT trades of one position
// cycle the history tests rebuild: buys of 1 at 100 and 1 at 110 (0.1 USDT
// fee each), then a sell of 2 at 120 realizing 30 (0.001 BNB fee), one-way.
inline QByteArray futuresUserTradesOfTheTests()
{
    const QJsonObject documented =
        QJsonDocument::fromJson(payload(QStringLiteral("rest_fapi_v1_user_trades.json"))).array().first().toObject();
    const QJsonObject buy{{"buyer", true}, {"commission", "0.1"},    {"realizedPnl", "0"},
                          {"side", "BUY"}, {"positionSide", "BOTH"}, {"qty", "1"}};
    const auto with = [](QJsonObject row, const QJsonObject &fields) {
        for (auto it = fields.begin(); it != fields.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    return documentedRowsOf(documented, {with(buy, {{"id", 698759},
                                                    {"orderId", 25851813},
                                                    {"price", "100"},
                                                    {"quoteQty", "100"},
                                                    {"time", qint64(1700000001000)}}),
                                         with(buy, {{"id", 698760},
                                                    {"orderId", 25851814},
                                                    {"price", "110"},
                                                    {"quoteQty", "110"},
                                                    {"time", qint64(1700000002000)}}),
                                         {{"commission", "0.001"},
                                          {"commissionAsset", "BNB"},
                                          {"id", 698761},
                                          {"orderId", 25851815},
                                          {"price", "120"},
                                          {"qty", "2"},
                                          {"quoteQty", "240"},
                                          {"realizedPnl", "30"},
                                          {"positionSide", "BOTH"},
                                          {"time", qint64(1700000003000)}}});
}

// Binance's documented futures order history ("rest_fapi_v1_all_orders.json":
// a new trailing-stop buy, 1917641) followed by the two BTCUSDT orders the
// history tests tell apart, made from it by hand: market buy 1917642 of 2.5
// filled at 100, and stop-market sell 1917643 of 1 at 90, cancelled.
inline QByteArray futuresOrderHistoryOfTheTests()
{
    const QJsonObject documented =
        QJsonDocument::fromJson(payload(QStringLiteral("rest_fapi_v1_all_orders.json"))).array().first().toObject();
    QJsonObject plain = documented;
    for (const char *key : {"activatePrice", "priceRate"})
        plain.remove(QLatin1String(key));
    const auto with = [&plain](const QJsonObject &fields) {
        QJsonObject row = plain;
        for (auto it = fields.begin(); it != fields.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    const QJsonArray rows{documented,
                          with({{"avgPrice", "100"},
                                {"clientOrderId", "filled-1"},
                                {"cumQuote", "250"},
                                {"executedQty", "2.5"},
                                {"orderId", 1917642},
                                {"origQty", "2.5"},
                                {"origType", "MARKET"},
                                {"positionSide", "BOTH"},
                                {"status", "FILLED"},
                                {"stopPrice", "0"},
                                {"time", qint64(1579276756080)},
                                {"type", "MARKET"},
                                {"updateTime", qint64(1579276756090)}}),
                          with({{"avgPrice", "0"},
                                {"clientOrderId", "stop-1"},
                                {"orderId", 1917643},
                                {"origQty", "1"},
                                {"origType", "STOP_MARKET"},
                                {"side", "SELL"},
                                {"positionSide", "BOTH"},
                                {"status", "CANCELED"},
                                {"stopPrice", "90"},
                                {"time", qint64(1579276756100)},
                                {"type", "STOP_MARKET"},
                                {"updateTime", qint64(1579276756110)}})};
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

// Binance's documented spot open order ("rest_api_v3_open_orders.json": a
// limit buy of 1 LTCBTC at 0.1, no list) followed by the two legs of OCO list
// 1929 the spot lists group, made from it by hand: a limit-maker sell at 0.2
// ("oco_1_limit") and a stop-loss-limit sell at 0.05, stop 0.06 ("oco_1_stop").
inline QByteArray spotOpenOrdersOfTheTests()
{
    const QJsonObject documented =
        QJsonDocument::fromJson(payload(QStringLiteral("rest_api_v3_open_orders.json"))).array().first().toObject();
    QJsonObject leg = documented;
    leg.remove(QStringLiteral("icebergQty"));
    const QJsonObject sell{{"orderListId", 1929},
                           {"side", "SELL"},
                           {"time", qint64(1499827319600)},
                           {"updateTime", qint64(1499827319600)}};
    for (auto it = sell.begin(); it != sell.end(); ++it)
        leg.insert(it.key(), it.value());
    const auto with = [&leg](const QJsonObject &fields) {
        QJsonObject row = leg;
        for (auto it = fields.begin(); it != fields.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    const QJsonArray rows{documented,
                          with({{"orderId", 2},
                                {"clientOrderId", "oco_1_limit"},
                                {"price", "0.2"},
                                {"type", "LIMIT_MAKER"},
                                {"workingTime", qint64(1499827319600)}}),
                          with({{"orderId", 3},
                                {"clientOrderId", "oco_1_stop"},
                                {"price", "0.05"},
                                {"type", "STOP_LOSS_LIMIT"},
                                {"stopPrice", "0.06"},
                                {"isWorking", false},
                                {"workingTime", -1}})};
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

// Binance's documented position ("rest_fapi_v3_position_risk.json": 30
// ADAUSDT long, cross) followed by the two the position tests tell apart,
// made from it by hand: a 0.5 BTCUSDT short on 12.5 isolated margin, and an
// ETHUSDT position of 0.000 that gives no row.
inline QByteArray futuresPositionsOfTheTests()
{
    const QJsonObject documented =
        QJsonDocument::fromJson(payload(QStringLiteral("rest_fapi_v3_position_risk.json"))).array().first().toObject();
    return documentedRowsOf(documented, {{},
                                         {{"symbol", "BTCUSDT"},
                                          {"positionAmt", "-0.5"},
                                          {"entryPrice", "65000.123456"},
                                          {"breakEvenPrice", "65000.123456"},
                                          {"markPrice", "64000"},
                                          {"unRealizedProfit", "-2.5"},
                                          {"liquidationPrice", "70000"},
                                          {"isolatedMargin", "12.5"},
                                          {"notional", "-500"},
                                          {"isolatedWallet", "15"},
                                          {"initialMargin", "50"},
                                          {"maintMargin", "2"},
                                          {"positionInitialMargin", "50"},
                                          {"updateTime", qint64(1720736417661)}},
                                         {{"symbol", "ETHUSDT"},
                                          {"positionAmt", "0.000"},
                                          {"entryPrice", "0"},
                                          {"breakEvenPrice", "0"},
                                          {"markPrice", "3000"},
                                          {"unRealizedProfit", "0"},
                                          {"notional", "0"},
                                          {"initialMargin", "0"},
                                          {"maintMargin", "0"},
                                          {"positionInitialMargin", "0"},
                                          {"adl", 0},
                                          {"updateTime", 0}}});
}

// A socket reply answering the request id of `frame`.
inline ScriptedWsFrame replyTo(const RecordedWsFrame &frame, QJsonObject reply)
{
    reply.insert(QStringLiteral("id"), frame.json().value(QStringLiteral("id")));
    return ScriptedWsFrame::json(reply);
}

// A captured socket reply answering the request id of `frame`.
inline ScriptedWsFrame replyTo(const RecordedWsFrame &frame, const QString &name)
{
    return replyTo(frame, payloadObject(name));
}

inline QString method(const RecordedWsFrame &frame)
{
    return frame.json().value(QStringLiteral("method")).toString();
}

// The parameters of a socket request in the text form Binance signs.
inline QString signedTextOf(const QJsonObject &params)
{
    QStringList pairs;
    for (const QString &key : params.keys()) { // QJsonObject keys are sorted
        if (key == QLatin1String("signature"))
            continue;
        const QJsonValue value = params.value(key);
        QString text;
        if (value.isBool())
            text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (value.isDouble())
            text = QString::number(value.toInteger());
        else
            text = value.toString();
        pairs << key + QLatin1Char('=') + text;
    }
    return pairs.join(QLatin1Char('&'));
}

inline bool hasValidSignature(const QJsonObject &params)
{
    return FakeExchangeSignature::verify(kApiSecret.toUtf8(), signedTextOf(params).toUtf8(),
                                         params.value(QStringLiteral("signature")).toString().toLatin1());
}

inline bool hasValidSignature(const RecordedHttpRequest &request)
{
    return FakeExchangeSignature::verify(kApiSecret.toUtf8(),
                                         request.rawQueryWithout(QStringLiteral("signature")).toLatin1(),
                                         request.rawQueryValue(QStringLiteral("signature")).toLatin1());
}

// Starts the harness's servers, points Binance's addresses at them, answers
// the server-time request and registers the network services and the Binance
// service in the locator.
inline BinanceService *startBinanceLoopback(ExchangeLoopback &loopback)
{
    EXPECT_TRUE(loopback.startLoopback(QStringLiteral("Binance")));
    loopback.rest.route("GET", QStringLiteral("/fapi/v1/time"),
                        ScriptedHttpReply::json(payload(QStringLiteral("rest_fapi_v1_time.json"))));
    return loopback.registerService<BinanceService>();
}

// A clean process: services registered, Binance pointed at the harness,
// clocks and randomness fixed.
class BinanceHarness : public ExchangeHarness {
protected:
    // The short waits `run` moves over are HTTP retry pauses; the 8 s reply
    // wait is moved by the test itself.
    BinanceHarness() : ExchangeHarness(kNowMs, 1000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        m_previousRandom = RandomSource::install(std::make_shared<SeededRandomSource>(7));
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock([this]() { return monotonicMs; });
        RequestPause::clear();

        binance = startBinanceLoopback(*this);
    }

    void TearDown() override
    {
        ExchangeHarness::TearDown();
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock({});
        RequestPause::clear();
        RandomSource::install(m_previousRandom);
    }

    // Starts a task and returns once `ready` holds, so the test can act
    // while the task waits (advance the clock, release replies).
    template <class T>
    struct Running {
        std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
        bool done() const { return result->has_value(); }
    };
    template <class T>
    Running<T> start(QCoro::Task<T> task)
    {
        Running<T> running;
        [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> slot) -> QCoro::Task<> {
            *slot = co_await std::move(inner);
        }(std::move(task), running.result);
        return running;
    }

    int framesWithMethod(const QString &name) const
    {
        int count = 0;
        for (const RecordedWsFrame &frame : ws.frames())
            if (method(frame) == name)
                ++count;
        return count;
    }

    qint64 monotonicMs = 50'000;
    BinanceService *binance = nullptr;

private:
    std::shared_ptr<RandomSource> m_previousRandom;
};

// A Binance harness for order adapters: an account, captured socket
// replies, the sent parameters and the 8 s reply wait.
class BinanceOrderHarness : public BinanceHarness {
protected:
    OrderAccount account() const
    {
        OrderAccount result;
        result.platform = QStringLiteral("Binance");
        result.apiKey = SecretText(kApiKey);
        result.apiSecret = SecretText(kApiSecret);
        result.accountKey = QStringLiteral("acc-1");
        return result;
    }

    // Answers every socket request of `socketMethod` with `reply`.
    void answer(const QString &socketMethod, const QJsonObject &reply)
    {
        ws.addResponder([socketMethod, reply](const RecordedWsFrame &frame) {
            return method(frame) == socketMethod ? QList{replyTo(frame, reply)} : QList<ScriptedWsFrame>();
        });
    }

    // Answers every socket request of `socketMethod` with a captured reply.
    void answer(const QString &socketMethod, const QString &payloadName)
    {
        answer(socketMethod, payloadObject(payloadName));
    }

    QJsonObject paramsOf(int frame) const
    {
        return ws.frames().value(frame).json().value(QStringLiteral("params")).toObject();
    }

    // Runs a task; once a request frame has gone out without a reply, moves
    // the fake clock past the 8 s reply wait.
    template <class T>
    T runPastReplyWait(QCoro::Task<T> task)
    {
        auto running = start(std::move(task));
        for (int round = 0; !running.done(); ++round) {
            if (round == 40)
                throw std::runtime_error("task did not finish");
            const qsizetype frames = ws.frames().size();
            testing_support::waitUntil([&]() { return running.done() || ws.frames().size() > frames; },
                                       std::chrono::milliseconds(300));
            if (!running.done())
                advanceBoth(8000);
        }
        return std::move(**running.result);
    }

    // Moves the wall and the monotonic clock together (time passes, no jump).
    void advanceBoth(qint64 ms)
    {
        monotonicMs += ms;
        clock->advance(std::chrono::milliseconds(ms));
    }
};

} // namespace binance_test
