#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_node_families.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const qint64 t = 1'700'000'000'000;

QCborMap connectedSymbol(const char *symbol)
{
    return {{QStringLiteral("symbol"), QLatin1String(symbol)},
            {QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("symbol")}}};
}

// The pieces of the small plans below beside planNode: a data connection by id, a variable's key.
BlueprintConnection dataConnection(const char *id, const char *from, const char *fromPort, const char *to,
                                   const char *toPort)
{
    return BlueprintConnection(QLatin1String(id), QLatin1String(from), QLatin1String(fromPort), QLatin1String(to),
                               QLatin1String(toPort), BlueprintFlowKind::data);
}

QCborMap variableKey(const char *name)
{
    return QCborMap{{QStringLiteral("key"), QLatin1String(name)}};
}

// A running symbol of BTCUSDT and positions of 1 BTCUSDT, 2 ETHUSDT and 3 SOLUSDT.
BlueprintRuntimeState stateHoldingThreePositions()
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT"));
    const QList<std::pair<QString, double>> quantities{{QStringLiteral("BTCUSDT"), 1.0},
                                                       {QStringLiteral("ETHUSDT"), 2.0},
                                                       {QStringLiteral("SOLUSDT"), 3.0}};
    for (const auto &[symbol, qty] : quantities)
        state.insert(BlueprintRuntimeAccounting::positionKeys(symbol).qty, qty);
    return state;
}

TEST(BlueprintRuntimeMarketNodes, EventSourcesAndQueuedEvents)
{
    NodeRunner runner;
    EXPECT_EQ(BlueprintJson::encode(runner.run(QStringLiteral("event.on_bar"), {}, {}, true, 5)),
              R"({"out":true,"event":true,"time":5})");
    BlueprintRuntimeEvents::pushEventPayload({{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}},
                                             BlueprintRuntimeEvents::orderQueueKey, runner.state);
    // The prepass reads the event without taking it; the flow takes it once.
    QCborMap prepass = runner.run(QStringLiteral("event.on_order_update"), {}, {}, false, t, QStringLiteral("a"));
    EXPECT_FALSE(prepass.value(QStringLiteral("event")).toBool());
    EXPECT_EQ(prepass.value(QStringLiteral("_message")), QCborValue(QStringLiteral("No matching order receipt event")));
    QCborMap flow = runner.run(QStringLiteral("event.on_order_update"), {}, {}, true, t, QStringLiteral("a"));
    EXPECT_TRUE(flow.value(QStringLiteral("event")).toBool());
    EXPECT_EQ(flow.value(QStringLiteral("order")),
              QCborValue(QCborMap{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}}));
    EXPECT_FALSE(runner.run(QStringLiteral("event.on_order_update"), {}, {}, true, t, QStringLiteral("a"))
                     .value(QStringLiteral("event"))
                     .toBool());
    // Another node has its own cursor.
    EXPECT_TRUE(runner.run(QStringLiteral("event.on_trade_transaction"), {}, {}, true, t, QStringLiteral("b"))
                    .value(QStringLiteral("event"))
                    .toBool());
    EXPECT_EQ(runner.run(QStringLiteral("event.on_position_update"), {}, {}, true).value(QStringLiteral("position")),
              QCborValue(QCborMap{}));
}

TEST(BlueprintRuntimeMarketNodes, QueuedEventFiresItsSourceOnceAcrossTicks)
{
    RuntimeHarness harness;
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_orders"), QStringLiteral("event.on_order_update"), {})};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_q"), QStringLiteral("q"), QStringLiteral("1.0.0"), 1, nodes, {}, {}));
    BlueprintRuntimeState state;
    BlueprintRuntimeEvents::pushEventPayload({{QStringLiteral("side"), QStringLiteral("BUY")}},
                                             BlueprintRuntimeEvents::orderQueueKey, state);
    QStringList triggers;
    for (int tick = 0; tick < 3; ++tick) {
        const BlueprintRuntimeExecuteResult result = testing_support::runTask(
            harness.service.executeOnce(plan, false, QStringLiteral("paper"), state, {.nowMs = t + tick}));
        triggers.append(result.trigger);
        state = result.nextRuntimeState;
    }
    EXPECT_EQ(triggers,
              (QStringList{QStringLiteral("OnOrderUpdate"), QStringLiteral("NoTrigger"), QStringLiteral("NoTrigger")}));
}

TEST(BlueprintRuntimeMarketNodes, SymbolSelectorAndPrices)
{
    NodeRunner runner;
    runner.state.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("eth-usdt"));
    EXPECT_EQ(runner.run(QStringLiteral("market.symbol_selector"), {}).value(QStringLiteral("symbol")),
              QCborValue(QStringLiteral("ETHUSDT")));
    EXPECT_EQ(runner.state.value(QStringLiteral("context.symbol")), QCborValue(QStringLiteral("ETHUSDT")));
    // Asked one after another (the selector keeps its last answer), each
    // state gets its own: the backtest's primary symbol first, else the
    // running one, else BTCUSDT; outside backtests the running one first.
    struct SelectorCase {
        const char *mode;
        const char *context;
        const char *primary;
        const char *chosen;
    };
    for (const SelectorCase &c :
         {SelectorCase{"backtest", nullptr, "eth-usdt", "ETHUSDT"},
          SelectorCase{"backtest", "ETHUSDT", "sol-usdt-swap", "SOLUSDT"},
          SelectorCase{"paper", "ETHUSDT", "sol-usdt-swap", "ETHUSDT"},
          SelectorCase{"paper", nullptr, nullptr, "BTCUSDT"}, SelectorCase{"backtest", "xrp-usdt", nullptr, "XRPUSDT"},
          SelectorCase{"backtest", "xrp-usdt", nullptr, "XRPUSDT"}}) {
        for (const bool event : {false, true}) {
            NodeRunner selector;
            selector.mode = QLatin1String(c.mode);
            if (c.context)
                selector.state.insert(QStringLiteral("context.symbol"), QLatin1String(c.context));
            if (c.primary)
                selector.state.insert(QStringLiteral("backtest.primarySymbol"), QLatin1String(c.primary));
            const QCborMap outputs = selector.run(QStringLiteral("market.symbol_selector"), {}, {}, event);
            const QCborValue chosen(QLatin1String(c.chosen));
            EXPECT_EQ(outputs, (QCborMap{{QStringLiteral("eventOut"), event}, {QStringLiteral("symbol"), chosen}}))
                << c.mode << c.chosen;
            EXPECT_EQ(selector.state.value(QStringLiteral("context.symbol")), chosen) << c.mode << c.chosen;
        }
    }

    NodeRunner paper;
    paper.mode = QStringLiteral("paper");
    paper.snapshot.lastPrices.insert(QStringLiteral("BTCUSDT"), 0.1);
    paper.snapshot.lastPrices.insert(QStringLiteral("ETHUSDT"), 50000.0);
    const QCborMap small = paper.run(QStringLiteral("market.bid_ask"), connectedSymbol("BTCUSDT"));
    EXPECT_DOUBLE_EQ(small.value(QStringLiteral("bid")).toDouble(), 0.0999);
    EXPECT_DOUBLE_EQ(small.value(QStringLiteral("ask")).toDouble(), 0.1001);
    const QCborMap large = paper.run(QStringLiteral("market.bid_ask"), connectedSymbol("eth-usdt"));
    EXPECT_DOUBLE_EQ(large.value(QStringLiteral("bid")).toDouble(), 49990.0);
    EXPECT_DOUBLE_EQ(paper.run(QStringLiteral("market.mark_price"), connectedSymbol("ETHUSDT"))
                         .value(QStringLiteral("price"))
                         .toDouble(),
                     50010.0);

    // Last prices keep the previous one for the trend side of the order nodes.
    paper.run(QStringLiteral("market.last_price"), connectedSymbol("ETHUSDT"));
    paper.snapshot.lastPrices.insert(QStringLiteral("ETHUSDT"), 50100.0);
    EXPECT_EQ(paper.run(QStringLiteral("market.last_price"), connectedSymbol("ETHUSDT")).value(QStringLiteral("price")),
              QCborValue(50100.0));
    EXPECT_EQ(paper.state.value(QStringLiteral("market.ETHUSDT.lastPrice")), QCborValue(50100.0));
    EXPECT_EQ(paper.state.value(QStringLiteral("market.ETHUSDT.prevPrice")), QCborValue(50000.0));
    EXPECT_EQ(paper.state.value(QStringLiteral("market.lastPrice.ETHUSDT")), QCborValue(50100.0));

    // Live mode never invents a price.
    NodeRunner live;
    live.mode = QStringLiteral("live");
    const QCborMap missing = live.run(QStringLiteral("market.last_price"), {});
    EXPECT_TRUE(missing.value(QStringLiteral("price")).isNull());
    EXPECT_EQ(missing.value(QStringLiteral("_message")), QCborValue(QStringLiteral("No live market data for BTCUSDT")));
    EXPECT_FALSE(live.state.contains(QStringLiteral("market.lastPrice.BTCUSDT")));
}

// One run's selector asked bar after bar: the running symbol it chose is left
// as it is while it holds, and a symbol changed mid-run (the running one
// outside backtests, the primary one in them) is followed from the next bar.
TEST(BlueprintRuntimeMarketNodes, SymbolSelectorFollowsSymbolsChangedMidRun)
{
    const QString contextKey = QStringLiteral("context.symbol");
    struct Step {
        const char *mode;
        const char *key;
        const char *written; // null: removed
        const char *chosen;
    };
    NodeRunner runner;
    for (const Step &step :
         {Step{"paper", "context.symbol", "eth-usdt", "ETHUSDT"}, Step{"paper", nullptr, nullptr, "ETHUSDT"},
          Step{"paper", "context.symbol", "SOLUSDT", "SOLUSDT"}, Step{"paper", "context.symbol", nullptr, "BTCUSDT"},
          Step{"backtest", "backtest.primarySymbol", "xrp-usdt", "XRPUSDT"},
          Step{"backtest", nullptr, nullptr, "XRPUSDT"},
          Step{"backtest", "backtest.primarySymbol", "ada-usdt-swap", "ADAUSDT"},
          Step{"backtest", "backtest.primarySymbol", nullptr, "ADAUSDT"},
          Step{"paper", "context.symbol", "dot-usdt", "DOTUSDT"}}) {
        runner.mode = QLatin1String(step.mode);
        if (step.key && step.written)
            runner.state.insert(QLatin1String(step.key), QLatin1String(step.written));
        else if (step.key)
            runner.state.remove(QLatin1String(step.key));
        const QCborValue chosen(QLatin1String(step.chosen));
        for (int bar = 0; bar < 2; ++bar) {
            EXPECT_EQ(runner.run(QStringLiteral("market.symbol_selector"), {}).value(QStringLiteral("symbol")), chosen)
                << step.chosen << bar;
            EXPECT_EQ(runner.state.value(contextKey), chosen) << step.chosen << bar;
        }
    }
}

TEST(BlueprintRuntimeMarketNodes, CandlesInEveryMode)
{
    // Backtest: the visible window of the replay's bars; times from the interval when missing.
    NodeRunner backtest;
    backtest.state.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
    backtest.state.insert(QStringLiteral("backtest.close.ETHUSDT"), QCborArray{1.0, 2.0, 3.0});
    backtest.state.insert(QStringLiteral("backtest.time.ETHUSDT"), QCborArray{0, 60'000, 120'000});
    backtest.state.insert(QStringLiteral("backtest.index"), 1);
    const QCborMap bars = backtest.run(QStringLiteral("market.get_ohlcv"), {}, {{QStringLiteral("limit"), 5}});
    EXPECT_EQ(bars.value(QStringLiteral("close")), QCborValue(QCborArray{1.0, 2.0}));
    EXPECT_EQ(bars.value(QStringLiteral("time")), QCborValue(QCborArray{0, 60'000}));
    EXPECT_EQ(bars.value(QStringLiteral("timeframe")), QCborValue(QStringLiteral("1m")));
    EXPECT_TRUE(backtest.state.value(QStringLiteral("market.ohlcv.ETHUSDT.1m")).isMap());

    // Paper: the snapshot's series of the context interval ("runtime" means it).
    NodeRunner paper;
    paper.mode = QStringLiteral("paper");
    paper.state.insert(QStringLiteral("context.interval"), QStringLiteral("4h"));
    paper.snapshot.closes.insert(QStringLiteral("BTCUSDT|4h|200"), {10.0, 11.0});
    const QCborMap fromSnapshot = paper.run(QStringLiteral("market.get_ohlcv"), {},
                                            {{QStringLiteral("timeframe"), QStringLiteral("runtime")}});
    EXPECT_EQ(fromSnapshot.value(QStringLiteral("close")), QCborValue(QCborArray{10.0, 11.0}));
    EXPECT_EQ(fromSnapshot.value(QStringLiteral("open")), QCborValue(QCborArray{10.0, 10.0})); // synthetic bars
    // The stored map is preferred on the next tick.
    paper.snapshot.closes.clear();
    EXPECT_EQ(paper.run(QStringLiteral("market.get_ohlcv"), {}).value(QStringLiteral("close")),
              QCborValue(QCborArray{10.0, 11.0}));

    // Paper without data: synthetic closes; live without data: none.
    NodeRunner empty;
    empty.mode = QStringLiteral("paper");
    EXPECT_EQ(empty.run(QStringLiteral("market.get_ohlcv"), {}, {{QStringLiteral("limit"), 5000}})
                  .value(QStringLiteral("close"))
                  .toArray()
                  .size(),
              1500);
    NodeRunner live;
    live.mode = QStringLiteral("live");
    const QCborMap none = live.run(QStringLiteral("market.get_ohlcv"), {});
    EXPECT_TRUE(none.value(QStringLiteral("close")).toArray().isEmpty());
    EXPECT_EQ(none.value(QStringLiteral("_message")), QCborValue(QStringLiteral("No live market data for BTCUSDT")));
}

// The window of the replay's bars at `index` (at most 20 bars), as a fresh
// evaluation lays it out: the window map and the outputs over it.
QCborMap expectedWindow(const QList<double> &open, const QList<double> &high, const QList<double> &low,
                        const QList<double> &close, const QList<double> &volume, qint64 index)
{
    const qint64 first = std::max<qint64>(0, index - 19);
    QCborArray o, h, l, c, hlc3, ohlc4, v, time;
    for (qint64 i = first; i <= index; ++i) {
        o.append(open.at(i));
        h.append(high.at(i));
        l.append(low.at(i));
        c.append(close.at(i));
        hlc3.append((high.at(i) + low.at(i) + close.at(i)) / 3);
        ohlc4.append((open.at(i) + high.at(i) + low.at(i) + close.at(i)) / 4);
        v.append(volume.at(i));
        time.append(i * 60'000);
    }
    const QCborMap ohlcv{{QStringLiteral("open"), o},    {QStringLiteral("high"), h},
                         {QStringLiteral("low"), l},     {QStringLiteral("close"), c},
                         {QStringLiteral("hlc3"), hlc3}, {QStringLiteral("ohlc4"), ohlc4},
                         {QStringLiteral("volume"), v},  {QStringLiteral("time"), time}};
    return {{QStringLiteral("series"), c},    {QStringLiteral("open"), o},
            {QStringLiteral("high"), h},      {QStringLiteral("low"), l},
            {QStringLiteral("close"), c},     {QStringLiteral("hlc3"), hlc3},
            {QStringLiteral("ohlc4"), ohlc4}, {QStringLiteral("volume"), v},
            {QStringLiteral("time"), time},   {QStringLiteral("timeframe"), QStringLiteral("1m")},
            {QStringLiteral("ohlcv"), ohlcv}};
}

// The window's bars in the state, as the replay driver lays them out.
struct WindowBars {
    QList<double> open, high, low, close, volume;

    WindowBars()
    {
        for (int i = 0; i < 45; ++i) {
            close.append(100.0 + 0.7 * i + (i % 3) * 0.1);
            open.append(close.last() - 0.3);
            high.append(close.last() + 1.1);
            low.append(close.last() - 1.3);
            volume.append(10.0 + i);
        }
    }

    void store(BlueprintRuntimeState &state) const
    {
        state.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
        for (const auto &[field, values] : {std::pair{"open", &open}, std::pair{"high", &high}, std::pair{"low", &low},
                                            std::pair{"close", &close}, std::pair{"volume", &volume}})
            state.insert(QLatin1String("backtest.") + QLatin1String(field) + QLatin1String(".ETHUSDT"),
                         BlueprintRuntimeValues::toCborArray(*values));
        QCborArray times;
        for (qsizetype i = 0; i < close.size(); ++i)
            times.append(qint64(i) * 60'000);
        state.insert(QStringLiteral("backtest.time.ETHUSDT"), times);
    }

    QCborMap window(qint64 index) const { return expectedWindow(open, high, low, close, volume, index); }
};

// The backtest window moves along with the bars, changed in place: whoever
// still holds the outputs or the state of an earlier bar (a debug trace, a
// kept state, a chart) keeps exactly that bar's window, and every bar, held
// or not, gives what a fresh evaluation gives, also when the bars jump back.
TEST(BlueprintRuntimeMarketNodes, BacktestWindowLeavesEarlierReadersTheirBars)
{
    const WindowBars bars;
    const auto &[open, high, low, close, volume] = bars;
    NodeRunner backtest;
    bars.store(backtest.state);
    const QString stateKey = QStringLiteral("market.ohlcv.ETHUSDT.1m");
    const QCborMap params{{QStringLiteral("limit"), 20}};
    struct Held {
        qint64 index;
        QCborMap outputs;
        BlueprintRuntimeState state;
    };
    QList<Held> held;
    // Forward over the bars (the window fills, then slides), a step of three,
    // one back to an earlier bar and on again; every third bar is held.
    const QList<qint64> indexes{0, 1, 2, 5, 6, 19, 20, 21, 24, 25, 26, 40, 41, 12, 13, 14, 44};
    for (qsizetype step = 0; step < indexes.size(); ++step) {
        const qint64 index = indexes.at(step);
        backtest.state.insert(QStringLiteral("backtest.index"), index);
        const QCborMap outputs = backtest.run(QStringLiteral("market.get_ohlcv"), {}, params);
        const QCborMap expected = expectedWindow(open, high, low, close, volume, index);
        EXPECT_EQ(outputs, expected) << index;
        EXPECT_EQ(backtest.state.value(stateKey), expected.value(QStringLiteral("ohlcv"))) << index;
        if (step % 3 == 0)
            held.append({index, outputs, backtest.state});
    }
    for (const Held &earlier : held) {
        const QCborMap expected = expectedWindow(open, high, low, close, volume, earlier.index);
        EXPECT_EQ(earlier.outputs, expected) << earlier.index;
        EXPECT_EQ(earlier.state.value(stateKey), expected.value(QStringLiteral("ohlcv"))) << earlier.index;
        EXPECT_EQ(earlier.state.toJson().value(stateKey), expected.value(QStringLiteral("ohlcv"))) << earlier.index;
    }
}

// Through whole ticks, every reader of the window's lists gets the bar's
// window as a fresh evaluation lays it out, whenever it reads: the state
// (value and JSON, of the tick and of states kept from earlier ticks), a node
// storing the window map, a chart node reading the closes and the debug
// trace; also when the bars jump back.
// A planned candle node (its params read once, its timeframe answer and
// window kept between bars) over a run whose interval, running symbol and
// bar change from step to step gives what a fresh evaluation of each step gives.
TEST(BlueprintRuntimeMarketNodes, PlannedCandleNodeFollowsIntervalAndSymbolChangedMidRun)
{
    const WindowBars bars;
    NodeRunner planned;
    bars.store(planned.state);
    // The same bars under BTCUSDT, reversed.
    for (const char *field : {"open", "high", "low", "close", "volume"}) {
        QCborArray list = planned.state
                              .value(QLatin1String("backtest.") + QLatin1String(field) + QLatin1String(".ETHUSDT"))
                              .toArray();
        QCborArray reversed;
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            reversed.append(list.at(i));
        planned.state.insert(QLatin1String("backtest.") + QLatin1String(field) + QLatin1String(".BTCUSDT"), reversed);
    }
    planned.state.insert(QStringLiteral("backtest.time.BTCUSDT"),
                         planned.state.value(QStringLiteral("backtest.time.ETHUSDT")));
    const QCborMap params{{QStringLiteral("limit"), 20}, {QStringLiteral("timeframe"), QStringLiteral("runtime")}};
    const NodeRunner::PlanNode node = planned.planNode(QStringLiteral("market.get_ohlcv"), params);
    struct Step {
        qint64 index;
        const char *backtestInterval;
        const char *contextInterval; // null: none
        const char *symbol;
        const char *timeframe;
    };
    const Step steps[] = {
        {20, "1m", nullptr, "ETHUSDT", "1m"},
        {21, "1m", nullptr, "ETHUSDT", "1m"},
        {22, "5m", nullptr, "ETHUSDT", "5m"},
        {23, "5m", "15m", "ETHUSDT", "15m"},
        {30, "5m", "15m", "ETHUSDT", "15m"},
        {31, "5m", "15m", "BTCUSDT", "15m"},
        // The base interval alone changes: the same window, other bars closed by now.
        {28, "5m", "15m", "BTCUSDT", "15m"},
        {28, "1m", "15m", "BTCUSDT", "15m"},
        {32, "1m", "5m", "BTCUSDT", "5m"},
        {33, "1m", nullptr, "BTCUSDT", "1m"},
        {34, "1m", nullptr, "ETHUSDT", "1m"},
        {10, "1m", nullptr, "ETHUSDT", "1m"},
    };
    BlueprintRuntimeTypedPorts typed;
    for (const Step &step : steps) {
        planned.state.insert(QStringLiteral("backtest.index"), step.index);
        planned.state.insert(QStringLiteral("backtest.interval"), QLatin1String(step.backtestInterval));
        if (step.contextInterval)
            planned.state.insert(QStringLiteral("context.interval"), QLatin1String(step.contextInterval));
        else
            planned.state.remove(QStringLiteral("context.interval"));
        planned.state.insert(QStringLiteral("context.symbol"), QLatin1String(step.symbol));
        // A node of its own for each step, so nothing is kept for it.
        NodeRunner fresh;
        fresh.state = planned.state;
        const QCborMap expected = fresh.run(QStringLiteral("market.get_ohlcv"), {}, params, false, 1'700'000'000'000,
                                            QStringLiteral("n_fresh_%1").arg(&step - steps));
        typed.clear();
        QCborMap outputs = planned.run(node, {}, &typed);
        if (typed.outputsUnmade())
            outputs = typed.makeOutputs();
        EXPECT_EQ(outputs.value(QStringLiteral("timeframe")), QCborValue(QLatin1String(step.timeframe))) << step.index;
        EXPECT_EQ(BlueprintJson::encode(outputs), BlueprintJson::encode(expected)) << step.index;
        EXPECT_FALSE(outputs.value(QStringLiteral("close")).toArray().isEmpty()) << step.index;
    }
}

// In a plan, a candle node whose "timeframe" and "symbol" connections feed
// (variables changed from bar to bar) takes the fed ones on every bar, and
// one that no connection feeds its param and the running symbol, whatever
// the variables hold; so does a position state node for its symbol.
TEST(BlueprintRuntimeMarketNodes, PlannedMarketNodesTakeTheirFedTimeframeAndSymbolEveryBar)
{
    RuntimeHarness harness;
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_tf", "state.var_get", variableKey("tf")),
        planNode("n_sym", "state.var_get", variableKey("sym")),
        planNode("n_fed", "market.get_ohlcv",
                 {{QStringLiteral("limit"), 20}, {QStringLiteral("timeframe"), QStringLiteral("1m")}}),
        planNode("n_unfed", "market.get_ohlcv",
                 {{QStringLiteral("limit"), 20}, {QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        planNode("n_fed_position", "market.position_state", {}),
        planNode("n_unfed_position", "market.position_state", {}),
        planNode("n_fed_set", "state.var_set", variableKey("fed")),
        planNode("n_unfed_set", "state.var_set", variableKey("unfed")),
        planNode("n_fed_qty", "state.var_set", variableKey("fedQty")),
        planNode("n_unfed_qty", "state.var_set", variableKey("unfedQty")),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("d0", "n_tf", "value", "n_fed", "timeframe"),
        dataConnection("d1", "n_sym", "value", "n_fed", "symbol"),
        dataConnection("d2", "n_fed", "timeframe", "n_fed_set", "value"),
        dataConnection("d3", "n_unfed", "timeframe", "n_unfed_set", "value"),
        dataConnection("d4", "n_sym", "value", "n_fed_position", "symbol"),
        dataConnection("d5", "n_fed_position", "qty", "n_fed_qty", "value"),
        dataConnection("d6", "n_unfed_position", "qty", "n_unfed_qty", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("fed"), nodes, connections);
    BlueprintRuntimeState state = stateHoldingThreePositions();
    struct Step {
        const char *timeframe, *symbol;
        double qty;
    };
    const Step steps[] = {{"15m", "ETHUSDT", 2.0},
                          {"15m", "ETHUSDT", 2.0},
                          {"1h", "SOLUSDT", 3.0},
                          {"5m", "BTCUSDT", 1.0},
                          {"4h", "ETHUSDT", 2.0}};
    int bar = 0;
    for (const Step &step : steps) {
        state.insert(QStringLiteral("var.tf"), QLatin1String(step.timeframe));
        state.insert(QStringLiteral("var.sym"), QLatin1String(step.symbol));
        const BlueprintRuntimeExecuteResult result = testing_support::runTask(
            harness.service.executeOnce(plan, false, QStringLiteral("paper"), state, {.nowMs = t + bar * 60'000}));
        state = result.nextRuntimeState;
        EXPECT_EQ(state.value(QStringLiteral("var.fed")), QCborValue(QLatin1String(step.timeframe))) << bar;
        EXPECT_EQ(state.value(QStringLiteral("var.unfed")), QCborValue(QStringLiteral("5m"))) << bar;
        EXPECT_TRUE(state.contains(QLatin1String("market.ohlcv.") + QLatin1String(step.symbol) + u'.'
                                   + QLatin1String(step.timeframe)))
            << bar;
        EXPECT_TRUE(state.contains(QStringLiteral("market.ohlcv.BTCUSDT.5m"))) << bar;
        EXPECT_EQ(state.value(QStringLiteral("var.fedQty")), QCborValue(step.qty)) << bar;
        EXPECT_EQ(state.value(QStringLiteral("var.unfedQty")), QCborValue(1.0)) << bar;
        ++bar;
    }
}

// A planned candle node handed a state read back from JSON (its caches gone,
// its bars others) reads that state's bars, not the ones it found before.
TEST(BlueprintRuntimeMarketNodes, PlannedCandleNodeReadsTheBarsOfAStateReadBack)
{
    const WindowBars bars;
    NodeRunner planned;
    bars.store(planned.state);
    const QCborMap params{{QStringLiteral("limit"), 20}};
    const NodeRunner::PlanNode node = planned.planNode(QStringLiteral("market.get_ohlcv"), params);
    WindowBars doubled = bars;
    for (QList<double> *list : {&doubled.open, &doubled.high, &doubled.low, &doubled.close, &doubled.volume}) {
        for (double &value : *list)
            value *= 2;
    }
    BlueprintRuntimeTypedPorts typed;
    const WindowBars &changed = doubled;
    for (const WindowBars *stored : {&bars, &bars, &changed, &changed, &bars}) {
        BlueprintRuntimeState reread = BlueprintRuntimeState::fromJson(planned.state.toJson());
        stored->store(reread);
        reread.insert(QStringLiteral("backtest.index"), 30);
        planned.state = reread;
        typed.clear();
        QCborMap outputs = planned.run(node, {}, &typed);
        if (typed.outputsUnmade())
            outputs = typed.makeOutputs();
        EXPECT_EQ(outputs, stored->window(30)) << (stored == &bars);
        ASSERT_TRUE(typed.series(u"close"));
        EXPECT_EQ(*typed.series(u"close"), stored->close.mid(11, 20));
    }
}

TEST(BlueprintRuntimeMarketNodes, BacktestWindowReadersOfWholeTicks)
{
    const WindowBars bars;
    RuntimeHarness harness;
    const auto data = [](const char *from, const char *fromPort, const char *to, const char *toPort) {
        return BlueprintConnection(QLatin1String(from) + u'.' + QLatin1String(fromPort), QLatin1String(from),
                                   QLatin1String(fromPort), QLatin1String(to), QLatin1String(toPort),
                                   BlueprintFlowKind::data);
    };
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_ohlcv"), QStringLiteral("market.get_ohlcv"), {}, {},
                              {{QStringLiteral("limit"), 20}, {QStringLiteral("timeframe"), QStringLiteral("1m")}}),
        BlueprintNodeInstance(QStringLiteral("n_pick"), QStringLiteral("logic.select_value"), {}),
        BlueprintNodeInstance(QStringLiteral("n_keep"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("window")}}),
        BlueprintNodeInstance(QStringLiteral("n_line"), QStringLiteral("chart.line"), {}),
    };
    const QList<BlueprintConnection> connections{data("n_ohlcv", "ohlcv", "n_pick", "falseValue"),
                                                 data("n_pick", "result", "n_keep", "value"),
                                                 data("n_ohlcv", "close", "n_line", "startValue")};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_window"), QStringLiteral("window"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    const QString stateKey = QStringLiteral("market.ohlcv.ETHUSDT.1m");
    const QString keptKey = QStringLiteral("var.window");
    const QList<qint64> indexes{0, 1, 2, 5, 6, 19, 20, 21, 24, 25, 26, 40, 41, 12, 13, 14, 44};
    for (const bool trace : {false, true}) {
        for (const bool chart : {false, true}) {
            BlueprintRuntimeState state;
            bars.store(state);
            QList<std::pair<qint64, BlueprintRuntimeState>> held;
            for (qsizetype step = 0; step < indexes.size(); ++step) {
                const qint64 index = indexes.at(step);
                state.insert(QStringLiteral("backtest.index"), index);
                harness.chart->calls.clear();
                const BlueprintRuntimeExecuteResult result = testing_support::runTask(
                    harness.service.executeOnce(plan, trace, QStringLiteral("backtest"), state,
                                                {.nowMs = t, .chartWatching = chart}));
                state = result.nextRuntimeState;
                const QCborMap expected = bars.window(index);
                const QCborValue map = expected.value(QStringLiteral("ohlcv"));
                const QString at = QStringLiteral("bar %1 trace %2 chart %3").arg(index).arg(trace).arg(chart);
                EXPECT_EQ(state.value(keptKey), map) << at.toStdString();
                if (chart) {
                    ASSERT_FALSE(harness.chart->calls.isEmpty()) << at.toStdString();
                    EXPECT_EQ(harness.chart->calls.first().inputs.value(QStringLiteral("startValue")),
                              expected.value(QStringLiteral("close")))
                        << at.toStdString();
                }
                if (trace) {
                    const auto node = std::find_if(result.nodeTraces.cbegin(), result.nodeTraces.cend(),
                                                   [](const BlueprintRuntimeNodeTrace &node) {
                                                       return node.nodeId == u"n_ohlcv";
                                                   });
                    ASSERT_NE(node, result.nodeTraces.cend()) << at.toStdString();
                    EXPECT_EQ(node->outputs, BlueprintRuntimeRecords::normalizeDebugValue(expected).toMap())
                        << at.toStdString();
                }
                // Every other state is kept unread until the end; the rest are read now.
                if (step % 2 == 0)
                    held.append({index, state});
                else
                    EXPECT_EQ(state.toJson().value(stateKey), map) << at.toStdString();
            }
            for (const auto &[index, earlier] : held) {
                const QCborValue map = bars.window(index).value(QStringLiteral("ohlcv"));
                EXPECT_EQ(earlier.value(stateKey), map) << index;
                EXPECT_EQ(earlier.toJson().value(stateKey), map) << index;
                BlueprintRuntimeState expected = earlier;
                expected.insert(stateKey, map);
                EXPECT_EQ(earlier, expected) << index;
            }
        }
    }
}

TEST(BlueprintRuntimeMarketNodes, AccountAndPosition)
{
    NodeRunner backtest;
    backtest.snapshot.account.insert(QStringLiteral("balance"), QCborMap{{QStringLiteral("usdt"), 5.0}});
    EXPECT_EQ(BlueprintJson::encode(backtest.run(QStringLiteral("market.account_snapshot"), {})),
              R"({"eventOut":false,"balance":{"usdt":10000.0},"position":{"size":0.0,"side":"flat"}})");
    EXPECT_EQ(BlueprintRuntimeNodeFamilies::normalizeAccountSnapshotPositionForSymbol(
                  QCborMap{{QStringLiteral("symbol"), QStringLiteral("ETHUSDT")}}, QStringLiteral("BTCUSDT")),
              (QCborMap{{QStringLiteral("size"), 0.0}, {QStringLiteral("side"), QStringLiteral("flat")}}));
    EXPECT_EQ(BlueprintRuntimeNodeFamilies::normalizeAccountSnapshotPositionForSymbol(QCborMap{{QStringLiteral("size"),
                                                                                                2}},
                                                                                      QStringLiteral("BTCUSDT")),
              (QCborMap{{QStringLiteral("size"), 2}}));

    NodeRunner paper;
    paper.mode = QStringLiteral("paper");
    paper.snapshot.lastPrices.insert(QStringLiteral("BTCUSDT"), 110.0);
    paper.state.insert(QStringLiteral("position.BTCUSDT.qty"), -1.0);
    paper.state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 100.0);
    EXPECT_EQ(paper.run(QStringLiteral("market.position_state"), {}).value(QStringLiteral("unrealizedPnl")),
              QCborValue(-10.0));
    paper.state.insert(QStringLiteral("context.marketType"), QStringLiteral(" Spot "));
    EXPECT_EQ(paper.run(QStringLiteral("market.position_state"), {}).value(QStringLiteral("unrealizedPnl")),
              QCborValue(0.0));
    paper.state.insert(QStringLiteral("position.BTCUSDT.qty"), 0.00000005);
    const QCborMap flat = paper.run(QStringLiteral("market.position_state"), {});
    EXPECT_EQ(flat.value(QStringLiteral("side")), QCborValue(QStringLiteral("flat")));
    EXPECT_TRUE(flat.value(QStringLiteral("isFlat")).toBool());
    // Another symbol's position is read under its own keys.
    paper.state.insert(QStringLiteral("position.ETHUSDT.qty"), 2.0);
    paper.state.insert(QStringLiteral("position.ETHUSDT.avgPrice"), 40000.0);
    const QCborMap eth = paper.run(QStringLiteral("market.position_state"), connectedSymbol("ETHUSDT"));
    EXPECT_EQ(eth.value(QStringLiteral("side")), QCborValue(QStringLiteral("long")));
    EXPECT_EQ(eth.value(QStringLiteral("entryPrice")), QCborValue(40000.0));
    EXPECT_TRUE(paper.run(QStringLiteral("market.position_state"), {}).value(QStringLiteral("isFlat")).toBool());

    // Flat positions one after another: each gives its own numbers to the bit
    // (zero and negative zero apart), also after an open one.
    struct FlatCase {
        double qty, avg;
        qint64 openTime;
    };
    for (const FlatCase &c : {FlatCase{0.0, 0.0, 0}, FlatCase{0.0, 0.0, 0}, FlatCase{-0.0, 0.0, 0},
                              FlatCase{0.00000005, 101.5, 7}, FlatCase{0.00000005, 101.5, 8}, FlatCase{0.0, 0.0, 0}}) {
        NodeRunner runner;
        runner.state.insert(QStringLiteral("position.BTCUSDT.qty"), c.qty);
        runner.state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), c.avg);
        runner.state.insert(QStringLiteral("position.BTCUSDT.openTimeMs"), c.openTime);
        const QCborMap expected{{QStringLiteral("qty"), c.qty},
                                {QStringLiteral("absQty"), std::fabs(c.qty)},
                                {QStringLiteral("side"), QStringLiteral("flat")},
                                {QStringLiteral("entryPrice"), c.avg},
                                {QStringLiteral("openTimeMs"), c.openTime},
                                {QStringLiteral("unrealizedPnl"), 0.0},
                                {QStringLiteral("isFlat"), true}};
        EXPECT_EQ(QCborValue(runner.run(QStringLiteral("market.position_state"), {})).toCbor(),
                  QCborValue(expected).toCbor())
            << c.qty << " " << c.openTime;
        runner.state.insert(QStringLiteral("position.BTCUSDT.qty"), 1.0);
        EXPECT_FALSE(runner.run(QStringLiteral("market.position_state"), {}).value(QStringLiteral("isFlat")).toBool());
    }
}

// A position state node of a plan writes its open position's outputs over
// those of its last evaluation: maps handed out earlier keep their numbers.
TEST(BlueprintRuntimeMarketNodes, PreparedPositionStateKeepsEarlierOutputs)
{
    NodeRunner runner;
    runner.state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0});
    const NodeRunner::PlanNode node = runner.planNode(QStringLiteral("market.position_state"));
    struct Case {
        double qty, avg;
        const char *expected;
    };
    const Case cases[] = {
        {2.0, 90.0,
         R"({"qty":2.0,"absQty":2.0,"side":"long","entryPrice":90.0,"openTimeMs":0,)"
         R"("unrealizedPnl":20.0,"isFlat":false})"},
        {-1.0, 110.0,
         R"({"qty":-1.0,"absQty":1.0,"side":"short","entryPrice":110.0,"openTimeMs":0,)"
         R"("unrealizedPnl":10.0,"isFlat":false})"},
        {0.0, 0.0,
         R"({"qty":0.0,"absQty":0.0,"side":"flat","entryPrice":0.0,"openTimeMs":0,)"
         R"("unrealizedPnl":0.0,"isFlat":true})"},
        {3.0, 100.0,
         R"({"qty":3.0,"absQty":3.0,"side":"long","entryPrice":100.0,"openTimeMs":0,)"
         R"("unrealizedPnl":0.0,"isFlat":false})"},
    };
    QList<QCborMap> held;
    const BlueprintRuntimeState prices = runner.state;
    for (const Case &c : cases) {
        // Every other case on a state of its own.
        if (held.size() % 2 == 1)
            runner.state = prices;
        runner.state.insert(QStringLiteral("position.BTCUSDT.qty"), c.qty);
        runner.state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), c.avg);
        held.append(runner.run(node, {}));
    }
    for (qsizetype i = 0; i < held.size(); ++i)
        EXPECT_EQ(BlueprintJson::encode(held.at(i)), cases[i].expected) << i;
}

// A position state node of a plan publishes its numbers and "isFlat" by port
// and hands its map over to be made when read, bar after bar while a
// position opens, moves with the price and closes: published values and
// made maps follow each bar, and maps made earlier keep their numbers.
TEST(BlueprintRuntimeMarketNodes, PlannedPositionStatePublishesEachBarsPosition)
{
    NodeRunner runner;
    runner.state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0, 104.0});
    const NodeRunner::PlanNode node = runner.planNode(QStringLiteral("market.position_state"));
    struct Bar {
        qint64 index;
        double qty, avg;
        qint64 openTime;
        const char *expected;
    };
    const Bar bars[] = {
        {0, 0.0, 0.0, 0,
         R"({"qty":0.0,"absQty":0.0,"side":"flat","entryPrice":0.0,"openTimeMs":0,"unrealizedPnl":0.0,"isFlat":true})"},
        {0, 0.0, 0.0, 0,
         R"({"qty":0.0,"absQty":0.0,"side":"flat","entryPrice":0.0,"openTimeMs":0,"unrealizedPnl":0.0,"isFlat":true})"},
        {0, 2.0, 90.0, 5,
         R"({"qty":2.0,"absQty":2.0,"side":"long","entryPrice":90.0,"openTimeMs":5,)"
         R"("unrealizedPnl":20.0,"isFlat":false})"},
        {0, 2.0, 90.0, 5,
         R"({"qty":2.0,"absQty":2.0,"side":"long","entryPrice":90.0,"openTimeMs":5,)"
         R"("unrealizedPnl":20.0,"isFlat":false})"},
        {1, 2.0, 90.0, 5,
         R"({"qty":2.0,"absQty":2.0,"side":"long","entryPrice":90.0,"openTimeMs":5,)"
         R"("unrealizedPnl":28.0,"isFlat":false})"},
        {1, 2.0, 90.0, 6,
         R"({"qty":2.0,"absQty":2.0,"side":"long","entryPrice":90.0,"openTimeMs":6,)"
         R"("unrealizedPnl":28.0,"isFlat":false})"},
        {1, 0.0, 90.0, 6,
         R"({"qty":0.0,"absQty":0.0,"side":"flat","entryPrice":90.0,"openTimeMs":6,)"
         R"("unrealizedPnl":0.0,"isFlat":true})"},
        {1, -1.0, 110.0, 7,
         R"({"qty":-1.0,"absQty":1.0,"side":"short","entryPrice":110.0,"openTimeMs":7,)"
         R"("unrealizedPnl":6.0,"isFlat":false})"},
    };
    QList<QCborMap> made;
    BlueprintRuntimeTypedPorts typed;
    for (const Bar &bar : bars) {
        runner.state.insert(QStringLiteral("backtest.index"), bar.index);
        runner.state.insert(QStringLiteral("position.BTCUSDT.qty"), bar.qty);
        runner.state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), bar.avg);
        runner.state.insert(QStringLiteral("position.BTCUSDT.openTimeMs"), bar.openTime);
        typed.clear();
        EXPECT_TRUE(runner.run(node, {}, &typed).isEmpty());
        ASSERT_TRUE(typed.outputsUnmade());
        const QCborMap outputs = typed.makeOutputs();
        EXPECT_EQ(BlueprintJson::encode(outputs), bar.expected) << made.size();
        for (const char *port : {"qty", "absQty", "entryPrice", "unrealizedPnl"})
            EXPECT_EQ(typed.number(QString::fromLatin1(port)), outputs.value(QLatin1String(port)).toDouble())
                << port << made.size();
        EXPECT_EQ(typed.boolean(u"isFlat"), outputs.value(QStringLiteral("isFlat")).toBool()) << made.size();
        EXPECT_FALSE(typed.number(u"openTimeMs")) << made.size();
        EXPECT_EQ(typed.newestInteger(u"openTimeMs"), outputs.value(QStringLiteral("openTimeMs")).toInteger())
            << made.size();
        made.append(outputs);
    }
    for (qsizetype i = 0; i < made.size(); ++i)
        EXPECT_EQ(BlueprintJson::encode(made.at(i)), bars[i].expected) << i;
}

// A planned position node keeps its symbol's position keys and the market
// type's answer between bars: with the running symbol and the market type
// changed from bar to bar it gives what a fresh evaluation gives (a spot
// market counts no short position in the unrealized profit).
TEST(BlueprintRuntimeMarketNodes, PlannedPositionStateFollowsSymbolAndMarketTypeChangedMidRun)
{
    NodeRunner runner;
    runner.state.insert(QStringLiteral("backtest.index"), 0);
    runner.state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{100.0});
    runner.state.insert(QStringLiteral("backtest.series.ETHUSDT"), QCborArray{10.0});
    runner.state.insert(QStringLiteral("position.BTCUSDT.qty"), -2.0);
    runner.state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 110.0);
    runner.state.insert(QStringLiteral("position.ETHUSDT.qty"), 3.0);
    runner.state.insert(QStringLiteral("position.ETHUSDT.avgPrice"), 8.0);
    const NodeRunner::PlanNode node = runner.planNode(QStringLiteral("market.position_state"));
    struct Bar {
        const char *symbol;
        const char *marketType; // null: none
        double unrealized;
    };
    const Bar bars[] = {{"BTCUSDT", "futures", 20.0}, {"BTCUSDT", "spot", 0.0},     {"ETHUSDT", "spot", 6.0},
                        {"ETHUSDT", "futures", 6.0},  {"BTCUSDT", "futures", 20.0}, {"BTCUSDT", nullptr, 20.0},
                        {"BTCUSDT", "spot", 0.0}};
    BlueprintRuntimeTypedPorts typed;
    for (const Bar &bar : bars) {
        runner.state.insert(QStringLiteral("context.symbol"), QLatin1String(bar.symbol));
        if (bar.marketType)
            runner.state.insert(QStringLiteral("context.marketType"), QLatin1String(bar.marketType));
        else
            runner.state.remove(QStringLiteral("context.marketType"));
        const QCborMap expected = runner.run(QStringLiteral("market.position_state"), {});
        typed.clear();
        runner.run(node, {}, &typed);
        ASSERT_TRUE(typed.outputsUnmade());
        EXPECT_EQ(BlueprintJson::encode(typed.makeOutputs()), BlueprintJson::encode(expected)) << bar.symbol;
        EXPECT_EQ(typed.number(u"unrealizedPnl"), bar.unrealized)
            << bar.symbol << (bar.marketType ? bar.marketType : "");
    }
}

// An event source gives its tick's time and firing; what an earlier tick gave
// stays as it was for whoever holds it.
TEST(BlueprintRuntimeMarketNodes, EventSourceOutputsOfEachTick)
{
    NodeRunner runner;
    QList<std::pair<QCborMap, QString>> held;
    for (const qint64 time : {5, 5, 6, 60'000, 60'000, 7}) {
        for (const bool active : {true, false}) {
            const QCborMap outputs = runner.run(QStringLiteral("event.on_bar"), {}, {}, active, time);
            held.append({outputs, QStringLiteral(R"({"out":%1,"event":%1,"time":%2})")
                                      .arg(active ? QStringLiteral("true") : QStringLiteral("false"))
                                      .arg(time)});
        }
    }
    for (const auto &[outputs, expected] : held)
        EXPECT_EQ(BlueprintJson::encode(outputs), expected);
}

// A fed symbol read bar after bar out of one map written over in place (as a
// source's kept outputs are) is the one the map holds on each bar, the
// same value read twice included.
TEST(BlueprintRuntimeMarketNodes, FedSymbolOfAMapWrittenOverInPlace)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT"));
    QCborMap inputs = connectedSymbol("ETHUSDT");
    const auto resolve = [&] {
        return BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(
            inputs, state, BlueprintRuntimeNodeEvaluator::SymbolFallback::contextOnly);
    };
    struct Bar {
        QCborValue symbol; // undefined: the map left as it is
        const char *expected;
    };
    const Bar bars[] = {{QStringLiteral("ETHUSDT"), "ETHUSDT"},    {{}, "ETHUSDT"},
                        {QStringLiteral("sol-usdt"), "SOLUSDT"},   {{}, "SOLUSDT"},
                        {QStringLiteral("ETHUSDT"), "ETHUSDT"},    {QStringLiteral("xrp-usdt-swap"), "XRPUSDT"},
                        {QCborValue(QCborValue::Null), "BTCUSDT"}, {QStringLiteral("ETHUSDT"), "ETHUSDT"}};
    for (const Bar &bar : bars) {
        if (!bar.symbol.isUndefined())
            inputs.insert(QStringLiteral("symbol"), bar.symbol);
        EXPECT_EQ(resolve(), QLatin1String(bar.expected)) << bar.expected;
    }
}

// In a plan, a candle node and a position state node whose "symbol" one
// connection feeds take what it delivers, wherever it sits among their
// connections; a connection that delivers nothing leaves the running symbol.
TEST(BlueprintRuntimeMarketNodes, PlannedMarketNodesReadTheirOneSymbolConnection)
{
    RuntimeHarness harness;
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_tf", "state.var_get", variableKey("tf")),
        planNode("n_sym", "state.var_get", variableKey("sym")),
        planNode("n_last", "market.get_ohlcv", {{QStringLiteral("limit"), 20}}),
        planNode("n_none", "market.get_ohlcv", {{QStringLiteral("limit"), 20}}),
        planNode("n_position", "market.position_state", {}),
        planNode("n_qty", "state.var_set", variableKey("qty")),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("d0", "n_tf", "value", "n_last", "timeframe"),
        dataConnection("d1", "n_sym", "value", "n_last", "symbol"),
        dataConnection("d2", "n_sym", "missing", "n_none", "symbol"),
        dataConnection("d3", "n_tf", "value", "n_position", "eventIn"),
        dataConnection("d4", "n_sym", "value", "n_position", "symbol"),
        dataConnection("d5", "n_position", "qty", "n_qty", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("one"), nodes, connections);
    BlueprintRuntimeState state = stateHoldingThreePositions();
    state.insert(QStringLiteral("var.tf"), QStringLiteral("5m"));
    struct Step {
        const char *symbol;
        double qty;
    };
    int bar = 0;
    for (const Step &step : {Step{"ETHUSDT", 2.0}, Step{"ETHUSDT", 2.0}, Step{"sol-usdt", 3.0}, Step{"BTCUSDT", 1.0}}) {
        state.insert(QStringLiteral("var.sym"), QLatin1String(step.symbol));
        // keys() is the state's own list: removing while walking it would free it under the loop.
        const QStringList keys = state.keys();
        for (const QString &key : keys) {
            if (key.startsWith(QLatin1String("market.ohlcv.")))
                state.remove(key);
        }
        const BlueprintRuntimeExecuteResult result = testing_support::runTask(
            harness.service.executeOnce(plan, false, QStringLiteral("paper"), state, {.nowMs = t + bar * 60'000}));
        state = result.nextRuntimeState;
        const QString normalized = BlueprintRuntimeValues::normalizeSymbol(QCborValue(QLatin1String(step.symbol)));
        EXPECT_TRUE(state.contains(QLatin1String("market.ohlcv.") + normalized + QLatin1String(".5m"))) << bar;
        EXPECT_TRUE(state.contains(QStringLiteral("market.ohlcv.BTCUSDT.1m"))) << bar;
        EXPECT_EQ(state.value(QStringLiteral("var.qty")), QCborValue(step.qty)) << bar;
        ++bar;
    }
}

// A symbol selector hands its outputs over unmade with the symbol held apart:
// the candle and position nodes it feeds take the symbol of each bar (the
// running symbol changed mid-run), one fed from another of its ports takes
// that port's value, and every bar ends as the debug trace's (which reads the
// inputs maps) does.
TEST(BlueprintRuntimeMarketNodes, PlannedMarketNodesTakeTheSelectorsSymbolOfEachBar)
{
    RuntimeHarness harness;
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_pick", "market.symbol_selector", {}),
        planNode("n_odd_pick", "market.symbol_selector", {}),
        planNode("n_ohlcv", "market.get_ohlcv",
                 {{QStringLiteral("limit"), 20}, {QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        planNode("n_position", "market.position_state", {}),
        planNode("n_odd_position", "market.position_state", {}),
        planNode("n_qty", "state.var_set", variableKey("qty")),
        planNode("n_odd_qty", "state.var_set", variableKey("oddQty")),
        planNode("n_close", "state.var_set", variableKey("close")),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("d0", "n_pick", "symbol", "n_ohlcv", "symbol"),
        dataConnection("d1", "n_pick", "symbol", "n_position", "symbol"),
        dataConnection("d2", "n_odd_pick", "eventOut", "n_odd_position", "symbol"),
        dataConnection("d3", "n_position", "qty", "n_qty", "value"),
        dataConnection("d4", "n_odd_position", "qty", "n_odd_qty", "value"),
        dataConnection("d5", "n_ohlcv", "close", "n_close", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("pick"), nodes, connections);
    BlueprintRuntimeState state = stateHoldingThreePositions();
    struct Step {
        const char *symbol; // null: the running symbol removed
        const char *chosen;
        double qty;
    };
    const Step steps[] = {{"ETHUSDT", "ETHUSDT", 2.0}, {"ETHUSDT", "ETHUSDT", 2.0}, {"sol-usdt", "SOLUSDT", 3.0},
                          {nullptr, "BTCUSDT", 1.0},   {"ETHUSDT", "ETHUSDT", 2.0}, {"SOLUSDT", "SOLUSDT", 3.0}};
    int bar = 0;
    for (const Step &step : steps) {
        if (step.symbol)
            state.insert(QStringLiteral("context.symbol"), QLatin1String(step.symbol));
        else
            state.remove(QStringLiteral("context.symbol"));
        BlueprintRuntimeState traced = state;
        const BlueprintRuntimeTickOptions options{.nowMs = t + bar * 60'000};
        state = testing_support::runTask(
                    harness.service.executeOnce(plan, false, QStringLiteral("paper"), state, options))
                    .nextRuntimeState;
        traced = testing_support::runTask(
                     harness.service.executeOnce(plan, true, QStringLiteral("paper"), traced, options))
                     .nextRuntimeState;
        EXPECT_EQ(state.value(QStringLiteral("var.qty")), QCborValue(step.qty)) << bar;
        EXPECT_TRUE(state.contains(QLatin1String("market.ohlcv.") + QLatin1String(step.chosen) + QLatin1String(".5m")))
            << bar;
        for (const char *key : {"var.qty", "var.oddQty", "var.close", "context.symbol"})
            EXPECT_EQ(state.value(QLatin1String(key)), traced.value(QLatin1String(key))) << key << ' ' << bar;
        EXPECT_EQ(state.keys(), traced.keys()) << bar;
        ++bar;
    }
}

// A planned candle node's published series over a long run (its window
// slides past the room its columns were laid out in, jumps back, and the bars
// change under it) are on every bar the
// lists of its outputs, and a copy of a series taken on an earlier bar (as a
// reader keeping it does) keeps its values.
TEST(BlueprintRuntimeMarketNodes, PlannedCandleSeriesFollowEveryBarAndStayForTheirHolders)
{
    const auto barsOf = [](double base) {
        WindowBars bars;
        for (QList<double> *list : {&bars.open, &bars.high, &bars.low, &bars.close, &bars.volume})
            list->clear();
        for (int i = 0; i < 2600; ++i) {
            bars.close.append(base + 0.7 * (i % 97) + (i % 5) * 0.1);
            bars.open.append(bars.close.last() - 0.3);
            bars.high.append(bars.close.last() + 1.1);
            bars.low.append(bars.close.last() - 1.3);
            bars.volume.append(10.0 + i);
        }
        return bars;
    };
    const WindowBars first = barsOf(100.0), second = barsOf(500.0);
    NodeRunner runner;
    first.store(runner.state);
    const NodeRunner::PlanNode planned = runner.planNode(QStringLiteral("market.get_ohlcv"),
                                                         {{QStringLiteral("limit"), 20},
                                                          {QStringLiteral("timeframe"), QStringLiteral("1m")}});
    const std::array<const char *, 8> ports{"series", "open", "high", "low", "close", "hlc3", "ohlc4", "volume"};
    const auto listOf = [](const QCborValue &value) {
        QList<double> list;
        for (const QCborValue &element : value.toArray())
            list.append(element.toDouble());
        return list;
    };
    struct Held {
        QList<double> series, values;
    };
    QList<Held> held;
    QList<qint64> indexes;
    for (qint64 index = 0; index < 2600; index += index < 1100 ? 1 : 37)
        indexes.append(index);
    indexes.append({300, 301, 302, 2000, 2001, 5, 6});
    const qsizetype switchAt = indexes.size();
    for (qint64 index = 7; index < 1100; ++index)
        indexes.append(index);
    BlueprintRuntimeTypedPorts typed;
    for (qsizetype step = 0; step < indexes.size(); ++step) {
        const WindowBars &bars = step < switchAt ? first : second;
        if (step == switchAt) {
            // Other bars in the same state: their bundle is made anew, the node's lists stay.
            second.store(runner.state);
            runner.state.removeCache(QStringLiteral("runtime.backtest.ohlcv.bundle.ETHUSDT.1m"));
        }
        const qint64 index = indexes.at(step);
        runner.state.insert(QStringLiteral("backtest.index"), index);
        typed.clear();
        EXPECT_TRUE(runner.run(planned, {}, &typed).isEmpty()) << index;
        ASSERT_TRUE(typed.lazyOutputs()) << index;
        const QCborMap outputs = typed.lazyOutputs()->value().toMap();
        const QCborMap expected = bars.window(index);
        EXPECT_EQ(outputs, expected) << index;
        for (const char *port : ports) {
            const BlueprintRuntimeTypedPorts::Series series = typed.series(QString::fromLatin1(port));
            ASSERT_TRUE(series) << port << ' ' << index;
            const QList<double> values = listOf(expected.value(QLatin1String(port)));
            EXPECT_EQ(*series, values) << port << ' ' << index;
            if (step % 41 == 0)
                held.append({*series, values});
        }
    }
    for (const Held &earlier : held)
        EXPECT_EQ(earlier.series, earlier.values);
}

// The candle and position nodes of a plan publish, beside their outputs
// map, the ports its connections read and no others; every port stays in
// the map, and the readers take the same values either way.
TEST(BlueprintRuntimeMarketNodes, PlannedMarketNodesPublishThePortsTheirPlanReads)
{
    using namespace Qt::StringLiterals;
    const WindowBars bars;
    RuntimeHarness harness;
    // The standard handlers, each evaluation's published ports noted.
    const BlueprintRuntimeNodeEvaluator standard = BlueprintRuntimeNodeEvaluator::standard();
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    const QStringList candlePorts{u"series"_s, u"open"_s,  u"high"_s,   u"low"_s, u"close"_s,
                                  u"hlc3"_s,   u"ohlc4"_s, u"volume"_s, u"time"_s};
    const QStringList positionPorts{u"qty"_s,           u"absQty"_s, u"entryPrice"_s,
                                    u"unrealizedPnl"_s, u"isFlat"_s, u"openTimeMs"_s};
    QHash<QString, QStringList> published;
    for (const auto &[schemaId, ports] :
         {std::pair{u"market.get_ohlcv"_s, &candlePorts}, std::pair{u"market.position_state"_s, &positionPorts}}) {
        const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(schemaId);
        ASSERT_TRUE(dispatch.preparer) << schemaId.toStdString();
        const BlueprintRuntimeNodeHandler handler = dispatch.function ? BlueprintRuntimeNodeHandler(dispatch.function)
                                                                      : *dispatch.handler;
        const QStringList portsOf = *ports;
        evaluator.add(
            {schemaId},
            [handler, portsOf, &published](const BlueprintRuntimeNodeCall &call) {
                QCborMap outputs = handler(call);
                QStringList seen;
                for (const QString &port : portsOf) {
                    if (call.typedOutputs
                        && (call.typedOutputs->series(port)
                            || call.typedOutputs->scalarReads(port).read
                                   != BlueprintRuntimeTypedPorts::ScalarReads::Read::none))
                        seen.append(port);
                }
                published.insert(call.node.id(), seen);
                return outputs;
            },
            BlueprintRuntimeNodeEvaluator::InputUse::byPort, *dispatch.preparer);
    }
    BlueprintRuntimeService service(BlueprintRuntimeService::Options{.catalog = nullptr,
                                                                     .trading = harness.trading,
                                                                     .chart = harness.chart,
                                                                     .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_ohlcv", "market.get_ohlcv", {{u"limit"_s, 20}, {u"timeframe"_s, u"1m"_s}}),
        planNode("n_pos", "market.position_state", {}),
        planNode("n_sum", "tool.number_expr", {{u"expression"_s, u"a + b + c"_s}, {u"variableCount"_s, 3}}),
        planNode("n_keep", "state.var_set", variableKey("sum")),
        planNode("n_keep_window", "state.var_set", variableKey("window")),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("d0", "n_ohlcv", "open", "n_sum", "a"),
        dataConnection("d1", "n_ohlcv", "ohlc4", "n_sum", "b"),
        dataConnection("d2", "n_pos", "entryPrice", "n_sum", "c"),
        dataConnection("d3", "n_sum", "value", "n_keep", "value"),
        // A reader of the whole map still finds every port there.
        dataConnection("d4", "n_ohlcv", "ohlcv", "n_keep_window", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(u"bp_read_ports"_s, u"read ports"_s, u"1.0.0"_s, 1, nodes, connections, {}));
    const BlueprintRuntimeAccounting::PositionKeys keys = BlueprintRuntimeAccounting::positionKeys(u"ETHUSDT"_s);
    for (const bool trace : {false, true}) {
        BlueprintRuntimeState state;
        bars.store(state);
        for (const qint64 index : {0, 1, 2, 19, 20, 21, 33, 5, 44}) {
            state.insert(u"backtest.index"_s, index);
            state.insert(keys.qty, 2.0);
            state.insert(keys.avgPrice, 90.0 + double(index) * 0.5);
            state.insert(keys.openTimeMs, index * 60'000);
            published.clear();
            const BlueprintRuntimeExecuteResult result = testing_support::runTask(
                service.executeOnce(plan, trace, u"backtest"_s, state, {.nowMs = t, .chartWatching = false}));
            state = result.nextRuntimeState;
            const QString at = u"bar %1 trace %2"_s.arg(index).arg(trace);
            EXPECT_EQ(published.value(u"n_ohlcv"_s), (QStringList{u"open"_s, u"ohlc4"_s})) << at.toStdString();
            EXPECT_EQ(published.value(u"n_pos"_s), QStringList{u"entryPrice"_s}) << at.toStdString();
            const QCborMap window = bars.window(index);
            const double sum = window.value(u"open"_s).toArray().last().toDouble()
                               + window.value(u"ohlc4"_s).toArray().last().toDouble() + (90.0 + double(index) * 0.5);
            EXPECT_EQ(state.value(u"var.sum"_s), QCborValue(sum)) << at.toStdString();
            EXPECT_EQ(state.value(u"var.window"_s), window.value(u"ohlcv"_s)) << at.toStdString();
        }
    }
}

// A planned position node reads its position keys again only where their
// values were written since its last bar: with the keys written (to the same
// or another value), removed, moved by other keys coming and going, the
// state read back from JSON or an earlier copy put back, and the symbol
// switched, it gives what a fresh evaluation gives on every bar.
TEST(BlueprintRuntimeMarketNodes, PlannedPositionStateReadsEachBarsWrittenPosition)
{
    using namespace Qt::StringLiterals;
    NodeRunner runner;
    // A key ahead of the position's, so its removal moves them to other places.
    runner.state.insert(u"aa.first"_s, 1);
    runner.state.insert(u"backtest.index"_s, 0);
    runner.state.insert(u"backtest.series.BTCUSDT"_s, QCborArray{100.0});
    runner.state.insert(u"backtest.series.ETHUSDT"_s, QCborArray{10.0});
    runner.state.insert(u"context.symbol"_s, u"BTCUSDT"_s);
    const BlueprintRuntimeAccounting::PositionKeys btc = BlueprintRuntimeAccounting::positionKeys(u"BTCUSDT"_s);
    const BlueprintRuntimeAccounting::PositionKeys eth = BlueprintRuntimeAccounting::positionKeys(u"ETHUSDT"_s);
    runner.state.insert(btc.qty, 2.0);
    runner.state.insert(btc.avgPrice, 90.0);
    runner.state.insert(btc.openTimeMs, 5);
    runner.state.insert(eth.qty, -1.0);
    runner.state.insert(eth.avgPrice, 12.0);
    const NodeRunner::PlanNode node = runner.planNode(u"market.position_state"_s);
    std::optional<BlueprintRuntimeState> saved;
    using Step = std::function<void(BlueprintRuntimeState &)>;
    const std::vector<std::pair<const char *, Step>> steps{
        {"first bar", [](BlueprintRuntimeState &) {}},
        {"nothing written", [](BlueprintRuntimeState &) {}},
        {"same quantity written", [&](BlueprintRuntimeState &state) { state.insert(btc.qty, 2.0); }},
        {"quantity", [&](BlueprintRuntimeState &state) { state.insert(btc.qty, 3.0); }},
        {"saved",
         [&](BlueprintRuntimeState &state) {
             saved = state;
             state.insert(btc.avgPrice, 95.0);
         }},
        {"open time", [&](BlueprintRuntimeState &state) { state.insert(btc.openTimeMs, 9); }},
        {"entry price removed", [&](BlueprintRuntimeState &state) { state.remove(btc.avgPrice); }},
        {"entry price back", [&](BlueprintRuntimeState &state) { state.insert(btc.avgPrice, 80.0); }},
        {"other key added", [](BlueprintRuntimeState &state) { state.insert(u"zz.last"_s, 2); }},
        {"key ahead removed",
         [&](BlueprintRuntimeState &state) {
             state.remove(u"aa.first"_s);
             state.insert(btc.qty, -4.0);
         }},
        {"read back from JSON",
         [](BlueprintRuntimeState &state) { state = BlueprintRuntimeState::fromJson(state.toJson()); }},
        {"quantity after reading back", [&](BlueprintRuntimeState &state) { state.insert(btc.qty, 1.5); }},
        {"earlier copy put back", [&](BlueprintRuntimeState &state) { state = *saved; }},
        {"closed", [&](BlueprintRuntimeState &state) { state.insert(btc.qty, 0.0); }},
        {"other symbol", [](BlueprintRuntimeState &state) { state.insert(u"context.symbol"_s, u"ETHUSDT"_s); }},
        {"other symbol's entry price", [&](BlueprintRuntimeState &state) { state.insert(eth.avgPrice, 11.0); }},
        {"symbol back", [](BlueprintRuntimeState &state) { state.insert(u"context.symbol"_s, u"BTCUSDT"_s); }},
        {"quantity removed", [&](BlueprintRuntimeState &state) { state.remove(btc.qty); }},
    };
    BlueprintRuntimeTypedPorts typed;
    for (const auto &[name, step] : steps) {
        step(runner.state);
        const QCborMap expected = runner.run(u"market.position_state"_s, {});
        typed.clear();
        EXPECT_TRUE(runner.run(node, {}, &typed).isEmpty()) << name;
        ASSERT_TRUE(typed.outputsUnmade()) << name;
        EXPECT_EQ(BlueprintJson::encode(typed.makeOutputs()), BlueprintJson::encode(expected)) << name;
        EXPECT_EQ(typed.number(u"qty"), expected.value(u"qty"_s).toDouble()) << name;
        EXPECT_EQ(typed.newestInteger(u"openTimeMs"), expected.value(u"openTimeMs"_s).toInteger()) << name;
    }
}

// A candle node's price columns are moved only for the ports its plan reads,
// kept between bars with the node's lists: plans of one node reading other
// ports take turns over one state, bar after bar and with jumps, and every
// published series holds what the outputs map holds.
TEST(BlueprintRuntimeMarketNodes, PlannedCandleNodesReadingOtherPortsShareTheirLists)
{
    using namespace Qt::StringLiterals;
    const WindowBars bars;
    NodeRunner runner;
    bars.store(runner.state);
    const QCborMap params{{u"limit"_s, 20}, {u"timeframe"_s, u"1m"_s}};
    const QList<QSet<QString>> readSets{{u"close"_s},
                                        {u"close"_s, u"high"_s, u"low"_s},
                                        {u"hlc3"_s, u"volume"_s},
                                        {u"series"_s, u"ohlc4"_s, u"open"_s},
                                        {u"high"_s},
                                        {u"time"_s}};
    std::vector<NodeRunner::PlanNode> planned;
    for (const QSet<QString> &read : readSets) {
        planned.push_back(runner.planNode(u"market.get_ohlcv"_s, params));
        planned.back().prepared->noteReadPorts(read);
    }
    const QStringList seriesPorts{u"series"_s, u"open"_s, u"high"_s,  u"low"_s,
                                  u"close"_s,  u"hlc3"_s, u"ohlc4"_s, u"volume"_s};
    BlueprintRuntimeTypedPorts typed;
    int step = 0;
    for (const qint64 index : {0, 1, 2, 3, 19, 20, 21, 22, 23, 40, 41, 5, 6, 7, 30, 31, 32, 33, 34, 44}) {
        for (size_t turn = 0; turn < planned.size(); ++turn, ++step) {
            // The plans in a changing order, some twice on a bar.
            const size_t which = (turn * 5 + size_t(step / 7)) % planned.size();
            runner.state.insert(u"backtest.index"_s, index);
            typed.clear();
            EXPECT_TRUE(runner.run(planned[which], {}, &typed).isEmpty());
            ASSERT_TRUE(typed.lazyOutputs());
            const QCborMap outputs = typed.lazyOutputs()->value().toMap();
            EXPECT_EQ(outputs, bars.window(index)) << index;
            for (const QString &port : seriesPorts) {
                const BlueprintRuntimeTypedPorts::Series series = typed.series(port);
                ASSERT_EQ(bool(series), readSets[qsizetype(which)].contains(port)) << port.toStdString() << index;
                if (!series)
                    continue;
                QList<double> expected;
                for (const QCborValue &value : outputs.value(port).toArray())
                    expected.append(value.toDouble());
                EXPECT_EQ(*series, expected) << port.toStdString() << ' ' << index << ' ' << which;
            }
        }
    }
}

// A planned candle node that no connection feeds a timeframe keeps its window
// keys from tick to tick while the intervals keep their stamps and the
// symbol its text: ticks with the intervals written (to the same or another
// value), removed, the symbol switched and the state read back from JSON
// give the window and timeframe a fresh node gives.
TEST(BlueprintRuntimeMarketNodes, PlannedCandleNodeKeepsItsWindowKeysWhileTheIntervalsStay)
{
    using namespace Qt::StringLiterals;
    const WindowBars bars;
    RuntimeHarness harness;
    const QCborMap params{{u"limit"_s, 20}, {u"timeframe"_s, u"runtime"_s}};
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_sym", "state.var_get", variableKey("sym")),
        planNode("n_ohlcv", "market.get_ohlcv", params),
        planNode("n_window", "state.var_set", variableKey("window")),
        planNode("n_tf", "state.var_set", variableKey("tf")),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("d0", "n_sym", "value", "n_ohlcv", "symbol"),
        dataConnection("d1", "n_ohlcv", "ohlcv", "n_window", "value"),
        dataConnection("d2", "n_ohlcv", "timeframe", "n_tf", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(u"bp_settled"_s, u"settled"_s, u"1.0.0"_s, 1, nodes, connections, {}));
    BlueprintRuntimeState state;
    bars.store(state);
    // The same bars under BTCUSDT, reversed.
    for (const char *field : {"open", "high", "low", "close", "volume"}) {
        const QCborArray list =
            state.value(QLatin1String("backtest.") + QLatin1String(field) + u".ETHUSDT"_s).toArray();
        QCborArray reversed;
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            reversed.append(list.at(i));
        state.insert(QLatin1String("backtest.") + QLatin1String(field) + u".BTCUSDT"_s, reversed);
    }
    state.insert(u"backtest.time.BTCUSDT"_s, state.value(u"backtest.time.ETHUSDT"_s));
    struct Step {
        qint64 index;
        const char *backtestInterval; // null: none
        const char *contextInterval;  // null: none
        const char *symbol;
    };
    const Step steps[] = {
        {20, "1m", nullptr, "ETHUSDT"}, {21, "1m", nullptr, "ETHUSDT"}, {22, "1m", nullptr, "ETHUSDT"},
        {23, "5m", nullptr, "ETHUSDT"}, {24, "5m", nullptr, "ETHUSDT"}, {25, "5m", "15m", "ETHUSDT"},
        {26, "5m", "15m", "ETHUSDT"},   {27, "5m", "15m", "BTCUSDT"},   {28, "5m", "15m", "BTCUSDT"},
        {29, "5m", "1m", "BTCUSDT"},    {30, nullptr, "1m", "BTCUSDT"}, {31, nullptr, nullptr, "BTCUSDT"},
        {32, "1m", nullptr, "ETHUSDT"}, {33, "1m", nullptr, "ETHUSDT"}, {40, "5m", nullptr, "ETHUSDT"},
    };
    for (const Step &step : steps) {
        const QString at = u"bar %1"_s.arg(step.index);
        state.insert(u"backtest.index"_s, step.index);
        for (const auto &[key, value] : {std::pair{u"backtest.interval"_s, step.backtestInterval},
                                         std::pair{u"context.interval"_s, step.contextInterval}}) {
            // Written again only where it changes, so most ticks find the stamps they saw.
            if (!value)
                state.remove(key);
            else if (state.value(key) != QCborValue(QLatin1String(value)))
                state.insert(key, QLatin1String(value));
        }
        if (state.value(u"var.sym"_s) != QCborValue(QLatin1String(step.symbol)))
            state.insert(u"var.sym"_s, QLatin1String(step.symbol));
        if (step.index == 33)
            state = BlueprintRuntimeState::fromJson(state.toJson());
        NodeRunner fresh;
        fresh.state = state;
        const QCborMap expected = fresh.run(u"market.get_ohlcv"_s, connectedSymbol(step.symbol), params, false, t,
                                            u"n_fresh_%1"_s.arg(step.index));
        const BlueprintRuntimeExecuteResult result = testing_support::runTask(
            harness.service.executeOnce(plan, false, u"backtest"_s, state, {.nowMs = t, .chartWatching = false}));
        state = result.nextRuntimeState;
        EXPECT_EQ(state.value(u"var.tf"_s), expected.value(u"timeframe"_s)) << at.toStdString();
        EXPECT_EQ(state.value(u"var.window"_s), expected.value(u"ohlcv"_s)) << at.toStdString();
        EXPECT_FALSE(expected.value(u"close"_s).toArray().isEmpty()) << at.toStdString();
    }
}

// The unmade outputs a candle and a position node hand over every bar: some
// held for long, most let go at once, each held one still makes its own
// bar's outputs when read last.
TEST(BlueprintRuntimeMarketNodes, UnmadeOutputsHeldAcrossBarsKeepTheirBars)
{
    using namespace Qt::StringLiterals;
    const WindowBars bars;
    NodeRunner runner;
    bars.store(runner.state);
    runner.state.insert(u"backtest.series.ETHUSDT"_s, BlueprintRuntimeValues::toCborArray(bars.close));
    const BlueprintRuntimeAccounting::PositionKeys keys = BlueprintRuntimeAccounting::positionKeys(u"ETHUSDT"_s);
    const NodeRunner::PlanNode candles = runner.planNode(u"market.get_ohlcv"_s,
                                                         {{u"limit"_s, 20}, {u"timeframe"_s, u"1m"_s}});
    const NodeRunner::PlanNode position = runner.planNode(u"market.position_state"_s);
    struct Held {
        qint64 index;
        std::shared_ptr<const BlueprintRuntimeLazyValue> candles, position;
        QCborMap expectedPosition;
    };
    std::vector<Held> held;
    BlueprintRuntimeTypedPorts candleTyped, positionTyped;
    for (qint64 index = 0; index < 45; ++index) {
        runner.state.insert(u"backtest.index"_s, index);
        runner.state.insert(keys.qty, index % 4 == 0 ? 0.0 : 1.0 + double(index));
        runner.state.insert(keys.avgPrice, 90.0 + double(index));
        runner.state.insert(keys.openTimeMs, index);
        candleTyped.clear();
        positionTyped.clear();
        runner.run(candles, {}, &candleTyped);
        runner.run(position, {}, &positionTyped);
        ASSERT_TRUE(candleTyped.lazyOutputs() && positionTyped.lazyOutputs()) << index;
        // Every third bar is held, the rest let go when the next bar publishes.
        if (index % 3 == 0) {
            const QCborMap expected = runner.run(u"market.position_state"_s, {});
            held.push_back({index, candleTyped.lazyOutputs(), positionTyped.lazyOutputs(), expected});
        }
    }
    candleTyped.clear();
    positionTyped.clear();
    for (const Held &bar : held) {
        EXPECT_EQ(bar.candles->value().toMap(), bars.window(bar.index)) << bar.index;
        EXPECT_EQ(BlueprintJson::encode(bar.position->value().toMap()), BlueprintJson::encode(bar.expectedPosition))
            << bar.index;
    }
}

// A planned position node keeps the closes behind its price between bars and
// reads the bar index at its place: with the closes rewritten, removed and
// back, the index moved, written as a float or a text and removed, keys
// coming and going ahead of them, the state read back from JSON, the symbol
// switched and a tick outside a backtest, an open position's outputs are
// those a fresh evaluation gives on every bar.
TEST(BlueprintRuntimeMarketNodes, PlannedPositionStateFollowsTheClosesAndBarIndexOfEachBar)
{
    using namespace Qt::StringLiterals;
    NodeRunner runner;
    runner.state.insert(u"aa.first"_s, 1);
    runner.state.insert(u"backtest.index"_s, 0);
    runner.state.insert(u"backtest.series.BTCUSDT"_s, QCborArray{100.0, 101.5, 99.25, 103.0});
    runner.state.insert(u"backtest.series.ETHUSDT"_s, QCborArray{10.0, 11.0});
    runner.state.insert(u"context.symbol"_s, u"BTCUSDT"_s);
    for (const auto &[symbol, qty] : {std::pair{u"BTCUSDT"_s, 2.0}, std::pair{u"ETHUSDT"_s, -3.0}}) {
        const BlueprintRuntimeAccounting::PositionKeys keys = BlueprintRuntimeAccounting::positionKeys(symbol);
        runner.state.insert(keys.qty, qty);
        runner.state.insert(keys.avgPrice, 95.0);
    }
    const NodeRunner::PlanNode node = runner.planNode(u"market.position_state"_s);
    using Step = std::function<void(NodeRunner &)>;
    const std::vector<std::pair<const char *, Step>> steps{
        {"first bar", [](NodeRunner &) {}},
        {"next bar", [](NodeRunner &r) { r.state.insert(u"backtest.index"_s, 1); }},
        {"same bar", [](NodeRunner &) {}},
        {"closes rewritten",
         [](NodeRunner &r) {
             r.state.insert(u"backtest.series.BTCUSDT"_s, QCborArray{50.0, 60.0, 70.0});
         }},
        {"past the last close", [](NodeRunner &r) { r.state.insert(u"backtest.index"_s, 9); }},
        {"before the first", [](NodeRunner &r) { r.state.insert(u"backtest.index"_s, -4); }},
        {"index as a float", [](NodeRunner &r) { r.state.insert(u"backtest.index"_s, 1.75); }},
        {"index as a text", [](NodeRunner &r) { r.state.insert(u"backtest.index"_s, u"2"_s); }},
        // The last key, which takes the index's place when the index goes, holds an integer.
        {"integer key added", [](NodeRunner &r) { r.state.insert(u"zz.last"_s, 3); }},
        {"index removed", [](NodeRunner &r) { r.state.remove(u"backtest.index"_s); }},
        {"index back", [](NodeRunner &r) { r.state.insert(u"backtest.index"_s, 0); }},
        {"key ahead removed",
         [](NodeRunner &r) {
             r.state.remove(u"aa.first"_s);
             r.state.insert(u"backtest.index"_s, 1);
         }},
        {"closes removed", [](NodeRunner &r) { r.state.remove(u"backtest.series.BTCUSDT"_s); }},
        {"closes back",
         [](NodeRunner &r) {
             r.state.insert(u"backtest.series.BTCUSDT"_s, QCborArray{7.0, 8.0});
         }},
        {"read back from JSON",
         [](NodeRunner &r) {
             r.state = BlueprintRuntimeState::fromJson(r.state.toJson());
             r.state.insert(u"backtest.index"_s, 0);
         }},
        {"other symbol", [](NodeRunner &r) { r.state.insert(u"context.symbol"_s, u"ETHUSDT"_s); }},
        {"other symbol's next bar", [](NodeRunner &r) { r.state.insert(u"backtest.index"_s, 1); }},
        {"symbol back", [](NodeRunner &r) { r.state.insert(u"context.symbol"_s, u"BTCUSDT"_s); }},
        {"paper tick", [](NodeRunner &r) { r.mode = u"paper"_s; }},
        {"backtest again", [](NodeRunner &r) { r.mode = u"backtest"_s; }},
    };
    BlueprintRuntimeTypedPorts typed;
    for (const auto &[name, step] : steps) {
        step(runner);
        const QCborMap expected = runner.run(u"market.position_state"_s, {});
        typed.clear();
        EXPECT_TRUE(runner.run(node, {}, &typed).isEmpty()) << name;
        EXPECT_EQ(typed.number(u"unrealizedPnl"), expected.value(u"unrealizedPnl"_s).toDouble()) << name;
        ASSERT_TRUE(typed.outputsUnmade()) << name;
        EXPECT_EQ(BlueprintJson::encode(typed.makeOutputs()), BlueprintJson::encode(expected)) << name;
    }
}

// The window a planned candle node hands over unmade moves on to the next
// bar where nobody else holds it: bars whose window is held as a state copy
// (unmade, or made after later bars), as the typed outputs, read from the
// state at once, or not at all, with the state replaced by an earlier copy
// and read back from JSON; every holder reads its own bar's window and the
// state of each bar holds that bar's.
TEST(BlueprintRuntimeMarketNodes, PlannedCandleWindowMovedOnStaysWithEachHolder)
{
    using namespace Qt::StringLiterals;
    const WindowBars bars;
    NodeRunner runner;
    bars.store(runner.state);
    const QString stateKey = u"market.ohlcv.ETHUSDT.1m"_s;
    const NodeRunner::PlanNode planned = runner.planNode(u"market.get_ohlcv"_s,
                                                         {{u"limit"_s, 20}, {u"timeframe"_s, u"1m"_s}});
    struct Held {
        qint64 index;
        std::optional<BlueprintRuntimeState> state;
        std::shared_ptr<const BlueprintRuntimeLazyValue> outputs;
    };
    std::vector<Held> held;
    std::optional<BlueprintRuntimeState> earlier;
    BlueprintRuntimeTypedPorts typed;
    for (qint64 step = 0; step < 60; ++step) {
        const qint64 index = step < 45 ? step : 60 - step;
        if (step == 30)
            runner.state = *earlier;
        if (step == 37)
            runner.state = BlueprintRuntimeState::fromJson(runner.state.toJson());
        runner.state.insert(u"backtest.index"_s, index);
        typed.clear();
        EXPECT_TRUE(runner.run(planned, {}, &typed).isEmpty()) << step;
        ASSERT_TRUE(typed.lazyOutputs()) << step;
        switch (step % 6) {
        case 0:
            held.push_back({index, runner.state, nullptr});
            break;
        case 1:
            held.push_back({index, std::nullopt, typed.lazyOutputs()});
            break;
        case 2:
            EXPECT_EQ(runner.state.value(stateKey), bars.window(index).value(u"ohlcv"_s)) << step;
            break;
        case 3:
            // Held as a copy, made at once and let go at the next bar.
            earlier = runner.state;
            EXPECT_EQ(earlier->value(stateKey), bars.window(index).value(u"ohlcv"_s)) << step;
            break;
        default:
            break;
        }
    }
    // The last step is back at bar 1.
    EXPECT_EQ(runner.state.value(stateKey), bars.window(1).value(u"ohlcv"_s));
    for (const Held &bar : held) {
        const QCborMap expected = bars.window(bar.index);
        if (bar.state)
            EXPECT_EQ(bar.state->value(stateKey), expected.value(u"ohlcv"_s)) << bar.index;
        if (bar.outputs)
            EXPECT_EQ(bar.outputs->value().toMap(), expected) << bar.index;
    }
}

// A planned symbol selector keeps its answer with the plan's node: with the
// mode (as another text of the same mode too), the running and primary
// symbols written, removed and back, and the state read back from JSON, it
// chooses what a fresh selector chooses, publishes that symbol's text and
// leaves the same running symbol.
TEST(BlueprintRuntimeMarketNodes, PlannedSymbolSelectorFollowsModeAndSymbolsChangedMidRun)
{
    using namespace Qt::StringLiterals;
    struct Step {
        const char *mode;
        const char *key;     // null: nothing written
        const char *written; // null: removed
    };
    const Step steps[] = {
        {"paper", "context.symbol", "eth-usdt"},
        {"paper", nullptr, nullptr},
        {"backtest", "backtest.primarySymbol", "xrp-usdt"},
        {"backtest", nullptr, nullptr},
        {"paper", nullptr, nullptr},
        {"backtest", "context.symbol", "SOLUSDT"},
        {"backtest", "backtest.primarySymbol", nullptr},
        {"backtest", "backtest.primarySymbol", "ada-usdt-swap"},
        {"paper", "context.symbol", nullptr},
        {"paper", "zz.other", "1"},
        {"backtest", "context.symbol", "dot-usdt"},
        {"backtest", nullptr, nullptr},
    };
    NodeRunner planned, fresh;
    const NodeRunner::PlanNode node = planned.planNode(u"market.symbol_selector"_s);
    BlueprintRuntimeTypedPorts typed;
    qsizetype at = 0;
    for (const Step &step : steps) {
        for (NodeRunner *runner : {&planned, &fresh}) {
            // A mode of the same contents made anew, every other step.
            runner->mode = at % 2 == 0 ? QString::fromLatin1(step.mode) : QLatin1String(step.mode) + QString();
            if (step.key && step.written)
                runner->state.insert(QLatin1String(step.key), QLatin1String(step.written));
            else if (step.key)
                runner->state.remove(QLatin1String(step.key));
        }
        if (at == 7)
            planned.state = BlueprintRuntimeState::fromJson(planned.state.toJson());
        for (const bool event : {false, true}) {
            const QCborMap expected = fresh.run(u"market.symbol_selector"_s, {}, {}, event);
            typed.clear();
            BlueprintRuntimeNodeCall call = planned.call(node.node, *node.schema, {}, &typed);
            call.eventActive = event;
            call.prepared = node.prepared.get();
            const QCborMap outputs = planned.harness.service.evaluator().evaluateNode(call, node.dispatch);
            EXPECT_EQ(outputs, expected) << at << event;
            ASSERT_TRUE(typed.text(u"symbol")) << at;
            EXPECT_EQ(*typed.text(u"symbol"), expected.value(u"symbol"_s)) << at;
            EXPECT_EQ(planned.state.value(u"context.symbol"_s), fresh.state.value(u"context.symbol"_s)) << at;
        }
        ++at;
    }
}

} // namespace

namespace {

// The candle node's published ports per tick, and the values its readers
// and a chart are left with, over bars whose chart is watched on some and
// traced on others.
struct ChartReadersRun {
    QList<QStringList> published;
    QList<QCborMap> readers;
    QList<QList<QCborMap>> chartInputs;
};

ChartReadersRun runWithChartReaders(const QList<std::pair<bool, bool>> &watchedAndTraced, const QList<qint64> &indexes)
{
    using namespace Qt::StringLiterals;
    const WindowBars bars;
    RuntimeHarness harness;
    const BlueprintRuntimeNodeEvaluator standard = BlueprintRuntimeNodeEvaluator::standard();
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    const QStringList ports{u"series"_s, u"open"_s,  u"high"_s,   u"low"_s, u"close"_s,
                            u"hlc3"_s,   u"ohlc4"_s, u"volume"_s, u"time"_s};
    const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(u"market.get_ohlcv"_s);
    const BlueprintRuntimeNodeHandler handler = dispatch.function ? BlueprintRuntimeNodeHandler(dispatch.function)
                                                                  : *dispatch.handler;
    QStringList seen;
    evaluator.add(
        {u"market.get_ohlcv"_s},
        [handler, ports, &seen](const BlueprintRuntimeNodeCall &call) {
            QCborMap outputs = handler(call);
            seen.clear();
            for (const QString &port : ports) {
                if (call.typedOutputs
                    && (call.typedOutputs->series(port)
                        || call.typedOutputs->scalarReads(port).read
                               != BlueprintRuntimeTypedPorts::ScalarReads::Read::none))
                    seen.append(port);
            }
            return outputs;
        },
        BlueprintRuntimeNodeEvaluator::InputUse::byPort, *dispatch.preparer);
    BlueprintRuntimeService service(BlueprintRuntimeService::Options{.catalog = nullptr,
                                                                     .trading = harness.trading,
                                                                     .chart = harness.chart,
                                                                     .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_ohlcv", "market.get_ohlcv", {{u"limit"_s, 20}, {u"timeframe"_s, u"1m"_s}}),
        planNode("n_ema", "indicator.ema", {{u"period"_s, 5}}),
        planNode("n_keep_ema", "state.var_set", variableKey("ema")),
        planNode("n_high", "tool.number_expr", {{u"expression"_s, u"a"_s}, {u"variableCount"_s, 1}}),
        planNode("n_keep_high", "state.var_set", variableKey("high")),
        planNode("n_adx", "indicator.adx", {{u"period"_s, 3}}),
        planNode("n_plot", "chart.plots", {}),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("d0", "n_ohlcv", "close", "n_ema", "series"),
        dataConnection("d1", "n_ema", "value", "n_keep_ema", "value"),
        dataConnection("d2", "n_ohlcv", "high", "n_high", "a"),
        dataConnection("d3", "n_high", "value", "n_keep_high", "value"),
        dataConnection("d4", "n_ohlcv", "series", "n_adx", "series"),
        dataConnection("d5", "n_ohlcv", "high", "n_adx", "high"),
        dataConnection("d6", "n_ohlcv", "low", "n_adx", "low"),
        dataConnection("d7", "n_ohlcv", "close", "n_adx", "close"),
        dataConnection("d8", "n_adx", "value", "n_plot", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(u"bp_chart_readers"_s, u"chart readers"_s, u"1.0.0"_s, 1, nodes, connections, {}));
    BlueprintRuntimeState state;
    bars.store(state);
    ChartReadersRun run;
    for (qsizetype at = 0; at < indexes.size(); ++at) {
        const auto [watched, traced] = watchedAndTraced.at(at % watchedAndTraced.size());
        state.insert(u"backtest.index"_s, indexes.at(at));
        seen.clear();
        harness.chart->calls.clear();
        const BlueprintRuntimeExecuteResult result = testing_support::runTask(
            service.executeOnce(plan, traced, u"backtest"_s, state, {.nowMs = t, .chartWatching = watched}));
        state = result.nextRuntimeState;
        run.published.append(seen);
        run.readers.append(QCborMap{{u"ema"_s, state.value(u"var.ema"_s)}, {u"high"_s, state.value(u"var.high"_s)}});
        QList<QCborMap> inputs;
        for (const FakeChartSceneBuilder::Call &call : std::as_const(harness.chart->calls))
            inputs.append(call.inputs);
        run.chartInputs.append(inputs);
    }
    return run;
}

} // namespace

// A planned candle node publishes on a tick whose chart readers stay idle
// (no chart watches, no trace) only the ports its other readers take, and
// every port again once a chart watches or a trace runs: with the chart
// shown and hidden between bars and the bars jumping back, its readers and
// the chart get what a run watched on every bar gives them.
TEST(BlueprintRuntimeMarketNodes, PlannedCandleNodePublishesForTheReadersOfEachTick)
{
    using namespace Qt::StringLiterals;
    QList<qint64> indexes;
    for (qint64 index = 0; index < 45; ++index)
        indexes.append(index < 30 ? index : index - 17);
    const QList<std::pair<bool, bool>> toggled{{false, false}, {false, false}, {true, false}, {true, false},
                                               {false, false}, {false, true},  {true, false}, {false, false},
                                               {false, false}, {false, false}, {true, true}};
    const ChartReadersRun run = runWithChartReaders(toggled, indexes);
    const ChartReadersRun watched = runWithChartReaders({{true, false}}, indexes);
    const QStringList idle{u"high"_s, u"close"_s};
    const QStringList all{u"series"_s, u"high"_s, u"low"_s, u"close"_s};
    for (qsizetype at = 0; at < indexes.size(); ++at) {
        const auto [shown, traced] = toggled.at(at % toggled.size());
        const std::string bar = "tick " + std::to_string(at);
        EXPECT_EQ(run.published.at(at), shown || traced ? all : idle) << bar;
        EXPECT_EQ(run.readers.at(at), watched.readers.at(at)) << bar;
        EXPECT_FALSE(run.readers.at(at).value(u"ema"_s).isUndefined()) << bar;
        if (shown) {
            EXPECT_EQ(run.chartInputs.at(at), watched.chartInputs.at(at)) << bar;
            EXPECT_FALSE(run.chartInputs.at(at).isEmpty()) << bar;
        }
    }
}
