#include "tests/exchanges/bitget/bitget_test_support.h"

namespace {

using namespace bitget_test;

// Signed REST calls and the server clock they follow, against the harness
// recomputing Bitget's "ACCESS-SIGN".
class BitgetSignedTest : public BitgetHarness {};

TEST_F(BitgetSignedTest, AQueryIsSortedEncodedAndSignedExactlyAsSent)
{
    rest.route("GET", QStringLiteral("/api/v2/mix/order/orders-plan-pending"),
               ScriptedHttpReply::json(payload("rest_mix_orders_plan_pending.json")));
    const BitGetService::Reply reply = run(
        bitget->signedGet(credentials(), QStringLiteral("api/v2/mix/order/orders-plan-pending"),
                          {{QStringLiteral("productType"), QStringLiteral("USDT-FUTURES")},
                           {QStringLiteral("planType"), QStringLiteral("normal_plan")},
                           {QStringLiteral("limit"), QStringLiteral("100")}}));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_TRUE(BitGetService::isOkResponse(reply.data));

    const QList<RecordedHttpRequest> sent = requestsTo(QStringLiteral("/api/v2/mix/order/orders-plan-pending"));
    ASSERT_EQ(sent.size(), 1);
    const RecordedHttpRequest &request = sent.first();
    EXPECT_EQ(request.rawQuery, QStringLiteral("limit=100&planType=normal_plan&productType=USDT-FUTURES"));
    EXPECT_EQ(request.header("ACCESS-KEY"), kApiKey.toUtf8());
    EXPECT_EQ(request.header("ACCESS-PASSPHRASE"), kPassphrase.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("locale"), "en-US");
    // The server is 2 s ahead (midpoint of a reply that took no time); stamps sit 500 ms behind it.
    EXPECT_EQ(request.header("ACCESS-TIMESTAMP"), QByteArray::number(kNowMs + 2000 - 500));
    EXPECT_TRUE(hasValidSignature(request));
    EXPECT_EQ(BitgetTimeSync::offsetMs(rest.baseUrl()), 2000);

    // A value holding "&" or a blank cannot add a parameter: it is encoded and
    // the encoded text is what Bitget verifies.
    run(bitget->signedGet(credentials(), QStringLiteral("/api/v2/mix/order/orders-plan-pending"),
                          {{QStringLiteral("symbol"), QStringLiteral("BTC USDT&limit=1")}}));
    const RecordedHttpRequest &encoded = rest.requests().last();
    EXPECT_EQ(encoded.rawQuery, QStringLiteral("symbol=BTC%20USDT%26limit%3D1"));
    EXPECT_TRUE(hasValidSignature(encoded));
    EXPECT_EQ(encoded.query().queryItems().size(), 1);

    // A POST signs its body byte for byte.
    rest.route("POST", QStringLiteral("/api/v2/mix/order/cancel-order"),
               ScriptedHttpReply::json(R"({"code":"00000","msg":"success","data":{}})"));
    const QByteArray body = R"({"symbol":"BTCUSDT","productType":"USDT-FUTURES","orderId":"1"})";
    run(bitget->signedPost(credentials(), body, QStringLiteral("/api/v2/mix/order/cancel-order")));
    const RecordedHttpRequest &posted = rest.requests().last();
    EXPECT_EQ(posted.body, body);
    EXPECT_TRUE(hasValidSignature(posted));
    // One time request served all three calls.
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/public/time")), 1);
}

TEST_F(BitgetSignedTest, AnExpiredTimestampResyncsOnceAndSendsOnce)
{
    // Refused with HTTP 400 and Bitget's code 40008, then accepted.
    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               {ScriptedHttpReply::json(payload("rest_error_timestamp_expired.json"), 400),
                ScriptedHttpReply::json(payload("rest_spot_account_info.json"))});
    DebugCapture debug;
    const BitGetService::Reply reply = run(
        bitget->signedGet(credentials(), QStringLiteral("/api/v2/spot/account/info")));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/public/time")), 2);
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/spot/account/info")), 2);
    EXPECT_TRUE(debug.contains(QStringLiteral("timestamp expired, force refresh and retry")));
    for (const QString &line : debug.lines())
        EXPECT_FALSE(line.contains(kApiSecret) || line.contains(kPassphrase) || line.contains(kApiKey))
            << line.toStdString();

    // A 2xx reply carrying the code is retried alike; a second refusal is final.
    rest.clearRequests();
    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               ScriptedHttpReply::json(payload("rest_error_timestamp_expired.json")));
    const BitGetService::Reply refused = run(
        bitget->signedGet(credentials(), QStringLiteral("/api/v2/spot/account/info")));
    EXPECT_FALSE(BitGetService::isOkResponse(refused.data));
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/spot/account/info")), 2);
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/public/time")), 1);

    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               ScriptedHttpReply::json(payload("rest_error_timestamp_expired.json"), 400));
    EXPECT_THROW(run(bitget->signedGet(credentials(), QStringLiteral("/api/v2/spot/account/info"))), HttpServiceError);
}

// A POST (an order) refused for its timestamp measures the offset again at
// once but is not sent again: the refusal is its outcome.
TEST_F(BitgetSignedTest, AnExpiredTimestampOnAPostResyncsWithoutResending)
{
    rest.route("POST", QStringLiteral("/api/v2/spot/trade/place-order"),
               {ScriptedHttpReply::json(payload("rest_error_timestamp_expired.json"), 400),
                ScriptedHttpReply::json(payload("rest_spot_trade_place_order.json"))});
    DebugCapture debug;
    EXPECT_THROW(run(bitget->signedPost(credentials(), R"({"symbol":"BTCUSDT"})",
                                        QStringLiteral("/api/v2/spot/trade/place-order"))),
                 HttpServiceError);
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/spot/trade/place-order")), 1);
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/public/time")), 2);
    EXPECT_TRUE(debug.contains(QStringLiteral("refused for its timestamp: measuring again, not resent")));
}

TEST_F(BitgetSignedTest, TwoCallsWithoutAnOffsetShareOneTimeRequestAndAnEmptyAnswerKeepsNone)
{
    rest.route("GET", QStringLiteral("/api/v2/public/time"), ScriptedHttpReply::json(R"({"code":"00000","data":{}})"));
    rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
               ScriptedHttpReply::json(payload("rest_spot_account_info.json")));
    auto both = [&]() -> QCoro::Task<bool> {
        auto first = bitget->signedGet(credentials(), QStringLiteral("/api/v2/spot/account/info"));
        auto second = bitget->signedGet(credentials(), QStringLiteral("/api/v2/spot/account/info"));
        co_await std::move(first);
        co_await std::move(second);
        co_return true;
    };
    run(both());
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/public/time")), 1);
    // Nothing was measured, so the next call measures again.
    run(bitget->signedGet(credentials(), QStringLiteral("/api/v2/spot/account/info")));
    EXPECT_EQ(rest.countOf(QStringLiteral("/api/v2/public/time")), 2);
}

TEST(BitgetReplyTest, RepliesErrorsClockKeysAndTimestampRejections)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    useEnglish();
    const auto map = [](const char *json) { return QJsonDocument::fromJson(json).object().toVariantMap(); };
    EXPECT_TRUE(BitGetService::isOkResponse(map(R"({"code":"00000"})")));
    EXPECT_TRUE(BitGetService::isOkResponse(map(R"({"code":"1","msg":"SUCCESS"})")));
    EXPECT_FALSE(BitGetService::isOkResponse(map(R"({"code":"00000 "})")));
    EXPECT_FALSE(BitGetService::isOkResponse(QVariant(QStringLiteral("00000"))));

    EXPECT_EQ(BitGetService::resolveApiError(map(R"({"code":"40037"})")), QStringLiteral("Bitget error: 40037"));
    EXPECT_EQ(BitGetService::resolveApiError(map(R"({"message":"bad"})")), QStringLiteral("Bitget error: bad"));
    EXPECT_EQ(BitGetService::resolveApiError(map(R"({"code":"1","msg":"x","message":"y"})")),
              QStringLiteral("Bitget error: 1 x"));
    EXPECT_EQ(BitGetService::resolveApiError(map("{}")), QStringLiteral("Bitget API request failed"));

    struct Key {
        const char *configured;
        const char *key;
    };
    for (const Key &c : {Key{"https://api.bitget.com/some/path?x=1", "https://api.bitget.com"},
                         Key{"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
                         Key{"https://api.bitget.com:443", "https://api.bitget.com"},
                         Key{"  ", "https://api.bitget.com"}, Key{"no scheme", "https://api.bitget.com"}})
        EXPECT_EQ(BitgetTimeSync::normalizeBaseUrl(QLatin1String(c.configured)), QLatin1String(c.key)) << c.configured;

    EXPECT_TRUE(BitgetTimeSync::isTimestampError(map(R"({"code":"40008"})")));
    EXPECT_TRUE(BitgetTimeSync::isTimestampError(map(R"({"error":{"code":" 40008 "}})")));
    EXPECT_TRUE(BitgetTimeSync::isTimestampError(map(R"({"code":"1","msg":"Request timestamp expired"})")));
    EXPECT_TRUE(BitgetTimeSync::isTimestampError(QVariant(QStringLiteral("HTTP 400 40008"))));
    EXPECT_FALSE(BitgetTimeSync::isTimestampError(map(R"({"code":"40009","msg":"sign error"})")));
    EXPECT_FALSE(BitgetTimeSync::isTimestampError(QVariant()));

    EXPECT_EQ(BitgetTimeSync::extractServerTime(map(R"({"data":{"serverTime":"1688008631614"}})")), 1688008631614);
    EXPECT_EQ(BitgetTimeSync::extractServerTime(map(R"({"data":{"serverTime":"0"},"requestTime":5})")), 5);
    EXPECT_EQ(BitgetTimeSync::extractServerTime(QVariant(QStringLiteral("x"))), std::nullopt);

    // The documented example: HMAC-SHA256 of timestamp + method + path with query + body, Base64.
    EXPECT_EQ(BitGetService::signRequest(QString(), QStringLiteral("get"), QStringLiteral("/user/verify"),
                                         SecretText(QStringLiteral("secret")), QStringLiteral("1")),
              QString::fromLatin1(FakeExchangeSignature::hmacSha256Base64("secret", "1GET/user/verify")));
    EXPECT_EQ(BitGetService::buildRequestPath(QStringLiteral("a"), {}), QStringLiteral("/a"));
}

} // namespace
