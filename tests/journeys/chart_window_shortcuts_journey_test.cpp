// Every chart shortcut pressed in ETHUSDT's own chart window at the main
// window's 1280x800, with the home tiles behind it: each key acts on that
// window's chart and leaves every home tile as it was. Before it, Escape
// closes the sign-in prompt after a click into it and the confirmation of a
// rounded order without sending it; the window's quick-trade pad reads Buy at
// the ask and Sell at the bid of the trades the exchange streams, and a
// candle the exchange streams shows in the window's chart as a whole repaint
// shows it. In both languages.

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "tests/journeys/binance_trader_journey.h"
#include "tests/support/binance_frames.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/chart_window/chart_context_menus.h"
#include "ui/pages/chart_window/chart_window_controller.h"
#include "ui/pages/chart_window/indicators_window_page.h"
#include "ui/pages/depth_window/depth_window_page.h"

#include <QDirIterator>
#include <QJsonObject>

#include <functional>

namespace {

using namespace journey;

// The folder the trader picks in the system's folder dialog.
class PicturesFolder final : public ChartImageFolderPicker {
public:
    explicit PicturesFolder(QString folder) : m_folder(std::move(folder)) {}
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget *, QString) override
    {
        co_return std::optional<QString>(m_folder); // a copy: the task moves what it is given
    }

private:
    QString m_folder;
};

// What a chart shortcut may change on one chart.
struct ChartState {
    ChartPointerMode pointer = ChartPointerMode::crosshair;
    QString tool;
    double barWidth = 0;
    double scroll = 0;
    bool grid = true;
    qsizetype indicators = 0;
    bool tradeLines = false;
    bool quickTrade = true;
    int candleLoads = 0;
    bool operator==(const ChartState &) const = default;
};

std::string describeCharts(const std::map<QString, ChartState> &charts)
{
    QStringList lines;
    for (const auto &[symbol, state] : charts)
        lines << QStringLiteral(
                     "%1: pointer %2 tool '%3' bar %4 scroll %5 grid %6 indicators %7 lines %8 pad %9 loads %10")
                     .arg(symbol)
                     .arg(int(state.pointer))
                     .arg(state.tool)
                     .arg(state.barWidth)
                     .arg(state.scroll)
                     .arg(state.grid)
                     .arg(state.indicators)
                     .arg(state.tradeLines)
                     .arg(state.quickTrade)
                     .arg(state.candleLoads);
    return lines.join(QLatin1Char('\n')).toStdString();
}

class ChartWindowShortcutsJourney : public BinanceTraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("chart_window_shortcuts"); }
    void SetUp() override
    {
        BinanceTraderJourney::SetUp();
        m_previousPicker = ChartImageFolderPicker::install(std::make_shared<PicturesFolder>(pictures()));
    }
    void TearDown() override
    {
        ChartImageFolderPicker::install(m_previousPicker);
        BinanceTraderJourney::TearDown();
    }
    QString pictures() const { return home.path() + QStringLiteral("/Pictures"); }

    int candleLoads(const QString &symbol)
    {
        int loads = 0;
        for (const RecordedHttpRequest &request : rest(QStringLiteral("Binance")).requests())
            loads += request.path == QLatin1String("/fapi/v1/klines")
                     && request.rawQueryValue(QStringLiteral("symbol")) == symbol;
        return loads;
    }
    ChartState stateOf(ChartWindowModel &chart, bool grid)
    {
        return {chart.pointerMode(),
                chart.activeToolId(),
                chart.chartController->barWidth(),
                chart.chartController->scrollOffset(),
                grid,
                chart.indicators().size(),
                chart.showTradeLines(),
                chart.quickTradeEnabled(),
                candleLoads(chart.symbol)};
    }
    ChartState windowState(ChartWindowPage *page)
    {
        ChartWindowController *controller = page->controller();
        return stateOf(controller->chart(), !controller->chartStyle() || controller->chartStyle()->showGrid());
    }
    // Every home tile, by symbol.
    std::map<QString, ChartState> homeStates()
    {
        std::map<QString, ChartState> states;
        for (ChartTilePanel *panel : mainWindow->findChildren<ChartTilePanel *>()) {
            ChartWindowModel &tile = *panel->tile();
            states[tile.symbol] = stateOf(tile, !tile.chartStyleConfig || tile.chartStyleConfig->showGrid());
        }
        return states;
    }
    QString textsOf(QWidget *root) const
    {
        QStringList texts;
        for (TextWidget *text : root->findChildren<TextWidget *>())
            texts << text->displayText();
        for (QLabel *label : root->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    }
    // A trade on ETHUSDT as Binance streams it: "m" tells whether the buyer was the maker.
    void streamTrade(const char *price, bool buyerMaker, qint64 id)
    {
        const qint64 now = clock->nowMs();
        ws(QStringLiteral("Binance"))
            .sendToAll(ScriptedWsFrame::json(QJsonObject{{"e", "aggTrade"},
                                                         {"E", now},
                                                         {"s", "ETHUSDT"},
                                                         {"a", id},
                                                         {"p", price},
                                                         {"q", "0.500"},
                                                         {"f", id * 10},
                                                         {"l", id * 10 + 2},
                                                         {"T", now},
                                                         {"m", buyerMaker}}));
    }

    void signInPromptClosesOnEscape();
    void everyShortcutActsInTheWindow();
    // Presses every chart shortcut where `focus` clicks; each must change
    // `own` (or open its window for ETHUSDT) and leave `others` as they were.
    void pressEveryChartShortcut(const QString &where, ChartWindowModel &chart, const std::function<ChartState()> &own,
                                 const std::function<std::map<QString, ChartState>()> &others,
                                 const std::function<void()> &focus, QWidget *chartView);

private:
    std::shared_ptr<ChartImageFolderPicker> m_previousPicker;
};

// Signed out, Ctrl+N asks for a sign-in; a click into its field and Escape
// close it, and the next shortcut reaches the tile again.
void ChartWindowShortcutsJourney::signInPromptClosesOnEscape()
{
    ChartTilePanel *btc = nullptr;
    LoginDialog *login = nullptr;
    startAndAskForSignIn(btc, login);
    if (HasFatalFailure())
        return;
    clickOn(login->emailInput()->editor());
    picture(QStringLiteral("sign_in_clicked_into"));
    pressKey(Qt::Key_Escape);
    settleUntil([&] { return !visible<LoginDialog>(); }, 100);
    EXPECT_EQ(visible<LoginDialog>(), nullptr) << "Escape left the sign-in prompt open";
    picture(QStringLiteral("sign_in_escaped"));

    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
    pressKey(Qt::Key_D, Qt::ControlModifier);
    DepthPage *depth = nullptr;
    settleUntil([&] { return (depth = visible<DepthPage>()) != nullptr; }, 200);
    ASSERT_NE(depth, nullptr) << "the shortcut after Escape did nothing";
    EXPECT_TRUE(textsOf(depth).contains(QStringLiteral("BTCUSDT"))) << textsOf(depth).toStdString();
    closeByItsButton(depth->window());
}

void ChartWindowShortcutsJourney::everyShortcutActsInTheWindow()
{
    CreateOrderPage *order = nullptr;
    signInAndOpenOrderWindow(order);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(mainWindow->size(), QSize(1280, 800));

    // A rounded market order's confirmation, dismissed by Escape, sends nothing.
    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("MARKET"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("USDT"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("300"));
    settle(10);
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !alertText().isEmpty(); }, 50);
    ASSERT_FALSE(alertText().isEmpty()) << "no confirmation of the rounded amount";
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(400)); // its fade-in runs on real time
    settle(10);
    pressKey(Qt::Key_Escape);
    settleUntil([&] { return alertText().isEmpty(); }, 100);
    EXPECT_TRUE(alertText().isEmpty()) << "Escape left the confirmation open";
    settle(50);
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty()) << "an escaped confirmation sent";
    ASSERT_NE(visible<CreateOrderPage>(), nullptr) << "Escape on the confirmation closed the order window too";
    pressKey(Qt::Key_Escape);
    settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);
    ASSERT_EQ(visible<CreateOrderPage>(), nullptr) << "Escape left the order window open";

    ChartWindowPage *page = popOut(QStringLiteral("ETHUSDT"));
    ASSERT_NE(page, nullptr) << "no chart window for ETHUSDT";
    QWidget *window = page->window();
    // The pointer rests in the window's chart: a click there gives it the keys.
    const QPoint inChart(page->width() / 2, page->height() / 2);
    clickOn(page, inChart);

    // The book's two sides, as the trades stream them: buyers taking the ask
    // at 35,010.55, sellers hitting the bid at 35,003.25.
    streamTrade("35010.55", false, 1);
    streamTrade("35003.25", true, 2);
    settle(20);
    ChartWindowModel &eth = page->controller()->chart();
    settleUntil([&] { return eth.lastTakerBuyPrice() && eth.lastTakerSellPrice(); }, 100);
    auto *pad = page->findChild<QuickTradePanel *>();
    ASSERT_NE(pad, nullptr) << "the window shows no quick-trade pad";
    settleUntil([&] { return pad->buyParts().lastDigits == QLatin1String("55"); }, 100);
    EXPECT_EQ(pad->buyParts().prefix + pad->buyParts().lastDigits, QStringLiteral("35,010.55"))
        << "Buy is not at the ask";
    EXPECT_EQ(pad->sellParts().prefix + pad->sellParts().lastDigits, QStringLiteral("35,003.25"))
        << "Sell is not at the bid";
    picture(QStringLiteral("pad_buy_at_ask_sell_at_bid"));

    // Every key in the chart window: its own chart takes each, no home tile does.
    const QPoint titleMiddle(page->titleBar()->width() / 2, page->titleBar()->height() / 2);
    pressEveryChartShortcut(
        QStringLiteral("window"), eth, [&] { return windowState(page); }, [&] { return homeStates(); },
        [&] { clickOn(page->titleBar(), titleMiddle); }, page->chartView());
    ASSERT_NE(visible<ChartWindowPage>(), nullptr) << "the chart window went";

    // The newest candle as the exchange streams it, its close moved within
    // its range: the chart shows it with its price's tag (the legend reads
    // the candle under the pointer), painted in part as a whole repaint
    // would paint it.
    auto *view = qobject_cast<LumtraChartWidget *>(page->chartView());
    ASSERT_NE(view, nullptr);
    KLineEntity bar = eth.klines().last();
    ASSERT_TRUE(bar.low < 34'961.5 && 34'961.5 < bar.high) << "the harness's newest candle moved";
    bar.close = 34'961.5;
    const int wholeRenders = view->wholeContentRenders();
    ws(QStringLiteral("Binance"))
        .sendToAll(ScriptedWsFrame::json(binanceCandleFrame(bar, QStringLiteral("ETHUSDT"), eth.interval)));
    settleUntil([&] { return eth.klines().last().close == bar.close; }, 100);
    settle(10);
    EXPECT_EQ(eth.klines().last().close, bar.close) << "the streamed candle never reached the window";
    EXPECT_EQ(view->config().currentPrice, bar.close) << "the price's tag is not at the candle's close";
    EXPECT_EQ(view->wholeContentRenders(), wholeRenders) << "the candle repainted the whole chart";
    picture(QStringLiteral("streamed_candle"));
    const QImage streamed = page->grab().toImage();
    eth.drawingController->notifyListeners(); // all of the chart painted anew
    settle(10);
    EXPECT_EQ(page->grab().toImage(), streamed) << "the streamed candle left the chart unlike a whole repaint";

    closeByItsButton(window);
    settleUntil([&] { return !visible<ChartWindowPage>(); }, 200);
    EXPECT_EQ(visible<ChartWindowPage>(), nullptr) << "the close button left the chart window open";

    // The same keys in the main window act on the tile the trader picked, ETHUSDT's, and on no other.
    ChartTilePanel *ethTile = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(ethTile, nullptr);
    ChartWindowModel &ethModel = *ethTile->tile();
    const auto pick = [&] { clickOn(ethTile->header(), QPoint(40, ethTile->header()->height() / 2)); };
    const auto tileState = [&] { return homeStates().at(QStringLiteral("ETHUSDT")); };
    const auto otherTiles = [&] {
        std::map<QString, ChartState> others = homeStates();
        others.erase(QStringLiteral("ETHUSDT"));
        return others;
    };
    pressEveryChartShortcut(QStringLiteral("home"), ethModel, tileState, otherTiles, pick, ethTile->chartView());
}

void ChartWindowShortcutsJourney::pressEveryChartShortcut(const QString &where, ChartWindowModel &chart,
                                                          const std::function<ChartState()> &own,
                                                          const std::function<std::map<QString, ChartState>()> &others,
                                                          const std::function<void()> &focus, QWidget *chartView)
{
    ASSERT_NE(chartView, nullptr);
    ChartWindowModel *eth = &chart;
    struct Shortcut {
        const char *command;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool(const ChartState &before, const ChartState &now)> acted;
        std::function<void()> closeWhatOpened = {};
        // The trade lines' visibility is one chart setting every home tile follows.
        bool sharedSetting = false;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const auto opened = [](auto find) { return [find](const ChartState &, const ChartState &) { return find(); }; };
    const auto closeWindowOf = [this](auto find) {
        return [this, find] {
            if (QWidget *shown = find())
                closeByItsButton(shown->window());
            settle(10);
        };
    };
    const QString imagePattern = QStringLiteral("chart_ETHUSDT_*.png");
    const auto savedImages = [this, imagePattern] {
        return QDir(pictures()).entryList({imagePattern}, QDir::Files).size();
    };
    QDir().mkpath(pictures());
    const qsizetype imagesBefore = savedImages();
    const auto depthOfEth = [this]() -> QWidget * {
        DepthPage *depth = visible<DepthPage>();
        return depth && textsOf(depth).contains(QStringLiteral("ETHUSDT")) ? depth : nullptr;
    };
    const auto orderOfEth = []() -> QWidget * {
        CreateOrderPage *shown = visible<CreateOrderPage>();
        return shown && shown->contentRevealed() && shown->controller().symbol() == QLatin1String("ETHUSDT") ? shown
                                                                                                             : nullptr;
    };
    const auto mountOfEth = []() -> QWidget * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                for (BlueprintTradeMountEditor *editor : top->findChildren<BlueprintTradeMountEditor *>())
                    if (editor->isVisible() && editor->state().symbol() == QLatin1String("ETHUSDT"))
                        return editor;
        return nullptr;
    };
    const auto indicatorsOfEth = [eth]() -> QWidget * {
        IndicatorsWindowPage *dialog = visible<IndicatorsWindowPage>();
        return dialog && &dialog->controller().indicators == &eth->indicators ? dialog : nullptr;
    };
    const QList<Shortcut> shortcuts = {
        {"chart.pointer.mouse", Qt::Key_1, ctrl,
         [](const ChartState &, const ChartState &now) { return now.pointer == ChartPointerMode::mouse; }},
        {"chart.pointer.crosshair", Qt::Key_2, ctrl,
         [](const ChartState &, const ChartState &now) { return now.pointer == ChartPointerMode::crosshair; }},
        {"chart.tool.measure", Qt::Key_M, ctrlShift,
         [](const ChartState &, const ChartState &now) { return now.tool == QLatin1String("Measure"); }},
        {"chart.drawings.clear", Qt::Key_X, ctrlShift,
         [](const ChartState &before, const ChartState &now) { return !before.tool.isEmpty() && now.tool.isEmpty(); }},
        {"chart.zoom_in", Qt::Key_Equal, ctrl,
         [](const ChartState &before, const ChartState &now) { return now.barWidth > before.barWidth; }},
        {"chart.zoom_out", Qt::Key_Minus, ctrl,
         [](const ChartState &before, const ChartState &now) { return now.barWidth < before.barWidth; }},
        {"chart.grid.toggle", Qt::Key_G, ctrl,
         [](const ChartState &before, const ChartState &now) { return now.grid != before.grid; }},
        {"chart.volume.toggle", Qt::Key_V, ctrlShift,
         [](const ChartState &before, const ChartState &now) { return now.indicators == before.indicators + 1; }},
        {"chart.order_lines.toggle",
         Qt::Key_O,
         ctrlShift,
         [](const ChartState &before, const ChartState &now) { return now.tradeLines != before.tradeLines; },
         {},
         true},
        {"chart.quick_trade.toggle", Qt::Key_T, ctrlShift,
         [](const ChartState &before, const ChartState &now) { return now.quickTrade != before.quickTrade; }},
        {"chart.move_to_latest", Qt::Key_L, ctrlShift,
         [](const ChartState &before, const ChartState &now) { return now.scroll > before.scroll; }},
        {"chart.refresh", Qt::Key_R, ctrl,
         [](const ChartState &before, const ChartState &now) { return now.candleLoads > before.candleLoads; }},
        {"chart.image.save", Qt::Key_S, ctrl,
         [savedImages, imagesBefore](const ChartState &, const ChartState &) {
             return savedImages() == imagesBefore + 1;
         },
         [this] { dismissAlert(); }},
        {"chart.indicators", Qt::Key_I, ctrl, opened(indicatorsOfEth),
         [this, indicatorsOfEth] {
             // The dialog has a close button; Escape closes it as it.
             pressKey(Qt::Key_Escape);
             settleUntil([&] { return !indicatorsOfEth(); }, 100);
             EXPECT_EQ(indicatorsOfEth(), nullptr) << "Escape left the indicators dialog open";
         }},
        {"chart.depth.open", Qt::Key_D, ctrl, opened(depthOfEth), closeWindowOf(depthOfEth)},
        {"chart.blueprint.mount", Qt::Key_B, ctrlShift, opened(mountOfEth),
         [this, where, mountOfEth] {
             // Its window shares its class with the chart window's: a picture of its own.
             mountOfEth()->window()->grab().save(
                 QStringLiteral("%1/%2_%3_mount_window_%4.png").arg(pictureDir(), journeyName(), locale(), where));
             closeByItsButton(mountOfEth()->window());
         }},
        {"order.create", Qt::Key_N, ctrl, opened(orderOfEth),
         [this, orderOfEth] {
             pressKey(Qt::Key_Escape);
             settleUntil([&] { return !orderOfEth(); }, 100);
         }},
    };

    for (const Shortcut &shortcut : shortcuts) {
        SCOPED_TRACE(shortcut.command);
        if (QLatin1String(shortcut.command) == QLatin1String("chart.move_to_latest")) {
            // The chart dragged sideways to older candles first, as a hand pans
            // it: on the candles, above a volume pane's divider.
            QWidget *window = chartView->window();
            const QPoint from = chartView->mapTo(window, QPoint(chartView->width() / 2, chartView->height() / 3));
            QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
            for (int moved = 6; moved <= 240; moved += 6)
                QTest::mouseMove(window->windowHandle(), from + QPoint(moved, 0));
            QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(240, 0));
            settle(5);
        }
        // The key goes to the window the trader last clicked in.
        focus();
        // What the key may not change on the other charts: their candles
        // reload on their own as the stale-stream watch asks.
        const auto untouched = [&] {
            std::map<QString, ChartState> states = others();
            for (auto &[symbol, state] : states) {
                state.candleLoads = 0;
                if (shortcut.sharedSetting)
                    state.tradeLines = false;
            }
            return states;
        };
        const std::map<QString, ChartState> othersBefore = untouched();
        const ChartState before = own();
        pressKey(shortcut.key, shortcut.modifiers);
        settleUntil([&] { return shortcut.acted(before, own()); }, 200);
        settle(5);
        EXPECT_TRUE(shortcut.acted(before, own())) << "the chart did not take the key";
        EXPECT_TRUE(untouched() == othersBefore) << "another chart took the key; before:\n"
                                                 << describeCharts(othersBefore) << "\nafter:\n"
                                                 << describeCharts(untouched());
        picture(where + QLatin1Char('_') + QString::fromLatin1(shortcut.command).replace(QLatin1Char('.'), '_'));
        if (shortcut.closeWhatOpened)
            shortcut.closeWhatOpened();
        settle(5);
    }
}

TEST_F(ChartWindowShortcutsJourney, EscapeClosesTheSignInPromptAndTheNextShortcutActs)
{
    signInPromptClosesOnEscape();
}

TEST_F(ChartWindowShortcutsJourney, EveryChartShortcutActsOnTheWindowItIsPressedIn)
{
    everyShortcutActsInTheWindow();
}

class ChartWindowShortcutsJourneyInChinese : public ChartWindowShortcutsJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(ChartWindowShortcutsJourneyInChinese, EveryChartShortcutActsOnTheWindowItIsPressedIn)
{
    everyShortcutActsInTheWindow();
}

} // namespace
