// Binance spot trigger orders moved by cancel and resubmit: the slot that a
// replacement with new ids shares with its old order (the trade lines' own
// group key), the folding of one slot's rows, the preserved row while the
// replacement runs (and through an empty snapshot), its restore, and the search for a newer order after
// Binance answers "unknown order".
#include "core/exchange_kit/row_readers.h"
#include "core/trading/trade_line_rule_support.h"
#include "exchanges/binance/orders/binance_order_policy.h"
#include "exchanges/binance/orders/binance_spot_trigger_resubmit.h"
#include "exchanges/binance/orders/binance_spot_trigger_rows.h"
#include "tests/integration/orders/trade_line_modify_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using namespace trade_line_test;
using Row = QVariantMap;
using Rows = QList<QVariantMap>;

Row with(Row row, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

double num(const Row &row, const char *key)
{
    return RowReaders::toDouble(row.value(QLatin1String(key)));
}

const Row kSlot{{"platform", "Binance"},     {"symbol", "BTCUSDT"}, {"side", "SELL"},
                {"type", "STOP_LOSS_LIMIT"}, {"qty", 0.01},         {"price", 59000.0}};

TEST(BinanceSpotTriggerSlotTest, TheSlotTokenIsTheTradeLinesGroupKeyWithoutItsPrefix)
{
    EXPECT_EQ(BinanceSpotTriggerRows::logicalSlotToken(kSlot),
              QStringLiteral(
                  "binance-spot-trigger-slot:BTCUSDT:SELL:STOP_LOSS_LIMIT:0.010000000000:59000.000000000000"));
    struct Case {
        const char *name;
        Row row;
        const char *token; // "" for no slot
    };
    const QList<Case> cases{
        {"quantity as text", with(kSlot, {{"qty", "0.5"}}),
         "binance-spot-trigger-slot:BTCUSDT:SELL:STOP_LOSS_LIMIT:0.500000000000:59000.000000000000"},
        {"unreadable base quantity falls to the next key", with(kSlot, {{"baseQty", "abc"}, {"qty", 2}}),
         "binance-spot-trigger-slot:BTCUSDT:SELL:STOP_LOSS_LIMIT:2.000000000000:59000.000000000000"},
        {"plan row without type or quantity",
         Row{{"platform", "binance"}, {"rawSymbol", "btc-usdt"}, {"isPlan", true}, {"triggerPrice", 5}},
         "binance-spot-trigger-slot:BTCUSDT::TRIGGER:0:0"},
        {"order-list member", with(kSlot, {{"binanceSpotOrderList", true}}), ""},
        {"other exchange", with(kSlot, {{"platform", "OKX"}}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString token = BinanceSpotTriggerRows::logicalSlotToken(c.row);
        EXPECT_EQ(token, QLatin1String(c.token));
        // The trade lines key the same order by the same slot.
        EXPECT_EQ(TradeLineRuleSupport::resolveSpotTriggerSlotGroupKey(c.row),
                  token.isEmpty() ? QString() : QStringLiteral("group:") + token);
    }
    // A line's group key meets the row through the bare slot.
    const QString groupKey = TradeLineRuleSupport::resolveSpotTriggerSlotGroupKey(kSlot);
    EXPECT_TRUE(
        BinanceSpotTriggerRows::isSameTradeLineSlot(with(kSlot, {{"orderId", "9"}}),
                                                    BinanceSpotTriggerRows::identityTokens(Row{{"groupKey", groupKey}}),
                                                    QStringLiteral("BTCUSDT")));

    const Row limitAlgo{{"type", "LIMIT"}, {"stopPrice", 100}, {"isAlgo", true}};
    EXPECT_TRUE(BinanceSpotTriggerRows::isTriggerTradeLineRow(limitAlgo));
    EXPECT_FALSE(BinanceSpotTriggerRows::isTriggerTradeLineRow(Row{{"type", "LIMIT"}, {"stopPrice", 100}}));
}

TEST(BinanceSpotTriggerSlotTest, ServerIdentitiesAndWinnerScores)
{
    const Row ids1a{{"orderId", "1"}, {"clientOrderId", "a"}};
    const Row ids1{{"orderId", 1}};
    EXPECT_TRUE(BinanceSpotTriggerRows::hasDifferentServerIdentity(ids1a, ids1)); // not equal, though sharing "1"
    EXPECT_TRUE(BinanceSpotTriggerRows::sharesAnyServerIdentity(ids1a, ids1));
    EXPECT_FALSE(BinanceSpotTriggerRows::hasDifferentServerIdentity(ids1a, Row{{"groupKey", "g"}}));
    EXPECT_FALSE(BinanceSpotTriggerRows::sharesAnyServerIdentity(Row{}, Row{}));

    const Row reference = with(kSlot, {{"orderId", "2"}});
    EXPECT_EQ(BinanceSpotTriggerRows::winnerScore(with(kSlot, {{"orderId", "2"}, {"__localOptimisticAmend", true}}),
                                                  reference),
              1'000'000 + 500'000 + 100'000);
    // A placeholder of other ids loses ground; every epoch time counts the same.
    EXPECT_EQ(BinanceSpotTriggerRows::winnerScore(
                  with(kSlot, {{"orderId", "1"}, {"__preserveDuringTradeLineResubmit", true}, {"time", 5}}), reference),
              -250'000 + 100'000 + 5);
    EXPECT_EQ(BinanceSpotTriggerRows::winnerScore(with(kSlot, {{"orderId", "3"}, {"time", qint64(1'700'000'000'000)}}),
                                                  Row{{"orderId", "4"}}),
              999'999);
    EXPECT_EQ(BinanceSpotTriggerRows::mainTradeLineGroupKey(Row{{"orderId", 7}, {"clientOrderId", " "}, {"algoId", 3}}),
              QStringLiteral("3"));
}

TEST(BinanceSpotTriggerSlotTest, CollapseKeepsTheBestRowOfTheSlot)
{
    const Row oldRow = with(kSlot, {{"orderId", "1"}, {"clientOrderId", "c1"}, {"groupKey", "g"}});
    const Row newRow = with(kSlot, {{"orderId", "2"}, {"clientOrderId", "c2"}, {"groupKey", "g"}});
    const Row optimistic = with(newRow, {{"__localOptimisticAmend", true}, {"time", 599'999}, {"n", "optimistic"}});
    const Row stream = with(newRow, {{"time", 599'999}, {"n", "stream"}});
    const Row preserved = with(oldRow, {{"__preserveDuringTradeLineResubmit", true}, {"time", 849'999}, {"n", "old"}});
    const Row other{{"platform", "Binance"},
                    {"symbol", "ETHUSDT"},
                    {"type", "LIMIT"},
                    {"orderId", "9"},
                    {"n", "other"}};

    const auto names = [](const std::optional<Rows> &rows) {
        QStringList list;
        for (const Row &row : rows.value_or(Rows{}))
            list << row.value("n").toString();
        return list;
    };
    EXPECT_EQ(names(BinanceSpotTriggerRows::collapseSlot({stream, other, preserved, optimistic}, newRow, oldRow, "g")),
              (QStringList{"other", "optimistic"}));
    // One row of the slot: nothing to fold.
    EXPECT_FALSE(BinanceSpotTriggerRows::collapseSlot({stream, other}, newRow, oldRow, "g"));
    // Equal scores keep the earlier row.
    const Row first = with(newRow, {{"time", qint64(1'700'000'000'000)}, {"n", "first"}});
    const Row second = with(newRow, {{"time", qint64(1'700'000'000'500)}, {"n", "second"}});
    EXPECT_EQ(names(BinanceSpotTriggerRows::collapseSlot({first, second}, newRow, oldRow, "g")),
              (QStringList{"first"}));
}

// ---- Through the order service ----

class BinanceSpotTriggerResubmitTest : public LimitModifyFixture {
protected:
    void SetUp() override
    {
        LimitModifyFixture::SetUp();
        key = addAccount("1", "Binance");
        old = with(kSlot, {{"accountKey", key},
                           {"orderId", "100"},
                           {"clientOrderId", "old-c"},
                           {"price", 48900.0},
                           {"stopPrice", 49000.0},
                           {"time", clock->nowMs() - 1000}});
        service->spotOpenOrders.set({old});
    }

    template <class T>
    struct Running {
        std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
        bool done() const { return result->has_value(); }
    };
    Running<OrderResult> start(double price)
    {
        Running<OrderResult> running;
        [](QCoro::Task<OrderResult> task, std::shared_ptr<std::optional<OrderResult>> slot) -> QCoro::Task<> {
            *slot = co_await std::move(task);
        }(TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(*service, key, false, old, price), running.result);
        return running;
    }
    // Lets the next wait of the clock pass; false when the drag ended without one.
    bool passNextWait(const Running<OrderResult> &running)
    {
        testing_support::waitUntil([&] { return running.done() || clock->pendingCount() > 0; },
                                   std::chrono::seconds(5));
        if (clock->pendingCount() == 0)
            return false;
        clock->advance(std::chrono::milliseconds(clock->sleeps().back()));
        return true;
    }
    OrderResult finish(const Running<OrderResult> &running)
    {
        while (!running.done())
            if (!passNextWait(running) && !running.done())
                throw std::runtime_error("drag did not finish");
        return **running.result;
    }

    Rows slotRows() const { return service->currentAccountOrders(OrderListKind::spotOpenOrders, key); }

    QString key;
    Row old;
};

TEST_F(BinanceSpotTriggerResubmitTest, ThePreservedRowStandsDuringTheCancelAndIsRestoredWhenItIsRefused)
{
    Rows duringCancel;
    spot->duringCancel = [&] { duringCancel = slotRows(); };
    spot->cancels.append(
        refusedCancel("Binance error: -1021 Timestamp for this request is outside of the recvWindow."));

    const OrderResult result = testing_support::runTask(
        TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(*service, key, false, old, 50000));

    ASSERT_EQ(duringCancel.size(), 1);
    const Row preserved = duringCancel.first();
    EXPECT_EQ(preserved.value("orderId").toString(), QStringLiteral("100"));
    EXPECT_EQ(num(preserved, "triggerPrice"), 50000.0);
    EXPECT_EQ(num(preserved, "explicitTriggerPrice"), 50000.0);
    EXPECT_EQ(num(preserved, "price"), 48900.0);
    EXPECT_EQ(preserved.value("groupKey").toString(), QStringLiteral("old-c"));
    EXPECT_TRUE(preserved.value("__preserveDuringTradeLineResubmit").toBool());
    EXPECT_TRUE(preserved.value("__localOptimisticAmend").toBool());
    const Row cancelled = spot->cancelled.first();
    for (const char *marker :
         {"suppressTradeLineCancelOverride", "preserveOpenOrderDuringTradeLineResubmit", "suppressSpotSnapshotRefresh"})
        EXPECT_TRUE(cancelled.value(QLatin1String(marker)).toBool()) << marker;
    EXPECT_FALSE(cancelled.contains("disableGroupedCancel"));

    EXPECT_EQ(result.code(), QStringLiteral("cancel-spot-failed"));
    EXPECT_TRUE(spot->submitted.isEmpty());
    EXPECT_TRUE(clock->sleeps().empty()); // no unknown-order search
    ASSERT_EQ(slotRows().size(), 1);
    const Row restored = slotRows().first();
    for (const char *price : {"stopPrice", "triggerPrice", "explicitTriggerPrice"})
        EXPECT_EQ(num(restored, price), 49000.0) << price;
    EXPECT_FALSE(restored.value("__preserveDuringTradeLineResubmit").toBool());
    EXPECT_FALSE(restored.value("__localOptimisticAmend").toBool());
    EXPECT_EQ(fetches("spotOpenOrders"), 0);
}

TEST_F(BinanceSpotTriggerResubmitTest, AReplacementLeavesOneRowForTheSlotUnderTheNewIds)
{
    // Another account's order of the same slot is never folded in.
    const Row otherAccount = with(old, {{"accountKey", "id:2"}, {"orderId", "900"}, {"clientOrderId", "other"}});
    service->spotOpenOrders.set({old, otherAccount});
    spot->placements.append(OrderResult::ok("Binance", QVariantMap{{"orderId", 200}, {"clientOrderId", "new-c"}}));

    ASSERT_TRUE(testing_support::runTask(
                    TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(*service, key, false, old, 50000))
                    .success);

    ASSERT_EQ(spot->submitted.size(), 1);
    const OrderRequest sent = spot->submitted.first();
    EXPECT_EQ(sent.type(), OrderTypeKind::limitStopLoss);
    EXPECT_EQ(sent.price(), 48900.0);
    EXPECT_EQ(sent.triggerPrice(), 50000.0);
    EXPECT_EQ(sent.extra().value("algoOrderType").toString(), QStringLiteral("STOP_LOSS_LIMIT"));
    EXPECT_EQ(sent.extra().value("preserveTradeLineGroupKey").toString(), QStringLiteral("old-c"));
    EXPECT_TRUE(sent.extra().value("skipOptimisticOpenOrderSubmit").toBool());

    ASSERT_EQ(slotRows().size(), 1);
    const Row row = slotRows().first();
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("200"));
    EXPECT_EQ(row.value("clientOrderId").toString(), QStringLiteral("new-c"));
    EXPECT_EQ(num(row, "triggerPrice"), 50000.0);
    EXPECT_TRUE(row.value("__localOptimisticAmend").toBool());
    EXPECT_FALSE(row.value("__preserveDuringTradeLineResubmit").toBool());
    EXPECT_EQ(service->currentAccountOrders(OrderListKind::spotOpenOrders, "id:2"), Rows{otherAccount});
}

TEST_F(BinanceSpotTriggerResubmitTest, ARefusedPlacementPutsTheOriginalBackAndAnUnknownOneIsNeverPlacedAgain)
{
    // Refused after the cancel: the original goes back at its own trigger and
    // price, and the answer says both.
    spot->placements.append(OrderResult::fail("rejected", "Binance", "order-rejected"));
    spot->placements.append(OrderResult::ok("Binance", QVariantMap{{"orderId", 300}, {"clientOrderId", "back-c"}}));
    const OrderResult refused = testing_support::runTask(
        TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(*service, key, false, old, 50000));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.code(), QStringLiteral("move-refused-original-restored"));
    EXPECT_TRUE(refused.message.value_or(QString()).contains(QStringLiteral("rejected")));
    ASSERT_EQ(spot->submitted.size(), 2);
    EXPECT_EQ(spot->submitted[1].triggerPrice(), 49000.0);
    EXPECT_EQ(spot->submitted[1].price(), 48900.0);
    EXPECT_EQ(spot->submitted[1].side(), spot->submitted[0].side());
    EXPECT_DOUBLE_EQ(spot->submitted[1].quantity(), spot->submitted[0].quantity());
    ASSERT_EQ(slotRows().size(), 1);
    EXPECT_EQ(slotRows().first().value("orderId").toString(), QStringLiteral("300"));
    EXPECT_EQ(num(slotRows().first(), "triggerPrice"), 49000.0);
    // The lists are read back after it.
    EXPECT_TRUE(testing_support::waitUntil([&] { return fetches("spotOpenOrders") > 0; }, std::chrono::seconds(2)));
    testing_support::waitUntil([&] { return service->refresher().runningRefreshCount() == 0; },
                               std::chrono::seconds(2));
    clock->advance(std::chrono::seconds(30)); // past the pause between two refreshes of an account

    service->spotOpenOrders.set({old});
    const int fetchesBefore = fetches("spotOpenOrders");
    spot->placements.append(OrderResult::fail("no answer", "Binance", OrderResult::outcomeUnknownCode(),
                                              QVariantMap{{"clientOrderId", "x1"}}));
    const OrderResult unknown = testing_support::runTask(
        TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(*service, key, false, old, 50000));
    EXPECT_TRUE(unknown.isOutcomeUnknown());
    EXPECT_EQ(spot->submitted.size(), 3);
    EXPECT_TRUE(slotRows().isEmpty());
    // The lists are fetched so the replacement shows if it was placed.
    EXPECT_TRUE(
        testing_support::waitUntil([&] { return fetches("spotOpenOrders") > fetchesBefore; }, std::chrono::seconds(2)));
}

TEST(BinanceSpotTriggerSlotTest, FreshPlaceholdersAndOptimisticOrderListsOutliveAnEmptySnapshot)
{
    const qint64 now = 1'000'000;
    const Row placeholder{{"__preserveDuringTradeLineResubmit", true}, {"updateTime", now - 19'999}};
    EXPECT_TRUE(BinanceOrderPolicy::isFreshResubmitPlaceholder(placeholder, now));
    EXPECT_FALSE(BinanceOrderPolicy::isFreshResubmitPlaceholder(Row{{"__preserveDuringTradeLineResubmit", true}}, now));
    EXPECT_FALSE(BinanceOrderPolicy::isFreshResubmitPlaceholder(Row{{"__preserveDuringTradeLineResubmit", true},
                                                                    {"updateTime", now - 20'000}},
                                                                now));

    const Row list{{"platform", "BINANCE"},
                   {"__localOptimisticSubmit", true},
                   {"groupKey", "binance:spot:list:1"},
                   {"updateTime", now - 1}};
    EXPECT_TRUE(BinanceOrderPolicy::isFreshOptimisticOrderList(list, now));
    Row notList = list;
    notList.remove("groupKey");
    EXPECT_FALSE(BinanceOrderPolicy::isFreshOptimisticOrderList(notList, now));
    notList.insert("orderListId", -1); // Binance's value for an order outside any list
    EXPECT_FALSE(BinanceOrderPolicy::isFreshOptimisticOrderList(notList, now));
    notList.insert("orderListId", 12);
    EXPECT_TRUE(BinanceOrderPolicy::isFreshOptimisticOrderList(notList, now));
}

TEST(BinanceSpotTriggerRetryTest, RecognisesUnknownOrdersAndNearPrices)
{
    EXPECT_TRUE(BinanceSpotTriggerResubmit::isUnknownOrderCancelFailure(
        OrderResult::fail("Binance error: UNKNOWN ORDER SENT.", "Binance", "cancel-spot-failed")));
    EXPECT_TRUE(BinanceSpotTriggerResubmit::isUnknownOrderCancelFailure(
        OrderResult::fail("Cancel failed", "Binance", "cancel-spot-failed", QVariantMap{{"code", -2011}})));
    EXPECT_FALSE(BinanceSpotTriggerResubmit::isUnknownOrderCancelFailure(
        OrderResult::fail("Binance error: -1021 Timestamp outside", "Binance", "cancel-spot-failed")));
    EXPECT_TRUE(BinanceSpotTriggerResubmit::isRetryPriceNear(50000.04, 50000));
    EXPECT_FALSE(BinanceSpotTriggerResubmit::isRetryPriceNear(50000.06, 50000));

    // A stop-market order's preserved row carries no order price.
    TradeLineLimitModifyContext stopMarket;
    stopMarket.accountKey = QStringLiteral("id:1");
    stopMarket.platform = QStringLiteral("Binance");
    stopMarket.typeKind = OrderTypeKind::marketStopLoss;
    stopMarket.row = with(kSlot, {{"type", "STOP_LOSS"}, {"orderId", "5"}, {"stopPrice", 10.0}});
    const Row preserved = BinanceSpotTriggerResubmit::preserveRow(stopMarket, true, 11.0, 1000);
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        EXPECT_EQ(num(preserved, key), 0.0) << key;
    EXPECT_EQ(num(preserved, "stopPrice"), 11.0);
    EXPECT_EQ(preserved.value("groupKey").toString(), QStringLiteral("5"));
    EXPECT_EQ(preserved.value("updateTime").toLongLong(), 1000);

    EXPECT_EQ(BinanceSpotTriggerResubmit::normalizeRetryOrderIdentity(
                  Row{{"orderId", " "}, {"ordId", 5}, {"clOrdId", "c"}}),
              (Row{{"orderId", 5}, {"ordId", 5}, {"clientOrderId", "c"}, {"clOrdId", "c"}}));
}

TEST_F(BinanceSpotTriggerResubmitTest, AfterUnknownOrderANewerOrderAtTheTargetCountsAsDone)
{
    spot->cancels.append(refusedCancel("Binance error: -2011 Unknown order sent."));
    const Running<OrderResult> running = start(50000);
    ASSERT_TRUE(passNextWait(running));
    ASSERT_TRUE(passNextWait(running));
    // The newer order of the slot shows up before the third look.
    const Row newer = with(old, {{"orderId", "300"}, {"clientOrderId", "new-c"}, {"stopPrice", 50000.04}});
    service->spotOpenOrders.set(service->spotOpenOrders.value() + Rows{newer});
    const OrderResult result = finish(running);

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("binance-spot-trigger-already-updated"));
    EXPECT_FALSE(result.message.has_value());
    EXPECT_EQ(result.raw->value("__localNewPrice").toDouble(), 50000.0);
    EXPECT_EQ(clock->sleeps(), (std::vector<qint64>{200, 200, 200}));
    EXPECT_EQ(spot->cancelled.size(), 1);
    EXPECT_TRUE(spot->submitted.isEmpty());
}

TEST_F(BinanceSpotTriggerResubmitTest, AfterUnknownOrderANewerOrderElsewhereIsMovedOnceWithoutAnotherSearch)
{
    const Row newer = with(old,
                           {{"orderId", ""}, {"ordId", "300"}, {"clientOrderId", "new-c"}, {"stopPrice", 50000.06}});
    service->spotOpenOrders.set({old, newer});
    spot->cancels.append(refusedCancel("Binance error: -2011 Unknown order sent."));
    spot->cancels.append(refusedCancel("Binance error: -2011 Unknown order sent."));

    const OrderResult result = finish(start(50000));

    EXPECT_EQ(result.code(), QStringLiteral("cancel-spot-failed"));
    EXPECT_EQ(clock->sleeps(), (std::vector<qint64>{200})); // found at the first look; no second search
    ASSERT_EQ(spot->cancelled.size(), 2);
    EXPECT_EQ(spot->cancelled[1].value("orderId").toString(), QStringLiteral("300"));
    EXPECT_TRUE(spot->submitted.isEmpty());

    // Accepted this time: the replacement goes out at the target.
    spot->cancelled.clear();
    clock->advance(std::chrono::seconds(1));
    spot->cancels = {refusedCancel("Binance error: -2011 Unknown order sent."), {{"success", true}}};
    service->spotOpenOrders.set({old, newer});
    ASSERT_TRUE(finish(start(50000)).success);
    ASSERT_EQ(spot->submitted.size(), 1);
    EXPECT_EQ(spot->submitted.first().triggerPrice(), 50000.0);
    EXPECT_EQ(spot->cancelled[1].value("orderId").toString(), QStringLiteral("300"));
}

TEST_F(BinanceSpotTriggerResubmitTest, AfterUnknownOrderWithoutANewerOrderTheRowIsRestored)
{
    spot->cancels.append(refusedCancel("Binance error: -2011 Unknown order sent."));

    const OrderResult result = finish(start(50000));

    EXPECT_EQ(result.code(), QStringLiteral("cancel-spot-failed"));
    EXPECT_EQ(clock->sleeps(), (std::vector<qint64>{200, 200, 200, 350, 350, 350, 350, 350}));
    EXPECT_TRUE(spot->submitted.isEmpty());
    ASSERT_EQ(slotRows().size(), 1);
    EXPECT_EQ(num(slotRows().first(), "triggerPrice"), 49000.0);
    EXPECT_FALSE(slotRows().first().value("__preserveDuringTradeLineResubmit").toBool());
}

} // namespace
