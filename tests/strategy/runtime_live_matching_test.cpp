#include "strategy/live/blueprint_runtime_live_matching.h"

#include "exchanges/okx/orders/okx_order_format.h"
#include "strategy/live/blueprint_runtime_live_trading.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using namespace BlueprintRuntimeLiveMatching;
using testing_support::runTask;

namespace {

// Runs the test with the process's local zone pinned.
class PinnedZone {
public:
    explicit PinnedZone(const char *zoneId) : m_previous(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zoneId);
        tzset();
    }
    ~PinnedZone()
    {
        m_had ? qputenv("TZ", m_previous) : qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_had;
};

// Records every gateway call and answers from a script (accepted by default).
class RecordingGateway final : public BlueprintRuntimeLiveGateway {
public:
    struct Call {
        QString operation;
        QString symbol;
        BlueprintRuntimeLiveOrderSubmission order;
        BlueprintRuntimeLiveCancelTarget target;
        std::optional<double> takeProfit;
        std::optional<double> stopLoss;
    };
    QList<Call> calls;
    QList<BlueprintRuntimeLiveOrderResult> script;

    QCoro::Task<BlueprintRuntimeLiveOrderResult> submitLiveOrder(BlueprintRuntimeGatewayContext,
                                                                 BlueprintRuntimeLiveOrderSubmission order) override
    {
        calls.append({QStringLiteral("submit"), order.symbol, order, {}, {}, {}});
        co_return next(QStringLiteral("LIVE_ACCEPTED"));
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> closeLivePosition(BlueprintRuntimeGatewayContext, QString,
                                                                   QString symbol, double) override
    {
        calls.append({QStringLiteral("close"), symbol, {}, {}, {}, {}});
        co_return next(QStringLiteral("LIVE_ACCEPTED"));
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelLiveOrder(BlueprintRuntimeGatewayContext,
                                                                 BlueprintRuntimeLiveCancelTarget target, QString,
                                                                 QString symbol) override
    {
        calls.append({QStringLiteral("cancel"), symbol, {}, target, {}, {}});
        co_return next(QStringLiteral("LIVE_CANCELLED"));
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelAllLiveOrders(BlueprintRuntimeGatewayContext, QString,
                                                                     QString symbol) override
    {
        calls.append({QStringLiteral("cancelAll"), symbol, {}, {}, {}, {}});
        co_return next(QStringLiteral("LIVE_CANCELLED"));
    }
    QCoro::Task<BlueprintRuntimeLiveOrderResult> updateLivePositionTpSl(BlueprintRuntimeGatewayContext, QString,
                                                                        std::optional<double> stopLoss, QString symbol,
                                                                        std::optional<double> takeProfit) override
    {
        calls.append({QStringLiteral("tpsl"), symbol, {}, {}, takeProfit, stopLoss});
        co_return next(QStringLiteral("LIVE_TPSL_UPDATED"));
    }

private:
    BlueprintRuntimeLiveOrderResult next(const QString &okStatus)
    {
        if (!script.isEmpty())
            return script.takeFirst();
        return {true, okStatus, QStringLiteral("ok"), QStringLiteral("req-%1").arg(calls.size()), QCborValue()};
    }
};

BlueprintRuntimeOrderIntent intent(const char *orderType, double qty, double price = 2500.0, const char *id = "i1",
                                   const char *extraJson = "{}")
{
    BlueprintRuntimeOrderIntent result;
    result.intentId = QString::fromLatin1(id);
    result.sourceNodeId = QStringLiteral("node-1");
    result.symbol = QStringLiteral("eth-usdt-swap");
    result.side = QStringLiteral("buy");
    result.qty = qty;
    result.requestedPrice = price;
    result.orderType = QString::fromLatin1(orderType);
    result.status = QStringLiteral("INTENT");
    result.extra = jsonMap(extraJson);
    return result;
}

struct LiveTick {
    RecordingGateway gateway;
    BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                           .accountKey = QStringLiteral("acc"),
                                           .mountId = QStringLiteral("mount-1")};
    BlueprintRuntimeState state;
    BlueprintRuntimeMarketSnapshot snapshot;

    LiveTick()
    {
        useEnglishTexts();
        state.insert(QStringLiteral("runtime.liveConfirmed"), true);
    }

    BlueprintRuntimeMatchResult run(QList<BlueprintRuntimeOrderIntent> intents, qint64 nowMs = 1'700'000'000'000)
    {
        return runTask(matchOrderIntentsLive(gateway, context, intents, snapshot, nowMs, state));
    }
};

TEST(RuntimeLiveMatching, ConfirmationFailsClosedWithAndWithoutMount)
{
    for (const QString &mountId : {QStringLiteral("mount-1"), QString()}) {
        LiveTick tick;
        tick.context.mountId = mountId;
        tick.state.remove(QStringLiteral("runtime.liveConfirmed"));
        const auto result = tick.run({intent("place_market", 0.1), intent("cancel_all", 0)});
        ASSERT_EQ(result.intents.size(), 2);
        for (const auto &outcome : result.intents) {
            EXPECT_EQ(outcome.status, QStringLiteral("LIVE_REJECTED"));
            EXPECT_EQ(outcome.reason, QStringLiteral("Live confirmation is disabled; order rejected"));
        }
        EXPECT_TRUE(tick.gateway.calls.isEmpty());
        ASSERT_EQ(result.diagnostics.size(), 1);
        EXPECT_EQ(result.diagnostics[0].message, QStringLiteral("Live gateway rejected/skipped 2 order(s)"));
    }
}

TEST(RuntimeLiveMatching, MaxOrderValueGuard)
{
    LiveTick tick;
    tick.state.insert(QStringLiteral("risk.maxOrderValue"), 1000.0);
    const auto result = tick.run({intent("place_market", 0.5), intent("place_limit", 0.4, 2500.0, "i2"),
                                  intent("set_tpsl", 5.0, 2500.0, "i3", R"({"tp": 3000})")});
    ASSERT_EQ(result.intents.size(), 3);
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.intents[0].reason,
              QStringLiteral("Order value 1250.00 exceeds max order value 1000.00; order rejected"));
    EXPECT_EQ(result.intents[1].status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(result.intents[1].extra.value(QStringLiteral("riskMaxOrderValue")).toDouble(), 1000.0);
    // TP/SL is not an order: no value test, refused only for want of a position.
    EXPECT_EQ(result.intents[2].reason, QStringLiteral("No open position to close."));
    ASSERT_EQ(tick.gateway.calls.size(), 1);
    EXPECT_EQ(tick.gateway.calls[0].order.action, QStringLiteral("place_limit"));
}

// An order sized to exactly the limit passes, also when sizing a quote amount
// into base units leaves the product a hair above it; a real excess does not.
TEST(RuntimeLiveMatching, MaxOrderValueAtTheLimit)
{
    struct Case {
        double qty;
        double price;
        const char *status;
    };
    const double sizedPrice = 1036.33;
    ASSERT_GT(1000.0 / sizedPrice * sizedPrice, 1000.0); // the floating error the guard must forgive
    const Case cases[] = {
        {1000.0 / sizedPrice, sizedPrice, "LIVE_ACCEPTED"},
        {0.4, 2500.0, "LIVE_ACCEPTED"},
        {0.4001, 2500.0, "LIVE_REJECTED"},
        {std::nan(""), 2500.0, "LIVE_REJECTED"},
        {0.0, 2500.0, "LIVE_ACCEPTED"}, // the gateway refuses it, not the guard
    };
    for (const Case &c : cases) {
        LiveTick tick;
        tick.state.insert(QStringLiteral("risk.maxOrderValue"), 1000.0);
        const auto result = tick.run({intent("place_market", c.qty, c.price)});
        ASSERT_EQ(result.intents.size(), 1);
        EXPECT_EQ(result.intents[0].status, QString::fromLatin1(c.status)) << c.qty << " @ " << c.price;
        if (c.qty == 0.4001)
            EXPECT_EQ(result.intents[0].reason,
                      QStringLiteral("Order value 1000.25 exceeds max order value 1000.00; order rejected"));
    }
}

TEST(RuntimeLiveMatching, DailyLimitCountsAcceptedRequestsAndResetsAtLocalMidnight)
{
    PinnedZone zone("Asia/Tokyo");
    const qint64 beforeMidnight =
        QDateTime(QDate(2026, 3, 9), QTime(23, 59, 30), QTimeZone("Asia/Tokyo")).toMSecsSinceEpoch();
    const qint64 afterMidnight = beforeMidnight + 60'000;
    EXPECT_EQ(liveOrderCounterDay(beforeMidnight), QStringLiteral("2026-03-09"));
    EXPECT_EQ(liveOrderCounterDay(afterMidnight), QStringLiteral("2026-03-10"));

    LiveTick tick;
    tick.state.insert(QStringLiteral("risk.maxDailyOrders"), 3);
    // A rejected request does not count.
    tick.gateway.script.append(BlueprintRuntimeLiveOrderResult::rejected(QStringLiteral("exchange says no")));
    QList<BlueprintRuntimeOrderIntent> day1;
    for (int i = 0; i < 5; ++i)
        day1.append(i % 2 ? intent("place_limit", 0.1, 2500.0, "d1")
                          : intent("close_position", 0.1, 2500.0, "d1", R"({"qtyMode": "fixed"})"));
    auto result = tick.run(day1, beforeMidnight);
    QStringList statuses;
    for (const auto &outcome : result.intents)
        statuses << outcome.status;
    EXPECT_EQ(statuses,
              (QStringList{"LIVE_REJECTED", "LIVE_ACCEPTED", "LIVE_ACCEPTED", "LIVE_SKIPPED", "LIVE_ACCEPTED"}));
    EXPECT_EQ(tick.state.value(QStringLiteral("live.orderCount.value")).toInteger(), 3);

    result = tick.run({intent("place_market", 0.1)}, beforeMidnight + 1000);
    EXPECT_EQ(result.intents[0].reason, QStringLiteral("Daily order limit 3 reached; order rejected"));

    result = tick.run({intent("place_market", 0.1)}, afterMidnight);
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(tick.state.value(QStringLiteral("live.orderCount.day")).toString(), QStringLiteral("2026-03-10"));
    EXPECT_EQ(tick.state.value(QStringLiteral("live.orderCount.value")).toInteger(), 1);
}

// The day is the local calendar day also where the clocks jump at midnight
// (Santiago: 24:00 becomes 01:00 in September, 00:00 goes back to 23:00 in
// April): a repeated evening hour is still the same day.
TEST(RuntimeLiveMatching, DailyCounterFollowsTheLocalDayAcrossDaylightSaving)
{
    PinnedZone zone("America/Santiago");
    const std::pair<qint64, const char *> days[] = {
        {1'788'667'170'000, "2026-09-05"}, // 23:59:30 -04
        {1'788'667'230'000, "2026-09-06"}, // 01:00:30 -03, one minute later
        {1'775'356'200'000, "2026-04-04"}, // 23:30 -03
        {1'775'359'800'000, "2026-04-04"}, // 23:30 -04, an hour later
        {1'775'361'630'000, "2026-04-05"}, // 00:00:30 -04
    };
    for (const auto &[timeMs, day] : days)
        EXPECT_EQ(liveOrderCounterDay(timeMs), QString::fromLatin1(day)) << timeMs;

    LiveTick tick;
    tick.state.insert(QStringLiteral("risk.maxDailyOrders"), 1);
    EXPECT_EQ(tick.run({intent("place_market", 0.1)}, days[2].first).intents[0].status,
              QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(tick.run({intent("place_market", 0.1)}, days[3].first).intents[0].reason,
              QStringLiteral("Daily order limit 1 reached; order rejected"));
    EXPECT_EQ(tick.run({intent("place_market", 0.1)}, days[4].first).intents[0].status,
              QStringLiteral("LIVE_ACCEPTED"));
}

TEST(RuntimeLiveMatching, OneOpeningPerSymbolAndTickOnlyAfterAnAcceptedOne)
{
    LiveTick tick;
    tick.gateway.script.append(BlueprintRuntimeLiveOrderResult::rejected(QStringLiteral("no")));
    const auto result = tick.run({intent("place_market", 0.1, 2500, "a"), intent("place_market", 0.1, 2500, "b"),
                                  intent("place_limit", 0.1, 2500, "c")});
    ASSERT_EQ(result.intents.size(), 3);
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.intents[1].status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(result.intents[2].status, QStringLiteral("LIVE_SKIPPED"));
    EXPECT_EQ(result.intents[2].reason, QStringLiteral("An open order was already requested on the same bar"));
    EXPECT_EQ(tick.gateway.calls.size(), 2);
    // The same-bar skip counts neither way.
    EXPECT_EQ(result.diagnostics[0].message, QStringLiteral("Live gateway accepted 1 order(s)"));
    EXPECT_EQ(result.diagnostics[1].message, QStringLiteral("Live gateway rejected/skipped 1 order(s)"));
    EXPECT_EQ(tick.state.value(QStringLiteral("live.request.b")).toString(), QStringLiteral("req-2"));
}

TEST(RuntimeLiveMatching, NoLivePriceRefusesOrdersWithoutSending)
{
    LiveTick tick;
    auto unpriced = intent("place_market", 0.1, 0.0);
    auto result = tick.run({unpriced});
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(result.intents[0].reason, QStringLiteral("No live market data for ETHUSDT"));
    EXPECT_TRUE(tick.gateway.calls.isEmpty());

    tick.snapshot.lastPrices.insert(QStringLiteral("ETHUSDT"), 2400.0);
    result = tick.run({unpriced});
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(tick.gateway.calls[0].order.price, 2400.0);
}

TEST(RuntimeLiveMatching, QuoteSizedOpeningAndAdjustedQuantity)
{
    LiveTick tick;
    tick.gateway.script.append({true,
                                QStringLiteral("LIVE_ACCEPTED"),
                                {},
                                QStringLiteral(" r1 "),
                                jsonMap(R"({"normalizedQuantity": 0.0123, "orderId": 7})")});
    const auto result = tick.run({intent("place_market", 0.0125, 2000.0, "q", R"({"qtyMode": " Amount "})")});
    const auto &sent = tick.gateway.calls[0].order;
    EXPECT_EQ(sent.quantityUnit, QStringLiteral("quote"));
    EXPECT_DOUBLE_EQ(sent.quantity, 25.0);
    EXPECT_FALSE(sent.reduceOnly);
    const auto &outcome = result.intents[0];
    EXPECT_DOUBLE_EQ(outcome.qty, 0.0123);
    EXPECT_DOUBLE_EQ(outcome.extra.value(QStringLiteral("gatewayAdjustedQty")).toDouble(), 0.0123);
    EXPECT_EQ(outcome.extra.value(QStringLiteral("submitQuantityUnit")).toString(), QStringLiteral("quote"));
    EXPECT_EQ(outcome.extra.value(QStringLiteral("liveRequestId")).toString(), QStringLiteral("r1"));
    EXPECT_EQ(outcome.extra.value(QStringLiteral("liveRaw")).toMap().value(QStringLiteral("orderId")).toInteger(), 7);
    EXPECT_DOUBLE_EQ(outcome.extra.value(QStringLiteral("openAmount")).toDouble(), 0.0123 * 2000.0);
    EXPECT_EQ(outcome.extra.value(QStringLiteral("marketType")).toString(), QStringLiteral("futures"));
}

// A requested price that is no finite number is no price: the snapshot's
// last price stands in for it, or the order is refused.
TEST(RuntimeLiveMatching, NonFiniteRequestedPriceFallsBackToTheLastPrice)
{
    LiveTick tick;
    const auto infinite = intent("place_limit", 0.1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(tick.run({infinite}).intents[0].reason, QStringLiteral("No live market data for ETHUSDT"));
    EXPECT_TRUE(tick.gateway.calls.isEmpty());
    tick.snapshot.lastPrices.insert(QStringLiteral("ETHUSDT"), 2400.0);
    EXPECT_EQ(tick.run({infinite}).intents[0].status, QStringLiteral("LIVE_ACCEPTED"));
    ASSERT_EQ(tick.gateway.calls.size(), 1);
    EXPECT_EQ(tick.gateway.calls[0].order.price, 2400.0);
}

// A coin-margined contract's accepted size comes back as its USD value
// ("normalizedQuantityUnit" "quote"): the intent counts it in base at its price.
TEST(RuntimeLiveMatching, AnAcceptedQuantityInQuoteCountsInBase)
{
    struct Case {
        const char *name;
        const char *reply;
        double qty;
    } const cases[] = {
        {"quote at the price", R"({"normalizedQuantity": 1300, "normalizedQuantityUnit": "quote"})", 0.02},
        {"base as given", R"({"normalizedQuantity": 0.019, "normalizedQuantityUnit": "base"})", 0.019},
        {"no unit is base", R"({"normalizedQuantity": 0.018})", 0.018},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveTick tick;
        tick.gateway.script.append({true, QStringLiteral("LIVE_ACCEPTED"), {}, QStringLiteral("r1"), jsonMap(c.reply)});
        const auto result = tick.run({intent("place_market", 0.0201, 65000.0)});
        EXPECT_DOUBLE_EQ(result.intents[0].qty, c.qty);
        EXPECT_DOUBLE_EQ(result.intents[0].extra.value(QStringLiteral("openAmount")).toDouble(), c.qty * 65000.0);
    }
}

TEST(RuntimeLiveMatching, CloseAllIsDroppedWhileNoPositionIsSeen)
{
    LiveTick tick;
    tick.state.insert(QStringLiteral("position.ETHUSDT.qty"), 0.3);
    tick.state.insert(QStringLiteral("position.ETHUSDT.openTimeMs"), 5);
    auto result = tick.run({intent("close_position", 0.3)});
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(tick.gateway.calls[0].operation, QStringLiteral("close"));
    EXPECT_EQ(tick.state.value(QStringLiteral("position.ETHUSDT.qty")).toDouble(), 0.0);
    EXPECT_TRUE(tick.state.value(QStringLiteral("live.closeNoPosition.ETHUSDT")).toBool());
    EXPECT_EQ(result.intents[0].extra.value(QStringLiteral("positionOpenTimeMs")).toInteger(), 5);

    result = tick.run({intent("close_position", 0.3)});
    EXPECT_TRUE(result.intents.isEmpty());
    EXPECT_EQ(tick.gateway.calls.size(), 1);

    // The exchange reports a position again: close-all goes out, and a
    // no-position answer blocks the next one.
    tick.snapshot.account = jsonMap(R"({"position": {"symbol": "ETHUSDT", "size": 0.2, "side": "short"}})");
    tick.gateway.script.append(
        BlueprintRuntimeLiveOrderResult::rejected(QStringLiteral("Binance error code=1048 no position")));
    result = tick.run({intent("close_position", 0.2)});
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_TRUE(tick.state.value(QStringLiteral("live.closeNoPosition.ETHUSDT")).toBool());
    tick.snapshot.account = {};
    EXPECT_TRUE(tick.run({intent("close_position", 0.2)}).intents.isEmpty());

    // A limit close is a reduce-only order of its quantity, never dropped.
    result = tick.run({intent("close_position", 0.2, 2500, "lc", R"({"orderType": "LIMIT"})")});
    EXPECT_EQ(tick.gateway.calls.last().order.action, QStringLiteral("place_limit"));
    EXPECT_TRUE(tick.gateway.calls.last().order.reduceOnly);
}

TEST(RuntimeLiveMatching, TpSlPricesFromTheEntry)
{
    struct Case {
        const char *position;
        const char *extra;
        std::optional<double> takeProfit;
        std::optional<double> stopLoss;
    };
    const Case cases[] = {
        {R"({"qty": 1, "side": "short", "entryPrice": 100})", R"({"takeProfitPct": 2})", 98.0, std::nullopt},
        {R"({"qty": 1, "side": "long", "entryPrice": 100})", R"({"lossPoints": 5})", std::nullopt, 95.0},
        {R"({"size": 2, "side": "sell", "avgPrice": 100})", R"({"profit": 10, "slPct": 1})", 90.0, 101.0},
        {R"({"positionAmt": -1, "entryPrice": 100})", R"({"tp": 80, "stopLoss": 120})", 80.0, 120.0},
    };
    for (const Case &c : cases) {
        LiveTick tick;
        tick.snapshot.account = QCborMap{{QStringLiteral("position"), jsonMap(c.position)}};
        const auto result = tick.run({intent("set_tpsl", 0, 2500.0, "t", c.extra)});
        ASSERT_EQ(tick.gateway.calls.size(), 1) << c.extra;
        const auto &call = tick.gateway.calls[0];
        EXPECT_EQ(call.takeProfit.has_value(), c.takeProfit.has_value()) << c.extra;
        EXPECT_EQ(call.stopLoss.has_value(), c.stopLoss.has_value()) << c.extra;
        EXPECT_NEAR(call.takeProfit.value_or(0), c.takeProfit.value_or(0), 1e-9) << c.extra;
        EXPECT_NEAR(call.stopLoss.value_or(0), c.stopLoss.value_or(0), 1e-9) << c.extra;
        EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_TPSL_UPDATED"));
    }
    LiveTick noPrice;
    noPrice.state.insert(QStringLiteral("position.ETHUSDT.qty"), 1.0);
    const auto result = noPrice.run({intent("set_tpsl", 0, 2500.0, "t", "{}")});
    EXPECT_EQ(result.intents[0].reason, QStringLiteral("TP/SL is missing a valid price."));
    EXPECT_TRUE(noPrice.gateway.calls.isEmpty());
}

TEST(RuntimeLiveMatching, CancelsCarryTheFirstNamedIds)
{
    LiveTick tick;
    const auto result = tick.run(
        {intent("cancel_order", 0, 0.0, "c", R"({"ordId": " ", "targetOrderId": "77", "clOrdId": "omb_x"})"),
         intent("cancel_all", 0, 0.0, "ca")});
    ASSERT_EQ(tick.gateway.calls.size(), 2);
    EXPECT_EQ(tick.gateway.calls[0].target.orderId, QStringLiteral("77"));
    EXPECT_EQ(tick.gateway.calls[0].target.clientOrderId, QStringLiteral("omb_x"));
    EXPECT_EQ(tick.gateway.calls[1].operation, QStringLiteral("cancelAll"));
    EXPECT_EQ(result.intents[0].status, QStringLiteral("LIVE_CANCELLED"));
    EXPECT_EQ(tick.state.value(QStringLiteral("live.request.ca")).toString(), QStringLiteral("req-2"));
}

TEST(RuntimeLiveMatching, NoPositionCloseResults)
{
    using R = BlueprintRuntimeLiveOrderResult;
    EXPECT_TRUE(isLiveNoPositionCloseResult(R::rejected(QStringLiteral("Insufficient open positions"))));
    EXPECT_TRUE(isLiveNoPositionCloseResult(R::rejected(QStringLiteral(R"({"code":1048,"msg":"x"})"))));
    EXPECT_FALSE(isLiveNoPositionCloseResult(R::rejected(QStringLiteral(R"({"code":10480})"))));
    EXPECT_TRUE(isLiveNoPositionCloseResult(R::rejected(QStringLiteral("HTX error code=1048: close amount"))));
    EXPECT_FALSE(isLiveNoPositionCloseResult(R::rejected(QStringLiteral("HTX error code=10480"))));
    EXPECT_FALSE(isLiveNoPositionCloseResult(R::rejected(QStringLiteral("No open position to close."))));
    EXPECT_TRUE(isLiveNoPositionCloseResult(
        {false, QStringLiteral(" live_skipped "), QStringLiteral("No open position to close."), {}, {}}));
}

TEST(RuntimeLiveMatching, CompiledPlanLiveTickSendsOnlyWhenConfirmed)
{
    useEnglishTexts();
    auto gateway = std::make_shared<RecordingGateway>();
    BlueprintRuntimeService service(
        {.catalog = nullptr,
         .trading = std::make_shared<BlueprintRuntimeLiveTrading>(gateway, std::make_shared<FixedPriceSource>()),
         .chart = std::make_shared<FakeChartSceneBuilder>()});
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT"));
    state.insert(QStringLiteral("context.mountId"), QStringLiteral("mount-1"));

    auto result = runTask(
        service.executeOnce(plan, false, QStringLiteral("live"), state, {.nowMs = 1'700'000'040'000}));
    ASSERT_FALSE(result.orderIntents.isEmpty());
    EXPECT_EQ(result.orderIntents.first().reason, QStringLiteral("Live confirmation is disabled; order rejected"));
    EXPECT_TRUE(gateway->calls.isEmpty());

    state.insert(QStringLiteral("runtime.liveConfirmed"), true);
    result = runTask(service.executeOnce(plan, false, QStringLiteral("live"), state, {.nowMs = 1'700'000'040'000}));
    ASSERT_FALSE(gateway->calls.isEmpty());
    EXPECT_EQ(gateway->calls.first().symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(gateway->calls.first().order.price, 30'000.0);
    EXPECT_EQ(result.orderIntents.first().status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(result.nextRuntimeState.value(QStringLiteral("live.orderCount.value")).toInteger(), 1);
}

TEST(RuntimeLiveOrderIds, ClientOrderIdAndOwnership)
{
    const QString mount = QStringLiteral("mount-2024-ABcd_xyz9");
    const QString id = *BlueprintRuntimeLiveOrderIds::buildClientOrderId(QStringLiteral("intent-1"), mount,
                                                                         1'700'000'000'123'456);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^omb_abcdxyz9_[0-9a-z]{4,}_[0-9a-z]+$")).match(id).hasMatch())
        << id.toStdString();
    EXPECT_TRUE(id.endsWith(u'_' + QString::number(1'700'000'000'123'456LL, 36)));
    EXPECT_FALSE(BlueprintRuntimeLiveOrderIds::buildClientOrderId(QStringLiteral("i"), QStringLiteral("-_-"), 0));

    struct Case {
        const char *mountId;
        const char *clientId;
        bool own;
    };
    const Case cases[] = {
        {"mount-2024-ABcd_xyz9", "omb_abcdxyz9_0k2q_lx2v", true},
        {"mount-2024-ABcd_xyz9", "lm_abcdxyz9_manual", true},
        {"mount-2024-ABcd_xyz9", "omb_bcdxyz9_0k2q_lx2v", false},
        {"mount-2024-ABcd_xyz9", "omb_abcdxyz9", false},
        {"otsl", "lm_otsl_123", false},
        {"mod", "lm_mod_123", false},
        // An order list the Binance spot adapter named itself.
        {"binance", "lm_binance_spot_order_list_1700000000000_main", false},
        {"binance", "lm_binance_1", true},
        {"", "omb__1", false},
        // As OKX echoes it: letters and digits only.
        {"mount-2024-ABcd_xyz9", "ombabcdxyz90k2qlx2v", true},
        {"mount-2024-ABcd_xyz9", "ombabcdxyz9", false},
        {"mount-2024-ABcd_xyz9", "lmabcdxyz9manual", false},
        {"mount-2024-ABcd_xyz9", "lmotslabcdxyz90k2qlx2v", false},
        {"abc", "ombabc0k2qlx2v", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlueprintRuntimeLiveOrderIds::isMountClientOrderId(QString::fromLatin1(c.mountId),
                                                                     QString::fromLatin1(c.clientId)),
                  c.own)
            << c.mountId << " " << c.clientId;
}

} // namespace

namespace {

// The mount's id, as the OKX adapter sends it and OKX lists it again, still
// marks the order as the mount's own, and only as that mount's.
TEST(RuntimeLiveOrderIds, OkxEchoOfTheClientOrderIdStaysTheMounts)
{
    const QString mount = QStringLiteral("mount-2024-ABcd_xyz9");
    const QString sent = *BlueprintRuntimeLiveOrderIds::buildClientOrderId(QStringLiteral("intent-1"), mount,
                                                                           1'766'000'000'123'456);
    const QString echoed = OkxOrderFormat::normalizeClientOrderId(sent);
    ASSERT_NE(echoed, sent);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{1,32}$")).match(echoed).hasMatch())
        << echoed.toStdString();
    EXPECT_TRUE(BlueprintRuntimeLiveOrderIds::orderBelongsToMount(mount, {{"clOrdId", echoed}, {"ordId", "1"}}));
    EXPECT_FALSE(BlueprintRuntimeLiveOrderIds::orderBelongsToMount(QStringLiteral("mount-2024-ABcd_xyz8"),
                                                                   {{"clOrdId", echoed}, {"ordId", "1"}}));
}

TEST(RuntimeLiveOrderIds, OrderRowOwnershipForCancelAll)
{
    const QString mount = QStringLiteral("mount-2024-ABcd_xyz9");
    struct Case {
        QVariantMap row;
        bool own;
    };
    const Case cases[] = {
        {{{"mountId", mount}, {"clientOrderId", "foreign"}}, true},
        {{{"mountId", "other"}, {"clientOrderId", "omb_abcdxyz9_1_2"}}, false},
        {{{"extra", QVariantMap{{"blueprintMountId", mount}}}}, true},
        {{{"clOrdId", "OMB_ABCDXYZ9_1_2"}}, true},
        {{{"clientOrderId", "lm_otsl_abcdxyz9_1"}}, false},
        {{{"orderId", "5"}}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlueprintRuntimeLiveOrderIds::orderBelongsToMount(mount, c.row), c.own)
            << c.row.keys().join(u',').toStdString();
    // A run without a mount owns no order, so a cancel-all cancels nothing.
    EXPECT_FALSE(BlueprintRuntimeLiveOrderIds::orderBelongsToMount(QStringLiteral(" "), {{"mountId", ""}}));
}

} // namespace

#include "strategy/scene/blueprint_runtime_chart_scene.h"

namespace {

// An accepted order marks the chart with its order-plot templates at the
// tick and the reference price; a refused one draws nothing.
TEST(RuntimeLiveMatching, AcceptedOrdersDrawTheirOrderPlots)
{
    const char *withPlot = R"({"plotTemplates": [{"kind": "order_plot_template", "nodeId": "tpl",
                              "templateType": "entry", "shapeStyles": [{"shape": "arrow_up"}]}]})";
    LiveTick tick;
    tick.gateway.script.append(BlueprintRuntimeLiveOrderResult::rejected(QStringLiteral("exchange says no")));
    tick.run({intent("place_market", 0.1, 2500.0, "refused", withPlot)});
    EXPECT_EQ(BlueprintRuntimeChartScene::layerNodeCount(tick.state, QStringLiteral("orderPlots")), 0);

    tick.run({intent("place_market", 0.1, 2500.0, "accepted", withPlot)}, 1'700'000'060'000);
    const std::optional<QCborMap> node = BlueprintRuntimeChartScene::findNode(tick.state, QStringLiteral("orderPlots"),
                                                                              QStringLiteral(
                                                                                  "order_plot_tpl_accepted_bar"));
    ASSERT_TRUE(node);
    const QCborArray items = node->value(QStringLiteral("items")).toArray();
    ASSERT_FALSE(items.isEmpty());
    const QCborMap arrow = items.first().toMap();
    EXPECT_EQ(arrow.value(QStringLiteral("shape")).toString(), QStringLiteral("arrow_up"));
    EXPECT_EQ(arrow.value(QStringLiteral("value")).toDouble(), 2500.0);
    EXPECT_EQ(BlueprintRuntimeChartScene::layerNodeCount(tick.state, QStringLiteral("orderPlots")), 1);
}

} // namespace
