#include "core/net/gzip_codec.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"

#include <QTcpSocket>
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

// Whether a plain socket (one that does not reuse addresses) may bind the port.
bool portIsFree(quint16 port)
{
    QTcpSocket probe;
    return probe.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress);
}

// A connection to the port is refused (nothing answers, and nobody else's server does).
bool connectionRefused(quint16 port)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    waitUntil([&]() { return client.state() == QAbstractSocket::UnconnectedState; });
    return client.error() == QAbstractSocket::ConnectionRefusedError;
}

// An exchange gone offline: a stopped server's port refuses connections yet
// stays its own, so no server of a test running beside it is given the port,
// and the server starts on it again; a destroyed server lets it go.
TEST(FakeExchangeServersTest, AStoppedServerKeepsItsPortUntilItStartsOnItAgain)
{
    quint16 httpPort = 0;
    quint16 wsPort = 0;
    {
        FakeHttpServer rest;
        FakeWsServer ws;
        ASSERT_TRUE(rest.start());
        ASSERT_TRUE(ws.start());
        httpPort = rest.port();
        wsPort = QUrl(ws.url()).port();
        rest.stop();
        ws.stop();
        for (const quint16 port : {httpPort, wsPort}) {
            SCOPED_TRACE(port);
            EXPECT_TRUE(connectionRefused(port));
            EXPECT_FALSE(portIsFree(port));
        }
        ASSERT_TRUE(rest.start(httpPort));
        ASSERT_TRUE(ws.start(wsPort));
        EXPECT_EQ(rest.port(), httpPort);
        EXPECT_EQ(QUrl(ws.url()).port(), wsPort);
        rest.stop();
        ws.stop();
    }
    EXPECT_TRUE(portIsFree(httpPort));
    EXPECT_TRUE(portIsFree(wsPort));
}

} // namespace
