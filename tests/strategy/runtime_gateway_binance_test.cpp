#include "core/market/stream_service.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "exchanges/bybit/orders/bybit_position_tp_sl_operations.h"
#include "strategy/live/blueprint_runtime_gateway_service.h"
#include "strategy/live/blueprint_runtime_live_trading.h"
#include "strategy/live/blueprint_runtime_stream_market_source.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/exchanges/binance/binance_futures_test_support.h"
#include "tests/strategy/runtime_test_support.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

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
        accounts->accounts.set(
            {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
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
    QVariantMap recordOf(const QString &clientOrderId) const
    {
        SqliteDatabase db;
        db.open(QDir(folders.base()).filePath(QStringLiteral("data/database.db")));
        const QList<SqlRow> rows =
            db.query(QStringLiteral("SELECT * FROM blueprint_live_orders WHERE client_order_id = ?;"), {clientOrderId});
        QVariantMap record;
        for (qsizetype i = 0; !rows.isEmpty() && i < rows.first().columns.size(); ++i)
            record.insert(rows.first().columns[i], rows.first().values.value(i));
        return record;
    }

    QString statusOf(const QString &clientOrderId) const
    {
        return recordOf(clientOrderId).value(QStringLiteral("status")).toString();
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

    // Answers each socket request with a captured reply, noting for an order
    // the status its record had when the frame arrived.
    void answerOrders(const QString &name) { answerOrders(payloadObject(name)); }
    void answerOrders(const QJsonObject &reply)
    {
        ws.addResponder([this, reply](const RecordedWsFrame &frame) {
            if (method(frame) == u"order.place")
                statusWhenSent << statusOf(
                    frame.json().value("params").toObject().value("newClientOrderId").toString());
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
    const BlueprintRuntimeLiveOrderResult result = run(gateway.submitLiveOrder(context(), liveLimitBuy()));
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(result.status, QStringLiteral("LIVE_ACCEPTED"));

    ASSERT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    const QJsonObject params = paramsOf(ws.frames().size() - 1);
    const QString clientId = params.value("newClientOrderId").toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^omb_abcdxyz9_[0-9a-z]{4,}_") + QString::number(sentAtMicros, 36) + u'$')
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
    // The record keeps the reason the runtime reports, also without an exchange message.
    EXPECT_EQ(recordOf(clientId).value(QStringLiteral("reason")).toString(), result.reason);
    EXPECT_FALSE(result.reason.isEmpty());
    const auto identity = testing_support::runTask(database->findBlueprintLiveOrderIdentity(clientId, {}, {}));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->value(QStringLiteral("mountId")).toString(), kMountId);
    EXPECT_EQ(identity->value(QStringLiteral("exchangeOrderId")).toString(), QStringLiteral("325078477"));
}

TEST_F(GatewayOnBinanceFutures, RefusedOrderIsRecordedRejectedWithTheExchangesReason)
{
    answerOrders(socketMarginInsufficient());
    const BlueprintRuntimeLiveOrderResult result = run(gateway.submitLiveOrder(context(), liveLimitBuy()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.reason, QStringLiteral("Binance error: Margin is insufficient."));
    ASSERT_EQ(statusWhenSent.size(), 1);
    EXPECT_EQ(statusWhenSent.first(), QStringLiteral("LIVE_PENDING"));
    const QString clientId = paramsOf(ws.frames().size() - 1).value("newClientOrderId").toString();
    EXPECT_EQ(statusOf(clientId), QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(recordOf(clientId).value(QStringLiteral("reason")).toString(),
              QStringLiteral("Binance error: Margin is insufficient."));
    EXPECT_EQ(recordCount(), 1);
}

// An order the exchange never confirmed may be live: its record stays
// pending for reconciliation by its client id, it is not reported accepted
// and it is never sent a second time.
TEST_F(GatewayOnBinanceFutures, UnansweredOrderStaysPendingAndIsNeverResent)
{
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderNotFound(), 400));
    const BlueprintRuntimeLiveOrderResult result = runPastReplyWait(gateway.submitLiveOrder(context(), liveLimitBuy()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_TRUE(result.reason.contains(QStringLiteral("will not be sent again"))) << result.reason.toStdString();
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/fapi/v1/order")).isEmpty());
    const QString clientId = paramsOf(0).value("newClientOrderId").toString();
    EXPECT_EQ(
        requestsTo("GET", QStringLiteral("/fapi/v1/order")).value(0).rawQueryValue(QStringLiteral("origClientOrderId")),
        clientId);
    EXPECT_EQ(statusOf(clientId), QStringLiteral("LIVE_PENDING"));
    EXPECT_EQ(recordCount(), 1);
    // The unknown outcome starts a refresh of the lists; let it end first.
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return !requestsTo("GET", QStringLiteral("/fapi/v1/openOrders")).isEmpty()
               && !requestsTo("GET", QStringLiteral("/fapi/v3/positionRisk")).isEmpty();
    }));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(100));
}

// A strategy's order whose size or value is no finite number never reaches
// the adapter: it is refused with its reason on record.
TEST_F(GatewayOnBinanceFutures, OrdersWithoutAFiniteValueAreRefusedBeforeTheAdapter)
{
    answerOrders(QStringLiteral("ws_order_place.json"));
    struct Case {
        const char *name;
        double quantity;
        double price;
    };
    int recorded = 0;
    for (const Case &sample : {Case{"3.3e303 BTC", 3.3e303, 65000.5}, Case{"infinite price", 0.029, HUGE_VAL},
                               Case{"not-a-number price", 0.029, std::nan("")}}) {
        BlueprintRuntimeLiveOrderSubmission order = liveLimitBuy();
        order.intentId = QString::fromLatin1(sample.name);
        order.quantity = sample.quantity;
        order.price = sample.price;
        const BlueprintRuntimeLiveOrderResult result = run(gateway.submitLiveOrder(context(), order));
        EXPECT_FALSE(result.ok) << sample.name;
        EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED")) << sample.name;
        EXPECT_FALSE(result.reason.isEmpty()) << sample.name;
        EXPECT_EQ(recordCount(), ++recorded) << sample.name << ": the refusal is on record";
    }
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 0);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/fapi/v1/order")).isEmpty());
}

TEST_F(GatewayOnBinanceFutures, AutoTradingOffSendsNothingAndRecordsNothing)
{
    config->autoTradingEnabled.set(false);
    answerOrders(QStringLiteral("ws_order_place.json"));
    const BlueprintRuntimeLiveOrderResult result = run(gateway.submitLiveOrder(context(), liveLimitBuy()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.reason, QStringLiteral("Auto trading is disabled. Blueprint live trading is blocked."));
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_EQ(recordCount(), 0);
}

TEST_F(GatewayOnBinanceFutures, ReduceOnlyOrdersNeedThePositionAndNameItsSide)
{
    answerOrders(QStringLiteral("ws_order_place.json"));
    BlueprintRuntimeLiveOrderSubmission reduce = liveLimitBuy();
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
    orders->futuresPositions.set({{{"accountKey", "id:7"},
                                   {"platform", "Binance"},
                                   {"symbol", "BTCUSDT"},
                                   {"qty", -0.5},
                                   {"positionSide", " SHORT "}}});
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
    ws.addResponder([](const RecordedWsFrame &frame) { return QList{replyTo(frame, futuresCancelReplyOfTheTests())}; });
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
        return run(
            gateway.cancelLiveOrder(context(), {orderId, {}, {}, {}}, QStringLiteral("c"), QStringLiteral("BTCUSDT")));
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
    const BlueprintRuntimeLiveOrderResult all = run(
        gateway.cancelAllLiveOrders(context(), QStringLiteral("c"), QStringLiteral("BTCUSDT")));
    EXPECT_EQ(all.raw.toMap().value(QStringLiteral("total")).toInteger(), 1) << all.reason.toStdString();
    ASSERT_EQ(cancelledIds().size(), 2);
    EXPECT_TRUE(cancelledIds().last().contains(QStringLiteral("web_own_1"))
                || cancelledIds().last().contains(QStringLiteral("101")))
        << cancelledIds().last().toStdString();
    // The cancel updates the order's own record; the others keep theirs.
    EXPECT_EQ(statusOf(QStringLiteral("web_own_1")), QStringLiteral("LIVE_CANCELLED"));
    EXPECT_EQ(recordOf(QStringLiteral("web_own_1")).value(QStringLiteral("order_type")).toString(),
              QStringLiteral("cancel_all_orders"));
    EXPECT_EQ(statusOf(QStringLiteral("web_other_2")), QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(recordCount(), 2);
}

// The mount's long BTCUSDT position as the exchange lists it.
QVariantMap longPosition(const char *accountKey = "id:7", const char *symbol = "BTCUSDT")
{
    return {{"accountKey", accountKey}, {"platform", "Binance"}, {"symbol", symbol},    {"qty", 0.029}, {"side", "BUY"},
            {"positionSide", "BOTH"},   {"entryPrice", 30000.0}, {"markPrice", 30000.0}};
}

TEST_F(GatewayOnBinanceFutures, CloseSendsAReduceOnlyMarketOrderAndDropsThePositionAtOnce)
{
    answerOrders(QStringLiteral("ws_order_place.json"));
    orders->futuresPositions.set({longPosition("id:8"), longPosition(), longPosition("id:7", "ETHUSDT")});
    int notifications = 0;
    const Subscription watching = orders->futuresPositions.listen([&](const QList<QVariantMap> &) { ++notifications; });

    const BlueprintRuntimeLiveOrderResult result = run(
        gateway.closeLivePosition(context(), QStringLiteral("close-1"), QStringLiteral("btc-usdt"), 30010.0));
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(result.status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(result.reason, QStringLiteral("Close position request accepted."));

    ASSERT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    const QJsonObject params = paramsOf(ws.frames().size() - 1);
    const QString clientId = params.value("newClientOrderId").toString();
    EXPECT_TRUE(clientId.startsWith(QStringLiteral("omb_abcdxyz9_"))) << clientId.toStdString();
    EXPECT_EQ(signedTextOf(params), QStringLiteral("apiKey=%1&newClientOrderId=%2&positionSide=BOTH&quantity=0.029"
                                                   "&recvWindow=60000&reduceOnly=true&side=SELL&symbol=BTCUSDT"
                                                   "&timestamp=%3&type=MARKET")
                                        .arg(kApiKey, clientId)
                                        .arg(params.value("timestamp").toInteger()));
    EXPECT_TRUE(hasValidSignature(params));

    EXPECT_EQ(statusWhenSent, QStringList{QStringLiteral("LIVE_PENDING")});
    const QVariantMap record = recordOf(clientId);
    EXPECT_EQ(record.value("status").toString(), QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(record.value("order_type").toString(), QStringLiteral("close_position"));
    EXPECT_EQ(record.value("side").toString(), QStringLiteral("BUY"));
    EXPECT_DOUBLE_EQ(record.value("quantity").toDouble(), 0.029);
    EXPECT_DOUBLE_EQ(record.value("price").toDouble(), 30010.0);
    EXPECT_EQ(record.value("exchange_order_id").toString(), QStringLiteral("325078477"));

    // Gone from the list at once (one notification); other accounts' and
    // symbols' positions stay.
    EXPECT_EQ(orders->futuresPositions(), (QList<QVariantMap>{longPosition("id:8"), longPosition("id:7", "ETHUSDT")}));
    EXPECT_EQ(notifications, 1);

    // Nothing left to close: skipped without a frame or a record.
    const BlueprintRuntimeLiveOrderResult again = run(
        gateway.closeLivePosition(context(), QStringLiteral("close-2"), QStringLiteral("BTCUSDT"), 30010.0));
    EXPECT_EQ(again.status, QStringLiteral("LIVE_SKIPPED"));
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    EXPECT_EQ(recordCount(), 1);
}

// A close the exchange refuses keeps the position listed; a close whose
// answer never came keeps its record pending and is not sent again.
TEST_F(GatewayOnBinanceFutures, RefusedOrUnansweredClosesKeepThePosition)
{
    answerOrders(socketMarginInsufficient());
    orders->futuresPositions.set({longPosition()});
    const BlueprintRuntimeLiveOrderResult refused = run(
        gateway.closeLivePosition(context(), QStringLiteral("close-1"), QStringLiteral("BTCUSDT"), 30010.0));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, QStringLiteral("Binance error: Margin is insufficient."));
    EXPECT_EQ(orders->futuresPositions().size(), 1);
    EXPECT_EQ(statusOf(paramsOf(ws.frames().size() - 1).value("newClientOrderId").toString()),
              QStringLiteral("LIVE_REJECTED"));
}

TEST_F(GatewayOnBinanceFutures, CancelOfAnOwnOrderSendsItsFrameAndRecordsIt)
{
    const QString own = QStringLiteral("omb_abcdxyz9_0k2q_lx2v8m1p3a");
    orders->futuresOpenOrders.set(
        {{{"accountKey", "id:7"}, {"symbol", "BTCUSDT"}, {"orderId", "325078477"}, {"clientOrderId", own}}});
    ws.addResponder([](const RecordedWsFrame &frame) { return QList{replyTo(frame, futuresCancelReplyOfTheTests())}; });
    const BlueprintRuntimeLiveOrderResult result = run(
        gateway.cancelLiveOrder(context(), {QStringLiteral("325078477"), own, {}, {}}, QStringLiteral("cancel-1"),
                                QStringLiteral("BTCUSDT")));
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(result.status, QStringLiteral("LIVE_CANCELLED"));
    EXPECT_EQ(result.reason, QStringLiteral("Cancel request accepted."));

    ASSERT_EQ(framesWithMethod(QStringLiteral("order.cancel")), 1);
    const QJsonObject params = paramsOf(ws.frames().size() - 1);
    EXPECT_EQ(signedTextOf(params),
              QStringLiteral("apiKey=%1&orderId=325078477&recvWindow=60000&symbol=BTCUSDT&timestamp=%2")
                  .arg(kApiKey)
                  .arg(params.value("timestamp").toInteger()));
    EXPECT_TRUE(hasValidSignature(params));
    const QVariantMap record = recordOf(own);
    EXPECT_EQ(record.value("status").toString(), QStringLiteral("LIVE_CANCELLED"));
    EXPECT_EQ(record.value("order_type").toString(), QStringLiteral("cancel_order"));
    EXPECT_EQ(record.value("exchange_order_id").toString(), QStringLiteral("325078477"));
    EXPECT_EQ(record.value("mount_id").toString(), kMountId);
}

// Position take-profit/stop-loss goes through the order service, which
// changes positions on Bybit only: a Binance position is refused by it
// without a frame.
TEST_F(GatewayOnBinanceFutures, TpSlOfABinancePositionIsRefusedByTheOrderService)
{
    ServiceLocator::instance().put<BybitPositionTpSlOperations, BybitPositionTpSlService>(
        std::make_unique<BybitPositionTpSlService>());
    orders->futuresPositions.set({longPosition()});
    const BlueprintRuntimeLiveOrderResult result = run(
        gateway.updateLivePositionTpSl(context(), QString(), 29700.0, QStringLiteral("BTCUSDT"), 30600.0));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.reason, QStringLiteral("Bybit service type mismatch"));
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_EQ(recordCount(), 0);
}

// The whole chain from a compiled plan: its live ticks go through the live
// trading extension, the gateway and the real order service to the Binance
// adapter on the harness. The plan asks for TP/SL, closes, cancels order
// 325078477 and opens, in that order. The first tick finds nothing to
// protect, close or cancel and opens (Binance answers with order 325078477);
// once the exchange lists the position, the second tick's TP/SL is refused
// by the order service (Binance positions take none), the close goes out,
// the cancel of the mount's own order goes out, and it opens again.
TEST_F(GatewayOnBinanceFutures, CompiledPlanLiveTicksProtectCloseCancelAndOpen)
{
    ServiceLocator::instance().put<BybitPositionTpSlOperations, BybitPositionTpSlService>(
        std::make_unique<BybitPositionTpSlService>());
    ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (method(frame) == u"order.cancel")
            return {replyTo(frame, futuresCancelReplyOfTheTests())};
        if (method(frame) != u"order.place")
            return {};
        statusWhenSent << statusOf(frame.json().value("params").toObject().value("newClientOrderId").toString());
        return {replyTo(frame, QStringLiteral("ws_order_place.json"))};
    });
    BlueprintRuntimeService service(
        {.catalog = nullptr,
         .trading = std::make_shared<BlueprintRuntimeLiveTrading>(std::make_shared<BlueprintRuntimeGatewayService>(),
                                                                  std::make_shared<FixedPriceSource>()),
         .chart = std::make_shared<FakeChartSceneBuilder>()});
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("live_order_management"));
    ASSERT_TRUE(plan);
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.mountId"), kMountId);
    state.insert(QStringLiteral("runtime.liveConfirmed"), true);
    const auto outcomes = [](const BlueprintRuntimeExecuteResult &result) {
        QStringList lines;
        for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
            lines << intent.sourceNodeId + u' ' + intent.status + u' ' + intent.reason;
        return lines;
    };
    const auto frames = [this] {
        QStringList sent;
        for (const RecordedWsFrame &frame : ws.frames()) {
            const QJsonObject params = frame.json().value("params").toObject();
            if (method(frame) == u"order.place")
                sent << params.value("side").toString() + u' ' + params.value("type").toString() + u' '
                            + params.value("quantity").toString()
                            + (params.contains("reduceOnly") ? QStringLiteral(" reduceOnly") : QString());
            else if (method(frame) == u"order.cancel")
                sent << QStringLiteral("cancel ") + params.value("orderId").toVariant().toString();
        }
        return sent;
    };

    BlueprintRuntimeExecuteResult tick = run(
        service.executeOnce(plan, false, QStringLiteral("live"), state, {.nowMs = 1'700'000'040'000}));
    EXPECT_EQ(outcomes(tick),
              (QStringList{QStringLiteral("n_tpsl LIVE_REJECTED No open position to close."),
                           QStringLiteral("n_close LIVE_SKIPPED No open position to close."),
                           QStringLiteral("n_cancel LIVE_REJECTED No cancelable order is available."),
                           QStringLiteral("n_open LIVE_ACCEPTED Trade gateway accepted the request.")}));
    EXPECT_EQ(frames(), QStringList{QStringLiteral("BUY MARKET 0.029")});
    EXPECT_EQ(recordCount(), 1);

    // The exchange reports the fill: the position is listed.
    orders->futuresPositions.set({longPosition()});
    state = tick.nextRuntimeState;
    tick = run(service.executeOnce(plan, false, QStringLiteral("live"), state, {.nowMs = 1'700'000'100'000}));
    EXPECT_EQ(outcomes(tick),
              (QStringList{QStringLiteral("n_tpsl LIVE_REJECTED Bybit service type mismatch"),
                           QStringLiteral("n_close LIVE_ACCEPTED Close position request accepted."),
                           QStringLiteral("n_cancel LIVE_CANCELLED Cancel request accepted."),
                           QStringLiteral("n_open LIVE_ACCEPTED Trade gateway accepted the request.")}));
    EXPECT_EQ(frames(), (QStringList{QStringLiteral("BUY MARKET 0.029"), QStringLiteral("SELL MARKET 0.029 reduceOnly"),
                                     QStringLiteral("cancel 325078477"), QStringLiteral("BUY MARKET 0.029")}));
    EXPECT_EQ(statusWhenSent, QStringList(3, QStringLiteral("LIVE_PENDING")));
    EXPECT_TRUE(orders->futuresPositions().isEmpty());
    EXPECT_EQ(tick.nextRuntimeState.value(QStringLiteral("live.orderCount.value")).toInteger(), 3);

    // Three orders, each recorded once. The cancel named the order by its
    // exchange id only, so it adds no row of its own: the exchange's order
    // events bring the order's row up to date.
    SqliteDatabase db;
    db.open(QDir(folders.base()).filePath(QStringLiteral("data/database.db")));
    QStringList rows;
    for (const SqlRow &row : db.query(QStringLiteral("SELECT order_type, status FROM blueprint_live_orders;")))
        rows << row.value(QStringLiteral("order_type")).toString() + u' '
                    + row.value(QStringLiteral("status")).toString();
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("close_position LIVE_ACCEPTED"), QStringLiteral("market LIVE_ACCEPTED"),
                                 QStringLiteral("market LIVE_ACCEPTED")}));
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

    BlueprintRuntimeGatewayContext context{.platform = QStringLiteral("BINANCE"),
                                           .marketType = OrderMarketType::futures};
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
    rest.route("GET", QStringLiteral("/fapi/v1/klines"),
               ScriptedHttpReply::json(candleReplyOfTheTests("rest_fapi_v1_klines.json")));
    const BlueprintRuntimeGatewayContext context{.platform = QStringLiteral("BINANCE"),
                                                 .marketType = OrderMarketType::futures};
    const QList<KLineEntity> candles = run(
        source.fetchCandles(context, QStringLiteral("btc-usdt"), QStringLiteral("1m"), 1000));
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
