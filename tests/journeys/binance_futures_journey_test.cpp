// Journey 1: a Binance futures trader from start-up to a closed position,
// through the real main window against the harness.

#include "core/exchange_kit/decimal_step.h"
#include "core/storage/config_service.h"
#include "tests/journeys/binance_exchange.h"
#include "tests/journeys/trader_journey.h"
#include "tests/support/debug_capture.h"
#include "tests/ui/kit/ui_events.h"
#include "ui/kit/app_switch.h"
#include "ui/kit/dialog_loading.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/chart_window/chart_window_page.h"
#include "ui/pages/depth_window/depth_window_page.h"
#include "ui/pages/home/data_list/inline_tp_sl_cell.h"
#include "ui/pages/main/app_bar_widgets.h"
#include "ui/pages/main/footer_widgets.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

namespace {

using namespace journey;

const QString kApiKey = QStringLiteral("vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A");
const QString kApiSecret = QStringLiteral("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j");

class BinanceFuturesJourney : public TraderJourney {
protected:
    void fromStartToAClosedPosition();
    void arriveAtOrderWindow(CreateOrderPage *&order);
    void chartAndDepthWindows();

    QString journeyName() const override { return QStringLiteral("binance_futures"); }
    void SetUp() override
    {
        TraderJourney::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")),
                                                           ws(QStringLiteral("Binance")), clock->nowMs());
    }
    std::unique_ptr<BinanceFuturesExchange> binance;
    // Every diagnostic line of the journey, to be read for secrets.
    DebugCapture debugLines;

    // No secret of the trader in any diagnostic line or in any file the
    // application wrote: the API secret, the password and the session token.
    void expectNoSecretInClear()
    {
        const QList<QByteArray> secrets = {kApiSecret.toUtf8(), QByteArrayLiteral("secret-pw"),
                                           QByteArrayLiteral("tok-1")};
        for (const QString &line : debugLines.lines())
            EXPECT_FALSE(line.contains(kApiKey)) << "the API key in the log: " << line.toStdString();
        for (const QString &line : debugLines.lines()) {
            for (const QByteArray &secret : secrets)
                EXPECT_FALSE(line.toUtf8().contains(secret)) << "a secret in the log: " << line.toStdString();
            EXPECT_FALSE(line.contains(QLatin1String("signature="))) << line.toStdString();
        }
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            for (const QByteArray &secret : secrets)
                EXPECT_FALSE(content.contains(secret)) << "a secret in clear in " << file.fileName().toStdString();
        }
    }
};

// Start-up, sign-in and the account's key check, ending in the order window
// that Ctrl+N opens on the BTCUSDT tile.
void BinanceFuturesJourney::arriveAtOrderWindow(CreateOrderPage *&order)
{
    order = nullptr;
    vendor.route("POST", QStringLiteral("/api/auth/login"),
                 ScriptedHttpReply::json(R"({"code":0,"data":{"accessToken":"tok-1","email":"trader@mail.io"}})"));
    vendor.route("GET", QStringLiteral("/api/user/info"),
                 ScriptedHttpReply::json(R"({"code":0,"data":{"email":"trader@mail.io"}})"));
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    settle(20);
    picture(QStringLiteral("started"));

    // The trader picks the BTCUSDT tile; signed out, the order window's key
    // (Ctrl+N here, ⌘N on macOS) asks for a sign-in first.
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
    pressKey(Qt::Key_N, Qt::ControlModifier);
    auto *login = visible<LoginDialog>();
    ASSERT_NE(login, nullptr) << "Ctrl+N said nothing while signed out";
    picture(QStringLiteral("sign_in_asked"));
    fillSignIn(login);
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
    fillAccountForm(add, kApiKey, kApiSecret);
    if (HasFatalFailure())
        return;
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
    settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
    ASSERT_NE(order, nullptr) << "the order window did not open";
    EXPECT_EQ(order->controller().symbol(), QStringLiteral("BTCUSDT"));
    settle(20);
    picture(QStringLiteral("order_window"));
}

// The whole path; the texts it reads are the screen's in either language.
void BinanceFuturesJourney::fromStartToAClosedPosition()
{
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);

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

    // The symbol's rules are checked before sending: each refusal names the
    // rule's limit, and nothing reaches the exchange.
    struct RuleCase {
        const char *price;
        const char *quantity;
        const char *limit; // the limit the message must show
        const char *step;
    };
    for (const RuleCase &rule :
         {RuleCase{"34950.05", "0.01", "0.1", "off_tick"}, RuleCase{"34950", "0.0105", "0.001", "off_step"},
          RuleCase{"34950", "1001", "1000", "above_max_quantity"},
          RuleCase{"34950", "0.002", "100", "below_min_notional"}}) {
        typeInto(order, QStringLiteral("priceInput"), QString::fromLatin1(rule.price));
        typeInto(order, QStringLiteral("quantityInput"), QString::fromLatin1(rule.quantity));
        clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
        settleUntil([&] { return !alertText().isEmpty(); }, 50);
        picture(QStringLiteral("refused_") + QLatin1String(rule.step));
        EXPECT_TRUE(alertText().contains(QLatin1String(rule.limit))) << rule.step << ": " << alertText().toStdString();
        dismissAlert();
    }
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty());
    EXPECT_TRUE(binance->restOrderCalls().isEmpty());

    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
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
    clickListButton(QStringLiteral("cancelOrderButton"));
    settleUntil(
        [&] {
            return !binance->orderCalls(QStringLiteral("order.cancel")).isEmpty()
                   || !binance->restOrderCalls().isEmpty();
        },
        100);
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
    EXPECT_TRUE(shownRows()[0].startsWith(QStringLiteral("main|BTCUSDT|%1|").arg(i18n(QStringLiteral("buy")))))
        << shownRows()[0].toStdString();
    EXPECT_EQ(shownSubTabColumns(), 0) << "the open orders' sub-tabs still show under the positions";

    // On a 1280×800 screen the totals under the list and the footer's time
    // zone still read whole; a value that must give way keeps it as its tooltip.
    mainWindow->resize(1280, 800);
    settle(20);
    picture(QStringLiteral("position_1280x800"));
    for (const char *total : {"account_balance", "unrealized_pnl", "total_position_size", "total_margin"}) {
        SCOPED_TRACE(total);
        auto *name = lists()->findChild<TextWidget *>(QLatin1String(total) + QStringLiteral("_label"));
        auto *value = lists()->findChild<TextWidget *>(QLatin1String(total) + QStringLiteral("_value"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(name->isVisible());
        EXPECT_FALSE(name->isElided()) << name->width() << " < " << name->sizeHint().width();
        EXPECT_FALSE(value->isElided()) << value->text().toStdString();
    }
    auto *zone = mainWindow->footer()->findChild<SelectWidget *>(QStringLiteral("timeZoneSelect"));
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(zone->valueText(), nullptr);
    EXPECT_FALSE(zone->valueText()->isElided()) << zone->displayText().toStdString();
    EXPECT_TRUE(zone->toolTip().startsWith(zone->displayText().section(QLatin1Char(' '), 0, 0)))
        << zone->toolTip().toStdString();
    mainWindow->resize(1440, 900);
    settle(20);

    clickListButton(QStringLiteral("closeAllButton"));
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
    expectNoSecretInClear();
}

TEST_F(BinanceFuturesJourney, FromStartToAClosedPosition)
{
    fromStartToAClosedPosition();
}

// A trade line's label in a window (its text is its accessible name).
QWidget *lineLabelIn(QWidget *root, const std::function<bool(const QString &)> &matches)
{
    for (QWidget *overlay : root->findChildren<QWidget *>(QStringLiteral("trade-line-label-overlay")))
        for (QWidget *child : overlay->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->accessibleName().isEmpty() && matches(child->accessibleName()))
                return child;
    return nullptr;
}
QStringList lineTextsIn(QWidget *root)
{
    QStringList texts;
    lineLabelIn(root, [&](const QString &text) {
        texts << text;
        return false;
    });
    return texts;
}

// A popped-out chart window: the resting order's line dragged on it lands on
// the tick and amends the order once; with the home turned to spot, the
// window's depth button opens the futures book, which streams on Binance's
// futures market socket.
void BinanceFuturesJourney::chartAndDepthWindows()
{
    binance->addLimitOrder(QStringLiteral("BUY"), QStringLiteral("34950"), QStringLiteral("0.01"));
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    auto *orderBar = order->window()->findChild<WindowTitleBar *>();
    ASSERT_NE(orderBar, nullptr);
    clickOn(orderBar->closeButton());
    settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);

    // The BTCUSDT tile pops out into a chart window of its own.
    ChartWindowPage *page = popOut(QStringLiteral("BTCUSDT"));
    ASSERT_NE(page, nullptr) << "no chart window opened";
    QWidget *window = page->window();
    ASSERT_NE(window, mainWindow.data());
    auto *chart = page->findChild<LumtraChartWidget *>();
    ASSERT_NE(chart, nullptr);

    // Order lines on (Ctrl+Shift+O on the chart) until the order's line shows.
    const auto orderLine = [&] {
        return lineLabelIn(window, [](const QString &text) { return labelPrice(text) == 34950; });
    };
    settle(30);
    if (!orderLine()) {
        clickOn(chart, QPoint(chart->width() / 3, chart->height() - 60));
        pressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    }
    QWidget *label = nullptr;
    settleUntil([&] { return (label = orderLine()) != nullptr; }, 200);
    picture(QStringLiteral("chart_window_order_line"));
    ASSERT_NE(label, nullptr) << "no order line: " << lineTextsIn(window).join(" / ").toStdString();

    // Dragged down by its handle, found as a hand finds it: where the cursor changes.
    QPoint handle;
    for (int x = 2; x < label->width() && handle.isNull(); x += 3) {
        QTest::mouseMove(window->windowHandle(), label->mapTo(window, QPoint(x, label->height() / 2)));
        if (label->cursor().shape() == Qt::SizeVerCursor)
            handle = QPoint(x, label->height() / 2);
    }
    ASSERT_FALSE(handle.isNull()) << "the label has no drag handle";
    // The label holds the pointer while it is pressed, as the window system has it.
    const QPoint from = label->mapToGlobal(handle);
    ui_events::atGlobal(label, QEvent::MouseButtonPress, from);
    for (int dy = 3; dy <= 27; dy += 3)
        ui_events::atGlobal(label, QEvent::MouseMove, from + QPoint(0, dy));
    ui_events::atGlobal(label, QEvent::MouseButtonRelease, from + QPoint(0, 27));

    // One amendment on Binance's order socket, its price on the 0.10 tick.
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.modify")).isEmpty(); }, 200);
    settle(30);
    picture(QStringLiteral("order_line_dragged"));
    const QList<QJsonObject> amended = binance->orderCalls(QStringLiteral("order.modify"));
    ASSERT_EQ(amended.size(), 1) << alertText().toStdString();
    const QString sent = amended[0].value("price").toVariant().toString();
    const double sentPrice = sent.toDouble();
    EXPECT_LT(sentPrice, 34950) << "dragged down, the price falls";
    EXPECT_GT(sentPrice, 34000);
    EXPECT_EQ(DecimalStep::nearest(sentPrice, 0.1), sentPrice) << sent.toStdString();
    EXPECT_LE(sent.section(QLatin1Char('.'), 1).size(), 1) << "off the 0.1 tick: " << sent.toStdString();
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty()) << "a drag placed an order";
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.cancel")).isEmpty()) << "a drag cancelled the order";
    EXPECT_EQ(alertText(), QString());
    // The line shows the price sent.
    const auto movedLine = [&] {
        return lineLabelIn(window, [&](const QString &text) { return labelPrice(text) == sentPrice; });
    };
    settleUntil([&] { return movedLine() != nullptr; }, 100);
    EXPECT_NE(movedLine(), nullptr) << lineTextsIn(window).join(" / ").toStdString();

    // The home turns to spot (the left side of the app bar's switch); the
    // window keeps its futures chart.
    auto *appBar = mainWindow->findChild<AppBarWidgets *>();
    ASSERT_NE(appBar, nullptr);
    AppSwitch *market = appBar->marketSwitch();
    clickOn(market, QPoint(market->width() / 4, market->height() / 2));
    settleUntil([&] { return ConfigService::to().marketMode() == QLatin1String("Spot"); }, 100);
    ASSERT_EQ(ConfigService::to().marketMode(), QStringLiteral("Spot"));
    settle(30);

    // Binance's futures book: its REST snapshot, then diffs after each subscription.
    rest(QStringLiteral("Binance"))
        .route("GET", QStringLiteral("/fapi/v1/depth"),
               ScriptedHttpReply::json(R"({"lastUpdateId":156,"E":1700000000000,"T":1700000000000,
                   "bids":[["34999.5","1.2"],["34999.0","0.8"],["34998.5","3"]],
                   "asks":[["35000.0","0.5"],["35000.5","2"],["35001.0","4"]]})"));
    QStringList subscribedOn;
    FakeWsServer &sockets = ws(QStringLiteral("Binance"));
    sockets.addResponder([&](const RecordedWsFrame &frame) {
        const QJsonObject json = frame.json();
        if (json.value("method").toString() != u"SUBSCRIBE"
            || !json.value("params").toArray().contains(QJsonValue("btcusdt@depth")))
            return QList<ScriptedWsFrame>();
        subscribedOn << sockets.requestedPaths().value(frame.connection - 1);
        return QList{ScriptedWsFrame::json({{"result", QJsonValue::Null}, {"id", json.value("id")}}),
                     ScriptedWsFrame::text(R"({"e":"depthUpdate","E":1700000001000,"T":1700000001000,"s":"BTCUSDT",)"
                                           R"("U":150,"u":160,"pu":149,"b":[["34999.5","0"],["34997.0","7.5"]],)"
                                           R"("a":[["35000.0","0.9"]]})")};
    });
    QWidget *depthButton = page->findChild<QWidget *>(QStringLiteral("chart-depth-button"));
    ASSERT_NE(depthButton, nullptr);
    clickOn(depthButton);
    DepthPage *depth = nullptr;
    settleUntil([&] { return (depth = visible<DepthPage>()) && depth->contentState() != 0; }, 200);
    ASSERT_NE(depth, nullptr) << "no depth window opened";
    settleUntil([&] { return !subscribedOn.isEmpty(); }, 200);
    ASSERT_FALSE(subscribedOn.isEmpty()) << "the futures book was never subscribed";
    EXPECT_EQ(subscribedOn.first(), QStringLiteral("/market/ws")) << "on Binance's futures market socket";
    const auto row = [&](const QString &name) {
        QStringList cells;
        if (QWidget *widget = depth->findChild<QWidget *>(name))
            for (QLabel *cell : widget->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                cells << cell->text();
        return cells.join(QLatin1Char('|'));
    };
    // Best bid 34999.0 once 34999.5 is gone; 34997.0 arrives; the best ask grows to 0.9.
    settleUntil([&] { return row("bidRow:0").startsWith(QStringLiteral("34999.0|")); }, 200);
    picture(QStringLiteral("depth_window_futures_while_spot"));
    // The depth window on its own (it shares its window class with the chart window's picture).
    depth->window()->grab().save(
        QStringLiteral("%1/%2_%3_depth_window.png").arg(pictureDir(), journeyName(), locale()));
    EXPECT_TRUE(row("bidRow:0").startsWith(QStringLiteral("34999.0|0.8|"))) << row("bidRow:0").toStdString();
    EXPECT_TRUE(row("bidRow:2").startsWith(QStringLiteral("34997.0|7.5|"))) << row("bidRow:2").toStdString();
    EXPECT_TRUE(row("askRow:0").startsWith(QStringLiteral("35000.0|0.9|"))) << row("askRow:0").toStdString();
    expectNoSecretInClear();
}

TEST_F(BinanceFuturesJourney, ChartAndDepthWindows)
{
    chartAndDepthWindows();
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

TEST_F(BinanceFuturesJourneyInChinese, ChartAndDepthWindows)
{
    chartAndDepthWindows();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace

// Journey 3: a move the exchange cannot amend is done as cancel-then-place;
// when the new order is refused after the cancel, the original is placed again
// and the alert says both.
TEST_F(BinanceFuturesJourney, RefusedMoveLeavesTheOriginalOrder)
{
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);

    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("LIMIT"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("BTC"));
    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("0.01"));
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !binance->orderCalls(QStringLiteral("order.place")).isEmpty(); });
    settle(50);
    ASSERT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 1);
    const QString firstClientId =
        binance->orderCalls(QStringLiteral("order.place"))[0].value("newClientOrderId").toString();

    clickOn(btc->chartView(), QPoint(btc->chartView()->width() / 2, btc->chartView()->height() - 40));
    pressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget *label = nullptr;
    settleUntil([&] { return (label = tradeLineLabel(btc, QStringLiteral("34,950"))) != nullptr; }, 50);
    ASSERT_NE(label, nullptr) << lineTexts(btc).join(',').toStdString();
    picture(QStringLiteral("before_move"));
    const QString lineBefore = label->accessibleName();

    // The amendment is not supported, so the move cancels and places; the
    // exchange refuses the new price.
    binance->refuseAmendments = true;
    binance->refuseNextPlacement = QStringLiteral("Limit price can't be higher than 34955.00.");
    binance->refuseNextPlacementCode = -4016;
    dragLabel(label, -24);
    settleUntil([&] { return binance->orderCalls(QStringLiteral("order.place")).size() >= 3; }, 150);
    settleUntil([&] { return !alertText().isEmpty(); }, 100);
    settle(30);
    picture(QStringLiteral("move_refused_original_back"));

    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.modify")).size(), 1);
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.cancel")).size() + binance->restOrderCalls().size(), 1);
    const QList<QJsonObject> placed = binance->orderCalls(QStringLiteral("order.place"));
    ASSERT_EQ(placed.size(), 3) << "the original, the refused move and the original again; never more";
    EXPECT_GT(placed[1].value("price").toString().toDouble(), 34950);
    EXPECT_EQ(placed[2].value("price").toString(), QStringLiteral("34950"));
    EXPECT_EQ(placed[2].value("quantity").toString(), QStringLiteral("0.01"));
    EXPECT_EQ(placed[2].value("side").toString(), QStringLiteral("BUY"));
    EXPECT_NE(placed[2].value("newClientOrderId").toString(), firstClientId);

    // The exchange holds the original again and the screen says both facts.
    ASSERT_EQ(binance->openOrders().size(), 1);
    EXPECT_EQ(binance->openOrders()[0].toObject().value("price").toString(), QStringLiteral("34950"));
    EXPECT_TRUE(alertText().contains(QStringLiteral("Limit price can't be higher than 34955.00")))
        << alertText().toStdString();
    EXPECT_TRUE(alertText().contains(QStringLiteral("34950"))) << alertText().toStdString();

    // Once the alert closes the chart is the trader's again: no progress
    // card left over it, the order listed, its line a limit order at its price.
    dismissAlert();
    settle(30);
    picture(QStringLiteral("restored_order_after_alert"));
    EXPECT_EQ(visible<DialogLoading>(), nullptr) << "a progress card stays over the window";
    openList(openOrders);
    settleUntil([&] { return shownRows().size() == 1; }, 100);
    picture(QStringLiteral("restored_order_listed"));
    ASSERT_EQ(shownRows().size(), 1) << shownRows().join('\n').toStdString();
    EXPECT_TRUE(shownRows()[0].contains(i18n(QStringLiteral("limit_order_label")))) << shownRows()[0].toStdString();
    // The row's price cell (the first editable price) holds the original price.
    QWidget *row = lists()->table()->rowWidget(0);
    ASSERT_NE(row, nullptr);
    const QList<InlineTpSlCell *> prices = row->findChildren<InlineTpSlCell *>();
    ASSERT_FALSE(prices.isEmpty());
    EXPECT_EQ(prices.first()->initialNumber(), std::optional<double>(34950));
    QWidget *restored = nullptr;
    settleUntil([&] { return (restored = tradeLineLabel(btc, QStringLiteral("34,950"))) != nullptr; }, 100);
    ASSERT_NE(restored, nullptr) << lineTexts(btc).join(',').toStdString();
    EXPECT_EQ(restored->accessibleName(), lineBefore) << "the restored line reads as the order it was";
    EXPECT_FALSE(restored->accessibleName().contains(QStringLiteral("Trigger")))
        << restored->accessibleName().toStdString();
}

// Left alone for a minute with a position open, the lists refresh every 10 s
// and each refresh reads the positions once: the algo-order lookup takes the
// positions that refresh read.
TEST_F(BinanceFuturesJourney, AnIdleMinuteReadsThePositionsOncePerRefresh)
{
    binance->positionAmount = 0.01;
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    settle(50);
    FakeHttpServer &server = rest(QStringLiteral("Binance"));
    const auto reads = [&](const char *path) { return server.countOf(QString::fromLatin1(path)); };
    const int positionsBefore = reads("/fapi/v3/positionRisk");
    const int refreshesBefore = reads("/fapi/v1/openOrders");
    settle(3000); // one minute on the fake clock
    picture(QStringLiteral("idle_minute"));
    const int positions = reads("/fapi/v3/positionRisk") - positionsBefore;
    const int refreshes = reads("/fapi/v1/openOrders") - refreshesBefore;
    EXPECT_GE(refreshes, 5);
    EXPECT_LE(refreshes, 7);
    EXPECT_EQ(positions, refreshes) << "positionRisk asked more than once per refresh";
    // The position's symbol is still asked for its algo orders on each refresh.
    EXPECT_GE(reads("/fapi/v1/openAlgoOrders"), refreshes);
}

// Journey 4: what the trader reads when things fail. The exchange's refusal is
// a sentence, not its JSON, and nothing shows as placed.
TEST_F(BinanceFuturesJourney, AnExchangeRefusalIsReadAsASentence)
{
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("LIMIT"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("BTC"));
    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("0.01"));
    binance->refuseNextPlacement = QStringLiteral("Margin is insufficient.");
    binance->refuseNextPlacementCode = -2019;
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !alertText().isEmpty(); }, 150);
    picture(QStringLiteral("exchange_refused"));
    EXPECT_TRUE(alertText().contains(QStringLiteral("Margin is insufficient"))) << alertText().toStdString();
    EXPECT_FALSE(alertText().contains(QLatin1Char('{'))) << alertText().toStdString();
    EXPECT_FALSE(alertText().contains(QStringLiteral("-2019"))) << alertText().toStdString();
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 1) << "a refusal is never sent again";
    dismissAlert();
    openList(openOrders);
    settle(30);
    picture(QStringLiteral("nothing_listed"));
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_TRUE(binance->openOrders().isEmpty());
}

// Offline: with the exchange unreachable the tiles say so and that they
// retry, and they fill once it answers again.
TEST_F(BinanceFuturesJourney, OfflineTilesSayWhyAndRetry)
{
    const quint16 port = QUrl(rest(QStringLiteral("Binance")).baseUrl()).port();
    rest(QStringLiteral("Binance")).stop();
    ws(QStringLiteral("Binance")).stop();
    ASSERT_NE(startApplication(), nullptr);
    ChartTilePanel *btc = nullptr;
    settleUntil([&] { return (btc = tile(QStringLiteral("BTCUSDT"))) != nullptr; });
    ASSERT_NE(btc, nullptr);
    auto *empty = btc->findChild<QLabel *>(QStringLiteral("tileEmptyView"));
    ASSERT_NE(empty, nullptr);
    settleUntil([&] { return empty->isVisible() && empty->text() != i18n(QStringLiteral("no_candlestick_data")); },
                1500);
    picture(QStringLiteral("offline"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->text().contains(QStringLiteral("Binance"))) << empty->text().toStdString();
    EXPECT_TRUE(empty->text().contains(QStringLiteral("Retrying"))) << empty->text().toStdString();

    // Back online: the next retry fills the tile.
    ASSERT_TRUE(rest(QStringLiteral("Binance")).start(port));
    settleUntil([&] { return !btc->tile()->klines().isEmpty(); }, 1500);
    picture(QStringLiteral("back_online"));
    EXPECT_FALSE(btc->tile()->klines().isEmpty());
    EXPECT_FALSE(empty->isVisible());
}

// The tiles' streams: a new interval leaves the old candle stream, and a tile
// moved into its own window comes back, streaming again, when that window closes.
TEST_F(BinanceFuturesJourney, TileStreamsFollowIntervalAndWindow)
{
    ASSERT_NE(startApplication(), nullptr);
    FakeWsServer &market = ws(QStringLiteral("Binance"));
    settleUntil([&] { return market.openConnections() > 0; });
    settle(50);
    // Every stream name the application asked for or gave up, in order.
    const auto streams = [&](const char *method) {
        QStringList names;
        for (const RecordedWsFrame &frame : market.frames())
            if (frame.json().value("method").toString() == QLatin1String(method))
                for (const QJsonValue &name : frame.json().value("params").toArray())
                    names << name.toString();
        return names;
    };
    ASSERT_TRUE(streams("SUBSCRIBE").contains(QStringLiteral("btcusdt@kline_15m")))
        << streams("SUBSCRIBE").join(',').toStdString();

    // The trader picks the tile, then 1h in the tools bar's interval menu.
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    const QPointF placeBefore = btc->tile()->position();
    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
    QWidget *bar = mainWindow->findChild<QWidget *>(QStringLiteral("homeChartToolBar"));
    ASSERT_NE(bar, nullptr);
    auto *face = bar->findChild<QToolButton *>(QStringLiteral("interval"));
    ASSERT_NE(face, nullptr);
    clickOn(face);
    AppDropdown *menu = nullptr;
    for (AppDropdown *dropdown : bar->findChildren<AppDropdown *>())
        if (dropdown->trigger() == face)
            menu = dropdown;
    ASSERT_NE(menu, nullptr);
    const QList<AppDropdownItem> items = menu->visibleItems();
    int hour = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].value.toString() == QLatin1String("1h"))
            hour = i;
    ASSERT_GE(hour, 0);
    clickOn(menu->rows().at(hour));
    settleUntil([&] { return streams("UNSUBSCRIBE").contains(QStringLiteral("btcusdt@kline_15m")); }, 200);
    picture(QStringLiteral("interval_1h"));
    EXPECT_TRUE(streams("SUBSCRIBE").contains(QStringLiteral("btcusdt@kline_1h")))
        << streams("SUBSCRIBE").join(',').toStdString();
    EXPECT_TRUE(streams("UNSUBSCRIBE").contains(QStringLiteral("btcusdt@kline_15m")))
        << "the old interval's stream stays subscribed: " << streams("UNSUBSCRIBE").join(',').toStdString();

    // Into a window of its own, and back when the window closes.
    btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    EXPECT_EQ(btc->tile()->interval, QStringLiteral("1h"));
    const int subscribedBefore = streams("SUBSCRIBE").count(QStringLiteral("btcusdt@kline_1h"));
    clickOn(btc->newWindowButton());
    QWidget *chartWindow = nullptr;
    settleUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top != mainWindow && top->isVisible() && top->width() > 400)
                    chartWindow = top;
            return chartWindow && !tile(QStringLiteral("BTCUSDT"));
        },
        200);
    ASSERT_NE(chartWindow, nullptr) << "no chart window opened";
    picture(QStringLiteral("tile_in_window"));
    EXPECT_EQ(tile(QStringLiteral("BTCUSDT")), nullptr);
    closeByItsButton(chartWindow);
    QApplication::setActiveWindow(mainWindow);
    settleUntil([&] { return tile(QStringLiteral("BTCUSDT")) != nullptr; }, 200);
    settle(30);
    picture(QStringLiteral("tile_back"));
    btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr) << "the tile did not come back when its window closed";
    EXPECT_EQ(btc->tile()->interval, QStringLiteral("1h"));
    EXPECT_EQ(btc->tile()->position(), placeBefore);
    settleUntil([&] { return !btc->tile()->klines().isEmpty(); }, 200);
    EXPECT_FALSE(btc->tile()->klines().isEmpty());
    // The last word on the tile's stream is a subscription (frames on the
    // socket are paced, so it may take its turn after the candles arrive).
    const auto lastWord = [&] {
        QString last;
        for (const RecordedWsFrame &frame : market.frames())
            if (frame.json().value("params").toArray().contains(QJsonValue(QStringLiteral("btcusdt@kline_1h"))))
                last = frame.json().value("method").toString();
        return last;
    };
    settleUntil([&] { return lastWord() == QStringLiteral("SUBSCRIBE"); }, 200);
    EXPECT_EQ(lastWord(), QStringLiteral("SUBSCRIBE")) << "the returned tile does not stream";
    EXPECT_GT(streams("SUBSCRIBE").count(QStringLiteral("btcusdt@kline_1h")), subscribedBefore - 1);
}
