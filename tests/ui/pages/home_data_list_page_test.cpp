// The home page's bottom panel offscreen: rows arrive through the real order
// service's refresh from scripted exchange services, actions run the real
// use cases over recording adapters, and every tab of both market modes is
// written as a PNG in both languages.

#include "core/shell/home_presentation_bridge_service.h"
#include "core/shell/log_service.h"
#include "core/storage/config_service.h"
#include "core/trading/data_list/home_data_list_controller.h"
#include "framework/async.h"
#include "framework/async_event.h"
#include "tests/integration/trading/use_case_fixture.h"
#include "ui/kit/app_table.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/pages/home/data_list/home_data_list_page.h"
#include "ui/pages/home/data_list/inline_tp_sl_cell.h"
#include "ui/shortcuts/command_bridge.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testing_support::waitUntil;
using namespace std::chrono_literals;

void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

QString pictureDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/home_data_list");
    QDir().mkpath(dir);
    return dir;
}

constexpr qint64 kNow = 1'700'000'000'000LL; // the fake clock's start

QVariantMap position(const char *symbol, double qty, double notional, double pnl, qint64 time, const char *side = "BUY")
{
    return row({{"platform", "Binance"},
                {"account", "Main"},
                {"symbol", symbol},
                {"side", side},
                {"positionSide", side == QLatin1String("BUY") ? "LONG" : "SHORT"},
                {"qty", qty},
                {"notional", notional},
                {"openAvgPrice", notional / qty},
                {"currentPrice", notional / qty * 1.01},
                {"closePrice", notional / qty * 0.8},
                {"unrealizedPnl", pnl},
                {"pnlRatio", pnl / 10},
                {"margin", notional / 10},
                {"marginRatio", 0.0123},
                {"leverage", 10},
                {"marginType", "cross"},
                {"isPerpetual", true},
                {"marginCoin", "USDT"},
                {"time", time},
                {"takeProfitPrice", 0},
                {"stopLossPrice", 0}});
}

QVariantMap order(const char *id, const char *symbol, const char *type, double price, double qty, qint64 time)
{
    return row({{"platform", "Binance"},
                {"account", "Main"},
                {"symbol", symbol},
                {"orderId", id},
                {"clientOrderId", id},
                {"type", type},
                {"typeLabel", "Limit order"},
                {"side", "BUY"},
                {"price", price},
                {"qty", qty},
                {"status", "NEW"},
                {"time", time},
                {"isPerpetual", true}});
}

class HomeDataListPageTest : public TradingUseCaseFixture {
protected:
    void SetUp() override
    {
        TradingUseCaseFixture::SetUp();
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->marketMode.set(QStringLiteral("Futures"));
        HomePresentationBridgeService::install();
        logs = &locator.put<LogService>(std::make_unique<LogService>());
        key = addAccount(QStringLiteral("1"), QStringLiteral("Binance"));
        QVariantMap current = cache->accounts()[0];
        current.insert(QStringLiteral("balance"), QVariantList{row({{"asset", "USDT"}, {"amount", 1250}}),
                                                               row({{"asset", "USDC"}, {"amount", 80.5}}),
                                                               row({{"asset", "BTC"}, {"amount", 0.25}})});
        cache->accounts.set({current});
        cache->current = current;
        exchange = static_cast<ScriptedExchangeService *>(
            locator.find<TradePlatformService>(QStringLiteral("Binance")));
        scriptFutures();
    }
    void TearDown() override
    {
        page.reset();
        TradingUseCaseFixture::TearDown();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }

    void scriptFutures()
    {
        exchange->answers["positions"].rows = {position("BTCUSDT", 0.3, 25800, 125.4, kNow - 60'000),
                                               position("ETHUSDT", 2, 6900, -42.8, kNow - 120'000, "SELL"),
                                               position("SOLUSDT", 40, 5600, 0, kNow - 180'000)};
        QVariantMap tp = order("lm_otsl_T_tp", "BTCUSDT", "TAKE_PROFIT_MARKET", 0, 0.1, kNow - 5'000);
        tp.insert("clientAlgoId", "lm_otsl_T_tp");
        tp.insert("side", "SELL");
        tp.insert("reduceOnly", true);
        tp.insert("stopPrice", 92000);
        QVariantMap sl = order("lm_otsl_T_sl", "BTCUSDT", "STOP_MARKET", 0, 0.1, kNow - 5'000);
        sl.insert("clientAlgoId", "lm_otsl_T_sl");
        sl.insert("side", "SELL");
        sl.insert("reduceOnly", true);
        sl.insert("stopPrice", 82000);
        QVariantMap stop = order("77", "ETHUSDT", "STOP_MARKET", 0, 1, kNow - 30'000);
        stop.insert("stopPrice", 3300.5);
        stop.insert("closePosition", true);
        stop.insert("side", "SELL");
        stop.insert("typeLabel", "Market stop loss");
        exchange->answers["openOrders"].rows = {order("lm_otsl_T_main", "BTCUSDT", "LIMIT", 85000, 0.1, kNow - 5'000),
                                                tp, sl, order("12", "ETHUSDT", "LIMIT", 3150.25, 0.5, kNow - 20'000),
                                                stop};
        exchange->answers["history"].rows = {row({{"platform", "Binance"},
                                                  {"account", "Main"},
                                                  {"symbol", "BTCUSDT"},
                                                  {"orderId", "h1"},
                                                  {"type", "LIMIT"},
                                                  {"typeLabel", "Limit"},
                                                  {"side", "BUY"},
                                                  {"price", 84000},
                                                  {"avgPrice", 83990},
                                                  {"qty", 0.05},
                                                  {"executedQty", 0.05},
                                                  {"quoteQty", 4200},
                                                  {"quoteExecutedQty", 4199.5},
                                                  {"status", "FILLED"},
                                                  {"statusLabel", "Filled"},
                                                  {"time", kNow - 3'600'000}}),
                                             row({{"platform", "Binance"},
                                                  {"account", "Main"},
                                                  {"symbol", "ETHUSDT"},
                                                  {"orderId", "h2"},
                                                  {"type", "LIMIT"},
                                                  {"typeLabel", "Limit"},
                                                  {"side", "SELL"},
                                                  {"price", 3500},
                                                  {"qty", 1},
                                                  {"executedQty", 0},
                                                  {"quoteQty", 3500},
                                                  {"status", "CANCELED"},
                                                  {"statusLabel", "Canceled"},
                                                  {"time", kNow - 7'200'000}})};
        exchange->answers["positionHistory"].rows = {row({{"platform", "Binance"},
                                                          {"account", "Main"},
                                                          {"symbol", "BTCUSDT"},
                                                          {"side", "BUY"},
                                                          {"qty", 0.2},
                                                          {"openAvgPrice", 80000},
                                                          {"closePrice", 84000},
                                                          {"unrealizedPnl", 800},
                                                          {"realizedPnl", 800},
                                                          {"margin", 1600},
                                                          {"marginCoin", "USDT"},
                                                          {"statusLabel", "Closed"},
                                                          {"openTime", kNow - 86'400'000},
                                                          {"closeTime", kNow - 3'600'000}}),
                                                     row({{"platform", "Binance"},
                                                          {"account", "Main"},
                                                          {"symbol", "ETHUSDT"},
                                                          {"side", "SELL"},
                                                          {"qty", -1.5},
                                                          {"openAvgPrice", 3300},
                                                          {"closePrice", 3400},
                                                          {"unrealizedPnl", -150},
                                                          {"realizedPnl", -150},
                                                          {"margin", 500},
                                                          {"marginCoin", "USDT"},
                                                          {"statusLabel", "Closed"},
                                                          {"openTime", kNow - 90'000'000},
                                                          {"closeTime", kNow - 4'000'000}})};
        exchange->answers["spotOpenOrders"].rows = {row({{"platform", "Binance"},
                                                         {"account", "Main"},
                                                         {"symbol", "BTCUSDT"},
                                                         {"orderId", "s1"},
                                                         {"clientOrderId", "lm_spot_tpsl_17_main"},
                                                         {"type", "LIMIT"},
                                                         {"side", "BUY"},
                                                         {"price", 80000},
                                                         {"qty", 0.01},
                                                         {"status", "NEW"},
                                                         {"time", kNow - 10'000}}),
                                                    row({{"platform", "Binance"},
                                                         {"account", "Main"},
                                                         {"symbol", "BTCUSDT"},
                                                         {"orderId", "s2"},
                                                         {"clientOrderId", "lm_spot_tpsl_17_tp"},
                                                         {"type", "LIMIT_MAKER"},
                                                         {"side", "SELL"},
                                                         {"price", 90000},
                                                         {"qty", 0.01},
                                                         {"status", "NEW"},
                                                         {"time", kNow - 10'000}}),
                                                    row({{"platform", "Binance"},
                                                         {"account", "Main"},
                                                         {"symbol", "BTCUSDT"},
                                                         {"orderId", "s3"},
                                                         {"clientOrderId", "lm_spot_tpsl_17_sl"},
                                                         {"type", "STOP_LOSS_LIMIT"},
                                                         {"side", "SELL"},
                                                         {"price", 75000},
                                                         {"stopPrice", 75500},
                                                         {"qty", 0.01},
                                                         {"status", "NEW"},
                                                         {"time", kNow - 10'000}}),
                                                    row({{"platform", "Binance"},
                                                         {"account", "Main"},
                                                         {"symbol", "ETHUSDT"},
                                                         {"orderId", "s4"},
                                                         {"type", "LIMIT"},
                                                         {"side", "SELL"},
                                                         {"price", 3600},
                                                         {"qty", 0.5},
                                                         {"executedQty", 0.1},
                                                         {"status", "PARTIALLY_FILLED"},
                                                         {"time", kNow - 40'000}})};
        exchange->answers["spotHistory"].rows = {row({{"platform", "Binance"},
                                                      {"account", "Main"},
                                                      {"symbol", "BTCUSDT"},
                                                      {"orderId", "7"},
                                                      {"type", "LIMIT"},
                                                      {"side", "BUY"},
                                                      {"price", 60000},
                                                      {"qty", 0.5},
                                                      {"executedQty", 0.5},
                                                      {"quoteExecutedQty", 30000},
                                                      {"status", "FILLED"},
                                                      {"stopLossPrice", 55000},
                                                      {"time", kNow - 500'000}})};
        exchange->answers["spotTrades"].rows = {row({{"platform", "Binance"},
                                                     {"account", "Main"},
                                                     {"symbol", "BTCUSDT"},
                                                     {"orderId", "7"},
                                                     {"fee", "-0.00012"},
                                                     {"commissionAsset", "bnb"},
                                                     {"time", kNow - 499'000}})};
    }

    HomeDataListPage &showPage(bool ready = true)
    {
        page = std::make_unique<HomeDataListPage>();
        page->resize(1440, 300);
        page->show();
        if (ready)
            ServiceLocator::instance().notifyFrameDrawn();
        settle();
        return *page;
    }

    HomeDataListController &controller() { return page->controller(); }

    void refreshSpot()
    {
        runTask(service->refresher().refreshOrdersForAccount(OrderAccount::fromAccountMap(*cache->current, key), false,
                                                             OrderRefreshOptions{}));
    }

    // Waits for the scheduled rebuilds and returns the grid's rows.
    QList<QVariantMap> shownRows()
    {
        settle();
        page->rebuildNow();
        return page->table() ? page->table()->displayedRows() : QList<QVariantMap>{};
    }

    void clickTab(int index)
    {
        QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(index).center().toPoint());
        settle();
        page->rebuildNow();
    }

    template <class T>
    T *findIn(QWidget *root, const QString &name = {})
    {
        for (T *child : root->findChildren<T *>()) {
            if ((name.isEmpty() || child->objectName() == name) && child->isVisible())
                return child;
        }
        return nullptr;
    }

    // Lets a dialog's enter transition finish (its timer runs on the fake clock, its fade on real time).
    void finishTransitions()
    {
        clock->advance(400ms);
        waitUntil([] { return false; }, 350ms);
        settle();
    }

    void savePicture(const QString &name, const char *locale)
    {
        settle();
        page->rebuildNow();
        settle();
        EXPECT_TRUE(page->grab().save(pictureDir() + QStringLiteral("/%1_%2.png").arg(name, QLatin1String(locale))));
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    LogService *logs = nullptr;
    ScriptedExchangeService *exchange = nullptr;
    QString key;
    std::unique_ptr<HomeDataListPage> page;
};

TEST_F(HomeDataListPageTest, TheReadyStepRefreshesAndTheTabsCountTheCurrentAccountsRows)
{
    showPage();
    ASSERT_TRUE(waitUntil([&] { return page->tabBar()->titles().value(0) == "Current positions(3)"; }))
        << page->tabBar()->titles().join('|').toStdString();
    // The Binance group counts once.
    EXPECT_EQ(page->tabBar()->titles().value(1), "Open orders(3)");
    EXPECT_EQ(shownRows().size(), 3);

    QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("eth"));
    EXPECT_EQ(shownRows().size(), 1);
    EXPECT_EQ(page->tabBar()->titles().value(0), "Current positions(1)");

    clickTab(1);
    EXPECT_EQ(controller().searchKeyword(), "") << "a new tab starts with an empty search field";
    EXPECT_EQ(page->searchField()->text(), "");
    EXPECT_EQ(page->tabBar()->titles().value(0), "Current positions(3)");
    const QList<QVariantMap> orders = shownRows();
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[0].value("groupedOrderCount").toInt(), 3);
    EXPECT_EQ(orders[0].value("typeLabel"), "Limit TP/SL");
    EXPECT_EQ(orders[0].value("takeProfitPrice").toDouble(), 92000);
}

TEST_F(HomeDataListPageTest, AHistoryTabClickRefreshesWithTheHeaderLoadingBar)
{
    showPage();
    ASSERT_TRUE(waitUntil([&] { return !controller().isFuturesRefreshRunning(); }));
    auto gate = std::make_shared<AsyncEvent>();
    exchange->answers["history"].gate = gate;
    clickTab(2);
    ASSERT_TRUE(controller().futuresRefreshing());
    ASSERT_NE(page->table(), nullptr);
    EXPECT_TRUE(page->table()->loadingBar() && page->table()->loadingBar()->isVisible());
    gate->set();
    ASSERT_TRUE(waitUntil([&] { return !controller().futuresRefreshing(); }));
    EXPECT_EQ(shownRows().size(), 2) << "both finished limit orders are in the market/limit sub-tab";
    page->rebuildNow();
    EXPECT_FALSE(page->table()->loadingBar() && page->table()->loadingBar()->isVisible());

    // Clicking the positions tab again does not refresh.
    clickTab(0);
    const int calls = exchange->calls.value("positions");
    clickTab(0);
    EXPECT_EQ(exchange->calls.value("positions"), calls);
}

// Cancels wait until the test lets them finish.
class GatedCancelAdapter final : public OrderPlatformAdapter {
public:
    explicit GatedCancelAdapter(EventLog log) : m_log(std::move(log)) {}
    QString platform() const override { return QStringLiteral("Binance"); }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest) override
    {
        co_return OrderResult::ok(QStringLiteral("Binance"), QVariantMap{}, QStringLiteral("1"));
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap row, TradePlatformService &) override
    {
        m_log->append(QStringLiteral("cancel:") + RowReaders::text(row.value(QStringLiteral("orderId"))));
        co_await gate.wait();
        co_return QVariantMap{{QStringLiteral("success"), true}};
    }
    AsyncEvent gate;

private:
    EventLog m_log;
};

TEST_F(HomeDataListPageTest, TwoQuickClicksOnCancelSendOneCancel)
{
    auto gated = std::make_shared<GatedCancelAdapter>(log);
    service->registerAdapter(gated, OrderMarketType::futures);
    showPage();
    clickTab(1);
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; }));
    ASSERT_EQ(shownRows()[1].value("orderId"), "12");
    auto *button = page->table()->rowWidget(1)->findChild<ButtonWidget *>(QStringLiteral("cancelOrderButton"));
    ASSERT_NE(button, nullptr);
    button->invokeTap();
    button->invokeTap();
    settle();
    EXPECT_EQ(*log, QStringList{"cancel:12"});
    page->rebuildNow();
    button = page->table()->rowWidget(1)->findChild<ButtonWidget *>(QStringLiteral("cancelOrderButton"));
    EXPECT_TRUE(button->options().loading);
    EXPECT_EQ(button->options().tooltip, "canceling_label");
    gated->gate.set();
    ASSERT_TRUE(waitUntil([&] { return log->contains("cue:close"); }));
    EXPECT_EQ(log->filter(QRegularExpression("^cancel:")).size(), 1) << log->join('|').toStdString();
    EXPECT_TRUE(controller().cancelingFuturesOrderKeys().isEmpty());
    page->rebuildNow();
    ASSERT_NE(page->table(), nullptr);
    for (QWidget *rowWidget : page->table()->rowWidgets()) {
        for (auto *b : rowWidget->findChildren<ButtonWidget *>(QStringLiteral("cancelOrderButton")))
            EXPECT_FALSE(b->options().loading);
    }
}

// The lists are rebuilt on every change of their rows (each price tick of a
// position): one arriving between the press and the release on a button
// must neither replace the button nor lose the click.
TEST_F(HomeDataListPageTest, AListChangeUnderAHeldPressKeepsTheClick)
{
    auto gated = std::make_shared<GatedCancelAdapter>(log);
    service->registerAdapter(gated, OrderMarketType::futures);
    showPage();
    clickTab(1);
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; }));
    settle();
    QPointer<ButtonWidget> button = page->table()->rowWidget(1)->findChild<ButtonWidget *>(
        QStringLiteral("cancelOrderButton"));
    ASSERT_NE(button, nullptr);
    const QPoint at = button->mapTo(page.get(), button->rect().center());
    QTest::mousePress(page->windowHandle(), Qt::LeftButton, {}, at);
    controller().updates.publish(0);
    settle();
    EXPECT_FALSE(button.isNull()) << "the pressed button was rebuilt under the press";
    QTest::mouseRelease(page->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(*log, QStringList{"cancel:12"});
    gated->gate.set();
    ASSERT_TRUE(waitUntil([&] { return log->contains("cue:close"); }));
    // The held change is shown once the press is over.
    EXPECT_TRUE(button.isNull());
}

TEST_F(HomeDataListPageTest, ACancelOnAPendingRowReachesTheRealOrder)
{
    showPage();
    clickTab(1);
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; }));
    const QVariantMap eth = shownRows()[1];
    controller().setPendingFuturesOpenOrderModify({eth, 3200, 0.5, 0, 0});
    const QList<QVariantMap> rows = shownRows();
    ASSERT_EQ(rows.size(), 2);
    ASSERT_TRUE(rows[1].value("orderId").toString().startsWith("pending_modify_")) << "the edit shows at once in place";
    EXPECT_EQ(rows[1].value("price").toDouble(), 3200);
    auto *button = page->table()->rowWidget(1)->findChild<ButtonWidget *>(QStringLiteral("cancelOrderButton"));
    ASSERT_NE(button, nullptr);
    button->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return log->contains("cue:close"); }));
    EXPECT_TRUE(log->contains("cancel:12")) << log->join('|').toStdString();
}

TEST_F(HomeDataListPageTest, PartialCloseSliderAndFieldFollowEachOther)
{
    showPage();
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 3; }));
    QVariantMap btc;
    for (const QVariantMap &r : shownRows())
        if (r.value("symbol") == "BTCUSDT")
            btc = r;
    runDetached(page->showFuturesPartialCloseDialog(btc));
    QWidget *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = findIn<QWidget>(page->window(), QStringLiteral("partialCloseDialog"))); }));
    auto *field = findIn<InputWidget>(dialog, QStringLiteral("closeQuantityField"));
    auto *slider = findIn<QuantitySliderBar>(dialog, QStringLiteral("partialCloseSlider"));
    ASSERT_TRUE(field && slider);
    EXPECT_EQ(field->text(), "0.15");
    settle();
    const double x = QuantitySliderBar::xOf(25, slider->width());
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(qRound(x), slider->height() / 2));
    settle();
    EXPECT_EQ(field->text(), "0.075");
    finishTransitions();
    for (const char *name : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QString::fromLatin1(name));
        settle();
        EXPECT_TRUE(
            page->window()->grab().save(pictureDir() + QStringLiteral("/partial_close_dialog_%1.png").arg(name)));
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("0.3"));
    settle();
    // The whole position from this dialog is a full close.
    auto *confirm = findIn<ButtonWidget>(dialog);
    for (ButtonWidget *b : dialog->findChildren<ButtonWidget *>())
        if (b->options().text == "confirm_label")
            confirm = b;
    confirm->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return !adapter("Binance").submitted.isEmpty(); }));
    EXPECT_DOUBLE_EQ(adapter("Binance").submitted.last().quantity(), 0.3);
}

TEST_F(HomeDataListPageTest, InlineTakeProfitShowsThePendingValueUntilTheRowsConfirmIt)
{
    showPage();
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 3; }));
    const QString cellName = QStringLiteral("tp_%1_BTCUSDT_LONG_BUY").arg(key);
    auto *cell = findIn<InlineTpSlCell>(page->table(), cellName);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(5, cell->height() / 2));
    settle();
    ASSERT_TRUE(cell->isEditing());
    EXPECT_EQ(cell->field()->text(), "") << "no take-profit yet";
    QTest::keyClicks(cell->field(), QStringLiteral("95000.12345"));
    QTest::keyClick(cell->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !controller().pendingFuturesPositionTpSl.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return page->editingCells() == 0; }));
    QVariantMap btc;
    for (const QVariantMap &r : shownRows())
        if (r.value("symbol") == "BTCUSDT")
            btc = r;
    EXPECT_DOUBLE_EQ(btc.value("tp").toDouble(), 95000.12345);

    // The field reopens with every digit, not the 4-decimal text.
    cell = findIn<InlineTpSlCell>(page->table(), cellName);
    ASSERT_NE(cell, nullptr);
    cell->startEditing();
    EXPECT_EQ(cell->field()->text(), "95000.12345");
    cell->cancelEditing();

    // The exchange's row shows the price: it gives way after 4 s.
    QList<QVariantMap> positions = exchange->answers["positions"].rows;
    positions[0].insert("takeProfitPrice", 95000.12345);
    service->futuresPositions.set({});
    exchange->answers["positions"].rows = positions;
    runTask(service->refresher().refreshOrdersForAccount(OrderAccount::fromAccountMap(*cache->current, key), true,
                                                         OrderRefreshOptions{}));
    clock->advance(4000ms);
    shownRows();
    settle();
    EXPECT_TRUE(controller().pendingFuturesPositionTpSl.isEmpty());
}

TEST_F(HomeDataListPageTest, PositionShortcutsActOnThePositionAsItIsWhenTheyRun)
{
    showPage();
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 3; }));
    QVariantMap eth;
    for (const QVariantMap &r : shownRows())
        if (r.value("symbol") == "ETHUSDT")
            eth = r;
    page->setFuturesPositionShortcutTarget(eth);
    // The position is closed elsewhere before the command runs.
    QList<QVariantMap> remaining = exchange->answers["positions"].rows;
    remaining.removeAt(1);
    exchange->answers["positions"].rows = remaining;
    runTask(service->refresher().refreshOrdersForAccount(OrderAccount::fromAccountMap(*cache->current, key), true,
                                                         OrderRefreshOptions{}));
    runTask(FuturesPositionShortcutBridge::execute(QStringLiteral("futures.position.close_all")));
    settle();
    EXPECT_TRUE(adapter("Binance").submitted.isEmpty()) << "nothing to close";

    // With the position still there the command closes it as it stands now.
    QVariantMap btc;
    for (const QVariantMap &r : shownRows())
        if (r.value("symbol") == "BTCUSDT")
            btc = r;
    page->setFuturesPositionShortcutTarget(btc);
    remaining[0].insert("qty", 0.25);
    exchange->answers["positions"].rows = remaining;
    runTask(service->refresher().refreshOrdersForAccount(OrderAccount::fromAccountMap(*cache->current, key), true,
                                                         OrderRefreshOptions{}));
    runTask(FuturesPositionShortcutBridge::execute(QStringLiteral("futures.position.close_all")));
    ASSERT_TRUE(waitUntil([&] { return !adapter("Binance").submitted.isEmpty(); }));
    EXPECT_DOUBLE_EQ(adapter("Binance").submitted.last().quantity(), 0.25);
}

TEST_F(HomeDataListPageTest, TheLogTabHoldsNewEntriesBackWhileScrolledAway)
{
    QList<RuntimeLogEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append(
            {kNow + i * 1000, QStringLiteral("info"), QStringLiteral("order"), QStringLiteral("entry %1").arg(i)});
    logs->runtimeLogs.set(entries);
    showPage();
    clickTab(4);
    ASSERT_NE(page->runtimeLogView(), nullptr);
    ASSERT_EQ(controller().runtimeLogEntries().size(), 200);
    EXPECT_TRUE(controller().runtimeLogEntries().first().message == "entry 199") << "newest first";
    settle();
    page->runtimeLogView()->verticalScrollBar()->setValue(200);
    settle();
    logs->runtimeLogs.mutate([](QList<RuntimeLogEntry> &list) {
        list.append({kNow + 999'000, QStringLiteral("error"), QStringLiteral("order"), QStringLiteral("late entry")});
    });
    settle();
    EXPECT_EQ(controller().runtimeLogEntries().size(), 200) << "held back while scrolled away";
    EXPECT_TRUE(controller().isRuntimeLogUpdateHeldBack());
    page->runtimeLogView()->verticalScrollBar()->setValue(0);
    settle();
    EXPECT_EQ(controller().runtimeLogEntries().size(), 201);
    EXPECT_EQ(controller().runtimeLogEntries().first().message, "late entry");
}

TEST_F(HomeDataListPageTest, InlineCellConfirmsCancelsClearsAndRefuses)
{
    auto submitted = std::make_shared<QList<double>>();
    auto cleared = std::make_shared<int>(0);
    auto errors = std::make_shared<QStringList>();
    InlineTpSlCell::Options options;
    options.displayText = "1,234.5000";
    options.hintKey = "take_profit_hint";
    options.value = 1234.5;
    options.onSubmit = [submitted](double v) -> QCoro::Task<bool> {
        submitted->append(v);
        co_return true;
    };
    options.onClear = [cleared]() -> QCoro::Task<bool> {
        ++*cleared;
        co_return true;
    };
    options.onError = [errors](const QString &m) { errors->append(m); };
    QWidget host;
    host.resize(300, 60);
    auto *cell = new InlineTpSlCell(options, &host);
    cell->setGeometry(10, 10, 120, 36);
    auto *outside = new QWidget(&host);
    outside->setGeometry(200, 10, 60, 36);
    host.show();
    settle();

    cell->startEditing();
    EXPECT_EQ(cell->field()->text(), "1234.5");
    // Tapping outside with the same price cancels without sending.
    QTest::mouseClick(outside, Qt::LeftButton);
    settle();
    EXPECT_FALSE(cell->isEditing());
    EXPECT_TRUE(submitted->isEmpty());
    // Enter with the same price sends it again.
    cell->startEditing();
    QTest::keyClick(cell->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(*submitted, QList<double>{1234.5});
    // An emptied field and a tap outside clears.
    cell->startEditing();
    cell->field()->clear();
    QTest::mouseClick(outside, Qt::LeftButton);
    settle();
    EXPECT_EQ(*cleared, 1);
    // 0 is refused with the label in the message, and the field stays open.
    cell->startEditing();
    cell->field()->setText("0");
    QTest::keyClick(cell->field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(cell->isEditing());
    EXPECT_EQ(*errors, QStringList{"Please enter a Take profit price greater than 0"});
}

TEST_F(HomeDataListPageTest, SpotOpenOrdersMergeTheirLegsAndTheBridgeSetsPendingValues)
{
    config->marketMode.set(QStringLiteral("Spot"));
    showPage();
    refreshSpot();
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 2; }));
    EXPECT_EQ(page->tabBar()->titles().value(0), "Open orders(2)");
    QVariantMap merged = shownRows()[0];
    EXPECT_EQ(merged.value("takeProfitPrice").toDouble(), 90000);
    EXPECT_EQ(merged.value("stopLossPrice").toDouble(), 75500)
        << "an SL leg's trigger price comes before its limit price";

    // A dragged chart line reaches the panel through the bridge, its row naming
    // the account in another form of the same key.
    QVariantMap dragged = exchange->answers["spotOpenOrders"].rows[0];
    dragged.insert("accountKey", "Binance:" + key);
    ServiceLocator::instance().find<HomePresentationBridgeService>()->setPendingSpotOpenOrderTpSl(dragged, std::nullopt,
                                                                                                  91000.5);
    ASSERT_FALSE(controller().pendingSpotOpenOrderTpSl.isEmpty());
    shownRows();
    auto *tpCell = findIn<InlineTpSlCell>(page->table());
    ASSERT_NE(tpCell, nullptr);
    tpCell->startEditing();
    EXPECT_EQ(tpCell->field()->text(), "91000.5");
    tpCell->cancelEditing();
}

TEST_F(HomeDataListPageTest, PicturesOfEveryTabInBothLanguages)
{
    showPage();
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 3; }));
    logs->runtimeLogs.set({{kNow, "info", "order", "Order 12 placed: BUY 0.5 ETHUSDT @ 3150.25"},
                           {kNow + 1000, "warning", "stream", "Binance user stream reconnected"},
                           {kNow + 2000, "error", "order", "Cancel failed: Unknown order sent"}});
    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        config->marketMode.set(QStringLiteral("Futures"));
        controller().resetForMarketMode(QStringLiteral("Futures"));
        savePicture("futures_positions", locale);
        {
            // The position menu and both position dialogs.
            const QVariantMap btc = shownRows().value(0);
            page->showFuturesPositionContextMenu(page->mapToGlobal(QPoint(300, 80)), btc);
            for (int i = 0; i < 5; ++i) {
                clock->advance(20ms);
                settle();
            }
            EXPECT_TRUE(page->positionContextMenuHost()->isMenuOpen());
            EXPECT_TRUE(
                page->window()->grab().save(pictureDir() + QStringLiteral("/position_menu_%1.png").arg(locale)));
            page->positionContextMenuHost()->close();
            runDetached(page->showPositionTpSlDialog(btc));
            QWidget *dialog = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] { return (dialog = findIn<QWidget>(page->window(), QStringLiteral("positionTpSlDialog"))); }));
            finishTransitions();
            EXPECT_TRUE(page->window()->grab().save(pictureDir()
                                                    + QStringLiteral("/position_tp_sl_dialog_%1.png").arg(locale)));
            DialogRoute::maybePop(dialog);
            finishTransitions();
        }
        clickTab(1);
        for (int sub = 0; sub < 3; ++sub) {
            controller().futuresOpenOrderTypeIndex.set(sub);
            savePicture(QStringLiteral("futures_open_orders_%1").arg(sub), locale);
        }
        clickTab(2);
        ASSERT_TRUE(waitUntil([&] { return !controller().futuresRefreshing(); }));
        savePicture("futures_order_history", locale);
        clickTab(3);
        ASSERT_TRUE(waitUntil([&] { return !controller().futuresRefreshing(); }));
        savePicture("futures_position_history", locale);
        clickTab(4);
        savePicture("futures_log", locale);

        config->marketMode.set(QStringLiteral("Spot"));
        controller().resetForMarketMode(QStringLiteral("Spot"));
        refreshSpot();
        const char *spotTabs[] = {"spot_open_orders", "spot_order_history", "spot_trades", "spot_assets", "spot_log"};
        for (int tab = 0; tab < 5; ++tab) {
            clickTab(tab);
            savePicture(QString::fromLatin1(spotTabs[tab]), locale);
        }
        // Empty states.
        cache->current.reset();
        clickTab(0);
        savePicture("spot_open_orders_empty", locale);
        cache->current = cache->accounts()[0];
    }
}

} // namespace
