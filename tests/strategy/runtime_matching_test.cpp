#include "strategy/runtime/blueprint_runtime_matching.h"

#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

namespace Matching = BlueprintRuntimeMatching;

namespace {

BlueprintRuntimeOrderIntent intent(const char *orderType, const char *side, double qty, double price = 0.0,
                                   QCborMap extra = {})
{
    BlueprintRuntimeOrderIntent intent;
    intent.intentId = QStringLiteral("intent_") + QLatin1String(orderType);
    intent.sourceNodeId = QStringLiteral("n1");
    intent.symbol = QStringLiteral("btc-usdt");
    intent.side = QLatin1String(side);
    intent.qty = qty;
    intent.requestedPrice = price;
    intent.fillPrice = price;
    intent.orderType = QLatin1String(orderType);
    intent.status = QStringLiteral("INTENT");
    intent.extra = std::move(extra);
    return intent;
}

BlueprintRuntimeMarketSnapshot lastPrice(double price)
{
    BlueprintRuntimeMarketSnapshot snapshot;
    snapshot.lastPrices.insert(QStringLiteral("BTCUSDT"), price);
    return snapshot;
}

// Three one-minute bars opening at 100, 105 and 110; the signal bar is `index`.
BlueprintRuntimeState backtestBars(int index)
{
    return BlueprintRuntimeState::fromJson(
        {{QStringLiteral("backtest.enabled"), true},
         {QStringLiteral("backtest.initialCapital"), 10000},
         {QStringLiteral("backtest.interval"), QStringLiteral("1m")},
         {QStringLiteral("backtest.index"), index},
         {QStringLiteral("backtest.open.BTCUSDT"), QCborArray{100.0, 105.0, 110.0}},
         {QStringLiteral("backtest.series.BTCUSDT"), QCborArray{101.0, 106.0, 111.0}},
         {QStringLiteral("backtest.time.BTCUSDT"), QCborArray{60000, 120000, 180000}}});
}

const QCborMap paperConfig = Matching::resolveExecutionConfig({}, QStringLiteral("paper"));
const QCborMap backtestConfig = Matching::resolveExecutionConfig({}, QStringLiteral("backtest"));

BlueprintRuntimeMatchResult match(const QList<BlueprintRuntimeOrderIntent> &intents, BlueprintRuntimeState &state,
                                  const QString &mode, const BlueprintRuntimeMarketSnapshot &snapshot = lastPrice(100))
{
    useEnglishTexts();
    return Matching::matchOrderIntents(mode == u"backtest" ? backtestConfig : paperConfig, intents, snapshot, 1000,
                                       mode, state);
}

} // namespace

TEST(BlueprintRuntimeMatching, ExecutionConfigDefaultsAndClamps)
{
    struct Case {
        const char *name;
        QCborMap execution;
        const char *mode;
        double slippage, maker, taker;
    };
    const Case cases[] = {
        {"backtest defaults", {}, "backtest", 3, 1, 2},
        {"paper defaults", {}, "paper", 5, 2, 4},
        {"feeBps for both", {{QStringLiteral("feeBps"), 7}}, "live", 5, 7, 7},
        {"own fees win",
         {{QStringLiteral("feeBps"), 7}, {QStringLiteral("takerFeeBps"), QStringLiteral("9")}},
         "paper",
         5,
         7,
         9},
        {"clamped",
         {{QStringLiteral("slippageBps"), 999},
          {QStringLiteral("makerFeeBps"), -3},
          {QStringLiteral("takerFeeBps"), 500}},
         "paper",
         150,
         0,
         120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QCborMap config = Matching::resolveExecutionConfig({{QStringLiteral("execution"), c.execution}},
                                                                 QLatin1String(c.mode));
        EXPECT_EQ(config.value(QStringLiteral("slippageBps")).toDouble(), c.slippage);
        EXPECT_EQ(config.value(QStringLiteral("makerFeeBps")).toDouble(), c.maker);
        EXPECT_EQ(config.value(QStringLiteral("takerFeeBps")).toDouble(), c.taker);
    }
    EXPECT_EQ(Matching::normalizeCloseOrderType(QStringLiteral(" LIMIT ")), QStringLiteral("limit"));
    EXPECT_EQ(Matching::normalizeCloseOrderType(QCborValue(QCborValue::Null)), QStringLiteral("market"));
}

TEST(BlueprintRuntimeMatching, PaperMarketFillWithSlippageAndFee)
{
    BlueprintRuntimeState state;
    const auto result = match({intent("place_market", "buy", 2, 99)}, state, QStringLiteral("paper"));
    ASSERT_EQ(result.intents.size(), 1);
    const BlueprintRuntimeOrderIntent &out = result.intents.front();
    EXPECT_EQ(out.status, QStringLiteral("FILLED_MARKET"));
    EXPECT_EQ(out.reason, QStringLiteral("Filled at market price with slippage"));
    EXPECT_EQ(out.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(out.side, QStringLiteral("BUY"));
    EXPECT_DOUBLE_EQ(out.fillPrice, 100.05);
    EXPECT_DOUBLE_EQ(out.requestedPrice, 99.0);
    EXPECT_NEAR(out.fee, 0.08004, 1e-12);
    EXPECT_NEAR(out.realizedPnl, -0.08004, 1e-12);
    EXPECT_NEAR(result.pnlDelta, -0.08004, 1e-12);
    EXPECT_EQ(out.extra.value(QStringLiteral("openTimeMs")).toInteger(), 1000);
    EXPECT_EQ(out.extra.value(QStringLiteral("positionOpenTimeMs")).toInteger(), 1000);
    EXPECT_EQ(out.extra.value(QStringLiteral("marketType")).toString(), QStringLiteral("futures"));
    EXPECT_NEAR(out.extra.value(QStringLiteral("equity")).toDouble(), 10000 - 0.08004, 1e-9);
    EXPECT_DOUBLE_EQ(state.value(QStringLiteral("position.BTCUSDT.qty")).toDouble(), 2.0);
    ASSERT_EQ(result.diagnostics.size(), 1);
    EXPECT_EQ(result.diagnostics.front().message, QStringLiteral("Matching completed: 1 orders filled"));
}

TEST(BlueprintRuntimeMatching, LimitOrdersTouchABandAroundThePrice)
{
    struct Case {
        const char *name;
        const char *side;
        double last, limit;
        const char *status;
    };
    const Case cases[] = {
        {"sell inside the band", "SELL", 100, 100.1, "FILLED_LIMIT"},
        {"sell at the band's high", "SELL", 100, 100.12, "FILLED_LIMIT"},
        {"sell above the band", "SELL", 100, 100.2, "PENDING"},
        {"buy above the band fills at its own price", "BUY", 100, 101, "FILLED_LIMIT"},
        {"buy below the band", "BUY", 100, 99.8, "PENDING"},
        {"band floor of 0.01", "BUY", 5, 4.99, "FILLED_LIMIT"},
        {"below the floor band", "BUY", 5, 4.985, "PENDING"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state;
        const auto result = match({intent("place_limit", c.side, 1, c.limit)}, state, QStringLiteral("paper"),
                                  lastPrice(c.last));
        const BlueprintRuntimeOrderIntent &out = result.intents.front();
        EXPECT_EQ(out.status, QLatin1String(c.status));
        EXPECT_DOUBLE_EQ(out.fillPrice, c.limit);
        EXPECT_DOUBLE_EQ(out.extra.value(QStringLiteral("openPrice")).toDouble(), c.limit);
        if (out.status == u"FILLED_LIMIT")
            EXPECT_NEAR(out.fee, c.limit * 2 / 10000, 1e-12);
        else
            EXPECT_EQ(out.fee, 0.0);
    }
    BlueprintRuntimeState state = backtestBars(0);
    const auto untouched = match({intent("place_limit", "SELL", 1, 120)}, state, QStringLiteral("backtest"), {});
    EXPECT_EQ(untouched.intents.front().status, QStringLiteral("UNFILLED"));
    EXPECT_EQ(untouched.intents.front().reason, QStringLiteral("Limit price not touched"));
    EXPECT_TRUE(untouched.diagnostics.isEmpty());
}

TEST(BlueprintRuntimeMatching, BacktestFillsAtTheNextBarOpenOncePerSymbol)
{
    BlueprintRuntimeState state = backtestBars(0);
    const auto result = match({intent("place_market", "BUY", 1, 50), intent("place_market", "BUY", 1, 50),
                               intent("place_limit", "BUY", 1, 90), intent("close_position", "SELL", 1)},
                              state, QStringLiteral("backtest"), {});
    ASSERT_EQ(result.intents.size(), 4);
    EXPECT_EQ(result.intents[0].status, QStringLiteral("FILLED_MARKET"));
    EXPECT_EQ(result.intents[0].reason, QStringLiteral("Filled at execution bar open price"));
    EXPECT_EQ(result.intents[0].fillPrice, 105.0);
    EXPECT_EQ(result.intents[0].requestedPrice, 105.0);
    EXPECT_EQ(result.intents[0].extra.value(QStringLiteral("openTimeMs")).toInteger(), 120000);
    EXPECT_EQ(result.intents[1].status, QStringLiteral("SKIPPED"));
    EXPECT_EQ(result.intents[1].reason, QStringLiteral("An open order was already filled on the same bar"));
    EXPECT_EQ(result.intents[1].fillPrice, 105.0);
    EXPECT_EQ(result.intents[2].status, QStringLiteral("SKIPPED"));
    EXPECT_EQ(result.intents[3].status, QStringLiteral("FILLED_MARKET"));
    EXPECT_NEAR(result.intents[3].realizedPnl, -105 * 2 / 10000.0, 1e-12);
    EXPECT_EQ(result.intents[3].extra.value(QStringLiteral("closeAmount")).toDouble(), 105.0);
    EXPECT_EQ(result.intents[3].extra.value(QStringLiteral("positionOpenTimeMs")).toInteger(), 120000);
    EXPECT_EQ(state.value(QStringLiteral("position.BTCUSDT.qty")).toDouble(), 0.0);

    // An untouched limit does not block a later market order.
    BlueprintRuntimeState limitFirst = backtestBars(0);
    const auto unblocked = match({intent("place_limit", "BUY", 1, 50), intent("place_market", "BUY", 1)}, limitFirst,
                                 QStringLiteral("backtest"), {});
    EXPECT_EQ(unblocked.intents[0].status, QStringLiteral("UNFILLED"));
    EXPECT_EQ(unblocked.intents[1].status, QStringLiteral("FILLED_MARKET"));

    // On the last bar: the current open, one interval after the bar's time.
    BlueprintRuntimeState last = backtestBars(2);
    const auto lastBar = match({intent("place_market", "SELL", 1)}, last, QStringLiteral("backtest"), {});
    EXPECT_EQ(lastBar.intents[0].fillPrice, 110.0);
    EXPECT_EQ(lastBar.intents[0].extra.value(QStringLiteral("openTimeMs")).toInteger(), 240000);
    EXPECT_EQ(lastBar.intents[0].extra.value(QStringLiteral("leverage")).toDouble(), 10.0);
}

TEST(BlueprintRuntimeMatching, RecordsRejectsAndSkips)
{
    struct Case {
        const char *name;
        BlueprintRuntimeOrderIntent intent;
        const char *status;
        const char *reason;
    };
    const Case cases[] = {
        {"cancel", intent("cancel_order", "BUY", 1, 42), "CANCELLED", "Cancel intent recorded"},
        {"cancel all", intent("cancel_all", "BUY", 1, 42), "CANCELLED", "Cancel-all intent recorded"},
        {"tpsl", intent("set_tpsl", "BUY", 1, 42), "TPSL_SET", "Take-profit/stop-loss parameters updated"},
        {"zero cancel", intent("cancel_order", "BUY", 0, 42), "REJECTED", "Quantity is zero"},
        {"zero tpsl", intent("set_tpsl", "BUY", 5e-8, 42), "REJECTED", "Quantity is zero"},
        {"close while flat", intent("close_position", "SELL", 1, 42), "SKIPPED", "No position available to close"},
        {"unknown type fills as market", intent("bogus", "BUY", 1, 42), "FILLED_MARKET",
         "Filled at market price with slippage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state;
        const auto out = match({c.intent}, state, QStringLiteral("paper")).intents.front();
        EXPECT_EQ(out.status, QLatin1String(c.status));
        EXPECT_EQ(out.reason, QLatin1String(c.reason));
        if (out.status != u"FILLED_MARKET") {
            EXPECT_EQ(out.realizedPnl, 0.0);
            EXPECT_EQ(out.requestedPrice, out.status == u"SKIPPED" ? 100.0 : 42.0);
            EXPECT_TRUE(out.extra.contains(QStringLiteral("equity")));
        }
    }

    // Two closes of one symbol: the second finds nothing to close.
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        {{QStringLiteral("position.BTCUSDT.qty"), -0.5}, {QStringLiteral("position.BTCUSDT.avgPrice"), 90.0}});
    const auto closes = match({intent("close_position", "BUY", 0.5), intent("close_position", "BUY", 0.5)}, state,
                              QStringLiteral("paper"));
    EXPECT_EQ(closes.intents[0].status, QStringLiteral("FILLED_MARKET"));
    EXPECT_EQ(closes.intents[0].extra.value(QStringLiteral("openAmount")).toDouble(), 45.0);
    EXPECT_EQ(closes.intents[1].status, QStringLiteral("SKIPPED"));
}

TEST(BlueprintRuntimeMatching, SpotSellsHoldingsAndBuysWithCash)
{
    useEnglishTexts();
    const QCborMap spot{{QStringLiteral("context.marketType"), QStringLiteral("spot")}};
    const QCborMap twoFee{{QStringLiteral("execution"),
                           QCborMap{{QStringLiteral("slippageBps"), 0}, {QStringLiteral("takerFeeBps"), 2}}}};
    const QCborMap config = Matching::resolveExecutionConfig(twoFee, QStringLiteral("paper"));

    BlueprintRuntimeState held = BlueprintRuntimeState::fromJson(spot);
    held.insert(QStringLiteral("position.BTCUSDT.qty"), 2.0);
    held.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 90.0);
    const auto sell = Matching::matchOrderIntents(config, {intent("place_market", "SELL", 5)}, lastPrice(100), 1000,
                                                  QStringLiteral("paper"), held);
    EXPECT_EQ(sell.intents[0].status, QStringLiteral("FILLED_MARKET"));
    EXPECT_EQ(sell.intents[0].qty, 2.0);
    EXPECT_NEAR(sell.intents[0].realizedPnl, 20 - 0.04, 1e-12);

    BlueprintRuntimeState empty = BlueprintRuntimeState::fromJson(spot);
    const auto nothing = Matching::matchOrderIntents(config, {intent("place_market", "SELL", 1)}, lastPrice(100), 1000,
                                                     QStringLiteral("paper"), empty);
    EXPECT_EQ(nothing.intents[0].status, QStringLiteral("SKIPPED"));
    EXPECT_EQ(nothing.intents[0].reason, QStringLiteral("No spot position available to sell"));

    BlueprintRuntimeState cash = BlueprintRuntimeState::fromJson(spot);
    cash.insert(QStringLiteral("balance.usdt"), 500.0);
    const auto capped = Matching::matchOrderIntents(config, {intent("place_market", "BUY", 10)}, lastPrice(100), 1000,
                                                    QStringLiteral("paper"), cash);
    EXPECT_EQ(capped.intents[0].status, QStringLiteral("FILLED_MARKET"));
    EXPECT_DOUBLE_EQ(capped.intents[0].qty, 4.999000199960008);
    EXPECT_DOUBLE_EQ(capped.intents[0].fee, 0.09998000399920016);
    EXPECT_NEAR(cash.value(QStringLiteral("balance.USDT")).toDouble(), 0.0, 1e-9);
    const auto broke = Matching::matchOrderIntents(config, {intent("place_market", "BUY", 1, 0)}, lastPrice(100), 2000,
                                                   QStringLiteral("paper"), cash);
    EXPECT_EQ(broke.intents[0].status, QStringLiteral("REJECTED"));
    EXPECT_EQ(broke.intents[0].reason, QStringLiteral("Insufficient available funds in spot mode"));
    EXPECT_EQ(broke.intents[0].fillPrice, 100.0);
    EXPECT_EQ(broke.intents[0].extra.value(QStringLiteral("leverage")).toDouble(), 1.0);

    // A paper spot run without a cash key starts from 10000, so it can buy.
    BlueprintRuntimeState paper = BlueprintRuntimeState::fromJson(spot);
    const auto seeded = match({intent("place_market", "BUY", 1)}, paper, QStringLiteral("paper"));
    EXPECT_EQ(seeded.intents[0].status, QStringLiteral("FILLED_MARKET"));
    EXPECT_NEAR(paper.value(QStringLiteral("balance.usdt")).toDouble(), 10000 - 100.05 * (1 + 4 / 10000.0), 1e-9);
}

// The reasons and the fill summary are the texts of the language and count
// of each tick, also when the language or the count changes between ticks.
TEST(BlueprintRuntimeMatching, TextsFollowTheLanguageAndTheFillCountOfEachTick)
{
    struct Tick {
        const char *locale;
        int orders;
        const char *reason;
        const char *summary;
    };
    const Tick ticks[] = {
        {"en_US", 1, "Filled at execution bar open price", "Matching completed: 1 orders filled"},
        {"zh_CN", 1, "按执行K线开盘价成交", "撮合完成:成交 1 笔"},
        {"zh_CN", 2, "按执行K线开盘价成交", "撮合完成:成交 2 笔"},
        {"en_US", 2, "Filled at execution bar open price", "Matching completed: 2 orders filled"},
        {"en_US", 1, "Filled at execution bar open price", "Matching completed: 1 orders filled"},
    };
    Translation::ensureRegistered();
    for (const Tick &tick : ticks) {
        SCOPED_TRACE(std::string(tick.locale) + " " + std::to_string(tick.orders));
        Translation::setCurrentLocale(QLatin1String(tick.locale));
        BlueprintRuntimeState state = backtestBars(0);
        QList<BlueprintRuntimeOrderIntent> intents{intent("close_position", "SELL", 1)};
        state.insert(QStringLiteral("position.BTCUSDT.qty"), 1.0);
        state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 100.0);
        if (tick.orders == 2)
            intents.prepend(intent("place_market", "BUY", 1));
        const BlueprintRuntimeMatchResult result = Matching::matchOrderIntents(backtestConfig, intents, {}, 1000,
                                                                               QStringLiteral("backtest"), state);
        ASSERT_EQ(result.intents.size(), tick.orders);
        EXPECT_EQ(result.intents.front().reason, QString::fromUtf8(tick.reason));
        ASSERT_EQ(result.diagnostics.size(), 1);
        EXPECT_EQ(result.diagnostics.front().message, QString::fromUtf8(tick.summary));
    }
    useEnglishTexts();
}

// A tick without intents matches nothing; only the exact mode "backtest"
// skips the paper account's seeding, any other text runs as paper.
TEST(BlueprintRuntimeMatching, OnlyTheBacktestModeSkipsThePaperSeedingOfAnEmptyTick)
{
    const std::pair<const char *, bool> modes[] = {{"backtest", true},   {"Backtest", false}, {"backtes", false},
                                                   {"backtest ", false}, {"paper", false},    {"", false},
                                                   {"live", false},      {"backtesT", false}};
    for (const auto &[mode, backtest] : modes) {
        SCOPED_TRACE(mode);
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("context.marketType"), QStringLiteral("spot"));
        const auto result = match({}, state, QString::fromLatin1(mode));
        EXPECT_TRUE(result.intents.isEmpty());
        EXPECT_EQ(state.contains(QStringLiteral("balance.usdt")), !backtest);
    }
}

TEST(BlueprintRuntimeMatching, AccountingSnapshotOverExtrasOfChangingShapes)
{
    // Extras of an order stream whose keys move between orders (the snapshot
    // keys absent, already held at other places, the map shorter or longer),
    // with the state's numbers and market changing too: each snapshot is the
    // map six plain inserts give.
    struct Case {
        const char *name;
        QCborMap extra;
        double realized;
        double equity;
        double fees;
        const char *market;
    };
    const std::vector<Case> cases = {
        {"plain", cborMapOf({{"qtyMode", QStringLiteral("fixed")}, {"openPrice", 1.0}}), 1.5, 1001.5, 0.25, "spot"},
        {"same shape, new numbers", cborMapOf({{"qtyMode", QStringLiteral("percent")}, {"openPrice", 2.0}}), -3.0,
         997.0, 0.5, "spot"},
        {"longer", cborMapOf({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}}), 2.0, 1002.0, 0.75,
         "futures"},
        {"held at other places",
         cborMapOf({{"leverage", 9}, {"marketType", QStringLiteral("x")}, {"z", 1}, {"equity", 0}, {"balance", 0}}),
         4.0, 1004.0, 1.0, "spot"},
        {"shorter", cborMapOf({{"a", 1}}), 5.0, 1005.0, 1.25, "futures"},
        {"empty", QCborMap(), 6.0, 1006.0, 1.5, "spot"},
        {"held in order, same places as appended",
         cborMapOf({{"qtyMode", QStringLiteral("fixed")},
                    {"openPrice", 3.0},
                    {"balance", 1},
                    {"equity", 2},
                    {"realizedPnl", 3},
                    {"totalFees", 4},
                    {"marketType", 5},
                    {"leverage", 6}}),
         7.0, 1007.0, 1.75, "futures"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("context.marketType"), QLatin1String(c.market));
        state.insert(QStringLiteral("stats.realizedPnl"), c.realized);
        state.insert(QStringLiteral("stats.equity"), c.equity);
        state.insert(QStringLiteral("stats.totalFees"), c.fees);
        const bool spot = QLatin1String(c.market) == u"spot";
        QCborMap expected = c.extra;
        expected.insert(QLatin1StringView("balance"), c.equity);
        expected.insert(QLatin1StringView("equity"), c.equity);
        expected.insert(QLatin1StringView("realizedPnl"), c.realized);
        expected.insert(QLatin1StringView("totalFees"), c.fees);
        expected.insert(QLatin1StringView("marketType"), QLatin1String(c.market));
        const QCborMap held = c.extra;
        QCborMap extra = c.extra;
        Matching::attachOrderAccountingSnapshot(extra, state);
        // The leverage is the accounting's own answer; its place and the rest are compared.
        if (spot) {
            expected.insert(QLatin1StringView("leverage"), 1.0);
        } else {
            ASSERT_TRUE(extra.value(QLatin1StringView("leverage")).isDouble());
            expected.insert(QLatin1StringView("leverage"), extra.value(QLatin1StringView("leverage")));
        }
        EXPECT_EQ(extra.toCborValue().toCbor(), expected.toCborValue().toCbor());
        EXPECT_EQ(held.toCborValue().toCbor(), c.extra.toCborValue().toCbor());
    }
}

// Backtest fills of intents whose extras take turns between layouts (the
// fill and snapshot keys absent, some held at other places, one of the same
// size with other keys, more layouts than a matcher keeps), opening and
// closing ones: each outcome's extra is the intent's with its fill keys,
// "positionOpenTimeMs" and the snapshot inserted one by one, the values as
// the outcome holds them.
TEST(BlueprintRuntimeMatching, OutcomeExtrasOfTakingTurnsLayoutsMatchInsertingKeyByKey)
{
    const std::vector<QCborMap> extras = {
        cborMapOf({{"qtyMode", QStringLiteral("fixed")}, {"openPrice", 0.0}, {"label", QStringLiteral("L")}}),
        cborMapOf({{"qtyMode", QStringLiteral("fixed")}, {"equity", 0.0}, {"label", QStringLiteral("L")}}),
        cborMapOf({{"a", 1}, {"positionOpenTimeMs", 5}, {"leverage", QStringLiteral("x")}}),
        cborMapOf({{"a", 1}, {"b", QCborMap{{QStringLiteral("c"), 2}}}}),
        cborMapOf({{"z", 1}}),
        QCborMap(),
        // Every key a fill writes, as an order node's extra holds them.
        cborMapOf({{"openPrice", QCborValue()},
                   {"openAmount", QCborValue()},
                   {"closePrice", QCborValue()},
                   {"closeAmount", QCborValue()},
                   {"openTimeMs", QCborValue()},
                   {"closeTimeMs", QCborValue()},
                   {"label", QStringLiteral("L")}}),
        // The close keys but not the open ones.
        cborMapOf({{"closePrice", 1.0}, {"closeAmount", 1.0}, {"closeTimeMs", 1}}),
    };
    // The bars with a long of one held since the first bar.
    const auto heldLong = [] {
        BlueprintRuntimeState state = backtestBars(0);
        state.insert(QStringLiteral("position.BTCUSDT.qty"), 1.0);
        state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 90.0);
        state.insert(QStringLiteral("position.BTCUSDT.openTimeMs"), 60000);
        return state;
    };
    struct Kind {
        const char *name;
        bool held;
        const char *orderType;
        const char *side;
        std::vector<const char *> inserted;
        double price;
        const char *priceKey;
        qint64 positionOpenTimeMs;
    };
    const Kind kinds[] = {
        {"open",
         false,
         "place_market",
         "BUY",
         {"openPrice", "openAmount", "openTimeMs", "positionOpenTimeMs", "balance", "equity", "realizedPnl",
          "totalFees", "marketType", "leverage"},
         105.0,
         "openPrice",
         120000},
        {"close",
         true,
         "close_position",
         "SELL",
         {"openPrice", "openAmount", "openTimeMs", "closePrice", "closeAmount", "closeTimeMs", "positionOpenTimeMs",
          "balance", "equity", "realizedPnl", "totalFees", "marketType", "leverage"},
         105.0,
         "closePrice",
         60000},
    };
    // Each layout twice in a row, then all in turn (more than a matcher keeps), then again twice.
    std::vector<size_t> order;
    for (const int pass : {0, 1, 2}) {
        for (size_t i = 0; i < extras.size(); ++i) {
            order.push_back(i);
            if (pass != 1)
                order.push_back(i);
        }
    }
    for (const Kind &kind : kinds) {
        for (size_t step = 0; step < order.size(); ++step) {
            const size_t i = order[step];
            SCOPED_TRACE(std::string(kind.name) + " step " + std::to_string(step) + " extra " + std::to_string(i));
            BlueprintRuntimeState state = kind.held ? heldLong() : backtestBars(0);
            const BlueprintRuntimeMatchResult result = match({intent(kind.orderType, kind.side, 1.0, 0.0, extras[i])},
                                                             state, QStringLiteral("backtest"));
            ASSERT_EQ(result.intents.size(), 1);
            const BlueprintRuntimeOrderIntent &outcome = result.intents.front();
            ASSERT_EQ(outcome.status, QStringLiteral("FILLED_MARKET"));
            QCborMap expected = extras[i];
            for (const char *key : kind.inserted)
                expected.insert(QLatin1StringView(key), outcome.extra.value(QLatin1StringView(key)));
            EXPECT_EQ(outcome.extra.toCborValue().toCbor(), expected.toCborValue().toCbor());
            EXPECT_EQ(outcome.extra.value(QLatin1StringView(kind.priceKey)).toDouble(), kind.price);
            EXPECT_EQ(outcome.extra.value(QLatin1StringView("positionOpenTimeMs")).toInteger(),
                      kind.positionOpenTimeMs);
            EXPECT_EQ(outcome.extra.value(QLatin1StringView("marketType")).toString(), QStringLiteral("futures"));
        }
    }
    // A close's opening side is the position it closed.
    BlueprintRuntimeState state = heldLong();
    const BlueprintRuntimeMatchResult closed = match({intent("close_position", "SELL", 1.0, 0.0, extras[6])}, state,
                                                     QStringLiteral("backtest"));
    const QCborMap &extra = closed.intents.front().extra;
    EXPECT_EQ(extra.value(QLatin1StringView("openPrice")).toDouble(), 90.0);
    EXPECT_EQ(extra.value(QLatin1StringView("openAmount")).toDouble(), 90.0);
    EXPECT_EQ(extra.value(QLatin1StringView("openTimeMs")).toInteger(), 60000);
    EXPECT_EQ(extra.value(QLatin1StringView("closeAmount")).toDouble(), 105.0);
    EXPECT_EQ(extra.value(QLatin1StringView("closeTimeMs")).toInteger(), 120000);
}

// Closes whose extras hold their "orderType" at other places from one close
// to the next (or not at all) fill as that order type says: a limit close at
// the touched band, any other at the market.
TEST(BlueprintRuntimeMatching, CloseOrderTypesAreReadWhereverTheExtraHoldsThem)
{
    const struct {
        QCborMap extra;
        const char *status;
    } cases[] = {
        {cborMapOf({{"orderType", QStringLiteral("limit")}}), "FILLED_LIMIT"},
        {cborMapOf({{"x", 1}, {"orderType", QStringLiteral("market")}}), "FILLED_MARKET"},
        {cborMapOf({{"x", 1}, {"y", QStringLiteral("limit")}}), "FILLED_MARKET"},
        {cborMapOf({{"orderType", QStringLiteral("market")}, {"x", QStringLiteral("limit")}}), "FILLED_MARKET"},
        {cborMapOf({{"x", 1}, {"y", 2}, {"orderType", QStringLiteral(" LIMIT ")}}), "FILLED_LIMIT"},
        {cborMapOf({{"orderType", QStringLiteral("limit")}, {"x", 1}}), "FILLED_LIMIT"},
        {QCborMap(), "FILLED_MARKET"},
        {cborMapOf({{"x", 1}, {"orderType", QStringLiteral("limit")}}), "FILLED_LIMIT"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.extra.toCborValue().toDiagnosticNotation().toStdString());
            BlueprintRuntimeState state = backtestBars(0);
            state.insert(QStringLiteral("position.BTCUSDT.qty"), 1.0);
            state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 100.0);
            const BlueprintRuntimeMatchResult result = match({intent("close_position", "SELL", 1.0, 0.0, c.extra)},
                                                             state, QStringLiteral("backtest"));
            ASSERT_EQ(result.intents.size(), 1);
            EXPECT_EQ(result.intents.front().status, QLatin1String(c.status));
        }
    }
}
