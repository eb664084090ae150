// The price and type readers of order modifications and the take-profit/
// stop-loss patches written into rows after an accepted change.
#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/service/order_row_prices.h"
#include "tests/core/orders/order_test_support.h"

#include <gtest/gtest.h>

namespace {

using P = OrderRowPrices;

double num(const QVariantMap &row, const char *key)
{
    return RowReaders::toDouble(row.value(QLatin1String(key)));
}

TEST(ModifyRowPricesTest, InlineLevelsTakeTheFirstPositiveAndSkipMarketLegs)
{
    EXPECT_EQ(P::inlineStopLossPrice({{"stopLossPrice", 0}, {"slTriggerPx", "101.5"}}), 101.5);
    const QVariantMap trigger{{"tpTriggerPx", 120}, {"tpOrdPx", "-1"}};
    EXPECT_EQ(P::inlineTakeProfitPrice({{"attachAlgoOrds", QVariantList{trigger}}}), 120.0);
    EXPECT_EQ(P::inlineTakeProfitPrice(
                  {{"attachAlgoOrds", QVariantList{QVariantMap{{"tpTriggerPx", 120}, {"tpOrdPx", 119}}}}}),
              119.0);
    EXPECT_EQ(P::inlineTakeProfitPrice({{"attachAlgoOrds", QVariantMap{{"tpTriggerPx", 120}}}}), 0.0);
    EXPECT_EQ(P::inlineTakeProfitPrice({{"attachAlgoOrds", QVariantList{120, "x"}}}), 0.0);
    // A level on the row beats an attached one.
    EXPECT_EQ(P::inlineTakeProfitPrice({{"tp", 130}, {"attachAlgoOrds", QVariantList{trigger}}}), 130.0);
}

TEST(ModifyRowPricesTest, PricesTriggersAndReferencePrices)
{
    EXPECT_EQ(P::openOrderPriceForModify({{"price", 0}, {"ordPx", "25"}}), 25.0);
    EXPECT_EQ(P::openOrderTriggerPriceForModify({{"takeProfitPrice", 120}, {"stopLossPrice", 90}}), 0.0);
    EXPECT_EQ(P::openOrderTriggerPriceForModify({{"stopLossPrice", 90}}), 90.0);
    EXPECT_EQ(P::openOrderTriggerPriceForModify({{"stopPrice", "0"}, {"triggerPrice", 91}, {"stopLossPrice", 90}}),
              91.0);
    // "First present": a present 0 hides the next key.
    EXPECT_EQ(P::spotExplicitTriggerPriceForModify({{"triggerPrice", 0}, {"stopPrice", 30}}), 0.0);
    EXPECT_EQ(P::spotExplicitTriggerPriceForModify({{"stopPrice", " 30 "}}), 30.0);

    EXPECT_EQ(P::referencePriceForModify({{"currentPrice", "101"}, {"price", 99}}, 50, 100.0), 101.0);
    EXPECT_EQ(P::referencePriceForModify({{"price", 99}}, 50, 100.0), 100.0);
    EXPECT_EQ(P::referencePriceForModify({{"price", 99}}, 50, 0.0), 99.0);
    EXPECT_EQ(P::referencePriceForModify({}, 50, std::nullopt), 50.0);
    EXPECT_EQ(P::referencePriceForModify({}, -1, std::nullopt), 0.0);
}

TEST(ModifyRowPricesTest, TriggerOrdersExecuteAtMarketOrAtALimit)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    using K = OrderTypeKind;
    struct Case {
        const char *name;
        bool trigger;
        const char *type;
        QVariantMap row;
        K kind;
    };
    const QList<Case> cases{
        {"not a trigger", false, "STOP_MARKET", {{"algoOrderType", "STOP_MARKET"}}, K::limit},
        {"market type", true, "STOP_MARKET", {}, K::marketStopLoss},
        {"limit algo type", true, "TRIGGER", {{"algoOrderType", "STOP_LIMIT"}}, K::limitStopLoss},
        {"label says limit", true, "TRIGGER", {{"typeLabel", "Stop Limit"}}, K::limitStopLoss},
        {"both kinds, no price", true, "STOP_MARKET", {{"typeLabel", "Limit"}}, K::marketStopLoss},
        {"both kinds, LIMIT type", true, "STOP_LOSS_LIMIT", {{"typeLabel", "Market"}}, K::limitStopLoss},
        {"neither, present price 0 hides ordPx", true, "TRIGGER", {{"price", 0}, {"ordPx", 25}}, K::marketStopLoss},
        {"neither, positive price", true, "TRIGGER", {{"orderPx", "25"}}, K::limitStopLoss},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(P::typeKindForModify(c.trigger, QLatin1String(c.type), c.row), c.kind);
    }
}

TEST(ModifyRowPricesTest, SidesAndGenericProtectiveKinds)
{
    EXPECT_EQ(P::positionKeySide(QStringLiteral("net"), QStringLiteral("sell")), QStringLiteral("SHORT"));
    EXPECT_EQ(P::positionKeySide(QStringLiteral(" long "), QStringLiteral("sell")), QStringLiteral("LONG"));
    EXPECT_EQ(P::positionKeySide({}, {}), QString());

    EXPECT_TRUE(P::isGenericStopLossOrder({{"stopLossPrice", 90}}));
    EXPECT_FALSE(P::isGenericStopLossOrder({{"stopLossPrice", 90}, {"takeProfitPrice", 120}}));
    EXPECT_TRUE(P::isGenericStopLossOrder({{"type", "STOP_MARKET"}}));
    // The first present key is the empty algo type.
    EXPECT_FALSE(P::isGenericStopLossOrder({{"algoOrderType", ""}, {"type", "STOP_MARKET"}}));
    EXPECT_TRUE(P::isGenericTakeProfitOrder({{"algoOrderType", "take_profit"}}));
    EXPECT_FALSE(P::isGenericTakeProfitOrder({{"type", "STOP"}}));
}

TEST(ModifyRowPricesTest, LevelsWrittenIntoOpenOrderRows)
{
    struct Case {
        const char *name;
        QVariantMap row;
        bool takeProfit;
        double price;
        QVariantMap expected; // the keys that must hold these values afterwards
    };
    const QList<Case> cases{
        {"clearing a stop-loss writes four zeros",
         {{"slOrdPx", "-1"}, {"slTriggerPx", 90}},
         false,
         0,
         {{"stopLossPrice", 0}, {"sl", 0}, {"slTriggerPx", 0}, {"slOrdPx", 0}}},
        {"a moved stop-loss keeps its order price",
         {{"slOrdPx", 94.5}},
         false,
         95,
         {{"slTriggerPx", 95}, {"slOrdPx", 94.5}}},
        {"a stop-loss without order price executes at market", {}, false, 95, {{"slTriggerPx", 95}, {"slOrdPx", "-1"}}},
        {"a limit take-profit keeps its 0 trigger",
         {{"tpOrdKind", "limit"}, {"tpOrdPx", 110}, {"tpTriggerPx", 0}},
         true,
         120,
         {{"tpOrdPx", 120}, {"tpTriggerPx", 0}, {"tp", 120}}},
        {"a conditional take-profit moves its trigger",
         {{"tpOrdKind", "condition"}, {"tpOrdPx", 110}},
         true,
         120,
         {{"tpOrdPx", 110}, {"tpTriggerPx", 120}, {"takeProfitPrice", 120}}},
        {"a limit take-profit with a trigger moves both",
         {{"tpOrdKind", "LIMIT"}, {"tpOrdPx", 110}, {"tpTriggerPx", 109}},
         true,
         120,
         {{"tpOrdPx", 120}, {"tpTriggerPx", 120}}},
        {"clearing a take-profit",
         {{"tpOrdPx", 110}, {"tpTriggerPx", 109}},
         true,
         -5,
         {{"tpOrdPx", 0}, {"tpTriggerPx", 0}, {"takeProfitPrice", -5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap row = c.row;
        if (c.takeProfit)
            P::applyTakeProfitPriceToOpenOrderRow(row, c.price);
        else
            P::applyStopLossPriceToOpenOrderRow(row, c.price);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            if (it.value().typeId() == QMetaType::QString)
                EXPECT_EQ(row.value(it.key()).toString(), it.value().toString());
            else
                EXPECT_EQ(num(row, it.key().toLatin1().constData()), it.value().toDouble());
        }
    }
}

TEST(ModifyRowPricesTest, AttachedOrdersReceiveEachLegOnce)
{
    const QVariantMap slOnly{{"attachAlgoId", "a1"}, {"slTriggerPx", 90}};
    const QVariantMap tpOnly{{"attachAlgoId", "a2"}, {"tpTriggerPx", 120}, {"tpOrdPx", "-1"}};
    const QVariantMap secondTp{{"attachAlgoId", "a3"}, {"tpTriggerPx", 130}};
    QVariantMap row{{"attachAlgoOrds", QVariantList{"not a map", slOnly, tpOnly, secondTp}}};
    P::applyTpSlToAttachedOrders(row, 125.0, 85.0);
    const QVariantList elements = row.value("attachAlgoOrds").toList();
    ASSERT_EQ(elements.size(), 4);
    EXPECT_EQ(elements[0].toString(), QStringLiteral("not a map"));
    const QVariantMap sl = elements[1].toMap();
    const QVariantMap tp = elements[2].toMap();
    EXPECT_EQ(num(sl, "slTriggerPx"), 85.0);
    EXPECT_EQ(sl.value("slOrdPx").toString(), QStringLiteral("-1"));
    EXPECT_EQ(sl.value("slTriggerPxType").toString(), QStringLiteral("last"));
    EXPECT_FALSE(sl.contains("tpTriggerPx"));
    EXPECT_EQ(num(tp, "tpTriggerPx"), 125.0);
    EXPECT_EQ(tp.value("tpOrdPx").toString(), QStringLiteral("-1"));
    EXPECT_EQ(num(elements[3].toMap(), "tpTriggerPx"), 130.0); // only the first take-profit element
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(elements[i].toMap().contains("attachAlgoId"));

    // An absent price leaves that leg; clearing writes zeros.
    QVariantMap clear{
        {"attachAlgoOrds", QVariantList{QVariantMap{{"slTriggerPx", 90}, {"slOrdPx", 89}, {"tpOrdPx", 120}}}}};
    P::applyTpSlToAttachedOrders(clear, std::nullopt, 0.0);
    const QVariantMap cleared = clear.value("attachAlgoOrds").toList().first().toMap();
    EXPECT_EQ(num(cleared, "slTriggerPx"), 0.0);
    EXPECT_EQ(num(cleared, "slOrdPx"), 0.0);
    EXPECT_EQ(num(cleared, "tpOrdPx"), 120.0);
}

class OptimisticOpenOrderTest : public OrderServiceFixture {};

TEST_F(OptimisticOpenOrderTest, PatchesACopyOfTheRowSharingAnId)
{
    const QVariantMap other{{"accountKey", "id:2"}, {"algoId", "A1"}, {"stopLossPrice", 80}};
    const QVariantMap mine{{"accountKey", "id:1"}, {"orderId", "9"},         {"algoId", "A1"},
                           {"stopLossPrice", 80},  {"takeProfitPrice", 120}, {"time", 1}};
    service->futuresOpenOrders.set({other, mine});

    // Found by the algo id alone; the target's marker and times go onto the copy.
    const QVariantMap target{{"algoId", " A1 "},
                             {"orderId", "other"},
                             {"__localOptimisticAmend", true},
                             {"time", 5},
                             {"updateTime", 6}};
    OptimisticOpenOrderTpSl::updateFutures(*service, "id:1", target, std::nullopt, 85.0);
    const QList<QVariantMap> rows = service->futuresOpenOrders.value();
    EXPECT_EQ(rows[0], other);
    EXPECT_EQ(num(rows[1], "stopLossPrice"), 85.0);
    EXPECT_EQ(num(rows[1], "takeProfitPrice"), 120.0);
    EXPECT_TRUE(rows[1].value("__localOptimisticAmend").toBool());
    EXPECT_EQ(num(rows[1], "time"), 5.0);
    EXPECT_EQ(num(rows[1], "updateTime"), 6.0);

    // No identity, or no price: nothing changes.
    OptimisticOpenOrderTpSl::updateFutures(*service, "id:1", {{"symbol", "BTCUSDT"}}, 1.0, 1.0);
    OptimisticOpenOrderTpSl::updateFutures(*service, "id:1", mine, std::nullopt, std::nullopt);
    EXPECT_EQ(service->futuresOpenOrders.value(), rows);

    // Spot rows carry neither the marker nor the times.
    service->spotOpenOrders.set({mine});
    OptimisticOpenOrderTpSl::updateSpot(*service, "id:1", target, 0.0, std::nullopt);
    const QVariantMap spot = service->spotOpenOrders.value().first();
    EXPECT_EQ(num(spot, "takeProfitPrice"), 0.0);
    EXPECT_FALSE(spot.contains("__localOptimisticAmend"));
    EXPECT_EQ(num(spot, "time"), 1.0);
}

TEST_F(OptimisticOpenOrderTest, APositionWithoutSideIsTheFirstOfItsSymbol)
{
    const QVariantMap shortLeg{{"accountKey", "id:1"},
                               {"symbol", "BTCUSDT"},
                               {"positionSide", "SHORT"},
                               {"stopLossPrice", 110}};
    const QVariantMap longLeg{{"accountKey", "id:1"},
                              {"symbol", "BTCUSDT"},
                              {"positionSide", "LONG"},
                              {"stopLossPrice", 90}};
    service->futuresPositions.set({shortLeg, longLeg});
    service->optimisticallyUpdateFuturesPositionTpSl("id:1", {{"symbol", "BTCUSDT"}}, std::nullopt, 150.0);
    const QList<QVariantMap> rows = service->futuresPositions.value();
    EXPECT_EQ(num(rows[0], "takeProfitPrice"), 150.0);
    EXPECT_EQ(num(rows[0], "tpOrdPx"), 150.0);
    EXPECT_EQ(num(rows[0], "stopLossPrice"), 110.0); // the other leg stays
    EXPECT_EQ(rows[1], longLeg);
}

} // namespace
