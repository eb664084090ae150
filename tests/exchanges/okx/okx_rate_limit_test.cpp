#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/server_clock.h"
#include "tests/exchanges/okx/okx_test_support.h"

namespace {

using namespace okx_test;

const QString kOrdersPath = QStringLiteral("/api/v5/trade/orders-pending");
const QString kOrderPath = QStringLiteral("/api/v5/trade/order");
const QString kTimePath = QStringLiteral("/api/v5/public/time");

// OKX's documented refusals.
const QByteArray kRateLimited =
    R"({"code":"50011","msg":"Rate limit reached. Please refer to API documentation and throttle requests accordingly.","data":[]})";
const QByteArray kTimestampExpired = R"({"code":"50102","msg":"Timestamp request expired","data":[]})";

// The status of the HttpServiceError a signed call ended with (0 when it
// answered), and its text.
struct Ending {
    int status = 0;
    QString text;
};

class OkxRateLimitTest : public OkxHarness {
protected:
    void SetUp() override
    {
        OkxHarness::SetUp();
        RequestPause::clear();
        ServerClock::clear();
    }
    void TearDown() override
    {
        RequestPause::clear();
        ServerClock::clear();
        OkxHarness::TearDown();
    }

    static QCoro::Task<Ending> ending(QCoro::Task<HttpServiceResponse<QJsonValue>> call)
    {
        try {
            co_await std::move(call);
        } catch (const HttpServiceError &error) {
            co_return Ending{error.statusCode(), error.message()};
        }
        co_return Ending{};
    }
    Ending get() { return run(ending(okx->signedGet(credentials(), kOrdersPath))); }
    Ending post()
    {
        return run(ending(okx->signedPost(credentials(), kOrderPath, QByteArrayLiteral(R"({"instId":"BTC-USDT"})"))));
    }
};

// A 429 pauses every signed call to OKX: nothing is sent until the pause
// (Retry-After when sent, else OKX's 2 s window) is over, and the trader reads why.
TEST_F(OkxRateLimitTest, ARateLimitReplyHoldsBackEverySignedCallUntilItsPauseEnds)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> retryAfter;
        qint64 pauseMs;
    };
    for (const Case &c : {Case{"no Retry-After", std::nullopt, 2'000}, Case{"Retry-After 5", QByteArray("5"), 5'000}}) {
        SCOPED_TRACE(c.name);
        RequestPause::clear();
        rest.clearRequests();
        ScriptedHttpReply limited = ScriptedHttpReply::json(kRateLimited, 429);
        if (c.retryAfter)
            limited.headers.append({"Retry-After", *c.retryAfter});
        rest.route("GET", kOrdersPath, {limited, ScriptedHttpReply::json(payload("rest_empty.json"))});
        rest.route("POST", kOrderPath, ScriptedHttpReply::json(payload("rest_empty.json")));

        const Ending first = get();
        EXPECT_EQ(first.status, 429);
        EXPECT_TRUE(first.text.contains(QStringLiteral("OKX"))) << first.text.toStdString();
        EXPECT_EQ(RequestPause::remainingMs(QStringLiteral("OKX")), c.pauseMs);

        // Reads and orders alike are held back, refused as OKX's 429 would be.
        EXPECT_EQ(get().status, 429);
        EXPECT_EQ(post().status, 429);
        EXPECT_EQ(rest.requests().size(), 1);

        clock->advance(std::chrono::milliseconds(c.pauseMs + 1));
        EXPECT_EQ(get().status, 0);
        EXPECT_EQ(post().status, 0);
        EXPECT_EQ(rest.requests().size(), 3);
    }
}

// A limit code in a 200 reply pauses the same way.
TEST_F(OkxRateLimitTest, ALimitCodeInAnAnsweredReplyPausesToo)
{
    rest.route("POST", kOrderPath, ScriptedHttpReply::json(kRateLimited));
    EXPECT_EQ(post().status, 429);
    EXPECT_EQ(post().status, 429);
    EXPECT_EQ(rest.countOf(kOrderPath), 1);
    EXPECT_GT(RequestPause::remainingMs(QStringLiteral("OKX")), 0);
}

// "Timestamp request expired": the clock is measured once from OKX's time;
// a read goes once more with the corrected time, an order is never resent.
TEST_F(OkxRateLimitTest, AnExpiredTimestampMeasuresTheClockOnceAndResendsOnlyReads)
{
    const qint64 serverMs = kNowMs + 42'000;
    rest.route("GET", kTimePath,
               ScriptedHttpReply::json(
                   QStringLiteral(R"({"code":"0","msg":"","data":[{"ts":"%1"}]})").arg(serverMs).toUtf8()));
    rest.route("GET", kOrdersPath,
               {ScriptedHttpReply::json(kTimestampExpired, 401), ScriptedHttpReply::json(payload("rest_empty.json"))});
    rest.route("POST", kOrderPath, ScriptedHttpReply::json(kTimestampExpired, 401));

    EXPECT_EQ(get().status, 0);
    ASSERT_EQ(rest.countOf(kOrdersPath), 2);
    EXPECT_EQ(rest.countOf(kTimePath), 1);
    EXPECT_EQ(ServerClock::offsetMs(QStringLiteral("OKX")), 42'000);
    const QList<RecordedHttpRequest> reads = requestsTo(kOrdersPath);
    EXPECT_EQ(reads[1].header("OK-ACCESS-TIMESTAMP"), OkxService::okxTimestamp(serverMs).toUtf8());
    EXPECT_TRUE(hasValidSign(reads[1]));

    const Ending order = post();
    EXPECT_EQ(order.status, 401);
    EXPECT_EQ(rest.countOf(kOrderPath), 1); // refused, never sent again
    EXPECT_EQ(rest.countOf(kTimePath), 2);
}

} // namespace
