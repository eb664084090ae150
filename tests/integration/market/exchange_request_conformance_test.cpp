#include "core/exchange_kit/server_clock.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/signing/bitget_time_sync.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_futures_adapter.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/htx/orders/htx_futures_adapter.h"
#include "exchanges/okx/okx_service.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/exchange_payloads.h"
#include "tests/support/task_runner.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

// What every exchange's signed requests must do, against its loopback
// servers answering with its documented replies: a signed request carries
// the exchange's measured clock, not ours. Each exchange supplies only its
// replies, paths and how its stamp is written, in one traits struct; a new
// case runs for all five, a new exchange adds one struct.
namespace {

const SecretText kKey(QStringLiteral("ConformanceKey1"));
const SecretText kSecret(QStringLiteral("conformance-secret"));
const SecretText kPassphrase(QStringLiteral("conformance-pass"));

ApiCredentials credentials()
{
    return {kKey, kSecret, kPassphrase, nullptr, {}};
}

OrderAccount orderAccount(const QString &platform)
{
    return {platform, kKey, kSecret, kPassphrase, QStringLiteral("id:1")};
}

// The first frame a socket sent whose "op" is `op` ("{}" when none).
QJsonObject firstFrameWithOp(const FakeWsServer &ws, const char *op)
{
    for (const RecordedWsFrame &frame : ws.frames())
        if (frame.json().value(QStringLiteral("op")).toString() == QLatin1String(op))
            return frame.json();
    return {};
}

QByteArray payloadOf(const char *exchange, const char *name)
{
    return exchangePayload(QLatin1String(exchange), QLatin1String(name));
}

// Answers every frame whose "op" is `op` with `reply`.
void answerOp(FakeWsServer &ws, const char *op, const ScriptedWsFrame &reply)
{
    ws.addResponder([op, reply](const RecordedWsFrame &frame) {
        return frame.json().value(QStringLiteral("op")).toString() == QLatin1String(op) ? QList{reply}
                                                                                        : QList<ScriptedWsFrame>();
    });
}

// A socket login's whole-second stamp, in milliseconds.
qint64 secondsStampMs(const QJsonValue &value)
{
    return value.toString().toLongLong() * 1000;
}

ScriptedHttpReply documentedReply(const char *exchange, const char *name, int status = 200)
{
    return ScriptedHttpReply::json(exchangePayload(QLatin1String(exchange), QLatin1String(name)), status);
}

template <class Service>
Service &service()
{
    return ServiceLocator::instance().get<Service>();
}

// A signed call's failure is the test's to judge from what the server got.
template <class T>
QCoro::Task<> ignoringRefusal(QCoro::Task<T> call)
{
    try {
        co_await std::move(call);
    } catch (const HttpServiceError &) {
    }
}

// Binance and Bitget measure their clock before the first signed request;
// OKX, Bybit and HTX use ours until a request is refused for its timestamp,
// then measure once and send the read again. `scriptRead` serves the read
// the way each gets to the measured clock.

struct BinanceRequests {
    static QString platform() { return QStringLiteral("Binance"); }
    // {"serverTime": 1700000005000}: the exchange 5 s ahead of us.
    static constexpr qint64 kLocalNowMs = 1'700'000'000'000;
    static void start(ExchangeLoopback &loopback)
    {
        BinanceTimeSync::reset();
        // Binance checks our wall clock against a monotonic one; both are the fake clock here.
        BinanceTimeSync::setMonotonicClock([] { return Clock::current().nowMs(); });
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<BinanceService>();
    }
    static void stop()
    {
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock({});
    }
    static QString timePath() { return QStringLiteral("/fapi/v1/time"); }
    static ScriptedHttpReply serverTime() { return documentedReply("binance", "rest_fapi_v1_time.json"); }
    static QString readPath() { return QStringLiteral("/fapi/v2/account"); }
    static void scriptRead(FakeHttpServer &rest)
    {
        rest.route("GET", readPath(), documentedReply("binance", "rest_fapi_v2_account.json"));
    }
    static QCoro::Task<> signedRead()
    {
        co_await service<BinanceService>().signedGetMap(kKey, kSecret, QStringLiteral("futures_usdt_http"), readPath());
    }
    static QString stampOf(const RecordedHttpRequest &request)
    {
        return request.rawQueryValue(QStringLiteral("timestamp"));
    }
    // The server's 1700000005000 less Binance's 3 s safety backoff.
    static QString measuredStamp() { return QStringLiteral("1700000002000"); }
    // An address banned for its request weight: HTTP 418 with Retry-After,
    // and -1003 in the words of Binance's futures error-code list.
    static std::pair<ScriptedHttpReply, qint64> rateLimited()
    {
        ScriptedHttpReply banned = ScriptedHttpReply::json(
            R"({"code":-1003,"msg":"Way too many requests; IP banned until 1700000095000. Please use the websocket for live updates to avoid bans."})",
            418);
        banned.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "90"));
        return {banned, 90'000};
    }
    static ScriptedHttpReply readAnswer() { return documentedReply("binance", "rest_fapi_v2_account.json"); }
};

struct OkxRequests {
    static QString platform() { return QStringLiteral("OKX"); }
    // OKX's documented time is 1597026383085; our clock runs 5 s ahead of it.
    static constexpr qint64 kLocalNowMs = 1'597'026'388'085;
    static void start(ExchangeLoopback &loopback)
    {
        ServerClock::clear();
        loopback.useConfig(platform(), QStringLiteral("Futures"));
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<OkxService>();
    }
    static void stop() { ServerClock::clear(); }
    static QString timePath() { return QStringLiteral("/api/v5/public/time"); }
    static ScriptedHttpReply serverTime() { return documentedReply("okx", "rest_public_time.json"); }
    static QString readPath() { return QStringLiteral("/api/v5/trade/orders-pending"); }
    static void scriptRead(FakeHttpServer &rest)
    {
        rest.route("GET", readPath(),
                   {documentedReply("okx", "rest_error_timestamp_expired.json", 401),
                    documentedReply("okx", "rest_empty.json")});
    }
    static QCoro::Task<> signedRead()
    {
        co_await ignoringRefusal(service<OkxService>().signedGet(credentials(), readPath()));
    }
    static QString stampOf(const RecordedHttpRequest &request)
    {
        return QString::fromUtf8(request.header("OK-ACCESS-TIMESTAMP"));
    }
    static QString measuredStamp() { return QStringLiteral("2020-08-10T02:26:23.085Z"); }
    // OKX's 50011 under HTTP 429, without Retry-After: OKX's 2 s window.
    static std::pair<ScriptedHttpReply, qint64> rateLimited()
    {
        return {
            ScriptedHttpReply::json(
                R"({"code":"50011","msg":"Rate limit reached. Please refer to API documentation and throttle requests accordingly.","data":[]})",
                429),
            2'000};
    }
    static ScriptedHttpReply readAnswer() { return documentedReply("okx", "rest_empty.json"); }
    // A swap market order over REST, as the order adapters post it.
    static QString orderPath() { return QStringLiteral("/api/v5/trade/order"); }
    static ScriptedHttpReply orderAnswer() { return documentedReply("okx", "rest_trade_order.json"); }
    static QCoro::Task<> signedOrder()
    {
        co_await ignoringRefusal(service<OkxService>().signedPost(
            credentials(), orderPath(),
            R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"market","sz":"1"})"));
    }
    static qint64 stampMsOf(const RecordedHttpRequest &request)
    {
        return QDateTime::fromString(stampOf(request), Qt::ISODateWithMs).toMSecsSinceEpoch();
    }
    static constexpr qint64 kServerNowMs = 1'597'026'383'085;
    static void answerLogin(FakeWsServer &ws)
    {
        answerOp(ws, "login", ScriptedWsFrame::text(payloadOf("okx", "ws_login.json")));
    }
    // The swap trade socket's "login": its "timestamp" in seconds.
    static QCoro::Task<> openTradeSocket()
    {
        OkxFuturesAdapter adapter;
        co_await adapter.warmupConnection(orderAccount(platform()), OrderMarketType::futures);
    }
    static std::optional<qint64> loginStampMs(const FakeWsServer &ws)
    {
        const QJsonObject login = firstFrameWithOp(ws, "login");
        if (login.isEmpty())
            return std::nullopt;
        return secondsStampMs(login.value("args").toArray().at(0).toObject().value("timestamp"));
    }
};

struct BybitRequests {
    static QString platform() { return QStringLiteral("ByBit"); }
    // Bybit's documented time is 1688639403423; our clock runs 5 s ahead of it.
    static constexpr qint64 kLocalNowMs = 1'688'639'408'423;
    static void start(ExchangeLoopback &loopback)
    {
        ServerClock::clear();
        loopback.useConfig(platform(), QStringLiteral("Futures"));
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<ByBitService>();
    }
    static void stop() { ServerClock::clear(); }
    static QString timePath() { return QStringLiteral("/v5/market/time"); }
    static ScriptedHttpReply serverTime() { return documentedReply("bybit", "rest_v5_market_time.json"); }
    static QString readPath() { return QStringLiteral("/v5/order/realtime"); }
    static void scriptRead(FakeHttpServer &rest)
    {
        rest.route("GET", readPath(),
                   {documentedReply("bybit", "rest_error_timestamp.json"),
                    documentedReply("bybit", "rest_order_realtime_empty.json")});
    }
    static QCoro::Task<> signedRead()
    {
        co_await ignoringRefusal(
            service<ByBitService>().signedGet(kKey, kSecret, readPath(),
                                              {{QStringLiteral("category"), QStringLiteral("linear")}}));
    }
    static QString stampOf(const RecordedHttpRequest &request)
    {
        return QString::fromUtf8(request.header("X-BAPI-TIMESTAMP"));
    }
    static QString measuredStamp() { return QStringLiteral("1688639403423"); }
    // Bybit bans an address that calls too often for 10 minutes: HTTP 403
    // "access too frequent".
    static std::pair<ScriptedHttpReply, qint64> rateLimited()
    {
        return {ScriptedHttpReply::text("access too frequent", 403), 600'000};
    }
    static ScriptedHttpReply readAnswer() { return documentedReply("bybit", "rest_order_realtime_empty.json"); }
    static QString orderPath() { return QStringLiteral("/v5/order/create"); }
    static ScriptedHttpReply orderAnswer() { return documentedReply("bybit", "rest_order_create.json"); }
    static QCoro::Task<> signedOrder()
    {
        co_await ignoringRefusal(service<ByBitService>().signedPostJson(
            kKey, kSecret, R"({"category":"linear","symbol":"BTCUSDT","side":"Buy","orderType":"Market","qty":"0.01"})",
            orderPath()));
    }
    static qint64 stampMsOf(const RecordedHttpRequest &request) { return stampOf(request).toLongLong(); }
    static constexpr qint64 kServerNowMs = 1'688'639'403'423;
    static void answerLogin(FakeWsServer &ws)
    {
        answerOp(ws, "auth", ScriptedWsFrame::text(payloadOf("bybit", "ws_trade_auth.json")));
    }
    // The trade socket's "auth": its "expires" (the second argument) ten
    // seconds past the time it was signed at.
    static QCoro::Task<> openTradeSocket()
    {
        BybitFuturesAdapter adapter(std::make_shared<BybitTradeSocket>());
        co_await adapter.warmupConnection(orderAccount(platform()), OrderMarketType::futures);
    }
    static std::optional<qint64> loginStampMs(const FakeWsServer &ws)
    {
        const QJsonObject auth = firstFrameWithOp(ws, "auth");
        if (auth.isEmpty())
            return std::nullopt;
        return auth.value("args").toArray().at(1).toInteger() - 10'000;
    }
};

struct BitgetRequests {
    static QString platform() { return QStringLiteral("Bitget"); }
    // The server time 1700000002000: the exchange 2 s ahead of us.
    static constexpr qint64 kLocalNowMs = 1'700'000'000'000;
    static void start(ExchangeLoopback &loopback)
    {
        BitgetTimeSync::reset();
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<BitGetService>();
    }
    static void stop() { BitgetTimeSync::reset(); }
    static QString timePath() { return QStringLiteral("/api/v2/public/time"); }
    static ScriptedHttpReply serverTime() { return documentedReply("bitget", "rest_public_time.json"); }
    static QString readPath() { return QStringLiteral("/api/v2/mix/order/orders-plan-pending"); }
    static void scriptRead(FakeHttpServer &rest)
    {
        rest.route("GET", readPath(), documentedReply("bitget", "rest_mix_orders_plan_pending.json"));
    }
    static QCoro::Task<> signedRead()
    {
        co_await service<BitGetService>().signedGet(credentials(), readPath(),
                                                    {{QStringLiteral("productType"), QStringLiteral("USDT-FUTURES")}});
    }
    static QString stampOf(const RecordedHttpRequest &request)
    {
        return QString::fromUtf8(request.header("ACCESS-TIMESTAMP"));
    }
    // The server's 1700000002000 less Bitget's 500 ms margin.
    static QString measuredStamp() { return QStringLiteral("1700000001500"); }
    // Bitget's 429 without Retry-After: Bitget's one-second window.
    static std::pair<ScriptedHttpReply, qint64> rateLimited()
    {
        return {documentedReply("bitget", "rest_error_too_many_requests.json", 429), 1'000};
    }
    static ScriptedHttpReply readAnswer() { return documentedReply("bitget", "rest_mix_orders_plan_pending.json"); }
    static QString orderPath() { return QStringLiteral("/api/v2/mix/order/place-order"); }
    static ScriptedHttpReply orderAnswer() { return documentedReply("bitget", "rest_mix_order_place_order.json"); }
    static QCoro::Task<> signedOrder()
    {
        co_await ignoringRefusal(service<BitGetService>().signedPost(
            credentials(),
            R"({"symbol":"BTCUSDT","productType":"USDT-FUTURES","marginMode":"crossed","marginCoin":"USDT","size":"0.01","side":"buy","orderType":"market"})",
            orderPath()));
    }
    static qint64 stampMsOf(const RecordedHttpRequest &request) { return stampOf(request).toLongLong(); }
    static constexpr qint64 kServerNowMs = 1'700'000'002'000;
    static void answerLogin(FakeWsServer &ws)
    {
        answerOp(ws, "login", ScriptedWsFrame::text(payloadOf("bitget", "ws_login_ok.json")));
    }
    // The private socket's "login": its "timestamp" in seconds.
    static QCoro::Task<> openTradeSocket()
    {
        const QString key = QStringLiteral("bitget_private_conformance");
        co_await WebSocketService::to().connect(key, service<BitGetService>().buildUserWsUrl(true, QString()));
        try {
            co_await service<BitGetService>().initUserWs(credentials(), true, key);
        } catch (const AppError &) { // the login is not answered here
        }
    }
    static std::optional<qint64> loginStampMs(const FakeWsServer &ws)
    {
        const QJsonObject login = firstFrameWithOp(ws, "login");
        if (login.isEmpty())
            return std::nullopt;
        return secondsStampMs(login.value("args").toArray().at(0).toObject().value("timestamp"));
    }
};

struct HtxRequests {
    static QString platform() { return QStringLiteral("HTX"); }
    // HTX's documented time is 1629715504949; our clock runs 5 s ahead of it.
    static constexpr qint64 kLocalNowMs = 1'629'715'509'949;
    static void start(ExchangeLoopback &loopback)
    {
        ServerClock::clear();
        loopback.useConfig(platform());
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<HtxService>();
    }
    static void stop() { ServerClock::clear(); }
    static QString timePath() { return QStringLiteral("/v1/common/timestamp"); }
    static ScriptedHttpReply serverTime() { return documentedReply("htx", "rest_v1_common_timestamp.json"); }
    static QString readPath() { return QStringLiteral("/v1/account/accounts"); }
    static void scriptRead(FakeHttpServer &rest)
    {
        rest.route("GET", readPath(),
                   {documentedReply("htx", "rest_error_submission_time.json"),
                    documentedReply("htx", "rest_v1_account_accounts.json")});
    }
    static QCoro::Task<> signedRead()
    {
        co_await ignoringRefusal(service<HtxService>().signedGet(kKey, kSecret, {}, readPath()));
    }
    static QString stampOf(const RecordedHttpRequest &request)
    {
        return request.rawQueryValue(QStringLiteral("Timestamp"));
    }
    // 1629715504949 in HTX's UTC seconds, as it stands in the query.
    static QString measuredStamp() { return QStringLiteral("2021-08-23T10%3A45%3A04"); }
    // HTX spot's "too-many-request" in an answered reply, without its expiry
    // header: HTX's 3 s window.
    static std::pair<ScriptedHttpReply, qint64> rateLimited()
    {
        return {ScriptedHttpReply::json(
                    R"({"status":"error","err-code":"too-many-request","err-msg":"Too many requests","data":null})"),
                3'000};
    }
    static ScriptedHttpReply readAnswer() { return documentedReply("htx", "rest_v1_account_accounts.json"); }
    static QString orderPath() { return QStringLiteral("/linear-swap-api/v1/swap_cross_order"); }
    static ScriptedHttpReply orderAnswer() { return documentedReply("htx", "rest_linear_swap_cross_order.json"); }
    static QCoro::Task<> signedOrder()
    {
        co_await ignoringRefusal(
            service<HtxService>().signedPost(kKey, kSecret,
                                             TradePlatform::getPlatformValue(QStringLiteral("futures_usdt_http"),
                                                                             platform()),
                                             {{"contract_code", "BTC-USDT"},
                                              {"direction", "buy"},
                                              {"offset", "open"},
                                              {"volume", 1},
                                              {"lever_rate", 5},
                                              {"order_price_type", "optimal_5"}},
                                             orderPath()));
    }
    // UTC seconds, as HTX writes them, percent-encoded in the query.
    static qint64 stampMsOf(const RecordedHttpRequest &request)
    {
        return QDateTime::fromString(QUrl::fromPercentEncoding(stampOf(request).toUtf8()) + QLatin1Char('Z'),
                                     Qt::ISODate)
            .toMSecsSinceEpoch();
    }
    static constexpr qint64 kServerNowMs = 1'629'715'504'949;
    // HTX answers in gzip frames.
    static void answerLogin(FakeWsServer &ws)
    {
        answerOp(ws, "auth",
                 ScriptedWsFrame::gzipJson(QJsonDocument::fromJson(payloadOf("htx", "ws_trade_auth.json")).object()));
    }
    // The futures trade socket's "auth": its "Timestamp" in UTC seconds.
    static QCoro::Task<> openTradeSocket()
    {
        HtxFuturesAdapter adapter(std::make_shared<HtxTradeSocket>());
        co_await adapter.warmupConnection(orderAccount(platform()), OrderMarketType::futures);
    }
    static std::optional<qint64> loginStampMs(const FakeWsServer &ws)
    {
        const QJsonObject auth = firstFrameWithOp(ws, "auth");
        if (auth.isEmpty())
            return std::nullopt;
        // UTC, as HTX writes it.
        return QDateTime::fromString(auth.value("Timestamp").toString() + QLatin1Char('Z'), Qt::ISODate)
            .toMSecsSinceEpoch();
    }
};

template <class Exchange>
class ExchangeRequestConformance : public ExchangeHarness {
protected:
    ExchangeRequestConformance() : ExchangeHarness(Exchange::kLocalNowMs, 1000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        Exchange::start(*this);
    }

    void TearDown() override
    {
        Exchange::stop();
        ExchangeHarness::TearDown();
    }
};

using Exchanges = testing::Types<BinanceRequests, OkxRequests, BybitRequests, BitgetRequests, HtxRequests>;
TYPED_TEST_SUITE(ExchangeRequestConformance, Exchanges);

// The exchange's clock and ours disagree by seconds: the signed read that
// reaches the exchange last carries its measured time, learnt from one time
// request.
TYPED_TEST(ExchangeRequestConformance, ASignedRequestCarriesTheMeasuredServerTime)
{
    this->rest.route("GET", TypeParam::timePath(), TypeParam::serverTime());
    TypeParam::scriptRead(this->rest);

    this->run(TypeParam::signedRead());

    const QList<RecordedHttpRequest> reads = this->requestsTo("GET", TypeParam::readPath());
    ASSERT_FALSE(reads.isEmpty());
    EXPECT_EQ(TypeParam::stampOf(reads.last()), TypeParam::measuredStamp());
    EXPECT_EQ(this->rest.countOf(TypeParam::timePath()), 1);
}

// A signed read refused for the caller's rate, or for an address the
// exchange has banned, pauses every signed call to it for the length the
// reply gives (or the exchange's own window): nothing more goes out until
// it is over, then the read is sent again.
TYPED_TEST(ExchangeRequestConformance, ARateLimitOrBanPausesSignedCallsForItsLength)
{
    const auto [limited, pauseMs] = TypeParam::rateLimited();
    this->rest.route("GET", TypeParam::timePath(), TypeParam::serverTime());
    this->rest.route("GET", TypeParam::readPath(), {limited, TypeParam::readAnswer()});

    this->run(ignoringRefusal(TypeParam::signedRead()));
    EXPECT_EQ(RequestPause::remainingMs(TypeParam::platform()), pauseMs);
    this->run(ignoringRefusal(TypeParam::signedRead()));
    EXPECT_EQ(this->requestsTo("GET", TypeParam::readPath()).size(), 1);

    this->clock->advance(std::chrono::milliseconds(pauseMs + 1));
    this->run(ignoringRefusal(TypeParam::signedRead()));
    EXPECT_EQ(this->requestsTo("GET", TypeParam::readPath()).size(), 2);
}

// The same disagreement, then the exchange's private or trade socket opens:
// its login is stamped with the measured time (to the whole second where the
// exchange takes seconds), not ours. Binance signs no socket login: each of
// its order frames is signed like a REST call.
template <class Exchange>
class ExchangeSocketLoginConformance : public ExchangeRequestConformance<Exchange> {};

using LoggingInExchanges = testing::Types<OkxRequests, BybitRequests, BitgetRequests, HtxRequests>;
TYPED_TEST_SUITE(ExchangeSocketLoginConformance, LoggingInExchanges);

TYPED_TEST(ExchangeSocketLoginConformance, TheSocketLoginCarriesTheMeasuredServerTime)
{
    this->rest.route("GET", TypeParam::timePath(), TypeParam::serverTime());
    TypeParam::scriptRead(this->rest);
    this->run(TypeParam::signedRead());
    TypeParam::answerLogin(this->ws);
    const qint64 localBefore = this->clock->nowMs();

    this->run(TypeParam::openTradeSocket());
    ASSERT_TRUE(testing_support::waitUntil([&] { return TypeParam::loginStampMs(this->ws).has_value(); }));

    // The exchange's clock has moved on by as much as ours since it was read.
    const qint64 elapsed = this->clock->nowMs() - localBefore;
    const qint64 stamp = *TypeParam::loginStampMs(this->ws);
    EXPECT_GE(stamp, TypeParam::kServerNowMs - 1000);
    EXPECT_LE(stamp, TypeParam::kServerNowMs + elapsed);
}

// The same disagreement, then an order goes out over REST: the order
// request's own stamp is the measured time too (Binance stamps its orders in
// the order adapters' parameters, run by its adapter tests, not here).
TYPED_TEST(ExchangeSocketLoginConformance, AnOrderRequestCarriesTheMeasuredServerTime)
{
    this->rest.route("GET", TypeParam::timePath(), TypeParam::serverTime());
    TypeParam::scriptRead(this->rest);
    this->run(TypeParam::signedRead());
    this->rest.route("POST", TypeParam::orderPath(), TypeParam::orderAnswer());
    const qint64 localBefore = this->clock->nowMs();

    this->run(TypeParam::signedOrder());

    const QList<RecordedHttpRequest> orders = this->requestsTo("POST", TypeParam::orderPath());
    ASSERT_EQ(orders.size(), 1);
    const qint64 elapsed = this->clock->nowMs() - localBefore;
    const qint64 stamp = TypeParam::stampMsOf(orders.first());
    EXPECT_GE(stamp, TypeParam::kServerNowMs - 1000);
    EXPECT_LE(stamp, TypeParam::kServerNowMs + elapsed);
}

} // namespace
