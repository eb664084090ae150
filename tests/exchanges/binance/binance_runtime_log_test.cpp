// The runtime log as the order service feeds it: a placement, a refusal and
// a cancel of Binance spot orders against the harness, written to the logs
// table and read back by the next start's log service.
#include "core/i18n/translation.h"
#include "core/shell/log_service.h"
#include "core/shell/order_activity_log.h"
#include "core/storage/database_service.h"
#include "core/storage/secrets/credential_cipher.h"
#include "core/storage/secrets/master_key_provider.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_spot_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace binance_test;

QStringList messagesOf(const LogService &logs)
{
    QStringList messages;
    for (const RuntimeLogEntry &entry : logs.runtimeLogs())
        messages << entry.level + QStringLiteral(" ") + entry.source + QStringLiteral(": ") + entry.message;
    return messages;
}

// A market buy of 300 USDT at 37,500 (0.008 BTC).
SpotOrder marketBuyOf300Usdt()
{
    SpotOrder buy;
    buy.type = OrderTypeKind::market;
    buy.price.reset();
    buy.referencePrice = 37500.0;
    buy.unit = OrderQuantityUnit::quote;
    buy.quantity = 300;
    return buy;
}

class BinanceRuntimeLogTest : public BinanceSpotHarness {
protected:
    void SetUp() override
    {
        BinanceSpotHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        auto *cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({QVariantMap{
            {"id", "1"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        orders->registerAdapter(std::make_shared<BinanceSpotAdapter>(), OrderMarketType::spot);
        DatabaseOptions options;
        options.directory = AppDataDirectory(data.path(), data.path());
        options.cipher = std::make_shared<CredentialCipher>(
            std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
        database = &locator.put<DatabaseService>(std::make_unique<DatabaseService>(options));
        run(database->init());
        startLog();
        locator.put<OrderActivityLog>(std::make_unique<OrderActivityLog>());
    }

    LogService &startLog()
    {
        auto &logs = ServiceLocator::instance().put<LogService>(std::make_unique<LogService>());
        run(logs.init());
        return logs;
    }

    static inline const QString kKey = QStringLiteral("id:1");
    QTemporaryDir data;
    DatabaseService *database = nullptr;
};

TEST_F(BinanceRuntimeLogTest, PlacementsRefusalsAndCancelsAreLoggedAndKeptAcrossARestart)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_spot_order_place.json"));
    rest.route("DELETE", QStringLiteral("/api/v3/order"),
               ScriptedHttpReply::json(payload("rest_api_v3_order_delete.json")));

    ASSERT_TRUE(run(orders->submitOrderByAccountKey(kKey, SpotOrder{}.request())).success);
    SpotOrder tiny;
    tiny.quantity = 0.0004;
    const OrderResult refused = run(orders->submitOrderByAccountKey(kKey, tiny.request()));
    ASSERT_FALSE(refused.success);
    ASSERT_EQ(orders->spotOpenOrders.value().size(), 1);
    ASSERT_TRUE(run(orders->cancelSpotOrderByAccountKey(kKey, orders->spotOpenOrders.value().first())).success);
    ASSERT_EQ(requestsTo("DELETE", QStringLiteral("/api/v3/order")).size(), 1);

    const QStringList expected{
        "info Binance: Order placed: BTCUSDT Buy 0.5 BTC",
        "error Binance: Order refused: BTCUSDT Buy 0.0004 BTC — " + refused.message.value_or(QString()),
        "info Binance: Order canceled: BTCUSDT",
    };
    EXPECT_EQ(messagesOf(LogService::to()), expected);

    // The next start reads them back from the table.
    ServiceLocator::instance().remove<LogService>();
    EXPECT_EQ(messagesOf(startLog()), expected);

    // Read in another language, the lines follow it; a row an earlier build
    // wrote as plain text reads as it was written.
    run(database->appendLog(QStringLiteral("info"), QStringLiteral(R"({"timeMs":1700000000000,"source":"Binance",)"
                                                                   R"("message":"Order placed: ETHUSDT Buy 1"})")));
    ServiceLocator::instance().remove<LogService>();
    startLog();
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    QStringList shown;
    for (const RuntimeLogEntry &entry : LogService::to().runtimeLogs())
        shown << entry.shownMessage();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.at(0), QString::fromUtf8("已下单:BTCUSDT 买入 0.5 BTC"));
    EXPECT_TRUE(shown.at(1).startsWith(QString::fromUtf8("下单被拒:BTCUSDT 买入 0.0004 BTC — ")))
        << shown.at(1).toStdString();
    EXPECT_EQ(shown.at(2), QString::fromUtf8("已撤单:BTCUSDT"));
    EXPECT_EQ(shown.at(3), QStringLiteral("Order placed: ETHUSDT Buy 1"));

    // Clearing the log clears the table too.
    LogService::to().clearRuntimeLogs();
    ServiceLocator::instance().remove<LogService>();
    EXPECT_TRUE(startLog().runtimeLogs().isEmpty());
}

TEST_F(BinanceRuntimeLogTest, AnAmountTypedInTheQuoteAssetIsLoggedAsTheBaseQuantitySent)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_spot_order_place.json"));
    // 300.05 USDT at a limit of 100 is 3.0005 BTC, sent as 3 on the 0.001
    // step; 4 USDT, refused below the 5 USDT minimum, is stated as 0.04 BTC.
    SpotOrder inQuote;
    inQuote.unit = OrderQuantityUnit::quote;
    inQuote.quantity = 300.05;
    ASSERT_TRUE(run(orders->submitOrderByAccountKey(kKey, inQuote.request())).success);
    ASSERT_EQ(ws.frames().size(), 1);
    EXPECT_EQ(paramsOf(0).value(QStringLiteral("quantity")).toString(), QStringLiteral("3"));
    SpotOrder tooSmall = inQuote;
    tooSmall.quantity = 4;
    const OrderResult refused = run(orders->submitOrderByAccountKey(kKey, tooSmall.request()));
    ASSERT_FALSE(refused.success);

    const QStringList expected{
        "info Binance: Order placed: BTCUSDT Buy 3 BTC",
        "error Binance: Order refused: BTCUSDT Buy 0.04 BTC — " + refused.message.value_or(QString()),
    };
    EXPECT_EQ(messagesOf(LogService::to()), expected);
}

TEST_F(BinanceRuntimeLogTest, AMarketBuyTypedInTheQuoteAssetIsLoggedAsTheQuoteAmountSent)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_spot_order_place.json"));
    // 300 USDT at 37,500 would be 0.008 BTC; Binance takes the market buy as
    // "quoteOrderQty" 300, and the line states those 300 USDT. A market sell
    // typed in USDT goes out as its base quantity and is stated as that.
    SpotOrder buy = marketBuyOf300Usdt();
    ASSERT_TRUE(run(orders->submitOrderByAccountKey(kKey, buy.request())).success);
    SpotOrder sell = buy;
    sell.side = OrderSide::sell;
    ASSERT_TRUE(run(orders->submitOrderByAccountKey(kKey, sell.request())).success);

    ASSERT_EQ(ws.frames().size(), 2);
    EXPECT_EQ(paramsOf(0).value(QStringLiteral("quoteOrderQty")).toString(), QStringLiteral("300"));
    EXPECT_FALSE(paramsOf(0).contains(QStringLiteral("quantity")));
    EXPECT_EQ(paramsOf(1).value(QStringLiteral("quantity")).toString(), QStringLiteral("0.008"));
    const QStringList expected{
        "info Binance: Order placed: BTCUSDT Buy 300 USDT",
        "info Binance: Order placed: BTCUSDT Sell 0.008 BTC",
    };
    EXPECT_EQ(messagesOf(LogService::to()), expected);
}

TEST_F(BinanceRuntimeLogTest, AMarketBuyTurnedToItsBaseQuantityIsLoggedAsThatQuantity)
{
    // Over REST, Binance refuses the precision of the 300 USDT; with no
    // decimal to drop, the same buy goes out once more as 0.008 BTC, and the
    // line states those 0.008 BTC.
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("spot_order_ws"),
                                                   QStringLiteral("ws://127.0.0.1:%1/ws-api/v3")
                                                       .arg(network_test::refusingPort())));
    const QByteArray precision = R"({"code":-1111,"msg":"Parameter 'quoteOrderQty' has too much precision."})";
    rest.route("POST", QStringLiteral("/api/v3/order"),
               {ScriptedHttpReply::json(precision, 400), ScriptedHttpReply::json(payload("rest_api_v3_order.json"))});
    SpotOrder buy = marketBuyOf300Usdt();
    ASSERT_TRUE(run(orders->submitOrderByAccountKey(kKey, buy.request())).success);

    const QList<RecordedHttpRequest> posts = requestsTo("POST", QStringLiteral("/api/v3/order"));
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].rawQueryValue("quoteOrderQty"), QStringLiteral("300"));
    EXPECT_TRUE(posts[0].rawQueryValue("quantity").isEmpty());
    EXPECT_EQ(posts[1].rawQueryValue("quantity"), QStringLiteral("0.008"));
    EXPECT_TRUE(posts[1].rawQueryValue("quoteOrderQty").isEmpty());
    EXPECT_EQ(posts[1].rawQueryValue("newClientOrderId"), posts[0].rawQueryValue("newClientOrderId"));
    EXPECT_TRUE(hasValidSignature(posts[1]));
    const QStringList expected{"info Binance: Order placed: BTCUSDT Buy 0.008 BTC"};
    EXPECT_EQ(messagesOf(LogService::to()), expected);
}

} // namespace
