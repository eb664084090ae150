// The rules behind futures open-order edits and position take-profit/stop-loss
// orders: source rows, kinds, Binance leg settings and immediate triggers,
// side keys, still-open tests, leg cancellation and OKX amends.
#include "core/trading/futures_open_order_modify_support.h"
#include "core/trading/futures_trade_protection_support.h"
#include "exchanges/binance/modify/binance_open_order_leg_rules.h"
#include "tests/integration/trading/use_case_fixture.h"

#include <gtest/gtest.h>

namespace {

using ModifySupport = FuturesOpenOrderModifySupport;
using Protection = FuturesTradeProtectionSupport;
using BinanceRules = BinanceOpenOrderLegRules;

class FuturesProtectionSupportTest : public TradingUseCaseFixture {
protected:
    static QVariantMap binanceLeg(const QString &algoId, const QString &clientAlgoId, const char *type,
                                  const QString &positionSide = QStringLiteral("LONG"))
    {
        return row({{"accountKey", "id:1"},
                    {"platform", "Binance"},
                    {"symbol", "BTCUSDT"},
                    {"side", "SELL"},
                    {"positionSide", positionSide},
                    {"type", type},
                    {"reduceOnly", true},
                    {"isAlgo", true},
                    {"algoId", algoId},
                    {"clientAlgoId", clientAlgoId}});
    }

    QStringList cancelledIds(const QString &platform)
    {
        QStringList ids;
        for (const QVariantMap &row : adapter(platform).cancelled)
            ids << RowReaders::firstNonEmptyText(row, {"algoId", "orderId", "clientAlgoId", "clientOrderId"});
        return ids;
    }
};

TEST_F(FuturesProtectionSupportTest, APendingRowPointsAtTheLiveOrderAndBorrowsItsExchangeFields)
{
    service->futuresOpenOrders.set({row({{"accountKey", "id:1"},
                                         {"symbol", "BTC-USDT-SWAP"},
                                         {"platform", "OKX"},
                                         {"orderId", "777"},
                                         {"attachAlgoOrds", QVariantList{QVariantMap{{"attachAlgoId", "a1"}}}},
                                         {"tpTriggerPx", "110"},
                                         {"instId", "BTC-USDT-SWAP"},
                                         {"tickSz", "0.1"},
                                         {"slTriggerPx", "90"}})});
    const QVariantMap pending = row({{"accountKey", "id:1"},
                                     {"symbol", "BTC-USDT-SWAP"},
                                     {"isPendingModify", true},
                                     {"orderId", "pending_modify_1"},
                                     {"pendingSourceOrderId", " 777 "},
                                     {"pendingSourceClientOrderId", ""},
                                     {"clientOrderId", "pending_modify_1"},
                                     {"tpTriggerPx", "  "},
                                     {"attachAlgoOrds", QVariantList{}},
                                     {"tickSz", 0},
                                     {"slTriggerPx", "95"}});

    const QVariantMap source = ModifySupport::resolveSourceRow(pending);

    EXPECT_EQ(source.value("orderId").toString(), "777");
    EXPECT_EQ(source.value("clientOrderId").toString(), "pending_modify_1");
    EXPECT_EQ(source.value("tpTriggerPx").toString(), "110");     // blank text replaced
    EXPECT_EQ(source.value("attachAlgoOrds").toList().size(), 1); // empty list replaced
    EXPECT_EQ(source.value("tickSz").toInt(), 0);                 // a number stays
    EXPECT_EQ(source.value("slTriggerPx").toString(), "95");      // present value stays
    EXPECT_EQ(source.value("instId").toString(), "BTC-USDT-SWAP");
    EXPECT_EQ(pending.value("orderId").toString(), "pending_modify_1"); // the input is untouched
}

TEST_F(FuturesProtectionSupportTest, IdentityLookupPrefersTheQuerysSymbol)
{
    service->futuresOpenOrders.set({row({{"accountKey", "id:1"}, {"symbol", "ETHUSDT"}, {"clientOrderId", "c1"}}),
                                    row({{"accountKey", "id:1"}, {"symbol", "BTCUSDT"}, {"clientOrderId", "c1"}}),
                                    row({{"accountKey", "id:2"}, {"symbol", "BTCUSDT"}, {"clientOrderId", "c2"}})});
    const auto found = ModifySupport::findRawOpenOrderByIdentity(
        row({{"accountKey", "id:1"}, {"symbol", "btcusdt"}, {"clOrdId", "c1"}}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value("symbol").toString(), "BTCUSDT");
    const auto anySymbol = ModifySupport::findRawOpenOrderByIdentity(
        row({{"accountKey", "id:1"}, {"clientOrderId", "c1"}}));
    EXPECT_EQ(anySymbol->value("symbol").toString(), "ETHUSDT");
    EXPECT_FALSE(ModifySupport::findRawOpenOrderByIdentity(row({{"accountKey", "id:1"}, {"clientOrderId", "c2"}})));
}

TEST_F(FuturesProtectionSupportTest, PricesKindsAndAlgoTypes)
{
    EXPECT_EQ(ModifySupport::resolveTriggerPrice(row({{"takeProfitPrice", 110}, {"stopLossPrice", 90}})), 0);
    EXPECT_EQ(ModifySupport::resolveTriggerPrice(row({{"takeProfitPrice", "110"}})), 110);
    EXPECT_EQ(ModifySupport::resolveTriggerPrice(row({{"stopPrice", 95}, {"takeProfitPrice", 110}})), 95);
    EXPECT_EQ(ModifySupport::resolveReferencePrice(row({{"price", 100}}), 50), 100);
    EXPECT_EQ(ModifySupport::resolveReferencePrice(row({{"currentPrice", 101}, {"price", 100}}), 50), 101);
    EXPECT_EQ(ModifySupport::resolveReferencePrice(row({}), -1), 0);

    EXPECT_EQ(ModifySupport::resolveOrderTypeKind(false, "STOP", {}), OrderTypeKind::limit);
    EXPECT_EQ(ModifySupport::resolveOrderTypeKind(true, "STOP", row({{"typeLabel", "Stop Market price"}})),
              OrderTypeKind::marketStopLoss);
    EXPECT_EQ(ModifySupport::resolveOrderTypeKind(true, "STOP_LIMIT_MARKET", {}), OrderTypeKind::limitStopLoss);
    EXPECT_EQ(ModifySupport::resolveOrderTypeKind(true, "TAKE_PROFIT", {}), OrderTypeKind::marketStopLoss);

    const QVariantMap group = row(
        {{"groupedOrders", QVariantList{QVariantMap{{"type", "TAKE_PROFIT_MARKET"}, {"reduceOnly", true}},
                                        QVariantMap{{"type", "stop_market"}}}}});
    EXPECT_EQ(ModifySupport::resolveAlgoType(true, true, BinanceRules::resolveGroupAlgoType(group), group),
              "STOP_MARKET");
    EXPECT_EQ(ModifySupport::resolveAlgoType(false, true, {}, {}), "TAKE_PROFIT_MARKET");
    EXPECT_EQ(ModifySupport::resolveAlgoType(true, true, {}, {}), "");
    EXPECT_EQ(ModifySupport::resolveAlgoType(false, false, {}, row({{"planType", "loss_plan"}})), "STOP_MARKET");
}

TEST_F(FuturesProtectionSupportTest, BinanceLegSettings)
{
    EXPECT_EQ(BinanceRules::resolveTpSlCloseSide(row({{"side", "BUY"}})), OrderSide::sell);
    EXPECT_EQ(BinanceRules::resolveTpSlCloseSide(row({})), OrderSide::sell);
    EXPECT_EQ(BinanceRules::resolveTpSlCloseSide(row({{"side", "sell"}})), OrderSide::buy);
    EXPECT_EQ(BinanceRules::resolveTpSlCloseSide(row({{"side", "BUY"}, {"reduceOnly", true}})), OrderSide::buy);

    for (const auto &[value, expected] :
         std::vector<std::pair<QVariant, std::optional<bool>>>{{"TRUE ", true},
                                                               {"0", false},
                                                               {1, true},
                                                               {0.0, false},
                                                               {false, false},
                                                               {"maybe", std::nullopt},
                                                               {QVariant(), std::nullopt}})
        EXPECT_EQ(BinanceRules::resolvePriceProtect(std::nullopt, row({{"priceProtect", value}})), expected)
            << value.toString().toStdString();
    EXPECT_EQ(BinanceRules::resolveWorkingType(row({{"triggerPriceType", "MARK"}}), {}), "MARK_PRICE");
    EXPECT_EQ(BinanceRules::resolveWorkingType(std::nullopt, row({{"workingType", "contract_price"}})),
              "CONTRACT_PRICE");
    EXPECT_EQ(BinanceRules::resolveProtectiveAlgoType(std::nullopt, row({{"type", "LIMIT"}}), false), "STOP_MARKET");
    EXPECT_EQ(BinanceRules::resolveProtectiveAlgoType(row({{"algoOrderType", "take_profit"}}), {}, false),
              "TAKE_PROFIT");
}

TEST_F(FuturesProtectionSupportTest, ImmediateTriggersAreRefusedOnTheEdgeToo)
{
    struct Case {
        const char *type;
        bool isTp;
        OrderSide closeSide;
        double trigger;
        bool refused;
    };
    for (const Case &c :
         {Case{"STOP_MARKET", false, OrderSide::sell, 100, true},
          Case{"STOP_MARKET", false, OrderSide::sell, 99, false},
          Case{"STOP", false, OrderSide::buy, 100.000000005, true}, Case{"STOP", false, OrderSide::buy, 101, false},
          Case{"TAKE_PROFIT_MARKET", true, OrderSide::sell, 99, true},
          Case{"TAKE_PROFIT_MARKET", true, OrderSide::sell, 101, false},
          Case{"TAKE_PROFIT", true, OrderSide::buy, 101, true}, Case{"LIMIT", true, OrderSide::buy, 101, false}})
        EXPECT_EQ(BinanceRules::validateProtectiveTrigger(c.type, c.isTp, c.closeSide, 100, c.trigger).has_value(),
                  c.refused)
            << c.type << " " << c.trigger;
    EXPECT_EQ(
        *BinanceRules::validateProtectiveTrigger("stop_market", false, OrderSide::sell, 1234.5, 1300),
        "The Stop loss price would trigger immediately on Binance. Please adjust and try again. Current reference "
        "price: 1,234.5000, order direction: SELL (close long), order type: STOP_MARKET");
    EXPECT_FALSE(BinanceRules::validateProtectiveTrigger("STOP", false, OrderSide::sell, 0, 100));
}

TEST_F(FuturesProtectionSupportTest, SideKeysKindsAndGroupIds)
{
    EXPECT_EQ(Protection::resolvePositionKeySide("BOTH", "sell"), "SELL");
    EXPECT_EQ(Protection::resolvePositionKeySide("", ""), "");
    EXPECT_EQ(Protection::resolvePositionKeySide("LONG", "SELL"), "BUY");
    EXPECT_EQ(Protection::resolvePositionKeySide(" short ", "BUY"), "SELL");

    EXPECT_TRUE(Protection::isStopLossOrder(row({{"type", "STOP_MARKET"}, {"planType", "NORMAL_PLAN"}})));
    EXPECT_FALSE(Protection::isStopLossOrder(row({{"planType", "NORMAL_PLAN"}, {"clientAlgoId", "x_sl"}})));
    EXPECT_TRUE(Protection::isTakeProfitOrder(row({{"clientAlgoId", "LM_OTSL_1_TP"}})));
    EXPECT_TRUE(Protection::isTakeProfitOrder(row({{"takeProfitPrice", "110"}})));
    EXPECT_FALSE(Protection::isTakeProfitOrder(row({{"takeProfitPrice", 110}, {"stopLossPrice", 90}})));

    EXPECT_EQ(Protection::resolveTpSlGroupId(" lm_otsl_17_sl ", ""), "lm_otsl_17");
    EXPECT_EQ(Protection::resolveTpSlGroupId("lm_otsl_17_sl", "lm_otsl_18_tp"), "lm_otsl_18");
    EXPECT_EQ(Protection::resolveTpSlGroupId("grp_sl", "x_tp"), "lm_otsl_1700000000000");

    EXPECT_EQ(Protection::resolveAlgoOrderIdentity(row({{"algoId", " 5 "}, {"orderId", "6"}})), "algo:5");
    EXPECT_EQ(Protection::resolveAlgoOrderIdentity(row({{"clientOrderId", "c"}})), "client:c");
    const QVariantMap anonymous = row({{"symbol", "BTCUSDT"}, {"side", "SELL"}});
    EXPECT_EQ(Protection::resolveAlgoOrderIdentity(anonymous),
              Protection::resolveAlgoOrderIdentity(QVariantMap(anonymous)));
    EXPECT_NE(Protection::resolveAlgoOrderIdentity(anonymous),
              Protection::resolveAlgoOrderIdentity(row({{"symbol", "ETHUSDT"}})));
}

TEST_F(FuturesProtectionSupportTest, StillOpenByIdentityElseBySideAndKind)
{
    service->futuresOpenOrders.set(
        {binanceLeg("41", "lm_otsl_1_tp", "TAKE_PROFIT_MARKET"), row({{"accountKey", "Binance:id:1"},
                                                                      {"platform", "BINANCE"},
                                                                      {"symbol", "BTCUSDT"},
                                                                      {"side", "BUY"},
                                                                      {"positionSide", "SHORT"},
                                                                      {"type", "STOP_MARKET"}})});
    EXPECT_TRUE(Protection::isTargetOrderStillOpen("id:1", "Binance", "BUY", "btcusdt",
                                                   row({{"clientAlgoId", "lm_otsl_1_tp"}})));
    EXPECT_FALSE(Protection::isTargetOrderStillOpen("id:1", "Binance", "", "BTCUSDT", row({{"algoId", "99"}})));
    // No identifier: any listed order of the same kind (and side, when given).
    EXPECT_TRUE(Protection::isTargetOrderStillOpen("id:1", "Binance", "", "BTCUSDT", row({{"type", "TAKE_PROFIT"}})));
    EXPECT_TRUE(Protection::isTargetOrderStillOpen("id:1", "Binance", "SELL", "BTCUSDT", row({{"type", "STOP"}})));
    EXPECT_FALSE(Protection::isTargetOrderStillOpen("id:1", "Binance", "BUY", "BTCUSDT", row({{"type", "STOP"}})));
    EXPECT_FALSE(Protection::isTargetOrderStillOpen("id:2", "Binance", "", "BTCUSDT", row({{"type", "TAKE_PROFIT"}})));
}

TEST_F(FuturesProtectionSupportTest, BinanceGroupLegsAreCancelledByTheirClientIds)
{
    const QString key = addAccount("1", "Binance");
    runTask(Protection::cancelGroupedPositionTpSlOrders({key, true, true, "LONG", "BUY", "BTCUSDT"},
                                                        {"", "lm_otsl_5_sl", "", "lm_otsl_5_tp"}, true, "Binance"));
    ASSERT_EQ(adapter("Binance").cancelled.size(), 2);
    EXPECT_EQ(cancelledIds("Binance"), (QStringList{"lm_otsl_5_tp", "lm_otsl_5_sl"}));
    for (const QVariantMap &entry : adapter("Binance").cancelled)
        EXPECT_TRUE(entry.value("disableGroupedCancel").toBool());
}

TEST_F(FuturesProtectionSupportTest, OneWayScanReachesEveryTakeProfitAndGroupSiblings)
{
    const QString key = addAccount("1", "Binance");
    service->futuresOpenOrders.set({binanceLeg("41", "", "TAKE_PROFIT_MARKET", "BOTH"),
                                    binanceLeg("42", "lm_otsl_9_sl", "STOP_MARKET", "BOTH"),
                                    binanceLeg("43", "other_tp", "TAKE_PROFIT", "BOTH"),
                                    row({{"accountKey", key},
                                         {"platform", "Binance"},
                                         {"symbol", "BTCUSDT"},
                                         {"type", "TAKE_PROFIT"},
                                         {"algoId", "44"}})}); // not reduce-only
    runTask(Protection::cancelGroupedPositionTpSlOrders({key, false, true, "BOTH", "SELL", "BTCUSDT"}, {}, true,
                                                        "Binance"));
    EXPECT_EQ(cancelledIds("Binance"), (QStringList{"41", "lm_otsl_9_tp", "43"}));
}

TEST_F(FuturesProtectionSupportTest, AFailedCancelRaisesOnlyWhileTheLegIsListed)
{
    const QString key = addAccount("1", "Binance");
    adapter("Binance").cancelReplies.insert("41", {{"success", false}, {"message", "Unknown order sent."}});
    // Not listed: ignored even when strict.
    EXPECT_NO_THROW(runTask(Protection::cancelGroupedPositionTpSlOrders({key, false, true, "LONG", "BUY", "BTCUSDT"},
                                                                        {"", "", "41", ""}, true, "Binance")));
    service->futuresOpenOrders.set({binanceLeg("41", "", "TAKE_PROFIT_MARKET")});
    try {
        runTask(Protection::cancelGroupedPositionTpSlOrders({key, false, true, "LONG", "BUY", "BTCUSDT"},
                                                            {"", "", "41", ""}, true, "Binance"));
        ADD_FAILURE() << "no error";
    } catch (const TradingUseCaseError &error) {
        EXPECT_EQ(error.message(), "Unknown order sent.");
    }
    EXPECT_NO_THROW(runTask(Protection::cancelGroupedPositionTpSlOrders({key, false, true, "LONG", "BUY", "BTCUSDT"},
                                                                        {"", "", "41", ""}, false, "Binance")));
}

TEST_F(FuturesProtectionSupportTest, GenericCancelTakesClosingLegsOfThePositionSide)
{
    const QString key = addAccount("1", "ByBit");
    service->futuresOpenOrders.set({row({{"accountKey", key},
                                         {"platform", "ByBit"},
                                         {"symbol", "BTCUSDT"},
                                         {"side", "SELL"},
                                         {"reduceOnly", true},
                                         {"orderId", "1"},
                                         {"type", "TAKE_PROFIT"}}),
                                    row({{"accountKey", key},
                                         {"platform", "ByBit"},
                                         {"symbol", "BTCUSDT"},
                                         {"side", "SELL"},
                                         {"isPlan", true},
                                         {"orderId", "2"},
                                         {"stopLossPrice", 90}}),
                                    row({{"accountKey", key},
                                         {"platform", "ByBit"},
                                         {"symbol", "BTCUSDT"},
                                         {"side", "BUY"},
                                         {"reduceOnly", true},
                                         {"orderId", "3"},
                                         {"type", "TAKE_PROFIT"}}),
                                    row({{"accountKey", key},
                                         {"platform", "ByBit"},
                                         {"symbol", "BTCUSDT"},
                                         {"side", "SELL"},
                                         {"orderId", "4"},
                                         {"type", "TAKE_PROFIT"}})});
    // Rows are keyed by their own position side and side: a one-way short
    // position ("", "SELL") matches the rows whose side is SELL.
    runTask(Protection::cancelPositionTpSlOrdersGeneric({key, false, true, "", "SELL", "BTCUSDT"}, "bybit"));
    EXPECT_EQ(cancelledIds("ByBit"), QStringList{"1"});
    adapter("ByBit").cancelled.clear();
    runTask(Protection::cancelPositionTpSlOrdersGeneric({key, true, true, "LONG", "BUY", "BTCUSDT"}, "ByBit"));
    EXPECT_EQ(cancelledIds("ByBit"), QStringList{"3"});
    adapter("ByBit").cancelled.clear();
    runTask(Protection::cancelPositionTpSlOrdersGeneric({key, true, false, "", "SELL", "BTCUSDT"}, "ByBit"));
    EXPECT_EQ(cancelledIds("ByBit"), QStringList{"2"});

    service->futuresOpenOrders.set({row({{"accountKey", key},
                                         {"platform", "ByBit"},
                                         {"symbol", "BTCUSDT"},
                                         {"side", "SELL"},
                                         {"isPlan", true},
                                         {"orderId", "2"},
                                         {"stopLossPrice", 90}})});
    adapter("ByBit").cancelReplies.insert("2", {{"success", false}});
    EXPECT_THROW(runTask(
                     Protection::cancelPositionTpSlOrdersGeneric({key, true, true, "", "SELL", "BTCUSDT"}, "ByBit")),
                 TradingUseCaseError);
}

TEST_F(FuturesProtectionSupportTest, OkxAmendFindsTheOrderAndCancelsDuplicates)
{
    const QString key = addAccount("1", "OKX");
    const auto okxTp = [&](const QString &algoId, const char *positionSide) {
        return row({{"accountKey", key},
                    {"platform", "OKX"},
                    {"symbol", "BTCUSDT"},
                    {"side", "SELL"},
                    {"positionSide", positionSide},
                    {"isAlgo", true},
                    {"algoId", algoId},
                    {"type", "TAKE_PROFIT"}});
    };
    // With ids: amended directly, by algo id only.
    EXPECT_TRUE(runTask(
        Protection::amendPositionTpSlOrderIfPossible(key, "OKX", " a1 ", "c1", true, "LONG", "BUY", 110, "BTCUSDT")));
    EXPECT_EQ(events("okxAlgo"), QStringList{"okxAlgo:a1/- tp=110 sl=-"});

    log->clear();
    QVariantMap withoutAlgoIds = okxTp("", "LONG");
    withoutAlgoIds.insert("clientOrderId", "c0");
    service->futuresOpenOrders.set({withoutAlgoIds, okxTp("t1", "LONG"), okxTp("t2", "LONG"), okxTp("t3", "SHORT")});
    EXPECT_TRUE(
        runTask(Protection::amendPositionTpSlOrderIfPossible(key, "OKX", "", "", true, "LONG", "BUY", 111, "BTCUSDT")));
    EXPECT_EQ(events("okxAlgo"), QStringList{"okxAlgo:t1/- tp=111 sl=-"});
    // The first order with an algo id is amended, the other matches go as duplicates.
    EXPECT_EQ(events("cancel:"), (QStringList{"cancel:c0", "cancel:t2"}));

    // No order on the position's side, but exactly one of the kind on the symbol.
    log->clear();
    service->futuresOpenOrders.set({okxTp("t9", "SHORT")});
    EXPECT_TRUE(
        runTask(Protection::amendPositionTpSlOrderIfPossible(key, "OKX", "", "", true, "LONG", "BUY", 112, "BTCUSDT")));
    EXPECT_EQ(events("okxAlgo"), QStringList{"okxAlgo:t9/- tp=112 sl=-"});
    EXPECT_FALSE(
        runTask(Protection::amendPositionTpSlOrderIfPossible(key, "OKX", "", "", false, "LONG", "BUY", 90, "BTCUSDT")));
    EXPECT_FALSE(
        runTask(Protection::amendPositionTpSlOrderIfPossible(key, "OKX", "a", "", true, "LONG", "BUY", 0, "BTCUSDT")));

    tpSl->reply = OrderResult::fail(QString(), "OKX", "amend-failed");
    EXPECT_THROW(runTask(Protection::amendPositionTpSlOrderIfPossible(key, "OKX", "a", "", true, "LONG", "BUY", 5,
                                                                      "BTCUSDT")),
                 TradingUseCaseError);
}

} // namespace
