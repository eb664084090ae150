#include "core/exchange_kit/request_pause.h"
#include "tests/exchanges/bitget/bitget_test_support.h"

namespace {

using namespace bitget_test;

const QString kPlansPath = QStringLiteral("/api/v2/mix/order/orders-plan-pending");
const QString kOrderPath = QStringLiteral("/api/v2/spot/trade/place-order");

// Bitget's documented refusal of a request over its rate.
const QByteArray kTooManyRequests =
    R"({"code":"429","msg":"Too Many Requests","requestTime":1700000000000,"data":null})";

struct Ending {
    int status = 0;
    QString text;
};

class BitgetRateLimitTest : public BitgetHarness {
protected:
    static QCoro::Task<Ending> ending(QCoro::Task<BitGetService::Reply> call)
    {
        try {
            co_await std::move(call);
            co_return Ending{0, QString()};
        } catch (const HttpServiceError &error) {
            co_return Ending{error.statusCode(), error.message()};
        }
    }
    Ending get() { return run(ending(bitget->signedGet(credentials(), kPlansPath, {}))); }
    Ending post() { return run(ending(bitget->signedPost(credentials(), R"({"symbol":"BTCUSDT"})", kOrderPath))); }
};

// A 429 (or its code in an answered reply) pauses every signed call to
// Bitget: Retry-After when sent, else Bitget's one-second window.
TEST_F(BitgetRateLimitTest, ARateLimitReplyHoldsBackEverySignedCallUntilItsPauseEnds)
{
    struct Case {
        const char *name;
        ScriptedHttpReply reply;
        qint64 pauseMs;
    };
    ScriptedHttpReply withRetryAfter = ScriptedHttpReply::json(kTooManyRequests, 429);
    withRetryAfter.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "3"));
    const QList<Case> cases{
        {"429", ScriptedHttpReply::json(kTooManyRequests, 429), 1'000},
        {"429 with Retry-After", withRetryAfter, 3'000},
        {"code 429 in a 200", ScriptedHttpReply::json(kTooManyRequests), 1'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestPause::clear();
        rest.route("GET", kPlansPath, {c.reply, ScriptedHttpReply::json(payload("rest_mix_orders_plan_pending.json"))});
        rest.route("POST", kOrderPath, ScriptedHttpReply::json(R"({"code":"00000","msg":"success","data":{}})"));
        const int plansBefore = rest.countOf(kPlansPath);
        const int ordersBefore = rest.countOf(kOrderPath);

        const Ending first = get();
        EXPECT_EQ(first.status, 429);
        EXPECT_TRUE(first.text.contains(QStringLiteral("Bitget"))) << first.text.toStdString();
        EXPECT_EQ(RequestPause::remainingMs(QStringLiteral("Bitget")), c.pauseMs);

        EXPECT_EQ(get().status, 429);
        EXPECT_EQ(post().status, 429);
        EXPECT_EQ(rest.countOf(kPlansPath), plansBefore + 1);
        EXPECT_EQ(rest.countOf(kOrderPath), ordersBefore);

        clock->advance(std::chrono::milliseconds(c.pauseMs + 1));
        EXPECT_EQ(get().status, 0);
        EXPECT_EQ(post().status, 0);
        EXPECT_EQ(rest.countOf(kPlansPath), plansBefore + 2);
        EXPECT_EQ(rest.countOf(kOrderPath), ordersBefore + 1);
    }
}

// A balance read refused for its rate is read once more when the pause is
// over: after Bitget's Retry-After when it asks for longer than the usual
// 1.2 s, and the second answer is shown.
TEST_F(BitgetRateLimitTest, ABalanceReadWaitsOutThePauseAndIsReadOnceMore)
{
    const QString assets = QStringLiteral("/api/v2/spot/account/assets");
    struct Case {
        const char *name;
        const char *retryAfter;
        qint64 waitMs;
    };
    for (const Case &c : {Case{"no Retry-After", nullptr, 1'200}, Case{"Retry-After 2", "2", 2'000}}) {
        SCOPED_TRACE(c.name);
        RequestPause::clear();
        ScriptedHttpReply limited = ScriptedHttpReply::json(kTooManyRequests, 429);
        if (c.retryAfter)
            limited.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", c.retryAfter));
        rest.route("GET", assets, {limited, ScriptedHttpReply::json(spotAssetsOfTheTests())});
        const int before = rest.countOf(assets);
        std::vector<qint64> waits;
        const QList<QVariantMap> balances = run(bitget->fetchUserBalanceList(credentials(), false), &waits);
        EXPECT_EQ(rest.countOf(assets), before + 2);
        EXPECT_NE(std::find(waits.begin(), waits.end(), c.waitMs), waits.end());
        ASSERT_EQ(balances.size(), 3);
        EXPECT_EQ(balances[0].value("asset").toString(), QStringLiteral("USDT"));
    }
}

} // namespace
