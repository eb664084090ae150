// The Log tab under the tiles in the trader's language: a market order placed
// through the order window is logged, and the language chosen in Settings
// rewrites the line already shown, in both directions.

#include "tests/journeys/binance_trader_journey.h"

#include <QTextEdit>

#include <algorithm>

namespace {

using namespace journey;

class RuntimeLogJourney : public BinanceTraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("runtime_log"); }

    // The Log tab's text as it reads on screen.
    QString shownLog() const
    {
        QTextEdit *view = lists() ? lists()->runtimeLogView() : nullptr;
        return view && view->isVisible() ? view->toPlainText() : QString();
    }

    // Whether a line of the Log tab ends with the message (a line starts with
    // its time and source).
    bool showsLine(const QString &message) const
    {
        const QStringList lines = shownLog().split(QLatin1Char('\n'));
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString &line) { return line.trimmed().endsWith(message); });
    }

    void orderLoggedThenLanguageSwitched();
};

void RuntimeLogJourney::orderLoggedThenLanguageSwitched()
{
    CreateOrderPage *order = nullptr;
    signInAndOpenOrderWindow(order);
    ASSERT_NE(order, nullptr);

    // 300 USDT at market: the BTC step of 0.001 floors it to 0.008 BTC.
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("MARKET"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("USDT"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("300"));
    settle(10);
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return visible<AppAlertDialog>() != nullptr; }, 50);
    ASSERT_NE(visible<AppAlertDialog>(), nullptr) << "no confirmation asked";
    clickOn(visible<AppAlertDialog>()->confirmButton());
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.place")).isEmpty(); }, 200);
    const QList<QJsonObject> placed = binance->orderCalls(QStringLiteral("order.place"));
    ASSERT_EQ(placed.size(), 1);
    // The line states the base quantity the exchange received, not the 300 typed.
    const QString sent = placed[0].value(QStringLiteral("quantity")).toString();
    EXPECT_EQ(sent, QStringLiteral("0.008"));
    settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);
    settle(30);
    if (visible<AppAlertDialog>())
        dismissAlert();

    HomeDataListTabBar *bar = lists()->tabBar();
    ASSERT_GE(bar->titles().size(), 5);
    clickOn(bar, bar->tabRect(4).center().toPoint());
    settleUntil([&] { return !shownLog().isEmpty(); }, 100);
    settle(10);
    picture(QStringLiteral("log_after_order"));

    struct Reading {
        const char *locale;
        QString placed;
    };
    const Reading english{"en_US", QStringLiteral("Order placed: BTCUSDT Buy ") + sent + QStringLiteral(" BTC")};
    const Reading chinese{"zh_CN", QString::fromUtf8("已下单:BTCUSDT 买入 ") + sent + QStringLiteral(" BTC")};
    const bool startedInChinese = locale() == QLatin1String("zh_CN");
    const Reading &first = startedInChinese ? chinese : english;
    const Reading &then = startedInChinese ? english : chinese;
    EXPECT_TRUE(showsLine(first.placed)) << shownLog().toStdString();

    switchLanguageInSettings(QString::fromLatin1(then.locale));
    settle(20);
    picture(QStringLiteral("log_language_switched"));
    EXPECT_TRUE(showsLine(then.placed)) << shownLog().toStdString();
    EXPECT_FALSE(shownLog().contains(first.placed)) << "the line stayed in the language it was written in";
}

TEST_F(RuntimeLogJourney, AnOrderIsLoggedAndTheLogFollowsTheLanguageChosenInSettings)
{
    orderLoggedThenLanguageSwitched();
}

class RuntimeLogJourneyInChinese : public RuntimeLogJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(RuntimeLogJourneyInChinese, AnOrderIsLoggedAndTheLogFollowsTheLanguageChosenInSettings)
{
    orderLoggedThenLanguageSwitched();
}

} // namespace
