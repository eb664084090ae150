// Journey 1: a Binance futures trader from start-up to a closed position,
// through the real main window against the harness.

#include "tests/journeys/journey_support.h"
#include "tests/journeys/binance_exchange.h"
#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/app_table.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/pages/home/data_list/home_data_list_page.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/pages/window/account/account_add_dialog.h"
#include "ui/pages/window/account/account_api_verify_dialog.h"
#include "ui/pages/window/account/login_dialog.h"

#include <QLabel>

namespace {

using namespace journey;

const QString kApiKey = QStringLiteral("vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A");
const QString kApiSecret = QStringLiteral("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j");

class BinanceFuturesJourney : public JourneyFixture {
protected:
    void fromStartToAClosedPosition();

    QString journeyName() const override { return QStringLiteral("binance_futures"); }
    void SetUp() override
    {
        JourneyFixture::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")), ws(QStringLiteral("Binance")),
                                                           clock->nowMs());
    }
    std::unique_ptr<BinanceFuturesExchange> binance;

    // The text of the alert on screen, if any.
    static QString alertText()
    {
        auto *alert = visible<AppAlertDialog>();
        if (!alert)
            return {};
        QStringList texts;
        for (TextWidget *text : alert->findChildren<TextWidget *>())
            texts << text->text();
        for (QLabel *label : alert->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    }

    HomeDataListPage *lists() const { return mainWindow->findChild<HomeDataListPage *>(); }
    // A click on a tab of the lists under the tiles.
    enum List { positions = 0, openOrders = 1 };
    void openList(List list)
    {
        HomeDataListTabBar *bar = lists()->tabBar();
        clickOn(bar, bar->tabRect(list).center().toPoint());
    }
    // What the list shows: one line of cell texts per row.
    QStringList shownRows() const
    {
        QStringList rows;
        AppTable *table = lists()->table();
        for (int row = 0; row < table->displayedRows().size(); ++row) {
            QStringList cells;
            if (QWidget *built = table->rowWidget(row))
                for (TextWidget *text : built->findChildren<TextWidget *>())
                    if (text->isVisible() && !text->text().isEmpty())
                        cells << text->text();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The trade-line labels of a tile (their text is their accessible name).
    static QList<QWidget *> lineLabels(ChartTilePanel *panel)
    {
        QList<QWidget *> labels;
        if (auto *overlay = panel->findChild<QWidget *>(QStringLiteral("trade-line-label-overlay")))
            for (QWidget *child : overlay->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (child->isVisible() && !child->accessibleName().isEmpty())
                    labels << child;
        return labels;
    }
    static QStringList lineTexts(ChartTilePanel *panel)
    {
        QStringList texts;
        for (QWidget *label : lineLabels(panel))
            texts << label->accessibleName();
        return texts;
    }
    static QWidget *tradeLineLabel(ChartTilePanel *panel, const QString &price)
    {
        for (QWidget *label : lineLabels(panel))
            if (label->accessibleName().contains(price))
                return label;
        return nullptr;
    }
    // Where the label shows the drag cursor, found as a trader finds it: by
    // moving the pointer along the label.
    QPoint dragHandleOf(QWidget *label)
    {
        for (int x = 2; x < label->width(); x += 3) {
            const QPoint at(x, label->height() / 2);
            QTest::mouseMove(mainWindow->windowHandle(), label->mapTo(mainWindow.data(), at));
            if (label->cursor().shape() == Qt::SizeVerCursor)
                return at;
        }
        return {};
    }

    static ChartTilePanel *tile(const QString &symbol)
    {
        for (ChartTilePanel *panel : QApplication::activeWindow()->findChildren<ChartTilePanel *>())
            if (panel->isVisible() && panel->tile()->symbol == symbol)
                return panel;
        return nullptr;
    }
};

// The whole path; the texts it reads are the screen's in either language.
void BinanceFuturesJourney::fromStartToAClosedPosition()
{
    vendor.route("POST", QStringLiteral("/api/auth/login"),
                 ScriptedHttpReply::json(R"({"code":0,"data":{"accessToken":"tok-1","email":"trader@mail.io"}})"));
    vendor.route("GET", QStringLiteral("/api/user/info"),
                 ScriptedHttpReply::json(R"({"code":0,"data":{"email":"trader@mail.io"}})"));
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    settle(20);
    picture(QStringLiteral("started"));

    // Live candles: a kline event on the market stream moves the tile's price.
    ChartTilePanel *btcTile = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btcTile, nullptr);
    settleUntil([&] { return ws(QStringLiteral("Binance")).openConnections() > 0; });
    const qint64 open = clock->nowMs() - clock->nowMs() % 900'000;
    const QJsonObject kline{{"e", "kline"}, {"E", clock->nowMs()}, {"s", "BTCUSDT"},
                            {"k", QJsonObject{{"t", open}, {"T", open + 899'999}, {"s", "BTCUSDT"}, {"i", "15m"},
                                              {"f", 100}, {"L", 200}, {"o", "34960.0"}, {"c", "34981.5"},
                                              {"h", "34990.0"}, {"l", "34950.0"}, {"v", "10"}, {"n", 100},
                                              {"x", false}, {"q", "349800"}, {"V", "5"}, {"Q", "174900"}, {"B", "0"}}}};
    ws(QStringLiteral("Binance")).sendToAll(ScriptedWsFrame::json(QJsonObject{{"stream", "btcusdt@kline_15m"}, {"data", kline}}));
    ws(QStringLiteral("Binance")).sendToAll(ScriptedWsFrame::json(kline));
    settleUntil([&] { return btcTile->tile()->lastPrice() == 34981.5; }, 100);
    EXPECT_EQ(btcTile->tile()->lastPrice(), 34981.5) << "the live candle did not reach the tile";
    picture(QStringLiteral("live_candle"));

    // The trader picks the BTCUSDT tile; signed out, the order window's key
    // (Ctrl+N here, ⌘N on macOS) asks for a sign-in first.
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
    pressKey(Qt::Key_N, Qt::ControlModifier);
    auto *login = visible<LoginDialog>();
    ASSERT_NE(login, nullptr) << "Ctrl+N said nothing while signed out";
    picture(QStringLiteral("sign_in_asked"));
    clickOn(login->emailInput()->editor());
    typeText(QStringLiteral("trader@mail.io"));
    clickOn(login->passwordInput()->editor());
    typeText(QStringLiteral("secret-pw"));
    picture(QStringLiteral("sign_in_filled"));
    clickOn(login->loginButton());
    settleUntil([&] { return vendor.countOf(QStringLiteral("/api/auth/login")) == 1 && !visible<LoginDialog>(); });
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/auth/login")), 1);
    settle(20);
    picture(QStringLiteral("signed_in"));

    // Without an account the gate offers to add one.
    auto *add = visible<AccountAddDialog>();
    if (!add) {
        pressKey(Qt::Key_N, Qt::ControlModifier);
        add = visible<AccountAddDialog>();
    }
    ASSERT_NE(add, nullptr) << "no way to add an account was offered";
    QList<QWidget *> editors;
    for (InputWidget *input : add->findChildren<InputWidget *>())
        if (input->isVisible() && input->editor() && input->editor()->isEnabled())
            editors << input->editor();
    ASSERT_GE(editors.size(), 3);
    clickOn(editors.first());
    typeText(QStringLiteral("main"));
    clickOn(add->apiKeyInput()->editor());
    typeText(kApiKey);
    clickOn(editors.last());
    typeText(kApiSecret);
    picture(QStringLiteral("add_account_filled"));
    clickOn(add->verifyButton());
    auto *check = visible<AccountApiVerifyDialog>();
    ASSERT_NE(check, nullptr);
    settleUntil([&] { return check->actionButton()->isEnabled() && check->actionButton()->isVisible(); });
    settle(20);
    picture(QStringLiteral("key_checked"));
    clickOn(check->actionButton());
    settleUntil([&] { return add->verifyStatus() != AccountAddDialog::VerifyButtonStatus::verifying; });
    EXPECT_EQ(add->verifyStatus(), AccountAddDialog::VerifyButtonStatus::success);
    clickOn(add->confirmButton());
    settleUntil([&] { return !visible<AccountAddDialog>(); });
    ASSERT_EQ(visible<AccountAddDialog>(), nullptr) << "the account was not saved";
    settle(50);
    picture(QStringLiteral("account_added"));

    // Once the account is there, the same key press goes on to the order window.
    CreateOrderPage *order = nullptr;
    settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
    ASSERT_NE(order, nullptr) << "the order window did not open";
    EXPECT_EQ(order->controller().symbol(), QStringLiteral("BTCUSDT"));
    settle(20);
    picture(QStringLiteral("order_window"));

    // A limit buy: type, price, quantity in BTC, then the buy tag.
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("LIMIT"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("BTC"));
    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
    // A number in exponent form is refused on screen, naming the field; nothing is sent.
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("1e-3"));
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !alertText().isEmpty(); }, 50);
    picture(QStringLiteral("typed_number_refused"));
    EXPECT_TRUE(alertText().contains(i18n(QStringLiteral("quantity")))) << alertText().toStdString();
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty());
    if (auto *alert = visible<AppAlertDialog>())
        clickOn(alert->confirmButton());
    settleUntil([&] { return alertText().isEmpty(); }, 50);

    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("0.01"));
    picture(QStringLiteral("limit_buy_filled"));
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.place")).isEmpty(); });
    settle(50);
    picture(QStringLiteral("limit_buy_placed"));
    const QList<QJsonObject> placed = binance->orderCalls(QStringLiteral("order.place"));
    ASSERT_EQ(placed.size(), 1) << "exactly one placement per click";
    EXPECT_EQ(placed[0].value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(placed[0].value("side").toString(), QStringLiteral("BUY"));
    EXPECT_EQ(placed[0].value("type").toString(), QStringLiteral("LIMIT"));
    EXPECT_EQ(placed[0].value("price").toString(), QStringLiteral("34950"));
    EXPECT_EQ(placed[0].value("quantity").toString(), QStringLiteral("0.01"));

    // The order shows in the open orders and as a line on the tile.
    openList(openOrders);
    settleUntil([&] { return !shownRows().isEmpty(); }, 100);
    picture(QStringLiteral("open_orders"));
    ASSERT_EQ(shownRows().size(), 1);
    EXPECT_TRUE(shownRows()[0].contains(QStringLiteral("BTCUSDT"))) << shownRows()[0].toStdString();

    // Order lines are off by default: the trader turns them on for the tile.
    clickOn(btc->chartView(), QPoint(btc->chartView()->width() / 2, btc->chartView()->height() - 40));
    pressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    settle(10);
    QWidget *label = nullptr;
    settleUntil([&] { return (label = tradeLineLabel(btc, QStringLiteral("34,950"))) != nullptr; }, 50);
    picture(QStringLiteral("trade_line"));
    ASSERT_NE(label, nullptr) << "no trade line for the order: " << lineTexts(btc).join(',').toStdString();

    // Dragging the line by its handle moves the order: one amendment.
    const QPoint handle = dragHandleOf(label);
    ASSERT_FALSE(handle.isNull()) << "the label has no drag handle";
    QWidget *top = mainWindow;
    const QPoint from = label->mapTo(top, handle);
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    for (int dy = 4; dy <= 24; dy += 4)
        QTest::mouseMove(top->windowHandle(), from + QPoint(0, -dy));
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, -24));
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.modify")).isEmpty(); }, 100);
    settle(30);
    picture(QStringLiteral("line_dragged"));
    const QList<QJsonObject> amended = binance->orderCalls(QStringLiteral("order.modify"));
    ASSERT_EQ(amended.size(), 1);
    const QString movedTo = amended[0].value("price").toString();
    EXPECT_GT(movedTo.toDouble(), 34950);
    EXPECT_LE(movedTo.section(QLatin1Char('.'), 1).size(), 1) << "off the 0.1 tick: " << movedTo.toStdString();
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 1) << "a drag placed an order";
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.cancel")).isEmpty());
    EXPECT_EQ(alertText(), QString());

    // Cancel from the list: one cancel, the row and the line go.
    openList(openOrders);
    clickOnNamed(lists()->table(), QStringLiteral("cancelOrderButton"));
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.cancel")).isEmpty() ||
                             !binance->restOrderCalls().isEmpty(); }, 100);
    settle(30);
    picture(QStringLiteral("order_cancelled"));
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.cancel")).size() + binance->restOrderCalls().size(), 1);
    EXPECT_TRUE(binance->openOrders().isEmpty());
    EXPECT_EQ(tradeLineLabel(btc, QStringLiteral("34,96")), nullptr);

    // Quick trade: a click on the tile's buy price buys the amount shown at market.
    QuickTradePanel *pad = btc->chartView()->topBar()->panel();
    ASSERT_NE(pad, nullptr);
    clickOn(pad->buySurface());
    settleUntil([&] { return binance->orderCalls(QStringLiteral("order.place")).size() == 2; }, 100);
    settle(30);
    picture(QStringLiteral("quick_buy"));
    const QList<QJsonObject> placements = binance->orderCalls(QStringLiteral("order.place"));
    ASSERT_EQ(placements.size(), 2) << "exactly one placement per click";
    EXPECT_EQ(placements[1].value("type").toString(), QStringLiteral("MARKET"));
    EXPECT_EQ(placements[1].value("side").toString(), QStringLiteral("BUY"));
    // The pad's 300 USDT at the last price 34981.5, down to the 0.001 step.
    EXPECT_EQ(placements[1].value("quantity").toString(), QStringLiteral("0.008"));
    EXPECT_EQ(alertText(), QString());

    // The position row shows; close it from the list.
    openList(positions);
    settleUntil([&] { return !shownRows().isEmpty(); }, 100);
    picture(QStringLiteral("position"));
    ASSERT_EQ(shownRows().size(), 1);
    EXPECT_TRUE(shownRows()[0].startsWith(QStringLiteral("main|BTCUSDT|"))) << shownRows()[0].toStdString();

    clickOnNamed(lists()->table(), QStringLiteral("closeAllButton"));
    settle(10);
    picture(QStringLiteral("close_asked"));
    if (auto *confirm = visible<AppAlertDialog>())
        clickOn(confirm->confirmButton());
    settleUntil([&] { return binance->orderCalls(QStringLiteral("order.place")).size() == 3; }, 100);
    settle(30);
    picture(QStringLiteral("position_closed"));
    const QList<QJsonObject> all = binance->orderCalls(QStringLiteral("order.place"));
    ASSERT_EQ(all.size(), 3) << alertText().toStdString();
    EXPECT_EQ(all[2].value("side").toString(), QStringLiteral("SELL"));
    EXPECT_EQ(all[2].value("type").toString(), QStringLiteral("MARKET"));
    EXPECT_EQ(all[2].value("quantity").toString(), QStringLiteral("0.008"));
    EXPECT_EQ(binance->positionAmount, 0);
    settleUntil([&] { return shownRows().isEmpty(); }, 100);
    EXPECT_TRUE(shownRows().isEmpty());
}

TEST_F(BinanceFuturesJourney, FromStartToAClosedPosition)
{
    fromStartToAClosedPosition();
}

class BinanceFuturesJourneyInChinese : public BinanceFuturesJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(BinanceFuturesJourneyInChinese, FromStartToAClosedPosition)
{
    fromStartToAClosedPosition();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
