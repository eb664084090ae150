#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_exchange_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace network_test;
using testing_support::runTask;

namespace {

class HttpServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        runTask(http.init());
        http.setBaseUrl(server.baseUrl());
    }

    template <class T = QJsonValue>
    HttpServiceResponse<T> get(const QString &url, HttpRequestOptions options = {})
    {
        return runAdvancing(http.get<T>(url, std::move(options)), clockScope.clock(), &waits);
    }

    FakeClockScope clockScope;
    std::shared_ptr<ProxyInputs> inputs = std::make_shared<ProxyInputs>();
    HttpService http{resolverFor(inputs)};
    FakeHttpServer server;
    std::vector<qint64> waits;
};

TEST_F(HttpServiceTest, PrefixesRelativePathsAndKeepsAbsoluteUrls)
{
    server.route("GET", "/api/v3/time", ScriptedHttpReply::json(R"({"serverTime":1})"));
    FakeHttpServer other;
    ASSERT_TRUE(other.start());
    other.route("GET", "/other", ScriptedHttpReply::json("{}"));

    EXPECT_EQ(get("/api/v3/time").statusCode, 200);
    EXPECT_EQ(get(other.baseUrl() + "/other").statusCode, 200);

    EXPECT_EQ(server.countOf("/api/v3/time"), 1);
    EXPECT_EQ(server.countOf("/other"), 0);
    EXPECT_EQ(other.countOf("/other"), 1);
}

TEST_F(HttpServiceTest, SendsQueryValuesAsTextInOrderAndEncodedQueriesAsGiven)
{
    server.route("GET", "/q", ScriptedHttpReply::json("{}"));
    HttpRequestOptions typed;
    typed.query = {{"symbol", "BTC USDT"}, {"limit", 500}, {"reduceOnly", true}};
    get("/q", typed);
    HttpRequestOptions empty;
    get("/q", empty);
    HttpRequestOptions signedQuery;
    signedQuery.encodedQuery = "symbol=BTCUSDT&ids=%5B%221%22%5D&signature=ab%2Fcd%3D";
    get("/q", signedQuery);

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].rawQuery, "symbol=BTC%20USDT&limit=500&reduceOnly=true");
    EXPECT_EQ(server.requests()[1].rawQuery, "");
    EXPECT_EQ(server.requests()[2].rawQuery, signedQuery.encodedQuery);
}

TEST_F(HttpServiceTest, AddsTheJsonContentTypeToCallerHeaders)
{
    server.route("GET", "/h", ScriptedHttpReply::json("{}"));
    HttpRequestOptions options;
    options.headers = {{"X-MBX-APIKEY", "key-1"}, {"X-Window", 5000}};
    get("/h", options);

    const RecordedHttpRequest &request = server.requests().value(0);
    EXPECT_EQ(request.header("X-MBX-APIKEY"), "key-1");
    EXPECT_EQ(request.header("X-Window"), "5000");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(HttpServiceTest, PostSendsMapsAsJsonWhilePutAndDeleteSendNoBody)
{
    for (const char *method : {"POST", "PUT", "DELETE"})
        server.route(method, "/order", ScriptedHttpReply::json(R"({"ok":true})"));
    HttpRequestOptions options;
    options.data = QVariantMap{{"symbol", "BTCUSDT"}, {"qty", 1.5}};
    runTask(http.post("/order", options));
    runTask(http.put("/order", options));
    runTask(http.del("/order", options));

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests()[0].body).object(),
              QJsonObject({{"symbol", "BTCUSDT"}, {"qty", 1.5}}));
    EXPECT_TRUE(server.requests()[1].body.isEmpty());
    EXPECT_EQ(server.requests()[2].method, "DELETE");
    EXPECT_TRUE(server.requests()[2].body.isEmpty());
}

TEST_F(HttpServiceTest, DecodesRepliesByTheAskedType)
{
    server.route("GET", "/empty", ScriptedHttpReply::text(""));
    server.route("GET", "/text", ScriptedHttpReply::text("pong"));
    server.route("GET", "/list", ScriptedHttpReply::json("[1,2]"));
    server.route("GET", "/object", ScriptedHttpReply::json(R"({"a":1})"));

    const auto empty = get<QJsonObject>("/empty");
    EXPECT_FALSE(empty.data);
    EXPECT_EQ(empty.body, "");
    EXPECT_FALSE(get<QJsonObject>("/text").data);
    EXPECT_EQ(get<QString>("/text").data, QString("pong"));
    EXPECT_FALSE(get<QJsonObject>("/list").data);
    EXPECT_EQ(get<QJsonArray>("/list").data->size(), 2);
    const auto object = get<QJsonObject>("/object");
    EXPECT_EQ(object.data->value("a").toInt(), 1);
    EXPECT_EQ(object.headers.value("content-type"), "application/json");
}

TEST_F(HttpServiceTest, RetriesDroppedConnectionsAfter200And400Ms)
{
    server.route("GET", "/flaky",
                 {ScriptedHttpReply::drop(), ScriptedHttpReply::drop(), ScriptedHttpReply::json("{}")});

    const auto response = get("/flaky");

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(server.countOf("/flaky"), 3);
    EXPECT_EQ(waits, (std::vector<qint64>{200, 400}));
}

TEST_F(HttpServiceTest, AnswersStatusZeroAfterThreeNetworkFailures)
{
    server.route("GET", "/down", ScriptedHttpReply::drop());

    const auto response = get<QJsonObject>("/down");

    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_TRUE(response.headers.isEmpty());
    EXPECT_FALSE(response.data);
    EXPECT_EQ(server.countOf("/down"), 3);
    EXPECT_EQ(waits, (std::vector<qint64>{200, 400}));
}

// An order whose connection broke after the exchange received it may exist:
// it is never sent again, and the caller learns that its outcome is unknown.
TEST_F(HttpServiceTest, StateChangingRequestIsNeverResentAfterItsBytesLeft)
{
    for (const QByteArray &method : {QByteArray("POST"), QByteArray("PUT"), QByteArray("DELETE")}) {
        SCOPED_TRACE(method.constData());
        server.clearRequests();
        server.route(method, "/api/v3/order", {ScriptedHttpReply::drop(), ScriptedHttpReply::json("{}")});
        HttpRequestOptions options;
        options.signedTraffic = true;
        options.data = QVariantMap{{"symbol", "BTCUSDT"}};
        waits.clear();
        auto call = [&]() -> QCoro::Task<HttpServiceResponse<QJsonValue>> {
            if (method == "POST")
                return http.post("/api/v3/order", options);
            if (method == "PUT")
                return http.put("/api/v3/order", options);
            return http.del("/api/v3/order", options);
        };
        try {
            runAdvancing(call(), clockScope.clock(), &waits);
            ADD_FAILURE() << "no outcome-unknown error";
        } catch (const HttpServiceError &error) {
            EXPECT_TRUE(error.isOutcomeUnknown()) << error.what();
            EXPECT_EQ(error.statusCode(), 0);
        }
        EXPECT_EQ(server.countOf("/api/v3/order"), 1);
        EXPECT_TRUE(waits.empty());
    }
}

// An order the exchange received and never answers may exist too: the
// silence is given up as an unknown outcome, and the order never sent again.
TEST_F(HttpServiceTest, UnansweredStateChangeIsGivenUpAsUnknown)
{
    for (const QByteArray &method : {QByteArray("POST"), QByteArray("DELETE")}) {
        SCOPED_TRACE(method.constData());
        server.clearRequests();
        server.route(method, "/api/v3/order", ScriptedHttpReply::stall());
        HttpRequestOptions options;
        options.signedTraffic = true;
        options.data = QVariantMap{{"symbol", "BTCUSDT"}};
        auto state = std::make_shared<std::pair<bool, bool>>(); // finished, outcome unknown
        auto call = [](HttpService &http, QByteArray method, HttpRequestOptions options,
                       std::shared_ptr<std::pair<bool, bool>> state) -> QCoro::Task<> {
            try {
                if (method == "POST")
                    co_await http.post("/api/v3/order", options);
                else
                    co_await http.del("/api/v3/order", options);
            } catch (const HttpServiceError &error) {
                state->second = error.isOutcomeUnknown();
            }
            state->first = true;
        };
        auto running = call(http, method, options, state);
        ASSERT_TRUE(testing_support::waitUntil([&] { return server.countOf("/api/v3/order") == 1; }));
        for (int second = 0; second < 30 && !state->first; ++second) {
            clockScope.clock().advance(std::chrono::seconds(1));
            testing_support::waitUntil([&] { return state->first; }, std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return state->first; }));
        EXPECT_TRUE(state->second);
        EXPECT_EQ(server.countOf("/api/v3/order"), 1);
    }
}

// A refused connection provably sent nothing: an order may be tried again.
TEST_F(HttpServiceTest, StateChangingRequestIsRetriedWhenNothingWasSent)
{
    const auto response = runAdvancing(http.post(QStringLiteral("http://127.0.0.1:%1/order").arg(refusingPort())),
                                       clockScope.clock(), &waits);
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(waits, (std::vector<qint64>{200, 400}));
}

TEST_F(HttpServiceTest, AnswersStatusZeroWhenNothingListens)
{
    const auto response = get(QStringLiteral("http://127.0.0.1:%1/x").arg(refusingPort()));
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(waits, (std::vector<qint64>{200, 400}));
}

TEST_F(HttpServiceTest, ErrorStatusesThrowWithTheReplyAndAreNotRetried)
{
    for (const int status : {400, 429, 500}) {
        SCOPED_TRACE(status);
        server.clearRequests();
        server.route("GET", "/fail", ScriptedHttpReply::json(R"({"code":-1})", status));
        try {
            get("/fail");
            ADD_FAILURE() << "no error";
        } catch (const HttpServiceError &error) {
            EXPECT_EQ(error.kind(), HttpServiceError::Kind::badResponse);
            EXPECT_EQ(error.statusCode(), status);
            EXPECT_EQ(error.body(), R"({"code":-1})");
        }
        EXPECT_EQ(server.countOf("/fail"), 1);
    }
}

TEST_F(HttpServiceTest, StatusProbeCollectsErrorStatusesAndTheErrorStillReachesTheAction)
{
    server.route("GET", "/a", ScriptedHttpReply::json("{}", 500));
    server.route("GET", "/b", ScriptedHttpReply::json("{}"));
    QList<int> reported;
    bool sawError = false;
    HttpService *service = &http;
    auto action = [service, &sawError](std::shared_ptr<HttpStatusProbe> probe) -> QCoro::Task<int> {
        HttpRequestOptions options;
        options.probe = probe;
        try {
            co_await service->get("/a", options);
        } catch (const HttpServiceError &) {
            sawError = true;
        }
        co_await service->get("/b", options);
        co_return 7;
    };
    const int result = runTask(
        HttpService::runWithHttpStatusErrorProbe<int>(action, [&reported](const QList<int> &statuses) {
            reported = statuses;
        }));

    EXPECT_EQ(result, 7);
    EXPECT_TRUE(sawError);
    EXPECT_EQ(reported, QList<int>{500});
}

TEST_F(HttpServiceTest, StatusProbeStaysSilentWithoutErrorsAndReportsBeforeAFailurePropagates)
{
    server.route("GET", "/ok", ScriptedHttpReply::json("{}"));
    server.route("GET", "/gone", ScriptedHttpReply::json("{}", 404));
    HttpService *service = &http;
    int calls = 0;
    runTask(HttpService::runWithHttpStatusErrorProbe<void>(
        [service](std::shared_ptr<HttpStatusProbe> probe) -> QCoro::Task<> {
            HttpRequestOptions options;
            options.probe = probe;
            co_await service->get("/ok", options);
        },
        [&calls](const QList<int> &) { ++calls; }));
    EXPECT_EQ(calls, 0);

    QList<int> reported;
    EXPECT_THROW(runTask(HttpService::runWithHttpStatusErrorProbe<void>(
                     [service](std::shared_ptr<HttpStatusProbe> probe) -> QCoro::Task<> {
                         HttpRequestOptions options;
                         options.probe = probe;
                         co_await service->get("/gone", options);
                     },
                     [&reported](const QList<int> &statuses) { reported = statuses; })),
                 HttpServiceError);
    EXPECT_EQ(reported, QList<int>{404});
}

class UnauthorizedTest : public HttpServiceTest {
protected:
    void SetUp() override
    {
        HttpServiceTest::SetUp();
        ASSERT_TRUE(vendor.start());
        vendor.route("GET", "/api/user/info", ScriptedHttpReply::json(R"({"code":401})", 401));
        server.route("GET", "/api/v3/account", ScriptedHttpReply::json(R"({"code":-2015})", 401));
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + "/api"));
        vendor.route("GET", "/apiv2/user/info", ScriptedHttpReply::json("{}", 401));
        http.setSignInSessionHook({[this]() { return signedIn; },
                                   [this]() -> QCoro::Task<> {
                                       ++clears;
                                       signedIn = false;
                                       co_return;
                                   }});
    }

    void TearDown() override { VendorEndpoints::setApiBaseUrl({}); }

    void expect401(const QString &url)
    {
        try {
            get(url);
            ADD_FAILURE() << "no error for " << url.toStdString();
        } catch (const HttpServiceError &error) {
            EXPECT_EQ(error.statusCode(), 401) << url.toStdString();
        }
    }

    FakeHttpServer vendor;
    bool signedIn = true;
    int clears = 0;
};

TEST_F(UnauthorizedTest, VendorReplyClearsTheSessionOnce)
{
    expect401(vendor.baseUrl() + "/api/user/info");
    EXPECT_EQ(clears, 1);
    expect401(vendor.baseUrl() + "/api/user/info");
    EXPECT_EQ(clears, 1);
}

TEST_F(UnauthorizedTest, ExchangeReplyLeavesTheSessionAlone)
{
    expect401("/api/v3/account");
    expect401(vendor.baseUrl() + "/apiv2/user/info");
    EXPECT_EQ(clears, 0);
    EXPECT_TRUE(signedIn);
}

class HttpProxyTest : public HttpServiceTest {};

TEST_F(HttpProxyTest, ConfiguredProxyCarriesTheRequest)
{
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.route("GET", "/api/v3/time", ScriptedHttpReply::json("{}"));
    inputs->preferences.configuredProxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());

    EXPECT_EQ(get("/api/v3/time").statusCode, 200);

    EXPECT_EQ(http.currentClientKey(), QStringLiteral("proxy:http://127.0.0.1:%1").arg(proxy.port()));
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(proxy.requests()[0].viaProxy);
    EXPECT_EQ(server.countOf("/api/v3/time"), 0);
}

TEST_F(HttpProxyTest, RefusingLocalProxyIsBypassedAndTheFallbackIsLogged)
{
    server.route("GET", "/api/v3/time", ScriptedHttpReply::json("{}"));
    inputs->preferences.configuredProxy = QStringLiteral("127.0.0.1:%1").arg(refusingPort());
    DebugCapture capture;

    EXPECT_EQ(get("/api/v3/time").statusCode, 200);
    EXPECT_EQ(server.countOf("/api/v3/time"), 1);
    EXPECT_TRUE(capture.contains("directly"));
    // Within the bypass the next call goes direct from the start.
    EXPECT_EQ(get("/api/v3/time").statusCode, 200);
    EXPECT_EQ(http.currentClientKey(), "direct");
}

TEST_F(HttpProxyTest, SignedTrafficNeverLeavesAConfiguredProxy)
{
    server.route("GET", "/api/v3/order", ScriptedHttpReply::json("{}"));
    inputs->preferences.configuredProxy = QStringLiteral("127.0.0.1:%1").arg(refusingPort());
    HttpRequestOptions options;
    options.signedTraffic = true;

    const auto response = get("/api/v3/order", options);

    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(server.countOf("/api/v3/order"), 0);
}

// A proxy that asks for credentials gets the user name and password of the
// setting or of the environment variable (percent-decoded).
TEST_F(HttpProxyTest, ProxyCredentialsReachTheProxy)
{
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    const QByteArray expected = "Basic " + QByteArray("trader:p@ss word").toBase64();
    proxy.handle("GET", "/api/v3/time", [expected](const RecordedHttpRequest &request) {
        if (request.header("Proxy-Authorization") == expected)
            return ScriptedHttpReply::json("{}");
        ScriptedHttpReply challenge = ScriptedHttpReply::text("proxy authentication required", 407);
        challenge.headers.append(std::pair<QByteArray, QByteArray>("Proxy-Authenticate", "Basic realm=\"fake\""));
        return challenge;
    });
    const QString url = QStringLiteral("http://trader:p%40ss%20word@127.0.0.1:%1").arg(proxy.port());
    for (const bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "environment" : "setting");
        inputs->preferences.configuredProxy = fromEnvironment ? QString() : url;
        inputs->environment["HTTPS_PROXY"] = fromEnvironment ? url : QString();
        EXPECT_EQ(get("/api/v3/time").statusCode, 200);
        EXPECT_EQ(proxy.requests().last().header("Proxy-Authorization"), expected);
    }
    EXPECT_EQ(server.countOf("/api/v3/time"), 0);
}

TEST_F(HttpProxyTest, SignedTrafficNeverLeavesAnEnvironmentProxy)
{
    server.route("GET", "/api/v3/account", ScriptedHttpReply::json("{}"));
    inputs->environment["HTTPS_PROXY"] = QStringLiteral("127.0.0.1:%1").arg(refusingPort());
    HttpRequestOptions options;
    options.signedTraffic = true;

    EXPECT_EQ(get("/api/v3/account", options).statusCode, 0);
    EXPECT_EQ(get("/api/v3/account", options).statusCode, 0);
    EXPECT_EQ(server.countOf("/api/v3/account"), 0);
}

TEST(ProxyCredentials, WebSocketProxyCarriesThemAndLogsHideThePassword)
{
    auto inputs = std::make_shared<ProxyInputs>();
    inputs->environment["ALL_PROXY"] = QStringLiteral("socks5://ws%20user:s3cret@10.0.0.2:1080");
    ProxyResolver resolver = resolverFor(inputs);
    const QNetworkProxy proxy = resolver.resolveWebSocketProxy(true);
    EXPECT_EQ(proxy.type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(proxy.user(), QStringLiteral("ws user"));
    EXPECT_EQ(proxy.password(), QStringLiteral("s3cret"));
    // Never handed to another host.
    EXPECT_TRUE(ProxyResolver::withCredentials(QNetworkProxy(QNetworkProxy::HttpProxy, "10.0.0.3", 1080),
                                               QStringLiteral("http://u:p@10.0.0.2:1080"))
                    .user()
                    .isEmpty());
    EXPECT_EQ(ProxyResolver::redacted(QStringLiteral("proxy:http://u:s3cret@10.0.0.2:8080")),
              QStringLiteral("proxy:http://u:<redacted>@10.0.0.2:8080"));
}

TEST_F(HttpProxyTest, ClientIsRebuiltOnlyWhenTheProxySettingChanges)
{
    server.route("GET", "/t", ScriptedHttpReply::json("{}"));
    get("/t");
    get("/t");
    EXPECT_EQ(server.connectionCount(), 1); // one client, one kept-alive connection
    EXPECT_EQ(http.currentClientKey(), "direct");

    inputs->environment["HTTPS_PROXY"] = server.baseUrl();
    server.route("GET", "/t", ScriptedHttpReply::json("{}"));
    get("/t");
    EXPECT_EQ(http.currentClientKey(), "proxy:" + server.baseUrl());
    EXPECT_TRUE(server.requests().last().viaProxy);
}

// How a call ended: whether it did, and the kind of error it ended with.
struct EndedCall {
    bool finished = false;
    std::optional<HttpServiceError::Kind> kind;
};

QCoro::Task<> awaitEnd(QCoro::Task<HttpServiceResponse<QJsonValue>> request, std::shared_ptr<EndedCall> state)
{
    try {
        co_await std::move(request);
    } catch (const HttpServiceError &error) {
        state->kind = error.kind();
    }
    state->finished = true;
}

} // namespace

// A service that goes while a call waits to try again ends that call: the
// caller hears at once that the service closed instead of waiting on a
// clock that may never move again.
TEST(HttpServiceCloseTest, ClosingEndsACallWaitingToTryAgain)
{
    FakeClockScope clockScope;
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/api/v3/depth", ScriptedHttpReply::drop());
    auto http = std::make_unique<HttpService>(resolverFor(std::make_shared<ProxyInputs>()));
    runTask(http->init());
    http->setBaseUrl(server.baseUrl());

    const auto state = std::make_shared<EndedCall>();
    auto retrying = awaitEnd(http->get("/api/v3/depth"), state);
    const auto &sleeps = clockScope.clock().sleeps();
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return std::find(sleeps.begin(), sleeps.end(), 200) != sleeps.end(); }));

    http.reset();

    EXPECT_TRUE(state->finished);
    EXPECT_EQ(state->kind, HttpServiceError::Kind::cancel);
    EXPECT_EQ(server.countOf("/api/v3/depth"), 1);
}

// A service that goes while its calls are on the wire aborts them: every
// caller ends with a cancel and nothing is sent again, whether the call
// would have been retried (a read) or given up as unknown (an order).
TEST(HttpServiceCloseTest, ClosingAbortsCallsOnTheWire)
{
    for (const QByteArray method : {QByteArray("GET"), QByteArray("POST")}) {
        SCOPED_TRACE(method.constData());
        FakeClockScope clockScope;
        FakeHttpServer server;
        ASSERT_TRUE(server.start());
        server.route(method, "/api/v3/order", ScriptedHttpReply::stall());
        auto http = std::make_unique<HttpService>(resolverFor(std::make_shared<ProxyInputs>()));
        runTask(http->init());
        http->setBaseUrl(server.baseUrl());

        const auto state = std::make_shared<EndedCall>();
        HttpRequestOptions options;
        options.signedTraffic = method == "POST";
        auto onTheWire = awaitEnd(method == "GET" ? http->get("/api/v3/order") : http->post("/api/v3/order", options),
                                  state);
        ASSERT_TRUE(testing_support::waitUntil([&] { return server.countOf("/api/v3/order") == 1; }));

        http.reset();

        ASSERT_TRUE(testing_support::waitUntil([&] { return state->finished; }));
        EXPECT_EQ(state->kind, HttpServiceError::Kind::cancel);
        testing_support::finishReleasedWork();
        EXPECT_EQ(server.countOf("/api/v3/order"), 1);
    }
}
