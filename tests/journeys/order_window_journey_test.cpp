// The order window and the home lists at the main window's 1280x800: a
// rounded market order that shows and confirms what it sends, the
// exchange's leverage for a symbol without a position, the lists' actions in
// reach and answering their first click, the tools bar scrolled to its end,
// an interval switch with an open position that drops the old stream, and the
// chart window's own shortcuts; in both languages.

#include "tests/journeys/binance_trader_journey.h"
#include "ui/pages/depth_window/depth_window_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>

#include <cmath>

namespace {

using namespace journey;

class OrderWindowJourney : public BinanceTraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("order_window"); }

    // Every stream name the market socket was asked to add or drop, in order.
    QStringList streams(const char *method)
    {
        QStringList names;
        for (const RecordedWsFrame &frame : ws(QStringLiteral("Binance")).frames())
            if (frame.json().value("method").toString() == QLatin1String(method))
                for (const QJsonValue &name : frame.json().value("params").toArray())
                    names << name.toString();
        return names;
    }
    // Whether the widget lies wholly inside the main window's client area and
    // inside its scroll area's view, where a trader can click it.
    bool inReach(QWidget *widget, QAbstractScrollArea *area) const
    {
        const QRect onWindow(widget->mapTo(mainWindow.data(), QPoint(0, 0)), widget->size());
        const QRect inView(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        return widget->isVisible() && mainWindow->rect().contains(onWindow)
               && area->viewport()->rect().contains(inView);
    }
    // Drags a horizontal scroll bar's handle to its right end, as a hand does.
    void dragScrollBarToEnd(QScrollBar *bar)
    {
        QWidget *top = mainWindow;
        const int span = bar->maximum() - bar->minimum();
        const int handle = std::max(8, bar->width() * bar->pageStep() / std::max(1, span + bar->pageStep()));
        const QPoint from = bar->mapTo(top, QPoint(handle / 2 + 1, bar->height() / 2));
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        for (int moved = 8; moved <= bar->width(); moved += 8)
            QTest::mouseMove(top->windowHandle(), from + QPoint(moved, 0));
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(bar->width(), 0));
        settle(5);
    }
    ButtonWidget *rowButton(int row, const QString &name) const
    {
        QWidget *built = lists()->table() ? lists()->table()->rowWidget(row) : nullptr;
        return built ? built->findChild<ButtonWidget *>(name) : nullptr;
    }

    void roundedOrderToChartWindowShortcuts();
};

void OrderWindowJourney::roundedOrderToChartWindowShortcuts()
{
    // An order an earlier session left resting.
    binance->addLimitOrder(QStringLiteral("BUY"), QStringLiteral("30000"), QStringLiteral("0.01"));
    // The account keeps BTCUSDT at 20x on the exchange, with no position open.
    QJsonArray config = QJsonDocument::fromJson(
                            BinanceFuturesExchange::payload(QStringLiteral("rest_fapi_v1_symbol_config.json")))
                            .array();
    QJsonObject btcConfig = config.at(0).toObject();
    btcConfig.insert(QStringLiteral("leverage"), 20);
    config.replace(0, btcConfig);
    rest(QStringLiteral("Binance"))
        .route("GET", QStringLiteral("/fapi/v1/symbolConfig"),
               ScriptedHttpReply::json(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    CreateOrderPage *order = nullptr;
    signInAndOpenOrderWindow(order);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(mainWindow->size(), QSize(1280, 800));

    // The window goes with the exchange's 20x, and the amounts it can open with it.
    const auto leverageShown = [&] {
        auto *box = order->findChild<QWidget *>(QStringLiteral("leverageBox"));
        auto *text = box ? box->findChild<TextWidget *>() : nullptr;
        return text ? text->displayText() : QString();
    };
    settleUntil([&] { return leverageShown() == QLatin1String("20x"); }, 200);
    EXPECT_EQ(leverageShown(), QStringLiteral("20x")) << "the window does not show the exchange's leverage";
    QList<RecordedHttpRequest> configReads;
    for (const RecordedHttpRequest &request : rest(QStringLiteral("Binance")).requests())
        if (request.path == QLatin1String("/fapi/v1/symbolConfig")
            && request.rawQueryValue(QStringLiteral("symbol")) == QLatin1String("BTCUSDT"))
            configReads << request;
    EXPECT_FALSE(configReads.isEmpty()) << "the symbol's leverage was never asked for";
    auto *canOpen = order->findChild<TextWidget *>(QStringLiteral("can_open_long_value"));
    ASSERT_NE(canOpen, nullptr);
    settleUntil([&] { return order->controller().availableBalance().has_value(); }, 200);
    ASSERT_TRUE(order->controller().availableBalance().has_value()) << "the account's balance never came";
    const double balance = *order->controller().availableBalance();
    EXPECT_TRUE(canOpen->displayText().startsWith(QString::number(std::floor(balance * 20))))
        << canOpen->displayText().toStdString() << " for a balance of " << balance;
    picture(QStringLiteral("exchange_leverage_without_position"));

    // 300 USDT at market: the BTC step of 0.001 floors 0.0086 BTC to 0.008.
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("MARKET"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("USDT"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("300"));
    settle(10);
    auto *note = order->findChild<TextWidget *>(QStringLiteral("quantityRoundingNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible()) << "the rounding is not said beside the field";
    EXPECT_TRUE(note->displayText().contains(QStringLiteral("0.008 BTC"))) << note->displayText().toStdString();
    auto *buyValue = order->findChild<TextWidget *>(QStringLiteral("buy_value"));
    ASSERT_NE(buyValue, nullptr);
    EXPECT_TRUE(buyValue->displayText().startsWith(QStringLiteral("0.008 BTC")))
        << buyValue->displayText().toStdString();
    picture(QStringLiteral("rounded_amount_shown"));

    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !alertText().isEmpty(); }, 50);
    // The dialog's fade-in runs on real time.
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(400));
    settle(20);
    picture(QStringLiteral("rounded_amount_confirmation"));
    EXPECT_TRUE(alertText().contains(QStringLiteral("0.008 BTC"))) << alertText().toStdString();
    EXPECT_TRUE(alertText().contains(QStringLiteral("300 USDT"))) << alertText().toStdString();
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty()) << "sent before the trader confirmed";
    clickOn(visible<AppAlertDialog>()->confirmButton());
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.place")).isEmpty(); }, 200);
    const QList<QJsonObject> placed = binance->orderCalls(QStringLiteral("order.place"));
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed[0].value("type").toString(), QStringLiteral("MARKET"));
    EXPECT_EQ(placed[0].value("quantity").toString(), QStringLiteral("0.008")) << "sent is not what was shown";
    settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);
    settle(30);

    // The position's actions sit at the list's right edge at this size.
    openList(positions);
    settleUntil([&] { return rowButton(0, QStringLiteral("closeAllButton")) != nullptr; }, 200);
    settle(10);
    picture(QStringLiteral("position_actions_in_reach"));
    AppTable *table = lists()->table();
    ASSERT_NE(table, nullptr);
    for (const char *name : {"closeAllButton", "partialCloseButton"}) {
        ButtonWidget *button = rowButton(0, QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(inReach(button, table->body())) << name << " is out of reach at 1280x800";
    }

    // The open order's Cancel, with the list's scroll bar dragged to its end
    // and back: in reach either way, and its first click cancels.
    openList(openOrders);
    settleUntil([&] { return rowButton(0, QStringLiteral("cancelOrderButton")) != nullptr; }, 200);
    table = lists()->table();
    ASSERT_NE(table, nullptr);
    QScrollBar *sideways = table->body()->horizontalScrollBar();
    EXPECT_GT(sideways->maximum(), 0) << "the columns fit: nothing to scroll";
    ASSERT_NE(rowButton(0, QStringLiteral("cancelOrderButton")), nullptr);
    EXPECT_TRUE(inReach(rowButton(0, QStringLiteral("cancelOrderButton")), table->body()));
    dragScrollBarToEnd(sideways);
    EXPECT_EQ(sideways->value(), sideways->maximum());
    picture(QStringLiteral("open_order_scrolled_to_end"));
    ButtonWidget *cancel = rowButton(0, QStringLiteral("cancelOrderButton"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(inReach(cancel, table->body()));
    clickOn(cancel);
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.cancel")).isEmpty(); }, 200);
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.cancel")).size(), 1) << "the first click did not cancel";
    settle(20);
    picture(QStringLiteral("open_order_cancelled"));

    // The tools bar's last control, reached by its scroll bar.
    auto *toolsScroll = mainWindow->findChild<QAbstractScrollArea *>(QStringLiteral("chartToolsBarScroll"));
    ASSERT_NE(toolsScroll, nullptr);
    ASSERT_TRUE(toolsScroll->horizontalScrollBar()->isVisible()) << "the tools bar is cut with no way to its end";
    dragScrollBarToEnd(toolsScroll->horizontalScrollBar());
    QWidget *bar = mainWindow->findChild<QWidget *>(QStringLiteral("homeChartToolBar"));
    auto *refresh = bar->findChild<QToolButton *>(QStringLiteral("refresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(inReach(refresh, toolsScroll)) << "Refresh stays out of reach";
    picture(QStringLiteral("tools_bar_scrolled_to_end"));
    const int loadsBefore = rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines"));
    clickOn(refresh);
    settleUntil(
        [&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) > loadsBefore; }, 200);
    EXPECT_GT(rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")), loadsBefore);

    // An interval switch with the position open: the tile's stream prices the
    // position, so the old 15-minute stream goes at once and the new one takes
    // over.
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
    auto *face = bar->findChild<QToolButton *>(QStringLiteral("interval"));
    ASSERT_NE(face, nullptr);
    clickOn(face);
    AppDropdown *menu = nullptr;
    for (AppDropdown *dropdown : bar->findChildren<AppDropdown *>())
        if (dropdown->trigger() == face)
            menu = dropdown;
    ASSERT_NE(menu, nullptr);
    int hour = -1;
    const QList<AppDropdownItem> items = menu->visibleItems();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].value.toString() == QLatin1String("1h"))
            hour = i;
    ASSERT_GE(hour, 0);
    const int oldStreamAsked = static_cast<int>(streams("SUBSCRIBE").count(QStringLiteral("btcusdt@kline_15m")));
    clickOn(menu->rows().at(hour));
    settleUntil([&] { return streams("UNSUBSCRIBE").contains(QStringLiteral("btcusdt@kline_15m")); }, 600);
    settle(20);
    picture(QStringLiteral("interval_switched_with_position"));
    EXPECT_TRUE(streams("SUBSCRIBE").contains(QStringLiteral("btcusdt@kline_1h")));
    EXPECT_TRUE(streams("UNSUBSCRIBE").contains(QStringLiteral("btcusdt@kline_15m")))
        << "the old interval's stream stays while the position is open";
    btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    EXPECT_EQ(btc->tile()->interval, QStringLiteral("1h"));

    // Closing the position leaves no stream of its own behind, and nothing asked for the old one again.
    openList(positions);
    settleUntil([&] { return rowButton(0, QStringLiteral("closeAllButton")) != nullptr; }, 200);
    ButtonWidget *closeAll = rowButton(0, QStringLiteral("closeAllButton"));
    ASSERT_NE(closeAll, nullptr);
    clickOn(closeAll);
    settle(10);
    if (auto *ask = visible<AppAlertDialog>())
        clickOn(ask->confirmButton());
    settleUntil([&] { return binance->orderCalls(QStringLiteral("order.place")).size() == 2; }, 200);
    ASSERT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 2) << "Close all sent nothing";
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).last().value("side").toString(),
              QStringLiteral("SELL"));
    settle(100);
    picture(QStringLiteral("position_closed"));
    EXPECT_EQ(streams("SUBSCRIBE").count(QStringLiteral("btcusdt@kline_15m")), oldStreamAsked)
        << "the old interval's stream was asked for again: " << streams("SUBSCRIBE").join(',').toStdString();
    EXPECT_TRUE(streams("SUBSCRIBE").contains(QStringLiteral("btcusdt@kline_1h")));
    EXPECT_FALSE(streams("UNSUBSCRIBE").contains(QStringLiteral("btcusdt@kline_1h")))
        << "the tile's new stream went with the position";
    if (visible<AppAlertDialog>())
        dismissAlert();

    // In ETHUSDT's own window, its shortcuts act on ETHUSDT.
    ChartWindowPage *eth = popOut(QStringLiteral("ETHUSDT"));
    ASSERT_NE(eth, nullptr) << "no chart window for ETHUSDT";
    clickOn(eth, QPoint(eth->width() / 2, eth->height() / 2));
    pressKey(Qt::Key_D, Qt::ControlModifier);
    DepthPage *depth = nullptr;
    settleUntil([&] { return (depth = visible<DepthPage>()) != nullptr; }, 200);
    ASSERT_NE(depth, nullptr) << "Ctrl+D opened no depth window";
    settle(20);
    picture(QStringLiteral("chart_window_ctrl_d"));
    QStringList shown;
    for (TextWidget *text : depth->findChildren<TextWidget *>())
        shown << text->displayText();
    EXPECT_TRUE(shown.join(QLatin1Char('|')).contains(QStringLiteral("ETHUSDT"))) << shown.join('|').toStdString();
    EXPECT_FALSE(shown.join(QLatin1Char('|')).contains(QStringLiteral("BTCUSDT")));
    closeByItsButton(depth->window());
    settle(20);
    clickOn(eth, QPoint(eth->width() / 2, eth->height() / 2));
    pressKey(Qt::Key_N, Qt::ControlModifier);
    CreateOrderPage *ethOrder = nullptr;
    settleUntil([&] { return (ethOrder = visible<CreateOrderPage>()) && ethOrder->contentRevealed(); }, 200);
    ASSERT_NE(ethOrder, nullptr) << "Ctrl+N opened no order window";
    EXPECT_EQ(ethOrder->controller().symbol(), QStringLiteral("ETHUSDT"));
    picture(QStringLiteral("chart_window_ctrl_n"));
    pressKey(Qt::Key_Escape);
    settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);

    // The other language, chosen in Settings, reaches the tiles' headers at once.
    const QString other = locale() == QLatin1String("zh_CN") ? QStringLiteral("en_US") : QStringLiteral("zh_CN");
    switchLanguageInSettings(other);
    settle(20);
    picture(QStringLiteral("language_switched_in_settings"));
    ChartTilePanel *sol = tile(QStringLiteral("SOLUSDT"));
    ASSERT_NE(sol, nullptr);
    auto *tag = sol->findChild<QLabel *>(QStringLiteral("chartTileContractTag"));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->text(), Translation::text(QStringLiteral("perpetual_contract_label")));
    EXPECT_EQ(tag->text(), other == QLatin1String("zh_CN") ? QString::fromUtf8("永续") : QStringLiteral("Perpetual"));
}

TEST_F(OrderWindowJourney, RoundedOrderListsToolsBarAndChartWindowShortcuts)
{
    roundedOrderToChartWindowShortcuts();
}

class OrderWindowJourneyInChinese : public OrderWindowJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(OrderWindowJourneyInChinese, RoundedOrderListsToolsBarAndChartWindowShortcuts)
{
    roundedOrderToChartWindowShortcuts();
}

} // namespace
