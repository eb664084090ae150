#include "strategy/runtime/blueprint_runtime_kept_keyed_map.h"
#include "strategy/runtime/blueprint_runtime_kept_text.h"
#include "strategy/runtime/blueprint_runtime_matching.h"
#include "strategy/runtime/blueprint_runtime_order_intents.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"

#include <QCborArray>

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace Intents = BlueprintRuntimeOrderIntents;

namespace {

constexpr qint64 kNow = 1'700'000'000'000;

struct IntentBuilder {
    BlueprintRuntimeState state;
    BlueprintRuntimeMarketSnapshot snapshot;
    QString mode = QStringLiteral("paper");
    QString nodeId = QStringLiteral("n_3");

    QCborMap build(const char *schemaId, const QCborMap &params, const QCborMap &inputs = {})
    {
        const BlueprintNodeSchema schema{.id = QLatin1String(schemaId)};
        const BlueprintNodeInstance node(nodeId, schema.id, {}, {}, params);
        return Intents::buildOrderIntent(inputs, snapshot, node, kNow, mode, state, schema);
    }
    void hold(double qty) { state.insert(QStringLiteral("position.BTCUSDT.qty"), qty); }
    void lastPrice(double price) { snapshot.lastPrices.insert(QStringLiteral("BTCUSDT"), price); }
};

double qtyOf(const QCborMap &intent)
{
    return intent.value(QStringLiteral("qty")).toDouble();
}

QCborMap extraOf(const QCborMap &intent)
{
    return intent.value(QStringLiteral("extra")).toMap();
}

} // namespace

TEST(BlueprintRuntimeOrderIntents, MarketOrdersAreSizedByValue)
{
    IntentBuilder b;
    b.lastPrice(50000);
    const QCborMap fixed = b.build("order.place_market", {{QStringLiteral("qtyMode"), QStringLiteral("Fixed")},
                                                          {QStringLiteral("qty"), 100}});
    EXPECT_DOUBLE_EQ(qtyOf(fixed), 0.002);
    EXPECT_DOUBLE_EQ(extraOf(fixed).value(QStringLiteral("openAmount")).toDouble(), 100.0);
    EXPECT_EQ(fixed.value(QStringLiteral("intentId")).toString(), QStringLiteral("intent_n_3_1700000000000"));
    EXPECT_EQ(fixed.value(QStringLiteral("orderType")).toString(), QStringLiteral("place_market"));
    EXPECT_EQ(fixed.value(QStringLiteral("side")).toString(), QStringLiteral("BUY"));
    // Params are copied over the computed keys, as they stand.
    EXPECT_EQ(extraOf(fixed).value(QStringLiteral("qtyMode")).toString(), QStringLiteral("Fixed"));
    EXPECT_EQ(extraOf(fixed).value(QStringLiteral("runtimeLeverage")).toDouble(), 1.0);

    const QCborMap zero = b.build("order.place_market", {{QStringLiteral("qty"), 100}}, {{QStringLiteral("price"), 0}});
    EXPECT_EQ(qtyOf(zero), 0.0);
}

TEST(BlueprintRuntimeOrderIntents, IntentIdsJoinTheNodeAndTheTime)
{
    // A '%' in a node id stays as it is: the time goes only at the end.
    const struct {
        const char *nodeId;
        const char *intentId;
    } cases[] = {
        {"n_3", "intent_n_3_1700000000000"},   {"entry long", "intent_entry long_1700000000000"},
        {"a%2b", "intent_a%2b_1700000000000"}, {"x%1", "intent_x%1_1700000000000"},
        {"50%", "intent_50%_1700000000000"},
    };
    for (const auto &c : cases) {
        IntentBuilder b;
        b.nodeId = QString::fromUtf8(c.nodeId);
        const QCborMap intent = b.build("order.place_market", {});
        EXPECT_EQ(intent.value(QStringLiteral("intentId")).toString(), QString::fromUtf8(c.intentId)) << c.nodeId;
    }
}

TEST(BlueprintRuntimeOrderIntents, PercentModeUsesCapitalOrThePosition)
{
    IntentBuilder futures;
    futures.mode = QStringLiteral("backtest");
    futures.state.insert(QStringLiteral("backtest.initialCapital"), 1000);
    futures.state.insert(QStringLiteral("backtest.leverage"), 10);
    futures.state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 100.0});
    const QCborMap all = futures.build("order.place_market", {{QStringLiteral("qtyMode"), QStringLiteral("percent")},
                                                              {QStringLiteral("qty"), 150}});
    EXPECT_DOUBLE_EQ(futures.state.value(QStringLiteral("stats.marginBalance")).toDouble(), 100.0);
    EXPECT_FALSE(futures.state.value(QStringLiteral("stats.liquidated")).toBool());
    EXPECT_DOUBLE_EQ(extraOf(all).value(QStringLiteral("availableCapital")).toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(extraOf(all).value(QStringLiteral("openAmount")).toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(qtyOf(all), 10.0);

    futures.state.insert(QStringLiteral("stats.realizedPnl"), -100.0);
    const QCborMap liquidated = futures.build("order.place_market",
                                              {{QStringLiteral("qtyMode"), QStringLiteral("percent")},
                                               {QStringLiteral("qty"), 50}});
    EXPECT_TRUE(futures.state.value(QStringLiteral("stats.liquidated")).toBool());
    EXPECT_EQ(qtyOf(liquidated), 0.0);

    IntentBuilder half;
    half.lastPrice(100);
    half.hold(0.5);
    const QCborMap params{{QStringLiteral("qtyMode"), QStringLiteral("percentage")},
                          {QStringLiteral("qty"), 50},
                          {QStringLiteral("side"), QStringLiteral("sell")}};
    EXPECT_DOUBLE_EQ(qtyOf(half.build("order.place_market", params)), 0.25);
    half.hold(1e-8);
    EXPECT_DOUBLE_EQ(qtyOf(half.build("order.place_market", params)), 10000 * 0.5 / 100);
}

TEST(BlueprintRuntimeOrderIntents, ClosesTakeThePositionSide)
{
    struct Case {
        const char *name;
        double position;
        QCborMap params;
        const char *side;
        double qty, price;
    };
    const Case cases[] = {
        {"quantity capped",
         -0.5,
         {{QStringLiteral("qtyMode"), QStringLiteral("quantity")}, {QStringLiteral("qty"), 2}},
         "BUY",
         0.5,
         100},
        {"percent",
         -0.5,
         {{QStringLiteral("qtyMode"), QStringLiteral("percent")}, {QStringLiteral("qty"), 10}},
         "BUY",
         0.05,
         100},
        {"flat", 0, {}, "SELL", 0, 100},
        {"limit buy", -1, {{QStringLiteral("orderType"), QStringLiteral(" LIMIT ")}}, "BUY", 1, 99.9},
        {"limit sell", 1, {{QStringLiteral("orderType"), QStringLiteral("limit")}}, "SELL", 1, 100.1},
        {"closeMode alias",
         2,
         {{QStringLiteral("closeMode"), QStringLiteral("quantity")}, {QStringLiteral("closeQty"), 0.5}},
         "SELL",
         0.5,
         100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IntentBuilder b;
        b.lastPrice(100);
        b.hold(c.position);
        b.state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 80.0);
        const QCborMap intent = b.build("order.close_position", c.params);
        EXPECT_EQ(intent.value(QStringLiteral("side")).toString(), QLatin1String(c.side));
        EXPECT_NEAR(qtyOf(intent), c.qty, 1e-12);
        EXPECT_NEAR(intent.value(QStringLiteral("price")).toDouble(), c.price, 1e-9);
        EXPECT_NEAR(extraOf(intent).value(QStringLiteral("openAmount")).toDouble(), c.qty * 80, 1e-9);
        EXPECT_EQ(extraOf(intent).value(QStringLiteral("closeTimeMs")).toInteger(), kNow);
    }
    IntentBuilder entry;
    entry.lastPrice(100);
    const QCborMap limit = entry.build("order.place_limit", {{QStringLiteral("side"), QStringLiteral("buy")}});
    EXPECT_DOUBLE_EQ(limit.value(QStringLiteral("price")).toDouble(), 99.9);
}

TEST(BlueprintRuntimeOrderIntents, AutoSideFollowsInputsTrendAndPosition)
{
    struct Case {
        const char *name;
        double position;
        QCborMap inputs;
        QCborArray series;
        const char *side;
    };
    const Case cases[] = {
        {"nothing", 0, {}, {}, "BUY"},
        {"short position", -1, {}, {}, "SELL"},
        {"negative side input", 0, {{QStringLiteral("sideInput"), -2}}, {}, "SELL"},
        {"chinese long", -1, {{QStringLiteral("sideInput"), QStringLiteral(" 多 ")}}, {}, "BUY"},
        {"false direction", 0, {{QStringLiteral("direction"), false}}, {}, "SELL"},
        {"falling bar", 0, {}, {10.0, 9.0}, "SELL"},
        {"unreadable input falls to the trend",
         0,
         {{QStringLiteral("side"), QStringLiteral("?")}},
         {10.0, 9.0},
         "SELL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("position.BTCUSDT.qty"), c.position);
        if (!c.series.isEmpty())
            state.insert(QStringLiteral("backtest.series.BTCUSDT"), c.series);
        EXPECT_EQ(Intents::resolveOrderSide(QStringLiteral("AUTO"), c.inputs, QStringLiteral("place_market"), state,
                                            QStringLiteral("BTCUSDT")),
                  QLatin1String(c.side));
    }
    BlueprintRuntimeState prices = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("price.BTCUSDT"), 10}, {QStringLiteral("market.BTCUSDT.prevPrice"), 11}});
    EXPECT_EQ(Intents::resolveAutoSideByTrend(prices, QStringLiteral("BTCUSDT")), QStringLiteral("SELL"));

    for (const auto &[value, code] : QList<std::pair<QCborValue, int>>{{2.5, 1},
                                                                       {-1, -1},
                                                                       {0, 0},
                                                                       {true, 1},
                                                                       {false, 0},
                                                                       {QStringLiteral(" bear "), -1},
                                                                       {QStringLiteral("up"), 1},
                                                                       {QStringLiteral("sideways"), 0},
                                                                       {QCborValue(), 0}}) {
        EXPECT_EQ(Intents::resolveStrategyTrendCode(value), code) << value.toDiagnosticNotation().toStdString();
    }
}

TEST(BlueprintRuntimeOrderIntents, CollectionTakesTheLastNodeFirstAndEachIdOnce)
{
    BlueprintRuntimeSchemaMap schemas;
    const auto schema = [](BlueprintNodeCategory category) {
        return std::make_shared<BlueprintNodeSchema>(
            BlueprintNodeSchema{.id = QStringLiteral("x"), .category = category});
    };
    schemas.insert(QStringLiteral("a"), schema(BlueprintNodeCategory::order));
    schemas.insert(QStringLiteral("b"), schema(BlueprintNodeCategory::function));
    schemas.insert(QStringLiteral("c"), schema(BlueprintNodeCategory::risk));
    schemas.insert(QStringLiteral("d"), schema(BlueprintNodeCategory::order));
    const QCborMap full{{QStringLiteral("intentId"), QStringLiteral("same")},
                        {QStringLiteral("symbol"), QStringLiteral("ETHUSDT")},
                        {QStringLiteral("side"), QStringLiteral("SELL")},
                        {QStringLiteral("qty"), QStringLiteral("2")},
                        {QStringLiteral("price"), 10},
                        {QStringLiteral("orderType"), QStringLiteral("place_limit")},
                        {QStringLiteral("extra"), QCborMap{{QStringLiteral("k"), 1}}}};
    const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("a"), {{QStringLiteral("intent"), full}}},
                                              {QStringLiteral("b"), {{QStringLiteral("intent"), QCborMap{}}}},
                                              {QStringLiteral("c"), {{QStringLiteral("intent"), QCborMap{}}}},
                                              {QStringLiteral("d"), {{QStringLiteral("intent"), full}}}};
    const QList<BlueprintRuntimeOrderIntent> intents = Intents::collectOrderIntents(outputs, schemas);
    ASSERT_EQ(intents.size(), 2);
    EXPECT_EQ(intents[0].sourceNodeId, QStringLiteral("d"));
    EXPECT_EQ(intents[0].qty, 2.0);
    EXPECT_EQ(intents[0].fillPrice, 10.0);
    EXPECT_EQ(intents[0].status, QStringLiteral("INTENT"));
    EXPECT_TRUE(intents[0].reason.isEmpty());
    EXPECT_EQ(intents[0].extra.value(QStringLiteral("k")).toInteger(), 1);
    EXPECT_EQ(intents[1].intentId, QStringLiteral("intent_b"));
    EXPECT_EQ(intents[1].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(intents[1].side, QStringLiteral("BUY"));
    EXPECT_EQ(intents[1].orderType, QStringLiteral("market"));
}

// Orders of nodes with different params and markets built one after another
// (each node's params kept and read again) give the extras an order built
// first on a thread of its own gives: params inserted over the computed keys,
// in the same key order with the same values.
TEST(BlueprintRuntimeOrderIntents, ExtrasOfChangingParamsAndMarketsMatchAFreshBuild)
{
    struct Case {
        const char *schemaId;
        QCborMap params;
        bool spot;
    };
    const QString qtyMode = QStringLiteral("qtyMode");
    const QString qty = QStringLiteral("qty");
    const std::vector<Case> cases = {
        {"order.place_market", {{qtyMode, QStringLiteral("Fixed")}, {qty, 100}}, false},
        {"order.place_market", {{qtyMode, QStringLiteral("Fixed")}, {qty, 100}}, true},
        {"order.place_limit",
         {{qty, 5}, {QStringLiteral("priceOffsetPct"), 0.5}, {QStringLiteral("label"), "L"}},
         false},
        {"order.place_market", {{qtyMode, QStringLiteral("Fixed")}, {qty, 250}}, false},
        {"order.close_position", {{QStringLiteral("closeMode"), QStringLiteral("percent")}, {qty, 50}}, false},
        {"order.place_market", {{qty, 100}, {qtyMode, QStringLiteral("Fixed")}}, false},
        {"order.place_market",
         {{QStringLiteral("runtimeLeverage"), 3}, {QStringLiteral("availableCapital"), 7}, {QStringLiteral("z"), 1}},
         false},
        {"order.place_market",
         {{QStringLiteral("runtimeLeverage"), 3}, {QStringLiteral("availableCapital"), 7}, {QStringLiteral("z"), 1}},
         true},
        {"order.place_market", {}, false},
        {"order.close_position", {{QStringLiteral("orderType"), QStringLiteral("limit")}, {qty, 1}}, true},
        {"order.place_market", {{qtyMode, QStringLiteral("Fixed")}, {qty, 100}}, false},
    };
    const auto build = [](const Case &c) {
        IntentBuilder b;
        b.lastPrice(50000);
        b.hold(0.5);
        b.state.insert(QStringLiteral("context.marketType"),
                       c.spot ? QStringLiteral("spot") : QStringLiteral("futures"));
        return b.build(c.schemaId, c.params);
    };
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i));
            const Case &c = cases[i];
            QCborMap fresh;
            std::thread([&] { fresh = build(c); }).join();
            const QCborMap built = build(c);
            EXPECT_EQ(built.toCborValue().toCbor(), fresh.toCborValue().toCbor());
            // The keys as inserting them one by one gives them.
            QCborMap keys;
            for (const char *key : {"configuredSide", "resolvedSide", "qtyMode", "baseValue", "openPrice", "openAmount",
                                    "closePrice", "closeAmount", "openTimeMs", "closeTimeMs", "availableCapital"})
                keys.insert(QLatin1StringView(key), QCborValue());
            if (!c.spot)
                keys.insert(QLatin1StringView("runtimeLeverage"), QCborValue());
            for (auto it = c.params.cbegin(); it != c.params.cend(); ++it)
                keys.insert(it.key(), QCborValue());
            const QCborMap extra = extraOf(built);
            EXPECT_EQ(extra.keys(), keys.keys());
            for (auto it = c.params.cbegin(); it != c.params.cend(); ++it)
                EXPECT_EQ(extra.value(it.key()), QCborValue(it.value()));
        }
    }
}

TEST(BlueprintRuntimeOrderIntents, IntentIdJoinsNodeIdAndTime)
{
    const std::vector<qint64> times = {0,
                                       1,
                                       -1,
                                       1700000000000,
                                       -1700000000123,
                                       std::numeric_limits<qint64>::max(),
                                       std::numeric_limits<qint64>::min()};
    const std::vector<QString> nodeIds = {QString(), QStringLiteral("n1"), QStringLiteral("open %1 %%"),
                                          QStringLiteral("ordre_é_注文")};
    for (const QString &nodeId : nodeIds) {
        for (const qint64 time : times) {
            SCOPED_TRACE(nodeId.toStdString() + " " + std::to_string(time));
            EXPECT_EQ(BlueprintRuntimeOrderIntents::intentIdOf(nodeId, time),
                      QStringLiteral("intent_") + nodeId + u'_' + QString::number(time));
        }
    }
}

// Entries handed to the build land where inserting them into the built
// intent's extra puts them: a new key last, a key the extra holds (a sizing
// key, a param, an entry given twice) in its place with the later value. The
// same params come back with other entry keys from call to call, so a shape
// kept for one set of keys must not serve another.
TEST(BlueprintRuntimeOrderIntents, EntriesBuiltIntoTheExtraMatchInsertingThemAfterwards)
{
    using Entries = BlueprintRuntimeTradingExtension::ExtraEntries;
    const QCborMap params{{QStringLiteral("qtyMode"), QStringLiteral("fixed")},
                          {QStringLiteral("qty"), 100},
                          {QStringLiteral("label"), QStringLiteral("from params")}};
    const std::vector<Entries> cases = {
        {{QLatin1StringView("label"), QStringLiteral("L")},
         {QLatin1StringView("entryId"), QStringLiteral("E")},
         {QLatin1StringView("trigger"), QStringLiteral("long")}},
        {{QLatin1StringView("entryId"), QStringLiteral("E")}, {QLatin1StringView("comment"), QStringLiteral("c")}},
        {{QLatin1StringView("openPrice"), 1.5}, {QLatin1StringView("zeta"), 2}},
        {{QLatin1StringView("zeta"), 1}, {QLatin1StringView("zeta"), 3}},
        {},
        {{QLatin1StringView("label"), QStringLiteral("L")},
         {QLatin1StringView("entryId"), QStringLiteral("E")},
         {QLatin1StringView("trigger"), QStringLiteral("long")}},
    };
    for (const bool spot : {false, true}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i) + (spot ? " spot" : " futures"));
            const auto builder = [spot] {
                IntentBuilder b;
                b.lastPrice(50000);
                b.state.insert(QStringLiteral("context.marketType"),
                               spot ? QStringLiteral("spot") : QStringLiteral("futures"));
                return b;
            };
            IntentBuilder plain = builder();
            QCborMap expected = plain.build("order.place_market", params);
            QCborMap extra = extraOf(expected);
            for (const auto &[key, value] : cases[i])
                extra.insert(key, value);
            expected.insert(QStringLiteral("extra"), extra);

            IntentBuilder shaped = builder();
            const BlueprintNodeSchema schema{.id = QStringLiteral("order.place_market")};
            const BlueprintNodeInstance node(shaped.nodeId, schema.id, {}, {}, params);
            const QCborMap built = Intents::buildOrderIntent({}, shaped.snapshot, node, kNow, shaped.mode, shaped.state,
                                                             schema, cases[i]);
            EXPECT_EQ(built.toCborValue().toCbor(), expected.toCborValue().toCbor());
        }
    }
}

// Order after order of one node keeps its shape while the values move: a
// price, a position, a side, an entry's text changed and changed back, a
// number turning from an integer into a double and 0.0 into -0.0. Each intent
// is the one a fresh thread (nothing kept) builds for the same order.
TEST(BlueprintRuntimeOrderIntents, OrdersOfOneNodeMatchAFreshBuildAsTheirValuesMove)
{
    using Entries = BlueprintRuntimeTradingExtension::ExtraEntries;
    struct Order {
        double price;
        double position;
        const char *side;
        QCborValue label;
        QCborValue zeta;
    };
    const std::vector<Order> orders = {
        {50000, 0, "BUY", QStringLiteral("Entry"), 1},        {50000, 0, "BUY", QStringLiteral("Entry"), 1},
        {50100.5, 0.25, "BUY", QStringLiteral("Entry"), 1},   {49000, -0.25, "SELL", QStringLiteral("Entri"), 1.0},
        {49000, -0.25, "SELL", QStringLiteral("Entry"), 0.0}, {48000, 0, "BUY", QStringLiteral("Entry"), -0.0},
        {48000, 0, "auto", QCborValue(), QCborArray{1, 2}},   {50000, 0, "BUY", QStringLiteral("Entry"), 1},
    };
    for (const char *schemaId : {"order.place_market", "order.place_limit", "order.close_position"}) {
        for (const bool spot : {false, true}) {
            SCOPED_TRACE(std::string(schemaId) + (spot ? " spot" : " futures"));
            for (size_t i = 0; i < orders.size(); ++i) {
                SCOPED_TRACE("order " + std::to_string(i));
                const Order &order = orders[i];
                const auto build = [&] {
                    IntentBuilder b;
                    b.lastPrice(order.price);
                    b.hold(order.position);
                    b.state.insert(QStringLiteral("context.marketType"),
                                   spot ? QStringLiteral("spot") : QStringLiteral("futures"));
                    const QCborMap params{{QStringLiteral("qtyMode"), QStringLiteral("fixed")},
                                          {QStringLiteral("qty"), 100},
                                          {QStringLiteral("side"), QLatin1StringView(order.side)},
                                          {QStringLiteral("comment"), QStringLiteral("c")}};
                    const BlueprintNodeSchema schema{.id = QLatin1String(schemaId)};
                    const BlueprintNodeInstance node(b.nodeId, schema.id, {}, {}, params);
                    const Entries entries{{QLatin1StringView("label"), order.label},
                                          {QLatin1StringView("comment"), QStringLiteral("from entry")},
                                          {QLatin1StringView("zeta"), order.zeta}};
                    return Intents::buildOrderIntent({}, b.snapshot, node, kNow + qint64(i), b.mode, b.state, schema,
                                                     entries);
                };
                QCborMap fresh;
                std::thread([&] { fresh = build(); }).join();
                EXPECT_EQ(build().toCborValue().toCbor(), fresh.toCborValue().toCbor());
            }
        }
    }
}

// A call site's kept text values give what a fresh value of the text gives,
// whatever the texts asked for in turn: the same one again, two taking turns,
// three in a ring, texts of one length that differ, a text changed in place
// after it was asked for, the empty and the null text.
TEST(BlueprintRuntimeOrderIntents, KeptTextSlotsGiveTheValueOfEachTextAskedFor)
{
    QString changing = QStringLiteral("BUY");
    const std::vector<std::vector<QString>> cases = {
        {QStringLiteral("BUY"), QStringLiteral("BUY"), QStringLiteral("BUY")},
        {QStringLiteral("entry_1"), QStringLiteral("close_1"), QStringLiteral("entry_1"), QStringLiteral("close_1")},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("BUY"), QStringLiteral("BUX"), QStringLiteral("SELL"), QStringLiteral("SELX")},
        {QString(), QStringLiteral(""), QStringLiteral("x"), QString()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        BlueprintRuntimeKeptTextSlot slot;
        for (const QString &text : cases[i]) {
            const QCborValue value = slot.of(text);
            EXPECT_TRUE(value.isString());
            EXPECT_EQ(value.toString(), text);
        }
    }
    BlueprintRuntimeKeptTextSlot slot;
    EXPECT_EQ(slot.of(changing).toString(), QStringLiteral("BUY"));
    changing[2] = u'X';
    EXPECT_EQ(slot.of(changing).toString(), QStringLiteral("BUX"));
}

// A kept keyed map gives, map after map, the prototype with each value
// written at its place, whatever repeats: texts the same or not, doubles that
// differ only in their sign bit or are NaN, an integer and a double of one
// number, a list changed in place between two maps, a map handed out before
// and written over by its holder.
TEST(BlueprintRuntimeOrderIntents, KeptKeyedMapsMatchWritingEachValue)
{
    const QCborMap prototype{{QStringLiteral("a"), QCborValue()},
                             {QStringLiteral("fixed"), QStringLiteral("kept")},
                             {QStringLiteral("b"), QCborValue()},
                             {QStringLiteral("c"), QCborValue()}};
    const std::vector<qsizetype> places{3, 0, 2};
    QCborArray list{1, 2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<QCborValue>> rounds = {
        {QStringLiteral("x"), 0.0, list},           {QStringLiteral("x"), 0.0, list}, {QStringLiteral("y"), -0.0, list},
        {QStringLiteral("x"), 0, QCborArray{1, 3}}, {QStringLiteral("x"), nan, list}, {QStringLiteral("x"), nan, true},
        {QCborValue(), QStringLiteral("x"), false}, {QStringLiteral("x"), 0.0, list},
    };
    BlueprintRuntimeKeptKeyedMap kept(prototype, places);
    QCborMap handedOut;
    for (size_t round = 0; round < rounds.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QCborMap expected = prototype;
        for (size_t i = 0; i < places.size(); ++i)
            (expected.begin() + places[i]).value() = rounds[round][i];
        const QCborMap made = kept.make(rounds[round]);
        EXPECT_EQ(made.toCborValue().toCbor(), expected.toCborValue().toCbor());
        if (!handedOut.isEmpty())
            handedOut.insert(QStringLiteral("fixed"), QStringLiteral("changed by its holder"));
        handedOut = made;
    }
}

// The intent id an order carries is intentIdOf's text, in the same encoding,
// for node ids of every kind and length and times of every size.
TEST(BlueprintRuntimeOrderIntents, BuiltIntentIdsAreTheJoinedTextOfAnyNodeIdAndTime)
{
    const std::vector<QString> nodeIds = {QString(),
                                          QStringLiteral("n_3"),
                                          QStringLiteral("ordre_é_注文"),
                                          QStringLiteral("caf\u00e9"),
                                          QString(132, u'x'),
                                          QString(133, u'y'),
                                          QString(400, u'z')};
    const std::vector<qint64> times = {0, -1, kNow, std::numeric_limits<qint64>::max(),
                                       std::numeric_limits<qint64>::min()};
    for (const QString &nodeId : nodeIds) {
        for (const qint64 time : times) {
            SCOPED_TRACE(nodeId.toStdString() + " " + std::to_string(time));
            const BlueprintNodeSchema schema{.id = QStringLiteral("order.place_market")};
            const BlueprintNodeInstance node(nodeId, schema.id, {}, {}, {});
            BlueprintRuntimeState state;
            const QCborMap intent = Intents::buildOrderIntent({}, BlueprintRuntimeMarketSnapshot{}, node, time,
                                                              QStringLiteral("paper"), state, schema);
            const QCborValue id = intent.value(QStringLiteral("intentId"));
            EXPECT_EQ(id.toString(), Intents::intentIdOf(nodeId, time));
            EXPECT_EQ(id.toCbor(), QCborValue(Intents::intentIdOf(nodeId, time)).toCbor());
        }
    }
}

namespace {

// The same map and the maps it holds, each made key by key: equal contents in
// containers of their own, so nothing can tell it from the map it copies by
// sharing.
QCborMap unshared(const QCborMap &map)
{
    QCborMap copy;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        copy.insert(it.key(), it.value().isMap() ? QCborValue(unshared(it.value().toMap())) : it.value());
    return copy;
}

QByteArray bytesOf(const QList<BlueprintRuntimeOrderIntent> &intents)
{
    QCborArray list;
    for (const BlueprintRuntimeOrderIntent &intent : intents)
        list.append(intent.toJson());
    return QCborValue(list).toCbor();
}

} // namespace

// An intent map collected as its node made it is read from what the node
// kept, not from the map: each gives what reading a copy of its own gives,
// and matching either gives the same outcomes and account. Among the cases a
// partial spot sell, a reduce-only close of part of a futures position, NaN
// prices, an intent with an order-plot reference attached, a node whose
// params hold references of their own and an intent written after it was made.
TEST(BlueprintRuntimeOrderIntents, IntentsCollectedAsMadeMatchReadingTheirMaps)
{
    const QString plotNode = QStringLiteral("plot_1");
    const QCborMap plotRef{{QStringLiteral("kind"), QStringLiteral("order_plot")},
                           {QStringLiteral("nodeId"), plotNode},
                           {QStringLiteral("templateType"), QStringLiteral("entry")}};
    struct Case {
        const char *name;
        const char *schemaId;
        QCborMap params;
        bool spot;
        double held;
        QCborMap inputs;
        // What happens to the map after it was made.
        enum After { none, plotRefs, written } after = none;
    };
    const QString qty = QStringLiteral("qty");
    const QString qtyMode = QStringLiteral("qtyMode");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"futures open", "order.place_market", {{qtyMode, QStringLiteral("fixed")}, {qty, 100}}, false, 0.0, {}},
        {"spot limit buy", "order.place_limit", {{qty, 100}, {QStringLiteral("priceOffsetPct"), 0.5}}, true, 0.0, {}},
        {"spot sell beyond holdings",
         "order.place_market",
         {{qtyMode, QStringLiteral("fixed")}, {qty, 500}, {QStringLiteral("side"), QStringLiteral("sell")}},
         true,
         0.004,
         {}},
        {"reduce-only close of part",
         "order.close_position",
         {{QStringLiteral("closeMode"), QStringLiteral("quantity")}, {qty, 0.2}},
         false,
         0.5,
         {}},
        {"close with nothing held", "order.close_position", {}, false, 0.0, {}},
        {"NaN price", "order.place_market", {{qty, 100}}, false, 0.0, {{QStringLiteral("price"), nan}}},
        {"plot reference attached", "order.place_market", {{qty, 100}}, false, 0.0, {}, Case::plotRefs},
        {"params holding references",
         "order.place_market",
         {{qty, 100}, {QStringLiteral("plotRefs"), QCborArray{plotRef}}},
         false,
         0.0,
         {}},
        {"written after it was made", "order.place_market", {{qty, 100}}, false, 0.0, {}, Case::written},
    };
    BlueprintRuntimeSchemaMap schemas;
    schemas.insert(QStringLiteral("n_3"), std::make_shared<BlueprintNodeSchema>(
                                              BlueprintNodeSchema{.id = QStringLiteral("order.place_market"),
                                                                  .category = BlueprintNodeCategory::order}));
    const QCborMap plotOutputs{
        {QStringLiteral("plotTemplate"), QCborMap{{QStringLiteral("templateType"), QStringLiteral("entry")}}}};
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            IntentBuilder b;
            b.lastPrice(50000);
            b.hold(c.held);
            b.state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 48000.0);
            b.state.insert(QStringLiteral("context.marketType"),
                           c.spot ? QStringLiteral("spot") : QStringLiteral("futures"));
            b.state.insert(QStringLiteral("balance.usdt"), 10000.0);
            QCborMap intent = b.build(c.schemaId, c.params, c.inputs);
            if (c.after == Case::plotRefs)
                intent = BlueprintRuntimeChartMarkers::attachOrderPlotRefs({{QStringLiteral("plot"), plotRef}}, intent);
            else if (c.after == Case::written)
                intent.insert(QStringLiteral("qty"), 0.25);
            // The extra stays as made unless references went in; a write to the intent leaves it be.
            const bool extraAsMade = c.after != Case::plotRefs && !c.params.contains(QStringLiteral("plotRefs"));
            EXPECT_EQ(Intents::madeWithoutOrderPlots(extraOf(intent)), extraAsMade);
            EXPECT_EQ(Intents::madeWithoutOrderPlots(QCborValue(intent)), extraAsMade && c.after == Case::none);
            EXPECT_FALSE(Intents::madeWithoutOrderPlots(unshared(extraOf(intent))));

            const auto collect = [&](const QCborMap &map) {
                const BlueprintRuntimeNodeOutputs outputs{{QStringLiteral("n_3"), {{QStringLiteral("intent"), map}}},
                                                          {plotNode, plotOutputs}};
                return Intents::collectOrderIntents(outputs, schemas);
            };
            const QList<BlueprintRuntimeOrderIntent> collected = collect(intent);
            const QList<BlueprintRuntimeOrderIntent> read = collect(unshared(intent));
            ASSERT_EQ(collected.size(), 1);
            EXPECT_EQ(bytesOf(collected), bytesOf(read));
            EXPECT_EQ(collected[0].extra.contains(QStringLiteral("plotTemplates")), !extraAsMade);

            BlueprintRuntimeState matchedAsMade = b.state;
            BlueprintRuntimeState matchedAsRead = b.state;
            const BlueprintRuntimeMatchResult fromMade =
                BlueprintRuntimeMatching::matchOrderIntents({}, collected, b.snapshot, kNow, b.mode, matchedAsMade);
            const BlueprintRuntimeMatchResult fromRead =
                BlueprintRuntimeMatching::matchOrderIntents({}, read, b.snapshot, kNow, b.mode, matchedAsRead);
            EXPECT_EQ(bytesOf(fromMade.intents), bytesOf(fromRead.intents));
            EXPECT_EQ(std::memcmp(&fromMade.pnlDelta, &fromRead.pnlDelta, sizeof(double)), 0);
            for (const char *key : {"position.BTCUSDT.qty", "position.BTCUSDT.avgPrice", "stats.realizedPnl",
                                    "stats.totalFees", "balance.usdt", "balance.BTC"})
                EXPECT_EQ(QCborValue(matchedAsMade.value(QString::fromLatin1(key))).toCbor(),
                          QCborValue(matchedAsRead.value(QString::fromLatin1(key))).toCbor())
                    << key;
        }
    }
}
