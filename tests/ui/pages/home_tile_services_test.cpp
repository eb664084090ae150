#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "framework/async.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/pages/home_page_harness.h"
#include "tests/ui/pages/resource_test_support.h"
#include "tests/ui/windowing/window_test_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/chart_window/chart_context_menus.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_context_menu_service.h"
#include "ui/pages/home/chart_space_key_guard.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/windowing_startup.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

using namespace home_test;
using namespace std::chrono_literals;
using resource_test::FakeBlueprintRoot;
using resource_test::RecordingWindows;

// Every text shown inside a widget, translated as the user reads it.
QStringList shownTexts(const QWidget *root)
{
    QStringList texts;
    for (const TextWidget *text : root->findChildren<TextWidget *>())
        texts << text->displayText();
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// ---- Space key guard -------------------------------------------------------------

// Records the keys that reach it.
class KeySink : public QWidget {
public:
    KeySink() { setFocusPolicy(Qt::NoFocus); }
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

struct GuardedChart {
    GuardedChart()
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        sink = new KeySink;
        sink->setMinimumSize(200, 100);
        column->addWidget(sink);
        button = new QPushButton(QStringLiteral("Buy"));
        column->addWidget(button);
        field = new QLineEdit;
        column->addWidget(field);
        guard = std::make_unique<ChartSpaceKeyGuard>(content);
        guard->resize(300, 240);
        guard->show();
        guard->activateWindow();
        QApplication::setActiveWindow(guard.get());
        settle();
    }
    std::unique_ptr<ChartSpaceKeyGuard> guard;
    KeySink *sink = nullptr;
    QPushButton *button = nullptr;
    QLineEdit *field = nullptr;
};

TEST(ChartSpaceKeyGuardTest, APressInsideTakesTheFocusAndSpaceNeitherClicksAButtonNorLeaks)
{
    GuardedChart chart;
    chart.field->setFocus();
    ASSERT_TRUE(chart.guard->holdsFocus());
    // A press while the focus already is inside leaves it where it is.
    ui_events::press(chart.sink, QPoint(10, 10));
    EXPECT_EQ(chart.guard->window()->focusWidget(), chart.field);

    chart.field->clearFocus();
    ASSERT_FALSE(chart.guard->holdsFocus());
    ui_events::press(chart.sink, QPoint(10, 10));
    EXPECT_TRUE(chart.guard->holdsFocus());

    int clicks = 0;
    QObject::connect(chart.button, &QPushButton::clicked, [&] { ++clicks; });
    chart.button->setFocus();
    QTest::keyClick(chart.button, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);
    // Other keys go on as before, and a text field still takes spaces.
    QTest::keyClick(chart.sink, Qt::Key_A);
    QTest::keyClick(chart.sink, Qt::Key_Space);
    EXPECT_EQ(chart.sink->keys, QList<int>{Qt::Key_A});
    chart.field->setFocus();
    QTest::keyClicks(chart.field, QStringLiteral("1 5"));
    EXPECT_EQ(chart.field->text(), QStringLiteral("1 5"));
}

TEST(ChartSpaceKeyGuardTest, WidgetsAddedLaterAreGuardedToo)
{
    GuardedChart chart;
    auto *late = new QPushButton(QStringLiteral("Sell"), chart.sink);
    late->show();
    int clicks = 0;
    QObject::connect(late, &QPushButton::clicked, [&] { ++clicks; });
    late->setFocus();
    QTest::keyClick(late, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);
    QTest::keyClick(late, Qt::Key_Return); // not a key the guard holds back
    QTest::mouseClick(late, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// ---- Mounts shown on a tile --------------------------------------------------------

TEST(BlueprintTileMountTest, TheTileShowsTheAccountsMountOnItsSymbolAndMarketRunningFirst)
{
    using Status = BlueprintTradeMountStatus;
    const QString mine = QStringLiteral("Binance:id:7");
    auto mount = [&](const char *id, const char *symbol, const char *market, Status status, qint64 updated,
                     QString account) {
        BlueprintTradeMount m = resource_test::mount(QString::fromLatin1(id), account, status, updated);
        m.symbol = QString::fromLatin1(symbol);
        m.marketType = resolveBlueprintTradeMountMarketType(QString::fromLatin1(market));
        return m;
    };
    struct Case {
        const char *name;
        QList<BlueprintTradeMount> mounts;
        std::optional<QString> shown;
    };
    const QList<Case> cases{
        {"none", {}, std::nullopt},
        {"symbol written apart", {mount("a", "BTC-USDT", "spot", Status::stopped, 1, mine)}, QStringLiteral("a")},
        {"other market", {mount("a", "BTCUSDT", "futures", Status::running, 1, mine)}, std::nullopt},
        {"other symbol", {mount("a", "ETHUSDT", "spot", Status::running, 1, mine)}, std::nullopt},
        {"other account",
         {mount("a", "BTCUSDT", "spot", Status::running, 1, QStringLiteral("Binance:id:8"))},
         std::nullopt},
        {"without account belongs to the current one",
         {mount("a", "BTCUSDT", "spot", Status::paused, 1, {})},
         QStringLiteral("a")},
        {"running before a newer stopped one",
         {mount("old", "BTCUSDT", "spot", Status::stopped, 9, mine),
          mount("run", "BTCUSDT", "spot", Status::running, 1, mine)},
         QStringLiteral("run")},
        {"the latest of the same status",
         {mount("b", "BTCUSDT", "spot", Status::paused, 5, mine),
          mount("c", "BTCUSDT", "spot", Status::paused, 8, mine)},
         QStringLiteral("c")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = BlueprintTileMount::mountFor(c.mounts, QStringLiteral("BTCUSDT"), QStringLiteral("Spot"),
                                                        mine);
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.shown);
    }
}

// ---- The tile on the real page -----------------------------------------------------

class HomeTileServicesTest : public HomePageHarness {
protected:
    void SetUp() override
    {
        HomePageHarness::SetUp();
        config->chartSymbols.set({QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT")});
    }
    void TearDown() override
    {
        page.reset();
        auto &locator = ServiceLocator::instance();
        locator.remove<BlueprintResourceController>(QString(), true);
        locator.remove<BlueprintResourceWindows>(QString(), true);
        locator.remove<AppWindowManagerService>(QString(), true);
        HomePageHarness::TearDown();
    }

    // The page with its two tiles loaded and arranged.
    HomePage &showPage()
    {
        HomePageHarness::showPage();
        clock->advance(400ms);
        settle();
        return *page;
    }

    // The open tile of a symbol (changing a tile's interval replaces the tile).
    ChartTile tile(const char *symbol) const
    {
        for (const ChartTile &open : controller->chartWindows())
            if (open->symbol == QLatin1String(symbol))
                return open;
        return nullptr;
    }
    ChartTilePanel &panel(const char *symbol) const
    {
        return *chart().board()->panelOf(HomeController::chartWindowKey(*tile(symbol)));
    }

    // Right-clicks the tile's chart and waits for its menu.
    ContextMenuHost &openMenu(const char *symbol)
    {
        LumtraChartWidget *view = panel(symbol).chartView();
        EXPECT_NE(view, nullptr);
        ui_events::press(view, QPoint(120, 120), Qt::RightButton);
        ui_events::release(view, QPoint(120, 120), Qt::RightButton);
        ContextMenuHost &host = *chart().menuHost();
        EXPECT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return host.isMenuOpen();
        }));
        settle();
        return host;
    }

    AppWindowManagerService &putWindowManager()
    {
        auto &manager = ServiceLocator::instance().put<AppWindowManagerService>(
            std::make_unique<AppWindowManagerService>(bus, factory, platform));
        manager.syncPlatformViews(platform->views());
        return manager;
    }

    QList<AppWindowEntry> windowsOf(AppWindowSceneType scene) const
    {
        QList<AppWindowEntry> found;
        for (const AppWindowEntry &entry : ServiceLocator::instance().find<AppWindowManagerService>()->windows())
            if (entry.scene() == scene)
                found << entry;
        return found;
    }

    // Drags a blueprint payload over the tile's chart area and drops it there.
    void dropBlueprint(ChartTilePanel &target, const QString &blueprintId, bool &hintShownWhileHovering,
                       const std::function<void()> &whileHovering = {})
    {
        BlueprintTradeMountDropTarget *drop = target.dropTarget();
        QMimeData data;
        BlueprintTradeMountDragPayload{blueprintId}.writeTo(data);
        const QPoint at = drop->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &enter);
        hintShownWhileHovering = drop->isHintShown();
        if (whileHovering)
            whileHovering();
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &dropEvent);
        settle();
    }

    AppWindowCommandBus bus;
    AppWindowSceneFactory factory;
    std::shared_ptr<window_testing::FakePlatform> platform = std::make_shared<window_testing::FakePlatform>();
};

// A live tick sets the price and then the candles: the chart has both when
// the candles are in, and a price that changes alone reaches it too.
TEST_F(HomeTileServicesTest, TheChartShowsATicksPriceWithItsCandleAndAPriceAlone)
{
    showPage();
    const ChartTile btc = tile("BTCUSDT");
    LumtraChartWidget *view = panel("BTCUSDT").chartView();
    ASSERT_NE(view, nullptr);
    KLineEntity last = btc->klines().last();
    last.close = last.low;
    btc->lastPrice.set(last.close);
    btc->klines.mutate([&](QList<KLineEntity> &klines) { klines.last() = last; });
    EXPECT_EQ(view->config().currentPrice, last.low);
    EXPECT_EQ(view->config().candles->bars().last().close, last.low);

    btc->lastPrice.set(last.high);
    settle();
    EXPECT_EQ(view->config().currentPrice, last.high);
}

// A live tick hands the chart its new values alone: the quick-trade pad's
// prices, the legend's values and the whole picture are those a new
// configuration of the tile then shows, for a tick inside the visible price
// range (which repaints no part of the chart whole) and for one that moves it.
TEST_F(HomeTileServicesTest, ALiveTickShowsWhatTheTilesWholeConfigurationShows)
{
    struct Case {
        const char *name;
        // The newest candle after the tick, from the one before it and the visible range.
        std::function<KLineEntity(KLineEntity, const ChartBounds &)> change;
        bool keepsRange;
    };
    const auto cents = [](double price) { return std::round(price * 100) / 100; };
    const Case cases[] = {
        {"a trade inside the candle's range",
         [&](KLineEntity bar, const ChartBounds &) {
             bar.close = cents((bar.high + bar.low) / 2) + 0.01;
             return bar;
         },
         true},
        {"a new high above the visible range",
         [&](KLineEntity bar, const ChartBounds &range) {
             bar.high = cents(range.max + (range.max - range.min) / 2);
             bar.close = bar.high;
             return bar;
         },
         false},
    };
    showPage();
    const ChartTile btc = tile("BTCUSDT");
    btc->quickTradeEnabled.set(true);
    settle();
    ChartTilePanel &shown = panel("BTCUSDT");
    LumtraChartWidget *view = shown.chartView();
    ASSERT_NE(view, nullptr);
    const auto *pad = view->findChild<QuickTradePanel *>();
    ASSERT_NE(pad, nullptr);
    int configurations = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString buyBefore = pad->buyParts().prefix + pad->buyParts().lastDigits;
        const QStringList legendBefore = view->topBar()->texts();
        const int whole = view->wholeContentRenders();

        const KLineEntity last = c.change(btc->klines().last(), view->mapper()->getVisiblePriceBounds());
        btc->lastTakerBuyPrice.set(last.close + 1.25);
        btc->lastTakerSellPrice.set(last.close - 1.25);
        btc->lastPrice.set(last.close);
        btc->klines.mutate([&](QList<KLineEntity> &klines) { klines.last() = last; });
        settle();
        const QString buyTicked = pad->buyParts().prefix + pad->buyParts().lastDigits;
        const QString sellTicked = pad->sellParts().prefix + pad->sellParts().lastDigits;
        const QStringList legendTicked = view->topBar()->texts();
        const QImage ticked = shown.grab().toImage();
        EXPECT_NE(buyTicked, buyBefore);
        EXPECT_NE(legendTicked, legendBefore);
        EXPECT_EQ(view->config().currentPrice, last.close);
        if (c.keepsRange)
            EXPECT_EQ(view->wholeContentRenders(), whole) << "the tick repaints part of the chart";

        // Any other change of the tile hands the chart its whole configuration.
        btc->historyFailure.set(QStringLiteral("stale %1").arg(++configurations));
        settle();
        EXPECT_EQ(pad->buyParts().prefix + pad->buyParts().lastDigits, buyTicked);
        EXPECT_EQ(pad->sellParts().prefix + pad->sellParts().lastDigits, sellTicked);
        EXPECT_EQ(view->topBar()->texts(), legendTicked);
        EXPECT_EQ(shown.grab().toImage(), ticked);
    }
}

// Ticks from the exchange's socket, merged into the tile by the stream
// service, each paint the chart once: one pass paints all a tick changed
// (the legend's new close among it), and nothing is left for a later turn.
// What the ticks leave shown is what a whole repaint shows.
TEST_F(HomeTileServicesTest, AStreamedTickPaintsTheChartOnceAsAWholeRepaintWould)
{
    showPage();
    const ChartTile btc = tile("BTCUSDT");
    controller->setActiveChartWindowKey(HomeController::chartWindowKey(*btc));
    settle();
    ChartTilePanel &shown = panel("BTCUSDT");
    LumtraChartWidget *view = shown.chartView();
    ASSERT_NE(view, nullptr);
    auto *legend = view->findChild<QWidget *>(QStringLiteral("chart-legend"));
    ASSERT_NE(legend, nullptr);
    const KLineEntity newest = btc->klines().last();
    const int whole = view->wholeContentRenders();
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        KLineEntity bar = newest;
        bar.close = std::round((newest.low + (newest.high - newest.low) * i / 8) * 100) / 100;
        PaintCounter paints({view, legend});
        streams->handleKlineMessage(binanceCandleFrame(bar, btc->interval));
        clock->advance(100ms); // past the coalescing and the tile's turn
        settle();
        ASSERT_DOUBLE_EQ(btc->klines().last().close, bar.close) << "the frame never reached the tile";
        EXPECT_EQ(paints.painted.join(u' ').toStdString(), "lumtra-chart chart-legend");
    }
    EXPECT_EQ(view->wholeContentRenders(), whole) << "the ticks repaint part of the chart";

    const QImage ticked = shown.grab().toImage();
    btc->drawingController->notifyListeners(); // all of the chart painted anew
    settle();
    EXPECT_EQ(view->wholeContentRenders(), whole + 1);
    EXPECT_EQ(shown.grab().toImage(), ticked);
}

// The chart stands on the tile's plain fill and paints it itself: the tile
// looks as with a see-through chart, and a live tick paints none of the
// tile's layers beneath the chart. A maximised tile's chart reaches the
// tile's bottom border, which shows through.
TEST_F(HomeTileServicesTest, TheChartPaintsTheTilesFillBeneathItSoATickPaintsNoLayerUnderIt)
{
    showPage();
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximised" : "in the grid");
        ChartTilePanel &shown = panel("BTCUSDT");
        LumtraChartWidget *view = shown.chartView();
        ASSERT_NE(view, nullptr);
        QList<QWidget *> beneath;
        for (QWidget *up = view->parentWidget(); up && up != shown.parentWidget(); up = up->parentWidget())
            beneath << up;
        const auto content = view->findChild<QWidget *>(QStringLiteral("chart-content-layer"));
        PaintCounter paints(beneath + QList<QWidget *>{content});
        const ChartTile btc = tile("BTCUSDT");
        KLineEntity last = btc->klines().last();
        last.close = (last.high + last.low) / 2;
        btc->lastPrice.set(last.close);
        btc->klines.mutate([&](QList<KLineEntity> &klines) { klines.last() = last; });
        settle();
        ASSERT_TRUE(paints.painted.contains(QStringLiteral("chart-content-layer"))) << "the tick was not painted";
        paints.painted.removeAll(QStringLiteral("chart-content-layer"));
        if (maximized)
            EXPECT_FALSE(paints.painted.isEmpty()) << "the tile's border shows through the chart";
        else
            EXPECT_TRUE(paints.painted.isEmpty()) << paints.painted.join(u' ').toStdString();

        const QImage picture = shown.grab().toImage();
        view->setBackdrop(std::nullopt);
        EXPECT_EQ(shown.grab().toImage(), picture) << "the chart's backdrop differs from what lies beneath it";
        controller->setActiveChartWindowKey(HomeController::chartWindowKey(*btc));
        controller->toggleChartMaximized();
        settle();
    }
}

TEST_F(HomeTileServicesTest, RightClickActivatesTheTileAndItsMenuActsOnThatTile)
{
    showPage();
    putWindowManager();
    controller->setActiveChartWindowKey(HomeController::chartWindowKey(*tile("ETHUSDT")));
    const ChartTile btc = tile("BTCUSDT");
    ContextMenuHost &host = openMenu("BTCUSDT");
    EXPECT_EQ(controller->activeChartWindowKey(), HomeController::chartWindowKey(*btc));
    QStringList ids;

    QStringList labels;
    for (const TextWidget *text : host.menuPanel()->findChildren<TextWidget *>())
        labels << text->text();
    for (const char *label :
         {"timeframe", "refresh", "trading_depth", "scroll_to_end", "zoom_in", "zoom_out", "mount_blueprint"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(label))) << label;

    // The chart windows' full menu: timeframes with the tile's own ticked; choosing 1h changes only this tile.
    const QList<ContextMenuItem> items = ChartContextMenus::items(
        FullChartContextMenuService::targetForHomeTile(btc, &host, {}));
    ids.clear();
    for (const ContextMenuItem &item : items)
        ids << (item.divider ? QStringLiteral("-") : item.id);
    const qsizetype time = ids.indexOf(QStringLiteral("time"));
    ASSERT_GE(time, 0);
    QStringList intervals;
    for (const ContextMenuItem &entry : items[time].children) {
        intervals << entry.id;
        EXPECT_EQ(entry.active, entry.id == QStringLiteral("interval_15m")) << entry.id.toStdString();
    }
    for (double y = 0; y < 900 && host.hoveredIndex() != std::optional<int>(int(time)); y += 4)
        host.updateHoverByPosition(y, false);
    ASSERT_NE(host.subMenuPanel(), nullptr);
    host.chooseSubMenu(int(intervals.indexOf(QStringLiteral("interval_1h"))));
    settle();
    EXPECT_FALSE(host.isMenuOpen());
    EXPECT_EQ(tile("BTCUSDT")->interval, QStringLiteral("1h"));
    EXPECT_EQ(tile("ETHUSDT")->interval, QStringLiteral("15m"));
    ASSERT_TRUE(loaded(tile("BTCUSDT")));
    settle();

    // Refresh reloads that tile's candles; depth sends the depth window request.
    const int before = klineRequests();
    openMenu("BTCUSDT").chooseTopLevel(int(ids.indexOf(QStringLiteral("refresh"))));
    EXPECT_TRUE(waitUntil([&] { return klineRequests() > before; }));
    EXPECT_TRUE(waitUntil([&] { return !tile("BTCUSDT")->isLoading(); }));
    openMenu("BTCUSDT").chooseTopLevel(int(ids.indexOf(QStringLiteral("market_depth"))));
    settle();
    const QList<AppWindowEntry> depth = windowsOf(AppWindowSceneType::Depth);
    ASSERT_EQ(depth.size(), 1);
    EXPECT_EQ(depth[0].singletonKey(), QStringLiteral("depth_BTCUSDT_Spot"));
}

// The depth command and the lists' depth buttons go through the command slot;
// start-up fills it with the manager's depth request unless a page did.
TEST_F(HomeTileServicesTest, TheDepthSlotOpensTheDepthWindowThroughTheManager)
{
    showPage();
    putWindowManager();
    WindowShortcutActions &actions = WindowShortcutActions::instance();
    const auto previous = actions.showDepth;
    actions.showDepth = nullptr;
    WindowingStartup::installDepthWindowAction();
    ASSERT_TRUE(actions.showDepth);
    ChartShortcutTarget target;
    target.symbol = QStringLiteral("ethusdt");
    target.marketType = QStringLiteral("Futures");
    target.mode = QStringLiteral("USDT");
    runDetached(actions.showDepth(page.get(), target));
    settle();
    const QList<AppWindowEntry> depth = windowsOf(AppWindowSceneType::Depth);
    ASSERT_EQ(depth.size(), 1);
    EXPECT_EQ(depth[0].singletonKey(), QStringLiteral("depth_ETHUSDT_Futures_USDT"));

    // A page's own depth action is kept.
    bool ownCalled = false;
    actions.showDepth = [&](QWidget *, ChartShortcutTarget) -> QCoro::Task<> {
        ownCalled = true;
        co_return;
    };
    WindowingStartup::installDepthWindowAction();
    runDetached(actions.showDepth(page.get(), target));
    EXPECT_TRUE(ownCalled);
    actions.showDepth = previous;
}

// A registered menu service replaces the stand-in and gets the tile, the
// board's host and the three actions on that tile.
class RecordingMenuService final : public ChartContextMenuService {
public:
    void showForChart(QPointF position, ContextMenuHost *menuHost, const ChartTile &shown, Actions given) override
    {
        globalPosition = position;
        host = menuHost;
        tile = shown;
        actions = std::move(given);
    }
    QPointF globalPosition;
    ContextMenuHost *host = nullptr;
    ChartTile tile;
    Actions actions;
};

TEST_F(HomeTileServicesTest, ARegisteredMenuServiceGetsTheTileTheHostAndItsActions)
{
    auto &menus = static_cast<RecordingMenuService &>(
        ServiceLocator::instance().put<ChartContextMenuService>(std::make_unique<RecordingMenuService>()));
    auto &windows = static_cast<RecordingWindows &>(
        ServiceLocator::instance().put<BlueprintResourceWindows>(std::make_unique<RecordingWindows>()));
    showPage();
    LumtraChartWidget *view = panel("ETHUSDT").chartView();
    ui_events::press(view, QPoint(80, 90), Qt::RightButton);
    settle();
    EXPECT_EQ(menus.tile, tile("ETHUSDT"));
    EXPECT_EQ(menus.host, chart().menuHost());
    EXPECT_EQ(menus.globalPosition, QPointF(view->mapToGlobal(QPoint(80, 90))));
    ASSERT_TRUE(menus.actions.changeInterval && menus.actions.mountBlueprint && menus.actions.refresh);

    menus.actions.mountBlueprint();
    settle();
    ASSERT_EQ(windows.dialogs.size(), 1);
    EXPECT_EQ(windows.dialogs[0].symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(windows.dialogs[0].marketType, QStringLiteral("Spot"));
    menus.actions.changeInterval(QStringLiteral("1d"), menus.tile);
    EXPECT_EQ(tile("ETHUSDT")->interval, QStringLiteral("1d"));
    EXPECT_TRUE(loaded(tile("ETHUSDT"))); // no load outlives the test
    ServiceLocator::instance().remove<ChartContextMenuService>(QString(), true);
}

TEST_F(HomeTileServicesTest, TheMenuInBothLanguages)
{
    const QString dir = pictureDir();
    for (const char *locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        page.reset();
        ServiceLocator::instance().remove<HomeController>();
        showPage();
        ContextMenuHost &host = openMenu("BTCUSDT");
        host.updateHoverByPosition(18, false);
        settle();
        EXPECT_TRUE(shownTexts(host.menuPanel()).contains(Translation::text(QStringLiteral("mount_blueprint"))));
        EXPECT_TRUE(page->grab().save(dir + QStringLiteral("/home_tile_menu_%1.png").arg(QLatin1String(locale))));
        host.close();
    }
}

TEST_F(HomeTileServicesTest, NewWindowMovesTheTileIntoAChartWindowAndStaysWithoutAWindowManager)
{
    showPage();
    controller->changeChartInterval(QStringLiteral("4h"), tile("BTCUSDT"));
    settle();
    const ChartTile moved = tile("BTCUSDT");
    ASSERT_TRUE(loaded(moved));
    settle();

    // No window manager: the failure is swallowed and the tile stays.
    QTest::mouseClick(panel("BTCUSDT").newWindowButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(controller->chartWindows().size(), 2);

    putWindowManager();
    QTest::mouseClick(panel("BTCUSDT").newWindowButton(), Qt::LeftButton);
    settle();
    const QList<AppWindowEntry> charts = windowsOf(AppWindowSceneType::Chart);
    ASSERT_EQ(charts.size(), 1);
    EXPECT_EQ(charts[0].title(), QStringLiteral("BTCUSDT · H4"));
    EXPECT_EQ(charts[0].parentWindowId(), QStringLiteral("main_window"));
    EXPECT_EQ(charts[0].arguments().value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(charts[0].arguments().value(QStringLiteral("interval")).toString(), QStringLiteral("4h"));
    EXPECT_EQ(charts[0].arguments().value(QStringLiteral("type")).toString(), QStringLiteral("Spot"));
    // The tile closes once the window manager has opened the window.
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(50ms);
        return controller->chartWindows().size() == 1;
    }));
    EXPECT_EQ(controller->findChartWindow(HomeController::chartWindowKey(*moved)), nullptr);
}

TEST_F(HomeTileServicesTest, ADroppedBlueprintGoesToTheMountFlowOrIsRefusedInTheUsersLanguage)
{
    showPage();
    ChartTilePanel &target = panel("BTCUSDT");
    bool hinted = false;

    // Without the blueprint controller a drop does nothing.
    dropBlueprint(target, QStringLiteral("bp-grid"), hinted);
    EXPECT_TRUE(hinted);
    EXPECT_EQ(page->findChild<AppAlertDialog *>(), nullptr);
    auto &root = static_cast<FakeBlueprintRoot &>(
        ServiceLocator::instance().put<BlueprintResourceController>(std::make_unique<FakeBlueprintRoot>()));

    struct Case {
        const char *locale;
        QString refusal;
    };
    for (const Case &c : {Case{"en_US", QStringLiteral("AppWindowManagerService is not registered, unable to open "
                                                       "the blueprint mount window.")},
                          Case{"zh_CN", Translation::localeZhCn().texts.value(
                                            QStringLiteral("blueprint_trade_mount_window_manager_not_registered"))}}) {
        SCOPED_TRACE(c.locale);
        Translation::setCurrentLocale(QString::fromLatin1(c.locale));
        dropBlueprint(target, QStringLiteral("bp-grid"), hinted, [&] {
            EXPECT_TRUE(page->grab().save(
                pictureDir() + QStringLiteral("/home_tile_mount_drop_hint_%1.png").arg(QLatin1String(c.locale))));
        });
        EXPECT_TRUE(hinted);
        EXPECT_FALSE(target.dropTarget()->isHintShown());
        AppAlertDialog *alert = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            alert = page->findChild<AppAlertDialog *>();
            return alert != nullptr;
        }));
        EXPECT_TRUE(shownTexts(alert).join('\n').contains(c.refusal)) << shownTexts(alert).join('|').toStdString();
        clock->advance(400ms); // past the alert's entry transition
        settle();
        EXPECT_TRUE(page->grab().save(
            pictureDir() + QStringLiteral("/home_tile_mount_refused_%1.png").arg(QLatin1String(c.locale))));
        alert->confirmButton()->invokeTap();
        EXPECT_TRUE(waitUntil([&] {
            clock->advance(50ms);
            return page->findChild<AppAlertDialog *>() == nullptr;
        }));
    }

    // With the mount windows registered the drop checks the compile, then opens the window for that tile.
    auto &windows = ServiceLocator::instance().put<BlueprintResourceWindows>(std::make_unique<RecordingWindows>());
    auto &recorded = static_cast<RecordingWindows &>(windows);
    dropBlueprint(target, QStringLiteral("bp-grid"), hinted);
    ASSERT_EQ(recorded.mountWindows.size(), 1);
    EXPECT_EQ(recorded.mountWindows[0].blueprintId, QStringLiteral("bp-grid"));
    EXPECT_EQ(recorded.mountWindows[0].symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(recorded.mountWindows[0].marketType, QStringLiteral("spot"));
    EXPECT_TRUE(root.calls.contains(QStringLiteral("validateMount bp-grid")));
    // A blueprint that does not compile opens nothing.
    root.compiles = false;
    dropBlueprint(target, QStringLiteral("bp-grid"), hinted);
    EXPECT_EQ(recorded.mountWindows.size(), 1);
    root.compiles = true;
    // A payload without a blueprint id is not taken.
    dropBlueprint(target, QStringLiteral("  "), hinted);
    EXPECT_FALSE(hinted);
    EXPECT_EQ(recorded.mountWindows.size(), 1);

    // The menu's mount entry opens the dialog's flow without a blueprint.
    openMenu("BTCUSDT").chooseTopLevel(2);
    settle();
    ASSERT_EQ(recorded.dialogs.size(), 1);
    EXPECT_TRUE(recorded.dialogs[0].blueprintId.isEmpty());
    EXPECT_EQ(recorded.dialogs[0].symbol, QStringLiteral("BTCUSDT"));
}

TEST_F(HomeTileServicesTest, TheBadgeShowsTheMountOfTheTilesSymbolAndOpensItAtItsSecondTab)
{
    auto &root = static_cast<FakeBlueprintRoot &>(
        ServiceLocator::instance().put<BlueprintResourceController>(std::make_unique<FakeBlueprintRoot>()));
    auto &windows = static_cast<RecordingWindows &>(
        ServiceLocator::instance().put<BlueprintResourceWindows>(std::make_unique<RecordingWindows>()));
    showPage();
    ChartMountedBlueprintBadge *btc = panel("BTCUSDT").mountBadge();
    ChartMountedBlueprintBadge *eth = panel("ETHUSDT").mountBadge();
    ASSERT_NE(btc, nullptr);
    ASSERT_NE(eth, nullptr);
    EXPECT_FALSE(btc->isVisible()); // none mounted today

    BlueprintTradeMount grid = resource_test::mount(QStringLiteral("m1"), QString(), BlueprintTradeMountStatus::running,
                                                    5);
    grid.marketType = BlueprintTradeMountMarketType::spot;
    root.store.upsert(grid);
    settle();
    ASSERT_TRUE(btc->isVisible());
    EXPECT_FALSE(eth->isVisible());
    EXPECT_EQ(btc->text(), QStringLiteral("Grid"));
    EXPECT_EQ(btc->toolTip(), QStringLiteral("Grid"));
    EXPECT_EQ(btc->modeText(), QStringLiteral("Paper"));
    grid.runtimeMode = BlueprintTradeMountRuntimeMode::live;
    root.store.upsert(grid);
    settle();
    EXPECT_EQ(btc->modeText(), QStringLiteral("Live")) << "a live mount sends real orders and says so";

    const QString dir = pictureDir();
    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        panel("BTCUSDT").update();
        settle();
        EXPECT_TRUE(panel("BTCUSDT").grab().save(
            dir + QStringLiteral("/home_tile_mount_badge_%1.png").arg(QLatin1String(locale))));
    }

    QTest::mouseClick(btc, Qt::LeftButton);
    settle();
    ASSERT_EQ(windows.dialogs.size(), 1);
    EXPECT_EQ(windows.dialogs[0].initialTabIndex, 1);
    ASSERT_TRUE(windows.dialogs[0].initialMount.has_value());
    EXPECT_EQ(windows.dialogs[0].initialMount->id, QStringLiteral("m1"));
    EXPECT_EQ(windows.dialogs[0].blueprintId, QStringLiteral("bp-grid"));

    root.store.list.set({});
    settle();
    EXPECT_FALSE(btc->isVisible());
}

} // namespace
