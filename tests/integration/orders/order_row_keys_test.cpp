#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"

#include <QVariantList>
#include <gtest/gtest.h>

namespace {

using Row = QVariantMap;

TEST(OrderRowKeysTest, IdentityKeys)
{
    struct Case {
        const char *name;
        Row row;
        const char *key;
    };
    const Case cases[] = {
        {"order id", {{"symbol", "BTCUSDT"}, {"orderId", 123}}, "BTCUSDT|123"},
        {"text order id", {{"symbol", "BTCUSDT"}, {"orderId", "123"}}, "BTCUSDT|123"},
        {"double order id", {{"symbol", "BTCUSDT"}, {"orderId", 123.0}}, "BTCUSDT|123"},
        {"empty order id falls to client id",
         {{"symbol", "btcusdt"}, {"orderId", ""}, {"clientOrderId", "abc"}},
         "BTCUSDT|abc"},
        {"algo id", {{"symbol", "ETHUSDT"}, {"algoId", "9"}, {"clientAlgoId", "c9"}}, "ETHUSDT|9"},
        {"okx group",
         {{"symbol", "BTC-USDT-SWAP"}, {"platform", "OKX"}, {"groupKey", "lm_otsl_17"}},
         "BTC-USDT-SWAP|group:lm_otsl_17"},
        {"bybit ignores groups", {{"symbol", "BTCUSDT"}, {"platform", "ByBit"}, {"groupKey", "lm_otsl_17"}}, "BTCUSDT"},
        {"nothing", {}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderRowKeys::identityKey(c.row), QString::fromLatin1(c.key)) << c.name;
}

TEST(OrderRowKeysTest, GroupKeys)
{
    struct Case {
        Row row;
        const char *group;
    };
    const Case cases[] = {
        {{{"groupKey", " g1 "}, {"clientOrderId", "lm_otsl_1_tp"}}, "g1"},
        {{{"clientOrderId", "lm_otsl_1700000000000_main"}}, "lm_otsl_1700000000000"},
        {{{"clientAlgoId", "lm_otsl_1700000000000_sl"}, {"clientOrderId", "other"}}, "lm_otsl_1700000000000"},
        {{{"clientOrderId", "myOTOCO_12"}}, "myOTOCO"},
        {{{"clientOrderId", "oco-plain"}}, "oco-plain"},
        {{{"clientOrderId", "manual-1"}}, ""},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderRowKeys::groupKey(c.row), QString::fromLatin1(c.group))
            << c.row.value("clientOrderId").toString().toStdString();
}

TEST(OrderRowKeysTest, AudioKeys)
{
    const Row position{{"symbol", "btc-usdt-swap"},
                       {"positionSide", "net"},
                       {"side", "buy"},
                       {"productType", "usdt-futures"}};
    EXPECT_EQ(OrderRowKeys::positionAudioKey(position), QStringLiteral("BTCUSDT|BUY|USDT-FUTURES"));
    EXPECT_EQ(OrderRowKeys::pendingPositionTpSlCueKey(QStringLiteral("A"), true, position),
              QStringLiteral("A::BTCUSDT|BUY|USDT-FUTURES::TP"));
    EXPECT_EQ(OrderRowKeys::pendingPositionTpSlCueKey(QString(), true, position), QString());

    const Row order{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"orderId", "9"}, {"clientOrderId", "c1"},
                    {"ordId", "9"},          {"side", "buy"},       {"type", "limit"}};
    EXPECT_EQ(OrderRowKeys::openOrderAudioKey(QStringLiteral("A"), order),
              QStringLiteral("A::BINANCE::BTCUSDT::9|c1::BUY::LIMIT"));
    EXPECT_EQ(OrderRowKeys::pendingOrderTpSlCueKey(QStringLiteral("A"), false, order),
              QStringLiteral("A::BINANCE::BTCUSDT::9|c1::BUY::LIMIT::SL"));

    const Row okx{{"platform", "OKX"},
                  {"instId", "ETH-USDT-SWAP"},
                  {"groupKey", "g"},
                  {"side", "sell"},
                  {"type", "conditional"}};
    EXPECT_EQ(OrderRowKeys::openOrderAudioKey(QStringLiteral("A"), okx),
              QStringLiteral("A::OKX::ETHUSDT::gk::g::SELL::CONDITIONAL"));
}

TEST(OrderRowKeysTest, LifecycleKeys)
{
    const Row order{{"platform", "okx"}, {"symbol", "BTC-USDT-SWAP"}, {"ordId", "1"},  {"clOrdId", "c"},
                    {"algoId", "a"},     {"groupKey", "g"},           {"side", "buy"}, {"type", "limit"}};
    EXPECT_EQ(OrderRowKeys::openOrderLifecycleKeys(QStringLiteral("K"), order),
              (QStringList{"K::OKX::BTCUSDT::oid::1::BUY::LIMIT", "K::OKX::BTCUSDT::cid::c::BUY::LIMIT",
                           "K::OKX::BTCUSDT::aid::a::BUY::LIMIT", "K::OKX::BTCUSDT::gk::g::BUY::LIMIT"}));
    const Row noIds{{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"side", "sell"}};
    EXPECT_EQ(OrderRowKeys::openOrderLifecycleKeys(QStringLiteral("K"), noIds),
              QStringList{"K::HTX::BTCUSDT::::SELL::"});
    EXPECT_TRUE(OrderRowKeys::openOrderLifecycleKeys(QString(), order).isEmpty());
    EXPECT_TRUE(OrderRowKeys::openOrderLifecycleKeys(QStringLiteral("K"), Row{{"symbol", "BTCUSDT"}}).isEmpty());
}

TEST(OrderRowPricesTest, InlineTakeProfitAndStopLoss)
{
    const Row attached{{"tp", "0"},
                       {"attachAlgoOrds", QVariantList{QVariantMap{{"tpTriggerPx", "101.5"}, {"slOrdPx", "90"}}}}};
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(attached), 101.5);
    EXPECT_EQ(OrderRowPrices::inlineStopLossPrice(attached), 90.0);
    EXPECT_EQ(OrderRowPrices::inlineTakeProfitPrice(Row{{"takeProfitPrice", "x"}, {"tpOrdPx", 5}}), 5.0);
    EXPECT_EQ(OrderRowPrices::inlineStopLossPrice(Row{}), 0.0);
}

TEST(OrderRowPricesTest, ApplyTakeProfitKeepsMarketOrLimitForm)
{
    Row market{{"tpTriggerPx", 100.0}};
    OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(market, 110);
    EXPECT_EQ(market.value("tpTriggerPx").toDouble(), 110.0);
    EXPECT_EQ(market.value("tpOrdPx").toString(), QStringLiteral("-1"));
    EXPECT_EQ(market.value("takeProfitPrice").toDouble(), 110.0);

    Row limit{{"tpOrdPx", 100.0}};
    OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(limit, 110);
    EXPECT_EQ(limit.value("tpOrdPx").toDouble(), 110.0);
    EXPECT_FALSE(limit.contains("tpTriggerPx"));

    Row cleared{{"tpOrdPx", 100.0}, {"tpTriggerPx", 100.0}};
    OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(cleared, 0);
    EXPECT_EQ(cleared.value("tpOrdPx").toDouble(), 0.0);
    EXPECT_EQ(cleared.value("tpTriggerPx").toDouble(), 0.0);

    Row stop;
    OrderRowPrices::applyStopLossPriceToOpenOrderRow(stop, 90);
    EXPECT_EQ(stop.value("slTriggerPx").toDouble(), 90.0);
    EXPECT_EQ(stop.value("slOrdPx").toString(), QStringLiteral("-1"));
    EXPECT_EQ(stop.value("sl").toDouble(), 90.0);
}

TEST(OrderRowPricesTest, BinanceProtectiveOrders)
{
    EXPECT_TRUE(OrderRowPrices::isTpProtectiveOrder(Row{{"reduceOnly", true}, {"type", "TAKE_PROFIT_MARKET"}}));
    EXPECT_TRUE(OrderRowPrices::isTpProtectiveOrder(Row{{"closePosition", true}, {"clientAlgoId", "X_TP"}}));
    EXPECT_FALSE(OrderRowPrices::isTpProtectiveOrder(Row{{"type", "TAKE_PROFIT_MARKET"}}));
    EXPECT_TRUE(OrderRowPrices::isSlProtectiveOrder(Row{{"reduceOnly", true}, {"type", "STOP_MARKET"}}));
    EXPECT_TRUE(OrderRowPrices::isSlProtectiveOrder(Row{{"reduceOnly", true}, {"stopLossPrice", 9}}));
    EXPECT_FALSE(
        OrderRowPrices::isSlProtectiveOrder(Row{{"reduceOnly", true}, {"stopLossPrice", 9}, {"takeProfitPrice", 11}}));
}

TEST(OrderRowPricesTest, ModifyPricesAndSides)
{
    EXPECT_EQ(OrderRowPrices::openOrderPriceForModify(Row{{"price", "0"}, {"ordPx", "12.5"}}), 12.5);
    EXPECT_EQ(OrderRowPrices::openOrderTriggerPriceForModify(Row{{"triggerPrice", 7}, {"takeProfitPrice", 9}}), 7.0);
    EXPECT_EQ(OrderRowPrices::openOrderTriggerPriceForModify(Row{{"takeProfitPrice", 9}}), 9.0);
    EXPECT_EQ(OrderRowPrices::openOrderTriggerPriceForModify(Row{{"takeProfitPrice", 9}, {"sl", 3}}), 0.0);
    EXPECT_EQ(OrderRowPrices::positionKeySide(QStringLiteral("short"), QStringLiteral("BUY")), QStringLiteral("SHORT"));
    EXPECT_EQ(OrderRowPrices::positionKeySide(QStringLiteral("BOTH"), QStringLiteral("BUY")), QStringLiteral("LONG"));
    EXPECT_EQ(OrderRowPrices::positionKeySide(QString(), QString()), QString());
}

} // namespace
