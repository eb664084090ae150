#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/server_clock.h"
#include "tests/exchanges/htx/htx_test_support.h"

namespace {

using namespace htx_test;

const QString kAccountsPath = QStringLiteral("/v1/account/accounts");
const QString kSwapOrderPath = QStringLiteral("/linear-swap-api/v1/swap_cross_order");
const QString kSpotTimePath = QStringLiteral("/v1/common/timestamp");

// HTX's documented refusals.
const QByteArray kSpotTooMany =
    R"({"status":"error","err-code":"too-many-request","err-msg":"Too many requests","data":null})";
const QByteArray kSwapTooMany =
    R"({"status":"error","err_code":1032,"err_msg":"The number of access exceeded the limit.","ts":1741320306789})";
const QByteArray kBadSubmissionTime =
    R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid: Invalid submission time or incorrect time format [无效的提交时间，或时间格式错误]","data":null})";

struct Ending {
    int status = 0;
    QString text;
};

class HtxRateLimitTest : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        RequestPause::clear();
        ServerClock::clear();
    }
    void TearDown() override
    {
        RequestPause::clear();
        ServerClock::clear();
        HtxHarness::TearDown();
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
    Ending get() { return run(ending(htx->signedGet(SecretText(kApiKey), SecretText(kApiSecret), {}, kAccountsPath))); }
    Ending post()
    {
        return run(
            ending(htx->signedPost(SecretText(kApiKey), SecretText(kApiSecret), rest.baseUrl(),
                                   {{QStringLiteral("contract_code"), QStringLiteral("BTC-USDT")}}, kSwapOrderPath)));
    }
};

// A limit reply pauses every signed call to HTX until the window's reset
// (the futures "ratelimit-reset" or spot "X-HB-RateLimit-Requests-Expire"
// time, else 3 s); a plain 429 for its Retry-After.
TEST_F(HtxRateLimitTest, ALimitReplyHoldsBackEverySignedCallUntilItsReset)
{
    struct Case {
        const char *name;
        ScriptedHttpReply reply;
        qint64 pauseMs;
    };
    ScriptedHttpReply swapWithReset = ScriptedHttpReply::json(kSwapTooMany);
    swapWithReset.headers.append({"ratelimit-reset", QByteArray::number(kNowMs + 2'500)});
    ScriptedHttpReply spotWithExpire = ScriptedHttpReply::json(kSpotTooMany);
    spotWithExpire.headers.append({"X-HB-RateLimit-Requests-Expire", QByteArray::number(kNowMs + 1'500)});
    ScriptedHttpReply http429 = ScriptedHttpReply::json(kSpotTooMany, 429);
    http429.headers.append({QByteArray("Retry-After"), QByteArray("7")});
    const QList<Case> cases{
        {"spot code with expiry", spotWithExpire, 1'500},
        {"spot code alone", ScriptedHttpReply::json(kSpotTooMany), 3'000},
        {"HTTP 429 with Retry-After", http429, 7'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestPause::clear();
        rest.clearRequests();
        rest.route("GET", kAccountsPath,
                   {c.reply, ScriptedHttpReply::json(payload(QStringLiteral("rest_v1_account_accounts.json")))});
        rest.route("POST", kSwapOrderPath, ScriptedHttpReply::json(R"({"status":"ok","data":{"order_id":1},"ts":1})"));

        const Ending first = get();
        EXPECT_EQ(first.status, 429);
        EXPECT_TRUE(first.text.contains(QStringLiteral("HTX"))) << first.text.toStdString();
        EXPECT_EQ(RequestPause::remainingMs(QStringLiteral("HTX")), c.pauseMs);

        EXPECT_EQ(get().status, 429);
        EXPECT_EQ(post().status, 429);
        EXPECT_EQ(rest.requests().size(), 1);

        clock->advance(std::chrono::milliseconds(c.pauseMs + 1));
        EXPECT_EQ(get().status, 0);
        EXPECT_EQ(post().status, 0);
        EXPECT_EQ(rest.requests().size(), 3);
    }

    // The futures form: an order refused for the rate is refused, never "placed".
    RequestPause::clear();
    rest.clearRequests();
    swapWithReset.headers = {{"Content-Type", "application/json"},
                             {"ratelimit-reset", QByteArray::number(clock->nowMs() + 2'500)}};
    rest.route("POST", kSwapOrderPath, swapWithReset);
    EXPECT_EQ(post().status, 429);
    EXPECT_EQ(RequestPause::remainingMs(QStringLiteral("HTX")), 2'500);
    EXPECT_EQ(post().status, 429);
    EXPECT_EQ(rest.requests().size(), 1);
}

// A refused submission time measures the clock once from HTX's time; a read
// goes once more with the corrected Timestamp, an order is never resent.
TEST_F(HtxRateLimitTest, ARefusedSubmissionTimeMeasuresTheClockOnceAndResendsOnlyReads)
{
    const qint64 serverMs = kNowMs + 120'000;
    rest.route("GET", kSpotTimePath,
               ScriptedHttpReply::json(QStringLiteral(R"({"status":"ok","data":%1})").arg(serverMs).toUtf8()));
    rest.route("GET", QStringLiteral("/api/v1/timestamp"),
               ScriptedHttpReply::json(QStringLiteral(R"({"status":"ok","ts":%1})").arg(serverMs).toUtf8()));
    rest.route("GET", kAccountsPath,
               {ScriptedHttpReply::json(kBadSubmissionTime),
                ScriptedHttpReply::json(payload(QStringLiteral("rest_v1_account_accounts.json")))});
    rest.route("POST", kSwapOrderPath, ScriptedHttpReply::json(kBadSubmissionTime));

    EXPECT_EQ(get().status, 0);
    const QList<RecordedHttpRequest> reads = requestsTo("GET", kAccountsPath);
    ASSERT_EQ(reads.size(), 2);
    EXPECT_EQ(rest.countOf(kSpotTimePath), 1);
    EXPECT_EQ(ServerClock::offsetMs(QStringLiteral("HTX")), 120'000);
    EXPECT_EQ(reads[1].rawQueryValue(QStringLiteral("Timestamp")), QStringLiteral("2025-03-07T04%3A07%3A06"));
    EXPECT_TRUE(hasValidSignature(reads[1]));

    EXPECT_EQ(post().status, 0); // HTX's own refusal is the order's outcome
    EXPECT_EQ(requestsTo("POST", kSwapOrderPath).size(), 1);
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v1/timestamp")), 1);
}

// Refusals are decided by HTX's error code, never by its words. HTX answers
// a Timestamp outside its window and a wrong key or secret alike with
// "api-signature-not-valid": the clock is measured once and a read goes once
// more; a refusal that stays is told as what the code allows, in the
// trader's language. Other codes leave the clock alone.
TEST_F(HtxRateLimitTest, RefusalsAreDecidedByTheirCode)
{
    rest.route("GET", kSpotTimePath,
               ScriptedHttpReply::json(QStringLiteral(R"({"status":"ok","data":%1})").arg(kNowMs).toUtf8()));
    struct Case {
        const char *name;
        const char *reply; // HTX's documented refusal, answered to every read
        int timeReads;
        int reads;
        const char *english;
        const char *chinese;
    };
    const QList<Case> cases{
        {"signature refused", "rest_error_submission_time.json", 1, 2,
         "HTX did not accept the request's signature (api-signature-not-valid): the API key or secret may be wrong, "
         "or this computer's clock may be off",
         "HTX 未接受请求签名（api-signature-not-valid）：API Key 或 Secret 可能有误，或本机时钟可能不准"},
        {"login required", "rest_error_login_required.json", 0, 1, "HTX error: login-required Signature not valid",
         "HTX 错误: login-required Signature not valid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerClock::clear();
        rest.clearRequests();
        rest.route("GET", kAccountsPath, ScriptedHttpReply::json(payload(QString::fromLatin1(c.reply))));
        EXPECT_EQ(get().status, 0);
        EXPECT_EQ(rest.countOf(kSpotTimePath), c.timeReads);
        EXPECT_EQ(requestsTo("GET", kAccountsPath).size(), c.reads);

        const QVariantMap reply = payloadObject(QString::fromLatin1(c.reply)).toVariantMap();
        EXPECT_EQ(HtxService::resolveApiError(reply), QString::fromUtf8(c.english));
        Translation::setCurrentLocale(QStringLiteral("zh_CN"));
        EXPECT_EQ(HtxService::resolveApiError(reply), QString::fromUtf8(c.chinese));
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
}

} // namespace
