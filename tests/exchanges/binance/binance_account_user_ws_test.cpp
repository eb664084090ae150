#include "core/accounts/account_user_ws_service.h"
#include "core/orders/service/order_service.h"
#include "tests/exchanges/binance/binance_test_support.h"
#include "tests/exchanges/common/account_stream_fixture.h"

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using namespace binance_test;

// The account user stream with the real Binance service on the harness:
// listen key by REST, the user socket, balances over the socket API, stream
// events into the order service's lists and the listen key kept alive.
class AccountUserWsBinanceTest : public AccountStreamFixture {
protected:
    void SetUp() override
    {
        AccountStreamFixture::SetUp();
        BinanceTimeSync::reset();
        startBinanceLoopback(*this);
        putStreams();

        rest.route("POST", QStringLiteral("/fapi/v1/listenKey"),
                   ScriptedHttpReply::json(payload("rest_listen_key.json")));
        rest.route("PUT", QStringLiteral("/fapi/v1/listenKey"), ScriptedHttpReply::json("{}"));
        rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"), ScriptedHttpReply::json("[]"));
        rest.route("GET", QStringLiteral("/fapi/v1/openOrders"), ScriptedHttpReply::json("[]"));
        rest.route("GET", QStringLiteral("/fapi/v1/openAlgoOrders"), ScriptedHttpReply::json("[]"));
        ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (method(frame) != QLatin1String("v2/account.balance"))
                return {};
            return {replyTo(frame, futuresBalanceReplyOfTheTests())};
        });
    }
    void TearDown() override
    {
        streams->onClose();
        BinanceTimeSync::reset();
        AccountStreamFixture::TearDown();
    }
};

TEST_F(AccountUserWsBinanceTest, AFuturesAccountStreamsThroughTheBinanceService)
{
    DebugCapture debug;
    runTask(accounts->saveAccountAndCache(QStringLiteral("Binance"), QStringLiteral("main"), kApiKey, kApiSecret, {}));
    runTask(streams->syncNowAsync());
    const QString listenKey = QStringLiteral("pqia91ma19a5s61cv6a81va65sdf19v8a65a1a5s61cv6a81va65sdf19v8a65a1");

    // The balance request's reply lands on the cached account: zero assets
    // other than USDT and USDC are left out.
    ASSERT_TRUE(waitUntil([&] { return accounts->currentLoggedInAccount()->contains(QStringLiteral("balance")); }));
    const QVariantList balance = accounts->currentLoggedInAccount()->value(QStringLiteral("balance")).toList();
    ASSERT_EQ(balance.size(), 1);
    EXPECT_EQ(balance[0].toMap().value(QStringLiteral("asset")).toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(balance[0].toMap().value(QStringLiteral("amount")).toDouble(), 122607.35137903);
    const QList<RecordedWsFrame> frames = ws.frames();
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject params = frames[0].json().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(params.value(QStringLiteral("apiKey")).toString(), kApiKey);
    EXPECT_TRUE(hasValidSignature(params));
    EXPECT_TRUE(frames[0].json().value(QStringLiteral("id")).toString().startsWith(QStringLiteral("balance_")));
    EXPECT_TRUE(ws.requestedPaths().contains(QStringLiteral("/private/ws/") + listenKey));
    EXPECT_TRUE(ws.requestedPaths().contains(QStringLiteral("/ws-fapi/v1")));
    // The balance socket is closed again; the user socket and the warmed-up
    // order socket stay.
    EXPECT_TRUE(waitUntil([&] { return ws.openConnections() == 2; }));

    // An order event on the user socket reaches the futures open orders.
    ws.sendToAll(ScriptedWsFrame::json(payloadObject(QStringLiteral("ws_order_trade_update.json"))));
    OrderService &orders = OrderService::to();
    ASSERT_TRUE(waitUntil([&] { return !orders.futuresOpenOrders().isEmpty(); }));
    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    EXPECT_EQ(orders.futuresOpenOrders().first().value(QStringLiteral("accountKey")).toString(), accountKey);

    // The listen key is kept alive every 30 minutes.
    clock->advance(std::chrono::minutes(30));
    ASSERT_TRUE(waitUntil([&] { return rest.countOf(QStringLiteral("/fapi/v1/listenKey")) == 2; }));
    for (const RecordedHttpRequest &request : rest.requests())
        if (request.method == "PUT")
            EXPECT_EQ(request.query().queryItemValue(QStringLiteral("listenKey")), listenKey);
    expectNoSecrets(debug.lines(), {kApiSecret});
    // No request is left in flight when the services go.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
}

// A leverage changed outside the terminal comes on the user socket as the
// exchange documents it: the order service tells the account's new leverage
// on the symbol.
TEST_F(AccountUserWsBinanceTest, ALeverageChangeOnTheUserSocketIsTold)
{
    runTask(accounts->saveAccountAndCache(QStringLiteral("Binance"), QStringLiteral("main"), kApiKey, kApiSecret, {}));
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return ws.openConnections() == 2; }));
    OrderService &orders = OrderService::to();
    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    QList<SymbolLeverage> told;
    const Subscription listening = orders.symbolLeverageStream().listen(
        [&](const SymbolLeverage &change) { told << change; });

    ws.sendToAll(ScriptedWsFrame::json(payloadObject(QStringLiteral("ws_account_config_update.json"))));
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].accountKey, accountKey);
    EXPECT_EQ(told[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_DOUBLE_EQ(told[0].leverage, 25);
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
}

} // namespace
