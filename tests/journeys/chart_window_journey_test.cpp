// Journey: a trader's chart layout across a restart, and a chart window
// whose candles are late, through the real main window against the harness.

#include "tests/journeys/binance_exchange.h"
#include "tests/journeys/trader_journey.h"
#include "ui/pages/chart_window/chart_tools_bar.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/home/chart_widget.h"

#include <QToolButton>

namespace {

using namespace journey;

class ChartWindowJourney : public TraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("chart_window"); }
    void SetUp() override
    {
        TraderJourney::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")),
                                                           ws(QStringLiteral("Binance")), clock->nowMs());
        // Candles come unless the test holds them back.
        rest(QStringLiteral("Binance"))
            .handle("GET", QStringLiteral("/fapi/v1/klines"), [this](const RecordedHttpRequest &) {
                return ScriptedHttpReply::json(candlesHeld ? QByteArray("[]") : binance->candles(200, 35000));
            });
    }

    void layoutSurvivesARestart();
    void emptyChartWindowRetriesQuietly();

    // The tile strip's tabs as they read, in order.
    QStringList tabTexts() const
    {
        QStringList texts;
        if (auto *strip = mainWindow->findChild<ChartTileStrip *>())
            for (QToolButton *tab : strip->tabs())
                texts << tab->text().simplified();
        return texts;
    }
    // The interval of the candles the harness was last asked for, per symbol.
    QMap<QString, QString> lastKlineIntervals() const
    {
        QMap<QString, QString> intervals;
        for (const RecordedHttpRequest &request : exchange.at(QStringLiteral("Binance")).rest->requests())
            if (request.path == QLatin1String("/fapi/v1/klines"))
                intervals.insert(request.rawQueryValue(QStringLiteral("symbol")),
                                 request.rawQueryValue(QStringLiteral("interval")));
        return intervals;
    }
    // Picks an interval from the home tools bar's interval menu, for the active tile.
    void chooseInterval(const QString &value)
    {
        auto *bar = mainWindow->findChild<ChartToolsBarCore *>();
        ASSERT_NE(bar, nullptr);
        QToolButton *face = bar->control(QStringLiteral("interval"));
        ASSERT_NE(face, nullptr);
        AppDropdown *menu = nullptr;
        for (AppDropdown *dropdown : bar->findChildren<AppDropdown *>())
            if (dropdown->isAncestorOf(face))
                menu = dropdown;
        ASSERT_NE(menu, nullptr);
        clickOn(face);
        const QList<AppDropdownItem> items = menu->visibleItems();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].value == value) {
                dragIntoViewAndClick(menu->rows().at(i));
                return;
            }
        ADD_FAILURE() << "no interval " << value.toStdString();
    }
    // Closes a chart window by the close button of its title bar.
    void closeChartWindowByItsButton(ChartWindowPage *page)
    {
        QWidget *close = page->titleBar()->button(QStringLiteral("close"));
        ASSERT_NE(close, nullptr);
        // The button shows its glyph once the pointer is over it; the bar
        // builds its buttons anew for the hover, so the new one is clicked.
        QTest::mouseMove(page->window()->windowHandle(), close->mapTo(page->window(), close->rect().center()));
        settle(2);
        close = page->titleBar()->button(QStringLiteral("close"));
        ASSERT_NE(close, nullptr);
        clickAt(close, close->rect().center());
        settleUntil([&] { return !visible<ChartWindowPage>(); }, 200);
    }

    std::unique_ptr<BinanceFuturesExchange> binance;
    bool candlesHeld = false;
};

// ETH goes to 1h, BTC pops out into a window and comes back to the end of the
// strip when the window closes; after a restart the board reads the same.
void ChartWindowJourney::layoutSurvivesARestart()
{
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    settle(20);
    picture(QStringLiteral("started"));
    const QStringList started = tabTexts();
    ASSERT_EQ(started.size(), 4);

    ChartTilePanel *eth = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(eth, nullptr);
    clickOn(eth->header(), QPoint(40, eth->header()->height() / 2));
    chooseInterval(QStringLiteral("1h"));
    settleUntil([&] { return lastKlineIntervals().value(QStringLiteral("ETHUSDT")) == QLatin1String("1h"); });
    EXPECT_EQ(lastKlineIntervals().value(QStringLiteral("ETHUSDT")), QStringLiteral("1h"));

    // SOL is moved by its header, as a hand drags it.
    ChartTilePanel *sol = tile(QStringLiteral("SOLUSDT"));
    ASSERT_NE(sol, nullptr);
    const QPoint grip = sol->header()->mapTo(mainWindow.data(), QPoint(60, sol->header()->height() / 2));
    QTest::mousePress(mainWindow->windowHandle(), Qt::LeftButton, Qt::NoModifier, grip);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(mainWindow->windowHandle(), grip + QPoint(-4 * step, 3 * step));
    QTest::mouseRelease(mainWindow->windowHandle(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(-40, 30));
    settle(5);
    const QRect solPlace(sol->mapTo(mainWindow.data(), QPoint(0, 0)), sol->size());

    ChartWindowPage *page = popOut(QStringLiteral("BTCUSDT"));
    ASSERT_NE(page, nullptr) << "no chart window opened";
    picture(QStringLiteral("btc_in_its_window"));
    closeChartWindowByItsButton(page);
    ASSERT_EQ(visible<ChartWindowPage>(), nullptr) << "the close button left the window open";
    settleUntil([&] { return tabTexts().size() == 4; });
    settle(40); // the board's layout is written after a short pause
    const QStringList before = tabTexts();
    picture(QStringLiteral("before_restart"));
    ASSERT_EQ(before.size(), 4);
    EXPECT_TRUE(before.last().startsWith(QStringLiteral("BTCUSDT"))) << before.join(" / ").toStdString();
    EXPECT_TRUE(std::any_of(before.cbegin(), before.cend(), [](const QString &tab) {
        return tab.startsWith("ETHUSDT") && tab.endsWith("H1");
    })) << before.join(" / ").toStdString();

    rest(QStringLiteral("Binance")).clearRequests();
    ASSERT_NE(restartApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    settle(20);
    picture(QStringLiteral("after_restart"));
    EXPECT_EQ(tabTexts(), before);
    ChartTilePanel *solAgain = tile(QStringLiteral("SOLUSDT"));
    ASSERT_NE(solAgain, nullptr);
    const QRect solAfter(solAgain->mapTo(mainWindow.data(), QPoint(0, 0)), solAgain->size());
    EXPECT_LE((solAfter.topLeft() - solPlace.topLeft()).manhattanLength(), 4) << "SOL is not where it was moved";
    EXPECT_LE(std::abs(solAfter.width() - solPlace.width()) + std::abs(solAfter.height() - solPlace.height()), 4);
    EXPECT_EQ(lastKlineIntervals().value(QStringLiteral("ETHUSDT")), QStringLiteral("1h"));
    EXPECT_EQ(lastKlineIntervals().value(QStringLiteral("BTCUSDT")), QStringLiteral("15m"));
}

// The BTCUSDT window opens while the exchange has no candles for it: the
// quiet empty page with its reason and a labelled Refresh button, no alert;
// the window loads again by itself and shows the chart once candles come.
void ChartWindowJourney::emptyChartWindowRetriesQuietly()
{
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    settle(20);

    candlesHeld = true;
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->newWindowButton());
    ChartWindowPage *page = nullptr;
    settleUntil([&] { return (page = visible<ChartWindowPage>()) && page->chartState() == 1; }, 300);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->chartState(), 1) << "the window without candles shows no empty page";
    settle(10);
    picture(QStringLiteral("empty_window"));
    EXPECT_TRUE(alertText().isEmpty()) << alertText().toStdString();
    auto *reason = page->findChild<QLabel *>(QStringLiteral("chartWindowNoDataReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().contains(QStringLiteral("Binance"))) << reason->text().toStdString();
    auto *refresh = page->findChild<ButtonWidget *>(QStringLiteral("chartWindowRefresh"));
    ASSERT_NE(refresh, nullptr);
    auto *label = refresh->findChild<TextWidget *>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_GE(label->width(), QFontMetrics(label->effectiveFont()).horizontalAdvance(label->displayText()));

    // The window asks again by itself; candles that come then show the chart.
    const int asked = rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines"));
    candlesHeld = false;
    settleUntil([&] { return page->chartState() == 2; }, 600);
    EXPECT_EQ(page->chartState(), 2);
    EXPECT_GT(rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")), asked);
    EXPECT_TRUE(alertText().isEmpty()) << alertText().toStdString();
    settle(10);
    picture(QStringLiteral("window_filled"));
    closeChartWindowByItsButton(page);
    EXPECT_EQ(visible<ChartWindowPage>(), nullptr);
}

class ChartWindowJourneyZh : public ChartWindowJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(ChartWindowJourney, TheLayoutSurvivesARestart)
{
    layoutSurvivesARestart();
}

TEST_F(ChartWindowJourneyZh, TheLayoutSurvivesARestart)
{
    layoutSurvivesARestart();
}

TEST_F(ChartWindowJourney, AnEmptyChartWindowRetriesQuietly)
{
    emptyChartWindowRetriesQuietly();
}

TEST_F(ChartWindowJourneyZh, AnEmptyChartWindowRetriesQuietly)
{
    emptyChartWindowRetriesQuietly();
}

} // namespace
