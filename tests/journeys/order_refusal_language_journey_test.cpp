// A limit order the exchange refuses for want of margin, at the main window's
// 1280x800: the alert frames Binance's own sentence in the trader's language
// (no JSON, no code), the order is sent once and nothing shows as open; in
// both languages.

#include "tests/journeys/binance_trader_journey.h"

namespace {

using namespace journey;

class OrderRefusalJourney : public BinanceTraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("order_refusal"); }

    void refusedForMargin();
};

void OrderRefusalJourney::refusedForMargin()
{
    CreateOrderPage *order = nullptr;
    signInAndOpenOrderWindow(order);
    ASSERT_NE(order, nullptr);
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("LIMIT"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("BTC"));
    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("0.01"));
    // Binance's documented refusal: code -2019, "Margin is insufficient."
    binance->refuseNextPlacement = QStringLiteral("Margin is insufficient.");
    binance->refuseNextPlacementCode = -2019;
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !alertText().isEmpty(); }, 150);
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(300)); // the alert fades in on real time
    settle(5);
    picture(QStringLiteral("refused_for_margin"));

    const QString frame = locale() == QLatin1String("zh_CN")
                              ? QString::fromUtf8("Binance 错误: Margin is insufficient.")
                              : QStringLiteral("Binance error: Margin is insufficient.");
    EXPECT_TRUE(alertText().contains(frame)) << alertText().toStdString();
    EXPECT_FALSE(alertText().contains(QLatin1Char('{'))) << alertText().toStdString();
    EXPECT_FALSE(alertText().contains(QStringLiteral("-2019"))) << alertText().toStdString();
    if (locale() == QLatin1String("zh_CN"))
        EXPECT_FALSE(alertText().contains(QStringLiteral(" error:"))) << "an English frame in Chinese";
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 1) << "a refusal is never sent again";
    dismissAlert();
    settle(30);
    EXPECT_TRUE(binance->openOrders().isEmpty());
}

TEST_F(OrderRefusalJourney, AMarginRefusalReadsInTheTradersLanguage)
{
    refusedForMargin();
}

class OrderRefusalJourneyInChinese : public OrderRefusalJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(OrderRefusalJourneyInChinese, AMarginRefusalReadsInTheTradersLanguage)
{
    refusedForMargin();
}

} // namespace
