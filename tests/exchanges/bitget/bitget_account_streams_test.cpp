// The accounts core (user-data streams, key checks) driving the real Bitget
// service against the harness: REST recomputing "ACCESS-SIGN", a private
// socket checking the login sign.
#include "core/accounts/account_user_ws_service.h"
#include "core/accounts/api_key_verify_service.h"
#include "core/orders/service/order_service.h"
#include "tests/exchanges/bitget/bitget_test_support.h"
#include "tests/exchanges/common/account_stream_fixture.h"

#include <QJsonArray>
#include <algorithm>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using namespace bitget_test;

class BitgetAccountStreamsTest : public AccountStreamFixture {
protected:
    void SetUp() override
    {
        AccountStreamFixture::SetUp();
        BitgetTimeSync::reset();
        bitget = startBitgetLoopback(*this);
    }
    void TearDown() override
    {
        if (streams)
            streams->onClose();
        AccountStreamFixture::TearDown();
        BitgetTimeSync::reset();
    }

    QList<RecordedWsFrame> framesWithOp(const QString &op) const
    {
        QList<RecordedWsFrame> matching;
        for (const RecordedWsFrame &frame : ws.frames())
            if (frame.json().value(QStringLiteral("op")).toString() == op)
                matching << frame;
        return matching;
    }

    // Waits for a condition while the fake clock moves in 100 ms steps.
    bool advanceUntil(const std::function<bool()> &condition)
    {
        return waitUntil(
            [&] {
                clock->advance(std::chrono::milliseconds(100));
                return condition();
            },
            std::chrono::seconds(20));
    }

    BitGetService *bitget = nullptr;
};

TEST_F(BitgetAccountStreamsTest, TheUserStreamLogsInSubscribesAndLogsInAgainAfterADrop)
{
    answerLogins(ws);
    putStreams();

    DebugCapture debug;
    runTask(accounts->saveAccountAndCache(QStringLiteral("Bitget"), QStringLiteral("main"), kApiKey, kApiSecret,
                                          kPassphrase));
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(advanceUntil([&] { return framesWithOp(QStringLiteral("subscribe")).size() >= 3; }));
    EXPECT_EQ(ws.requestedPaths().first(), QStringLiteral("/v2/ws/private"));
    const QList<RecordedWsFrame> logins = framesWithOp(QStringLiteral("login"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(hasValidLoginSign(logins.first().json()));
    // Futures mode: the account channels, then positions and orders of every product type.
    const QList<RecordedWsFrame> subscribes = framesWithOp(QStringLiteral("subscribe"));
    EXPECT_EQ(subscribes[0].json().value("args").toArray().size(), 2);
    EXPECT_EQ(subscribes[1].json().value("args").toArray().size(), 9);
    // Bitget's keep-alive: the text "ping" within 30 s, answered by "pong".
    ws.answerTextPing(QStringLiteral("ping"), QStringLiteral("pong"));
    ASSERT_TRUE(advanceUntil([&] {
        return std::ranges::any_of(ws.frames(),
                                   [](const RecordedWsFrame &frame) { return frame.text == QLatin1String("ping"); });
    }));

    // A balance push merges into the cached account; an order push reaches the order service.
    ws.sendToAll(ScriptedWsFrame::text(payload("ws_account_futures.json")));
    ASSERT_TRUE(waitUntil([&] { return accounts->currentLoggedInAccount()->contains(QStringLiteral("balance")); }));
    const QVariantList balance = accounts->currentLoggedInAccount()->value(QStringLiteral("balance")).toList();
    ASSERT_EQ(balance.size(), 1);
    EXPECT_EQ(balance.first().toMap().value("asset").toString(), QStringLiteral("USDT"));
    ws.sendToAll(ScriptedWsFrame::json(QJsonObject::fromVariantMap(futuresClosePartialPush())));
    ASSERT_TRUE(waitUntil([&] { return !OrderService::to().futuresOpenOrders().isEmpty(); }));
    EXPECT_EQ(OrderService::to().futuresOpenOrders().first().value("platform").toString(), QStringLiteral("Bitget"));

    // A dropped socket logs in again before it subscribes again.
    ws.clearFrames();
    ws.dropAll();
    ASSERT_TRUE(advanceUntil([&] { return framesWithOp(QStringLiteral("subscribe")).size() >= 2; }));
    // Each new connection's first frame is its login.
    const int reconnected = ws.frames().first().connection;
    EXPECT_EQ(ws.framesOf(reconnected).first().json().value("op").toString(), QStringLiteral("login"));
    expectNoSecrets(debug.lines(), {kApiSecret, kPassphrase});
}

// What happened while the socket was down is known only from the lists: they
// are read back after every reopen, not only the first, and only reads go out.
TEST_F(BitgetAccountStreamsTest, EveryReopenOfTheUserSocketReadsTheOpenOrdersBack)
{
    answerLogins(ws);
    putStreams();
    runTask(accounts->saveAccountAndCache(QStringLiteral("Bitget"), QStringLiteral("main"), kApiKey, kApiSecret,
                                          kPassphrase));
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(advanceUntil([&] { return framesWithOp(QStringLiteral("subscribe")).size() >= 2; }));
    const auto openOrderReads = [&] { return rest.countOf(QStringLiteral("/api/v2/mix/order/orders-pending")); };
    ASSERT_TRUE(advanceUntil([&] { return openOrderReads() >= 1; }));

    for (int reopen = 1; reopen <= 3; ++reopen) {
        SCOPED_TRACE(reopen);
        for (int step = 0; step < 30; ++step) { // the reads of the last reopen are done
            clock->advance(std::chrono::milliseconds(100));
            waitUntil([] { return false; }, std::chrono::milliseconds(10));
        }
        const int before = openOrderReads();
        const int logins = framesWithOp(QStringLiteral("login")).size();
        ws.dropAll();
        ASSERT_TRUE(advanceUntil([&] { return framesWithOp(QStringLiteral("login")).size() > logins; }));
        EXPECT_TRUE(advanceUntil([&] { return openOrderReads() > before; })) << "no lists read after the reopen";
    }
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_EQ(request.method, "GET") << request.path.toStdString();
}

TEST_F(BitgetAccountStreamsTest, ARefusedLoginSubscribesNothingAndTriesAgainLater)
{
    answerLogins(ws, false);
    putStreams();
    runTask(accounts->saveAccountAndCache(QStringLiteral("Bitget"), QStringLiteral("main"), kApiKey, kApiSecret,
                                          kPassphrase));
    runTask(streams->syncNowAsync());
    const QString key = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    ASSERT_TRUE(advanceUntil([&] { return streams->reconnectAttempts(key) >= 1; }));
    EXPECT_TRUE(framesWithOp(QStringLiteral("subscribe")).isEmpty());
    ASSERT_TRUE(advanceUntil([&] { return framesWithOp(QStringLiteral("login")).size() >= 2; }));
    EXPECT_TRUE(framesWithOp(QStringLiteral("subscribe")).isEmpty());
}

TEST_F(BitgetAccountStreamsTest, KeyChecksStoreWhatTheAuthoritiesSay)
{
    auto *verifier = &ServiceLocator::instance().put<ApiKeyVerifyService>(std::make_unique<ApiKeyVerifyService>());
    save(QStringLiteral("Bitget"), QStringLiteral("main"), kApiKey, kApiSecret, kPassphrase);
    runTask(accounts->initAccountCache(false));

    const auto checked = [&](const QByteArray &authorities) {
        rest.route("GET", QStringLiteral("/api/v2/spot/account/info"),
                   ScriptedHttpReply::json(R"({"code":"00000","msg":"success","data":{"userId":"1","authorities":)"
                                           + authorities + "}}"));
        runTask(verifier->checkCurrentAccount());
        const SqlRow row = query(QStringLiteral("SELECT status, message FROM api_accounts;")).first();
        return std::make_pair(row.value(QStringLiteral("status")).toInt(),
                              row.value(QStringLiteral("message")).toString());
    };
    EXPECT_EQ(checked(R"(["stow","coow"])"), std::make_pair(1, QString()));
    EXPECT_EQ(checked(R"(["stow","coor"])"),
              std::make_pair(0, QStringLiteral("Futures trading permission is not enabled")));
    EXPECT_EQ(checked(R"(["trade","wwow"])"),
              std::make_pair(0, QStringLiteral("Withdrawal permission must be disabled")));
    for (const RecordedHttpRequest &request : rest.requests()) {
        EXPECT_EQ(request.method, "GET");
        if (request.path == QLatin1String("/api/v2/spot/account/info"))
            EXPECT_TRUE(hasValidSignature(request));
    }
}

} // namespace
