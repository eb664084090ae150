// Journey 2: an OKX swap trader places a limit order from the screen, moves
// it on the chart, cancels it from the list, quick-trades and closes the
// position, through the real main window against the harness speaking OKX's
// REST and socket protocol.

#include "core/exchange_kit/decimal_step.h"
#include "tests/journeys/binance_exchange.h"
#include "tests/journeys/okx_exchange.h"
#include "tests/journeys/trader_journey.h"
#include "ui/kit/context_menu_host.h"
#include "ui/pages/chart_window/chart_tools_bar.h"
#include "ui/pages/home/data_list/inline_tp_sl_cell.h"

#include <QLineEdit>
#include <QToolButton>
#include <QUrlQuery>

namespace {

using namespace journey;

const QString kOkxKey = QStringLiteral("985d5b66-57ce-40fb-b714-afc0b9787083");
const QString kOkxSecret = QStringLiteral("okx-secret-CB1A3FDB27F64D6A");
const QString kOkxPassphrase = QStringLiteral("okx-passphrase-7");

// A long of 2 contracts (0.01 BTC each) held already, marked at 34980, as OKX lists it.
QJsonObject heldLong()
{
    return QJsonObject{{"instType", "SWAP"},
                       {"instId", "BTC-USDT-SWAP"},
                       {"posId", "307173036051017730"},
                       {"pos", "2"},
                       {"posSide", "net"},
                       {"avgPx", "34972"},
                       {"markPx", "34980"},
                       {"mgnMode", "cross"},
                       {"lever", "5"},
                       {"upl", "0.16"},
                       {"imr", "139.92"},
                       {"mmr", "2.79"},
                       {"notionalUsd", "699.6"},
                       {"ccy", "USDT"},
                       {"liqPx", ""},
                       {"cTime", "1700000000000"},
                       {"uTime", "1700000000000"}};
}

// The fields an order request sent carries, each read as its text ("true" for a flag).
void expectFields(const QJsonObject &sent, std::initializer_list<std::pair<const char *, const char *>> fields)
{
    for (const auto &[name, value] : fields)
        EXPECT_EQ(sent.value(QLatin1String(name)).toVariant().toString(), QLatin1String(value)) << name;
}

class OkxSwapJourney : public TraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("okx_swap"); }
    void SetUp() override
    {
        TraderJourney::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")),
                                                           ws(QStringLiteral("Binance")), clock->nowMs());
        okx = std::make_unique<OkxSwapExchange>(rest(QStringLiteral("OKX")), ws(QStringLiteral("OKX")), clock->nowMs());
        // The vendor's catalog of the exchange asked for.
        vendor.handle("GET", QStringLiteral("/api/exchangeInfo"), [](const RecordedHttpRequest &request) {
            if (QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("platform")).toUpper()
                != QLatin1String("OKX"))
                return ScriptedHttpReply::json(symbolCatalog());
            return ScriptedHttpReply::json(QStringLiteral(R"({"code":0,"data":{"futures":[%1],"spot":[]}})")
                                               .arg(OkxSwapExchange::catalogRows())
                                               .toUtf8());
        });
        vendor.route("POST", QStringLiteral("/api/auth/login"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"accessToken":"tok-1","email":"trader@mail.io"}})"));
        vendor.route("GET", QStringLiteral("/api/user/info"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"email":"trader@mail.io"}})"));
    }
    std::unique_ptr<BinanceFuturesExchange> binance;
    std::unique_ptr<OkxSwapExchange> okx;
    void aLimitOrderFromTheToolbar();
    void placeLimitBuy(CreateOrderPage *order);
    void fromALimitOrderToAClosedPosition();
    void arriveAtOrderWindow(CreateOrderPage *&order);
    void everyOtherOpener();

    // The order window on screen once its form shows, else none.
    CreateOrderPage *openedOrderWindow()
    {
        CreateOrderPage *order = nullptr;
        settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); }, 200);
        return order && order->contentRevealed() ? order : nullptr;
    }
    // The order window is for the symbol's swap; Escape, typed where the
    // window has the keys, closes it.
    void expectOrderWindowFor(const QString &symbol, const QString &step)
    {
        SCOPED_TRACE(step.toStdString());
        CreateOrderPage *order = openedOrderWindow();
        ASSERT_NE(order, nullptr) << "no order window";
        settle(10);
        picture(step);
        EXPECT_EQ(order->controller().symbol(), symbol);
        EXPECT_EQ(order->controller().type(), QStringLiteral("Futures"));
        EXPECT_NE(order->window(), mainWindow.data()) << "the order window is a window of its own";
        QWidget *window = activeWindow();
        ASSERT_EQ(window, order->window()) << "the order window does not have the keys";
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);
        ASSERT_EQ(visible<CreateOrderPage>(), nullptr) << "Escape left the order window open";
    }
    // A right click on a chart, then a click on the menu's entry of that label.
    void chooseFromChartMenu(QWidget *chart, const QString &labelKey)
    {
        QWidget *top = chart->window();
        const QPoint at = chart->mapTo(top, QPoint(chart->width() / 3, chart->height() / 2));
        QTest::mouseClick(top->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        settleUntil([] { return ContextMenuHost::openHost() && ContextMenuHost::openHost()->menuPanel(); }, 50);
        ContextMenuHost *menus = ContextMenuHost::openHost();
        ASSERT_TRUE(menus && menus->menuPanel()) << "the chart has no menu";
        TextWidget *entry = nullptr;
        for (TextWidget *text : menus->menuPanel()->findChildren<TextWidget *>())
            if (text->isVisible() && text->displayText() == i18n(labelKey))
                entry = text;
        ASSERT_NE(entry, nullptr) << "no entry " << labelKey.toStdString();
        clickOn(entry);
    }
};

// Start-up, the sign-in and the OKX account the tools bar's "New order" asks
// for, ending in the order window it opens on the BTCUSDT tile.
void OkxSwapJourney::arriveAtOrderWindow(CreateOrderPage *&order)
{
    order = nullptr;
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    settle(20);
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));

    // The tools bar's "New order" button, signed out: the sign-in comes first.
    QWidget *bar = mainWindow->findChild<QWidget *>(QStringLiteral("homeChartToolBar"));
    ASSERT_NE(bar, nullptr);
    auto *newOrder = bar->findChild<QToolButton *>(QStringLiteral("new_order"));
    ASSERT_NE(newOrder, nullptr);
    clickOn(newOrder);
    auto *login = visible<LoginDialog>();
    ASSERT_NE(login, nullptr) << "the tools bar's new order said nothing while signed out";
    fillSignIn(login);
    clickOn(login->loginButton());
    settleUntil([&] { return !visible<LoginDialog>(); });
    settle(20);

    // An OKX account: platform, name, key, secret and passphrase, then the key check.
    auto *add = visible<AccountAddDialog>();
    if (!add) {
        clickOn(newOrder);
        add = visible<AccountAddDialog>();
    }
    ASSERT_NE(add, nullptr) << "no way to add an account was offered";
    choose(add, QStringLiteral("platformSelect"), QStringLiteral("OKX"));
    settle(10);
    add = visible<AccountAddDialog>();
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->passphraseInput(), nullptr);
    QList<QWidget *> editors;
    for (InputWidget *input : add->findChildren<InputWidget *>())
        if (input->isVisible() && input->editor() && input->editor()->isEnabled())
            editors << input->editor();
    ASSERT_GE(editors.size(), 4);
    clickOn(editors.first());
    typeText(QStringLiteral("swap"));
    clickOn(add->apiKeyInput()->editor());
    typeText(kOkxKey);
    // The secret's field stands just above the passphrase's.
    const qsizetype passphraseAt = editors.indexOf(add->passphraseInput()->editor());
    ASSERT_GT(passphraseAt, 1);
    clickOn(editors[passphraseAt - 1]);
    typeText(kOkxSecret);
    clickOn(add->passphraseInput()->editor());
    typeText(kOkxPassphrase);
    picture(QStringLiteral("okx_account_filled"));
    clickOn(add->verifyButton());
    auto *check = visible<AccountApiVerifyDialog>();
    ASSERT_NE(check, nullptr);
    settleUntil([&] { return check->finished(); }, 1500);
    settle(20);
    picture(QStringLiteral("okx_key_checked"));
    ASSERT_TRUE(check->passed()) << check->step(AccountApiVerifyDialog::withdrawalStep).message.toStdString();
    clickOn(check->actionButton());
    settleUntil([&] { return add->verifyStatus() != AccountAddDialog::VerifyButtonStatus::verifying; });
    EXPECT_EQ(add->verifyStatus(), AccountAddDialog::VerifyButtonStatus::success);
    EXPECT_GE(rest(QStringLiteral("OKX")).countOf(QStringLiteral("/api/v5/account/config")), 1);
    clickOn(add->confirmButton());
    settleUntil([&] { return !visible<AccountAddDialog>(); });
    ASSERT_EQ(visible<AccountAddDialog>(), nullptr) << "the account was not saved";
    settle(50);
    picture(QStringLiteral("okx_account_added"));

    settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
    if (!order) {
        clickOn(newOrder);
        settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
    }
    ASSERT_NE(order, nullptr) << "the order window did not open";
    settle(20);
    picture(QStringLiteral("okx_order_window"));
}

// A limit buy of 0.02 BTC at 34950 from the order window: one placement of
// OKX's own order fields, the swap in cross margin, in contracts of 0.01 BTC.
void OkxSwapJourney::placeLimitBuy(CreateOrderPage *order)
{
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("LIMIT"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("BTC"));
    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("0.02"));
    picture(QStringLiteral("okx_limit_buy_filled"));
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !okx->placements().isEmpty() || !alertText().isEmpty(); }, 300);
    settle(50);
    picture(QStringLiteral("okx_limit_buy_placed"));
    const QList<QJsonObject> placed = okx->placements();
    ASSERT_EQ(placed.size(), 1) << "exactly one placement per click; alert: " << alertText().toStdString();
    expectFields(placed[0], {{"instId", "BTC-USDT-SWAP"},
                             {"tdMode", "cross"},
                             {"side", "buy"},
                             {"ordType", "limit"},
                             {"sz", "2"},
                             {"px", "34950"}});
}

// The texts it reads are the screen's in either language.
void OkxSwapJourney::aLimitOrderFromTheToolbar()
{
    okx->positions = QJsonArray{heldLong()};
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    placeLimitBuy(order);
    if (HasFatalFailure())
        return;

    // The order shows in the open orders.
    openList(openOrders);
    settleUntil([&] { return shownRows().size() == 1; }, 300);
    picture(QStringLiteral("okx_open_orders"));
    ASSERT_EQ(shownRows().size(), 1) << shownRows().join('\n').toStdString();
    EXPECT_TRUE(shownRows()[0].startsWith(QStringLiteral("swap|"))) << shownRows()[0].toStdString();
    // 2 contracts of 0.01 BTC: 0.02 BTC at 34950 is 699 USDT (not 2 BTC's 69,900).
    EXPECT_TRUE(shownRows()[0].contains(QStringLiteral("|699.0000 USDT|"))) << shownRows()[0].toStdString();

    openList(positions);
    settleUntil([&] { return !shownRows().isEmpty(); }, 300);
    picture(QStringLiteral("okx_position"));
    ASSERT_EQ(shownRows().size(), 1);
    // The size column: OKX's value of the 0.02 BTC held; the direction in the UI's language.
    EXPECT_TRUE(shownRows()[0].startsWith(
        QStringLiteral("swap|BTCUSDT|%1|699.6000|34,972.0000|").arg(i18n(QStringLiteral("buy")))))
        << shownRows()[0].toStdString();
    EXPECT_EQ(shownSubTabColumns(), 0) << "the open orders' sub-tabs still show under the positions";
}

TEST_F(OkxSwapJourney, ALimitOrderFromTheToolbarReachesOkx)
{
    aLimitOrderFromTheToolbar();
}

// The limit buy's line dragged on the tile moves the order with one amend on
// the tick; a cancel from the list takes it off OKX and the list; the tile's
// quick-trade buy of the amount typed in its field opens a position at
// market, in contracts; closing it from the list sends one reduce-only
// market order of its contracts and the row goes. Nothing is sent twice.
void OkxSwapJourney::fromALimitOrderToAClosedPosition()
{
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    placeLimitBuy(order);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(okx->openOrders().size(), 1);
    const QByteArray ordId = okx->openOrders()[0].toObject().value("ordId").toString().toLatin1();
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    openList(openOrders);
    settleUntil([&] { return shownRows().size() == 1; }, 300);
    ASSERT_EQ(shownRows().size(), 1) << shownRows().join('\n').toStdString();

    // a. The order's line, dragged up by its handle: one amend on the 0.1 tick.
    clickOn(btc->chartView(), QPoint(btc->chartView()->width() / 2, btc->chartView()->height() - 40));
    pressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    const auto lineAt = [&](double price) -> QWidget * {
        for (QWidget *label : lineLabels(btc))
            if (labelPrice(label->accessibleName()) == price)
                return label;
        return nullptr;
    };
    QWidget *label = nullptr;
    settleUntil([&] { return (label = lineAt(34950)) != nullptr; }, 200);
    picture(QStringLiteral("okx_order_line"));
    ASSERT_NE(label, nullptr) << "no line for the order: " << lineTexts(btc).join(" / ").toStdString();
    dragLabel(label, -24);
    settleUntil([&] { return !okx->sent(QStringLiteral("amend-order")).isEmpty() || !alertText().isEmpty(); }, 200);
    settle(30);
    picture(QStringLiteral("okx_order_line_dragged"));
    const QList<QJsonObject> amended = okx->sent(QStringLiteral("amend-order"));
    ASSERT_EQ(amended.size(), 1) << "one amend per drag; alert: " << alertText().toStdString();
    expectFields(amended[0], {{"instId", "BTC-USDT-SWAP"}, {"ordId", ordId.constData()}});
    const QString newPx = amended[0].value("newPx").toString();
    const double movedTo = newPx.toDouble();
    EXPECT_GT(movedTo, 34950) << "dragged up, the price rises";
    EXPECT_LT(movedTo, 36000);
    EXPECT_EQ(DecimalStep::nearest(movedTo, 0.1), movedTo) << newPx.toStdString();
    EXPECT_LE(newPx.section(QLatin1Char('.'), 1).size(), 1) << "off the 0.1 tick: " << newPx.toStdString();
    EXPECT_EQ(okx->orderRequests(), (QStringList{QStringLiteral("order"), QStringLiteral("amend-order")}))
        << "a drag that amends neither cancels nor places";
    EXPECT_EQ(alertText(), QString());
    ASSERT_EQ(okx->openOrders().size(), 1);
    EXPECT_EQ(okx->openOrders()[0].toObject().value("px").toString(), newPx);
    // The list and the line show the new price.
    const auto listedPrice = [&]() -> std::optional<double> {
        QWidget *row = shownRows().size() == 1 ? lists()->table()->rowWidget(0) : nullptr;
        const QList<InlineTpSlCell *> prices = row ? row->findChildren<InlineTpSlCell *>() : QList<InlineTpSlCell *>();
        return prices.isEmpty() ? std::nullopt : prices.first()->initialNumber();
    };
    settleUntil([&] { return listedPrice() == std::optional<double>(movedTo) && lineAt(movedTo); }, 200);
    picture(QStringLiteral("okx_order_moved_listed"));
    EXPECT_EQ(listedPrice(), std::optional<double>(movedTo)) << shownRows().join('\n').toStdString();
    EXPECT_NE(lineAt(movedTo), nullptr) << lineTexts(btc).join(" / ").toStdString();

    // b. Cancel from the list: one cancel of that order, the row and the line go.
    clickListButton(QStringLiteral("cancelOrderButton"));
    if (auto *confirm = visible<AppAlertDialog>())
        clickOn(confirm->confirmButton());
    settleUntil([&] { return !okx->sent(QStringLiteral("cancel-order")).isEmpty() || !alertText().isEmpty(); }, 200);
    settleUntil([&] { return shownRows().isEmpty(); }, 200);
    settle(30);
    picture(QStringLiteral("okx_order_cancelled"));
    const QList<QJsonObject> cancelled = okx->sent(QStringLiteral("cancel-order"));
    ASSERT_EQ(cancelled.size(), 1) << "one cancel per click; alert: " << alertText().toStdString();
    expectFields(cancelled[0], {{"instId", "BTC-USDT-SWAP"}, {"ordId", ordId.constData()}});
    EXPECT_TRUE(okx->openOrders().isEmpty());
    EXPECT_TRUE(shownRows().isEmpty()) << shownRows().join('\n').toStdString();
    EXPECT_EQ(lineAt(movedTo), nullptr) << lineTexts(btc).join(" / ").toStdString();
    EXPECT_EQ(alertText(), QString());

    // c. Quick trade: 720 USDT typed in the tile's amount field, then its buy price.
    QuickTradePanel *pad = btc->chartView()->topBar()->panel();
    ASSERT_TRUE(pad && pad->isVisible()) << "the tile offers no quick trade";
    // The trader's click into the main window makes it the active one, as a
    // desktop's window manager does (the offscreen platform leaves the order
    // window active), so the keys typed reach the field clicked.
    QApplication::setActiveWindow(mainWindow);
    settle(2);
    clickOn(pad->amountField());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("720"));
    settle(10);
    picture(QStringLiteral("okx_quick_amount_typed"));
    EXPECT_EQ(pad->amountField()->text(), QStringLiteral("720"));
    pad = btc->chartView()->topBar()->panel();
    ASSERT_NE(pad, nullptr);
    clickOn(pad->buySurface());
    settleUntil([&] { return okx->placements().size() == 2 || !alertText().isEmpty(); }, 200);
    openList(positions);
    settleUntil([&] { return shownRows().size() == 1; }, 300);
    settle(30);
    picture(QStringLiteral("okx_quick_buy"));
    QList<QJsonObject> placed = okx->placements();
    ASSERT_EQ(placed.size(), 2) << "one placement per click; alert: " << alertText().toStdString();
    // The account trades in long/short mode: the buy opens the long. 720 USDT
    // near 35,000 is 0.0206 BTC: 2 whole contracts of 0.01 BTC.
    expectFields(placed[1], {{"instId", "BTC-USDT-SWAP"},
                             {"tdMode", "cross"},
                             {"side", "buy"},
                             {"ordType", "market"},
                             {"posSide", "long"},
                             {"sz", "2"}});
    EXPECT_FALSE(placed[1].contains(QStringLiteral("px"))) << "a market order names no price";
    EXPECT_EQ(alertText(), QString());
    // The result: the long of 2 contracts, 0.02 BTC at 35,000 worth 700 USDT.
    ASSERT_EQ(shownRows().size(), 1) << shownRows().join('\n').toStdString();
    EXPECT_TRUE(shownRows()[0].startsWith(
        QStringLiteral("swap|BTCUSDT|%1|700.0000|35,000.0000|").arg(i18n(QStringLiteral("buy")))))
        << shownRows()[0].toStdString();

    // d. Close it from the list: one reduce-only market sell of its 2 contracts.
    clickListButton(QStringLiteral("closeAllButton"));
    settle(10);
    picture(QStringLiteral("okx_close_asked"));
    if (auto *confirm = visible<AppAlertDialog>())
        clickOn(confirm->confirmButton());
    settleUntil([&] { return okx->placements().size() == 3 || !alertText().isEmpty(); }, 200);
    settleUntil([&] { return shownRows().isEmpty(); }, 300);
    settle(30);
    picture(QStringLiteral("okx_position_closed"));
    placed = okx->placements();
    ASSERT_EQ(placed.size(), 3) << "one close per click; alert: " << alertText().toStdString();
    expectFields(placed[2], {{"instId", "BTC-USDT-SWAP"},
                             {"tdMode", "cross"},
                             {"side", "sell"},
                             {"ordType", "market"},
                             {"posSide", "long"},
                             {"sz", "2"},
                             {"reduceOnly", "true"}});
    EXPECT_TRUE(placed[2].value("reduceOnly").isBool()) << "OKX's reduceOnly is a boolean";
    EXPECT_TRUE(okx->positions.isEmpty());
    EXPECT_TRUE(shownRows().isEmpty()) << shownRows().join('\n').toStdString();
    EXPECT_EQ(alertText(), QString());
    EXPECT_EQ(okx->orderRequests(),
              (QStringList{QStringLiteral("order"), QStringLiteral("amend-order"), QStringLiteral("cancel-order"),
                           QStringLiteral("order"), QStringLiteral("order")}));
}

TEST_F(OkxSwapJourney, FromALimitOrderToAClosedPosition)
{
    fromALimitOrderToAClosedPosition();
}

// The order window from every other place that offers it: the tools bar,
// a tile's menu (for that tile's symbol), and in a tile's own chart window
// its tools bar, its menu and its quick-trade buy and sell buttons. None of
// them sends an order.
void OkxSwapJourney::everyOtherOpener()
{
    CreateOrderPage *first = nullptr;
    arriveAtOrderWindow(first);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->controller().symbol(), QStringLiteral("BTCUSDT"));
    expectOrderWindowFor(QStringLiteral("BTCUSDT"), QStringLiteral("opened_from_tools_bar"));

    // A tile's menu opens it for that tile.
    for (const QString &symbol : {QStringLiteral("ETHUSDT"), QStringLiteral("BTCUSDT")}) {
        ChartTilePanel *panel = tile(symbol);
        ASSERT_NE(panel, nullptr) << symbol.toStdString();
        chooseFromChartMenu(panel->chartView(), QStringLiteral("new_order"));
        expectOrderWindowFor(symbol, QStringLiteral("opened_from_tile_menu_") + symbol);
    }

    // The BTCUSDT tile in a window of its own.
    ChartWindowPage *page = popOut(QStringLiteral("BTCUSDT"));
    ASSERT_NE(page, nullptr) << "no chart window opened";
    settle(20);

    QToolButton *newOrder = page->toolsBar()->control(QStringLiteral("new_order"));
    ASSERT_NE(newOrder, nullptr);
    clickOn(newOrder);
    expectOrderWindowFor(QStringLiteral("BTCUSDT"), QStringLiteral("opened_from_chart_window_tools_bar"));

    chooseFromChartMenu(page->chart(), QStringLiteral("new_order"));
    expectOrderWindowFor(QStringLiteral("BTCUSDT"), QStringLiteral("opened_from_chart_window_menu"));

    // The window's quick-trade buttons open the order window; the prices they show are not sent.
    QuickTradePanel *pad = page->chart()->topBar()->panel();
    if (!pad || !pad->isVisible()) {
        chooseFromChartMenu(page->chart(), QStringLiteral("click_trading"));
        settleUntil([&] { return (pad = page->chart()->topBar()->panel()) && pad->isVisible(); }, 50);
    }
    ASSERT_TRUE(pad && pad->isVisible()) << "the chart window offers no quick trade";
    clickOn(pad->buySurface());
    expectOrderWindowFor(QStringLiteral("BTCUSDT"), QStringLiteral("opened_from_chart_window_quick_buy"));
    pad = page->chart()->topBar()->panel();
    ASSERT_NE(pad, nullptr);
    clickOn(pad->sellSurface());
    expectOrderWindowFor(QStringLiteral("BTCUSDT"), QStringLiteral("opened_from_chart_window_quick_sell"));

    EXPECT_TRUE(okx->orderRequests().isEmpty()) << okx->orderRequests().join(',').toStdString();
    EXPECT_EQ(alertText(), QString());
}

TEST_F(OkxSwapJourney, EveryOtherPlaceOpensTheOrderWindow)
{
    everyOtherOpener();
}

// The held long's stop order, dragged on the chart above the mark price where
// it would close the position at once: refused before any request, the
// stop stays as it was on OKX and on the chart, and the alert says why.
TEST_F(OkxSwapJourney, AStopDraggedPastTheMarkIsRefusedBeforeAnyRequest)
{
    okx->positions = QJsonArray{heldLong()};
    // OKX's pending stop-loss of the whole long, as orders-algo-pending lists it.
    okx->algoOrders = QJsonArray{QJsonObject{{"instType", "SWAP"},
                                             {"instId", "BTC-USDT-SWAP"},
                                             {"algoId", "681096944655273984"},
                                             {"algoClOrdId", "protect1"},
                                             {"ordType", "conditional"},
                                             {"side", "sell"},
                                             {"posSide", "net"},
                                             {"tdMode", "cross"},
                                             {"sz", "2"},
                                             {"closeFraction", ""},
                                             {"reduceOnly", "true"},
                                             {"slTriggerPx", "34950"},
                                             {"slOrdPx", "-1"},
                                             {"slTriggerPxType", "mark"},
                                             {"tpTriggerPx", ""},
                                             {"tpOrdPx", ""},
                                             {"state", "live"},
                                             {"lever", "5"},
                                             {"last", "34980"},
                                             {"cTime", "1700000000000"},
                                             {"uTime", "1700000000000"}}};
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    expectOrderWindowFor(QStringLiteral("BTCUSDT"), QStringLiteral("order_window"));

    // Order lines on for the tile until the stop's line shows.
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->chartView(), QPoint(btc->chartView()->width() / 2, btc->chartView()->height() - 40));
    pressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // The position's stop-loss and the stop order behind it share the level:
    // the label on top is the one a hand takes.
    const auto stopLine = [&]() -> QWidget * {
        for (QWidget *label : lineLabels(btc)) {
            if (labelPrice(label->accessibleName()) != 34950)
                continue;
            QWidget *overlay = label->parentWidget();
            QWidget *onTop = overlay->childAt(label->geometry().center());
            while (onTop && onTop->parentWidget() != overlay)
                onTop = onTop->parentWidget();
            return onTop ? onTop : label;
        }
        return nullptr;
    };
    QWidget *label = nullptr;
    settleUntil([&] { return (label = stopLine()) != nullptr; }, 200);
    picture(QStringLiteral("stop_line"));
    ASSERT_NE(label, nullptr) << "no line for the stop: " << lineTexts(btc).join(" / ").toStdString();
    const QString lineBefore = label->accessibleName();
    const QStringList sentBefore = okx->orderRequests();

    // Up by its handle, in small steps, until the line reads above the mark.
    const QPoint handle = dragHandleOf(label);
    ASSERT_FALSE(handle.isNull()) << "the label has no drag handle";
    QWidget *top = mainWindow;
    const QPoint from = label->mapTo(top, handle);
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    QPointer<QWidget> dragged(label);
    QPoint at = from;
    for (int step = 0; step < 60 && dragged && labelPrice(dragged->accessibleName()) <= 35010; ++step) {
        at += QPoint(0, -4);
        QTest::mouseMove(top->windowHandle(), at);
    }
    const double draggedTo = dragged ? labelPrice(dragged->accessibleName()) : 0;
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    settleUntil([&] { return !alertText().isEmpty(); }, 150);
    settle(30);
    picture(QStringLiteral("stop_move_refused"));

    EXPECT_GT(draggedTo, 34980) << "the line never passed the mark";
    EXPECT_EQ(okx->orderRequests(), sentBefore) << "a request went out for a refused move";
    ASSERT_EQ(okx->algoOrders.size(), 1);
    EXPECT_EQ(okx->algoOrders[0].toObject().value("slTriggerPx").toString(), QStringLiteral("34950"));
    const QString alert = alertText();
    const QString refusal = i18n(QStringLiteral("trade_line_move_would_trigger_at_once"),
                                 {{QStringLiteral("price"), QString()},
                                  {QStringLiteral("reference"), QStringLiteral("34980")}})
                                .trimmed();
    EXPECT_TRUE(alert.contains(refusal)) << alert.toStdString() << " lacks " << refusal.toStdString();

    // Once the alert closes the stop's line is back where it was, beside the position's.
    dismissAlert();
    const auto linesAt = [&](double price) {
        QStringList texts;
        for (const QString &text : lineTexts(btc))
            if (labelPrice(text) == price)
                texts << text;
        return texts;
    };
    settleUntil([&] { return linesAt(34950).size() == 2; }, 200);
    picture(QStringLiteral("stop_line_kept"));
    EXPECT_EQ(linesAt(34950), (QStringList{lineBefore, lineBefore})) << lineTexts(btc).join(" / ").toStdString();
    EXPECT_EQ(lineTexts(btc).size(), 3) << "a line stays where the refused move left it: "
                                        << lineTexts(btc).join(" / ").toStdString();
    EXPECT_EQ(okx->orderRequests(), sentBefore);
}

class OkxSwapJourneyInChinese : public OkxSwapJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(OkxSwapJourneyInChinese, ALimitOrderFromTheToolbarReachesOkx)
{
    aLimitOrderFromTheToolbar();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

TEST_F(OkxSwapJourneyInChinese, FromALimitOrderToAClosedPosition)
{
    fromALimitOrderToAClosedPosition();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

TEST_F(OkxSwapJourneyInChinese, EveryOtherPlaceOpensTheOrderWindow)
{
    everyOtherOpener();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
