// A trader works through the strategy screens at the main window's size and
// each window's own: a blueprint made from the trend template under a name
// typed through the input method, the canvas zoomed with the Alt+wheel notch
// X11 sends, the backtest and debug windows with every toolbar control in
// view and their texts in the trader's language, and a node's period typed
// on the canvas that a mount then trades with.

#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/mounts/blueprint_mount_binding.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/app_date_picker_chip.h"
#include "ui/kit/app_date_picker_panel.h"
#include "ui/kit/app_table.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/panels/node_panel_page.h"
#include "ui/pages/blueprint/panels/property_panel_page.h"
#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/backtest_page.h"
#include "ui/pages/replay_window/replay_parameters_panel.h"

#include <QCalendarWidget>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QToolTip>
#include <QWheelEvent>

namespace {

using namespace journey;

// True when the whole of `widget` is on screen inside its window and inside
// every scroll area around it: a trader sees it without scrolling.
bool shownWhole(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return false;
    QWidget *top = widget->window();
    const QRect own(widget->mapTo(top, QPoint(0, 0)), widget->size());
    if (!top->rect().contains(own))
        return false;
    for (QWidget *parent = widget->parentWidget(); parent && parent != top; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent)) {
            const QRect viewport(area->viewport()->mapTo(top, QPoint(0, 0)), area->viewport()->size());
            if (!viewport.contains(own))
                return false;
        }
    }
    return true;
}

// The window opened at a size within the 1280x800 screen and lies wholly
// on it, so that none of its edges (and what sits there) is off screen.
void expectOnScreen(QWidget *window, const char *name)
{
    ASSERT_NE(window, nullptr);
    const QRect screen = window->screen()->geometry();
    ASSERT_EQ(screen, QRect(0, 0, 1280, 800));
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << name << " lies at " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

// The texts of the labels and text widgets under `root` that are on screen.
QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    for (TextWidget *text : root->findChildren<TextWidget *>())
        if (text->isVisible())
            texts << text->displayText();
    return texts;
}

// Every cell of the table's built rows shows its text whole: a cell label
// at least as wide as its text, a painted text inside its column's padding;
// the stretch column's text may end in an ellipsis, whole in its tooltip.
void expectCellsWhole(AppTable *table)
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QList<QWidget *> header = table->headerCells();
    const QList<AppTableColumn> &columns = table->columns();
    for (int k = 0; k < table->displayedRows().size(); ++k) {
        QWidget *row = table->rowWidget(k);
        if (!row)
            continue;
        for (QLabel *label : row->findChildren<QLabel *>())
            EXPECT_GE(label->width(), label->sizeHint().width()) << "cut: " << label->text().toStdString();
        for (int column = 0; column < header.size(); ++column) {
            const QString text = i18n(table->cellText(k, column));
            const QMargins padding = columns[column].padding;
            const int inner = header[column]->width() - padding.left() - padding.right();
            if (text.isEmpty() || metrics.horizontalAdvance(text) <= inner)
                continue;
            EXPECT_TRUE(columns[column].stretch) << "cut: " << text.toStdString();
            // The pointer resting on the cut text shows it whole.
            const QPoint at(header[column]->x() + header[column]->width() / 2, row->height() / 2);
            QHelpEvent help(QEvent::ToolTip, at, row->mapToGlobal(at));
            QApplication::sendEvent(row, &help);
            EXPECT_EQ(QToolTip::text(), text) << "no tooltip holds the cut text";
            QToolTip::hideText();
        }
    }
    // The tooltip fades out before the next picture.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

class StrategyScreensJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("strategy_screens"); }

    // Text committed by the input method into the focused field, as the
    // platform delivers Chinese (or any composed) text: no key events.
    void commitText(const QString &text)
    {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no field has the focus";
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(focused, &commit);
        settle(2);
    }

    // The canvas point of a node's title bar on screen.
    static QPoint nodeTitleOnScreen(BlueprintCanvasView *canvas, const QString &nodeId)
    {
        const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
        for (const BlueprintNodeInstance &node : document->nodes())
            if (node.id() == nodeId)
                return canvas->canvasToView(node.position() + QPointF(60, 12)).toPoint();
        return {};
    }

    // Creates the blueprint from the trend template under a name the input
    // method commits; the dialog first proposes the template's name.
    void createNamedByInputMethod(const QString &name)
    {
        MyBlueprintPage *list = blueprintPage()->myBlueprints();
        clickOn(list->bottomTabs(), list->bottomTabRect(MyBlueprintBottomTab::template_).center());
        settleUntil([&] { return list->templateList()->isVisible(); }, 50);
        QWidget *card = list->templateList()->findChild<QWidget *>(
            QStringLiteral("templateCard:tpl_simple_trend_trading"));
        ASSERT_TRUE(card && card->isVisible());
        picture(QStringLiteral("templates"));
        clickOn(card->findChild<QWidget *>(QStringLiteral("templateCreate")));
        auto *dialog = visible<AppAlertDialog>();
        ASSERT_NE(dialog, nullptr);
        auto *field = dialog->findChild<InputWidget *>(QStringLiteral("blueprintNameInput"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), i18n(QStringLiteral("blueprint_template_simple_trend_trading_name")))
            << "the name dialog does not propose the template's name";
        picture(QStringLiteral("name_proposed"));
        clickOn(field->editor());
        pressKey(Qt::Key_A, Qt::ControlModifier);
        commitText(name);
        EXPECT_EQ(field->text(), name);
        picture(QStringLiteral("name_typed"));
        clickOn(dialog->confirmButton());
        settleUntil([&] { return !visible<AppAlertDialog>() && canvasShows(name); }, 200);
        ASSERT_TRUE(canvasShows(name)) << "the new blueprint is not on the canvas";
        settle(20);
    }

    // Opens the chip's calendar, clicks `day` of the month it shows and confirms.
    void pickDay(AppDatePickerChip *chip, int day)
    {
        ASSERT_NE(chip, nullptr);
        clickOn(chip->box());
        auto *panel = qobject_cast<AppDatePickerPanel *>(chip->panel());
        ASSERT_NE(panel, nullptr) << "the date chip opened no calendar";
        auto *days = panel->calendar()->findChild<QTableView *>();
        ASSERT_NE(days, nullptr);
        // The month's early days come before any of the next month's.
        QModelIndex cell;
        for (int row = 0; row < days->model()->rowCount() && !cell.isValid(); ++row)
            for (int column = 0; column < days->model()->columnCount() && !cell.isValid(); ++column) {
                const QModelIndex index = days->model()->index(row, column);
                if (index.data().toString() == QString::number(day))
                    cell = index;
            }
        ASSERT_TRUE(cell.isValid());
        clickOn(days->viewport(), days->visualRect(cell).center());
        picture(QStringLiteral("date_picked"));
        clickOn(panel->confirmButton());
    }

    void canvasAndWindows();

    // The trade tab from the navigation.
    void goHome()
    {
        clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
        settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 100);
    }
};

void StrategyScreensJourney::canvasAndWindows()
{
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    openBlueprintTab();
    const QString name = QStringLiteral("趋势策略 一号");
    createNamedByInputMethod(name);
    const QString blueprintId = BlueprintController::to().documents().activeBlueprintId();
    EXPECT_EQ(BlueprintController::to().blueprintDisplayName(
                  *BlueprintController::to().files().blueprintById(blueprintId)),
              name);

    // The canvas opens centred on the nodes, zoomed out until they clear the
    // minimap, every node in view.
    BlueprintCanvasView *canvas = blueprintPage()->canvas()->canvas();
    ASSERT_NE(canvas, nullptr);
    picture(QStringLiteral("canvas_opened"));
    const double opened = BlueprintController::to().canvas().zoom();
    EXPECT_LT(opened, 1.0) << "the template opened at 100 %, larger than the view";
    const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
    ASSERT_TRUE(document);
    expectNodesFitted(*canvas, *document);

    // The node panel names the node types in the trader's language.
    const QStringList panelTexts = shownTexts(blueprintPage()->nodePanel());
    EXPECT_TRUE(panelTexts.contains(i18n(QStringLiteral("node_name_event_on_start"))))
        << panelTexts.join('|').toStdString();

    // Back to 100 % from the toolbar, then one Alt+wheel notch as X11 sends
    // it zooms out about the pointer.
    clickOn(blueprintPage()->canvas()->findChild<QWidget *>(QStringLiteral("zoomResetButton")));
    ASSERT_DOUBLE_EQ(BlueprintController::to().canvas().zoom(), 1.0);
    const double zoomBefore = BlueprintController::to().canvas().zoom();
    altWheelNotch(canvas, canvas->rect().center());
    EXPECT_LT(BlueprintController::to().canvas().zoom(), zoomBefore) << "Alt+wheel did not zoom";
    picture(QStringLiteral("canvas_zoomed"));

    // The backtest window at its own size, bounded by the screen: every
    // toolbar control in view, the market mode in words.
    BackTestPage *page = openCompletedBacktest();
    ASSERT_NE(page, nullptr) << "the toolbar opened no backtest window";
    settle(20);
    expectOnScreen(page->window(), "the backtest window");
    EXPECT_EQ(page->window()->size(), QSize(1280, 800)) << "not its default size bounded by the screen";
    for (const char *button : {"zoomIn", "zoomOut", "play", "stop", "replay", "rewind", "forward", "end"})
        EXPECT_TRUE(shownWhole(page->toolbarButton(QLatin1String(button)))) << button << " is out of view";
    EXPECT_TRUE(shownWhole(page->progressSlider()));
    EXPECT_TRUE(shownWhole(page->status())) << "the run status is out of view";
    auto *market = page->parametersPanel()->findChild<SelectWidget *>(QStringLiteral("marketSelect"));
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(market->displayText(), i18n(QStringLiteral("futures_label")));
    // A symbol and a date range picked with the pickers reach the next run's
    // settings; the window goes on showing the run it has, of its own symbol.
    const QString runSymbol = page->controller()->args().symbol;
    const QString picked = runSymbol == u"ETHUSDT" ? QStringLiteral("BTCUSDT") : QStringLiteral("ETHUSDT");
    choose(page->parametersPanel(), QStringLiteral("symbolSelect"), picked);
    EXPECT_EQ(page->controller()->settings.effectiveSymbol(), picked);
    ASSERT_NE(page->chart(), nullptr);
    EXPECT_EQ(page->chart()->config().symbolName, runSymbol) << "the chart names a symbol it does not show";
    const auto titleText = [&] {
        auto *title = page->titleBar()->findChild<QLabel *>(QStringLiteral("replayWindowTitle"));
        return title && title->isVisible() ? title->text() : QString();
    };
    EXPECT_TRUE(titleText().endsWith(runSymbol)) << titleText().toStdString();
    pickDay(page->parametersPanel()->startChip(), 3);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(page->controller()->settings.effectiveStartTimeMs()).date().day(), 3);
    pickDay(page->parametersPanel()->endChip(), 12);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(page->controller()->settings.effectiveEndTimeMs()).date().day(), 12);
    // The trend table reads in the trader's language and holds EMA21 whole.
    const auto &tables = page->controller()->visualController().tables();
    ASSERT_FALSE(tables.isEmpty()) << "the run drew no table";
    EXPECT_EQ(tables.first()->title.value_or(QString()), BlueprintTemplateTexts::shown(QStringLiteral("Trend")));
    picture(QStringLiteral("backtest_window"));

    // The history tab: every number, time and remark whole, the sides in
    // words, every row of the run shown.
    clickOn(page->tabButton(1));
    settle(10);
    AppTable *history = page->historyTable();
    ASSERT_NE(history, nullptr);
    ASSERT_FALSE(history->displayedRows().isEmpty()) << "the run made no trades";
    for (const QVariantMap &row : history->displayedRows())
        EXPECT_EQ(row.value(QStringLiteral("symbol")).toString(), runSymbol);
    expectCellsWhole(history);
    // Every column's header in view without a sideways scroll, the remark's
    // (the one the window's edge used to cut) among them.
    EXPECT_EQ(history->body()->horizontalScrollBar()->value(), 0);
    ASSERT_EQ(history->columns().size(), history->headerCells().size());
    for (int column = 0; column < history->columns().size(); ++column)
        EXPECT_TRUE(shownWhole(history->headerCells()[column]))
            << history->columns()[column].field.toStdString() << "'s header is out of view";
    const QStringList historyTexts = shownTexts(history);
    EXPECT_TRUE(historyTexts.contains(i18n(QStringLiteral("buy")).toUpper())) << historyTexts.join('|').toStdString();
    picture(QStringLiteral("backtest_history"));

    // Run again from the toolbar: the rows, the chart and its legend are the
    // picked symbol's.
    clickOn(page->toolbarButton(QStringLiteral("replay")));
    settleUntil(
        [&] {
            return !page->controller()->isLaunching() && page->controller()->backtestCompleted()
                   && !BlueprintController::to().runs().backtestReplayRunning();
        },
        6000);
    settle(20);
    EXPECT_EQ(page->chart()->config().symbolName, picked);
    // The title keeps the symbol the window was opened with.
    EXPECT_TRUE(titleText().endsWith(runSymbol)) << titleText().toStdString();
    history = page->historyTable();
    ASSERT_NE(history, nullptr);
    for (const QVariantMap &row : history->displayedRows())
        EXPECT_EQ(row.value(QStringLiteral("symbol")).toString(), picked);
    expectCellsWhole(history);
    picture(QStringLiteral("backtest_history_rerun"));
    closeByItsButton(page->window());
    settle(10);

    // The debug window: toolbar in view, the phases of the node list in words.
    BluePrintsDebugPage *debug = openDebugWindow();
    ASSERT_NE(debug, nullptr);
    settle(20);
    expectOnScreen(debug->window(), "the debug window");
    EXPECT_EQ(debug->window()->size(), QSize(1280, 800)) << "not its default size bounded by the screen";
    for (const char *button : {"play", "stop", "replay"})
        EXPECT_TRUE(shownWhole(debug->toolbarButton(QLatin1String(button)))) << button << " is out of view";
    const QStringList debugTexts = shownTexts(debug);
    EXPECT_FALSE(debugTexts.contains(QStringLiteral("event_flow"))) << "a phase shows its id";
    // The selected node's flags read as words of the language.
    const QStringList intentBadges{i18n(QStringLiteral("debug_intent_status_label"),
                                        {{QStringLiteral("status"), i18n(QStringLiteral("debug_flag_true"))}}),
                                   i18n(QStringLiteral("debug_intent_status_label"),
                                        {{QStringLiteral("status"), i18n(QStringLiteral("debug_flag_false"))}})};
    EXPECT_TRUE(debugTexts.contains(intentBadges[0]) || debugTexts.contains(intentBadges[1]))
        << debugTexts.join('|').toStdString();
    // The ruler's bar times keep clear of one another, the current one drawn.
    DebugTimelineRuler *ruler = debug->ruler();
    const QList<QRect> labels = ruler->labelRects();
    ASSERT_FALSE(labels.isEmpty());
    for (int i = 1; i < labels.size(); ++i)
        EXPECT_LT(labels[i - 1].right(), labels[i].left()) << "two of the timeline's times overlap";
    const int current = debug->controller()->currentPlaybackOffset();
    if (ReplayTimeline::tickIndexes(debug->controller()->playbackTimelineLength()).contains(current))
        EXPECT_TRUE(ruler->labelTicks().contains(current)) << "the current time is not drawn";
    picture(QStringLiteral("debug_window"));
    closeByItsButton(debug->window());
    settle(10);

    // The project-parameter window from the add button of the property
    // panel's runtime tab: on screen, its search field in view.
    clickOn(blueprintPage()->propertyPanel()->findChild<QWidget *>(QStringLiteral("propertyTab:runtime")));
    settle(10);
    auto *addParameter = blueprintPage()->propertyPanel()->findChild<QWidget *>(QStringLiteral("runtimeAddParameter"));
    ASSERT_NE(addParameter, nullptr) << "the property panel shows no add-parameter button";
    dragIntoViewAndClick(addParameter);
    BlueprintProjectParameterStandalonePage *parameters = nullptr;
    settleUntil([&] { return (parameters = visible<BlueprintProjectParameterStandalonePage>()) != nullptr; }, 300);
    ASSERT_NE(parameters, nullptr) << "the add button opened no parameter window";
    settle(10);
    expectOnScreen(parameters->window(), "the parameter window");
    EXPECT_TRUE(shownWhole(parameters->picker()->searchField())) << "the parameter search is out of view";
    picture(QStringLiteral("parameter_window"));
    closeByItsButton(parameters->window());
    settle(10);
}

// The ADX period typed on the canvas is saved, shown by the mount editor,
// stored with the mount and handed to the runtime the mount compiles.
TEST_F(StrategyScreensJourney, APeriodTypedOnTheCanvasIsTheOneTheMountTradesWith)
{
    scriptRisingMarket();
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    signInWithAccount();
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend ADX"));
    const QString blueprintId = BlueprintController::to().documents().activeBlueprintId();

    // The ADX node picked on the canvas, its period typed in the property panel.
    BlueprintCanvasView *canvas = blueprintPage()->canvas()->canvas();
    const QPoint adx = nodeTitleOnScreen(canvas, QStringLiteral("n_trend_adx"));
    ASSERT_TRUE(canvas->rect().contains(adx)) << "the ADX node is not on screen";
    clickOn(canvas, adx);
    ASSERT_EQ(BlueprintController::to().canvas().selectedNodeIds(), QStringList{QStringLiteral("n_trend_adx")});
    QWidget *period = blueprintPage()->propertyPanel()->findChild<QWidget *>(QStringLiteral("paramEditor:period"));
    ASSERT_NE(period, nullptr) << "the property panel shows no period";
    auto *field = period->findChild<InputWidget *>();
    ASSERT_NE(field, nullptr);
    dragIntoViewAndClick(field->editor());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("20"));
    // A click on the empty canvas ends the edit; Ctrl+S saves.
    clickOn(canvas, QPoint(canvas->width() / 2, 20));
    pressKey(Qt::Key_S, Qt::ControlModifier);
    settle(20);
    picture(QStringLiteral("period_typed"));
    const std::optional<BlueprintDocument> saved = BlueprintController::to().files().blueprintById(blueprintId);
    ASSERT_TRUE(saved.has_value());

    // The mount editor shows the typed period and the mount stores it.
    goHome();
    ChartTilePanel *panel = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(panel, nullptr);
    QWidget *row = resourceRow(QStringLiteral("resource_blueprint_") + blueprintId);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(dragOnto(row, panel->findChild<BlueprintTradeMountDropTarget *>()));
    BlueprintTradeMountEditor *editor = nullptr;
    settleUntil([&] { return (editor = visible<BlueprintTradeMountEditor>()) != nullptr; }, 300);
    ASSERT_NE(editor, nullptr) << "the drop opened no trade-mount editor";
    settle(10);
    expectOnScreen(editor->window(), "the mount editor");
    EXPECT_TRUE(shownWhole(editor->confirmButton())) << "the mount editor's confirm button is out of view";
    clickOn(editor->findChild<QWidget *>(QStringLiteral("mountTab_1")));
    QWidget *tileOfPeriod = editor->findChild<QWidget *>(QStringLiteral("mountParam_n_trend_adx::period"));
    ASSERT_NE(tileOfPeriod, nullptr);
    auto *shown = tileOfPeriod->findChild<InputWidget *>(QStringLiteral("mountParamField"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("20"));
    EXPECT_TRUE(shownTexts(tileOfPeriod).contains(QStringLiteral("ADX Period")));
    picture(QStringLiteral("mount_parameters"));
    clickOn(editor->findChild<QWidget *>(QStringLiteral("mountTab_0")));
    choose(editor, QStringLiteral("mountRuntimeModeSelect"), QStringLiteral("paper"));
    clickOn(editor->confirmButton());
    settleUntil([&] { return !visible<BlueprintTradeMountEditor>() && !storedMounts().isEmpty(); }, 300);
    ASSERT_EQ(storedMounts().size(), 1);
    const BlueprintTradeMount mount = storedMounts().first();
    EXPECT_EQ(mount.parameterValues.value(QStringLiteral("n_trend_adx::period")).toInteger(), 20);

    // The binding hands the runtime the typed period.
    const std::optional<BlueprintMountRuntimeBinding> binding = BlueprintMountBinding::resolveRuntimeBinding(*saved,
                                                                                                             mount);
    ASSERT_TRUE(binding.has_value());
    const BlueprintMountBinding::CompileOutcome outcome =
        BlueprintMountBinding::compileForMount(*saved, mount, *binding, BlueprintCompilerService());
    ASSERT_NE(outcome.compiled, nullptr) << outcome.error.toStdString();
    bool found = false;
    for (const BlueprintNodeInstance &node : outcome.compiled->document.nodes())
        if (node.id() == u"n_trend_adx") {
            found = true;
            EXPECT_EQ(node.params().value(QStringLiteral("period")).toInteger(), 20);
        }
    EXPECT_TRUE(found);
}

TEST_F(StrategyScreensJourney, TheStrategyScreensShowEveryControlInTheTradersLanguage)
{
    canvasAndWindows();
}

class StrategyScreensJourneyInChinese : public StrategyScreensJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyScreensJourneyInChinese, TheStrategyScreensShowEveryControlInTheTradersLanguage)
{
    canvasAndWindows();
}

} // namespace
