#include "core/net/gzip_codec.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"

#include <QWebSocket>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

TEST(FakeExchangeSignatureTest, VerifiesTheBinanceDocumentedExample)
{
    const QByteArray secret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";
    const QByteArray query = "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000"
                             "&timestamp=1499827319559";
    const QByteArray signature = "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71";

    EXPECT_EQ(FakeExchangeSignature::hmacSha256Hex(secret, query), signature);
    EXPECT_TRUE(FakeExchangeSignature::verify(secret, query, signature.toUpper()));
    EXPECT_TRUE(FakeExchangeSignature::verify(secret, query, FakeExchangeSignature::hmacSha256Base64(secret, query)));
    EXPECT_FALSE(FakeExchangeSignature::verify(secret, query + "&x=1", signature));
}

TEST(FakeHttpServerTest, SignedQueryPartsAreReadAsSent)
{
    RecordedHttpRequest request;
    request.rawQuery = "symbol=BTCUSDT&ids=%5B1%5D&signature=ab12&timestamp=5";
    EXPECT_EQ(request.rawQueryValue("ids"), "%5B1%5D");
    EXPECT_EQ(request.rawQueryValue("signature"), "ab12");
    EXPECT_EQ(request.rawQueryWithout("signature"), "symbol=BTCUSDT&ids=%5B1%5D&timestamp=5");
}

TEST(GzipCodecTest, RoundTripsAndRefusesPlainOrCutData)
{
    const QByteArray text = R"({"ping":1234})";
    const QByteArray packed = GzipCodec::compress(text);
    EXPECT_EQ(GzipCodec::decompress(packed), text);
    EXPECT_EQ(GzipCodec::decompress(text), std::nullopt);
    EXPECT_EQ(GzipCodec::decompress(packed.left(packed.size() - 4)), std::nullopt);
    EXPECT_EQ(GzipCodec::decompress({}), std::nullopt);
}

TEST(FakeWsServerTest, HeldRepliesCanBeReleasedOutOfOrder)
{
    FakeWsServer server;
    ASSERT_TRUE(server.start());
    server.addResponder([](const RecordedWsFrame &frame) {
        return QList{ScriptedWsFrame::json({{"id", frame.json().value("id")}, {"result", QJsonValue::Null}})};
    });
    server.holdReplies(true);
    QWebSocket client;
    QStringList received;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&received](const QString &text) { received << text; });
    client.open(QUrl(server.url()));
    ASSERT_TRUE(waitUntil([&]() { return client.state() == QAbstractSocket::ConnectedState; }));

    client.sendTextMessage(R"({"id":1})");
    client.sendTextMessage(R"({"id":2})");
    ASSERT_TRUE(waitUntil([&]() { return server.heldCount() == 2; }));
    server.releaseHeld(true);
    ASSERT_TRUE(waitUntil([&]() { return received.size() == 2; }));

    EXPECT_EQ(received, QStringList({R"({"id":2,"result":null})", R"({"id":1,"result":null})"}));
    EXPECT_EQ(server.requestedPaths(), QStringList{"/ws"});
}

} // namespace
