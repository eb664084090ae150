// What the home data lists show for spot and futures orders: status texts and
// colours in both languages, quantities, take-profit/stop-loss editability,
// profit ratios and history rows.
#include "core/i18n/translation.h"
#include "core/trading/order_display_support.h"
#include "tests/core/trading/trading_test_support.h"

#include <gtest/gtest.h>

namespace {

using Spot = SpotOpenOrderDisplaySupport;
using Futures = FuturesOrderDisplaySupport;

const QColor kBlue = QColor::fromRgba(0xFF32A5E4);
const QColor kGreen = QColor::fromRgba(0xFF5ECC89);
const QColor kRed = QColor::fromRgba(0xFFED201D);
const QColor kGrey = QColor::fromRgba(0xFF808080);

class OrderDisplaySupportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
    void TearDown() override { Translation::setCurrentLocale(QStringLiteral("en_US")); }
};

TEST_F(OrderDisplaySupportTest, SpotStatusTextsAndColours)
{
    struct Case {
        QVariantMap row;
        QString text;
        QColor colour;
    };
    const QList<Case> cases = {
        {row({{"statusLabel", ""}, {"status", "LIVE"}}), "Waiting to Fill", kBlue},
        {row({{"statusLabel", ""}, {"status", "CANCELED"}}), "--", kRed},
        {row({{"platform", "Bybit"}, {"statusLabel", "Untriggered"}, {"status", "UNTRIGGERED"}}), "Waiting to Fill",
         kBlue},
        {row({{"platform", "OKX"}, {"statusLabel", "Canceled"}, {"status", "canceled"}}), "Revoked", kRed},
        {row({{"platform", "Binance"}, {"statusLabel", "Partially filled"}, {"status", "PARTIALLY_FILLED"}}),
         "Partially filled", kGreen},
        {row({{"statusLabel", "Part"}, {"status", "PARTIAL"}}), "Part", kBlue},
        {row({{"statusLabel", "Odd"}, {"status", "SOMETHING"}}), "Odd", kGrey},
        {row({{"status", "new"}}), "Waiting to Fill", kBlue},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Spot::resolveStatusText(c.row), c.text) << c.row.value("status").toString().toStdString();
        EXPECT_EQ(Spot::resolveStatusColor(c.row), c.colour) << c.row.value("status").toString().toStdString();
    }

    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const QVariantMap live = row({{"statusLabel", ""}, {"status", "LIVE"}});
    EXPECT_EQ(Spot::resolveStatusText(live), "等待成交");
    EXPECT_EQ(Spot::resolveStatusColor(live), kBlue);
    EXPECT_EQ(Spot::resolveStatusText(row({{"platform", "OKX"}, {"statusLabel", "已取消"}})), "已撤销");
    EXPECT_EQ(Spot::resolveStatusColor(row({{"platform", "OKX"}, {"statusLabel", "已取消"}})), kRed);
}

TEST_F(OrderDisplaySupportTest, SpotTriggersAndQuantities)
{
    EXPECT_EQ(Spot::resolveExplicitTriggerPrice(row({{"triggerPrice", ""}, {"stopPrice", 5}})), 0);
    EXPECT_EQ(Spot::resolveExplicitTriggerPrice(row({{"stopPrice", " 5 "}})), 5);

    const QVariantMap marketBuy = row({{"side", "BUY"},
                                       {"tradeQuoteCcy", "usdt"},
                                       {"quoteAsset", "USDT"},
                                       {"qty", 100},
                                       {"baseQty", 0},
                                       {"baseAsset", ""}});
    EXPECT_TRUE(Spot::isQuoteSizedOrder(marketBuy));
    EXPECT_EQ(Spot::resolveDisplayOrderQuantity(marketBuy), 100);
    EXPECT_EQ(Spot::resolveDisplayOrderQuantityAsset(marketBuy), "USDT");
    QVariantMap sell = marketBuy;
    sell.insert("side", "SELL");
    EXPECT_FALSE(Spot::isQuoteSizedOrder(sell));
    QVariantMap converted = marketBuy;
    converted.insert("resolvedBaseQty", 0.002);
    converted.remove("baseQty");
    EXPECT_EQ(Spot::resolveDisplayOrderQuantity(converted), 0.002);
    EXPECT_TRUE(Spot::isQuoteSizedOrder(row({{"tgtCcy", "QUOTE_CCY"}})));
}

TEST_F(OrderDisplaySupportTest, SpotTakeProfitStopLossEditability)
{
    struct Case {
        QVariantMap row;
        bool editable;
    };
    const QVariantMap bybitLeg = row(
        {{"platform", "ByBit"}, {"stopLossPrice", 90}, {"isTpSl", true}, {"orderLinkId", "abc_SL"}});
    QVariantMap bybitLegWithGroup = bybitLeg;
    bybitLegWithGroup.insert("groupedOrders", QVariantList{QVariantMap{{"orderId", "1"}}});
    QVariantMap bybitPlain = bybitLeg;
    bybitPlain.remove("isTpSl");
    const QList<Case> cases = {
        {bybitLeg, false},
        {bybitLegWithGroup, true},
        {bybitPlain, true},
        {row({{"platform", "ByBit"}}), false},
        {row({{"platform", "OKX"}, {"ordId", "9"}}), true},
        {row({{"platform", "OKX"}}), false},
        {row({{"platform", "Binance"}, {"takeProfitPrice", 110}, {"orderListId", "5"}}), true},
        {row({{"platform", "Binance"}, {"takeProfitPrice", 110}}), false},
        {row({{"platform", "Bitget"}}), true},
        {row({{"platform", "Bitget"}, {"triggerPrice", 3}}), false},
        {row({{"platform", "HTX"}, {"takeProfitPrice", 110}}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Spot::canModifyTpSl(c.row), c.editable) << c.row.value("platform").toString().toStdString();

    EXPECT_EQ(Spot::resolveTpSlUnsupportedMessage(row({{"platform", "htx"}})),
              "HTX spot market/limit TP/SL orders do not support TP/SL modification yet");
    EXPECT_EQ(Spot::resolveTpSlUnsupportedMessage(row({{"platform", "Kraken"}})),
              "The current platform does not support modifying TP/SL for current spot orders yet");
}

TEST_F(OrderDisplaySupportTest, PositionHistoryProfitRatios)
{
    EXPECT_EQ(Futures::resolvePositionHistoryPnlRatio(row({{"pnlRatio", "12.5"}})), 12.5);
    EXPECT_EQ(Futures::resolvePositionHistoryPnlRatio(row({{"roe", 0.125}})), 12.5);
    EXPECT_EQ(Futures::resolvePositionHistoryPnlRatio(row({{"roe", 3}})), 3);
    EXPECT_EQ(Futures::resolvePositionHistoryPnlRatio(
                  row({{"roe", "--"}, {"openNotional", 1000}, {"realizedPnl", 50}})),
              5);
    EXPECT_EQ(Futures::resolvePositionHistoryPnlRatio(
                  row({{"platform", "Binance"}, {"margin", 200}, {"realizedPnl", -10}})),
              -5);
    EXPECT_EQ(Futures::resolvePositionHistoryPnlRatio(row({})), 0);
}

TEST_F(OrderDisplaySupportTest, HistoryRowsAndConditionalOrders)
{
    const QVariantMap bybit = Futures::normalizeHistoryOrderDisplayRow(row({{"platform", "Bybit"}, {"qty", "2"}}));
    EXPECT_EQ(bybit.value("quoteQty").toDouble(), 0);
    EXPECT_EQ(bybit.value("baseQty").toDouble(), 2);
    EXPECT_EQ(bybit.value("reduceOnly").toBool(), false);
    EXPECT_EQ(bybit.value("orderId").toString(), "");
    EXPECT_FALSE(bybit.contains("avgPrice"));
    EXPECT_EQ(bybit.size(), 29);
    const QVariantMap binance = Futures::normalizeHistoryOrderDisplayRow(
        row({{"platform", "binance"}, {"qty", 2}, {"avgPrice", "1.5"}}));
    EXPECT_EQ(binance.value("quoteQty").toDouble(), 2);
    EXPECT_EQ(binance.value("baseQty").toDouble(), 0);
    EXPECT_EQ(binance.value("avgPrice").toString(), "1.5");

    EXPECT_EQ(Futures::resolveHistoryStatusText(row({{"platform", "Bybit"}}), "Canceled"), "Revoked");
    EXPECT_EQ(Futures::resolveHistoryStatusText(row({{"platform", "Binance"}}), "Canceled"), "Canceled");

    EXPECT_TRUE(Futures::isMarketTpSlConditionalOrder(row({{"platform", "Binance"}, {"type", "TAKE_PROFIT_MARKET"}})));
    EXPECT_FALSE(Futures::isMarketTpSlConditionalOrder(
        row({{"platform", "Binance"}, {"type", "TAKE_PROFIT"}, {"typeLabel", "Limit"}})));
    EXPECT_TRUE(Futures::isMarketTpSlConditionalOrder(row({{"platform", "OKX"}, {"planType", "profit_loss"}})));
    EXPECT_FALSE(Futures::isMarketTpSlConditionalOrder(row({{"platform", "OKX"}, {"type", "TAKE_PROFIT"}})));
    EXPECT_TRUE(Futures::isTpSlCombinedConditionalOrder(row({{"typeLabel", "Entrust TP/SL"}})));
    EXPECT_TRUE(Futures::shouldDisableConditionalInlineTpSlEdit(row({{"platform", " htx "}})));
}

} // namespace
