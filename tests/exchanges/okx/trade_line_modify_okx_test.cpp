// OKX order modification over a recording connector and a recording order
// adapter: the branch each row takes (attached legs, algo amend, rebuild,
// plain replacement), the exact arguments, failure codes, optimistic rows
// and the order of cancel and placement; the in-place price amend and when
// it leaves the change to the cancel-and-resubmit.
#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_modify_entry.h"
#include "core/orders/service/order_row_prices.h"
#include "core/trading/unavailable_order_modification.h"
#include "exchanges/okx/modify/okx_trade_line_modify.h"
#include "exchanges/okx/modify/okx_trade_line_modify_connector.h"
#include "exchanges/okx/modify/okx_trade_line_modify_spot.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

class RecordingOkxConnector final : public OkxTradeLineConnector {
public:
    struct Call {
        QString op;
        QString accountKey;
        std::optional<QString> id;
        std::optional<QString> clientId;
        QVariantMap row;
        std::optional<double> stopLoss;
        std::optional<double> takeProfit;
        std::optional<double> price;
        QString symbol;
    };

    QCoro::Task<QVariantMap> amendFuturesAlgoOrder(QVariantMap account, std::optional<QString> algoId,
                                                   std::optional<QString> clientAlgoId, std::optional<double> stopLoss,
                                                   QString symbol, std::optional<double> takeProfit) override
    {
        co_return record({"futuresAlgo",
                          account.value("accountKey").toString(),
                          algoId,
                          clientAlgoId,
                          {},
                          stopLoss,
                          takeProfit,
                          std::nullopt,
                          symbol});
    }
    QCoro::Task<QVariantMap> amendFuturesAttachedTpSl(QVariantMap account, std::optional<QString> clientOrderId,
                                                      QVariantMap row, std::optional<QString> orderId,
                                                      std::optional<double> stopLoss, QString symbol,
                                                      std::optional<double> takeProfit) override
    {
        co_return record({"futuresAttached", account.value("accountKey").toString(), orderId, clientOrderId, row,
                          stopLoss, takeProfit, std::nullopt, symbol});
    }
    QCoro::Task<QVariantMap> amendSpotAttachedTpSl(OrderAccount account, std::optional<QString> clientOrderId,
                                                   QVariantMap row, std::optional<QString> orderId,
                                                   std::optional<double> stopLoss, QString symbol,
                                                   std::optional<double> takeProfit,
                                                   std::optional<double> newPrice) override
    {
        co_return record(
            {"spotAttached", account.accountKey, orderId, clientOrderId, row, stopLoss, takeProfit, newPrice, symbol});
    }
    QCoro::Task<QVariantMap> amendSpotAlgoTpSl(OrderAccount account, std::optional<QString> algoId,
                                               std::optional<QString> clientAlgoId, QVariantMap row,
                                               std::optional<double> stopLoss, QString symbol,
                                               std::optional<double> takeProfit) override
    {
        co_return record(
            {"spotAlgo", account.accountKey, algoId, clientAlgoId, row, stopLoss, takeProfit, std::nullopt, symbol});
    }
    QCoro::Task<QVariantMap> amendFuturesLimit(QString accountKey, QString clientOrderId, QString orderId,
                                               QString symbol, double newPrice) override
    {
        co_return record({"futuresLimit", accountKey, orderId, clientOrderId, {}, {}, {}, newPrice, symbol});
    }
    QCoro::Task<QVariantMap> amendSpotLimit(OrderAccount account, QString clientOrderId, QString orderId,
                                            double newPrice, QString symbol) override
    {
        co_return record({"spotLimit", account.accountKey, orderId, clientOrderId, {}, {}, {}, newPrice, symbol});
    }

    QList<Call> calls;
    QHash<QString, QVariantMap> replies; // by operation; default: accepted with "requestId" "req-<op>"
    QStringList *log = nullptr;

private:
    QVariantMap record(Call call)
    {
        calls.append(call);
        if (log)
            log->append(call.op);
        return replies.value(call.op, {{"success", true}, {"requestId", "req-" + call.op}});
    }
};

// Places and cancels as scripted, recording both in one log with the amends.
class RecordingOkxAdapter final : public OrderPlatformAdapter {
public:
    explicit RecordingOkxAdapter(QStringList *log) : m_log(log) {}
    QString platform() const override { return QStringLiteral("OKX"); }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest request) override
    {
        submitted.append(request);
        m_log->append(QStringLiteral("submit"));
        OrderResult reply = submitReply;
        co_return reply;
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        cancelled.append(row);
        m_log->append(QStringLiteral("cancel"));
        QVariantMap reply = cancelReply; // a copy: the member answers every cancel
        co_return reply;
    }

    QList<OrderRequest> submitted;
    QList<QVariantMap> cancelled;
    QVariantMap cancelReply{{"success", true}};
    OrderResult submitReply =
        OrderResult::ok(QStringLiteral("OKX"),
                        QVariantMap{{"code", "0"},
                                    {"data", QVariantList{QVariantMap{{"algoId", "A2"}, {"algoClOrdId", "g7"}}}}},
                        QStringLiteral("A2"));

private:
    QStringList *m_log;
};

class OkxTradeLineModifyTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        QVariantMap entry = account("1", "OKX");
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(entry); });
        ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>("OKX"),
                                                             {.tag = "OKX"});
        connector = &static_cast<RecordingOkxConnector &>(
            ServiceLocator::instance().put<OkxTradeLineConnector>(std::make_unique<RecordingOkxConnector>()));
        connector->log = &log;
        adapter = std::make_shared<RecordingOkxAdapter>(&log);
        service->registerAdapter(adapter, OrderMarketType::spot);
        service->registerAdapter(adapter, OrderMarketType::futures);
    }

    static QVariantMap okxRow(QVariantMap fields)
    {
        fields.insert("accountKey", kKey);
        fields.insert("platform", "OKX");
        if (!fields.contains("symbol"))
            fields.insert("symbol", "BTC-USDT-SWAP");
        return fields;
    }
    static QVariantMap spotRow(QVariantMap fields)
    {
        fields.insert("symbol", "BTC-USDT");
        return okxRow(fields);
    }

    OrderResult drag(bool futures, bool position, bool takeProfit, const QVariantMap &row, double price)
    {
        return runTask(TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*service, kKey, futures, position, takeProfit,
                                                                         row, price));
    }

    TradeLineLimitModifyContext priceDrag(const QVariantMap &row, bool futures, double newPrice)
    {
        TradeLineLimitModifyContext context;
        context.accountKey = kKey;
        context.account = account("1", "OKX");
        context.row = row;
        context.newPrice = newPrice;
        context.isFutures = futures;
        context.symbol = RowReaders::text(row.value("symbol"));
        context.platform = QStringLiteral("OKX");
        context.platformUpper = QStringLiteral("OKX");
        context.isLimitLike = true;
        return context;
    }

    QVariantMap listed(OrderListKind list, int index = 0) const { return service->list(list).value().value(index); }

    inline static const QString kKey = QStringLiteral("id:1");
    QStringList log;
    RecordingOkxConnector *connector = nullptr;
    std::shared_ptr<RecordingOkxAdapter> adapter;
};

const QVariantList kSwapLegs{QVariantMap{{"attachAlgoId", "L1"},
                                         {"tpTriggerPx", "70000"},
                                         {"tpOrdPx", "-1"},
                                         {"slTriggerPx", "60000"},
                                         {"slOrdPx", "-1"}}};

// ---- Swap open orders and positions ----

TEST_F(OkxTradeLineModifyTest, OpenOrderEditTakesTheBranchItsIdentitySays)
{
    struct Case {
        const char *name;
        QVariantMap row;
        std::optional<double> stopLoss;
        std::optional<double> takeProfit;
        const char *op; // "" when nothing is sent
        std::optional<QString> id;
        std::optional<QString> clientId;
        std::optional<double> sentStopLoss;
        std::optional<double> sentTakeProfit;
        const char *code; // "" on success
    };
    const QList<Case> cases{
        {"attached legs: both legs go, the kept one at its price",
         {{"orderId", "O1"}, {"clientOrderId", "c1"}, {"attachAlgoOrds", kSwapLegs}},
         std::nullopt,
         71000.0,
         "spotAttached",
         "O1",
         std::nullopt,
         60000.0,
         71000.0,
         ""},
        {"client id only when there is no order id",
         {{"clOrdId", "c1"}, {"attachAlgoOrds", kSwapLegs}},
         61000.0,
         std::nullopt,
         "spotAttached",
         std::nullopt,
         "c1",
         61000.0,
         70000.0,
         ""},
        {"algo row repeating its algo id: algo amend, nothing from the row",
         {{"orderId", "A1"}, {"algoId", "A1"}, {"takeProfitPrice", 70000}},
         59000.0,
         std::nullopt,
         "futuresAlgo",
         "A1",
         std::nullopt,
         59000.0,
         std::nullopt,
         ""},
        {"client algo id only without algo id",
         {{"clientAlgoId", "ca"}},
         std::nullopt,
         72000.0,
         "futuresAlgo",
         std::nullopt,
         "ca",
         std::nullopt,
         72000.0,
         ""},
        {"plain order without legs",
         {{"orderId", "O1"}},
         std::nullopt,
         72000.0,
         "",
         {},
         {},
         {},
         {},
         "okx-open-order-tpsl-missing-attach-context"},
        {"no ids",
         {{"symbol", "BTC-USDT-SWAP"}},
         std::nullopt,
         72000.0,
         "",
         {},
         {},
         {},
         {},
         "okx-open-order-tpsl-missing-identity"},
        {"no price",
         {{"orderId", "O1"}, {"attachAlgoOrds", kSwapLegs}},
         std::nullopt,
         std::nullopt,
         "",
         {},
         {},
         {},
         {},
         "amend-empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connector->calls.clear();
        const QVariantMap row = okxRow(c.row);
        const OrderResult result = runTask(
            OkxTradeLineModify::updateOpenOrderTpSl(kKey, row, c.stopLoss, "BTC-USDT-SWAP", c.takeProfit));
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        if (QLatin1String(c.op).isEmpty()) {
            EXPECT_TRUE(connector->calls.isEmpty());
            continue;
        }
        ASSERT_EQ(connector->calls.size(), 1);
        const RecordingOkxConnector::Call &call = connector->calls.first();
        EXPECT_EQ(call.op, QLatin1String(c.op));
        EXPECT_EQ(call.accountKey, kKey);
        EXPECT_EQ(call.id, c.id);
        EXPECT_EQ(call.clientId, c.clientId);
        EXPECT_EQ(call.stopLoss, c.sentStopLoss);
        EXPECT_EQ(call.takeProfit, c.sentTakeProfit);
        EXPECT_EQ(result.requestId, QStringLiteral("req-") + c.op);
    }
    EXPECT_EQ(runTask(OkxTradeLineModify::updateOpenOrderTpSl("id:9", {}, 1.0, "BTC-USDT-SWAP", {})).code(),
              QStringLiteral("account-not-found"));
}

TEST_F(OkxTradeLineModifyTest, OpenOrderEditPatchesTheRowOnlyAfterAnAcceptedAmend)
{
    const QVariantMap row = okxRow({{"orderId", "O1"}, {"attachAlgoOrds", kSwapLegs}, {"takeProfitPrice", 70000}});
    service->futuresOpenOrders.set({row});

    connector->replies["spotAttached"] = {{"success", false}};
    const OrderResult refused = runTask(
        OkxTradeLineModify::updateOpenOrderTpSl(kKey, row, {}, "BTC-USDT-SWAP", 71000.0));
    EXPECT_EQ(refused.code(), QStringLiteral("okx-open-order-tpsl-amend-failed"));
    EXPECT_EQ(refused.message, QStringLiteral("OKX failed to modify take profit / stop loss"));
    EXPECT_EQ(RowReaders::toDouble(listed(OrderListKind::futuresOpenOrders).value("takeProfitPrice")), 70000);

    // A reply with a request id and no "success" key is accepted.
    connector->replies["spotAttached"] = {{"requestId", "r9"}};
    const OrderResult accepted = runTask(
        OkxTradeLineModify::updateOpenOrderTpSl(kKey, row, {}, "BTC-USDT-SWAP", 71000.0));
    EXPECT_TRUE(accepted.success);
    EXPECT_EQ(accepted.requestId, QStringLiteral("r9"));
    EXPECT_EQ(RowReaders::toDouble(listed(OrderListKind::futuresOpenOrders).value("takeProfitPrice")), 71000);
    EXPECT_TRUE(service->cueBook().hasRecentPendingOpenOrderCue(kKey, row));

    // An empty reply fails.
    connector->replies["spotAttached"] = {};
    EXPECT_FALSE(runTask(OkxTradeLineModify::updateOpenOrderTpSl(kKey, row, {}, "BTC-USDT-SWAP", 72000.0)).success);
}

TEST_F(OkxTradeLineModifyTest, DraggedOpenOrderLegsAmendOnlyTheMovedLeg)
{
    const QVariantMap attached = okxRow({{"orderId", "O1"}, {"attachAlgoOrds", kSwapLegs}});
    service->futuresOpenOrders.set({attached});
    connector->replies["futuresAttached"] = {{"success", true}};
    const OrderResult result = drag(true, false, true, attached, 73000);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("okx-amend-attach-order"));
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].op, QStringLiteral("futuresAttached"));
    EXPECT_EQ(connector->calls[0].takeProfit, 73000.0);
    EXPECT_FALSE(connector->calls[0].stopLoss.has_value());
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(listed(OrderListKind::futuresOpenOrders)), 73000);

    // No legs and no algo ids: the algo amend goes without ids and its empty reply fails.
    connector->calls.clear();
    connector->replies["futuresAlgo"] = {};
    const OrderResult bare = drag(true, false, false, okxRow({{"orderId", "O2"}}), 59000);
    EXPECT_EQ(bare.code(), QStringLiteral("amend-failed"));
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_FALSE(connector->calls[0].id.has_value());
    EXPECT_FALSE(connector->calls[0].clientId.has_value());

    // An accepted algo amend without ids answers an empty request id.
    connector->replies["futuresAlgo"] = {{"success", true}};
    const OrderResult algo = drag(true, false, false, okxRow({{"algoId", "A1"}, {"orderId", "A1"}}), 59000);
    EXPECT_TRUE(algo.success);
    EXPECT_EQ(algo.requestId, QString());
}

TEST_F(OkxTradeLineModifyTest, PositionLegsAmendTheirOwnAlgoOrderElseTheMatchingProtectiveOrder)
{
    const QVariantMap longTp = okxRow(
        {{"algoId", "TPL"}, {"positionSide", "long"}, {"reduceOnly", true}, {"takeProfitPrice", 70000}});
    const QVariantMap shortTp = okxRow(
        {{"algoId", "TPS"}, {"positionSide", "short"}, {"reduceOnly", true}, {"takeProfitPrice", 50000}});
    const QVariantMap position = okxRow(
        {{"positionSide", "long"}, {"side", "BUY"}, {"takeProfitPrice", 70000}, {"qty", 2}});
    service->futuresOpenOrders.set({shortTp, longTp});
    service->futuresPositions.set({position});

    // Its own algo id first.
    QVariantMap own = position;
    own.insert("tpAlgoId", "OWN");
    EXPECT_TRUE(drag(true, true, true, own, 71000).success);
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].id, QStringLiteral("OWN"));

    // Else the long one of the two protective orders (the lists again: the
    // amend's refresh brought the scripted exchange's empty ones).
    service->futuresOpenOrders.set({shortTp, longTp});
    service->futuresPositions.set({position});
    connector->calls.clear();
    EXPECT_TRUE(drag(true, true, true, position, 72000).success);
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].id, QStringLiteral("TPL"));
    EXPECT_EQ(connector->calls[0].takeProfit, 72000.0);
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(listed(OrderListKind::futuresOpenOrders, 1)), 72000);
    EXPECT_EQ(RowReaders::toDouble(listed(OrderListKind::futuresPositions).value("takeProfitPrice")), 72000);

    struct Case {
        const char *name;
        QList<QVariantMap> orders;
        const char *code;
    };
    const QList<Case> failures{
        {"no protective order",
         {okxRow({{"algoId", "X"}, {"takeProfitPrice", 70000}})},
         "okx-position-tpsl-target-missing"},
        {"none carries a take-profit",
         {okxRow({{"algoId", "X"}, {"reduceOnly", true}, {"stopLossPrice", 60000}})},
         "okx-position-tpsl-algo-missing"},
        {"no algo ids",
         {okxRow({{"orderId", "O"}, {"reduceOnly", true}, {"takeProfitPrice", 70000}})},
         "okx-position-tpsl-identity-missing"},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        service->futuresOpenOrders.set(c.orders);
        EXPECT_EQ(drag(true, true, true, position, 72000).code(), QLatin1String(c.code));
    }
}

// ---- Spot open orders ----

const QVariantList kSpotLegs{QVariantMap{{"attachAlgoClOrdId", "g1att"},
                                         {"tpTriggerPx", "110"},
                                         {"tpOrdPx", "-1"},
                                         {"slTriggerPx", "90"},
                                         {"slOrdPx", "-1"}}};

TEST_F(OkxTradeLineModifyTest, SpotLimitOrderWithLegsIsAmendedInPlaceKeepingTheOtherLeg)
{
    const QVariantMap row = spotRow({{"orderId", "S1"}, {"price", 100}, {"attachAlgoOrds", kSpotLegs}});
    service->spotOpenOrders.set({row});
    const OrderResult result = runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, row, "BTC-USDT", {}, 85.0));
    EXPECT_TRUE(result.success);
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].op, QStringLiteral("spotAttached"));
    EXPECT_EQ(connector->calls[0].takeProfit, 110.0);
    EXPECT_EQ(connector->calls[0].stopLoss, 85.0);
    EXPECT_FALSE(connector->calls[0].price.has_value());
    EXPECT_EQ(OrderRowPrices::inlineStopLossPrice(listed(OrderListKind::spotOpenOrders)), 85);
    EXPECT_GT(service->lastWsOpenOrderUpdateAtMs(kKey), 0);

    // A refused attached amend is final: no rebuild.
    connector->replies["spotAttached"] = {{"success", false}, {"message", "not supported"}};
    const OrderResult refused = runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, row, "BTC-USDT", {}, 86.0));
    EXPECT_EQ(refused.code(), QStringLiteral("okx-spot-open-order-tpsl-amend-failed"));
    EXPECT_EQ(refused.message, QStringLiteral("not supported"));
    EXPECT_TRUE(adapter->cancelled.isEmpty());
}

TEST_F(OkxTradeLineModifyTest, SpotAlgoAmendCollapsesItsGroupToTheNewestRow)
{
    const QVariantMap older = spotRow({{"algoId", "A1"},
                                       {"orderId", "A1"},
                                       {"groupKey", "grp"},
                                       {"time", 1000},
                                       {"ordType", "conditional"},
                                       {"takeProfitPrice", 110}});
    const QVariantMap newer = spotRow({{"algoId", "A1"},
                                       {"orderId", "A1"},
                                       {"groupKey", "grp"},
                                       {"time", 2000},
                                       {"ordType", "conditional"},
                                       {"takeProfitPrice", 110},
                                       {"note", "newest"}});
    const QVariantMap other = spotRow({{"orderId", "Z"}, {"time", 500}});
    service->spotOpenOrders.set({older, other, newer});
    const OrderResult result = runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, older, "BTC-USDT", 115.0, {}));
    EXPECT_TRUE(result.success);
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].op, QStringLiteral("spotAlgo"));
    EXPECT_EQ(connector->calls[0].id, QStringLiteral("A1"));
    EXPECT_EQ(connector->calls[0].row.value("note").toString(), QStringLiteral("newest"))
        << "the latest row is amended";
    const QList<QVariantMap> rows = service->spotOpenOrders.value();
    ASSERT_EQ(rows.size(), 2);
    int grouped = 0;
    for (const QVariantMap &row : rows)
        grouped += row.value("groupKey").toString() == QLatin1String("grp");
    EXPECT_EQ(grouped, 1);
}

TEST_F(OkxTradeLineModifyTest, RefusedSpotAlgoAmendIsRebuiltOnlyWhenARebuildCanSucceed)
{
    const QVariantMap conditional = spotRow({{"algoId", "A1"},
                                             {"clientAlgoId", "grp-7"},
                                             {"ordType", "conditional"},
                                             {"type", "STOP_MARKET"},
                                             {"side", "SELL"},
                                             {"baseQty", 0.5},
                                             {"triggerPrice", 95},
                                             {"stopLossPrice", 90},
                                             {"okxTickSz", "0.1"}});
    service->spotOpenOrders.set({conditional});

    connector->replies["spotAlgo"] = {{"success", false},
                                      {"message", "Order failed. Insufficient USDT balance in account"},
                                      {"sCode", "51008"}};
    EXPECT_EQ(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, conditional, "BTC-USDT", 120.0, {})).code(),
              QStringLiteral("okx-spot-open-order-tpsl-amend-failed"));
    EXPECT_TRUE(adapter->cancelled.isEmpty());

    log.clear();
    connector->replies["spotAlgo"] = {{"success", false},
                                      {"message", "Order modification unavailable for the order type."},
                                      {"sCode", "51506"}};
    const OrderResult rebuilt = runTask(
        OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, conditional, "BTC-USDT", 120.0, {}));
    ASSERT_TRUE(rebuilt.success) << rebuilt.message.value_or(QString()).toStdString();
    EXPECT_EQ(log, QStringList({"spotAlgo", "cancel", "submit"}));
    ASSERT_EQ(adapter->cancelled.size(), 1);
    EXPECT_TRUE(adapter->cancelled[0].value("suppressSpotSnapshotRefresh").toBool());
    EXPECT_TRUE(adapter->cancelled[0].value("suppressTradeLineCancelOverride").toBool());
    ASSERT_EQ(adapter->submitted.size(), 1);
    const OrderRequest &request = adapter->submitted[0];
    EXPECT_EQ(request.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(request.side(), OrderSide::sell);
    EXPECT_EQ(request.quantity(), 0.5);
    EXPECT_EQ(request.triggerPrice(), 95.0);
    EXPECT_FALSE(request.price().has_value());
    EXPECT_EQ(request.extra().value("okxOrderKind").toString(), QStringLiteral("CONDITIONAL"));
    EXPECT_EQ(request.extra().value("clientAlgoId").toString(), QStringLiteral("grp7"));
    EXPECT_FALSE(request.extra().contains("algoOrderType")) << "both legs: no single leg type";
    EXPECT_EQ(request.extra().value("tp_trigger_price").toDouble(), 120.0);
    EXPECT_EQ(request.extra().value("sl_trigger_price").toDouble(), 90.0);
    EXPECT_EQ(request.extra().value("triggerPriceType").toString(), QStringLiteral("last"));

    const QList<QVariantMap> rows = service->spotOpenOrders.value();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap local = rows[0];
    EXPECT_EQ(local.value("algoId").toString(), QStringLiteral("A2"));
    EXPECT_EQ(local.value("clientAlgoId").toString(), QStringLiteral("g7"));
    EXPECT_EQ(local.value("groupKey").toString(), QStringLiteral("grp7"));
    EXPECT_TRUE(local.value("__localOptimisticAmend").toBool());
    EXPECT_EQ(local.value("planType").toString(), QStringLiteral("conditional"));
    EXPECT_EQ(local.value("type").toString(), QStringLiteral("STOP_MARKET"));
    EXPECT_EQ(local.value("tpOrdPx").toInt(), -1);
    EXPECT_EQ(local.value("takeProfitPrice").toDouble(), 120.0);
    EXPECT_EQ(local.value("status").toString(), QStringLiteral("LIVE"));
}

TEST_F(OkxTradeLineModifyTest, AlgoRebuildStopsAtTheFirstFailedStep)
{
    const QVariantMap trigger = spotRow({{"algoId", "A1"},
                                         {"ordType", "trigger"},
                                         {"type", "STOP_LIMIT"},
                                         {"side", "BUY"},
                                         {"baseQty", 1},
                                         {"triggerPrice", 95},
                                         {"price", 96}});
    connector->replies["spotAlgo"] = {{"success", false},
                                      {"message", "Order modification unavailable for the order type."},
                                      {"sCode", "51506"}};

    adapter->cancelReply = {{"success", false}, {"message", "order gone"}};
    const OrderResult cancelFailed = runTask(
        OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, trigger, "BTC-USDT", 120.0, {}));
    EXPECT_EQ(cancelFailed.code(), QStringLiteral("okx-spot-open-order-tpsl-rebuild-cancel-failed"));
    EXPECT_EQ(cancelFailed.message, QStringLiteral("order gone"));
    EXPECT_TRUE(adapter->submitted.isEmpty());

    adapter->cancelReply = {{"success", true}};
    adapter->submitReply = OrderResult::fail(QString(), "OKX", "x");
    service->spotOpenOrders.set({trigger});
    const OrderResult submitFailed = runTask(
        OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, trigger, "BTC-USDT", 120.0, {}));
    // Refused after the cancel: the original goes back once (refused as well here), and both are said.
    EXPECT_EQ(submitFailed.code(), QStringLiteral("move-refused-original-lost"));
    ASSERT_EQ(adapter->submitted.size(), 2);
    EXPECT_EQ(adapter->submitted[1].triggerPrice(), 95.0);
    EXPECT_EQ(adapter->submitted[0].type(), OrderTypeKind::limitStopLoss);
    EXPECT_EQ(adapter->submitted[0].price(), 96.0);
    EXPECT_EQ(adapter->submitted[0].extra().value("okxOrderKind").toString(), QStringLiteral("TRIGGER"));
    EXPECT_TRUE(service->spotOpenOrders.value().isEmpty()) << "the old order is gone; no optimistic row";

    // Nothing to place: refused before the cancel.
    adapter->cancelled.clear();
    QVariantMap noQuantity = trigger;
    noQuantity.remove("baseQty");
    EXPECT_EQ(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, noQuantity, "BTC-USDT", 120.0, {})).code(),
              QStringLiteral("okx-spot-open-order-tpsl-rebuild-missing-context"));
    EXPECT_TRUE(adapter->cancelled.isEmpty());
}

TEST_F(OkxTradeLineModifyTest, MarketBuyStopIsPlacedAgainWithItsQuoteAmount)
{
    const QVariantMap buy = spotRow({{"algoId", "A1"},
                                     {"ordType", "conditional"},
                                     {"type", "STOP_MARKET"},
                                     {"side", "BUY"},
                                     {"tgtCcy", "quote_ccy"},
                                     {"inputQuantity", 50},
                                     {"triggerPrice", 100},
                                     {"stopLossPrice", 90}});
    connector->replies["spotAlgo"] = {{"success", false},
                                      {"message", "Order modification unavailable for the order type."},
                                      {"sCode", "51506"}};
    ASSERT_TRUE(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, buy, "BTC-USDT", {}, 80.0)).success);
    ASSERT_EQ(adapter->submitted.size(), 1);
    const OrderRequest &request = adapter->submitted[0];
    // The order service turns the quote amount into base at the reference price.
    EXPECT_EQ(request.extra().value("normalizedOriginalQuantity").toDouble(), 50.0);
    EXPECT_EQ(request.extra().value("normalizedReferencePrice").toDouble(), 100.0);
    EXPECT_EQ(request.extra().value("algoOrderType").toString(), QStringLiteral("STOP_MARKET"));
    EXPECT_EQ(request.extra().value("okxOrderKind").toString(), QStringLiteral("CONDITIONAL"));
}

TEST_F(OkxTradeLineModifyTest, PlainSpotOrderIsReplacedWithItsRemainingQuantity)
{
    const QVariantMap plain = spotRow({{"orderId", "P1"},
                                       {"price", 100},
                                       {"baseQty", 2},
                                       {"executedQty", 0.5},
                                       {"side", "BUY"},
                                       {"timeInForce", "gtc"},
                                       {"tickSz", "0.01"}});
    service->spotOpenOrders.set({plain});
    const OrderResult result = runTask(
        OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, plain, "BTC-USDT", 120.0, 0.0));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(log, QStringList({"cancel", "submit"}));
    ASSERT_EQ(adapter->submitted.size(), 1);
    const OrderRequest &request = adapter->submitted[0];
    EXPECT_EQ(request.type(), OrderTypeKind::limit);
    EXPECT_EQ(request.quantity(), 1.5);
    EXPECT_EQ(request.price(), 100.0);
    EXPECT_EQ(request.timeInForce(), QStringLiteral("GTC"));
    EXPECT_EQ(request.extra().value("tp_trigger_price").toDouble(), 120.0);
    EXPECT_FALSE(request.extra().contains("sl_trigger_price")) << "a cleared leg is left out";
    EXPECT_EQ(request.extra().value("okxTickSz").toDouble(), 0.01);

    // A fully filled order is never placed again, and nothing is cancelled.
    log.clear();
    QVariantMap filled = plain;
    filled.insert("executedQty", 2);
    EXPECT_EQ(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, filled, "BTC-USDT", 120.0, {})).code(),
              QStringLiteral("okx-spot-open-order-tpsl-replace-missing-context"));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(OkxTradeLineModifyTest, SpotRefusalsBeforeAnythingIsSent)
{
    const QString marketLabel = i18n("market_take_profit_stop_loss_label");
    const QVariantMap market = spotRow({{"algoId", "A1"}, {"typeLabel", marketLabel}, {"takeProfitPrice", 110}});
    EXPECT_EQ(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, market, "BTC-USDT", 0.0, {})).code(),
              QStringLiteral("okx-spot-market-open-order-tpsl-clear-not-allowed"));
    EXPECT_TRUE(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, market, "BTC-USDT", 111.0, {})).success)
        << "moving the price is allowed";
    const QVariantMap sameIds = spotRow({{"orderId", ""}, {"clientOrderId", "c"}, {"clientAlgoId", "c"}});
    connector->calls.clear();
    EXPECT_TRUE(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, sameIds, "BTC-USDT", 111.0, {})).success);
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].op, QStringLiteral("spotAlgo")) << "an algo row repeating its ids is an algo order";
    EXPECT_EQ(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, spotRow({}), "BTC-USDT", 111.0, {})).code(),
              QStringLiteral("okx-spot-open-order-tpsl-missing-identity"));
    EXPECT_EQ(runTask(OkxTradeLineModify::updateSpotOpenOrderTpSl(kKey, market, "BTC-USDT", {}, {})).code(),
              QStringLiteral("amend-empty"));
}

TEST_F(OkxTradeLineModifyTest, DraggedSpotLegKeepsTheOrdersOwnPriceOnTheLine)
{
    const QVariantMap row = spotRow({{"orderId", "S1"}, {"price", 100}, {"attachAlgoOrds", kSpotLegs}});
    const OrderResult result = drag(false, false, true, row, 115);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.raw->value("__localNewPrice").toDouble(), 100.0);
    EXPECT_EQ(connector->calls[0].takeProfit, 115.0);
    EXPECT_EQ(connector->calls[0].stopLoss, 90.0);

    connector->replies["spotAttached"] = {{"success", false}, {"message", "nope"}};
    EXPECT_EQ(drag(false, false, true, row, 116).code(), QStringLiteral("okx-spot-open-order-tpsl-amend-failed"));
}

// ---- In-place price amend ----

TEST_F(OkxTradeLineModifyTest, SwapPriceAmendUpdatesTheListedOrder)
{
    const QVariantMap row = okxRow({{"orderId", "O1"}, {"clientOrderId", "c1"}, {"price", 60000}, {"type", "LIMIT"}});
    service->futuresOpenOrders.set({row});
    connector->replies["futuresLimit"] = {{"success", true}, {"id", "ws-1"}};
    const TradeLineFastPathResult taken = runTask(OkxTradeLineModify::tryFastModify(priceDrag(row, true, 60500)));
    ASSERT_TRUE(taken.handled);
    EXPECT_TRUE(taken.result->success);
    EXPECT_EQ(taken.result->requestId, QStringLiteral("ws-1"));
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].id, QStringLiteral("O1"));
    EXPECT_EQ(connector->calls[0].clientId, QStringLiteral("c1"));
    EXPECT_EQ(connector->calls[0].price, 60500.0);
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        EXPECT_EQ(listed(OrderListKind::futuresOpenOrders).value(key).toDouble(), 60500.0) << key;
    EXPECT_EQ(service->futuresOpenOrders.value().size(), 1);
}

// A socket that never carried the amend (told by its result code) lets the
// cancel-and-resubmit run; an exchange refusal, an unanswered amend or a reply
// that says nothing ends there, the order standing.
TEST_F(OkxTradeLineModifyTest, FailedPriceAmendFallsBackOnlyWhenNothingReachedOkx)
{
    const QVariantMap row = okxRow({{"orderId", "O1"}, {"price", 60000}});
    struct Case {
        const char *name;
        QVariantMap reply;
        bool handled;
        const char *code;
    };
    const QList<Case> cases{
        {"socket not ready",
         {{"success", false}, {"message", "OKX 交易私有 WS 未就绪"}, {"code", OrderResult::socketNotReadyCode()}},
         false,
         ""},
        {"no success key", {{"requestId", "x"}}, true, "okx-amend-order-failed"},
        {"refused price",
         {{"success", false}, {"message", "Price out of range"}, {"raw", QVariantMap{{"code", "1"}, {"msg", ""}}}},
         true,
         "okx-amend-order-failed"},
        {"unanswered",
         {{"success", false}, {"message", "outcome unknown"}, {"code", OrderResult::outcomeUnknownCode()}},
         true,
         "order-outcome-unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connector->replies["futuresLimit"] = c.reply;
        const TradeLineFastPathResult result = runTask(OkxTradeLineModify::tryFastModify(priceDrag(row, true, 61000)));
        EXPECT_EQ(result.handled, c.handled);
        if (c.handled) {
            EXPECT_EQ(result.result->code(), QLatin1String(c.code));
            if (c.reply.contains("message"))
                EXPECT_EQ(result.result->message, c.reply.value("message").toString());
        }
    }
    EXPECT_TRUE(adapter->cancelled.isEmpty());

    // Other exchanges are never taken.
    TradeLineLimitModifyContext bybit = priceDrag(row, true, 61000);
    bybit.platformUpper = QStringLiteral("BYBIT");
    connector->calls.clear();
    EXPECT_FALSE(runTask(OkxTradeLineModify::tryFastModify(bybit)).handled);
    EXPECT_TRUE(connector->calls.isEmpty());
}

TEST_F(OkxTradeLineModifyTest, SpotPriceAmendCarriesAttachedLegsAtTheirPrices)
{
    const QVariantMap withLegs = spotRow({{"orderId", "S1"}, {"price", 100}, {"attachAlgoOrds", kSpotLegs}});
    const QVariantMap bare = spotRow({{"clientOrderId", "c2"}, {"price", 100}});
    service->spotOpenOrders.set({withLegs, bare});

    ASSERT_TRUE(runTask(OkxTradeLineModify::tryFastModify(priceDrag(withLegs, false, 101))).handled);
    ASSERT_EQ(connector->calls.size(), 1);
    EXPECT_EQ(connector->calls[0].op, QStringLiteral("spotAttached"));
    EXPECT_EQ(connector->calls[0].price, 101.0);
    EXPECT_EQ(connector->calls[0].takeProfit, 110.0);
    EXPECT_EQ(connector->calls[0].stopLoss, 90.0);

    const TradeLineFastPathResult plain = runTask(OkxTradeLineModify::tryFastModify(priceDrag(bare, false, 99)));
    ASSERT_TRUE(plain.handled);
    EXPECT_EQ(connector->calls[1].op, QStringLiteral("spotLimit"));
    EXPECT_EQ(connector->calls[1].clientId, QStringLiteral("c2"));
    EXPECT_EQ(plain.result->requestId, QStringLiteral("req-spotLimit"));
    EXPECT_EQ(listed(OrderListKind::spotOpenOrders, 1).value("price").toDouble(), 99.0);

    // Not limit-like and no trigger main: not taken.
    TradeLineLimitModifyContext market = priceDrag(bare, false, 99);
    market.isLimitLike = false;
    EXPECT_FALSE(runTask(OkxTradeLineModify::tryFastModify(market)).handled);
}

TEST_F(OkxTradeLineModifyTest, DraggedSpotTriggerOrderIsRebuiltAtTheNewTrigger)
{
    const QVariantMap trigger = spotRow({{"algoId", "T1"},
                                         {"ordType", "trigger"},
                                         {"type", "STOP_MARKET"},
                                         {"side", "SELL"},
                                         {"baseQty", 1},
                                         {"triggerPrice", 95},
                                         {"takeProfitPrice", 120},
                                         {"time", 10}});
    service->spotOpenOrders.set({trigger});
    TradeLineLimitModifyContext context = priceDrag(trigger, false, 93);
    context.isTriggerMain = true;
    context.submitTriggerPrice = 93;
    const TradeLineFastPathResult result = runTask(OkxTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(result.handled);
    ASSERT_TRUE(result.result->success);
    EXPECT_EQ(result.result->raw->value("__localNewPrice").toDouble(), 93.0);
    EXPECT_EQ(log, QStringList({"cancel", "submit"}));
    EXPECT_EQ(adapter->submitted[0].triggerPrice(), 93.0);
    EXPECT_EQ(adapter->submitted[0].extra().value("tp_trigger_price").toDouble(), 120.0);
    EXPECT_EQ(adapter->submitted[0].extra().value("okxOrderKind").toString(), QStringLiteral("TRIGGER"));

    adapter->cancelReply = {{"success", false}};
    context.submitTriggerPrice = 92;
    const TradeLineFastPathResult refused = runTask(OkxTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(refused.handled) << "a trigger main is never resubmitted";
    EXPECT_EQ(refused.result->code(), QStringLiteral("okx-spot-open-order-tpsl-rebuild-cancel-failed"));
    context.submitTriggerPrice = 0;
    EXPECT_EQ(runTask(OkxTradeLineModify::tryFastModify(context)).result->code(),
              QStringLiteral("okx-spot-trigger-main-invalid-price"));
}

} // namespace
