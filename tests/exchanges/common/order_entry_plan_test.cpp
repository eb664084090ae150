#include "core/orders/service/order_policy.h"

#include <gtest/gtest.h>

// How each exchange takes an order window's entry, through the policies the
// test start-up installs as the application does: the terms the form reads,
// and the plan of the entry and its take-profit/stop-loss.
namespace {

using Deferral = OrderEntryPlan::Deferral;

OrderEntry entryOf(const char *platform, OrderMarketType market, OrderTypeKind kind, bool levels)
{
    OrderEntry entry;
    entry.order.platform = QString::fromLatin1(platform);
    entry.order.symbol = QStringLiteral("BTCUSDT");
    entry.order.marketType = market;
    entry.order.side = OrderSide::buy;
    entry.order.type = kind;
    entry.order.quantity = 0.5;
    entry.order.extra = {{QStringLiteral("dataSource"), QStringLiteral("Binance")},
                         {QStringLiteral("triggerPriceType"), QStringLiteral("latest")}};
    if (levels) {
        entry.groupId = QStringLiteral("lm_group_1");
        entry.takeProfit = 110;
        entry.stopLoss = 90;
    }
    entry.legQuantity = 0.5;
    entry.legReferencePrice = 100;
    return entry;
}

struct PlanCase {
    const char *name;
    const char *platform;
    OrderMarketType market;
    OrderTypeKind kind;
    bool levels;
    QVariantMap addedExtra;    // what the plan adds to the entry's extras
    const char *clientOrderId; // "" for none
    int sentLegs;
    int legsWithEntry;
    Deferral deferral;
};

TEST(OrderEntryPlanTest, EachExchangePlansTheEntryAndItsLegs)
{
    const QVariantMap levels{{"tp_trigger_price", 110.0}, {"sl_trigger_price", 90.0}};
    const auto plus = [](QVariantMap map, const QVariantMap &more) {
        map.insert(more);
        return map;
    };
    const QVariantMap okxTrigger{{"okxOrderKind", "TRIGGER"}};
    const auto spot = OrderMarketType::spot;
    const auto futures = OrderMarketType::futures;
    const auto limit = OrderTypeKind::limit;
    const auto market = OrderTypeKind::market;
    const auto trigger = OrderTypeKind::marketStopLoss;
    const PlanCase cases[] = {
        {"binance spot limit", "Binance", spot, limit, true,
         plus(levels, {{"binanceSpotOrderListType", "OTOCO"}, {"binanceSpotOrderListGroupId", "lm_group_1"}}),
         "lm_group_1_main", 0, 2, Deferral::none},
        {"binance spot market", "Binance", spot, market, true, {}, "lm_group_1_main", 2, 0, Deferral::none},
        {"binance spot plain", "Binance", spot, limit, false, {}, "", 0, 0, Deferral::none},
        {"binance futures market",
         "Binance",
         futures,
         market,
         true,
         {},
         "lm_group_1_main",
         0,
         0,
         Deferral::beforeEntry},
        {"binance futures limit", "Binance", futures, limit, true, {}, "lm_group_1_main", 0, 0, Deferral::afterEntry},
        {"binance futures plain", "Binance", futures, market, false, {}, "", 0, 0, Deferral::none},
        {"okx spot limit", "OKX", spot, limit, true, levels, "", 0, 0, Deferral::none},
        {"okx spot trigger", "OKX", spot, trigger, true, plus(levels, okxTrigger), "", 0, 0, Deferral::none},
        {"okx spot trigger plain", "OKX", spot, trigger, false, okxTrigger, "", 0, 0, Deferral::none},
        {"okx futures trigger", "OKX", futures, trigger, true, plus(levels, okxTrigger), "lm_group_1_main", 0, 0,
         Deferral::none},
        {"okx futures trigger plain", "OKX", futures, trigger, false, {}, "", 0, 0, Deferral::none},
        {"bybit spot limit", "ByBit", spot, limit, true,
         plus(levels, {{"tp_order_type", "Market"}, {"sl_order_type", "Market"}}), "", 0, 0, Deferral::none},
        {"bybit spot trigger",
         "ByBit",
         spot,
         trigger,
         true,
         {{"bybitSpotOrderFilter", "StopOrder"}},
         "",
         0,
         0,
         Deferral::none},
        {"bybit futures limit", "ByBit", futures, limit, true, levels, "lm_group_1_main", 0, 0, Deferral::none},
        {"bitget spot market", "Bitget", spot, market, true, levels, "", 0, 0, Deferral::none},
        {"bitget spot trigger", "Bitget", spot, trigger, true, {}, "", 0, 0, Deferral::none},
        {"bitget futures trigger", "Bitget", futures, trigger, true, levels, "lm_group_1_main", 0, 0, Deferral::none},
        {"htx spot limit", "HTX", spot, limit, true, {}, "", 0, 0, Deferral::none},
        {"htx futures limit", "HTX", futures, limit, true, levels, "", 0, 0, Deferral::none},
        {"htx futures trigger", "HTX", futures, trigger, true, {{"htxOrderKind", "TRIGGER"}}, "", 2, 0, Deferral::none},
        {"htx futures trigger plain",
         "HTX",
         futures,
         trigger,
         false,
         {{"htxOrderKind", "TRIGGER"}},
         "",
         0,
         0,
         Deferral::none},
        {"unknown spot limit", "KRAKEN", spot, limit, true, {}, "", 0, 0, Deferral::none},
        {"unknown futures limit", "KRAKEN", futures, limit, true, {}, "lm_group_1_main", 2, 0, Deferral::none},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderEntry entry = entryOf(c.platform, c.market, c.kind, c.levels);
        const std::shared_ptr<OrderPolicy> policy = OrderPolicies::of(entry.order.platform);
        const OrderEntryPlan plan = c.market == spot ? policy->planSpotEntry(entry) : policy->planFuturesEntry(entry);
        EXPECT_EQ(plan.order.extra, plus(entry.order.extra, c.addedExtra));
        EXPECT_EQ(plan.order.clientOrderId.value_or(QString()), QString::fromLatin1(c.clientOrderId));
        EXPECT_EQ(plan.order.quantity, 0.5);
        EXPECT_EQ(plan.deferral, c.deferral);
        int sent = 0;
        int withEntry = 0;
        for (const OrderEntryLeg &leg : plan.legs)
            ++(leg.withEntry ? withEntry : sent);
        EXPECT_EQ(sent, c.sentLegs);
        EXPECT_EQ(withEntry, c.legsWithEntry);
    }
}

// A leg sent after the entry: a market order at its level on the entry's
// other side, in the group; reduce-only on futures, named by its group id on
// Binance spot.
TEST(OrderEntryPlanTest, LegsCloseTheEntryAtTheirLevels)
{
    struct LegCase {
        const char *platform;
        OrderMarketType market;
        OrderTypeKind kind;
        bool reduceOnly;
        bool namedLikeTheirAlgoId;
    };
    const LegCase cases[] = {
        {"Binance", OrderMarketType::spot, OrderTypeKind::market, false, true},
        {"HTX", OrderMarketType::futures, OrderTypeKind::limitStopLoss, true, false},
        {"KRAKEN", OrderMarketType::futures, OrderTypeKind::limit, true, false},
    };
    for (const LegCase &c : cases) {
        SCOPED_TRACE(c.platform);
        const OrderEntry entry = entryOf(c.platform, c.market, c.kind, true);
        const std::shared_ptr<OrderPolicy> policy = OrderPolicies::of(entry.order.platform);
        const OrderEntryPlan plan = c.market == OrderMarketType::spot ? policy->planSpotEntry(entry)
                                                                      : policy->planFuturesEntry(entry);
        ASSERT_EQ(plan.legs.size(), 2);
        const char *const suffixes[] = {"_tp", "_sl"};
        const char *const algoTypes[] = {"TAKE_PROFIT_MARKET", "STOP_MARKET"};
        const double prices[] = {110, 90};
        for (int i = 0; i < 2; ++i) {
            const OrderEntryLeg &leg = plan.legs.at(i);
            EXPECT_EQ(leg.takeProfit, i == 0);
            EXPECT_EQ(leg.order.side, OrderSide::sell);
            EXPECT_EQ(leg.order.type, OrderTypeKind::marketStopLoss);
            EXPECT_EQ(leg.order.triggerPrice, prices[i]);
            EXPECT_EQ(leg.order.quantity, 0.5);
            EXPECT_EQ(leg.order.referencePrice, 100.0);
            EXPECT_EQ(leg.order.reduceOnly.value_or(false), c.reduceOnly);
            const QString id = QStringLiteral("lm_group_1") + QString::fromLatin1(suffixes[i]);
            EXPECT_EQ(leg.order.extra, (QVariantMap{{"dataSource", "Binance"},
                                                    {"triggerPriceType", "latest"},
                                                    {"algoOrderType", QString::fromLatin1(algoTypes[i])},
                                                    {"clientAlgoId", id}}));
            EXPECT_EQ(leg.order.clientOrderId, c.namedLikeTheirAlgoId ? std::optional(id) : std::nullopt);
        }
    }
}

struct TermsCase {
    const char *platform;
    OrderMarketType market;
    EntryTpSl limit, market_, trigger;
    bool warms, asksTradableSize, triggerIgnoresTpSlReason;
};

TEST(OrderEntryPlanTest, EachExchangeSaysHowTheWindowOffersAnEntry)
{
    using T = EntryTpSl;
    const auto spot = OrderMarketType::spot;
    const auto futures = OrderMarketType::futures;
    const TermsCase cases[] = {
        {"Binance", spot, T::offered, T::unoffered, T::refused, false, false, false},
        {"Binance", futures, T::offered, T::offered, T::offered, false, false, false},
        {"OKX", spot, T::offered, T::offered, T::offeredUnchecked, false, true, false},
        {"OKX", futures, T::offered, T::offered, T::offered, true, false, false},
        {"ByBit", spot, T::offered, T::unoffered, T::refused, false, false, false},
        {"ByBit", futures, T::offered, T::offered, T::offered, true, false, false},
        {"Bitget", spot, T::offered, T::unoffered, T::refused, true, false, false},
        {"Bitget", futures, T::offered, T::offered, T::offered, true, false, false},
        {"HTX", spot, T::unoffered, T::unoffered, T::unoffered, true, false, true},
        {"HTX", futures, T::offered, T::offered, T::unoffered, true, false, false},
        {"KRAKEN", spot, T::offered, T::unoffered, T::offered, false, false, false},
        {"KRAKEN", futures, T::offered, T::offered, T::offered, false, false, false},
    };
    for (const TermsCase &c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.market == spot ? " spot" : " futures"));
        const OrderEntryTerms terms = OrderPolicies::of(QString::fromLatin1(c.platform))->entryTerms(c.market);
        EXPECT_EQ(terms.tpSl(OrderTypeKind::limit), c.limit);
        EXPECT_EQ(terms.tpSl(OrderTypeKind::market), c.market_);
        EXPECT_EQ(terms.tpSl(OrderTypeKind::marketStopLoss), c.trigger);
        EXPECT_EQ(terms.tpSl(OrderTypeKind::limitStopLoss), c.trigger);
        EXPECT_EQ(terms.warmsOrderContext, c.warms);
        EXPECT_EQ(terms.asksTradableSize, c.asksTradableSize);
        EXPECT_EQ(terms.triggerIgnoresTpSlReason, c.triggerIgnoresTpSlReason);
    }
}

} // namespace
