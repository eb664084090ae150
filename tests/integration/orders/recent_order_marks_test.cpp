#include "tests/core/orders/order_test_support.h"
#include "tests/support/debug_capture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Row = QVariantMap;

class RecentOrderMarksTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("Bitget"))});
    }

    RecentOrderMarks &marks() { return service->recentMarks(); }

    static Row position(const QString &platform, const QVariant &qty = 1)
    {
        return {{"platform", platform}, {"symbol", "BTCUSDT"}, {"positionSide", "long"}, {"qty", qty}};
    }

    static Row openOrder()
    {
        return {{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"orderId", "1"}, {"side", "BUY"}, {"type", "LIMIT"}};
    }

    static OrderRequest futuresMarket(OrderSide side)
    {
        OrderRequest::Fields fields;
        fields.platform = QStringLiteral("Bitget");
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = OrderMarketType::futures;
        fields.side = side;
        fields.quantity = 1;
        return OrderRequest(fields);
    }

    const QString key = QStringLiteral("id:1");
};

TEST_F(RecentOrderMarksTest, SideAndCloseKeys)
{
    EXPECT_EQ(RecentOrderMarks::positionSideKey(QString(), QStringLiteral("SELL")), QStringLiteral("SHORT"));
    EXPECT_EQ(RecentOrderMarks::positionSideKey(QStringLiteral(" buy "), QString()), QStringLiteral("LONG"));
    EXPECT_EQ(RecentOrderMarks::positionSideKey(QStringLiteral("both"), QString()), QString());
    EXPECT_EQ(RecentOrderMarks::positionCloseKey(QStringLiteral(" ACC "), QString(), QStringLiteral("sell"),
                                                 QStringLiteral("btc-usdt")),
              QStringLiteral("ACC|BTCUSDT|SHORT"));
    EXPECT_EQ(RecentOrderMarks::positionCloseKey(QString(), QStringLiteral("LONG"), QString(),
                                                 QStringLiteral("BTCUSDT")),
              QString());
}

TEST_F(RecentOrderMarksTest, ClosedBitgetPositionIsHiddenForTwelveSeconds)
{
    DebugCapture debug;
    service->markRecentFuturesPositionClose(key, QStringLiteral("LONG"), QStringLiteral("BUY"),
                                            QStringLiteral("BTCUSDT"));
    EXPECT_TRUE(debug.contains(
        QStringLiteral("[OrderService][futures-close][mark-recent] accountKey=id:1 symbol=BTCUSDT sideKey=LONG")));

    clock->advance(8s);
    EXPECT_TRUE(marks()
                    .filterRecentClosedFuturesPositions(key, {position("Bitget")}, OrderListKind::futuresPositions)
                    .isEmpty());
    EXPECT_TRUE(debug.contains(QStringLiteral(
        "[OrderService][futures-close][suppress-stale-position] accountKey=id:1 symbol=BTCUSDT side=long")));
    // The row's platform may be missing: the account's platform decides.
    EXPECT_TRUE(marks()
                    .filterRecentClosedFuturesPositions(key, {position(QString())}, OrderListKind::futuresPositions)
                    .isEmpty());
    for (const char *platform : {"Binance", "ByBit", "OKX", "HTX"})
        EXPECT_EQ(marks()
                      .filterRecentClosedFuturesPositions(key, {position(QLatin1String(platform))},
                                                          OrderListKind::futuresPositions)
                      .size(),
                  1)
            << platform;
    EXPECT_EQ(marks()
                  .filterRecentClosedFuturesPositions(key, {position("Bitget", 0)}, OrderListKind::futuresPositions)
                  .size(),
              1);
    EXPECT_EQ(
        marks().filterRecentClosedFuturesPositions(key, {position("Bitget")}, OrderListKind::futuresOpenOrders).size(),
        1);

    clock->advance(4s); // exactly 12 s: still hidden
    EXPECT_TRUE(marks()
                    .filterRecentClosedFuturesPositions(key, {position("Bitget")}, OrderListKind::futuresPositions)
                    .isEmpty());
    clock->advance(1s);
    EXPECT_EQ(
        marks().filterRecentClosedFuturesPositions(key, {position("Bitget")}, OrderListKind::futuresPositions).size(),
        1);
    EXPECT_TRUE(marks().positionCloseMarks().isEmpty());
}

TEST_F(RecentOrderMarksTest, SellSideMarkMatchesAShortPosition)
{
    marks().markRecentFuturesPositionClose(key, QString(), QStringLiteral("SELL"), QStringLiteral("BTCUSDT"));
    Row shortPosition = position("Bitget");
    shortPosition.insert("positionSide", "short");
    EXPECT_TRUE(marks().shouldSuppressRecentClosedFuturesPosition(key, shortPosition));
    EXPECT_FALSE(marks().shouldSuppressRecentClosedFuturesPosition(key, position("Bitget")));
}

TEST_F(RecentOrderMarksTest, OpeningOrderOnTheSameSideClearsTheMark)
{
    marks().markRecentFuturesPositionClose(key, QStringLiteral("LONG"), QString(), QStringLiteral("BTCUSDT"));
    marks().clearRecentFuturesPositionCloseAfterOpeningOrderIfNeeded(key, futuresMarket(OrderSide::sell));
    EXPECT_EQ(marks().positionCloseMarks().size(), 1);
    OrderRequest reduce = futuresMarket(OrderSide::buy);
    OrderRequest::Fields fields = reduce.fields();
    fields.reduceOnly = true;
    marks().clearRecentFuturesPositionCloseAfterOpeningOrderIfNeeded(key, OrderRequest(fields));
    EXPECT_EQ(marks().positionCloseMarks().size(), 1);
    marks().clearRecentFuturesPositionCloseAfterOpeningOrderIfNeeded(key, futuresMarket(OrderSide::buy));
    EXPECT_TRUE(marks().positionCloseMarks().isEmpty());
}

TEST_F(RecentOrderMarksTest, CancelledOpenOrderWindows)
{
    marks().rememberRecentLocalOpenOrderCancel(key, openOrder());
    clock->advance(3s);
    EXPECT_TRUE(marks().consumeRecentLocalOpenOrderCancel(key, openOrder()));
    EXPECT_FALSE(marks().consumeRecentLocalOpenOrderCancel(key, openOrder())); // consumed
    clock->advance(7s);
    EXPECT_TRUE(marks().shouldSuppressRecentOpenOrder(key, openOrder(), OrderListKind::spotOpenOrders));
    EXPECT_FALSE(marks().shouldSuppressRecentOpenOrder(key, openOrder(), OrderListKind::spotOrderHistory));
    EXPECT_FALSE(marks().shouldSuppressRecentOpenOrder(QString(), openOrder(), OrderListKind::spotOpenOrders));
    Row placeholder = openOrder();
    placeholder.insert("__preserveDuringTradeLineResubmit", true);
    EXPECT_FALSE(marks().shouldSuppressRecentOpenOrder(key, placeholder, OrderListKind::spotOpenOrders));
    clock->advance(5s);
    EXPECT_FALSE(marks().shouldSuppressRecentOpenOrder(key, openOrder(), OrderListKind::spotOpenOrders));
    EXPECT_TRUE(marks().suppressedStamps().isEmpty());
}

TEST_F(RecentOrderMarksTest, LocalCancelIsRecognisedForFiveSeconds)
{
    marks().rememberRecentLocalOpenOrderCancel(key, openOrder());
    clock->advance(6s);
    EXPECT_FALSE(marks().consumeRecentLocalOpenOrderCancel(key, openOrder()));
    EXPECT_TRUE(marks().shouldSuppressRecentOpenOrder(key, openOrder(), OrderListKind::futuresOpenOrders));
}

TEST_F(RecentOrderMarksTest, StreamRemovalAndClear)
{
    marks().rememberRecentWsRemovedOpenOrder(key, openOrder());
    EXPECT_TRUE(marks().shouldSuppressRecentOpenOrder(key, openOrder(), OrderListKind::spotOpenOrders));
    EXPECT_FALSE(marks().consumeRecentLocalOpenOrderCancel(key, openOrder()));
    marks().clearRecentSuppressedOpenOrder(key, openOrder());
    EXPECT_FALSE(marks().shouldSuppressRecentOpenOrder(key, openOrder(), OrderListKind::spotOpenOrders));
}

} // namespace
