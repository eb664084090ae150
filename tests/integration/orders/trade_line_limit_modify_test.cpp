// Limit and trigger lines dragged to a new price: the entry's checks in their
// order, how the dragged order is classified, the in-place amends tried in
// turn, and the cancel-and-resubmit with what it sends and writes.
#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_limit_modify.h"
#include "core/orders/modify/trade_line_resubmit.h"
#include "exchanges/htx/modify/htx_trade_line_modifier.h"
#include "tests/integration/orders/trade_line_modify_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using namespace trade_line_test;
using Row = QVariantMap;

Row with(Row row, const char *key, const QVariant &value)
{
    row.insert(QLatin1String(key), value);
    return row;
}

double num(const QVariantMap &row, const char *key)
{
    return RowReaders::toDouble(row.value(QLatin1String(key)));
}

TradeLineLimitModifyContext contextOf(const QString &platform, bool futures, const Row &row, double newPrice,
                                      std::optional<double> lastClose = std::nullopt)
{
    const QVariantMap account{{"platform", platform}, {"apiKey", "k"}};
    auto built = TradeLineLimitModify::buildContext(QStringLiteral("id:1"), account, futures, row, newPrice,
                                                    [lastClose](const QString &) { return lastClose; });
    if (const OrderResult *failure = std::get_if<OrderResult>(&built)) {
        ADD_FAILURE() << "refused: " << failure->code().toStdString();
        return {};
    }
    return std::get<TradeLineLimitModifyContext>(built);
}

const Row kBybitLimit{{"platform", "Bybit"}, {"symbol", "BTCUSDT"},    {"side", "Buy"},
                      {"type", "Limit"},     {"orderId", "b-1"},       {"qty", 2},
                      {"price", 100.0},      {"positionSide", "LONG"}, {"takeProfitPrice", 130.0},
                      {"reduceOnly", true},  {"mode", "linear"}};

const Row kBinanceSpotStop{{"platform", "Binance"},     {"symbol", "BTCUSDT"},  {"side", "SELL"},
                           {"type", "STOP_LOSS_LIMIT"}, {"orderId", "100"},     {"clientOrderId", "old-c"},
                           {"price", 59000.0},          {"stopPrice", 60000.0}, {"qty", 0.01}};

using LimitModifyEntryTest = LimitModifyFixture;

TEST_F(LimitModifyEntryTest, ChecksRunInOrderAndTheFirstFailingOneDecides)
{
    const QString binance = addAccount("1", "Binance");
    const QString htx = addAccount("2", "HTX");
    struct Case {
        const char *name;
        QString key;
        bool futures;
        Row row;
        double price;
        const char *code;
        const char *messageKey;
        const char *platform;
    };
    const Row bybitRow{{"platform", "Bybit"}};
    const QList<Case> cases{
        {"unknown account before the price", "id:9", true, bybitRow, 0, "account-not-found", "account_not_found",
         "Bybit"},
        {"price 0 before the symbol", binance, true, bybitRow, 0, "price-invalid", "new_order_price_invalid",
         "Binance"},
        {"present empty symbol beside rawSymbol",
         binance,
         true,
         {{"symbol", " "}, {"rawSymbol", "BTCUSDT"}, {"type", "LIMIT"}, {"qty", 1}},
         10,
         "symbol-empty",
         "missing_symbol_cannot_modify_order",
         "Binance"},
        {"empty symbol before the type",
         binance,
         true,
         {{"symbol", ""}, {"type", "STOP_MARKET"}},
         10,
         "symbol-empty",
         "missing_symbol_cannot_modify_order",
         "Binance"},
        {"a Binance futures conditional order that names no limit",
         binance,
         true,
         {{"symbol", "BTCUSDT"}, {"type", "STOP_MARKET"}, {"stopPrice", 5}, {"qty", 1}},
         10,
         "type-not-supported",
         "chart_trade_line_only_supports_limit_order_modify",
         "Binance"},
        {"no positive quantity",
         binance,
         true,
         {{"symbol", "BTCUSDT"}, {"type", "LIMIT"}, {"baseQty", 0}, {"qty", "0"}},
         10,
         "qty-invalid",
         "order_quantity_invalid_cannot_modify_order",
         "Binance"},
        {"quantity before the trigger",
         htx,
         true,
         {{"symbol", "BTC-USDT"}, {"isPlan", true}, {"type", "limit"}},
         10,
         "qty-invalid",
         "order_quantity_invalid_cannot_modify_order",
         "HTX"},
        {"an HTX plan order without its trigger",
         htx,
         true,
         {{"symbol", "BTC-USDT"}, {"isPlan", true}, {"type", "limit"}, {"qty", 1}},
         10,
         "trigger-price-missing",
         "conditional_order_missing_original_trigger_price_cannot_drag_modify",
         "HTX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderResult result = drag(c.key, c.futures, c.row, c.price);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_EQ(result.message, i18n(QLatin1String(c.messageKey)));
        EXPECT_EQ(result.platform, QLatin1String(c.platform));
    }
    EXPECT_EQ(i18n(QStringLiteral("account_not_found")), QStringLiteral("Account not found"));
    EXPECT_TRUE(paths->offered.isEmpty());
    EXPECT_TRUE(spot->cancelled.isEmpty());
    EXPECT_TRUE(futures->cancelled.isEmpty());
}

TEST(LimitModifyContextTest, ClassifiesTheDraggedOrder)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    // The positive "baseQty" wins; 0 falls back to "qty".
    Row baseQty = kBybitLimit;
    baseQty.insert("baseQty", 0.5);
    EXPECT_EQ(contextOf("Bybit", true, baseQty, 90).quantity, 0.5);
    baseQty.insert("baseQty", 0);
    EXPECT_EQ(contextOf("Bybit", true, baseQty, 90).quantity, 2.0);

    const TradeLineLimitModifyContext limit = contextOf(" ByBit ", true, kBybitLimit, 90);
    EXPECT_EQ(limit.platform, QStringLiteral("ByBit"));
    EXPECT_EQ(limit.platformUpper, QStringLiteral("BYBIT"));
    EXPECT_EQ(limit.typeKind, OrderTypeKind::limit);
    EXPECT_TRUE(limit.isLimitLike);
    EXPECT_EQ(limit.side, OrderSide::buy);
    EXPECT_EQ(limit.timeInForce, QStringLiteral("GTC"));
    EXPECT_EQ(limit.mode, QStringLiteral("linear"));
    EXPECT_EQ(limit.positionSide, QStringLiteral("LONG"));
    EXPECT_EQ(limit.referencePrice, 0.0);
    EXPECT_EQ(limit.submitTriggerPrice, 0.0);

    // An HTX futures plan order keeps its trigger and moves its limit price.
    const Row htxPlan{{"platform", "HTX"}, {"symbol", "BTC-USDT"}, {"isPlan", true},       {"type", "limit"},
                      {"qty", 3},          {"price", 95.0},        {"triggerPrice", 96.0}, {"timeInForce", " ioc "}};
    const TradeLineLimitModifyContext plan = contextOf("HTX", true, htxPlan, 97, 99.5);
    EXPECT_EQ(plan.typeKind, OrderTypeKind::limitStopLoss);
    EXPECT_TRUE(plan.isLimitLike); // "LIMIT" is limit-like even on a trigger main
    EXPECT_EQ(plan.originalTriggerPrice, 96.0);
    EXPECT_EQ(plan.submitTriggerPrice, 96.0);
    EXPECT_EQ(plan.referencePrice, 99.5); // the last close
    EXPECT_EQ(plan.timeInForce, QStringLiteral("IOC"));
    const OrderRequest planRequest = TradeLineLimitModify::resubmitRequest(plan, {}, {});
    EXPECT_EQ(planRequest.price(), 97.0);
    EXPECT_EQ(planRequest.triggerPrice(), 96.0);

    // A Binance spot stop-limit moves its trigger and keeps its limit price.
    const TradeLineLimitModifyContext stop = contextOf("Binance", false, kBinanceSpotStop, 60500);
    EXPECT_TRUE(stop.isTriggerMain);
    EXPECT_TRUE(stop.movesTriggerOnly);
    EXPECT_FALSE(stop.isLimitLike);
    EXPECT_EQ(stop.side, OrderSide::sell);
    EXPECT_EQ(stop.originalTriggerPrice, 60000.0);
    EXPECT_EQ(stop.submitTriggerPrice, 60500.0);
    EXPECT_EQ(stop.referencePrice, 59000.0); // no last close: the order price
    const OrderRequest stopRequest = TradeLineLimitModify::resubmitRequest(stop, {}, {});
    EXPECT_EQ(stopRequest.price(), 59000.0);
    EXPECT_EQ(stopRequest.triggerPrice(), 60500.0);
    EXPECT_FALSE(stopRequest.reduceOnly().has_value()); // spot sends none
    EXPECT_FALSE(stopRequest.mode().has_value());

    // A stop-market sends no price, the dropped one as trigger.
    Row market = kBinanceSpotStop;
    market.insert("type", "STOP_LOSS");
    market.remove("price");
    const TradeLineLimitModifyContext marketStop = contextOf("Binance", false, market, 61000);
    EXPECT_EQ(marketStop.typeKind, OrderTypeKind::marketStopLoss);
    EXPECT_FALSE(TradeLineLimitModify::resubmitRequest(marketStop, {}, {}).price().has_value());
    EXPECT_EQ(TradeLineLimitModify::resubmitRequest(marketStop, {}, {}).triggerPrice(), 61000.0);

    // An HTX spot trigger main takes its own explicit trigger, not "stopPrice".
    const Row htxSpot{{"platform", "HTX"}, {"symbol", "btcusdt"},  {"type", "sell-stop-limit"},
                      {"qty", 1},          {"triggerPrice", 70.0}, {"stopPrice", 71.0},
                      {"price", 69.0}};
    const TradeLineLimitModifyContext htxTrigger = contextOf("HTX", false, htxSpot, 72);
    EXPECT_TRUE(htxTrigger.isTriggerMain);
    EXPECT_EQ(htxTrigger.originalTriggerPrice, 70.0);
    EXPECT_EQ(htxTrigger.submitTriggerPrice, 72.0);

    // A conditional futures order named limit (type or label) moves as a plain limit order.
    const Row labelled{{"platform", "Binance"},
                       {"symbol", "BTCUSDT"},
                       {"type", "STOP"},
                       {"typeLabel", "Stop Limit"},
                       {"qty", 1},
                       {"stopPrice", 90.0},
                       {"price", 91.0}};
    const TradeLineLimitModifyContext byLabel = contextOf("Binance", true, labelled, 92);
    EXPECT_TRUE(byLabel.isLimitLike);
    EXPECT_EQ(byLabel.typeKind, OrderTypeKind::limit);
    EXPECT_EQ(byLabel.submitTriggerPrice, 0.0);
}

TEST_F(LimitModifyEntryTest, OnlyTheAccountsExchangeIsOfferedTheDragAndItsTakingAnswers)
{
    const QString key = addAccount("1", "ByBit");
    const Row row = with(kBybitLimit, "accountKey", key);

    // Bybit takes it; another exchange's fast path is never asked; nothing is cancelled.
    paths->answers.insert("OKX", TradeLineFastPathResult::taken(OrderResult::fail("wrong", "OKX", "wrong-exchange")));
    paths->answers.insert("Bybit", TradeLineFastPathResult::taken(
                                       OrderResult::ok("Bybit", QVariantMap{{"__localNewPrice", "90.5"}},
                                                       QStringLiteral("amended"))));
    OrderResult result = drag(key, true, row, 90);
    EXPECT_EQ(paths->offered, (QStringList{"Bybit"}));
    EXPECT_EQ(result.requestId, QStringLiteral("amended"));
    EXPECT_EQ(result.raw->value("__localNewPrice").toString(), QStringLiteral("90.5"));
    EXPECT_TRUE(futures->cancelled.isEmpty());
    EXPECT_EQ(paths->contexts.first().newPrice, 90.0);
    EXPECT_EQ(paths->contexts.first().accountKey, key);

    // A taken failure is final: no fallback to the replacement.
    paths->offered.clear();
    paths->answers.insert("Bybit",
                          TradeLineFastPathResult::taken(OrderResult::fail("refused", "Bybit", "amend-failed")));
    result = drag(key, true, row, 90);
    EXPECT_EQ(paths->offered, (QStringList{"Bybit"}));
    EXPECT_EQ(result.code(), QStringLiteral("amend-failed"));
    EXPECT_TRUE(futures->cancelled.isEmpty());
    EXPECT_TRUE(futures->submitted.isEmpty());
}

TEST_F(LimitModifyEntryTest, AReplacementCancelsOnlyTheDraggedOrderThenPlacesItAtTheNewPrice)
{
    const QString key = addAccount("1", "ByBit");
    const Row row = with(kBybitLimit, "accountKey", key);
    service->futuresOpenOrders.set({row});

    const OrderResult result = drag(key, true, row, 90);

    ASSERT_TRUE(result.success) << result.message.value_or("").toStdString();
    EXPECT_EQ(paths->offered, (QStringList{"Bybit"}));
    ASSERT_EQ(futures->cancelled.size(), 1);
    const Row cancelled = futures->cancelled.first();
    EXPECT_EQ(cancelled.value("orderId").toString(), QStringLiteral("b-1"));
    EXPECT_TRUE(cancelled.value("suppressTradeLineCancelOverride").toBool());
    EXPECT_TRUE(cancelled.value("disableGroupedCancel").toBool());
    EXPECT_FALSE(cancelled.contains("preserveOpenOrderDuringTradeLineResubmit"));

    ASSERT_EQ(futures->submitted.size(), 1);
    const OrderRequest sent = futures->submitted.first();
    EXPECT_EQ(sent.platform(), QStringLiteral("ByBit"));
    EXPECT_EQ(sent.symbol(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(sent.marketType(), OrderMarketType::futures);
    EXPECT_EQ(sent.type(), OrderTypeKind::limit);
    EXPECT_EQ(sent.quantity(), 2.0);
    EXPECT_EQ(sent.price(), 90.0);
    EXPECT_FALSE(sent.triggerPrice().has_value());
    EXPECT_FALSE(sent.referencePrice().has_value());
    EXPECT_FALSE(sent.clientOrderId().has_value());
    EXPECT_EQ(sent.reduceOnly(), true);
    EXPECT_EQ(sent.timeInForce(), QStringLiteral("GTC"));
    EXPECT_EQ(sent.extra().value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_EQ(sent.extra().value("tp_trigger_price").toDouble(), 130.0);
    EXPECT_FALSE(sent.extra().contains("sl_trigger_price"));
    // A Bybit replacement writes no row of its own: the cancelled one is gone.
    EXPECT_TRUE(service->futuresOpenOrders.value().isEmpty());
}

TEST_F(LimitModifyEntryTest, ARefusedCancelPlacesNothingAndAnswersTheCancel)
{
    const QString key = addAccount("1", "ByBit");
    const Row row = with(kBybitLimit, "accountKey", key);
    service->futuresOpenOrders.set({row});
    futures->cancels.append(refusedCancel("Order does not exist"));

    const OrderResult result = drag(key, true, row, 90);

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code(), QStringLiteral("cancel-failed"));
    EXPECT_TRUE(futures->submitted.isEmpty());
    EXPECT_EQ(service->futuresOpenOrders.value().size(), 1);
}

TEST(LimitModifyExtraTest, CarriesOverWhatEachExchangeNeeds)
{
    const Row inline_{{"takeProfitPrice", 130.0}, {"stopLossPrice", 70.0}};
    struct Case {
        const char *name;
        bool futures;
        Row row;
        const char *platform;
        const char *positionSide;
        QVariantMap expected;
    };
    const Row binanceStop = with(kBinanceSpotStop, "groupKey", " g-1 ");
    const Row htxTrigger{{"platform", "HTX"}, {"symbol", "btcusdt"}, {"triggerPrice", 5.0}, {"triggerType", "LE"}};
    const QList<Case> cases{
        {"futures position side, Binance keeps no inline levels",
         true,
         inline_,
         "Binance",
         " SHORT ",
         {{"positionSide", "SHORT"}}},
        {"Bybit futures inline levels",
         true,
         inline_,
         "bybit",
         "",
         {{"tp_trigger_price", 130.0}, {"sl_trigger_price", 70.0}}},
        {"HTX futures inline levels", true, Row{{"stopLossPrice", 70.0}}, "HTX", "", {{"sl_trigger_price", 70.0}}},
        {"Bitget spot inline levels",
         false,
         inline_,
         "Bitget",
         "LONG",
         {{"tp_trigger_price", 130.0}, {"sl_trigger_price", 70.0}}},
        {"Binance spot trigger main",
         false,
         binanceStop,
         "Binance",
         "",
         {{"algoOrderType", "STOP_LOSS_LIMIT"},
          {"preserveTradeLineGroupKey", "g-1"},
          {"skipOptimisticOpenOrderSubmit", true}}},
        {"Binance spot plain limit", false, Row{{"platform", "Binance"}, {"type", "LIMIT"}}, "Binance", "", {}},
        {"HTX spot trigger main operator from its trigger type",
         false,
         htxTrigger,
         "HTX",
         "",
         {{"htxOperator", "lte"}}},
        {"HTX spot trigger main without an operator", false, with(htxTrigger, "triggerType", "x"), "HTX", "", {}},
        {"OKX spot", false, inline_, "OKX", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TradeLineLimitModify::buildLimitOrderModifyExtra(c.futures, c.row, QLatin1String(c.platform),
                                                                   QLatin1String(c.positionSide)),
                  c.expected);
    }

    // HTX futures trigger orders add their order kind, contract sizing and trigger type.
    const Row
        htxPlan{{"platform", "HTX"}, {"symbol", "BTC-USDT"}, {"isPlan", true},         {"type", "market"},
                {"qty", 3},          {"triggerPrice", 96.0}, {"trigger_type", " GE "}, {"algoOrderType", " STOP "}};
    const QVariantMap planExtra = TradeLineLimitModify::resubmitExtra(contextOf("HTX", true, htxPlan, 97));
    EXPECT_EQ(planExtra, (QVariantMap{{"htxOrderKind", "TRIGGER"},
                                      {"htxQuantityInContract", true},
                                      {"trigger_type", "ge"},
                                      {"algoOrderType", "STOP"}}));
}

TEST(LimitModifyExtraTest, HtxSpotTriggerClientIdsShareTheirMiddleDigits)
{
    EXPECT_EQ(HtxTradeLineModifier::spotTriggerClientOrderId(1'700'000'000'123'456),
              QStringLiteral("1700000000123") + QStringLiteral("23456"));
    EXPECT_EQ(HtxTradeLineModifier::spotTriggerClientOrderId(1'700'000'000'000'042),
              QStringLiteral("1700000000000") + QStringLiteral("00042"));
}

TEST_F(LimitModifyEntryTest, HtxSpotTriggerReplacementsCarryATimeBasedIdAndTheirRow)
{
    const QString key = addAccount("1", "HTX");
    const Row trigger{{"platform", "HTX"},        {"accountKey", key},     {"symbol", "btcusdt"},    {"side", "buy"},
                      {"type", "buy-stop-limit"}, {"orderId", "h-1"},      {"clientOrderId", "old"}, {"qty", 1},
                      {"price", 101.0},           {"triggerPrice", 100.0}, {"operator", "gte"},      {"planType", ""}};
    const Row plain{{"platform", "HTX"}, {"accountKey", key}, {"symbol", "ethusdt"}, {"type", "buy-limit"},
                    {"orderId", "h-2"},  {"qty", 1},          {"price", 50.0}};
    service->spotOpenOrders.set({trigger, plain});
    spot->placements.append(OrderResult::ok("HTX", QVariantMap{{"status", "ok"}, {"data", 987654321}}, "987654321"));

    ASSERT_TRUE(drag(key, false, trigger, 103).success);
    ASSERT_EQ(spot->submitted.size(), 1);
    const OrderRequest sent = spot->submitted.first();
    const QString expectedId = HtxTradeLineModifier::spotTriggerClientOrderId(clock->nowMicros());
    EXPECT_EQ(sent.clientOrderId(), expectedId);
    EXPECT_EQ(sent.extra().value("htxOperator").toString(), QStringLiteral("gte"));
    EXPECT_EQ(sent.triggerPrice(), 103.0);
    EXPECT_EQ(sent.price(), 101.0);

    // The replacement's row stands in at once under the new ids.
    const QList<Row> rows = service->currentAccountOrders(OrderListKind::spotOpenOrders, key);
    const auto replaced = std::find_if(rows.begin(), rows.end(),
                                       [](const Row &row) { return row.value("orderId").toString() == "987654321"; });
    ASSERT_NE(replaced, rows.end());
    EXPECT_EQ(replaced->value("clientOrderId").toString(), expectedId);
    EXPECT_EQ(num(*replaced, "triggerPrice"), 103.0);
    EXPECT_EQ(num(*replaced, "price"), 101.0);
    EXPECT_EQ(replaced->value("status").toString(), QStringLiteral("UNTRIGGERED"));
    EXPECT_EQ(replaced->value("planType").toString(), QStringLiteral("TRIGGER"));
    EXPECT_EQ(replaced->value("operator").toString(), QStringLiteral("gte"));
    EXPECT_TRUE(replaced->value("__localOptimisticAmend").toBool());

    // A plain HTX spot limit order leaves its id to the adapter.
    ASSERT_TRUE(drag(key, false, plain, 49).success);
    ASSERT_EQ(spot->submitted.size(), 2);
    EXPECT_FALSE(spot->submitted.last().clientOrderId().has_value());
    EXPECT_EQ(spot->submitted.last().price(), 49.0);
}

TEST(LimitResubmitRowTest, WritesTheReplacementsRowForThreeKindsOnly)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    constexpr qint64 now = 1'700'000'000'000;
    const auto rowOf = [&](const TradeLineLimitModifyContext &context, const QVariantMap &reply,
                           const QString &clientId = {}) {
        return TradeLineResubmit::successRow(context, TradeLineLimitModify::resubmitExtra(context), clientId,
                                             OrderResult::ok(context.platform, reply), now);
    };

    // HTX futures stop-market: 0 in the five price keys, the dropped price as trigger.
    const Row htxPlan{{"platform", "HTX"}, {"symbol", "BTC-USDT"}, {"isPlan", true},           {"type", "market"},
                      {"qty", 3},          {"triggerPrice", 96.0}, {"clientOrderId", "old-c"}, {"stopLossPrice", 80.0}};
    const auto stopMarket = rowOf(contextOf("HTX", true, htxPlan, 97),
                                  {{"data", QVariantMap{{"order_id_str", "555"}}}});
    ASSERT_TRUE(stopMarket);
    EXPECT_EQ(stopMarket->list, OrderListKind::futuresOpenOrders);
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        EXPECT_EQ(num(stopMarket->row, key), 0.0) << key;
    EXPECT_EQ(num(stopMarket->row, "stopPrice"), 97.0);
    EXPECT_EQ(num(stopMarket->row, "triggerPrice"), 97.0);
    EXPECT_EQ(stopMarket->row.value("orderId").toString(), QStringLiteral("555"));
    EXPECT_EQ(stopMarket->row.value("clientOrderId").toString(), QStringLiteral("old-c"));
    EXPECT_EQ(stopMarket->row.value("status").toString(), QStringLiteral("SUBMITTED"));
    EXPECT_EQ(stopMarket->row.value("statusLabel").toString(), i18n(QStringLiteral("waiting_execution_label")));
    EXPECT_EQ(stopMarket->row.value("is_tpsl").typeId(), QMetaType::Int);
    EXPECT_EQ(stopMarket->row.value("is_tpsl").toInt(), 1);
    EXPECT_EQ(stopMarket->row.value("htxHasTpSl").typeId(), QMetaType::Bool);
    EXPECT_EQ(stopMarket->row.value("time").toLongLong(), now);
    EXPECT_FALSE(stopMarket->row.contains("__localOptimisticAmend"));

    // HTX futures limit: the dropped price in the five price keys, 0 as trigger.
    const Row htxLimit{{"platform", "HTX"}, {"symbol", "BTC-USDT"}, {"type", "limit"}, {"qty", 3}, {"price", 90.0}};
    const auto limit = rowOf(contextOf("HTX", true, htxLimit, 91),
                             {{"data", QVariantMap{{"order_id", 777}, {"client_order_id", "new-c"}}}});
    ASSERT_TRUE(limit);
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        EXPECT_EQ(num(limit->row, key), 91.0) << key;
    EXPECT_EQ(num(limit->row, "stopPrice"), 0.0);
    EXPECT_EQ(num(limit->row, "triggerPrice"), 0.0);
    EXPECT_EQ(limit->row.value("orderId").toString(), QStringLiteral("777"));
    EXPECT_EQ(limit->row.value("clientOrderId").toString(), QStringLiteral("new-c"));
    EXPECT_EQ(limit->row.value("is_tpsl").toInt(), 0);
    EXPECT_FALSE(limit->row.value("htxHasTpSl").toBool());

    // HTX spot trigger main: the reply's bare id (text or number) or its map's "order-id".
    const Row htxSpot{{"platform", "HTX"},        {"symbol", "btcusdt"},
                      {"type", "buy-stop-limit"}, {"qty", 1},
                      {"price", 101.0},           {"triggerPrice", 100.0},
                      {"clientOrderId", "old"},   {"planType", "trigger"}};
    const TradeLineLimitModifyContext spotContext = contextOf("HTX", false, htxSpot, 103);
    struct IdCase {
        QVariant data;
        const char *orderId;
    };
    for (const IdCase &c : {IdCase{" 42 ", "42"}, IdCase{12345678901LL, "12345678901"},
                            IdCase{QVariantMap{{"order_id", "9"}, {"order-id", "8"}}, "8"}}) {
        const auto spotRow = rowOf(spotContext, {{"data", c.data}}, "170000000000000000");
        ASSERT_TRUE(spotRow);
        EXPECT_EQ(spotRow->list, OrderListKind::spotOpenOrders);
        EXPECT_EQ(spotRow->row.value("orderId").toString(), QLatin1String(c.orderId));
        EXPECT_EQ(spotRow->row.value("clientOrderId").toString(), QStringLiteral("170000000000000000"));
        EXPECT_EQ(spotRow->row.value("planType").toString(), QStringLiteral("trigger"));
        EXPECT_EQ(spotRow->row.value("status").toString(), QStringLiteral("UNTRIGGERED"));
    }
    EXPECT_EQ(rowOf(spotContext, {})->row.value("clientOrderId").toString(), QStringLiteral("old"));
    EXPECT_FALSE(rowOf(spotContext, {})->row.contains("orderId"));

    // Binance spot trigger main: the top level when there is no "result"; "clientOrderID" accepted.
    const auto binance = rowOf(contextOf("Binance", false, with(kBinanceSpotStop, "groupKey", "g"), 60500),
                               {{"orderId", 200}, {"clientOrderID", "new-c"}});
    ASSERT_TRUE(binance);
    EXPECT_EQ(binance->row.value("orderId").toString(), QStringLiteral("200"));
    EXPECT_EQ(binance->row.value("clientOrderId").toString(), QStringLiteral("new-c"));
    EXPECT_EQ(binance->row.value("groupKey").toString(), QStringLiteral("g"));
    EXPECT_EQ(num(binance->row, "explicitTriggerPrice"), 60500.0);
    EXPECT_EQ(num(binance->row, "price"), 59000.0);
    EXPECT_EQ(binance->row.value("status").toString(), QStringLiteral("NEW"));
    EXPECT_FALSE(binance->row.value("__preserveDuringTradeLineResubmit").toBool());
    EXPECT_TRUE(binance->row.contains("__preserveDuringTradeLineResubmit"));
    const auto nested = rowOf(contextOf("Binance", false, kBinanceSpotStop, 60500),
                              {{"orderId", 1}, {"result", QVariantMap{{"orderId", 2}, {"clientOrderId", "r"}}}});
    EXPECT_EQ(nested->row.value("orderId").toString(), QStringLiteral("2"));
    EXPECT_EQ(nested->row.value("clientOrderId").toString(), QStringLiteral("r"));

    // Everything else is left to the stream.
    const Row okxLimit{{"platform", "OKX"}, {"symbol", "BTC-USDT"}, {"type", "limit"}, {"qty", 1}, {"price", 5.0}};
    const Row binanceLimit{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"type", "LIMIT"}, {"qty", 1}};
    EXPECT_FALSE(rowOf(contextOf("Binance", true, binanceLimit, 6), {{"orderId", 1}}));
    EXPECT_FALSE(rowOf(contextOf("Bybit", true, kBybitLimit, 6), {{"orderId", 1}}));
    EXPECT_FALSE(rowOf(contextOf("OKX", true, okxLimit, 6), {{"orderId", 1}}));
    EXPECT_FALSE(rowOf(contextOf("Binance", false, binanceLimit, 6), {{"orderId", 1}}));
    EXPECT_FALSE(rowOf(contextOf("OKX", false, okxLimit, 6), {{"orderId", 1}}));
    EXPECT_FALSE(rowOf(contextOf("HTX", false, Row{{"symbol", "btcusdt"}, {"type", "buy-limit"}, {"qty", 1}}, 6),
                       {{"data", "1"}}));
    EXPECT_FALSE(rowOf(contextOf("Bitget", false, okxLimit, 6), {{"orderId", 1}}));
}

TEST_F(LimitModifyEntryTest, AnUnknownOutcomeIsNeverPlacedAgainAndWritesNoRow)
{
    const QString key = addAccount("1", "HTX");
    const Row htxLimit{{"platform", "HTX"}, {"accountKey", key}, {"symbol", "BTC-USDT"}, {"type", "limit"},
                       {"orderId", "1"},    {"qty", 3},          {"price", 90.0},        {"productType", "swap"}};
    service->futuresOpenOrders.set({htxLimit});
    futures->placements.append(OrderResult::fail("no answer", "HTX", OrderResult::outcomeUnknownCode(),
                                                 QVariantMap{{"clientOrderId", "c-9"}}));

    const OrderResult result = drag(key, true, htxLimit, 91);

    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(futures->cancelled.size(), 1);
    EXPECT_EQ(futures->submitted.size(), 1);
    // No row is written for an order that may not exist; the lists are
    // fetched so that it shows if it does.
    EXPECT_TRUE(service->futuresOpenOrders.value().isEmpty());
    EXPECT_TRUE(testing_support::waitUntil([&] { return fetches("openOrders") > 0; }, std::chrono::seconds(2)));

    // A successful HTX futures replacement does write its row.
    service->futuresOpenOrders.set({htxLimit});
    futures->placements.append(OrderResult::ok("HTX", QVariantMap{{"data", QVariantMap{{"order_id", 2}}}}));
    ASSERT_TRUE(drag(key, true, htxLimit, 92).success);
    ASSERT_EQ(service->futuresOpenOrders.value().size(), 1);
    EXPECT_EQ(service->futuresOpenOrders.value().first().value("orderId").toString(), QStringLiteral("2"));
    EXPECT_EQ(num(service->futuresOpenOrders.value().first(), "price"), 92.0);
    EXPECT_EQ(service->lastWsOpenOrderUpdateAtMs(key), clock->nowMs());
}

} // namespace
