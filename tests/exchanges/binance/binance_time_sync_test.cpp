#include "tests/exchanges/binance/binance_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace binance_test;
using testing_support::waitUntil;

const QString kFutures = QStringLiteral("futures_usdt_http");
const QString kSpot = QStringLiteral("spot_http");

class BinanceTimeSyncTest : public BinanceHarness {
protected:
    void sync(const QString &key, bool force = false) { run(BinanceTimeSync::ensureSynchronized(key, force)); }
    int timeRequests() const { return rest.countOf(QStringLiteral("/fapi/v1/time")); }
};

TEST_F(BinanceTimeSyncTest, TimestampsFollowTheServerClockLessTheSafetyBackoff)
{
    EXPECT_EQ(BinanceTimeSync::currentTimestampMsCached(kFutures), kNowMs - 3000);
    sync(kFutures);
    EXPECT_EQ(timeRequests(), 1);
    EXPECT_EQ(BinanceTimeSync::offsetMs(kFutures), kServerTimeMs - kNowMs);
    EXPECT_EQ(BinanceTimeSync::currentTimestampMsCached(kFutures), kServerTimeMs - 3000);
    // The spot server has its own clock and time path.
    EXPECT_EQ(BinanceTimeSync::currentTimestampMsCached(kSpot), kNowMs - 3000);
    EXPECT_EQ(BinanceTimeSync::resolveTimePath(kSpot), QStringLiteral("/api/v3/time"));
}

TEST_F(BinanceTimeSyncTest, ConcurrentCallersShareOneTimeRequest)
{
    rest.route("GET", QStringLiteral("/fapi/v1/time"),
               ScriptedHttpReply{ScriptedHttpReply::Action::reply,
                                 200,
                                 R"({"serverTime":1700000005000})",
                                 {{"Content-Type", "application/json"}},
                                 50});
    auto first = start(BinanceTimeSync::currentTimestampMs(kFutures));
    auto second = start(BinanceTimeSync::currentTimestampMs(kFutures));
    auto forced = start([]() -> QCoro::Task<bool> {
        co_await BinanceTimeSync::ensureSynchronized(kFutures, true);
        co_return true;
    }());
    ASSERT_TRUE(waitUntil([&]() { return first.done() && second.done() && forced.done(); }));
    EXPECT_EQ(timeRequests(), 1);
    EXPECT_EQ(**first.result, kServerTimeMs - 3000);
    EXPECT_EQ(**second.result, kServerTimeMs - 3000);
}

TEST_F(BinanceTimeSyncTest, AMeasurementStaysFreshFor120SecondsWhileTheClocksAgree)
{
    sync(kFutures);
    clock->advance(std::chrono::milliseconds(120'000));
    monotonicMs += 120'000;
    sync(kFutures);
    EXPECT_EQ(timeRequests(), 1);
    clock->advance(std::chrono::milliseconds(1));
    monotonicMs += 1;
    sync(kFutures);
    EXPECT_EQ(timeRequests(), 2);
}

TEST_F(BinanceTimeSyncTest, AWallClockJumpOfMoreThan500MsMeasuresAgain)
{
    sync(kFutures);
    // Exactly 500 ms of disagreement is tolerated.
    clock->advance(std::chrono::milliseconds(1500));
    monotonicMs += 1000;
    sync(kFutures);
    EXPECT_EQ(timeRequests(), 1);
    clock->advance(std::chrono::milliseconds(1));
    sync(kFutures);
    EXPECT_EQ(timeRequests(), 2);
}

TEST_F(BinanceTimeSyncTest, UnusableRepliesChangeNothingAndAreAskedAgain)
{
    rest.route("GET", QStringLiteral("/fapi/v1/time"),
               {ScriptedHttpReply::json(R"({"serverTime":0})"), ScriptedHttpReply::json(R"({"other":1})"),
                ScriptedHttpReply::json(R"({"code":-1,"msg":"busy"})", 503),
                ScriptedHttpReply::json(R"({"serverTime":"1700000001000"})")});
    DebugCapture debug;
    for (int i = 0; i < 3; ++i) {
        sync(kFutures);
        EXPECT_EQ(BinanceTimeSync::offsetMs(kFutures), 0) << i;
    }
    EXPECT_TRUE(
        debug.contains(QStringLiteral("[Binance][time-sync][error] baseKey=futures_usdt_http error=HTTP status 503")));
    sync(kFutures); // a numeric text is a server time too
    EXPECT_EQ(timeRequests(), 4);
    EXPECT_EQ(BinanceTimeSync::offsetMs(kFutures), 1000);
}

TEST_F(BinanceTimeSyncTest, AMissingBaseAddressFailsTheCall)
{
    EXPECT_THROW(run(BinanceTimeSync::ensureSynchronized(QStringLiteral("futures_nowhere_http"))), AppError);
}

TEST_F(BinanceTimeSyncTest, RejectionsForgetTheMeasurementAndAheadRejectionsLowerTheOffset)
{
    sync(kFutures);
    const qint64 measured = BinanceTimeSync::offsetMs(kFutures);
    const QVariantMap ahead{{"code", -1021},
                            {"msg", "Timestamp for this request was 1000ms ahead of the server's time."}};
    BinanceTimeSync::recordTimestampError(kFutures, ahead);
    BinanceTimeSync::recordTimestampError(kFutures, ahead);
    EXPECT_EQ(BinanceTimeSync::offsetMs(kFutures), measured - 6000);
    BinanceTimeSync::recordTimestampError(kFutures, QVariantMap{{"code", -1021}, {"msg", "outside of the recvWindow"}});
    EXPECT_EQ(BinanceTimeSync::offsetMs(kFutures), measured - 6000);
    sync(kFutures); // forgotten: measured again without forcing
    EXPECT_EQ(timeRequests(), 2);
    EXPECT_EQ(BinanceTimeSync::offsetMs(kFutures), measured);
}

struct TimestampErrorCase {
    const char *name;
    QVariant value;
    bool expected;
};

TEST(BinanceTimestampErrorTest, RecognisesBinancesTimestampRejections)
{
    const std::vector<TimestampErrorCase> cases = {
        {"REST code as a number", QVariantMap{{"code", -1021}, {"msg", "x"}}, true},
        {"REST code as text", QVariantMap{{"code", "-1021"}}, true},
        {"socket reply nests the error", QVariantMap{{"status", 400}, {"error", QVariantMap{{"code", -1021}}}}, true},
        {"message only", QVariantMap{{"msg", "Timestamp for this request is outside of the recvWindow."}}, true},
        {"nested message", QVariantMap{{"error", QVariantMap{{"msg", "1000ms AHEAD OF THE SERVER's time"}}}}, true},
        {"another rejection", QVariantMap{{"code", -2019}, {"msg", "Margin is insufficient."}}, false},
        {"text in any case", QStringLiteral("Timestamp was 1000ms Ahead Of The Server"), true},
        {"text with the code", QStringLiteral("error -1021"), true},
        {"unrelated text", QStringLiteral("connection refused"), false},
        {"nothing", QVariant(), false},
    };
    for (const TimestampErrorCase &c : cases)
        EXPECT_EQ(BinanceTimeSync::isTimestampError(c.value), c.expected) << c.name;
    const auto httpError = std::make_exception_ptr(HttpServiceError(HttpServiceError::Kind::badResponse,
                                                                    QStringLiteral("HTTP status 400"), 400, {},
                                                                    R"({"code":-1021,"msg":"x"})"));
    EXPECT_TRUE(BinanceTimeSync::isTimestampError(httpError));
}

} // namespace
