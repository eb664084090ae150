#include "tests/exchanges/binance/binance_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace binance_test;

class BinanceSignedRestTest : public BinanceHarness {
protected:
    SecretText key{kApiKey};
    SecretText secret{kApiSecret};
};

TEST_F(BinanceSignedRestTest, SignedGetSendsTheSortedSignedQueryAndTheKeyHeader)
{
    rest.route("GET", QStringLiteral("/fapi/v2/balance"), ScriptedHttpReply::json(R"([{"asset":"USDT"}])"));
    DebugCapture debug;
    const QVariantList rows = run(binance->signedGetList(
        key, secret, QStringLiteral("futures_usdt_http"), QStringLiteral("/fapi/v2/balance"),
        {.query = {{"timestamp", "1"}, {"recvWindow", "5000"}, {"symbol", "BTCUSDT"}, {"orderId", ""}}}));
    ASSERT_EQ(rows.size(), 1);

    const QList<RecordedHttpRequest> sent = requestsTo("GET", QStringLiteral("/fapi/v2/balance"));
    ASSERT_EQ(sent.size(), 1);
    // Caller-supplied timestamp and recvWindow are replaced, never duplicated;
    // the timestamp follows the server clock (measured first) less 3 s.
    EXPECT_EQ(sent[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral("recvWindow=60000&symbol=BTCUSDT&timestamp=%1").arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(sent[0]));
    EXPECT_EQ(sent[0].header("X-MBX-APIKEY"), kApiKey.toUtf8());
    EXPECT_EQ(rest.countOf(QStringLiteral("/fapi/v1/time")), 1);
    for (const QString &line : debug.lines()) {
        EXPECT_FALSE(line.contains(kApiSecret)) << line.toStdString();
        EXPECT_FALSE(line.contains(sent[0].rawQueryValue(QStringLiteral("signature")))) << line.toStdString();
    }
}

TEST_F(BinanceSignedRestTest, EmptyCredentialsMakeNoRequest)
{
    EXPECT_TRUE(run(binance->signedGetMap(SecretText(), secret, QStringLiteral("futures_usdt_http"),
                                          QStringLiteral("/fapi/v2/account")))
                    .isEmpty());
    EXPECT_TRUE(run(binance->signedDeleteMap(key, SecretText(), QStringLiteral("futures_usdt_http"),
                                             QStringLiteral("/fapi/v1/order"), {{"symbol", "BTCUSDT"}}))
                    .isEmpty());
    EXPECT_TRUE(rest.requests().isEmpty());
}

TEST_F(BinanceSignedRestTest, ATimestampRejectionResynchronisesOnceAndTriesOnceMore)
{
    const QByteArray rejection = timestampAhead();
    rest.route("DELETE", QStringLiteral("/fapi/v1/order"),
               {ScriptedHttpReply::json(rejection, 400),
                ScriptedHttpReply::json(payload("rest_fapi_v1_order_delete.json"))});
    DebugCapture debug;
    const QVariantMap reply = run(binance->signedDeleteMap(key, secret, QStringLiteral("futures_usdt_http"),
                                                           QStringLiteral("/fapi/v1/order"),
                                                           {{"symbol", "BTCUSDT"}, {"orderId", "325078477"}}));
    EXPECT_EQ(requestsTo("DELETE", QStringLiteral("/fapi/v1/order")).size(), 2);
    EXPECT_EQ(rest.countOf(QStringLiteral("/fapi/v1/time")), 2); // the second one forced
    EXPECT_TRUE(debug.contains(QStringLiteral("[Binance][signed-delete][retry-sync-time] path=/fapi/v1/order "
                                              "baseKey=futures_usdt_http error={\"code\":-1021")));
    EXPECT_EQ(reply.value(QStringLiteral("status")).toString(), QStringLiteral("CANCELED")); // the cancelled order
}

TEST_F(BinanceSignedRestTest, ASecondTimestampRejectionEndsWithTheErrorObject)
{
    const QByteArray rejection = timestampAhead();
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(rejection, 400));
    rest.route("GET", QStringLiteral("/fapi/v1/openOrders"), ScriptedHttpReply::json(rejection, 400));
    DebugCapture debug;
    const QVariantMap map = run(binance->signedGetMap(key, secret, QStringLiteral("futures_usdt_http"),
                                                      QStringLiteral("/fapi/v1/order"), {{"symbol", "BTCUSDT"}}));
    EXPECT_EQ(map.value(QStringLiteral("code")).toInt(), -1021);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/order")).size(), 2);
    EXPECT_TRUE(debug.contains(QStringLiteral("Binance signed GET map error(path=/fapi/v1/order): HTTP status 400")));

    const QVariantList list = run(binance->signedGetList(key, secret, QStringLiteral("futures_usdt_http"),
                                                         QStringLiteral("/fapi/v1/openOrders")));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/openOrders")).size(), 2);
}

TEST_F(BinanceSignedRestTest, ListCallsMayEndQuietlyOnA400)
{
    rest.route("GET", QStringLiteral("/fapi/v1/allOrders"),
               ScriptedHttpReply::json(R"({"code":-1121,"msg":"Invalid symbol."})", 400));
    {
        DebugCapture debug;
        EXPECT_TRUE(run(binance->signedGetList(key, secret, QStringLiteral("futures_usdt_http"),
                                               QStringLiteral("/fapi/v1/allOrders"), {.suppress400Log = true}))
                        .isEmpty());
        EXPECT_FALSE(debug.contains(QStringLiteral("Binance signed GET error")));
    }
    DebugCapture debug;
    EXPECT_TRUE(run(binance->signedGetList(key, secret, QStringLiteral("futures_usdt_http"),
                                           QStringLiteral("/fapi/v1/allOrders")))
                    .isEmpty());
    EXPECT_TRUE(debug.contains(QStringLiteral("Binance signed GET error(path=/fapi/v1/allOrders): HTTP status 400")));
}

TEST_F(BinanceSignedRestTest, NetworkFailuresGiveTheEmptyResult)
{
    rest.route("GET", QStringLiteral("/fapi/v2/account"), ScriptedHttpReply::drop());
    EXPECT_TRUE(
        run(binance->signedGetMap(key, secret, QStringLiteral("futures_usdt_http"), QStringLiteral("/fapi/v2/account")))
            .isEmpty());
}

TEST_F(BinanceSignedRestTest, AMissingBaseAddressReachesTheCaller)
{
    EXPECT_THROW(run(binance->signedGetMap(key, secret, QStringLiteral("options_http"), QStringLiteral("/x"))),
                 AppError);
}

TEST(BinanceReplyReadersTest, ApiErrorTexts)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(BinanceService::resolveApiError(QVariantMap{{"code", -2010}}), QStringLiteral("Binance error: -2010"));
    EXPECT_EQ(BinanceService::resolveApiError(QVariantMap{{"code", -2019}, {"msg", " Margin is insufficient. "}}),
              QStringLiteral("Binance error: -2019 Margin is insufficient."));
    EXPECT_EQ(BinanceService::resolveApiError(QVariantMap()), QStringLiteral("Binance API request failed"));
    EXPECT_EQ(BinanceService::resolveApiError(QVariantList{1}), QStringLiteral("Binance API request failed"));
}

TEST(BinanceReplyReadersTest, UserEventPayloadsUnwrapTheirEnvelope)
{
    const auto inner = BinanceService::binanceUserEventPayload(
        QStringLiteral(R"({"subscriptionId":0,"event":{"e":"ORDER_TRADE_UPDATE","T":1}})"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->value(QStringLiteral("e")).toString(), QStringLiteral("ORDER_TRADE_UPDATE"));
    const auto plain = BinanceService::binanceUserEventPayload(QByteArray(R"({"e":"ACCOUNT_UPDATE"})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->value(QStringLiteral("e")).toString(), QStringLiteral("ACCOUNT_UPDATE"));
    EXPECT_FALSE(BinanceService::binanceUserEventPayload(QStringLiteral("[1,2]")));
    EXPECT_FALSE(BinanceService::binanceUserEventPayload(QStringLiteral("{broken")));
    EXPECT_EQ(BinanceService::decodeWsPayload(QStringLiteral("{broken")).toString(), QStringLiteral("{broken"));
    EXPECT_EQ(BinanceService::parseDouble(QStringLiteral("1.5")), 1.5);
    EXPECT_EQ(BinanceService::parseDouble(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(BinanceService::parseDouble(QVariant()), std::nullopt);
}

} // namespace

// Signed reads honour Binance's pause as orders do: a 429 with Retry-After
// holds back every signed call for that time and the refusal says why.
class BinanceSignedReadPauseTest : public BinanceSignedRestTest {
protected:
    void SetUp() override
    {
        BinanceSignedRestTest::SetUp();
        RequestPause::clear();
    }
    void TearDown() override
    {
        RequestPause::clear();
        BinanceSignedRestTest::TearDown();
    }
    qsizetype balanceRows()
    {
        return run(binance->signedGetList(key, secret, QStringLiteral("futures_usdt_http"),
                                          QStringLiteral("/fapi/v2/balance"), {}))
            .size();
    }
    QVariantMap cancel()
    {
        return run(binance->signedDeleteMap(key, secret, QStringLiteral("futures_usdt_http"),
                                            QStringLiteral("/fapi/v1/order"),
                                            {{"symbol", "BTCUSDT"}, {"orderId", "325078477"}}));
    }
};

TEST_F(BinanceSignedReadPauseTest, ARateLimitOnASignedReadPausesSignedCalls)
{
    // -1003 in the words of Binance's futures error-code list.
    struct Case {
        const char *name;
        int status;
        QByteArray retryAfter;
        qint64 pauseMs;
        const char *body;
    };
    const Case cases[] = {
        {"429", 429, "12", 12'000,
         R"({"code":-1003,"msg":"Too many requests; current limit is 2400 requests per minute. Please use the websocket for live updates to avoid polling the API."})"},
        {"418 banned", 418, "90", 90'000,
         R"({"code":-1003,"msg":"Way too many requests; IP banned until 1700000090000. Please use the websocket for live updates to avoid bans."})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestPause::clear();
        rest.clearRequests();
        ScriptedHttpReply limited = ScriptedHttpReply::json(c.body, c.status);
        limited.headers.append({"Retry-After", c.retryAfter});
        rest.route("GET", QStringLiteral("/fapi/v2/balance"),
                   {limited, ScriptedHttpReply::json(R"([{"asset":"USDT"}])")});
        rest.route("DELETE", QStringLiteral("/fapi/v1/order"),
                   ScriptedHttpReply::json(payload("rest_fapi_v1_order_delete.json")));

        EXPECT_EQ(balanceRows(), 0);
        EXPECT_EQ(RequestPause::remainingMs(QStringLiteral("Binance")), c.pauseMs);
        EXPECT_EQ(balanceRows(), 0);
        // A cancel is held back too: Binance's own refusal shape, saying why.
        const QVariantMap held = cancel();
        EXPECT_EQ(held.value(QStringLiteral("code")).toInt(), -1003);
        EXPECT_TRUE(held.value(QStringLiteral("msg")).toString().contains(QStringLiteral("Binance")));
        EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v2/balance")).size(), 1);
        EXPECT_TRUE(requestsTo("DELETE", QStringLiteral("/fapi/v1/order")).isEmpty());

        clock->advance(std::chrono::milliseconds(c.pauseMs + 1));
        EXPECT_EQ(balanceRows(), 1);
        EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v2/balance")).size(), 2);
    }
}
