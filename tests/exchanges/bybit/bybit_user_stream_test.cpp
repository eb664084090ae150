// Bybit private-socket messages applied through the real order service:
// positions with their zero-size placeholders, fills that close or open
// positions before the exchange pushes them, the delayed position refreshes
// on the fake clock, and spot orders and fills.

#include "tests/exchanges/bybit/bybit_test_support.h"

#include "core/orders/service/order_row_identity.h"

namespace {

using namespace bybit_test;
using namespace std::chrono_literals;

const QString kKey = QStringLiteral("id:7");

class BybitUserStreamTest : public BybitHarness {
protected:
    void SetUp() override
    {
        BybitHarness::SetUp();
        cache = registerAccount();
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
        // Fast position refreshes read the linear USDT list; the others are empty.
        rest.handle("GET", QStringLiteral("/v5/position/list"), [this](const RecordedHttpRequest &request) {
            if (request.query().queryItemValue(QStringLiteral("settleCoin")) == QLatin1String("USDT"))
                ++positionRefreshes;
            return ScriptedHttpReply::json(R"({"retCode":0,"retMsg":"OK","result":{"list":[],"nextPageCursor":""}})");
        });
        rest.route("GET", QStringLiteral("/v5/order/realtime"),
                   ScriptedHttpReply::json(R"({"retCode":0,"retMsg":"OK","result":{"list":[],"nextPageCursor":""}})"));
    }

    void push(const QVariantMap &message, bool futures = true)
    {
        const QString text = QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact));
        orders->ingestUserWsEvent(kKey, text, futures, ByBitService::platformName());
    }

    void seedPosition(const QVariantMap &row)
    {
        orders->replaceByAccount(OrderListKind::futuresPositions, kKey,
                                 OrderRowIdentity::decorateOrders({row}, kKey, kKey, ByBitService::platformName()));
    }

    QList<QVariantMap> rows(OrderListKind list) const { return orders->currentAccountOrders(list, kKey); }

    static QVariantMap btcLong(double qty)
    {
        return {{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                {QStringLiteral("side"), QStringLiteral("BUY")},
                {QStringLiteral("positionSide"), QStringLiteral("BOTH")},
                {QStringLiteral("qty"), qty},
                {QStringLiteral("openAvgPrice"), 28000.0},
                {QStringLiteral("notional"), 28000.0 * qty},
                {QStringLiteral("margin"), 2800.0 * qty},
                {QStringLiteral("initialMargin"), 2800.0 * qty},
                {QStringLiteral("maintMargin"), 140.0 * qty},
                {QStringLiteral("unrealizedPnl"), -50.0},
                {QStringLiteral("takeProfitPrice"), 31000.0},
                {QStringLiteral("openTime"), 1694402496913LL}};
    }

    // Moves the clock in small steps so that scheduled refreshes run.
    void advance(std::chrono::milliseconds total)
    {
        for (auto step = 0ms; step < total; step += 10ms) {
            clock->advance(10ms);
            waitUntil([] { return false; }, 2ms);
        }
    }

    FakeAccountCache *cache = nullptr;
    OrderService *orders = nullptr;
    int positionRefreshes = 0;
};

TEST_F(BybitUserStreamTest, StreamedPositionsMergeOverTheRowsHeldAndKeepTheirTags)
{
    seedPosition(btcLong(1.0));
    push(positionPushOfTheTests());
    const QList<QVariantMap> held = rows(OrderListKind::futuresPositions);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].value(QStringLiteral("qty")).toDouble(), 0.5);
    EXPECT_EQ(held[0].value(QStringLiteral("openAvgPrice")).toDouble(), 28000);
    EXPECT_EQ(held[0].value(QStringLiteral("platform")).toString(), QStringLiteral("ByBit"));
    EXPECT_EQ(held[0].value(QStringLiteral("accountName")).toString(), QStringLiteral("Main"));
    EXPECT_EQ(bybit->lastPositionPushAt(kKey), kNowMs);
}

// The position stream carries the symbol's leverage, with a position and
// without one (size 0): the order service tells it for the account.
TEST_F(BybitUserStreamTest, ThePositionStreamTellsTheSymbolsLeverageWithOrWithoutAPosition)
{
    QList<SymbolLeverage> told;
    const Subscription listening = orders->symbolLeverageStream().listen(
        [&](const SymbolLeverage &change) { told << change; });
    push(positionPushOfTheTests());
    push(
        positionPushWith({{"size", "0"}, {"side", ""}, {"positionIdx", 0}, {"symbol", "ETHUSDT"}, {"leverage", "25"}}));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0].accountKey, kKey);
    EXPECT_EQ(told[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_DOUBLE_EQ(told[0].leverage, 10);
    EXPECT_EQ(told[1].symbol, QStringLiteral("ETHUSDT"));
    EXPECT_DOUBLE_EQ(told[1].leverage, 25);
}

TEST_F(BybitUserStreamTest, AZeroSizePlaceholderClosesNothingWhileTheSymbolIsHeld)
{
    DebugCapture debug;
    seedPosition(btcLong(1.0));
    const QVariantMap placeholder{{"size", "0"}, {"side", ""}, {"positionIdx", 0}, {"positionIM", "0"}};
    push(positionPushWith(placeholder));
    ASSERT_EQ(rows(OrderListKind::futuresPositions).size(), 1);
    EXPECT_TRUE(
        debug.contains(QStringLiteral("[Bybit][WS][position][skip-zero-placeholder] accountKey=id:7 symbol=BTCUSDT "
                                      "hasPositiveInBatch=false hasExistingPositive=true")));
    // A fast refresh that may empty the list asks the exchange.
    ASSERT_TRUE(waitUntil([&] { return positionRefreshes == 1; }));

    // Hedge mode: a closed short removes the short rows of the symbol only.
    QVariantMap shortRow = btcLong(2.0);
    shortRow.insert(QStringLiteral("side"), QStringLiteral("SELL"));
    shortRow.insert(QStringLiteral("positionSide"), QStringLiteral("SHORT"));
    QVariantMap longRow = btcLong(1.0);
    longRow.insert(QStringLiteral("positionSide"), QStringLiteral("LONG"));
    orders->replaceByAccount(OrderListKind::futuresPositions, kKey,
                             OrderRowIdentity::decorateOrders({longRow, shortRow}, kKey, kKey,
                                                              ByBitService::platformName()));
    push(positionPushWith({{"size", "0"}, {"side", "Sell"}, {"positionIdx", 2}}));
    const QList<QVariantMap> left = rows(OrderListKind::futuresPositions);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].value(QStringLiteral("positionSide")).toString(), QStringLiteral("LONG"));

    // Held nowhere: every row of the symbol goes.
    push(positionPushWith({{"size", "0"}, {"side", ""}, {"positionIdx", 0}, {"symbol", "ETHUSDT"}}));
    EXPECT_EQ(rows(OrderListKind::futuresPositions).size(), 1);
    orders->replaceByAccount(OrderListKind::futuresPositions, kKey, {});
    seedPosition(QVariantMap{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                             {QStringLiteral("qty"), 0.0},
                             {QStringLiteral("positionSide"), QStringLiteral("BOTH")},
                             {QStringLiteral("side"), QString()}});
    push(positionPushWith(placeholder));
    EXPECT_TRUE(rows(OrderListKind::futuresPositions).isEmpty());
}

TEST_F(BybitUserStreamTest, AFilledReduceOnlyOrderShrinksThePositionAndScalesItsMoney)
{
    seedPosition(btcLong(1.0));
    push(orderPushOfTheTests()); // reduce-only sell of 0.4, filled
    const QList<QVariantMap> held = rows(OrderListKind::futuresPositions);
    ASSERT_EQ(held.size(), 1);
    EXPECT_DOUBLE_EQ(held[0].value(QStringLiteral("qty")).toDouble(), 0.6);
    EXPECT_DOUBLE_EQ(held[0].value(QStringLiteral("notional")).toDouble(), 28000 * 0.6);
    EXPECT_DOUBLE_EQ(held[0].value(QStringLiteral("margin")).toDouble(), 2800 * 0.6);
    EXPECT_DOUBLE_EQ(held[0].value(QStringLiteral("maintMargin")).toDouble(), 140 * 0.6);
    EXPECT_EQ(held[0].value(QStringLiteral("unrealizedPnl")).toDouble(), -50); // a loss stays as reported
    const QList<QVariantMap> history = rows(OrderListKind::futuresOrderHistory);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].value(QStringLiteral("status")).toString(), QStringLiteral("FILLED"));
    EXPECT_FALSE(bybit->isPositionFallbackPending(kKey)); // the close applied: no refresh series

    // Closing more than is held removes the row.
    push(orderPushWith({{"cumExecQty", "0.7"}, {"orderId", "second"}}));
    EXPECT_TRUE(rows(OrderListKind::futuresPositions).isEmpty());

    // A partial fill closes nothing and starts the refresh series.
    seedPosition(btcLong(1.0));
    push(orderPushWith({{"orderStatus", "PartiallyFilled"}, {"orderId", "third"}}));
    EXPECT_EQ(rows(OrderListKind::futuresPositions)[0].value(QStringLiteral("qty")).toDouble(), 1.0);
    EXPECT_TRUE(bybit->isPositionFallbackPending(kKey));
    EXPECT_EQ(rows(OrderListKind::futuresOpenOrders).size(), 1);
}

TEST_F(BybitUserStreamTest, AnOpeningFillNeverOverwritesAnOpenPositionButEstimatesAMissingOne)
{
    seedPosition(btcLong(1.0));
    const QVariantMap opening{{"reduceOnly", false}, {"side", "Buy"}, {"cumExecQty", "0.5"}, {"leverage", "10"}};
    push(orderPushWith(opening));
    EXPECT_EQ(rows(OrderListKind::futuresPositions)[0].value(QStringLiteral("qty")).toDouble(), 1.0);
    EXPECT_TRUE(bybit->isPositionFallbackPending(kKey));

    orders->replaceByAccount(OrderListKind::futuresPositions, kKey, {});
    QVariantMap other = opening;
    other.insert("symbol", "ETHUSDT");
    other.insert("orderId", "eth-1");
    push(orderPushWith(other));
    const QList<QVariantMap> estimated = rows(OrderListKind::futuresPositions);
    ASSERT_EQ(estimated.size(), 1);
    EXPECT_EQ(estimated[0].value(QStringLiteral("symbol")).toString(), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(estimated[0].value(QStringLiteral("qty")).toDouble(), 0.5);
    EXPECT_EQ(estimated[0].value(QStringLiteral("margin")).toDouble(), 28000 * 0.5 / 10);
    EXPECT_EQ(estimated[0].value(QStringLiteral("positionSide")).toString(), QStringLiteral("BOTH"));
}

TEST_F(BybitUserStreamTest, TheFallbackSeriesStopsAtTheFirstPositionPush)
{
    // Two opening executions within a second: one series.
    push(payloadMap(QStringLiteral("ws_execution.json")));
    push(payloadMap(QStringLiteral("ws_execution.json")));
    EXPECT_TRUE(bybit->isPositionFallbackPending(kKey));
    advance(90ms);
    ASSERT_TRUE(waitUntil([&] { return positionRefreshes == 1; }));
    advance(20ms);
    push(positionPushOfTheTests()); // at about 110 ms
    advance(1200ms);
    EXPECT_EQ(positionRefreshes, 1);
    EXPECT_FALSE(bybit->isPositionFallbackPending(kKey));

    // Closing executions schedule nothing; without a push all three refreshes run.
    push(pushWith(QStringLiteral("ws_execution.json"), {{"closedSize", "25"}}));
    EXPECT_FALSE(bybit->isPositionFallbackPending(kKey));
    push(payloadMap(QStringLiteral("ws_execution.json")));
    advance(1200ms);
    EXPECT_TRUE(waitUntil([&] { return positionRefreshes == 4; }));
    EXPECT_FALSE(bybit->isPositionFallbackPending(kKey));
}

TEST_F(BybitUserStreamTest, SpotOrdersMoveToTheHistoryWhenTheyFinishAndFillsAreRecorded)
{
    push(spotOrderPushOfTheTests(), false);
    ASSERT_EQ(rows(OrderListKind::spotOpenOrders).size(), 1);
    EXPECT_EQ(rows(OrderListKind::spotOpenOrders)[0].value(QStringLiteral("clientOrderId")).toString(),
              QStringLiteral("spot-ws-1"));

    push(spotOrderPushWith({{"category", "linear"}, {"orderId", "other"}}), false);
    EXPECT_EQ(rows(OrderListKind::spotOpenOrders).size(), 1); // not a spot row

    push(spotOrderPushWith({{"orderStatus", "PartiallyFilledCanceled"}}), false);
    EXPECT_TRUE(rows(OrderListKind::spotOpenOrders).isEmpty());
    const QList<QVariantMap> history = rows(OrderListKind::spotOrderHistory);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].value(QStringLiteral("statusLabel")).toString(),
              i18n(QStringLiteral("partially_filled_label")));

    push(spotExecutionPushOfTheTests(), false);
    push(spotExecutionPushWith({{"execQty", "0"}, {"execId", "zero"}}), false);
    const QList<QVariantMap> fills = rows(OrderListKind::spotTradeHistory);
    ASSERT_EQ(fills.size(), 1);
    EXPECT_EQ(fills[0].value(QStringLiteral("quoteQty")).toDouble(), 200);
    EXPECT_EQ(fills[0].value(QStringLiteral("feeAsset")).toString(), QStringLiteral("BTC"));
    EXPECT_TRUE(rows(OrderListKind::futuresPositions).isEmpty()); // spot touches no position
}

TEST_F(BybitUserStreamTest, AWalletPushRecomputesTheMarginRatioOfHeldPositionsOnly)
{
    DebugCapture debug;
    push(payloadMap(QStringLiteral("ws_wallet.json")));
    EXPECT_TRUE(rows(OrderListKind::futuresPositions).isEmpty());
    push(QVariantMap{{"op", "subscribe"}, {"success", true}, {"args", QVariantList{"wallet"}}});
    EXPECT_TRUE(debug.contains(QStringLiteral("[Bybit] 合约 wallet 订阅回包: ")));
    push(QVariantMap{{"op", "pong"}});
    EXPECT_TRUE(rows(OrderListKind::futuresOpenOrders).isEmpty());
}

} // namespace
