#include "blueprint_core/services/blueprint_runtime_gateway_service.h"
#include "blueprint_core/services/blueprint_runtime_stream_market_source.h"
#include "common/services/config_service.h"
#include "common/services/database_service.h"
#include "common/services/order/order_service.h"
#include "common/services/stream_service.h"
#include "config/config_test_support.h"
#include "exchange/binance_futures_test_support.h"
#include "order/order_test_support.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace binance_test;

const QString kMountId = QStringLiteral("mount-2024-ABcd_xyz9");

// A mount's orders through the real order service, the Binance futures
// adapter on the harness's servers and a real SQLite file.
class GatewayOnBinanceFutures : public BinanceFuturesHarness {
protected:
    void SetUp() override
    {
        BinanceFuturesHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        auto *accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set({{{"id", "7"},
                                 {"platform", "Binance"},
                                 {"name", "Main"},
                                 {"apiKey", kApiKey},
                                 {"apiSecret", kApiSecret}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        config->autoTradingEnabled.set(true);
        DatabaseOptions options;
        options.directory = folders.directory();
        options.templateFolder = QStringLiteral(OMBRIX_TEST_DATA_DIR "/config/templates");
        options.cipher = std::make_shared<CredentialCipher>(
            std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
        database = &locator.put<DatabaseService>(std::make_unique<DatabaseService>(options));
        testing_support::runTask(database->init());
    }

    // The record row of a client order id, read over a connection of its own.
    QString statusOf(const QString &clientOrderId) const
    {
        SqliteDatabase db;
        db.open(QDir(folders.base()).filePath(QStringLiteral("data/database.db")));
        const QList<SqlRow> rows = db.query(
            QStringLiteral("SELECT status FROM blueprint_live_orders WHERE client_order_id = ?;"), {clientOrderId});
        return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("status")).toString();
    }

    int recordCount() const
    {
        SqliteDatabase db;
        db.open(QDir(folders.base()).filePath(QStringLiteral("data/database.db")));
        return db.query(QStringLiteral("SELECT COUNT(*) FROM blueprint_live_orders;")).first().values.value(0).toInt();
    }

    BlueprintRuntimeGatewayContext context() const
    {
        return {.runtimeMode = QStringLiteral("live"),
                .accountKey = QStringLiteral("id:7"),
                .platform = QStringLiteral("BINANCE"),
                .marketType = OrderMarketType::futures,
                .mountId = kMountId};
    }

    BlueprintRuntimeLiveOrderSubmission limitBuy() const
    {
        BlueprintRuntimeLiveOrderSubmission order;
        order.intentId = QStringLiteral("intent-1");
        order.action = QStringLiteral("place_limit");
        order.quantityUnit = QStringLiteral("base");
        order.price = 65000.5;
        order.quantity = 0.029;
        order.side = QStringLiteral("BUY");
        order.symbol = QStringLiteral("BTCUSDT");
        return order;
    }

    // Answers each socket request with a captured reply, noting for an order
    // the status its record had when the frame arrived.
    void answerOrders(const QString &reply)
    {
        ws.addResponder([this, reply](const RecordedWsFrame &frame) {
            if (method(frame) == u"order.place")
                statusWhenSent << statusOf(frame.json().value("params").toObject().value("newClientOrderId").toString());
            return QList{replyTo(frame, reply)};
        });
    }

    TempAppFolders folders;
    OrderService *orders = nullptr;
    ConfigService *config = nullptr;
    DatabaseService *database = nullptr;
    BlueprintRuntimeGatewayService gateway;
    QStringList statusWhenSent;
};

TEST_F(GatewayOnBinanceFutures, AcceptedOrderIsRecordedPendingBeforeItsFrameThenAccepted)
{
    answerOrders(QStringLiteral("ws_order_place.json"));
    const qint64 sentAtMicros = clock->nowMicros();
    const BlueprintRuntimeLiveOrderResult result = run(gateway.submitLiveOrder(context(), limitBuy()));
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(result.status, QStringLiteral("LIVE_ACCEPTED"));

    ASSERT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    const QJsonObject params = paramsOf(ws.frames().size() - 1);
    const QString clientId = params.value("newClientOrderId").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^omb_abcdxyz9_[0-9a-z]{4,}_")
                                   + QString::number(sentAtMicros, 36) + u'$')
                    .match(clientId)
                    .hasMatch())
        << clientId.toStdString();
    const QString signedText = QStringLiteral("apiKey=%1&newClientOrderId=%2&price=65000.5&quantity=0.029"
                                              "&recvWindow=60000&side=BUY&symbol=BTCUSDT&timeInForce=GTC"
                                              "&timestamp=%3&type=LIMIT")
                                   .arg(kApiKey, clientId)
                                   .arg(params.value("timestamp").toInteger());
    EXPECT_EQ(signedTextOf(params), signedText);
    EXPECT_TRUE(hasValidSignature(params));

    EXPECT_EQ(statusWhenSent, QStringList{QStringLiteral("LIVE_PENDING")});
    EXPECT_EQ(statusOf(clientId), QStringLiteral("LIVE_ACCEPTED"));
    const auto identity = testing_support::runTask(database->findBlueprintLiveOrderIdentity(clientId, {}, {}));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->value(QStringLiteral("mountId")).toString(), kMountId);
    EXPECT_EQ(identity->value(QStringLiteral("exchangeOrderId")).toString(), QStringLiteral("325078477"));
}

TEST_F(GatewayOnBinanceFutures, RefusedOrderIsRecordedRejectedWithTheExchangesReason)
{
    answerOrders(QStringLiteral("ws_error_margin.json"));
    const BlueprintRuntimeLiveOrderResult result = run(gateway.submitLiveOrder(context(), limitBuy()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.reason, QStringLiteral("Margin is insufficient."));
    ASSERT_EQ(statusWhenSent.size(), 1);
    EXPECT_EQ(statusWhenSent.first(), QStringLiteral("LIVE_PENDING"));
    const QString clientId = paramsOf(ws.frames().size() - 1).value("newClientOrderId").toString();
    EXPECT_EQ(statusOf(clientId), QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(recordCount(), 1);
}

TEST_F(GatewayOnBinanceFutures, AutoTradingOffSendsNothingAndRecordsNothing)
{
    config->autoTradingEnabled.set(false);
    answerOrders(QStringLiteral("ws_order_place.json"));
    const BlueprintRuntimeLiveOrderResult result = run(gateway.submitLiveOrder(context(), limitBuy()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.reason, QStringLiteral("Auto trading is disabled. Blueprint live trading is blocked."));
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_EQ(recordCount(), 0);
}

TEST_F(GatewayOnBinanceFutures, ReduceOnlyOrdersNeedThePositionAndNameItsSide)
{
    answerOrders(QStringLiteral("ws_order_place.json"));
    BlueprintRuntimeLiveOrderSubmission reduce = limitBuy();
    reduce.action = QStringLiteral("place_market");
    reduce.quantity = 0.5;
    reduce.reduceOnly = true;

    // No position: skipped before anything is recorded or sent.
    const BlueprintRuntimeLiveOrderResult skipped = run(gateway.submitLiveOrder(context(), reduce));
    EXPECT_EQ(skipped.status, QStringLiteral("LIVE_SKIPPED"));
    EXPECT_EQ(skipped.reason, QStringLiteral("No open position to close."));
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_EQ(recordCount(), 0);

    // A short hedge-mode position: the order names its side.
    orders->futuresPositions.set({{{"accountKey", "id:7"}, {"platform", "Binance"}, {"symbol", "BTCUSDT"},
                                   {"qty", -0.5}, {"positionSide", " SHORT "}}});
    const BlueprintRuntimeLiveOrderResult sent = run(gateway.submitLiveOrder(context(), reduce));
    ASSERT_TRUE(sent.ok) << sent.reason.toStdString();
    ASSERT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    const QJsonObject params = paramsOf(ws.frames().size() - 1);
    EXPECT_EQ(params.value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_EQ(params.value("type").toString(), QStringLiteral("MARKET"));
    EXPECT_EQ(params.value("quantity").toString(), QStringLiteral("0.5"));
    EXPECT_EQ(statusWhenSent, QStringList{QStringLiteral("LIVE_PENDING")});
}

// Orders a mount placed under ids without its prefix (an older build, an
// order made by the exchange's own tools for it) are its own through their
// "blueprint_live_orders" row; another mount's row is not.
TEST_F(GatewayOnBinanceFutures, CancelsFollowTheMountsOrderRecords)
{
    const auto record = [&](const QString &clientId, const QString &orderId, const QString &mountId) {
        BlueprintLiveOrderWrite write;
        write.accountKey = QStringLiteral("id:7");
        write.clientOrderId = clientId;
        write.exchangeOrderId = orderId;
        write.mountId = mountId;
        write.status = QStringLiteral("LIVE_ACCEPTED");
        write.symbol = QStringLiteral("BTCUSDT");
        testing_support::runTask(database->upsertBlueprintLiveOrder(write));
    };
    record(QStringLiteral("web_own_1"), QStringLiteral("101"), kMountId);
    record(QStringLiteral("web_other_2"), QStringLiteral("102"), QStringLiteral("mount-other-00000000"));
    const QList<QVariantMap> listed{
        {{"accountKey", "id:7"}, {"symbol", "BTCUSDT"}, {"orderId", "101"}, {"clientOrderId", "web_own_1"}},
        {{"accountKey", "id:7"}, {"symbol", "BTCUSDT"}, {"orderId", "102"}, {"clientOrderId", "web_other_2"}},
        {{"accountKey", "id:7"}, {"symbol", "BTCUSDT"}, {"orderId", "103"}, {"clientOrderId", "manual_3"}},
    };
    orders->futuresOpenOrders.set(listed);
    ws.addResponder([](const RecordedWsFrame &frame) { return QList{replyTo(frame, QStringLiteral("ws_order_cancel.json"))}; });
    const auto cancelledIds = [&] {
        QStringList ids;
        for (const RecordedWsFrame &frame : ws.frames())
            if (method(frame) == u"order.cancel") {
                const QJsonObject params = frame.json().value("params").toObject();
                ids << params.value("origClientOrderId").toString() + params.value("orderId").toVariant().toString();
            }
        return ids;
    };

    // One by one: the recorded order by its exchange id, the others refused.
    const auto cancel = [&](const QString &orderId) {
        return run(gateway.cancelLiveOrder(context(), {orderId, {}, {}, {}}, QStringLiteral("c"), QStringLiteral("BTCUSDT")));
    };
    EXPECT_EQ(cancel(QStringLiteral("102")).reason, QStringLiteral("No cancelable order is available."));
    EXPECT_EQ(cancel(QStringLiteral("103")).reason, QStringLiteral("No cancelable order is available."));
    EXPECT_TRUE(ws.frames().isEmpty());
    const BlueprintRuntimeLiveOrderResult own = cancel(QStringLiteral("101"));
    EXPECT_TRUE(own.ok) << own.reason.toStdString();
    EXPECT_EQ(own.status, QStringLiteral("LIVE_CANCELLED"));
    ASSERT_EQ(cancelledIds().size(), 1);
    EXPECT_TRUE(cancelledIds().first().contains(QStringLiteral("101"))) << cancelledIds().first().toStdString();

    // All at once: only the recorded one of the three (the list as the
    // exchange would list it again).
    orders->futuresOpenOrders.set(listed);
    const BlueprintRuntimeLiveOrderResult all =
        run(gateway.cancelAllLiveOrders(context(), QStringLiteral("c"), QStringLiteral("BTCUSDT")));
    EXPECT_EQ(all.raw.toMap().value(QStringLiteral("total")).toInteger(), 1) << all.reason.toStdString();
    ASSERT_EQ(cancelledIds().size(), 2);
    EXPECT_TRUE(cancelledIds().last().contains(QStringLiteral("web_own_1"))
                || cancelledIds().last().contains(QStringLiteral("101")))
        << cancelledIds().last().toStdString();
}

} // namespace

namespace {

using namespace binance_test;

class StreamMarketSourceOnBinance : public BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        config = &ServiceLocator::instance().put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        config->defaultDataSource.set(QStringLiteral("Binance"));
        config->marketMode.set(QStringLiteral("Futures"));
    }

    TempAppFolders folders;
    ConfigService *config = nullptr;
    BlueprintRuntimeStreamMarketSource source;
};

// The cached prices are the data source's: they count only for a mount on
// that exchange and market.
TEST_F(StreamMarketSourceOnBinance, CachedPricesAreOnlyThoseOfTheMountsExchangeAndMarket)
{
    auto &streams = ServiceLocator::instance().put<StreamService>(std::make_unique<StreamService>());
    SymbolModel eth(QStringLiteral("ETHUSDT"), QStringLiteral("USDT"));
    SymbolModel btc(QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("USDT"));
    btc.latestPrice = 65000.5;
    streams.symbolList.set({eth, btc});

    BlueprintRuntimeGatewayContext context{.platform = QStringLiteral("BINANCE"), .marketType = OrderMarketType::futures};
    EXPECT_EQ(source.cachedPrice(context, QStringLiteral("btcusdt")), std::optional<double>(65000.5));
    EXPECT_EQ(source.cachedPrice(context, QStringLiteral("ETHUSDT")), std::nullopt); // listed without a price
    EXPECT_EQ(source.cachedPrice(context, QString()), std::nullopt);
    context.marketType = OrderMarketType::spot;
    EXPECT_EQ(source.cachedPrice(context, QStringLiteral("BTCUSDT")), std::nullopt);
    context = {.platform = QStringLiteral("OKX"), .marketType = OrderMarketType::futures};
    EXPECT_EQ(source.cachedPrice(context, QStringLiteral("BTCUSDT")), std::nullopt);
}

// Candles come from the mount's own exchange and market at the asked count,
// whatever the data source is.
TEST_F(StreamMarketSourceOnBinance, CandlesComeFromTheMountsOwnExchangeAtTheAskedCount)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    rest.route("GET", QStringLiteral("/fapi/v1/klines"), ScriptedHttpReply::json(payload("rest_api_v3_klines.json")));
    const BlueprintRuntimeGatewayContext context{.platform = QStringLiteral("BINANCE"),
                                                 .marketType = OrderMarketType::futures};
    const QList<KLineEntity> candles =
        run(source.fetchCandles(context, QStringLiteral("btc-usdt"), QStringLiteral("1m"), 1000));
    ASSERT_EQ(candles.size(), 2);
    EXPECT_EQ(candles[0].timestamp, 1499040000000);
    EXPECT_DOUBLE_EQ(candles[1].close, 0.0165);
    const auto sent = requestsTo("GET", QStringLiteral("/fapi/v1/klines"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().rawQuery, QStringLiteral("symbol=BTCUSDT&interval=1m&limit=1000"));

    // An exchange without a registered service fails to the caller.
    EXPECT_ANY_THROW(run(source.fetchCandles({.platform = QStringLiteral("HTX")}, QStringLiteral("BTCUSDT"),
                                             QStringLiteral("1m"), 100)));
}

} // namespace
