// HTX take-profit/stop-loss replacement over a recording order adapter: the
// TP/SL order a line belongs to (links first, then a unique trigger near the
// reference), the protective and the primary replacement with their exact
// requests, the checks made before anything is cancelled, and the local rows.
#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_modify_entry.h"
#include "core/orders/service/order_row_prices.h"
#include "exchanges/htx/modify/htx_trade_line_modify.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

TEST(HtxTpSlCandidateTest, TpSlOrderRowsByFlagOrASingleLeg)
{
    struct Case {
        const char *name;
        QVariantMap row;
        bool tpSl;
    };
    const QList<Case> cases{
        {"reduce-only with a take-profit only",
         {{"reduceOnly", true}, {"takeProfitPrice", 110}, {"stopLossPrice", 0}},
         true},
        {"both legs", {{"reduceOnly", true}, {"takeProfitPrice", 110}, {"stopLossPrice", 90}}, false},
        {"algo with a stop-loss only", {{"isAlgo", true}, {"stopLossPrice", "90"}}, true},
        {"one leg but neither reduce-only nor algo", {{"takeProfitPrice", 110}}, false},
        {"flag must be the boolean true", {{"isTpSl", "true"}}, false},
        {"flagged", {{"isTpSl", true}}, true},
        {"algo sub-type in any case", {{"algoSubType", " tpsl "}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtxTradeLineModify::isTpSlOrderRow(c.row), c.tpSl);
    }
}

TEST(HtxTpSlCandidateTest, SeveralCandidatesNeedExactlyOneTriggerWithinTheTolerance)
{
    const auto order = [](const char *id, double trigger) {
        return QVariantMap{{"orderId", id}, {"stopPrice", trigger}};
    };
    const QList<QVariantMap> two{order("a", 50000), order("b", 50100)};
    struct Case {
        const char *name;
        QList<QVariantMap> candidates;
        double reference;
        const char *picked; // "" for none
    };
    const QList<Case> cases{
        {"within 1e-6 of the reference", two, 50000.04, "a"},
        {"just outside", two, 50000.06, ""},
        {"no reference", two, 0, ""},
        {"two within the tolerance", {order("a", 50000), order("b", 50000.01)}, 50000, ""},
        {"a single candidate needs no price test", {order("far", 10)}, 50000, "far"},
        {"tiny reference uses the 1e-8 floor", {order("a", 0.001), order("b", 0.00100002)}, 0.001000005, "a"},
        {"tiny reference, both outside the floor", {order("a", 0.001), order("b", 0.00100002)}, 0.00100001, ""},
        {"none", {}, 50000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariantMap> picked = HtxTradeLineModify::pickBestCandidate(c.candidates, c.reference);
        EXPECT_EQ(picked ? picked->value("orderId").toString() : QString(), QLatin1String(c.picked));
    }
}

// Places and cancels as scripted, recording both in one log.
class RecordingHtxAdapter final : public OrderPlatformAdapter {
public:
    QString platform() const override { return QStringLiteral("HTX"); }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest request) override
    {
        submitted.append(request);
        log.append(QStringLiteral("submit"));
        OrderResult reply = submitReply;
        co_return reply;
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        cancelled.append(row);
        log.append(QStringLiteral("cancel"));
        QVariantMap reply = cancelReply; // a copy: the member answers every cancel
        co_return reply;
    }

    QStringList log;
    QList<OrderRequest> submitted;
    QList<QVariantMap> cancelled;
    QVariantMap cancelReply{{"success", true}};
    OrderResult submitReply =
        OrderResult::ok(QStringLiteral("HTX"),
                        QVariantMap{
                            {"data", QVariantMap{{"order_id", 1234567890123456789.0}, // a double loses the last digits
                                                 {"order_id_str", "1234567890123456789"},
                                                 {"client_order_id", "77"}}}},
                        QStringLiteral("1234567890123456789"));
};

class HtxTradeLineModifyTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        QVariantMap entry = account("1", " HTX ");
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(entry); });
        ServiceLocator::instance().put<TradePlatformService>(std::make_unique<ScriptedExchangeService>("HTX"),
                                                             {.tag = "HTX"});
        adapter = std::make_shared<RecordingHtxAdapter>();
        service->registerAdapter(adapter, OrderMarketType::futures);
    }

    static QVariantMap htxRow(QVariantMap fields)
    {
        fields.insert("accountKey", kKey);
        fields.insert("platform", "HTX");
        fields.insert("symbol", "BTC-USDT");
        fields.insert("productType", "USDT-M");
        return fields;
    }

    OrderResult drag(bool position, bool takeProfit, const QVariantMap &row, double price)
    {
        return runTask(
            TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*service, kKey, true, position, takeProfit, row, price));
    }

    inline static const QString kKey = QStringLiteral("id:1");
    std::shared_ptr<RecordingHtxAdapter> adapter;
};

const QVariantMap kMain{{"orderId", "M1"},     {"clientOrderId", "c-m1"},  {"type", "LIMIT"},
                        {"side", "BUY"},       {"positionSide", "long"},   {"price", 50000},
                        {"baseQty", 4},        {"takeProfitPrice", 55000}, {"stopLossPrice", 48000},
                        {"timeInForce", "ioc"}};

TEST_F(HtxTradeLineModifyTest, LinkedTpSlOrderIsReplacedAtTheNewTrigger)
{
    const QVariantMap main = htxRow(kMain);
    const QVariantMap linked = htxRow({{"orderId", "T1"},
                                       {"relatedOrderId", "M1"},
                                       {"isTpSl", true},
                                       {"side", "SELL"},
                                       {"positionSide", "long"},
                                       {"type", "TAKE_PROFIT_MARKET"},
                                       {"stopPrice", 60000},
                                       {"takeProfitPrice", 60000},
                                       {"baseQty", 4}});
    const QVariantMap unlinked = htxRow({{"orderId", "T2"},
                                         {"isTpSl", true},
                                         {"side", "SELL"},
                                         {"positionSide", "long"},
                                         {"type", "TAKE_PROFIT_MARKET"},
                                         {"stopPrice", 55000},
                                         {"takeProfitPrice", 55000},
                                         {"baseQty", 1}});
    service->futuresOpenOrders.set({main, unlinked, linked});

    const OrderResult result = drag(false, true, main, 56000);
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(adapter->log, QStringList({"cancel", "submit"}));
    const QVariantMap cancelled = adapter->cancelled.value(0);
    EXPECT_EQ(cancelled.value("orderId").toString(), QStringLiteral("T1")) << "the link wins over a nearer trigger";
    EXPECT_TRUE(cancelled.value("disableGroupedCancel").toBool());
    EXPECT_TRUE(cancelled.value("suppressTradeLineCancelOverride").toBool());
    EXPECT_EQ(cancelled.value("platform").toString(), QStringLiteral("HTX"));

    const OrderRequest &request = adapter->submitted.value(0, OrderRequest({}));
    EXPECT_EQ(request.type(), OrderTypeKind::marketStopLoss);
    EXPECT_EQ(request.side(), OrderSide::sell);
    EXPECT_EQ(request.quantity(), 4.0);
    EXPECT_EQ(request.triggerPrice(), 56000.0);
    EXPECT_TRUE(request.isReduceOnly());
    EXPECT_FALSE(request.price().has_value());
    EXPECT_FALSE(request.timeInForce().has_value());
    EXPECT_FALSE(request.clientOrderId().has_value());
    EXPECT_EQ(request.mode(), QStringLiteral("USDT-M"));
    EXPECT_EQ(request.extra().value("htxOrderKind").toString(), QStringLiteral("TPSL"));
    EXPECT_EQ(request.extra().value("tpsl_order_type").toString(), QStringLiteral("tp"));
    EXPECT_EQ(request.extra().value("algoOrderType").toString(), QStringLiteral("TAKE_PROFIT_MARKET"));
    EXPECT_TRUE(request.extra().value("htxQuantityInContract").toBool());
    EXPECT_EQ(request.extra().value("positionSide").toString(), QStringLiteral("long"));

    // The main order shows the new take-profit at once.
    const QList<QVariantMap> rows = service->futuresOpenOrders.value();
    const auto mainRow = std::find_if(rows.begin(), rows.end(),
                                      [](const QVariantMap &r) { return r.value("orderId") == "M1"; });
    ASSERT_NE(mainRow, rows.end());
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(*mainRow), 56000);
}

TEST_F(HtxTradeLineModifyTest, OpenOrderWithoutItsOwnTpSlOrderIsPlacedAgainWithTheNewLegs)
{
    const QVariantMap main = htxRow(kMain);
    // Two linked take-profits near the reference: ambiguous, so the main order is replaced.
    const auto tp = [](const char *id) {
        return htxRow({{"orderId", id},
                       {"relatedOrderId", "M1"},
                       {"isTpSl", true},
                       {"side", "SELL"},
                       {"positionSide", "long"},
                       {"stopPrice", 55000},
                       {"takeProfitPrice", 55000}});
    };
    service->futuresOpenOrders.set({main, tp("T1"), tp("T2")});

    const OrderResult result = drag(false, true, main, 57000);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(adapter->log, QStringList({"cancel", "submit"}));
    EXPECT_EQ(adapter->cancelled.value(0).value("orderId").toString(), QStringLiteral("M1"));
    EXPECT_FALSE(adapter->cancelled.value(0).value("disableGroupedCancel").toBool());
    const OrderRequest &request = adapter->submitted.value(0, OrderRequest({}));
    EXPECT_EQ(request.type(), OrderTypeKind::limit);
    EXPECT_EQ(request.price(), 50000.0);
    EXPECT_EQ(request.quantity(), 4.0);
    EXPECT_EQ(request.timeInForce(), QStringLiteral("IOC"));
    EXPECT_FALSE(request.isReduceOnly());
    EXPECT_FALSE(request.triggerPrice().has_value());
    EXPECT_EQ(request.extra().value("tp_trigger_price").toDouble(), 57000.0);
    EXPECT_EQ(request.extra().value("sl_trigger_price").toDouble(), 48000.0);
    EXPECT_EQ(request.extra().value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_FALSE(request.extra().contains("htxOrderKind"));

    const QList<QVariantMap> rows = service->futuresOpenOrders.value();
    const auto replacement = std::find_if(rows.begin(), rows.end(), [](const QVariantMap &r) {
        return r.value("orderId") == "1234567890123456789";
    });
    ASSERT_NE(replacement, rows.end());
    EXPECT_EQ(replacement->value("clientOrderId").toString(), QStringLiteral("77"));
    EXPECT_TRUE(replacement->value("htxHasTpSl").toBool());
    EXPECT_EQ(replacement->value("is_tpsl").toInt(), 1);
    EXPECT_EQ(replacement->value("status").toString(), QStringLiteral("SUBMITTED"));
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(*replacement), 57000);
    EXPECT_GT(service->lastWsOpenOrderUpdateAtMs(kKey), 0);
}

// A conditional order keeps its trigger and goes the trigger path again; it
// never comes back as a working limit order.
TEST_F(HtxTradeLineModifyTest, ConditionalOrderStaysConditionalWhenPlacedAgain)
{
    struct Case {
        const char *name;
        QVariantMap row;
        OrderTypeKind kind;
        std::optional<double> price;
    };
    const QList<Case> cases{
        {"limit trigger", {{"type", "STOP_LIMIT"}, {"price", 51000}}, OrderTypeKind::limitStopLoss, 51000.0},
        {"market trigger without a price",
         {{"type", "STOP_MARKET"}, {"price", 0}},
         OrderTypeKind::marketStopLoss,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        adapter->submitted.clear();
        QVariantMap row = htxRow({{"orderId", "S1"},
                                  {"side", "SELL"},
                                  {"positionSide", "long"},
                                  {"stopPrice", 50500},
                                  {"baseQty", 2},
                                  {"algoOrderType", "STOP_MARKET"},
                                  {"stopLossPrice", 49000}});
        row.insert(c.row);
        service->futuresOpenOrders.set({row});
        const OrderResult result = drag(false, false, row, 48500);
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        const OrderRequest &request = adapter->submitted.value(0, OrderRequest({}));
        EXPECT_EQ(request.type(), c.kind);
        EXPECT_EQ(request.triggerPrice(), 50500.0);
        EXPECT_EQ(request.price(), c.price);
        EXPECT_FALSE(request.isReduceOnly());
        EXPECT_EQ(request.extra().value("htxOrderKind").toString(), QStringLiteral("TRIGGER"));
        EXPECT_EQ(request.extra().value("algoOrderType").toString(), QStringLiteral("STOP_MARKET"));
        EXPECT_EQ(request.extra().value("sl_trigger_price").toDouble(), 48500.0);
    }
}

TEST_F(HtxTradeLineModifyTest, PositionLegsReplaceTheirTpSlOrderOnTheRightSide)
{
    struct Case {
        const char *name;
        QVariantMap position;
        OrderSide side;
    };
    // The order has no side and no quantity: both come from the position,
    // a short one counting like a long.
    const QList<Case> cases{
        {"long", {{"side", "BUY"}, {"qty", 3}, {"positionSide", "long"}}, OrderSide::sell},
        {"short with a negative quantity", {{"side", "SELL"}, {"qty", -3}, {"positionSide", "short"}}, OrderSide::buy},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        adapter->submitted.clear();
        QVariantMap position = htxRow(c.position);
        position.insert("stopLossPrice", 40000);
        const QVariantMap stop = htxRow({{"orderId", "SL1"},
                                         {"reduceOnly", true},
                                         {"stopLossPrice", 40000},
                                         {"stopPrice", 40000},
                                         {"positionSide", c.position.value("positionSide")}});
        service->futuresOpenOrders.set({stop});
        service->futuresPositions.set({position});
        const OrderResult result = drag(true, false, position, 41000);
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        const OrderRequest &request = adapter->submitted.value(0, OrderRequest({}));
        EXPECT_EQ(request.side(), c.side);
        EXPECT_EQ(request.quantity(), 3.0);
        EXPECT_EQ(request.extra().value("tpsl_order_type").toString(), QStringLiteral("sl"));
        // The position shows the new stop-loss until the new order is reported.
        EXPECT_EQ(RowReaders::toDouble(service->futuresPositions.value().value(0).value("slTriggerPx")), 41000);
    }

    // No TP/SL order of the dragged kind: nothing is created.
    adapter->log.clear();
    service->futuresOpenOrders.set({});
    EXPECT_EQ(drag(true, true, htxRow({{"side", "BUY"}, {"qty", 3}}), 60000).code(),
              QStringLiteral("htx-position-tpsl-target-missing"));
    EXPECT_TRUE(adapter->log.isEmpty());
}

TEST_F(HtxTradeLineModifyTest, EveryCheckRunsBeforeTheCancel)
{
    struct Case {
        const char *name;
        bool position;
        QVariantMap row;
        const char *code;
    };
    const QList<Case> cases{
        {"TP/SL order without quantity",
         false,
         {{"orderId", "T"}, {"isTpSl", true}, {"stopPrice", 1}},
         "htx-tpsl-qty-invalid"},
        {"limit TP/SL order without price",
         false,
         {{"orderId", "T"}, {"isTpSl", true}, {"type", "TAKE_PROFIT_LIMIT"}, {"baseQty", 1}, {"stopPrice", 1}},
         "htx-tpsl-order-price-missing"},
        {"open order without quantity",
         false,
         {{"orderId", "M"}, {"type", "LIMIT"}, {"price", 100}},
         "htx-open-order-tpsl-qty-invalid"},
        {"limit open order without price",
         false,
         {{"orderId", "M"}, {"type", "LIMIT"}, {"qty", 1}},
         "htx-open-order-tpsl-price-missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag(c.position, true, htxRow(c.row), 120).code(), QLatin1String(c.code));
    }
    EXPECT_TRUE(adapter->log.isEmpty());

    // A refused cancel is the answer; nothing is placed.
    adapter->cancelReply = {{"success", false}, {"message", "busy"}};
    const OrderResult refused = drag(false, true, htxRow(kMain), 57000);
    EXPECT_EQ(refused.code(), QStringLiteral("cancel-failed"));
    EXPECT_EQ(adapter->log, QStringList({"cancel"}));
}

TEST_F(HtxTradeLineModifyTest, ReplacementWithoutNewIdsKeepsTheOldOnes)
{
    adapter->submitReply = OrderResult::ok(QStringLiteral("HTX"), QVariantMap{{"status", "ok"}}, QStringLiteral("x"));
    const QVariantMap main = htxRow(kMain);
    service->futuresOpenOrders.set({main});
    ASSERT_TRUE(drag(false, false, main, 47000).success);
    const QList<QVariantMap> rows = service->futuresOpenOrders.value();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("orderId").toString(), QStringLiteral("M1"));
    EXPECT_EQ(rows[0].value("status").toString(), QStringLiteral("SUBMITTED"));
    EXPECT_EQ(OrderRowPrices::inlineStopLossPrice(rows[0]), 47000);
}

} // namespace
