#include "tests/core/orders/order_test_support.h"
#include "tests/support/debug_capture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Row = QVariantMap;
using Rows = QList<QVariantMap>;

Row row(const QString &accountKey, const QString &id, qint64 time, const Row &extra = {})
{
    Row result{{"accountKey", accountKey},
               {"platform", "Binance"},
               {"symbol", "BTCUSDT"},
               {"orderId", id},
               {"updateTime", time}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QStringList ids(const Rows &rows)
{
    QStringList result;
    for (const Row &r : rows)
        result << r.value("orderId").toString();
    return result;
}

class OrderListReplacementTest : public OrderServiceFixture {};

TEST_F(OrderListReplacementTest, ReplacesOneAccountAndKeepsOthersInOrder)
{
    service->futuresPositions.set({row("B", "b1", 300), row("A", "a1", 200), row("B", "b2", 100)});
    int notifications = 0;
    const Subscription subscription = service->futuresPositions.listen([&](const Rows &) { ++notifications; });

    service->replaceByAccount(OrderListKind::futuresPositions, QStringLiteral("A"), {});
    EXPECT_EQ(ids(service->futuresPositions.value()), (QStringList{"b1", "b2"}));
    EXPECT_EQ(notifications, 1);

    service->replaceByAccount(OrderListKind::futuresPositions, QStringLiteral("A"),
                              {row("A", "a2", 100), row("A", "a3", 400)});
    // Newest first; the other account's row of equal time stays ahead.
    EXPECT_EQ(ids(service->futuresPositions.value()), (QStringList{"a3", "b1", "b2", "a2"}));
}

TEST_F(OrderListReplacementTest, EmptyAccountKeyNeverDropsOtherAccountsRows)
{
    Row unowned = row(QString(), "u1", 50);
    unowned.remove("accountKey");
    service->spotOrderHistory.set({row("A", "a1", 200), unowned, row("B", "b1", 100)});
    service->replaceByAccount(OrderListKind::spotOrderHistory, QString(), {row(QString(), "u2", 150)});
    EXPECT_EQ(ids(service->spotOrderHistory.value()), (QStringList{"a1", "u2", "b1"}));
}

TEST_F(OrderListReplacementTest, DedupesOpenOrdersByList)
{
    const Row okxA{{"accountKey", "A"}, {"platform", "OKX"}, {"symbol", "BTCUSDT"}, {"ordId", "1"}, {"uTime", 5}};
    const Row okxB{{"accountKey", "A"},
                   {"platform", "OKX"},
                   {"symbol", "BTC-USDT-SWAP"},
                   {"orderId", "1"},
                   {"uTime", 5}};
    service->replaceByAccount(OrderListKind::futuresOpenOrders, QStringLiteral("A"), {okxA, okxB});
    EXPECT_EQ(service->futuresOpenOrders.value().size(), 1);
    service->replaceByAccount(OrderListKind::futuresOrderHistory, QStringLiteral("A"), {okxA, okxB});
    EXPECT_EQ(service->futuresOrderHistory.value().size(), 2);
}

TEST_F(OrderListReplacementTest, DropsRecentlyCancelledOpenOrders)
{
    const Row order = row("A", "1", 10, {{"side", "BUY"}, {"type", "LIMIT"}});
    service->recentMarks().rememberRecentLocalOpenOrderCancel(QStringLiteral("A"), order);
    clock->advance(10s);
    service->replaceByAccount(OrderListKind::spotOpenOrders, QStringLiteral("A"), {order});
    EXPECT_TRUE(service->spotOpenOrders.value().isEmpty());
    clock->advance(5s);
    service->replaceByAccount(OrderListKind::spotOpenOrders, QStringLiteral("A"), {order});
    EXPECT_EQ(service->spotOpenOrders.value().size(), 1);
}

TEST_F(OrderListReplacementTest, EmptySpotSnapshotKeepsFreshOptimisticOrderLists)
{
    DebugCapture debug;
    const qint64 now = clock->nowMs();
    const Row optimistic =
        row("A", "list", now,
            {{"__localOptimisticSubmit", true}, {"__localOptimisticSubmitAt", now}, {"orderListId", "7"}});
    service->spotOpenOrders.set({optimistic});
    service->spotOrderHistory.set({optimistic});

    clock->advance(5s);
    service->replaceByAccount(OrderListKind::spotOpenOrders, QStringLiteral("A"), {});
    EXPECT_EQ(service->spotOpenOrders.value().size(), 1);
    EXPECT_TRUE(debug.contains(QStringLiteral("[OrderService][spot][preserve-empty] accountKey=A kept=1")));
    service->replaceByAccount(OrderListKind::spotOrderHistory, QStringLiteral("A"), {});
    EXPECT_TRUE(service->spotOrderHistory.value().isEmpty());

    clock->advance(20s);
    service->replaceByAccount(OrderListKind::spotOpenOrders, QStringLiteral("A"), {});
    EXPECT_TRUE(service->spotOpenOrders.value().isEmpty());
}

TEST_F(OrderListReplacementTest, MergeSnapshotIntoStreamFedOpenOrders)
{
    const Row streamed = row("A", "1", 10, {{"price", 100}, {"__localOptimisticAmend", true}});
    const Row onlyLocal = row("A", "2", 20);
    service->futuresOpenOrders.set({streamed, onlyLocal, row("B", "9", 5)});

    service->mergeRecentWsOpenOrdersByAccount(OrderListKind::futuresOpenOrders, QStringLiteral("A"),
                                              {row("A", "1", 30, {{"price", 101}}), row("A", "3", 15)});
    const Rows rows = service->futuresOpenOrders.value();
    EXPECT_EQ(ids(rows), (QStringList{"1", "2", "3", "9"}));
    EXPECT_EQ(rows[0].value("price").toInt(), 101);
    EXPECT_FALSE(rows[0].contains("__localOptimisticAmend"));
}

// The empty key merges rows of no account only; other accounts' rows are
// never copied next to themselves.
TEST_F(OrderListReplacementTest, MergeWithTheEmptyKeyNeverDuplicatesOtherAccounts)
{
    service->futuresOpenOrders.set({row("A", "1", 100), row("B", "2", 50)});
    service->mergeRecentWsOpenOrdersByAccount(OrderListKind::futuresOpenOrders, QString(), {row(QString(), "3", 300)});
    EXPECT_EQ(ids(service->futuresOpenOrders.value()), (QStringList{"3", "1", "2"}));
    service->mergeRecentWsOpenOrdersByAccount(OrderListKind::futuresOpenOrders, QString(),
                                              {row(QString(), "3", 300), row(QString(), "4", 10)});
    EXPECT_EQ(ids(service->futuresOpenOrders.value()), (QStringList{"3", "1", "2", "4"}));
}

TEST_F(OrderListReplacementTest, MergeOkxAlgoRowWithoutIdsUpdatesItsGroup)
{
    const Row held{{"accountKey", "A"}, {"platform", "OKX"}, {"symbol", "BTC-USDT-SWAP"},
                   {"algoId", "5"},     {"groupKey", "g"},   {"status", "live"}};
    service->futuresOpenOrders.set({held});
    const Row snapshot{{"accountKey", "A"}, {"platform", "OKX"}, {"symbol", "BTCUSDT"},
                       {"groupKey", "g"},   {"isAlgo", true},    {"status", "effective"}};
    service->mergeRecentWsOpenOrdersByAccount(OrderListKind::futuresOpenOrders, QStringLiteral("A"), {snapshot});
    ASSERT_EQ(service->futuresOpenOrders.value().size(), 1);
    EXPECT_EQ(service->futuresOpenOrders.value()[0].value("status").toString(), QStringLiteral("effective"));
    EXPECT_EQ(service->futuresOpenOrders.value()[0].value("algoId").toString(), QStringLiteral("5"));
}

TEST_F(OrderListReplacementTest, AccountHelpers)
{
    cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("OKX"), QStringLiteral("  Main  ")),
                         account(QStringLiteral("2"), QStringLiteral("OKX"), QStringLiteral(" "))});
    EXPECT_EQ(service->resolveAccountLabel(QStringLiteral("id:1")), QStringLiteral("Main"));
    EXPECT_EQ(service->resolveAccountLabel(QStringLiteral("id:2")), QStringLiteral("id:2"));
    EXPECT_EQ(service->resolveAccountLabel(QStringLiteral("id:3")), QStringLiteral("id:3"));

    service->spotOrderHistory.set({row("A", "1", 1), row("B", "2", 2)});
    EXPECT_EQ(service->currentAccountOrders(OrderListKind::spotOrderHistory, QStringLiteral("B")).size(), 1);
    EXPECT_EQ(service->currentAccountOrders(OrderListKind::spotOrderHistory, QString()).size(), 2);
    EXPECT_TRUE(service->hasAccountItems(OrderListKind::spotOrderHistory, QStringLiteral("A")));
    EXPECT_FALSE(service->hasAccountItems(OrderListKind::spotOpenOrders, QString()));

    const Rows filtered = OrderRefresher::filterHistoryOrders(
        {Row{{"status", "new"}}, Row{{"status", "NEW"}}, Row{{"status", " NEW"}}, Row{}, Row{{"status", "FILLED"}}});
    EXPECT_EQ(filtered.size(), 3);
}

TEST_F(OrderListReplacementTest, CurrentLoginAccountKey)
{
    EXPECT_EQ(service->resolveCurrentLoginAccountKey(), std::nullopt);
    QVariantMap active = account(QStringLiteral("2"), QStringLiteral("OKX"));
    active.insert("status", "1");
    cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("OKX")), active});
    EXPECT_EQ(service->resolveCurrentLoginAccountKey(), QStringLiteral("id:2"));
    cache->current = account(QStringLiteral("3"), QStringLiteral("OKX"));
    EXPECT_EQ(service->resolveCurrentLoginAccountKey(), QStringLiteral("id:3"));
}

TEST_F(OrderListReplacementTest, OptimisticPositionTakeProfitStopLoss)
{
    DebugCapture debug;
    service->futuresPositions.set({Row{{"accountKey", "A"}, {"symbol", "BTCUSDT"}, {"positionSide", "SHORT"}},
                                   Row{{"accountKey", "A"}, {"symbol", "BTCUSDT"}, {"positionSide", "LONG"}}});
    service->optimisticallyUpdateFuturesPositionTpSl(QStringLiteral("A"),
                                                     Row{{"symbol", " BTCUSDT "}, {"positionSide", "LONG"}}, -1.0,
                                                     120.0);
    const Row updated = service->futuresPositions.value()[1];
    EXPECT_EQ(updated.value("takeProfitPrice").toDouble(), 120.0);
    EXPECT_EQ(updated.value("tpOrdPx").toDouble(), 120.0);
    EXPECT_EQ(updated.value("slTriggerPx").toDouble(), 0.0);
    EXPECT_FALSE(service->futuresPositions.value()[0].contains("takeProfitPrice"));
    EXPECT_EQ(service->lastWsPositionUpdateAtMs(QStringLiteral("A")), clock->nowMs());
    EXPECT_TRUE(debug.contains(QStringLiteral(
        "[TradeLine][debug][position-optimistic][apply] accountKey=A symbol=BTCUSDT side=LONG tp=120 sl=-1")));
}

} // namespace
