// A resting limit order's line dragged on the BTCUSDT tile at the main
// window's 1280x800: the press lands on the line's own pixel row, where its
// grip sits, and the moves and the release come through the window as X11
// sends them. The exchange receives one amend at the price the line was
// dropped at, on the 0.1 tick; in both languages.

#include "tests/journeys/binance_trader_journey.h"

#include <cmath>

namespace {

using namespace journey;

class OrderLineDragJourney : public BinanceTraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("order_line_drag"); }

    void dragTheLineByItsRow();
};

void OrderLineDragJourney::dragTheLineByItsRow()
{
    CreateOrderPage *order = nullptr;
    signInAndOpenOrderWindow(order);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(mainWindow->size(), QSize(1280, 800));

    // A limit buy of 0.01 BTC at 34,950.
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("LIMIT"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("BTC"));
    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("0.01"));
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.place")).isEmpty(); }, 200);
    ASSERT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 1);
    settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);
    settle(30);

    // The order's line, turned on for the tile.
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->chartView(), QPoint(btc->chartView()->width() / 2, btc->chartView()->height() - 40));
    pressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *label = nullptr;
    settleUntil([&] { return (label = tradeLineLabel(btc, QStringLiteral("34,950"))) != nullptr; }, 100);
    ASSERT_NE(label, nullptr) << "no line for the order: " << lineTexts(btc).join(',').toStdString();
    settle(10);
    picture(QStringLiteral("order_line_shown"));

    // The grip is where the pointer turns into the drag cursor along the
    // line; the press lands on the line's pixel row there, the row read off
    // the chart's scale at the order's price.
    const QPoint grip = dragHandleOf(label);
    ASSERT_FALSE(grip.isNull()) << "the line has no grip";
    const QPoint gripOnWindow = label->mapTo(mainWindow.data(), grip);
    settle(2); // the hover along the row may rebuild the chart's layers
    LumtraChartWidget *chart = btc->chartView();
    ASSERT_NE(chart, nullptr);
    QWidget *top = mainWindow;
    const double lineY = chart->mapper()->priceToScreenY(34950);
    const QPoint onRow(gripOnWindow.x(), chart->mapTo(top, QPoint(0, int(std::lround(lineY)))).y());
    EXPECT_LE(std::abs(chart->mapFrom(top, onRow).y() - lineY), 0.5) << "the press is off the line's row";

    QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, onRow);
    constexpr int kDrop = -30; // up: the price rises
    for (int moved = -3; moved >= kDrop; moved -= 3)
        QTest::mouseMove(top->windowHandle(), onRow + QPoint(0, moved));
    // Where the line now stands, read off the chart's scale at the drop row.
    chart = btc->chartView();
    const double dropped = chart->mapper()->screenYToPrice(chart->mapFrom(top, onRow + QPoint(0, kDrop)).y());
    settle(2);
    picture(QStringLiteral("order_line_dragging"));
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, onRow + QPoint(0, kDrop));
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.modify")).isEmpty(); }, 200);
    settle(30);
    picture(QStringLiteral("order_line_dropped"));

    const QList<QJsonObject> amended = binance->orderCalls(QStringLiteral("order.modify"));
    ASSERT_EQ(amended.size(), 1) << "one amend per drag; alert: " << alertText().toStdString();
    const QString sent = amended[0].value("price").toString();
    const double onTick = std::round(dropped * 10) / 10;
    EXPECT_NEAR(sent.toDouble(), onTick, 1e-6) << "sent " << sent.toStdString() << ", dropped at " << dropped;
    EXPECT_LE(sent.section(QLatin1Char('.'), 1).size(), 1) << "off the 0.1 tick: " << sent.toStdString();
    EXPECT_GT(sent.toDouble(), 34950) << "dragged up, the price rises";
    EXPECT_EQ(amended[0].value("quantity").toString(), QStringLiteral("0.01"));
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 1) << "a drag placed an order";
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.cancel")).isEmpty()) << "a drag cancelled the order";
    EXPECT_EQ(alertText(), QString());

    // The line stands at the amended price.
    const QString shown = QLocale(QLocale::English).toString(onTick, 'f', 1);
    settleUntil([&] { return tradeLineLabel(btc, shown) != nullptr; }, 100);
    EXPECT_NE(tradeLineLabel(btc, shown), nullptr)
        << shown.toStdString() << " not among " << lineTexts(btc).join(',').toStdString();
}

TEST_F(OrderLineDragJourney, TheLineDraggedByItsRowAmendsTheOrderOnTheTick)
{
    dragTheLineByItsRow();
}

class OrderLineDragJourneyInChinese : public OrderLineDragJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(OrderLineDragJourneyInChinese, TheLineDraggedByItsRowAmendsTheOrderOnTheTick)
{
    dragTheLineByItsRow();
}

} // namespace
