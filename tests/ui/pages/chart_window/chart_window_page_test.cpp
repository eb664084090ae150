#include "tests/ui/pages/chart_window/chart_window_ui_support.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "framework/async.h"
#include "strategy/mounts/blueprint_trade_mount_store.h"
#include "tests/ui/windowing/window_test_support.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/chart_window/chart_context_menus.h"
#include "ui/pages/chart_window/chart_tools_bar.h"
#include "ui/pages/chart_window/indicators_window_page.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/home/chart_space_key_guard.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

using namespace chart_window_test;
using namespace std::chrono_literals;

namespace {

QStringList texts(QWidget *root)
{
    QStringList all;
    for (TextWidget *text : root->findChildren<TextWidget *>())
        all << text->displayText();
    for (QLabel *label : root->findChildren<QLabel *>())
        all << label->text();
    return all;
}

bool anyContains(const QStringList &list, const QString &part)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const QString &text) { return text.contains(part); });
}

// A picker that answers what the test scripted, counting its calls.
class ScriptedPicker final : public ChartImageFolderPicker {
public:
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget *, QString confirmText) override
    {
        ++calls;
        lastConfirm = confirmText;
        co_return answer;
    }
    std::optional<QString> answer;
    int calls = 0;
    QString lastConfirm;
};

class FakeMounts final : public BlueprintTradeMountStore {
public:
    const RxList<BlueprintTradeMount> &mounts() const override { return list; }
    RxList<BlueprintTradeMount> list;
};

TEST_F(ChartWindowUiTest, AFuturesRequestOpensARegularWindowWithItsOwnSharedController)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    const AppWindowEntry entry = windowsOf(AppWindowSceneType::Chart).first();
    EXPECT_EQ(entry.title(), "BTCUSDT · M15");
    EXPECT_EQ(entry.containerType(), AppWindowContainerType::Regular);
    EXPECT_EQ(entry.preferredSize(), QSizeF(1180, 760));
    EXPECT_EQ(entry.minSize(), QSizeF(920, 620));
    EXPECT_FALSE(entry.singletonKey().has_value());
    const QString tag = "chart_window_" + entry.id();
    ASSERT_EQ(page->controller(), ServiceLocator::instance().find<ChartWindowController>(tag));
    EXPECT_EQ(ChartWindowStandalonePage::referenceCount(tag), 1);
    EXPECT_EQ(page->controller()->chart().klines().size(), 120);
    EXPECT_TRUE(requestsTo("GET", "/fapi/v1/klines").last().rawQuery.contains("interval=15m"));

    // A second window of the symbol: its own controller and list, one exchange subscription.
    ChartWindowPage *second = openChart();
    ASSERT_TRUE(second);
    EXPECT_NE(second->controller(), page->controller());
    ASSERT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 2; }));

    // Closing by the red button releases the controller and its reference.
    ui_events::click(page->titleBar()->button("close"));
    ASSERT_TRUE(waitUntil([&] { return !ServiceLocator::instance().find<ChartWindowController>(tag); }));
    EXPECT_EQ(ChartWindowStandalonePage::referenceCount(tag), 0);
    EXPECT_TRUE(waitUntil([&] { return streams->klineRefCount("btcusdt@kline_15m") == 1; }));
    EXPECT_EQ(windowsOf(AppWindowSceneType::Chart).size(), 1);
}

// A live tick sets the price and then the candles: the chart is handed
// both at once, and a price that changes alone reaches it too.
TEST_F(ChartWindowUiTest, TheChartShowsATicksPriceWithItsCandleAndAPriceAlone)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    auto *view = qobject_cast<LumtraChartWidget *>(page->chartView());
    ASSERT_NE(view, nullptr);
    ChartWindowModel &chart = page->controller()->chart();
    const int rendered = view->contentRenders();
    KLineEntity last = chart.klines().last();
    last.close = last.low;
    chart.lastPrice.set(last.close);
    chart.klines.mutate([&](QList<KLineEntity> &klines) { klines.last() = last; });
    EXPECT_EQ(view->config().currentPrice, last.low);
    EXPECT_EQ(view->config().candles->bars().last().close, last.low);
    settle();
    EXPECT_EQ(view->contentRenders(), rendered + 1) << "one frame for the tick";

    chart.lastPrice.set(last.high);
    settle();
    EXPECT_EQ(view->config().currentPrice, last.high);
}

// Ticks from the exchange's socket reach the window's chart through the
// stream service, each painting the chart once with both the candle and its
// price (not the candle first and the price a turn later), and leave shown
// what a whole repaint shows.
TEST_F(ChartWindowUiTest, AStreamedTickPaintsTheChartOnceAsAWholeRepaintWould)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    auto *view = qobject_cast<LumtraChartWidget *>(page->chartView());
    ASSERT_NE(view, nullptr);
    auto *legend = view->findChild<QWidget *>(QStringLiteral("chart-legend"));
    ASSERT_NE(legend, nullptr);
    ChartWindowModel &chart = page->controller()->chart();
    const KLineEntity newest = chart.klines().last();
    const int whole = view->wholeContentRenders();
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        KLineEntity bar = newest;
        bar.close = std::round((newest.low + (newest.high - newest.low) * i / 6) * 100) / 100;
        PaintCounter paints({view, legend});
        streams->handleKlineMessage(binanceCandleFrame(bar, chart.interval));
        ASSERT_TRUE(waitUntil([&] { return chart.klines().last().close == bar.close; }));
        settle();
        EXPECT_EQ(view->config().currentPrice, bar.close);
        EXPECT_EQ(paints.painted.join(u' ').toStdString(), "lumtra-chart chart-legend");
    }
    EXPECT_EQ(view->wholeContentRenders(), whole) << "the ticks repaint part of the chart";

    const QImage ticked = page->grab().toImage();
    chart.drawingController->notifyListeners(); // all of the chart painted anew
    settle();
    EXPECT_EQ(view->wholeContentRenders(), whole + 1);
    EXPECT_EQ(page->grab().toImage(), ticked);
}

TEST_F(ChartWindowUiTest, InvalidArgumentsShowTheMessageAndNoController)
{
    AppWindowOpenRequest::Options options;
    options.arguments = WindowArguments{{"symbol", ""}, {"type", "Spot"}};
    testing_support::runTask(manager().openWindow(AppWindowOpenRequest(AppWindowSceneType::Chart, "x", options)));
    ChartWindowStandalonePage *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = pageOf<ChartWindowStandalonePage>(windowsOf(AppWindowSceneType::Chart).first());
        return page != nullptr;
    }));
    EXPECT_TRUE(page->findChild<QLabel *>("invalidChartWindowArguments"));
    EXPECT_EQ(page->controller(), nullptr);
}

TEST_F(ChartWindowUiTest, TitleBarDragsAndMaximisesOnlyFromItsFreeSurface)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    window_testing::RecordingWindowHost native;
    WindowChartStyleBar *bar = page->titleBar();
    EXPECT_EQ(bar->height(), 34);
    EXPECT_EQ(page->findChild<QLabel *>("chartWindowInterval")->text(), "M15");
    EXPECT_TRUE(page->findChild<QLabel *>("chartWindowContract")); // a futures window names its contract
    const QPoint title(bar->width() / 2, 17);
    const QPoint light = bar->button("minimize")->geometry().center() + bar->trafficLights()->pos();

    // Press on a button and drag: the window stays.
    ui_events::press(bar, light);
    ui_events::move(bar, light + QPoint(40, 0));
    ui_events::release(bar, light + QPoint(40, 0));
    settle();
    EXPECT_FALSE(native.methods().contains("startWindowDragByViewId"));
    // A secondary-button drag on the title does nothing either.
    ui_events::press(bar, title, Qt::RightButton);
    ui_events::move(bar, title + QPoint(40, 0), Qt::RightButton);
    ui_events::release(bar, title + QPoint(40, 0), Qt::RightButton);
    settle();
    EXPECT_FALSE(native.methods().contains("startWindowDragByViewId"));
    // A primary drag on the title moves the window.
    ui_events::press(bar, title);
    ui_events::move(bar, title + QPoint(40, 0));
    ui_events::release(bar, title + QPoint(40, 0));
    settle();
    EXPECT_TRUE(native.methods().contains("startWindowDragByViewId"));

    // Double clicks: on a button nothing, on the title a maximise.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, light);
    settle();
    EXPECT_FALSE(native.methods().contains("maximizeWindowByViewId"));
    QTest::mouseDClick(bar, Qt::LeftButton, {}, title);
    EXPECT_TRUE(waitUntil([&] { return native.methods().contains("maximizeWindowByViewId"); }));
    // The green button of a chart window enters full screen.
    ui_events::click(bar->button("enlarge"));
    EXPECT_TRUE(waitUntil([&] { return native.methods().contains("setWindowFullscreenByViewId"); }));

    struct Case {
        const char *interval;
        const char *label;
    };
    for (const Case &c : {Case{"15m", "M15"}, Case{"4h", "H4"}, Case{"1d", "D1"}, Case{"1w", "W1"}, Case{"1M", "MN1"},
                          Case{"2s", "2S"}, Case{"", ""}})
        EXPECT_EQ(ChartWindowPage::formatIntervalLabel(c.interval), c.label) << c.interval;
}

TEST_F(ChartWindowUiTest, SpaceIsSwallowedInTheChartAreaAndAClickGivesItTheFocus)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    page->window()->activateWindow();
    QToolButton *refresh = page->toolsBar()->control("refresh");
    refresh->setFocus();
    ui_events::press(page->chart(), QPoint(200, 200));
    EXPECT_TRUE(page->spaceGuard()->holdsFocus());
    const int before = klineRequests();
    refresh->setFocus();
    ui_events::press(page->chart(), QPoint(200, 200));
    QTest::keyClick(page->window()->focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(klineRequests(), before); // the focused button was not clicked
}

TEST_F(ChartWindowUiTest, ToolGroupsMeasureAndClear)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    ChartToolsBarCore *bar = page->toolsBar();
    ChartWindowModel &chart = page->controller()->chart();
    // First use: each group shows its first tool, none highlighted.
    for (const auto &[group, first] : QList<std::pair<QString, QString>>{{"line", "Trend Line"},
                                                                         {"fib", "Fib Retracement"},
                                                                         {"shape", "Brush"},
                                                                         {"text", "Text"}}) {
        QToolButton *main = bar->control("tool_group:" + group);
        EXPECT_EQ(main->property("shownTool").toString(), first);
        EXPECT_FALSE(main->property("selected").toBool());
    }
    // Pick the pitchfork from the line drop-down.
    auto *more = qobject_cast<AppDropdown *>(bar->control("tool_more:line")->parentWidget());
    ASSERT_TRUE(more);
    ui_events::click(more);
    settle();
    ASSERT_TRUE(more->isMenuOpen());
    savePng(page, "tool_dropdown_en_US");
    const QList<AppDropdownItem> items = more->visibleItems();
    ASSERT_EQ(items.size(), 11);
    ui_events::click(more->rows().at(items.size() - 1)); // "Pitchfork" is last
    settle();
    EXPECT_EQ(chart.activeToolId(), "Pitchfork");
    EXPECT_TRUE(chart.chartController->currentTool());
    EXPECT_EQ(chart.toolByGroup().value("line"), "Pitchfork");
    EXPECT_TRUE(bar->control("tool_group:line")->property("selected").toBool());
    // Clicking the lit group puts the tool away; the group keeps showing it.
    ui_events::click(bar->control("tool_group:line"));
    settle();
    EXPECT_TRUE(chart.activeToolId().isEmpty());
    EXPECT_FALSE(chart.chartController->currentTool());
    EXPECT_EQ(bar->control("tool_group:line")->property("shownTool").toString(), "Pitchfork");
    // Measure replaces a group tool; clear puts any tool away and removes drawings.
    ui_events::click(bar->control("tool_group:fib"));
    settle();
    EXPECT_EQ(chart.activeToolId(), "Fib Retracement");
    ui_events::click(bar->control("measure"));
    settle();
    EXPECT_EQ(chart.activeToolId(), "Measure");
    EXPECT_FALSE(bar->control("tool_group:fib")->property("selected").toBool());
    EXPECT_TRUE(bar->control("measure")->property("selected").toBool());
    ui_events::click(bar->control("clear_drawings"));
    settle();
    EXPECT_TRUE(chart.activeToolId().isEmpty());
    EXPECT_FALSE(chart.chartController->currentTool());
    // A chart window's bar has no arrangement buttons.
    EXPECT_FALSE(bar->control("chart.arrange.grid"));
}

TEST_F(ChartWindowUiTest, TheIndicatorDialogStopsAtFour)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    IndicatorList &list = page->controller()->chart().indicators;
    list.set({IndicatorFactory::createIndicator("MA").renderer, IndicatorFactory::createIndicator("RSI").renderer,
              IndicatorFactory::createIndicator("MACD").renderer, IndicatorFactory::createIndicator("VWAP").renderer});
    ui_events::click(page->toolsBar()->control("indicators"));
    IndicatorsWindowPage *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = page->window()->findChild<IndicatorsWindowPage *>()) != nullptr; }));
    settle();
    EXPECT_TRUE(anyContains(texts(dialog), "4/4"));
    savePng(page, "indicators_dialog_en_US");
    ui_events::click(dialog->findChild<QWidget *>("indicatorCard:BOLL"));
    ASSERT_TRUE(waitUntil([&] { return !alerts(page).isEmpty(); }));
    EXPECT_TRUE(anyContains(texts(alerts(page).first()), "You can add up to 4 indicators"));
    EXPECT_EQ(list().size(), 4);
    alerts(page).first()->confirmButton()->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return alerts(page).isEmpty(); }));
    ui_events::click(dialog->findChild<QWidget *>("indicatorCard:MA"));
    ASSERT_TRUE(waitUntil([&] { return list().size() == 3; }));
    ui_events::click(dialog->findChild<QWidget *>("indicatorCard:BOLL"));
    ASSERT_TRUE(waitUntil([&] { return list().size() == 4; }));
    EXPECT_TRUE(ChartIndicators::isActive(list(), ChartIndicators::options()[6])); // BOLL
    EXPECT_EQ(permissionAsks, 3);
    // A refused gate changes nothing.
    grantPermission = false;
    ui_events::click(dialog->findChild<QWidget *>("indicatorCard:BOLL"));
    settle();
    EXPECT_EQ(list().size(), 4);
}

TEST_F(ChartWindowUiTest, BothMenusHaveSixteenEntriesAndOnlyTheHomeVolumeAsksTheGate)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    const QPoint at(300, 200);
    ui_events::press(page->chart(), at, Qt::RightButton);
    ASSERT_TRUE(waitUntil([&] { return page->menuHost()->isMenuOpen(); }));
    savePng(page, "chart_window_menu_en_US");
    const std::optional<ChartMenuTarget> target = ChartContextMenus::forChartWindow(page);
    ASSERT_TRUE(target);
    const QList<ContextMenuItem> items = ChartContextMenus::items(*target);
    QStringList ids;
    for (const ContextMenuItem &item : items)
        ids << (item.divider ? "-" : item.id);
    EXPECT_EQ(ids, (QStringList{"new_order",
                                "market_depth",
                                "mount_blueprint",
                                "check_trading",
                                "indicators",
                                "-",
                                "chart_style",
                                "time",
                                "-",
                                "refresh",
                                "grid",
                                "volume",
                                "order_line",
                                "-",
                                "zoom",
                                "shrink",
                                "move_beginning",
                                "-",
                                "save_image",
                                "settings"}));
    EXPECT_EQ(items[7].children.size(), 15); // M1 ... 1M
    EXPECT_EQ(items[6].children.size(), 10);

    // The window's volume entry toggles without the gate, even a refusing one.
    grantPermission = false;
    IndicatorList &list = page->controller()->chart().indicators;
    const int index = int(ids.indexOf("volume"));
    page->menuHost()->chooseTopLevel(index);
    settle();
    EXPECT_TRUE(ChartIndicators::isActive(list(), ChartIndicators::volume()));
    EXPECT_EQ(permissionAsks, 0);

    // A home tile's volume entry asks the gate first.
    auto tile = std::make_shared<ChartWindowModel>(
        ChartWindowModelArgs{.symbol = "BTCUSDT", .prefix = "BTC", .suffix = "USDT"});
    ContextMenuHost host(new QWidget);
    const ChartMenuTarget home = FullChartContextMenuService::targetForHomeTile(tile, &host, {});
    const QList<ContextMenuItem> homeItems = ChartContextMenus::items(home);
    EXPECT_EQ(std::count_if(homeItems.cbegin(), homeItems.cend(), [](const auto &item) { return !item.divider; }), 16);
    EXPECT_EQ(homeItems[8].id, "refresh"); // the home menu's separator follows refresh
    home.toggleVolume();
    settle();
    EXPECT_EQ(permissionAsks, 1);
    EXPECT_FALSE(ChartIndicators::isActive(tile->indicators(), ChartIndicators::volume()));
    grantPermission = true;
    home.toggleVolume();
    EXPECT_TRUE(waitUntil([&] { return ChartIndicators::isActive(tile->indicators(), ChartIndicators::volume()); }));
}

TEST_F(ChartWindowUiTest, SavingTheChartWritesOnePngIntoTheChosenFolder)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    auto picker = std::make_shared<ScriptedPicker>();
    const auto previous = ChartImageFolderPicker::install(picker);
    QTemporaryDir folder;

    EXPECT_EQ(ChartImageSaver::fileName("BTC/USDT", 1700000000000), "chart_BTC_USDT_1700000000000.png");
    EXPECT_EQ(ChartImageSaver::fileName("a b:c_d-e", 5), "chart_a_b_c_d-e_5.png");

    // Cancelled: nothing written, nothing said.
    picker->answer.reset();
    testing_support::runTask(ChartImageSaver::saveChartAsImageByContext(page->chartView(), "BTC/USDT"));
    EXPECT_EQ(picker->calls, 1);
    EXPECT_EQ(picker->lastConfirm, "Save");
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(alerts(page).isEmpty());

    picker->answer = folder.path();
    runDetached(ChartImageSaver::saveChartAsImageByContext(page->chartView(), "BTC/USDT"));
    ASSERT_TRUE(waitUntil([&] { return !alerts(page).isEmpty(); }));
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^chart_BTC_USDT_\\d{13}\\.png$").match(files.first()).hasMatch())
        << files.first().toStdString();
    const QString path = folder.path() + "/" + files.first();
    EXPECT_TRUE(anyContains(texts(alerts(page).first()), "Saved to: " + path));
    EXPECT_FALSE(QImage(path).isNull());
    EXPECT_EQ(QImage(path).size(), page->chartView()->size() * page->chartView()->devicePixelRatioF());
    alerts(page).first()->confirmButton()->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return alerts(page).isEmpty(); }));

    // A folder that cannot be written.
    picker->answer = folder.path() + "/missing/deeper";
    runDetached(ChartImageSaver::saveChartAsImageByContext(page->chartView(), "BTC/USDT"));
    ASSERT_TRUE(waitUntil([&] { return !alerts(page).isEmpty(); }));
    EXPECT_TRUE(anyContains(texts(alerts(page).first()), "Failed to save image"));
    ChartImageFolderPicker::install(previous);
}

TEST_F(ChartWindowUiTest, AutoTradingAsksOnlyWhenMountsRunAndNamesThem)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    auto &mounts = static_cast<FakeMounts &>(
        ServiceLocator::instance().put<BlueprintTradeMountStore>(std::make_unique<FakeMounts>()));
    BlueprintTradeMount running;
    running.status = BlueprintTradeMountStatus::running;
    mounts.list.set({running, running});
    config->autoTradingEnabled.set(true);
    // Off never asks.
    ui_events::click(page->toolsBar()->control("auto_trading"));
    ASSERT_TRUE(waitUntil([&] { return !config->autoTradingEnabled(); }));
    EXPECT_TRUE(alerts(page).isEmpty());
    // On with two running mounts: asked, naming them.
    ui_events::click(page->toolsBar()->control("auto_trading"));
    ASSERT_TRUE(waitUntil([&] { return !alerts(page).isEmpty(); }));
    EXPECT_TRUE(anyContains(texts(alerts(page).first()), "2 blueprint mounts are running live"));
    EXPECT_FALSE(config->autoTradingEnabled());
    alerts(page).first()->confirmButton()->invokeTap();
    EXPECT_TRUE(waitUntil([&] { return config->autoTradingEnabled(); }));
}

// A window whose symbol has no candles yet shows the quiet empty page, never
// an alert: the reason, and a Refresh button whose label shows whole in
// either language and loads at once.
TEST_F(ChartWindowUiTest, TheEmptyPageSaysWhyAndItsRefreshButtonShowsItsLabel)
{
    int window = 0;
    for (const QString locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale.toStdString());
        Translation::setCurrentLocale(locale);
        rest.route("GET", QStringLiteral("/fapi/v1/klines"), ScriptedHttpReply::json("[]"));
        testing_support::runTask(
            MarketWindowOpeners::openChartWindow({"btcusdt", "btc", "usdt", "Futures", "15m", "USDT", {}},
                                                 std::nullopt));
        ChartWindowPage *page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const QList<AppWindowEntry> entries = windowsOf(AppWindowSceneType::Chart);
            page = entries.size() > window ? pageOf<ChartWindowPage>(entries.last()) : nullptr;
            return page && page->isVisible() && page->chartState() == 1
                   && page->findChild<QLabel *>("chartWindowNoDataReason")->isVisible();
        }));
        ++window;
        settle();
        EXPECT_TRUE(alerts(page).isEmpty());
        EXPECT_EQ(page->findChild<QLabel *>("chartWindowNoDataReason")->text(),
                  i18n("chart_history_empty_retrying", {{"platform", "Binance"}}));

        auto *refresh = page->findChild<ButtonWidget *>("chartWindowRefresh");
        ASSERT_TRUE(refresh);
        auto *label = refresh->findChild<TextWidget *>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->displayText(), Translation::text("refresh"));
        const QFontMetrics metrics(label->effectiveFont());
        const QRect shown = label->geometry();
        EXPECT_GE(shown.width(), metrics.horizontalAdvance(label->displayText()));
        EXPECT_GE(shown.height(), metrics.height());
        EXPECT_TRUE(refresh->rect().contains(shown));
        EXPECT_GE(refresh->width(), 72);
        EXPECT_EQ(refresh->height(), 30);
        savePng(page, "chart_window_empty_" + locale);

        rest.route("GET", QStringLiteral("/fapi/v1/klines"), ScriptedHttpReply::json(binanceCandles(120, kNowMs)));
        ui_events::click(refresh);
        EXPECT_TRUE(waitUntil([&] { return page->chartState() == 2; }));
        EXPECT_TRUE(alerts(page).isEmpty());
        testing_support::runTask(manager().closeAllSecondaryWindows());
        settle();
        window = 0;
    }
}

TEST_F(ChartWindowUiTest, PicturesInBothLanguages)
{
    for (const QString locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(locale);
        ChartWindowPage *page = openChart();
        ASSERT_TRUE(page);
        page->controller()->chart().indicators.set(
            {IndicatorFactory::createIndicator("MA").renderer, IndicatorFactory::createIndicator("Volume").renderer});
        page->controller()->chart().lastTakerBuyPrice.set(35120.5);
        page->controller()->chart().lastTakerSellPrice.set(35119.5);
        settle();
        savePng(page, "chart_window_" + locale);
        ui_events::press(page->chart(), QPoint(400, 300), Qt::RightButton);
        ASSERT_TRUE(waitUntil([&] { return page->menuHost()->isMenuOpen(); }));
        savePng(page, "chart_window_menu_" + locale);
        page->menuHost()->close();
        ui_events::click(page->toolsBar()->control("indicators"));
        ASSERT_TRUE(waitUntil([&] { return page->window()->findChild<IndicatorsWindowPage *>() != nullptr; }));
        savePng(page, "indicators_dialog_" + locale);
        testing_support::runTask(manager().closeAllSecondaryWindows());
        settle();
    }
}

} // namespace
