#include "core/exchange_kit/keyed_hmac.h"
#include "core/net/gzip_codec.h"
#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_test_support.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

using namespace htx_test;

// HTX's Signature V2 and the reply, error and frame readers of the service
// base, against the harness.
class HtxSigningTest : public HtxHarness {};

TEST_F(HtxSigningTest, TheTimestampIsUtcSecondsWithTheMillisecondsDropped)
{
    EXPECT_EQ(HtxService::formatTimestampUtc(), kTimestamp);
    // 999 ms never round up into the next second.
    clock->advance(std::chrono::milliseconds(210));
    EXPECT_EQ(HtxService::formatTimestampUtc(), QStringLiteral("2025-03-07T04:05:06"));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(HtxService::formatTimestampUtc(), QStringLiteral("2025-03-07T04:05:07"));
}

TEST_F(HtxSigningTest, TheTimestampTextMatchesTheCalendarAtItsEdges)
{
    // Leap days, the epoch, before it (whole seconds round down), year ends and
    // years beyond four digits.
    for (const qint64 ms : {qint64(0), qint64(-1), qint64(-86400000), qint64(951782400000), qint64(951868799999),
                            qint64(4107542399000), qint64(253402300799999), qint64(253402300800000),
                            qint64(-62167219200000), qint64(-62167219200001), qint64(1741320306999)}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(HtxService::utcTimestampText(ms),
                  QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    }
    EXPECT_EQ(HtxService::utcTimestampText(951782400000), QStringLiteral("2000-02-29T00:00:00"));
}

TEST_F(HtxSigningTest, TheSignedQueryIsTheSortedQueryAndItsEncodedSignature)
{
    const QMap<QString, QString> params = HtxService::signatureParams(SecretText(kApiKey));
    const QString signature = HtxService::buildSignature(QStringLiteral("api.hbdm.com"), QStringLiteral("POST"), params,
                                                         QStringLiteral("/a"), SecretText(kApiSecret));
    EXPECT_EQ(HtxService::signedQuery(QStringLiteral("api.hbdm.com"), QStringLiteral("POST"), params,
                                      QStringLiteral("/a"), SecretText(kApiSecret)),
              HtxService::encodedSortedQuery(params) + QStringLiteral("&Signature=")
                  + HtxService::encodeQueryComponent(signature));
}

TEST_F(HtxSigningTest, TheSignedTextSortsUpperCaseNamesFirstAndEncodesOnce)
{
    const QMap<QString, QString> params{{QStringLiteral("uid"), QStringLiteral("63628520")},
                                        {QStringLiteral("access-key"), kApiKey},
                                        {QStringLiteral("AccessKeyId"), kApiKey},
                                        {QStringLiteral("SignatureMethod"), QStringLiteral("HmacSHA256")},
                                        {QStringLiteral("SignatureVersion"), QStringLiteral("2")},
                                        {QStringLiteral("Timestamp"), kTimestamp}};
    const QString expectedQuery =
        QStringLiteral("AccessKeyId=%1&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2025-03-07T04%3A05%3A06"
                       "&access-key=%1&uid=63628520")
            .arg(kApiKey);
    EXPECT_EQ(HtxService::encodedSortedQuery(params), expectedQuery);
    const QString payload = QStringLiteral("GET\napi.huobi.pro\n/v2/user/api-key\n") + expectedQuery;
    EXPECT_EQ(HtxService::buildSignature(QStringLiteral("api.huobi.pro"), QStringLiteral("GET"), params,
                                         QStringLiteral("/v2/user/api-key"), SecretText(kApiSecret)),
              QString::fromLatin1(FakeExchangeSignature::hmacSha256Base64(kApiSecret.toUtf8(), payload.toUtf8())));

    struct Case {
        const char *value;
        const char *encoded;
    };
    for (const Case &c : {Case{"a b", "a+b"}, Case{"04:05", "04%3A05"}, Case{"", ""}, Case{"-._~", "-._~"},
                          Case{"a+b/c=", "a%2Bb%2Fc%3D"}, Case{"币", "%E5%B8%81"}, Case{"a&b=c", "a%26b%3Dc"},
                          Case{"é ~x:", "%C3%A9+~x%3A"}, Case{"%2B", "%252B"}, Case{"😀", "%F0%9F%98%80"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HtxService::encodedSortedQuery({{QStringLiteral("k"), QString::fromUtf8(c.value)}}),
                  QStringLiteral("k=") + QLatin1String(c.encoded));
    }
}

TEST_F(HtxSigningTest, APreparedRequestIsTheSignedQueryOfItsPairsAndQJsonDocumentsBody)
{
    const QString host = QStringLiteral("api.hbdm.com");
    const QString path = QStringLiteral("/linear-swap-api/v1/swap_cross_order");
    const QVariantMap body{{QStringLiteral("contract_code"), QStringLiteral("BTC-USDT")},
                           {QStringLiteral("price"), 65000.5},
                           {QStringLiteral("volume"), qint64(29)}};
    // Keys whose encoding differs from their text, and one beyond ASCII.
    for (const QString &key : {kApiKey, QStringLiteral("a b+c/d=é")}) {
        SCOPED_TRACE(key.toStdString());
        const HtxService::SignedRequest post = HtxService::prepareSigned(QStringLiteral("POST"), SecretText(key),
                                                                         SecretText(kApiSecret), host, path, {}, body);
        EXPECT_EQ(post.encodedQuery,
                  HtxService::signedQuery(host, QStringLiteral("POST"), HtxService::signatureParams(SecretText(key)),
                                          path, SecretText(kApiSecret)));
        EXPECT_EQ(post.body, QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
    }

    // A request's own parameters join the pairs; one of a signature pair's
    // name replaces it. A GET sends no body.
    const QMap<QString, QString> own{{QStringLiteral("uid"), QStringLiteral("7")},
                                     {QStringLiteral("SignatureVersion"), QStringLiteral("2.1")}};
    QMap<QString, QString> merged = HtxService::signatureParams(SecretText(kApiKey));
    merged.insert(own);
    const HtxService::SignedRequest get = HtxService::prepareSigned(QStringLiteral("GET"), SecretText(kApiKey),
                                                                    SecretText(kApiSecret), host, path, own, body);
    EXPECT_EQ(get.encodedQuery,
              HtxService::signedQuery(host, QStringLiteral("GET"), merged, path, SecretText(kApiSecret)));
    EXPECT_TRUE(get.encodedQuery.contains(QStringLiteral("SignatureVersion=2.1&")));
    EXPECT_TRUE(get.body.isEmpty());
}

TEST(HtxKeyedHmac, EqualsTheOneShotHmacForEveryKeyAndAfterEviction)
{
    // Empty, short, block-sized, longer than a block (hashed first) and
    // non-ASCII keys, more of them than are kept prepared, twice over.
    QList<QByteArray> keys{QByteArray(),         "k",
                           QByteArray(64, 'a'),  QByteArray(65, 'b'),
                           QByteArray(200, 'c'), QStringLiteral("秘密").toUtf8()};
    for (int i = 0; i < 10; ++i)
        keys << QByteArray("secret-") + QByteArray::number(i);
    const QList<QByteArray> messages{QByteArray(), "POST\napi.hbdm.com\n/a\nAccessKeyId=x", QByteArray(1000, 'm')};
    for (int round = 0; round < 2; ++round)
        for (const QByteArray &key : keys)
            for (const QByteArray &message : messages) {
                SCOPED_TRACE(key.toHex().toStdString());
                const KeyedHmac::Digest digest = KeyedHmac::sha256(key, message);
                EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(digest.data()), digest.size()),
                          FakeExchangeSignature::hmacSha256(key, message));
            }
}

TEST_F(HtxSigningTest, ASignedGetSendsExactlyTheTextItSigned)
{
    routeSigned(rest, "GET", QStringLiteral("/v1/account/accounts"),
                payload(QStringLiteral("rest_v1_account_accounts.json")));
    const HttpServiceResponse<QJsonValue> response = run(
        htx->signedGet(SecretText(kApiKey), SecretText(kApiSecret), {}, QStringLiteral("/v1/account/accounts")));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(HtxService::isHtxOkResponse(response.data->toVariant().toMap()));

    const RecordedHttpRequest sent = requestsTo("GET", QStringLiteral("/v1/account/accounts")).value(0);
    EXPECT_EQ(sent.rawQueryWithout(QStringLiteral("Signature")),
              QStringLiteral(
                  "AccessKeyId=%1&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2025-03-07T04%3A05%3A06")
                  .arg(kApiKey));
    const QString signature = HtxService::buildSignature(QStringLiteral("127.0.0.1"), QStringLiteral("GET"),
                                                         HtxService::signatureParams(SecretText(kApiKey)),
                                                         QStringLiteral("/v1/account/accounts"),
                                                         SecretText(kApiSecret));
    // Base64's "+", "/" and "=" travel percent-encoded.
    EXPECT_EQ(sent.rawQueryValue(QStringLiteral("Signature")), HtxService::encodeQueryComponent(signature));
    EXPECT_TRUE(hasValidSignature(sent));
    EXPECT_TRUE(sent.body.isEmpty());
}

TEST_F(HtxSigningTest, ASignedPostSignsOnlyTheFourParametersAndSendsTheBodyAsJson)
{
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_balance_valuation"),
                payload(QStringLiteral("rest_linear_swap_balance_valuation.json")));
    run(htx->signedPost(SecretText(kApiKey), SecretText(kApiSecret), rest.baseUrl(),
                        {{QStringLiteral("valuation_asset"), QStringLiteral("USDT")}},
                        QStringLiteral("/linear-swap-api/v1/swap_balance_valuation")));
    const RecordedHttpRequest sent =
        requestsTo("POST", QStringLiteral("/linear-swap-api/v1/swap_balance_valuation")).value(0);
    EXPECT_TRUE(hasValidSignature(sent));
    EXPECT_EQ(sent.query().queryItems().size(), 5);
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), (QJsonObject{{"valuation_asset", "USDT"}}));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
}

TEST_F(HtxSigningTest, OkRepliesAndErrorTextsFollowHtxFields)
{
    struct OkCase {
        const char *json;
        bool ok;
    };
    for (const OkCase &c : {OkCase{R"({"status":"ok"})", true}, OkCase{R"({"status":"error","code":200})", true},
                            OkCase{R"({"code":"200"})", false}, OkCase{R"({})", false},
                            OkCase{R"({"status":"error","err-code":"x"})", false}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(HtxService::isHtxOkResponse(QJsonDocument::fromJson(c.json).toVariant().toMap()), c.ok);
    }

    struct ErrorCase {
        const char *json;
        const char *text;
    };
    for (const ErrorCase &c :
         {ErrorCase{R"({"err-code":"login-required","err-msg":"Signature not valid"})",
                    "HTX error: login-required Signature not valid"},
          ErrorCase{R"({})", "HTX API request failed"}, ErrorCase{R"({"code":1003})", "HTX error: 1003"},
          ErrorCase{R"({"message":"invalid.auth.state"})", "HTX error: invalid.auth.state"},
          ErrorCase{R"({"err_code":1,"code":2,"err_msg":"a","message":"b"})", "HTX error: 2 a"}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(HtxService::resolveApiError(QJsonDocument::fromJson(c.json).toVariant().toMap()),
                  QString::fromUtf8(c.text));
    }

    EXPECT_EQ(HtxService::extractPermissions(
                  QJsonDocument::fromJson(htx_rows::apiKeyWithPermission(QJsonArray{"readOnly", "trade", "withdraw"}))
                      .object()
                      .toVariantMap()),
              (QStringList{"readOnly", "trade", "withdraw"}));
    EXPECT_TRUE(
        HtxService::extractPermissions(payloadObject(QStringLiteral("rest_v2_user_api_key.json")).toVariantMap())
            .isEmpty());
}

TEST_F(HtxSigningTest, FramesDecodeFromGzipTextOrBytesAndPingsOfAllThreeFormsAreAnswered)
{
    const QByteArray ping = payload(QStringLiteral("ws_market_ping.json"));
    const QVariant gzipped = HtxService::decodeWsPayload(GzipCodec::compress(ping));
    EXPECT_EQ(gzipped.toMap().value("ping").toLongLong(), 1492420473027LL);
    EXPECT_EQ(HtxService::decodeWsPayload(QByteArray(ping)).toMap().value("ping").toLongLong(), 1492420473027LL);
    EXPECT_EQ(HtxService::decodeWsPayload(QStringLiteral("not json")), QVariant(QStringLiteral("not json")));
    const QByteArray junk("\xff\xfe\x00garbage", 10);
    EXPECT_EQ(HtxService::decodeWsPayload(junk), QVariant(junk));

    EXPECT_EQ(HtxService::pingAnswer(gzipped), (QVariantMap{{"pong", 1492420473027LL}}));
    EXPECT_EQ(HtxService::pingAnswer(HtxService::decodeWsPayload(payload(QStringLiteral("ws_futures_ping.json")))),
              (QVariantMap{{"op", "pong"}, {"ts", "1492420473058"}}));
    EXPECT_EQ(HtxService::pingAnswer(QVariantMap{{"op", "ping"}}), (QVariantMap{{"op", "pong"}, {"ts", kNowMs}}));
    const QVariant spotPing = HtxService::decodeWsPayload(
        QString::fromUtf8(payload(QStringLiteral("ws_spot_ping.json"))));
    EXPECT_EQ(HtxService::pingAnswer(spotPing),
              (QVariantMap{{"action", "pong"}, {"data", QVariantMap{{"ts", 1575537778295LL}}}}));
    EXPECT_FALSE(HtxService::pingAnswer(QVariantMap{{"op", "notify"}}).has_value());
    EXPECT_FALSE(HtxService::pingAnswer(QStringLiteral("ping")).has_value());
}

TEST_F(HtxSigningTest, ClearingTheChannelsOfABlankKeyChangesNothing)
{
    htx->clearSpotOrderSubscriptions(QStringLiteral("   "));
    htx->clearSpotTradeClearingSubscriptions(QString());
    EXPECT_TRUE(htx->spotOrderChannels(QStringLiteral("k")).isEmpty());
}

} // namespace
