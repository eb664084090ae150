#include "core/trading/trade_line_model.h"
#include "core/trading/trade_line_pending_override_store.h"
#include "framework/debug_printer.h"
#include "tests/core/trading/trading_test_support.h"

namespace {

class TradeLineModelTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        DebugPrinter::setSink([this](const QString &text) { printed.append(text); });
        cache->current = account(QStringLiteral("7"), QStringLiteral("Bybit"));
    }
    void TearDown() override
    {
        DebugPrinter::setSink({});
        OrderServiceFixture::TearDown();
    }

    static QVariantMap mine(QVariantMap fields)
    {
        fields.insert(QStringLiteral("accountKey"), QStringLiteral("id:7"));
        return fields;
    }
    bool printedTag(const QString &tag) const
    {
        return std::any_of(printed.begin(), printed.end(),
                           [&tag](const QString &text) { return text.startsWith(tag); });
    }

    const TradeLineQuery spot{QStringLiteral("btc-usdt"), QStringLiteral("SPOT"), std::nullopt};
    const TradeLineQuery futures{QStringLiteral("ETH-USDT-SWAP"), QStringLiteral("futures"), QStringLiteral("usdt")};
    QStringList printed;
};

TEST_F(TradeLineModelTest, ABybitSpotLimitOrderWithTpAndSlGivesThreeLines)
{
    service->spotOpenOrders.set(
        {mine(row({{"platform", "Bybit"},
                   {"symbol", "BTCUSDT"},
                   {"side", "Buy"},
                   {"price", 65000},
                   {"takeProfitPrice", 70000},
                   {"stopLossPrice", 60000},
                   {"orderId", "123"},
                   {"orderLinkId", "abc"}})),
         // Another account's order on the symbol never shows.
         row({{"accountKey", "id:8"}, {"platform", "Bybit"}, {"symbol", "BTCUSDT"}, {"price", 1}})});
    const QList<LumtraTradeLinePtr> lines = TradeLineFacade::buildLines(spot);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0]->type(), LumtraTradeLineType::takeProfit);
    EXPECT_EQ(lines[0]->label(), "TP order(Long)");
    EXPECT_EQ(lines[0]->price(), 70000);
    EXPECT_EQ(lines[1]->label(), "SL order(Long)");
    EXPECT_EQ(lines[2]->label(), "Limit order(Long)");
    for (const LumtraTradeLinePtr &line : lines) {
        EXPECT_EQ(line->groupKey(), "group:123");
        EXPECT_TRUE(line->draggable());
        EXPECT_EQ(line->strokeStyle(), line->type() == LumtraTradeLineType::limitOrder
                                           ? LumtraTradeLineStrokeStyle::dashed
                                           : LumtraTradeLineStrokeStyle::solid);
    }
    EXPECT_TRUE(TradeLineFacade::equalsLines(lines, TradeLineFacade::buildLines(spot)));

    // Without a current account there are no lines, even though rows exist.
    cache->current.reset();
    EXPECT_TRUE(TradeLineFacade::buildLines(spot).isEmpty());
}

TEST_F(TradeLineModelTest, FuturesPositionLinesAndSuppressedProtectiveLegs)
{
    service->futuresPositions.set(
        {mine(row({{"platform", "Bybit"},
                   {"symbol", "ETHUSDT"},
                   {"positionSide", "LONG"},
                   {"openAvgPrice", 3000},
                   {"takeProfitPrice", 3300},
                   {"stopLossPrice", 2900}})),
         mine(row({{"platform", "Bybit"}, {"symbol", "ETHUSD"}, {"positionSide", "LONG"}, {"openAvgPrice", 1}}))});
    service->futuresOpenOrders.set(
        {mine(row({{"platform", "Bybit"},
                   {"symbol", "ETHUSDT"},
                   {"side", "Sell"},
                   {"reduceOnly", true},
                   {"takeProfitPrice", 3300},
                   {"orderId", "9"}})),
         mine(row(
             {{"platform", "Bybit"}, {"symbol", "ETHUSDT"}, {"side", "Buy"}, {"price", 2800}, {"orderId", "10"}}))});
    const QList<LumtraTradeLinePtr> lines = TradeLineFacade::buildLines(futures);
    QStringList labels;
    for (const LumtraTradeLinePtr &line : lines)
        labels.append(line->label() + "@" + QString::number(line->price()) + "/" + line->groupKey());
    EXPECT_EQ(labels, QStringList({"Entry(Long)@3000/position:ETHUSDT:LONG", "TP(Long)@3300/position:ETHUSDT:LONG",
                                   "SL(Long)@2900/position:ETHUSDT:LONG", "Limit order(Long)@2800/group:10"}));
    EXPECT_FALSE(lines[0]->draggable());
}

TEST_F(TradeLineModelTest, SpotDeduplicationAndOkxSlots)
{
    service->spotOpenOrders.set(
        {mine(row({{"platform", "OKX"},
                   {"symbol", "BTC-USDT"},
                   {"isAlgo", true},
                   {"algoId", "a1"},
                   {"groupKey", "g1"},
                   {"tpTriggerPx", 70000},
                   {"time", 1}})),
         mine(row({{"platform", "OKX"},
                   {"symbol", "BTC-USDT"},
                   {"isAlgo", true},
                   {"algoId", "a2"},
                   {"groupKey", "g1"},
                   {"tpTriggerPx", 71000},
                   {"time", 2}})),
         mine(row({{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"price", 5}, {"groupKey", "same"}, {"time", 3}})),
         mine(row({{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"price", 5}, {"groupKey", "same"}, {"time", 4}}))});
    const QList<LumtraTradeLinePtr> lines = TradeLineFacade::buildLines(spot);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->price(), 71000);
    EXPECT_EQ(lines[1]->price(), 5);
}

TEST_F(TradeLineModelTest, FocusDimsOtherGroups)
{
    const auto line = [](const QString &group, double price) {
        return TradeLineBuilder::buildLine(group, QStringLiteral("Limit order(Short)"), LumtraTradeLineType::limitOrder,
                                           price);
    };
    const QList<LumtraTradeLinePtr> lines{line("group:a", 1), line("group:a", 2), line("group:b", 3)};
    const QList<LumtraTradeLinePtr> focused = TradeLineFacade::applyFocusOpacity(lines, QStringLiteral(" group:a "));
    EXPECT_EQ(focused[0], lines[0]);
    EXPECT_EQ(focused[1], lines[1]);
    EXPECT_DOUBLE_EQ(focused[2]->opacity(), 0.4);
    EXPECT_TRUE(TradeLineFacade::equalsLines(lines, focused));
    const QList<LumtraTradeLinePtr> oneGroup{line("group:a", 1), line("group:a", 2)};
    EXPECT_EQ(TradeLineFacade::applyFocusOpacity(oneGroup, QStringLiteral("group:a")), oneGroup);
    EXPECT_EQ(TradeLineFacade::resolveFocusGroupKey(*line("", 0.1)), "limitOrder|Limit order(Short)|0.10000000");
}

TEST_F(TradeLineModelTest, ResolverStages)
{
    // The amended order now stands at 101 while the line still says 100.
    service->spotOpenOrders.set(
        {mine(row({{"platform", "Bybit"}, {"symbol", "BTCUSDT"}, {"side", "Buy"}, {"price", 101}, {"orderId", "123"}})),
         mine(row(
             {{"platform", "Bybit"}, {"symbol", "BTCUSDT"}, {"side", "Sell"}, {"price", 200}, {"orderId", "124"}}))});
    const auto line = [](LumtraTradeLineType type, double price, const QString &label, const QString &group) {
        return *TradeLineBuilder::buildLine(group, label, type, price);
    };
    const std::optional<TradeLineEntity> amended =
        TradeLineFacade::resolveOpenOrder(line(LumtraTradeLineType::limitOrder, 100, "Limit order(Long)", "group:123"),
                                          spot);
    ASSERT_TRUE(amended);
    EXPECT_EQ(amended->orderId(), "123");
    EXPECT_TRUE(printedTag("[TradeLine][resolve][fallback-group-raw-single]"));

    const std::optional<TradeLineEntity> bySide =
        TradeLineFacade::resolveOpenOrder(line(LumtraTradeLineType::limitOrder, 150, "Limit order(Short)", ""), spot);
    ASSERT_TRUE(bySide);
    EXPECT_EQ(bySide->orderId(), "124");

    EXPECT_FALSE(TradeLineFacade::resolveOpenOrder(line(LumtraTradeLineType::entry, 150, "Entry(Short)", ""), spot));
    EXPECT_TRUE(printedTag("[TradeLine][resolve][miss]"));
    EXPECT_FALSE(TradeLineFacade::resolveOpenOrder(line(LumtraTradeLineType::limitOrder, 101, "Limit", ""),
                                                   TradeLineQuery{"", "SPOT", std::nullopt}));
}

TEST_F(TradeLineModelTest, TpSlTargetsPreferOrdersOnlyWhereTheRulesSay)
{
    service->futuresPositions.set({mine(row(
        {{"platform", "OKX"}, {"symbol", "ETH-USDT-SWAP"}, {"positionSide", "long"}, {"avgPx", 3000}, {"tp", 3300}}))});
    service->futuresOpenOrders.set({mine(row({{"platform", "OKX"},
                                              {"symbol", "ETH-USDT-SWAP"},
                                              {"side", "sell"},
                                              {"positionSide", "long"},
                                              {"isAlgo", true},
                                              {"algoId", "77"},
                                              {"tpTriggerPx", 3300}}))});
    const LumtraTradeLine tp = *TradeLineBuilder::buildLine("", "TP(Long)", LumtraTradeLineType::takeProfit, 3300);
    std::optional<TradeLineResolvedTarget> target = TradeLineFacade::resolveTpSlTarget(tp, futures);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind(), TradeLineResolvedTargetKind::openOrder);

    QList<QVariantMap> orders = service->futuresOpenOrders();
    orders[0].remove("isAlgo");
    service->futuresOpenOrders.set(orders);
    target = TradeLineFacade::resolveTpSlTarget(tp, futures);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind(), TradeLineResolvedTargetKind::position);
    EXPECT_EQ(target->debugType(), "position");

    // A spot order's "TP order" line never falls back to a position.
    const LumtraTradeLine spotTp = *TradeLineBuilder::buildLine("", "TP order(Long)", LumtraTradeLineType::takeProfit,
                                                                1);
    EXPECT_FALSE(TradeLineFacade::resolveTpSlTarget(spotTp, spot));
    EXPECT_FALSE(
        TradeLineFacade::resolveTpSlTarget(*TradeLineBuilder::buildLine("", "Entry", LumtraTradeLineType::entry, 3000),
                                           futures));
}

// ---- Pending overrides ----

class RecordingOrderGateway final : public TradeLineOrderGateway {
public:
    bool shouldSuppressPendingOverride(const LumtraTradeLine &, const QString &, const QString &,
                                       const QString &) const override
    {
        ++asked;
        return suppress;
    }
    bool suppress = false;
    mutable int asked = 0;
};

class TradeLineOverrideTest : public OrderServiceFixture {
protected:
    static LumtraTradeLinePtr limit(double price, const QString &group = QStringLiteral("group:123"))
    {
        return TradeLineBuilder::buildLine(group, QStringLiteral("Limit order(Long)"), LumtraTradeLineType::limitOrder,
                                           price);
    }
    RecordingOrderGateway gateway;
    TradeLinePendingOverrideStore store{QStringLiteral("home"), &gateway};
    const TradeLineQuery query{QStringLiteral("BTCUSDT"), QStringLiteral("SPOT"), std::nullopt};
};

TEST_F(TradeLineOverrideTest, ADraggedLineHoldsUntilTheListsCatchUpOrTwelveSecondsPass)
{
    EXPECT_EQ(TradeLinePendingOverrideStore::overrideKey(*limit(100)), "LumtraTradeLineType.limitOrder|group:123");
    const LumtraTradeLinePtr moved = limit(105);
    store.remember(limit(100), moved);
    EXPECT_EQ(store.apply({limit(100)}, query), QList<LumtraTradeLinePtr>{moved});
    clock->advance(std::chrono::milliseconds(11999));
    EXPECT_EQ(store.apply({limit(100)}, query), QList<LumtraTradeLinePtr>{moved});
    clock->advance(std::chrono::milliseconds(1)); // expiry equal to now is pruned
    const QList<LumtraTradeLinePtr> built{limit(100)};
    EXPECT_EQ(store.apply(built, query), built);

    store.remember(limit(100), moved);
    const QList<LumtraTradeLinePtr> caughtUp{limit(105), limit(100)};
    const QList<LumtraTradeLinePtr> shown = store.apply(caughtUp, query);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], caughtUp[0]);
    EXPECT_TRUE(store.isEmpty());
}

TEST_F(TradeLineOverrideTest, DuplicateLinesOfOneKeyCollapseIntoTheOverride)
{
    const LumtraTradeLinePtr moved = limit(105);
    store.remember(limit(100), moved);
    const LumtraTradeLinePtr other = limit(7, QStringLiteral("group:9"));
    // During a cancel-and-replace two lines carry the key: the override takes the first place.
    EXPECT_EQ(store.apply({limit(100), other, limit(101)}, query), QList<LumtraTradeLinePtr>({moved, other}));
    EXPECT_FALSE(store.isEmpty());
    EXPECT_EQ(gateway.asked, 0);
}

TEST_F(TradeLineOverrideTest, MissingLinesAppendUnlessCancelledAndHiddenOverridesDrop)
{
    const LumtraTradeLinePtr moved = limit(105);
    store.remember(nullptr, moved);
    EXPECT_EQ(store.apply({}, query), QList<LumtraTradeLinePtr>{moved});
    gateway.suppress = true;
    QStringList printed;
    DebugPrinter::setSink([&printed](const QString &text) { printed.append(text); });
    EXPECT_TRUE(store.apply({}, query).isEmpty());
    DebugPrinter::setSink({});
    EXPECT_EQ(printed,
              QStringList(
                  {"[TradeLine][override][drop-after-cancel][home] key=LumtraTradeLineType.limitOrder|group:123 "
                   "line=limitOrder(Limit order(Long)@105)"}));
    EXPECT_TRUE(store.isEmpty());

    const LumtraTradeLinePtr tp = TradeLineBuilder::buildLine("group:1", "TP order", LumtraTradeLineType::takeProfit,
                                                              110);
    const LumtraTradeLinePtr hidden = tp->copyWith(0.0, false);
    store.remember(tp, hidden);
    EXPECT_EQ(store.apply({tp}, query), QList<LumtraTradeLinePtr>{hidden});
    EXPECT_TRUE(store.apply({}, query).isEmpty());
    EXPECT_TRUE(store.isEmpty());

    store.remember(nullptr, TradeLineBuilder::buildLine("p", "Entry", LumtraTradeLineType::entry, 1));
    EXPECT_TRUE(store.isEmpty());
}

} // namespace
