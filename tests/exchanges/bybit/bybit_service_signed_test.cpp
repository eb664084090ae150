// The REST plumbing of ByBitService against the harness: the bytes of signed
// GET and POST calls, the success test and error text of a reply, and the
// lenient readers every Bybit Part shares.

#include "tests/exchanges/bybit/bybit_test_support.h"

#include "core/net/http_service_error.h"

namespace {

using namespace bybit_test;

class BybitSignedTest : public BybitHarness {};

TEST_F(BybitSignedTest, AGetSendsTheSortedQueryAndSignsExactlyWhatItSends)
{
    rest.route("GET", QStringLiteral("/v5/order/realtime"),
               ScriptedHttpReply::json(payload("rest_order_realtime.json")));
    QMap<QString, QString> params;
    params.insert(QStringLiteral("symbol"), QStringLiteral("BTCUSDT"));
    params.insert(QStringLiteral("category"), QStringLiteral("linear"));
    const auto response = run(
        bybit->signedGet(SecretText(kApiKey), SecretText(kApiSecret), QStringLiteral("/v5/order/realtime"), params));
    EXPECT_EQ(response.statusCode, 200);
    ASSERT_TRUE(response.data);
    EXPECT_TRUE(ByBitService::isBybitOkResponse(response.data->toVariantMap()));

    const RecordedHttpRequest sent = rest.requests().first();
    EXPECT_EQ(sent.rawQuery, QStringLiteral("category=linear&symbol=BTCUSDT"));
    EXPECT_EQ(sent.header("X-BAPI-API-KEY"), kApiKey.toUtf8());
    EXPECT_EQ(sent.header("X-BAPI-TIMESTAMP"), QByteArray::number(kNowMs));
    EXPECT_EQ(sent.header("X-BAPI-RECV-WINDOW"), "5000");
    EXPECT_EQ(sent.header("X-BAPI-SIGN-TYPE"), "2");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const QByteArray expected = FakeExchangeSignature::hmacSha256Hex(kApiSecret.toUtf8(),
                                                                     QByteArray::number(kNowMs) + kApiKey.toUtf8()
                                                                         + "5000category=linear&symbol=BTCUSDT");
    EXPECT_EQ(sent.header("X-BAPI-SIGN"), expected);
    EXPECT_EQ(sent.header("X-BAPI-SIGN").size(), 64);
}

TEST_F(BybitSignedTest, QueryValuesAreEncodedAndTheEncodedTextIsSigned)
{
    rest.handle("GET", QStringLiteral("/v5/position/list"), signedReply(payload("rest_position_list.json")));
    // No parameters: no "?" and a payload of timestamp + key + "5000".
    auto empty = run(
        bybit->signedGet(SecretText(kApiKey), SecretText(kApiSecret), QStringLiteral("/v5/position/list"), {}));
    EXPECT_TRUE(ByBitService::isBybitOkResponse(empty.data->toVariantMap()));
    EXPECT_TRUE(rest.requests().last().rawQuery.isEmpty());

    // A value with a space, "&" and "=" cannot add a parameter: it is sent
    // encoded, and the signature covers the encoded text.
    QMap<QString, QString> params{{QStringLiteral("category"), QStringLiteral("linear")},
                                  {QStringLiteral("cursor"), QStringLiteral("a b&settleCoin=USDC")}};
    auto encoded = run(
        bybit->signedGet(SecretText(kApiKey), SecretText(kApiSecret), QStringLiteral("/v5/position/list"), params));
    EXPECT_TRUE(ByBitService::isBybitOkResponse(encoded.data->toVariantMap()));
    const RecordedHttpRequest sent = rest.requests().last();
    EXPECT_EQ(sent.rawQuery, QStringLiteral("category=linear&cursor=a%20b%26settleCoin%3DUSDC"));
    EXPECT_EQ(sent.query().queryItemValue(QStringLiteral("settleCoin")), QString());
    EXPECT_TRUE(hasValidSignature(sent));
}

TEST_F(BybitSignedTest, APostSignsTheBodyBytesItSends)
{
    rest.handle("POST", QStringLiteral("/v5/order/amend"), signedReply(R"({"retCode":0,"retMsg":"OK","result":{}})"));
    const QVariantMap body{{QStringLiteral("category"), QStringLiteral("spot")},
                           {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                           {QStringLiteral("qty"), QStringLiteral("0.1")}};
    const auto response = run(
        bybit->signedPost(SecretText(kApiKey), SecretText(kApiSecret), body, QStringLiteral("/v5/order/amend")));
    EXPECT_TRUE(ByBitService::isBybitOkResponse(response.data->toVariantMap()));
    const RecordedHttpRequest sent = rest.requests().last();
    EXPECT_EQ(sent.body, QByteArray(R"({"category":"spot","qty":"0.1","symbol":"BTCUSDT"})"));
    EXPECT_TRUE(hasValidSignature(sent));
}

TEST_F(BybitSignedTest, SignedCallsGoToTheOriginOfTheConfiguredAddress)
{
    // A path configured with the REST address is not part of signed calls.
    TradePlatform::setEndpointOverride(QStringLiteral("ByBit"), QStringLiteral("spot_http"),
                                       rest.baseUrl() + QStringLiteral("/proxy/v9"));
    rest.route("GET", QStringLiteral("/v5/user/query-api"),
               ScriptedHttpReply::json(payload("rest_user_query_api.json")));
    run(bybit->signedGet(SecretText(kApiKey), SecretText(kApiSecret), QStringLiteral("/v5/user/query-api"), {}));
    EXPECT_EQ(rest.requests().last().path, QStringLiteral("/v5/user/query-api"));
    EXPECT_EQ(ByBitService::restOrigin(), rest.baseUrl());
}

TEST_F(BybitSignedTest, AnErrorStatusSurfacesAndNeverSignsTheVendorOut)
{
    // Only the vendor's own 401 ends the sign-in session.
    bool cleared = false;
    HttpService::to().setSignInSessionHook({[] { return true; },
                                            [&cleared]() -> QCoro::Task<> {
                                                cleared = true;
                                                co_return;
                                            }});
    rest.route("GET", QStringLiteral("/v5/user/query-api"),
               ScriptedHttpReply::json(R"({"retCode":10003,"retMsg":"API key is invalid."})", 401));
    EXPECT_THROW(run(bybit->signedGet(SecretText(kApiKey), SecretText(kApiSecret), QStringLiteral("/v5/user/query-api"),
                                      {})),
                 HttpServiceError);
    DebugCapture debug;
    const QVariantMap check = run(bybit->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), {}));
    EXPECT_EQ(check.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(check.value(QStringLiteral("message")).toString(), i18n(QStringLiteral("verify_failed")));
    EXPECT_FALSE(cleared);
    for (const QString &line : debug.lines()) {
        EXPECT_FALSE(line.contains(kApiSecret)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(rest.requests().last().header("X-BAPI-SIGN"))))
            << line.toStdString();
    }
}

TEST(BybitReplyTest, SuccessTestErrorTextAndLenientNumbers)
{
    const QList<std::pair<QVariant, bool>> codes = {{0, true},
                                                    {0.0, true},
                                                    {QStringLiteral("0"), true},
                                                    {QVariant(), false},
                                                    {QStringLiteral("00"), false},
                                                    {10001, false},
                                                    {QVariant::fromValue(nullptr), false}};
    for (const auto &[code, ok] : codes) {
        QVariantMap reply;
        if (code.isValid())
            reply.insert(QStringLiteral("retCode"), code);
        EXPECT_EQ(ByBitService::isBybitOkResponse(reply), ok) << code.toString().toStdString();
    }
    EXPECT_EQ(ByBitService::resolveApiError(
                  QVariantMap{{QStringLiteral("retMsg"), QString()}, {QStringLiteral("msg"), QStringLiteral("x")}}),
              QString());
    EXPECT_EQ(ByBitService::resolveApiError(QVariantMap{{QStringLiteral("msg"), QStringLiteral("too many visits")}}),
              QStringLiteral("too many visits"));
    EXPECT_EQ(ByBitService::resolveApiError(QVariantMap()), QStringLiteral("Bybit API error"));

    const QList<std::pair<QVariant, qint64>> integers = {{12.9, 12},
                                                         {-3.7, -3},
                                                         {QStringLiteral("12.5"), 0},
                                                         {QStringLiteral("42"), 42},
                                                         {QStringLiteral("99999999999999999999"), 0},
                                                         {1e30, 0},
                                                         {QVariant(), 0},
                                                         {true, 0}};
    for (const auto &[value, expected] : integers)
        EXPECT_EQ(BybitRows::toInt(value), expected) << value.toString().toStdString();
    const QList<std::pair<QVariant, double>> doubles = {{QStringLiteral("abc"), 0}, {QVariant(), 0},
                                                        {QVariantList{1}, 0},       {QStringLiteral(" 1.5 "), 1.5},
                                                        {QStringLiteral("NaN"), 0}, {7, 7}};
    for (const auto &[value, expected] : doubles)
        EXPECT_EQ(BybitRows::toDouble(value), expected) << value.toString().toStdString();
    EXPECT_EQ(ByBitService::buildSortedQueryString({}), QString());
    EXPECT_EQ(ByBitService::signWsAuth(QStringLiteral("1662350400000"), SecretText(QStringLiteral("s"))),
              QString::fromLatin1(FakeExchangeSignature::hmacSha256Hex("s", "GET/realtime1662350400000")));
}

} // namespace
