#include "core/exchange_kit/compact_json.h"
#include "tests/exchanges/okx/okx_test_support.h"

namespace {

using namespace okx_test;

// OKX's signed GET: the documented example, sent and signed exactly alike.
TEST_F(OkxHarness, SignedGetSendsTheQueryItSignedWithTheFourHeadersInOrder)
{
    rest.route("GET", QStringLiteral("/api/v5/account/max-avail-size"),
               ScriptedHttpReply::json(payload(QStringLiteral("rest_account_max_avail_size.json"))));
    const ApiCredentials documented{SecretText(kApiKey),
                                    SecretText(QStringLiteral("secret")),
                                    SecretText(kPassphrase),
                                    nullptr,
                                    {}};
    run(okx->signedGet(documented, QStringLiteral("/api/v5/account/max-avail-size"),
                       {{QStringLiteral("tdMode"), QStringLiteral("cash")},
                        {QStringLiteral("instId"), QStringLiteral("BTC-USDT")}}));

    ASSERT_EQ(rest.requests().size(), 1);
    const RecordedHttpRequest &sent = rest.requests().first();
    EXPECT_EQ(sent.rawQuery, QStringLiteral("instId=BTC-USDT&tdMode=cash"));
    EXPECT_EQ(sent.header("OK-ACCESS-TIMESTAMP"), QByteArray("2024-03-05T07:08:09.012Z"));
    EXPECT_EQ(sent.header("OK-ACCESS-SIGN"), QByteArray("1PJPPJljbkKZC0BB8pucqQ7yTmpbBxv1O7oyrEZ+5I8="));
    EXPECT_EQ(sent.header("OK-ACCESS-KEY"), kApiKey.toUtf8());
    EXPECT_EQ(sent.header("OK-ACCESS-PASSPHRASE"), kPassphrase.toUtf8());
    EXPECT_TRUE(hasValidSign(sent, QStringLiteral("secret")));

    QStringList names;
    for (const auto &[name, value] : OkxService::buildHeaders(SecretText(kApiKey), SecretText(kPassphrase), "s", "t"))
        names << name;
    EXPECT_EQ(names, (QStringList{"OK-ACCESS-KEY", "OK-ACCESS-SIGN", "OK-ACCESS-TIMESTAMP", "OK-ACCESS-PASSPHRASE",
                                  "Content-Type"}));
}

TEST_F(OkxHarness, QueryValuesAreEncodedAndSignedAsSentAndAnEmptyQueryAddsNoQuestionMark)
{
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-pending"),
               ScriptedHttpReply::json(payload("rest_empty.json")));
    run(okx->signedGet(credentials(), QStringLiteral("/api/v5/trade/orders-pending"),
                       {{QStringLiteral("instId"), QStringLiteral("BTC-USDT&limit=1")},
                        {QStringLiteral("Z"), QStringLiteral("a b")}}));
    run(okx->signedGet(credentials(), QStringLiteral("/api/v5/trade/orders-pending")));
    ASSERT_EQ(rest.requests().size(), 2);
    // Upper case sorts first; "&", "=" and the blank cannot add a parameter.
    EXPECT_EQ(rest.requests()[0].rawQuery, QStringLiteral("Z=a%20b&instId=BTC-USDT%26limit%3D1"));
    EXPECT_TRUE(hasValidSign(rest.requests()[0]));
    EXPECT_TRUE(rest.requests()[1].rawQuery.isEmpty());
    EXPECT_TRUE(hasValidSign(rest.requests()[1]));
}

TEST_F(OkxHarness, SignedPostSendsTheBodyItSigned)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/order"), ScriptedHttpReply::json(payload("rest_empty.json")));
    const QByteArray body = CompactJson::orderedUtf8(
        OrderedJsonObject{{QStringLiteral("instId"), QStringLiteral("BTC-USDT")},
                          {QStringLiteral("tdMode"), QStringLiteral("cash")},
                          {QStringLiteral("sz"), CompactJson::numberText(0.1)}});
    run(okx->signedPost(credentials(), QStringLiteral("/api/v5/trade/order"), body));
    ASSERT_EQ(rest.requests().size(), 1);
    EXPECT_EQ(rest.requests().first().body, QByteArray(R"({"instId":"BTC-USDT","tdMode":"cash","sz":"0.1"})"));
    EXPECT_TRUE(hasValidSign(rest.requests().first()));
}

TEST(OkxSigning, TimestampsAreUtcWithZeroPaddedFields)
{
    EXPECT_EQ(OkxService::okxTimestamp(kNowMs), QStringLiteral("2024-03-05T07:08:09.012Z"));
    EXPECT_EQ(OkxService::okxTimestamp(1'704'067'200'009), QStringLiteral("2024-01-01T00:00:00.009Z"));
    EXPECT_EQ(OkxService::okxTimestamp(1'709'251'199'999), QStringLiteral("2024-02-29T23:59:59.999Z"));
    EXPECT_EQ(OkxService::okxTimestamp(951'868'800'000), QStringLiteral("2000-03-01T00:00:00.000Z"));
    EXPECT_EQ(OkxService::okxTimestamp(4'102'444'799'100), QStringLiteral("2099-12-31T23:59:59.100Z"));
}

TEST(OkxSigning, ErrorTextsAndPermissionWords)
{
    EXPECT_EQ(OkxService::resolveApiError({{"code", "1"}, {"msg", ""}, {"message", "other"}}), QString());
    EXPECT_EQ(OkxService::resolveApiError({{"message", "boom"}}), QStringLiteral("boom"));
    EXPECT_EQ(OkxService::resolveApiError({{"code", "1"}}), QStringLiteral("OKX API error"));
    EXPECT_TRUE(OkxService::isPermissionDenied(QStringLiteral("Invalid API Key")));
    EXPECT_TRUE(OkxService::isPermissionDenied(QStringLiteral("No permission to use this API")));
    EXPECT_FALSE(OkxService::isPermissionDenied(QStringLiteral("Invalid Sign")));
    EXPECT_FALSE(OkxService::isPermissionDenied(QString()));
}

TEST(OkxSigning, FramesDecodeAsJsonAndTextThatIsNotStaysAsItCame)
{
    EXPECT_EQ(OkxService::decodeWsPayload(QStringLiteral("pong")), QVariant(QStringLiteral("pong")));
    EXPECT_EQ(OkxService::decodeWsPayload(QByteArray(R"({"event":"login"})")).toMap().value("event").toString(),
              QStringLiteral("login"));
    EXPECT_EQ(OkxService::decodeWsPayload(QByteArray("\xff\xfe")), QVariant(QByteArray("\xff\xfe")));
    EXPECT_EQ(OkxService::decodeWsPayload(QVariant(5)), QVariant(5));
}

TEST(OkxJson, NumbersAreShortestExactTextAndKeysKeepTheirOrder)
{
    const std::pair<double, const char *> cases[] = {
        {5.0, "5"},          {0.1, "0.1"},
        {0.0000001, "1e-7"}, {0.3 + 0.6, "0.8999999999999999"},
        {-2.5, "-2.5"},      {123456789012.0, "123456789012"},
        {1e21, "1e21"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(CompactJson::numberText(value), QLatin1String(text)) << value;
    EXPECT_EQ(OkxService::formatOkxNumber(-1), QStringLiteral("0"));
    EXPECT_EQ(OkxService::formatOkxNumber(0), QStringLiteral("0"));
    EXPECT_EQ(OkxService::formatOkxNumber(0.0000001), QStringLiteral("1e-7"));
    const OrderedJsonObject nested{
        {QStringLiteral("op"), QStringLiteral("subscribe")},
        {QStringLiteral("args"),
         QVariantList{OrderedJsonObject{{QStringLiteral("z"), true}, {QStringLiteral("a"), QVariant()}}.toVariant()}},
        {QStringLiteral("text"), QStringLiteral("quote \" and \\")}};
    EXPECT_EQ(CompactJson::ordered(nested),
              QStringLiteral(R"({"op":"subscribe","args":[{"z":true,"a":null}],"text":"quote \" and \\"})"));
}

TEST(OkxJson, TextsAreEscapedAsAJsonWriterEscapesThem)
{
    QString every;
    for (char16_t c = 0x20; c < 0x800; ++c)
        every += QChar(c);
    for (const QString &text : {every, QStringLiteral("委托 \"下单\"\t"), QString(QChar(0xD800)) + QStringLiteral("x"),
                                QStringLiteral("😀"), QStringLiteral("\u007f\u2028")}) {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(CompactJson::ordered(QVariant(text)), QString::fromUtf8(array.mid(1, array.size() - 2)));
    }
}

} // namespace
