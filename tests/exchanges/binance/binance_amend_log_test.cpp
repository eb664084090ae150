// A limit order dragged on a chart, as the runtime log tells it: one line for
// the amend the trader asked for, accepted or refused, through the chart's
// one gateway to the order service.
#include "core/shell/log_service.h"
#include "core/shell/order_activity_log.h"
#include "core/trading/trade_line_mutation_gateway.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_futures_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace binance_test;

class BinanceAmendLogTest : public BinanceFuturesHarness {
protected:
    void SetUp() override
    {
        BinanceFuturesHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        auto *accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set(
            {{{"id", "7"}, {"platform", "Binance"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        logs = &locator.put<LogService>(std::make_unique<LogService>());
        run(logs->init());
        logs->clearRuntimeLogs();
        locator.put<OrderActivityLog>(std::make_unique<OrderActivityLog>());
    }

    QStringList lines() const
    {
        QStringList result;
        for (const RuntimeLogEntry &entry : logs->runtimeLogs())
            result << entry.level + QLatin1Char(' ') + entry.source + QStringLiteral(": ") + entry.message;
        return result;
    }

    const QString key = QStringLiteral("id:7");
    OrderService *orders = nullptr;
    LogService *logs = nullptr;
};

TEST_F(BinanceAmendLogTest, ADraggedLimitOrderIsLoggedOnceAcceptedOrRefused)
{
    const QVariantMap limit{{"platform", "Binance"}, {"accountKey", key},   {"symbol", "BTCUSDT"},
                            {"orderId", 325078477},  {"side", "BUY"},       {"positionSide", "LONG"},
                            {"type", "LIMIT"},       {"price", 63000.0},    {"baseQty", 0.05},
                            {"status", "NEW"},       {"timeInForce", "GTC"}};
    orders->futuresOpenOrders.set({limit});
    OrderServiceTradeLineMutationGateway gateway;
    QJsonObject modifyReply = futuresModifyReplyOfTheTests();
    ws.addResponder([&modifyReply](const RecordedWsFrame &frame) {
        return method(frame) == QLatin1String("order.modify") ? QList{replyTo(frame, modifyReply)}
                                                              : QList<ScriptedWsFrame>();
    });

    const OrderResult moved = run(gateway.modifyLimitOrderPrice(key, true, TradeLineEntity::fromRaw(limit), 64000));
    ASSERT_TRUE(moved.success) << moved.message.value_or(QString()).toStdString();
    EXPECT_EQ(lines(), QStringList{"info Binance: Order amended: BTCUSDT to 64000"});

    modifyReply = socketUnknownOrder();
    const OrderResult refused = run(
        gateway.modifyLimitOrderPrice(key, true, TradeLineEntity::fromRaw(orders->futuresOpenOrders.value().first()),
                                      65000));
    ASSERT_FALSE(refused.success);
    ASSERT_EQ(lines().size(), 2) << lines().join('\n').toStdString();
    EXPECT_EQ(lines().last(),
              "error Binance: Amend refused: BTCUSDT to 65000 — " + refused.message.value_or(refused.code()));
}

} // namespace
