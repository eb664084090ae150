#include "chart/src/core/lumtra_trade_line.h"
#include "core/orders/service/order_cue_book.h"
#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/position_kline_feed.h"
#include "core/orders/service/position_price_links.h"
#include "core/shell/sound_cue.h"
#include "core/shell/trading_snapshot_bridge_service.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_runner.h"

#include <QJsonDocument>

using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

class CountingSoundCue final : public SoundCue {
public:
    void playError() override { ++errors; }
    void playOpenPosition() override { ++opens; }
    void playClosePosition() override { ++closes; }
    int errors = 0;
    int opens = 0;
    int closes = 0;
};

class FakeKlineFeed final : public PositionKlineFeed {
public:
    std::optional<double> getLastKlineClose(const QString &symbol) const override { return closes.value(symbol); }
    void subscribeKline(const QString &symbol) override { subscribed.append(symbol); }
    void unsubscribeKline(const QString &symbol) override { subscribed.removeOne(symbol); }
    int klineReferences(const QString &symbol) const override
    {
        return otherHolders.value(symbol) + static_cast<int>(subscribed.count(symbol));
    }
    QHash<QString, std::optional<double>> closes;
    QStringList subscribed;
    QHash<QString, int> otherHolders; // tiles and windows streaming the symbol
};

QVariantMap row(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap map;
    for (const auto &[key, value] : fields)
        map.insert(key, value);
    return map;
}

class OrderStateTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        previousCue = SoundCue::install(cue);
        subscription = service->runtimeEventStream().listen(
            [this](const OrderServiceRuntimeEvent &event) { events.append(event); });
    }
    void TearDown() override
    {
        SoundCue::install(previousCue);
        OrderServiceFixture::TearDown();
    }

    QString addAccount(const QString &id, const QString &platform, const QVariant &balance = {})
    {
        QVariantMap entry = account(id, platform);
        entry.insert(QStringLiteral("status"), QStringLiteral("1"));
        if (balance.isValid())
            entry.insert(QStringLiteral("balance"), balance);
        cache->accounts.mutate([&](QList<QVariantMap> &accounts) { accounts.append(entry); });
        return QStringLiteral("id:") + id;
    }

    QList<QVariantMap> rowsOf(OrderListKind list, const QString &key)
    {
        return service->currentAccountOrders(list, key);
    }

    // Rows as the connectors hand them over: tagged with their account.
    static QVariantMap mine(QVariantMap row, const QString &key)
    {
        row.insert(QStringLiteral("accountKey"), key);
        return row;
    }
    void put(OrderListKind list, const QString &key, QList<QVariantMap> rows)
    {
        for (QVariantMap &row : rows)
            row = mine(row, key);
        service->replaceByAccount(list, key, rows);
    }

    void settle()
    {
        waitUntil([] { return false; }, 20ms);
    }

    std::shared_ptr<CountingSoundCue> cue = std::make_shared<CountingSoundCue>();
    std::shared_ptr<SoundCue> previousCue;
    QList<OrderServiceRuntimeEvent> events;
    Subscription subscription;
};

QVariantMap limitOrder(const QString &platform, const QString &orderId, const QString &status = QStringLiteral("NEW"))
{
    return row({{QStringLiteral("platform"), platform},
                {QStringLiteral("orderId"), orderId},
                {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                {QStringLiteral("side"), QStringLiteral("BUY")},
                {QStringLiteral("type"), QStringLiteral("LIMIT")},
                {QStringLiteral("price"), 100.0},
                {QStringLiteral("qty"), 1.0},
                {QStringLiteral("status"), status}});
}

// ---- Upserts and removals ----

TEST_F(OrderStateTest, AnUpsertReplacesTheSameOrderInPlaceAndEmitsTheIncomingRow)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("ByBit"));
    service->upsertOrderByAccount(OrderListKind::futuresOpenOrders, key,
                                  mine(limitOrder(QStringLiteral("ByBit"), QStringLiteral("1")), key));
    const QVariantMap filled = mine(limitOrder(QStringLiteral("ByBit"), QStringLiteral("1"),
                                               QStringLiteral("PARTIALLY_FILLED")),
                                    key);
    service->upsertOrderByAccount(OrderListKind::futuresOpenOrders, key, filled);

    const QList<QVariantMap> rows = rowsOf(OrderListKind::futuresOpenOrders, key);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("status")), QStringLiteral("PARTIALLY_FILLED"));
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1].kind, OrderServiceRuntimeEventKind::orderUpdate);
    EXPECT_EQ(events[1].payload.value(QStringLiteral("status")), QStringLiteral("PARTIALLY_FILLED"));
    EXPECT_EQ(events[1].platform, QStringLiteral("ByBit"));
    // A new opening order of an active Bybit account sounds once.
    EXPECT_EQ(cue->opens, 1);
}

TEST_F(OrderStateTest, ANewOpeningOrderSoundsOnlyWhereTheExchangeIsNotSilentAndTheAccountIsActive)
{
    struct Case {
        const char *platform;
        OrderListKind list;
        bool reduceOnly;
        bool active;
        int opens;
    };
    const Case cases[] = {
        {"ByBit", OrderListKind::futuresOpenOrders, false, true, 1},
        {"ByBit", OrderListKind::futuresOpenOrders, true, true, 0},
        {"ByBit", OrderListKind::futuresOpenOrders, false, false, 0},
        {"Binance", OrderListKind::spotOpenOrders, false, true, 0},
        {"OKX", OrderListKind::spotOpenOrders, false, true, 1},
        {"OKX", OrderListKind::futuresOpenOrders, false, true, 0},
        {"Bitget", OrderListKind::futuresOpenOrders, false, true, 0},
        {"HTX", OrderListKind::futuresOrderHistory, false, true, 0},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(index);
        const QString key = addAccount(QStringLiteral("c%1").arg(index++), QLatin1String(test.platform));
        if (!test.active)
            cache->accounts.mutate([](QList<QVariantMap> &accounts) {
                accounts.last().insert(QStringLiteral("status"), QStringLiteral("0"));
            });
        QVariantMap order = mine(limitOrder(QLatin1String(test.platform), QStringLiteral("1")), key);
        order.insert(QStringLiteral("reduceOnly"), test.reduceOnly);
        const int before = cue->opens;
        service->upsertOrderByAccount(test.list, key, order);
        service->upsertOrderByAccount(test.list, key, order); // the same order again: no new cue
        EXPECT_EQ(cue->opens - before, test.opens);
    }
}

TEST_F(OrderStateTest, AnOpenOrderCancelledLocallyStaysOutForTwelveSeconds)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("ByBit"));
    const QVariantMap order = mine(limitOrder(QStringLiteral("ByBit"), QStringLiteral("1")), key);
    service->recentMarks().rememberRecentLocalOpenOrderCancel(key, order);
    clock->advance(5s);
    service->upsertOrderByAccount(OrderListKind::futuresOpenOrders, key, order);
    service->upsertOrderByAccount(OrderListKind::futuresOrderHistory, key, order);
    EXPECT_TRUE(rowsOf(OrderListKind::futuresOpenOrders, key).isEmpty());
    EXPECT_EQ(rowsOf(OrderListKind::futuresOrderHistory, key).size(), 1);
    clock->advance(8s);
    service->upsertOrderByAccount(OrderListKind::futuresOpenOrders, key, order);
    EXPECT_EQ(rowsOf(OrderListKind::futuresOpenOrders, key).size(), 1);
}

TEST_F(OrderStateTest, RemovingAnUnknownOrderEmitsNothingAndRemovingAKnownOneSoundsOnlyWhenCancelledElsewhere)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("ByBit"));
    put(OrderListKind::futuresOpenOrders, key,
        {limitOrder(QStringLiteral("ByBit"), QStringLiteral("1")),
         limitOrder(QStringLiteral("ByBit"), QStringLiteral("2"))});
    service->wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, key,
                                    limitOrder(QStringLiteral("ByBit"), QStringLiteral("9")));
    settle();
    EXPECT_TRUE(events.isEmpty());

    // Cancelled elsewhere: the stream's removal sounds.
    service->wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, key,
                                    limitOrder(QStringLiteral("ByBit"), QStringLiteral("1"),
                                               QStringLiteral("CANCELED")));
    EXPECT_EQ(cue->closes, 1);
    // Cancelled from here: silent.
    const QVariantMap ours = limitOrder(QStringLiteral("ByBit"), QStringLiteral("2"), QStringLiteral("CANCELED"));
    service->recentMarks().rememberRecentLocalOpenOrderCancel(key, ours);
    service->wsRemoveOrderByAccount(OrderListKind::futuresOpenOrders, key, ours);
    EXPECT_EQ(cue->closes, 1);
    EXPECT_TRUE(rowsOf(OrderListKind::futuresOpenOrders, key).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].kind, OrderServiceRuntimeEventKind::orderRemoved);
}

TEST_F(OrderStateTest, AFreshResubmitPlaceholderSurvivesTheRemovalOfTheOldTriggerOrder)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    const QVariantMap old = row({{QStringLiteral("platform"), QStringLiteral("Binance")},
                                 {QStringLiteral("orderId"), QStringLiteral("11")},
                                 {QStringLiteral("clientOrderId"), QStringLiteral("tl_1")},
                                 {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                                 {QStringLiteral("side"), QStringLiteral("SELL")},
                                 {QStringLiteral("type"), QStringLiteral("STOP_LOSS_LIMIT")},
                                 {QStringLiteral("stopPrice"), 90.0}});
    QVariantMap placeholder = old;
    placeholder.insert(QStringLiteral("__preserveDuringTradeLineResubmit"), true);
    placeholder.insert(QStringLiteral("updateTime"), clock->nowMs());
    put(OrderListKind::spotOpenOrders, key, {placeholder});
    DebugCapture debug;
    service->wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, key, old);
    EXPECT_EQ(rowsOf(OrderListKind::spotOpenOrders, key).size(), 1);
    EXPECT_TRUE(
        debug.contains(QStringLiteral("[OrderService][spot][trigger-preserve-remove] accountKey=id:a orderId=11")));

    QVariantMap forced = old;
    forced.insert(QStringLiteral("forceRemovePreservedTradeLineResubmit"), true);
    service->removeOrderByAccount(OrderListKind::spotOpenOrders, key, forced);
    // Even as the last row, the placeholder goes (an empty snapshot would keep it).
    EXPECT_TRUE(rowsOf(OrderListKind::spotOpenOrders, key).isEmpty());
}

TEST_F(OrderStateTest, AnOptimisticSpotSubmitShowsAtOnceEvenAfterACancelOfTheSameIds)
{
    const QVariantMap order = limitOrder(QStringLiteral("Binance"), QStringLiteral("5"));
    service->registerOptimisticSpotOpenOrderSubmit(QStringLiteral("  "), order);
    EXPECT_TRUE(service->spotOpenOrders.value().isEmpty());
    service->recentMarks().rememberRecentLocalOpenOrderCancel(QStringLiteral("id:a"), order);
    service->registerOptimisticSpotOpenOrderSubmit(QStringLiteral("id:a"), order);
    const QList<QVariantMap> rows = rowsOf(OrderListKind::spotOpenOrders, QStringLiteral("id:a"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("accountKey")), QStringLiteral("id:a"));
    EXPECT_EQ(service->lastWsOpenOrderUpdateAtMs(QStringLiteral("id:a")), clock->nowMs());
}

// ---- Pricing and margin ratio ----

TEST_F(OrderStateTest, PositionsArePricedFromTheCandleClose)
{
    struct Case {
        const char *name;
        QVariantMap position;
        double price;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"short with margin",
         row({{QStringLiteral("side"), QStringLiteral("SELL")},
              {QStringLiteral("qty"), 2},
              {QStringLiteral("openAvgPrice"), 100},
              {QStringLiteral("margin"), 40}}),
         90,
         row({{QStringLiteral("unrealizedPnl"), 20.0},
              {QStringLiteral("notional"), 180.0},
              {QStringLiteral("pnlRatio"), 50.0}})},
        {"long without margin",
         row({{QStringLiteral("side"), QStringLiteral("BUY")},
              {QStringLiteral("qty"), 0.5},
              {QStringLiteral("openAvgPrice"), 20000}}),
         21000,
         row({{QStringLiteral("unrealizedPnl"), 500.0},
              {QStringLiteral("notional"), 10500.0},
              {QStringLiteral("pnlRatio"), 5.0}})},
        {"no entry, no margin", row({{QStringLiteral("side"), QStringLiteral("SELL")}, {QStringLiteral("qty"), 3}}), 10,
         row({{QStringLiteral("unrealizedPnl"), -30.0}, {QStringLiteral("pnlRatio"), 0.0}})},
        {"flat position", row({{QStringLiteral("qty"), 0}, {QStringLiteral("unrealizedPnl"), 7}}), 100,
         row({{QStringLiteral("currentPrice"), 100.0},
              {QStringLiteral("notional"), 0.0},
              {QStringLiteral("unrealizedPnl"), 7.0}})},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QVariantMap position = test.position;
        PositionPricing::applyPrice(position, test.price);
        for (auto it = test.expected.begin(); it != test.expected.end(); ++it)
            EXPECT_NEAR(position.value(it.key()).toDouble(), it.value().toDouble(), 1e-9) << it.key().toStdString();
    }
}

TEST_F(OrderStateTest, TheMarginRatioUsesOnlyTheMarginAssetsBalance)
{
    struct Case {
        const char *name;
        QVariant balance;
        std::optional<double> ratio; // maintMargin 10, unrealized 0
    };
    const auto asset = [](const char *name, QVariant amount) {
        return QVariant(row({{QStringLiteral("asset"), QLatin1String(name)}, {QStringLiteral("amount"), amount}}));
    };
    const Case cases[] = {
        {"usdt first", QVariantList{asset("BTC", 1.5), asset("USDT", 1000)}, 0.01},
        {"usdc when no usdt", QVariantList{asset("USDT", 0), asset("USDC", 500)}, 0.02},
        {"another asset only", QVariantList{asset("USDT", 0), asset("BTC", 1.5)}, std::nullopt},
        {"single foreign map", asset("BTC", 2), std::nullopt},
        {"text with unit", QStringLiteral("1000.25 USDT"), 10 / 1000.25},
        {"plain number", 500, 0.02},
        {"none", QVariant(), std::nullopt},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString key = addAccount(QStringLiteral("m%1").arg(index++), QStringLiteral("Binance"), test.balance);
        QVariantMap position = row({{QStringLiteral("maintMargin"), 10}, {QStringLiteral("unrealizedPnl"), 0}});
        service->wsApplyEquityMarginRatio(position, key);
        if (test.ratio)
            EXPECT_NEAR(position.value(QStringLiteral("marginRatio")).toDouble(), *test.ratio, 1e-12);
        else
            EXPECT_FALSE(position.contains(QStringLiteral("marginRatio")));
    }

    // No equity left: the ratio stays as it was.
    const QString broke = addAccount(QStringLiteral("broke"), QStringLiteral("Binance"), 1000);
    QVariantMap losing = row({{QStringLiteral("maintMargin"), 10},
                              {QStringLiteral("unrealizedPnl"), -1000},
                              {QStringLiteral("marginRatio"), 0.3}});
    service->wsApplyEquityMarginRatio(losing, broke);
    EXPECT_EQ(losing.value(QStringLiteral("marginRatio")).toDouble(), 0.3);
}

TEST_F(OrderStateTest, ACandleRepricesOnlyItsExchangesPositionsOfThatSymbol)
{
    const QString binance = addAccount(QStringLiteral("b"), QStringLiteral("Binance"));
    const QString okx = addAccount(QStringLiteral("o"), QStringLiteral("OKX"));
    const QString htx = addAccount(QStringLiteral("h"), QStringLiteral("HTX"));
    const auto position = [](const char *platform, const char *symbol) {
        return row({{QStringLiteral("platform"), QLatin1String(platform)},
                    {QStringLiteral("symbol"), QLatin1String(symbol)},
                    {QStringLiteral("side"), QStringLiteral("BUY")},
                    {QStringLiteral("qty"), 1},
                    {QStringLiteral("openAvgPrice"), 100}});
    };
    put(OrderListKind::futuresPositions, binance, {position("Binance", "BTCUSDT"), position("Binance", "ETHUSDT")});
    put(OrderListKind::futuresPositions, okx, {position("OKX", "BTCUSDT")});
    put(OrderListKind::futuresPositions, htx, {position("HTX", "BTCUSDT")});
    int notifications = 0;
    Subscription watch = service->futuresPositions.listen([&](const auto &) { ++notifications; });

    service->updatePositionPrice(QStringLiteral("Binance"), QStringLiteral("btcusdt"), 0);
    service->updatePositionPrice(QStringLiteral("Binance"), QStringLiteral("btcusdt"),
                                 std::numeric_limits<double>::infinity());
    service->updatePositionPrice(QStringLiteral("Binance"), QStringLiteral(" "), 110);
    EXPECT_EQ(notifications, 0);
    service->updatePositionPrice(QStringLiteral("Binance"), QStringLiteral("btcusdt"), 110);
    EXPECT_EQ(notifications, 1);
    const auto priceOf = [&](const QString &key, const char *symbol) {
        for (const QVariantMap &held : rowsOf(OrderListKind::futuresPositions, key))
            if (held.value(QStringLiteral("symbol")) == QLatin1String(symbol))
                return held.value(QStringLiteral("currentPrice"));
        return QVariant();
    };
    EXPECT_EQ(priceOf(binance, "BTCUSDT").toDouble(), 110.0);
    EXPECT_FALSE(priceOf(binance, "ETHUSDT").isValid());
    EXPECT_FALSE(priceOf(okx, "BTCUSDT").isValid());
    EXPECT_FALSE(priceOf(htx, "BTCUSDT").isValid());
    EXPECT_EQ(service->wsLastKlineClose(QStringLiteral("BTCUSDT")), 110.0);

    // The stream service reaches the order service through the registered link
    // with its own argument order (symbol, close, exchange).
    OrderServicePositionPriceUpdater().updatePositionPrice(QStringLiteral("ethusdt"), 120, QStringLiteral("Binance"));
    EXPECT_EQ(priceOf(binance, "ETHUSDT").toDouble(), 120.0);
    EXPECT_FALSE(priceOf(okx, "BTCUSDT").isValid());
}

TEST_F(OrderStateTest, FreshPositionsSubscribeTheirSymbolOnceAndTakeTheLatestClose)
{
    auto *feed = static_cast<FakeKlineFeed *>(
        &ServiceLocator::instance().put<PositionKlineFeed, FakeKlineFeed>(std::make_unique<FakeKlineFeed>()));
    feed->closes.insert(QStringLiteral("BTCUSDT"), 120.0);
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    const QVariantMap fetched = row({{QStringLiteral("symbol"), QStringLiteral("btcusdt")},
                                     {QStringLiteral("side"), QStringLiteral("BUY")},
                                     {QStringLiteral("qty"), 1},
                                     {QStringLiteral("openAvgPrice"), 100}});
    QList<QVariantMap> rows = service->buildDecoratedFuturesPositions({fetched}, key, QStringLiteral("Main"),
                                                                      QStringLiteral("Binance"), true);
    service->buildDecoratedFuturesPositions({fetched}, key, QStringLiteral("Main"), QStringLiteral("Binance"), true);
    service->wsEnsurePositionKlineSubscribed(QStringLiteral("Binance"), QStringLiteral("BTC-USDT"));
    service->wsEnsurePositionKlineSubscribed(QStringLiteral("HTX"), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(feed->subscribed, QStringList{QStringLiteral("BTCUSDT")});
    EXPECT_EQ(rows.first().value(QStringLiteral("unrealizedPnl")).toDouble(), 20.0);
    EXPECT_EQ(rows.first().value(QStringLiteral("accountKey")), key);
}

// A position holds its own candle stream only while nothing else streams the
// symbol: a tile's stream (at any interval) prices it instead, so the tile's
// interval switch can drop the old stream; once the tile lets go, the
// position takes its own again, and its close releases it.
TEST_F(OrderStateTest, APositionHoldsItsOwnStreamOnlyWhileNoTileStreamsTheSymbol)
{
    auto *feed = static_cast<FakeKlineFeed *>(
        &ServiceLocator::instance().put<PositionKlineFeed, FakeKlineFeed>(std::make_unique<FakeKlineFeed>()));
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    const QVariantMap fetched = row({{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                                     {QStringLiteral("side"), QStringLiteral("BUY")},
                                     {QStringLiteral("qty"), 1},
                                     {QStringLiteral("openAvgPrice"), 100}});
    const auto refresh = [&] {
        service->buildDecoratedFuturesPositions({fetched}, key, QStringLiteral("Main"), QStringLiteral("Binance"),
                                                true);
    };
    struct Step {
        const char *what;
        int tiles;
        QStringList held;
    };
    const Step steps[] = {
        {"no tile: its own", 0, {"BTCUSDT"}},
        {"a tile streams the symbol: let go", 1, {}},
        {"still streamed", 1, {}},
        {"the tile let go: its own again", 0, {"BTCUSDT"}},
        {"held once", 0, {"BTCUSDT"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        feed->otherHolders.insert(QStringLiteral("BTCUSDT"), step.tiles);
        refresh();
        EXPECT_EQ(feed->subscribed, step.held);
    }
    service->futuresPositions.set({fetched});
    EXPECT_EQ(feed->subscribed, QStringList{QStringLiteral("BTCUSDT")});
    service->futuresPositions.set({});
    EXPECT_TRUE(feed->subscribed.isEmpty()) << "the closed position left its stream";
}

// ---- Position take-profit/stop-loss ----

QVariantMap protective(const char *platform, const char *side, double takeProfit, double stopLoss, const char *id)
{
    return row({{QStringLiteral("platform"), QLatin1String(platform)},
                {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                {QStringLiteral("side"), QLatin1String(side)},
                {QStringLiteral("reduceOnly"), true},
                {QStringLiteral("takeProfitPrice"), takeProfit},
                {QStringLiteral("stopLossPrice"), stopLoss},
                {QStringLiteral("orderId"), QLatin1String(id)}});
}

QVariantMap position(const char *platform, const char *positionSide, double entry = 100)
{
    return row({{QStringLiteral("platform"), QLatin1String(platform)},
                {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                {QStringLiteral("positionSide"), QLatin1String(positionSide)},
                {QStringLiteral("side"),
                 QLatin1String(positionSide) == QLatin1String("LONG") ? QStringLiteral("BUY") : QStringLiteral("SELL")},
                {QStringLiteral("qty"), 1},
                {QStringLiteral("openAvgPrice"), entry}});
}

TEST_F(OrderStateTest, ALongShowsItsHighestTakeProfitAndLowestStopLossAShortTheReverse)
{
    QList<QVariantMap> positions{position("Binance", "LONG"), position("Binance", "SHORT")};
    PositionTpSl::applyFromOpenOrders(positions, {protective("Binance", "SELL", 110, 0, "1"),
                                                  protective("Binance", "SELL", 120, 0, "2"),
                                                  protective("Binance", "SELL", 0, 90, "3"),
                                                  protective("Binance", "SELL", 0, 80, "4"),
                                                  protective("Binance", "BUY", 70, 0, "5"),
                                                  protective("Binance", "BUY", 60, 0, "6"),
                                                  protective("Binance", "BUY", 0, 130, "7"),
                                                  protective("Binance", "BUY", 0, 140, "8")});
    EXPECT_EQ(positions[0].value(QStringLiteral("takeProfitPrice")).toDouble(), 120);
    EXPECT_EQ(positions[0].value(QStringLiteral("tpAlgoId")), QStringLiteral("2"));
    EXPECT_EQ(positions[0].value(QStringLiteral("stopLossPrice")).toDouble(), 80);
    EXPECT_EQ(positions[1].value(QStringLiteral("takeProfitPrice")).toDouble(), 60);
    EXPECT_EQ(positions[1].value(QStringLiteral("stopLossPrice")).toDouble(), 140);
}

TEST_F(OrderStateTest, BitgetPlanOrdersFindTheirPositionAndLeg)
{
    QVariantMap plan = row({{QStringLiteral("platform"), QStringLiteral("Bitget")},
                            {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                            {QStringLiteral("isPlan"), true},
                            {QStringLiteral("planType"), QStringLiteral("normal_plan")},
                            {QStringLiteral("stopLossPrice"), 130.0},
                            {QStringLiteral("orderId"), QStringLiteral("p1")}});
    // Neither side nor position side: the only position of the symbol.
    QList<QVariantMap> onlyLong{position("Bitget", "LONG")};
    PositionTpSl::applyFromOpenOrders(onlyLong, {plan});
    EXPECT_EQ(onlyLong[0].value(QStringLiteral("takeProfitPrice")).toDouble(), 130); // above the entry: a take-profit
    QList<QVariantMap> both{position("Bitget", "LONG"), position("Bitget", "SHORT")};
    PositionTpSl::applyFromOpenOrders(both, {plan});
    EXPECT_FALSE(both[0].contains(QStringLiteral("takeProfitPrice")));
    EXPECT_FALSE(both[1].contains(QStringLiteral("stopLossPrice")));
}

TEST_F(OrderStateTest, ALostTakeProfitIsKeptByTheProtectionWindowOnlyWhileItLasts)
{
    struct Case {
        const char *platform;
        bool preserve;
        double atOnce;      // right after the order vanished
        double afterWindow; // 13 s later
    };
    const Case cases[] = {
        {"Binance", true, 120, 0}, {"Binance", false, 0, 0}, {"OKX", true, 120, 120},
        {"ByBit", true, 0, 0},     {"HTX", true, 0, 0},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 preserve=%2").arg(QLatin1String(test.platform)).arg(test.preserve).toStdString());
        const QString key = addAccount(QStringLiteral("t%1").arg(index++), QLatin1String(test.platform));
        const QByteArray platform = QByteArray(test.platform);
        put(OrderListKind::futuresPositions, key, {position(platform.constData(), "LONG")});
        put(OrderListKind::futuresOpenOrders, key, {protective(platform.constData(), "SELL", 120, 0, "1")});
        service->wsSyncPositionsTpSl(key, test.preserve);
        const auto takeProfit = [&] {
            return rowsOf(OrderListKind::futuresPositions, key)
                .first()
                .value(QStringLiteral("takeProfitPrice"))
                .toDouble();
        };
        ASSERT_EQ(takeProfit(), 120);

        put(OrderListKind::futuresOpenOrders, key, {});
        service->wsSyncPositionsTpSl(key, test.preserve);
        EXPECT_EQ(takeProfit(), test.atOnce);
        clock->advance(13s);
        service->wsSyncPositionsTpSl(key, test.preserve);
        EXPECT_EQ(takeProfit(), test.afterWindow);
        // Once gone it stays gone: the restored value does not start a new window.
        service->wsSyncPositionsTpSl(key, test.preserve);
        EXPECT_EQ(takeProfit(), test.afterWindow);
    }
}

// ---- Cues and pending prices ----

TEST_F(OrderStateTest, CueAndLifecycleKeysOfAnOpenOrder)
{
    const QVariantMap order = row({{QStringLiteral("platform"), QStringLiteral("Binance")},
                                   {QStringLiteral("orderId"), 123},
                                   {QStringLiteral("clientOrderId"), QStringLiteral("abc")},
                                   {QStringLiteral("side"), QStringLiteral("buy")},
                                   {QStringLiteral("type"), QStringLiteral("limit")},
                                   {QStringLiteral("symbol"), QStringLiteral("BTC-USDT")}});
    EXPECT_EQ(OrderRowKeys::openOrderAudioKey(QStringLiteral("acc1"), order),
              QStringLiteral("acc1::BINANCE::BTCUSDT::123|abc::BUY::LIMIT"));
    const QVariantMap swap = row({{QStringLiteral("symbol"), QStringLiteral("ETH-USDT-SWAP")},
                                  {QStringLiteral("positionSide"), QStringLiteral("net")},
                                  {QStringLiteral("side"), QStringLiteral("sell")},
                                  {QStringLiteral("mode"), QStringLiteral("cross")}});
    EXPECT_EQ(OrderRowKeys::positionAudioKey(swap), QStringLiteral("ETHUSDT|SELL|CROSS"));
}

TEST_F(OrderStateTest, APendingPositionTakeProfitSoundsOnceWhenTheSnapshotShowsIt)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("ByBit"));
    QVariantMap held = position("ByBit", "LONG");
    put(OrderListKind::futuresPositions, key, {held});
    service->cueBook().rememberPendingPositionTpSlCue(key, true, held, 101.5);
    clock->advance(10s);
    held.insert(QStringLiteral("takeProfitPrice"), 101.50001);
    put(OrderListKind::futuresPositions, key, {held});
    put(OrderListKind::futuresPositions, key, {held});
    EXPECT_EQ(cue->opens, 1);

    service->cueBook().rememberPendingPositionTpSlCue(key, true, held, 105);
    clock->advance(31s);
    held.insert(QStringLiteral("takeProfitPrice"), 105.0);
    put(OrderListKind::futuresPositions, key, {held});
    EXPECT_EQ(cue->opens, 1);
    EXPECT_TRUE(service->cueBook().pendingCues().isEmpty());
}

TEST_F(OrderStateTest, AShrinkingPositionSoundsTheCloseCueWhereTheExchangeIsNotSilent)
{
    const std::pair<const char *, int> cases[] = {{"ByBit", 1}, {"Bitget", 1}, {"Binance", 0}, {"OKX", 0}};
    for (const auto &[platform, closes] : cases) {
        SCOPED_TRACE(platform);
        const QString key = addAccount(QLatin1String(platform), QLatin1String(platform));
        QVariantMap held = position(platform, "LONG");
        held.insert(QStringLiteral("qty"), 2);
        put(OrderListKind::futuresPositions, key, {held});
        held.insert(QStringLiteral("qty"), 1);
        const int before = cue->closes;
        put(OrderListKind::futuresPositions, key, {held});
        EXPECT_EQ(cue->closes - before, closes);
    }
}

TEST_F(OrderStateTest, AnAmendedTriggerPriceShowsOverStaleSnapshotsForTwoMinutes)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    QVariantMap stop = row({{QStringLiteral("platform"), QStringLiteral("Binance")},
                            {QStringLiteral("orderId"), QStringLiteral("7")},
                            {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                            {QStringLiteral("side"), QStringLiteral("SELL")},
                            {QStringLiteral("type"), QStringLiteral("STOP_MARKET")},
                            {QStringLiteral("stopPrice"), 90.0},
                            {QStringLiteral("triggerPrice"), 90.0}});
    service->cueBook().rememberRecentAmendedOpenOrderPrice(key, stop, 95);
    clock->advance(60s);
    put(OrderListKind::futuresOpenOrders, key, {stop});
    EXPECT_EQ(rowsOf(OrderListKind::futuresOpenOrders, key).first().value(QStringLiteral("triggerPrice")).toDouble(),
              95);
    EXPECT_EQ(rowsOf(OrderListKind::futuresOpenOrders, key).first().value(QStringLiteral("stopPrice")).toDouble(), 95);
    clock->advance(61s);
    put(OrderListKind::futuresOpenOrders, key, {stop});
    EXPECT_EQ(rowsOf(OrderListKind::futuresOpenOrders, key).first().value(QStringLiteral("triggerPrice")).toDouble(),
              90);
}

TEST(OrderDisplayPriceTest, EachExchangeSaysWhichOpenOrdersShowTheirTriggerPrice)
{
    const auto order = [](const char *platform, QVariantMap fields) {
        fields.insert(QStringLiteral("platform"), QLatin1String(platform));
        fields.insert(QStringLiteral("triggerPrice"), 90.0);
        return fields;
    };
    const struct Case {
        QVariantMap row;
        bool byTrigger;
    } cases[] = {
        {order("Binance", {{"type", "STOP_MARKET"}}), true},
        {order("Binance", {{"orderType", "take_profit_limit"}}), true},
        {order("Binance", {{"type", "LIMIT"}}), false},
        {order("Binance", {{"type", "STOP_MARKET"}, {"productType", "UMCBL"}}), false},
        {order("Binance", {{"type", "STOP_MARKET"}, {"reduceOnly", true}}), false},
        {order("Bitget", {{"planType", "normal_plan"}}), true},
        {order("Bitget", {{"isAlgo", true}}), true},
        {order("Bitget", {{"typeLabel", "计划委托"}}), true},
        {order("Bitget", {{"type", "limit"}}), false},
        {order("OKX", {{"type", "STOP_MARKET"}, {"isPlan", true}}), false},
        {{{"platform", "Binance"}, {"type", "STOP_MARKET"}}, false}, // no trigger price
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderCueBook::usesTriggerAsPrimaryOpenOrderDisplayPrice(c.row), c.byTrigger)
            << QJsonDocument::fromVariant(c.row).toJson(QJsonDocument::Compact).toStdString();
}

TEST_F(OrderStateTest, APendingOrderTakeProfitShowsUntilTheExchangeHasIt)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("OKX"));
    const QVariantMap order = limitOrder(QStringLiteral("OKX"), QStringLiteral("3"));
    service->cueBook().rememberPendingOrderTpSlCue(key, true, order, 130);
    put(OrderListKind::futuresOpenOrders, key, {order});
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(rowsOf(OrderListKind::futuresOpenOrders, key).first()), 130);
    EXPECT_TRUE(service->cueBook().hasRecentPendingOpenOrderCue(key, order));
    clock->advance(31s);
    EXPECT_FALSE(service->cueBook().hasRecentPendingOpenOrderCue(key, order));
    // The snapshot steps drop the expired cue entry once no row has a fresh one.
    put(OrderListKind::spotOpenOrders, key, {order});
    EXPECT_TRUE(service->cueBook().pendingCues().isEmpty());
}

// ---- Lines of cancelled orders ----

LumtraTradeLine line(LumtraTradeLineType type, const QString &label)
{
    LumtraTradeLine::Fields fields;
    fields.type = type;
    fields.label = label;
    return LumtraTradeLine(fields);
}

TEST_F(OrderStateTest, LinesOfACancelledOrderAreSuppressedForTwelveSeconds)
{
    const QString key = addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    cache->current = service->findAccount(key);
    QVariantMap order = limitOrder(QStringLiteral("Binance"), QStringLiteral("1"));
    order.insert(QStringLiteral("takeProfitPrice"), 120.0);
    service->rememberRecentCanceledTradeLineOverrides(key, true, order);

    const LumtraTradeLine takeProfit = line(LumtraTradeLineType::takeProfit, QStringLiteral(" TP order(Long) "));
    const LumtraTradeLine orderLine = line(LumtraTradeLineType::limitOrder, QStringLiteral("Limit order(Long)"));
    const LumtraTradeLine stopLoss = line(LumtraTradeLineType::stopLoss, QStringLiteral("SL order(Long)"));
    const QString futures = QStringLiteral("Futures");
    EXPECT_TRUE(service->shouldSuppressPendingTradeLineOverride(takeProfit, QStringLiteral("usdt-m"),
                                                                QStringLiteral("BTC-USDT-SWAP"), futures));
    EXPECT_TRUE(service->shouldSuppressPendingTradeLineOverride(orderLine, QStringLiteral("USDC"),
                                                                QStringLiteral("BTCUSDT"), futures));
    EXPECT_FALSE(service->shouldSuppressPendingTradeLineOverride(stopLoss, QStringLiteral("USDT"),
                                                                 QStringLiteral("BTCUSDT"), futures));
    EXPECT_FALSE(service->shouldSuppressPendingTradeLineOverride(orderLine, QStringLiteral("COIN"),
                                                                 QStringLiteral("BTCUSDT"), futures));
    EXPECT_FALSE(service->shouldSuppressPendingTradeLineOverride(line(LumtraTradeLineType::takeProfit, QString()),
                                                                 QStringLiteral("USDT"), QStringLiteral("BTCUSDT"),
                                                                 futures));

    clock->advance(12000ms);
    EXPECT_TRUE(service->shouldSuppressPendingTradeLineOverride(takeProfit, QStringLiteral("USDT"),
                                                                QStringLiteral("BTCUSDT"), futures));
    clock->advance(1ms);
    EXPECT_FALSE(service->shouldSuppressPendingTradeLineOverride(takeProfit, QStringLiteral("USDT"),
                                                                 QStringLiteral("BTCUSDT"), futures));

    cache->current.reset();
    cache->accounts.set({});
    service->rememberRecentCanceledTradeLineOverrides(key, true, order);
    EXPECT_FALSE(service->shouldSuppressPendingTradeLineOverride(takeProfit, QStringLiteral("USDT"),
                                                                 QStringLiteral("BTCUSDT"), futures));
}

TEST_F(OrderStateTest, CancelledSpotOrdersStampTheirLinesByTheirOwnRules)
{
    const QString key = QStringLiteral("id:s");
    const auto spotRow = [](const char *platform, const char *type, double price) {
        return row({{QStringLiteral("platform"), QLatin1String(platform)},
                    {QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                    {QStringLiteral("side"), QStringLiteral("SELL")},
                    {QStringLiteral("type"), QLatin1String(type)},
                    {QStringLiteral("stopPrice"), 90.0},
                    {QStringLiteral("price"), price}});
    };
    const auto suppressed = [&](const QString &label) {
        return service->shouldSuppressRecentCanceledTradeLineOverride(key, line(LumtraTradeLineType::limitOrder, label),
                                                                      QStringLiteral("anything"),
                                                                      QStringLiteral("BTCUSDT"),
                                                                      QStringLiteral("spot"));
    };
    service->rememberRecentCanceledTradeLineOverrides(key, false, spotRow("Bybit", "LIMIT", 0));
    EXPECT_FALSE(suppressed(QStringLiteral("Limit order(Short)")));
    service->rememberRecentCanceledTradeLineOverrides(key, false, spotRow("Binance", "STOP_LOSS", 0));
    EXPECT_TRUE(suppressed(QStringLiteral("Limit order(Short)")));

    QVariantMap closing = spotRow("Binance", "LIMIT", 95);
    closing.insert(QStringLiteral("reduceOnly"), true);
    service->rememberRecentCanceledTradeLineOverrides(QStringLiteral("id:c"), true, closing);
    EXPECT_TRUE(service->shouldSuppressRecentCanceledTradeLineOverride(
        QStringLiteral("id:c"), line(LumtraTradeLineType::limitOrder, QStringLiteral("Close order(Long)")),
        QStringLiteral("USDT"), QStringLiteral("BTCUSDT"), QStringLiteral("FUTURES")));
}

// ---- Snapshot bridge ----

class CountingGateway final : public TradingSnapshotGateway {
public:
    QList<UnifiedOrder> spotOpenOrders() const override { return {}; }
    QList<UnifiedOrder> futuresOpenOrders() const override { return {}; }
    QList<UnifiedPosition> futuresPositions() const override { return {}; }
    std::optional<QString> resolveCurrentAccountKey() const override { return std::nullopt; }
    TradingSnapshotComparison compareCurrentAccountSnapshot() const override
    {
        ++calls;
        TradingSnapshotComparison comparison;
        comparison.spotRawCount = calls;
        comparison.invalidSpotCount = 2;
        comparison.issues = {QStringLiteral("a"), QStringLiteral("b")};
        return comparison;
    }
    mutable int calls = 0;
};

TEST_F(OrderStateTest, TheSnapshotBridgeCountsChangesPerMarket)
{
    auto *gateway = static_cast<CountingGateway *>(
        &ServiceLocator::instance().put<TradingSnapshotGateway, CountingGateway>(std::make_unique<CountingGateway>()));
    auto &bridge = ServiceLocator::instance().put<TradingSnapshotBridgeService>(
        std::make_unique<TradingSnapshotBridgeService>());
    EXPECT_EQ(gateway->calls, 1);
    EXPECT_EQ(&bridge.versionSignalForMarketType(QStringLiteral(" futures ")), &bridge.futuresVersion);
    EXPECT_EQ(&bridge.versionSignalForMarketType(QStringLiteral("Perpetual")), &bridge.spotVersion);

    addAccount(QStringLiteral("a"), QStringLiteral("Binance"));
    EXPECT_EQ(bridge.futuresVersion.value(), 1);
    EXPECT_EQ(bridge.spotVersion.value(), 1);
    put(OrderListKind::futuresOpenOrders, QStringLiteral("id:a"),
        {limitOrder(QStringLiteral("Binance"), QStringLiteral("1"))});
    put(OrderListKind::spotOrderHistory, QStringLiteral("id:a"),
        {limitOrder(QStringLiteral("Binance"), QStringLiteral("2"))});
    EXPECT_EQ(bridge.futuresVersion.value(), 2);
    EXPECT_EQ(bridge.spotVersion.value(), 1);
    EXPECT_TRUE(bridge.comparisonText.value().startsWith(
        QStringLiteral("[TradingSnapshot][compare] scope=all-accounts spotRaw=")));
    EXPECT_TRUE(bridge.comparisonText.value().endsWith(QStringLiteral(" clean=false issues=a | b")));
}

} // namespace
