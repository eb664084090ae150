#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/server_clock.h"
#include "tests/exchanges/bybit/bybit_test_support.h"

namespace {

using namespace bybit_test;

const QString kPositionsPath = QStringLiteral("/v5/position/list");
const QString kOrderPath = QStringLiteral("/v5/order/create");
const QString kTimePath = QStringLiteral("/v5/market/time");

// Bybit's documented refusals: both come with HTTP 200.
const QByteArray kTooManyVisits =
    R"({"retCode":10006,"retMsg":"Too many visits!","result":{},"retExtInfo":{},"time":1700000000000})";
const QByteArray kTimestampRefused =
    R"({"retCode":10002,"retMsg":"invalid request, please check your server timestamp or recv_window param","result":{},"retExtInfo":{},"time":1700000042000})";
const QByteArray kEmptyList =
    R"({"retCode":0,"retMsg":"OK","result":{"list":[]},"retExtInfo":{},"time":1700000000000})";

struct Ending {
    int status = 0;
    QString text;
};

class BybitRateLimitTest : public BybitHarness {
protected:
    void SetUp() override
    {
        BybitHarness::SetUp();
        RequestPause::clear();
        ServerClock::clear();
    }
    void TearDown() override
    {
        RequestPause::clear();
        ServerClock::clear();
        BybitHarness::TearDown();
    }

    static QCoro::Task<Ending> ending(QCoro::Task<HttpServiceResponse<QJsonObject>> call)
    {
        try {
            const HttpServiceResponse<QJsonObject> response = co_await std::move(call);
            co_return Ending{0, response.data ? response.data->value(QStringLiteral("retMsg")).toString() : QString()};
        } catch (const HttpServiceError &error) {
            co_return Ending{error.statusCode(), error.message()};
        }
    }
    Ending get()
    {
        return run(ending(bybit->signedGet(SecretText(kApiKey), SecretText(kApiSecret), kPositionsPath, {})));
    }
    Ending post()
    {
        return run(ending(
            bybit->signedPostJson(SecretText(kApiKey), SecretText(kApiSecret), R"({"symbol":"BTCUSDT"})", kOrderPath)));
    }
};

// "Too many visits!" pauses every signed call until X-Bapi-Limit-Reset-Timestamp
// (else for Bybit's one-second window); a 403 "access too frequent" for 10 minutes.
TEST_F(BybitRateLimitTest, ALimitReplyHoldsBackEverySignedCallUntilItsReset)
{
    struct Case {
        const char *name;
        ScriptedHttpReply reply;
        qint64 pauseMs;
    };
    ScriptedHttpReply withReset = ScriptedHttpReply::json(kTooManyVisits);
    withReset.headers.append({"X-Bapi-Limit-Reset-Timestamp", QByteArray::number(kNowMs + 4'500)});
    const QList<Case> cases{
        {"reset header", withReset, 4'500},
        {"no reset header", ScriptedHttpReply::json(kTooManyVisits), 1'000},
        {"address banned", ScriptedHttpReply::text("access too frequent", 403), 600'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestPause::clear();
        rest.clearRequests();
        rest.route("GET", kPositionsPath, {c.reply, ScriptedHttpReply::json(kEmptyList)});
        rest.route("POST", kOrderPath, ScriptedHttpReply::json(kEmptyList));

        const Ending first = get();
        EXPECT_EQ(first.status, 429);
        EXPECT_TRUE(first.text.contains(ByBitService::platformName())) << first.text.toStdString();
        EXPECT_EQ(RequestPause::remainingMs(ByBitService::platformName()), c.pauseMs);

        EXPECT_EQ(get().status, 429);
        EXPECT_EQ(post().status, 429);
        EXPECT_EQ(rest.requests().size(), 1);

        clock->advance(std::chrono::milliseconds(c.pauseMs + 1));
        EXPECT_EQ(get().status, 0);
        EXPECT_EQ(post().status, 0);
        EXPECT_EQ(rest.requests().size(), 3);
    }
}

// retCode 10002: the clock is measured once from Bybit's time; a read goes
// once more with the corrected time, an order is never resent.
TEST_F(BybitRateLimitTest, ATimestampRefusalMeasuresTheClockOnceAndResendsOnlyReads)
{
    const qint64 serverMs = kNowMs + 42'000;
    rest.route(
        "GET", kTimePath,
        ScriptedHttpReply::json(
            QStringLiteral(
                R"({"retCode":0,"retMsg":"OK","result":{"timeSecond":"%1","timeNano":"%2"},"retExtInfo":{},"time":%3})")
                .arg(serverMs / 1000)
                .arg(serverMs * 1'000'000)
                .arg(serverMs)
                .toUtf8()));
    rest.route("GET", kPositionsPath,
               {ScriptedHttpReply::json(kTimestampRefused), ScriptedHttpReply::json(kEmptyList)});
    rest.route("POST", kOrderPath, ScriptedHttpReply::json(kTimestampRefused));

    EXPECT_EQ(get().text, QStringLiteral("OK"));
    ASSERT_EQ(rest.countOf(kPositionsPath), 2);
    EXPECT_EQ(rest.countOf(kTimePath), 1);
    const QList<RecordedHttpRequest> reads = requestsTo(kPositionsPath);
    EXPECT_EQ(reads[1].header("X-BAPI-TIMESTAMP"), QByteArray::number(serverMs));
    EXPECT_TRUE(hasValidSignature(reads[1]));

    // The order's refusal is its outcome: Bybit's own answer, not sent again.
    EXPECT_EQ(post().text, QStringLiteral("invalid request, please check your server timestamp or recv_window param"));
    EXPECT_EQ(rest.countOf(kOrderPath), 1);
    EXPECT_EQ(rest.countOf(kTimePath), 2);
}

} // namespace
