#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "framework/app_error.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <gtest/gtest.h>

namespace {

using binance_test::kApiSecret;

TEST(BinanceSigningTest, SignsBinancesDocumentedExample)
{
    // The HMAC-SHA256 example of Binance's API documentation.
    const QString query = QStringLiteral("symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1"
                                         "&recvWindow=5000&timestamp=1499827319559");
    EXPECT_EQ(BinanceService::signQuery(query, SecretText(kApiSecret)),
              QStringLiteral("c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71"));
}

struct SortedQueryCase {
    const char *name;
    QMap<QString, QString> params;
    const char *expected;
};

TEST(BinanceSigningTest, SortedQueryOrdersByCodeUnitDropsBlanksAndEncodesValues)
{
    const std::vector<SortedQueryCase> cases = {
        {"blank values dropped, code-unit order",
         {{"symbol", "BTCUSDT"}, {"orderId", ""}, {"side", " "}, {"timestamp", "1"}, {"recvWindow", "60000"}},
         "recvWindow=60000&symbol=BTCUSDT&timestamp=1"},
        {"upper case sorts before lower case", {{"b", "1"}, {"B", "2"}, {"a", "3"}}, "B=2&a=3&b=1"},
        {"blanks around a value are kept (encoded)", {{"qty", " 12 "}}, "qty=%2012%20"},
        {"a value cannot add a parameter",
         {{"newClientOrderId", "x&symbol=ETHUSDT"}},
         "newClientOrderId=x%26symbol%3DETHUSDT"},
        {"non-ASCII and reserved characters", {{"note", "订单+1/2"}}, "note=%E8%AE%A2%E5%8D%95%2B1%2F2"},
        {"unreserved characters stay", {{"id", "a-b_c.d~e"}}, "id=a-b_c.d~e"},
        {"nothing left", {{"x", "  "}}, ""},
    };
    for (const SortedQueryCase &c : cases)
        EXPECT_EQ(BinanceService::buildSortedQuery(c.params), QString::fromUtf8(c.expected)) << c.name;
}

TEST(BinanceSigningTest, SocketParametersAreSignedAsTheirRawText)
{
    const QVariantMap params{
        {"symbol", "BTCUSDT"}, {"reduceOnly", true}, {"recvWindow", 60000}, {"timestamp", qint64(1700000002000)},
        {"callbackRate", 0.5}, {"price", "65000.5"}, {"empty", " "},        {"none", QVariant()},
        {"signature", "old"},
    };
    const QByteArray sortedQuery =
        "callbackRate=0.5&price=65000.5&recvWindow=60000&reduceOnly=true&symbol=BTCUSDT&timestamp=1700000002000";
    EXPECT_EQ(BinanceSigning::wsSortedQuery(params), QString::fromLatin1(sortedQuery));
    // The harness's own HMAC of that text, not the signer's.
    const QVariantMap signedParams = BinanceSigning::signWsParams(params, SecretText(kApiSecret));
    EXPECT_EQ(signedParams.value("signature").toString(),
              QString::fromLatin1(FakeExchangeSignature::hmacSha256Hex(kApiSecret.toUtf8(), sortedQuery)));
}

struct UnsafeCase {
    const char *key;
    QVariant value;
    bool safe;
};

TEST(BinanceSigningTest, SocketParametersAcceptOnlyBinancesAlphabet)
{
    const std::vector<UnsafeCase> cases = {
        {"newClientOrderId", "web_Ab.1:2/3-x", true},
        {"newClientOrderId", QString(36, QLatin1Char('a')), true},
        {"newClientOrderId", QString(37, QLatin1Char('a')), false},
        {"newClientOrderId", "x&symbol=ETHUSDT", false},
        {"clientAlgoId", "a b", false},
        {"origClientOrderId", "订单", false},
        {"symbol", "BTCUSDT", true},
        {"symbol", "BTCUSDT&side=SELL", false},
        {"timeInForce", "GTC", true},
        {"timeInForce", "GTC&x=1", false},
        {"positionSide", "LONG", true},
        {"positionSide", "long", false},
        {"workingType", "MARK_PRICE", true},
        {"priceMatch", "QUEUE_5", true},
        {"selfTradePreventionMode", "EXPIRE_BOTH", true},
        {"newOrderRespType", "full", false},
        {"type", "TAKE_PROFIT_MARKET", true},
        {"type", "ANY", false},
        {"quantity", "0.029", true},
        {"quantity", "1e5", false},
        {"orderId", "325078477", true},
        {"orderId", "1&x=2", false},
        {"goodTillDate", qint64(1700000000000), true},
        {"closePosition", true, true},
        {"apiKey", "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zv", true},
        {"apiKey", "key=1", false},
    };
    for (const UnsafeCase &c : cases) {
        const QVariantMap params{{QString::fromLatin1(c.key), c.value}};
        const std::optional<QString> unsafe = BinanceSigning::findUnsafeWsParameter(params);
        EXPECT_EQ(!unsafe.has_value(), c.safe) << c.key << " = " << c.value.toString().toStdString();
    }
}

TEST(BinanceSigningTest, AnUnsafeSocketParameterFailsWithATranslatedMessage)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const QVariantMap params{{"symbol", "BTCUSDT"}, {"newClientOrderId", "a&b"}};
    try {
        BinanceSigning::signWsParams(params, SecretText(kApiSecret));
        FAIL() << "an unsafe parameter was signed";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Binance order payload build failed: newClientOrderId"));
    }
}

} // namespace
