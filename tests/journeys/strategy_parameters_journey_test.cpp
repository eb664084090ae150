// A trader notes a node and exposes one of its parameters, at the main
// window's 1280x800 and each window's own size: a note typed into the
// property panel's three-line field (Latin keys, Chinese from the input
// method) lands as one edit that one Ctrl+Z takes back; the project-parameter
// window, opened from the runtime tab's add button, names each parameter's
// type and the OHLCV node's chart interval in words; the parameter exposed
// there under a typed label is the one the mount editor offers, the mount
// stores and the runtime it compiles gets; Ctrl+Z, as X11 sends it, in a
// node's constant field that has nothing of its own to undo takes back the
// move of a node dragged before.

#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/lumtra_visual_table_overlay.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/mounts/blueprint_mount_binding.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/app_checkbox.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/panels/property_panel_page.h"
#include "ui/pages/blueprint/panels/property_param_editors.h"
#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/backtest_page.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>

namespace {

using namespace journey;

const QString kOhlcvTimeframe = QStringLiteral("n_trend_ohlcv::timeframe");

class StrategyParametersJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return name; }
    QString name = QStringLiteral("strategy_parameters");

    bool chinese() const { return locale() == QLatin1String("zh_CN"); }

    // Keys typed one by one, 40 ms apart, as a hand types them.
    void typeKeys(const QString &text)
    {
        for (QChar c : text) {
            QTest::keyClick(keyWindow()->windowHandle(), c.toLatin1());
            settle(2);
        }
    }
    // Text the input method commits into the focused field, as the platform
    // delivers composed (Chinese) text: no key events.
    void commitText(const QString &text)
    {
        QObject *focused = QGuiApplication::focusObject();
        ASSERT_NE(focused, nullptr) << "no field has the focus";
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(focused, &commit);
        settle(2);
    }
    // Latin runs typed as keys, the rest committed by the input method.
    void typeMixed(const QString &text)
    {
        QString run;
        bool latin = true;
        const auto flush = [&] {
            if (run.isEmpty())
                return;
            latin ? typeKeys(run) : commitText(run);
            run.clear();
        };
        for (QChar c : text) {
            const bool isLatin = c.unicode() < 0x80;
            if (isLatin != latin)
                flush();
            latin = isLatin;
            run += c;
        }
        flush();
    }

    // Ctrl+Z as X11 delivers it: Control goes down first (reporting no
    // modifier yet), then Z with Control and the control character as its text.
    void pressUndoAsX11()
    {
        QTest::sendKeyEvent(QTest::Click, keyWindow()->windowHandle(), Qt::Key_Z, QString(QChar(0x1a)),
                            Qt::ControlModifier);
        settle(5);
    }
    // Every node's params as text, to tell one graph from another.
    static QString allParams()
    {
        QStringList params;
        const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
        for (const BlueprintNodeInstance &node : document->nodes())
            params << node.id() + u'=' + QCborValue(node.params()).toDiagnosticNotation();
        return params.join(u'\n');
    }
    // The nodes' inline constant fields wholly in view.
    static QList<QLineEdit *> inlineFieldsInView(BlueprintCanvasView *canvas)
    {
        QList<QLineEdit *> fields;
        for (QLineEdit *field : canvas->findChildren<QLineEdit *>())
            if (field->isVisible() && canvas->rect().contains(QRect(field->mapTo(canvas, QPoint(0, 0)), field->size())))
                fields << field;
        return fields;
    }

    static PropertyPanelController &panel() { return *ServiceLocator::instance().find<PropertyPanelController>(); }
    static QString noteOf(const QString &nodeId)
    {
        const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
        for (const BlueprintNodeInstance &node : document->nodes())
            if (node.id() == nodeId)
                return node.note();
        return {};
    }
    static qint64 periodOf(const QString &nodeId)
    {
        const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
        for (const BlueprintNodeInstance &node : document->nodes())
            if (node.id() == nodeId)
                return node.params().value(QStringLiteral("period")).toInteger();
        return -1;
    }
    static std::optional<BlueprintProjectParameterOption> optionOf(const QString &id)
    {
        for (const BlueprintProjectParameterOption &option : panel().projectParameterOptions())
            if (option.id() == id)
                return option;
        return std::nullopt;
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
    static QStringList labelTexts(QWidget *root, const QString &name = {})
    {
        QStringList texts;
        for (QLabel *label : root->findChildren<QLabel *>(name))
            if (label->isVisible())
                texts << label->text();
        for (TextWidget *text : root->findChildren<TextWidget *>(name))
            if (text->isVisible())
                texts << text->displayText();
        return texts;
    }
    // The window lies wholly on the 1280x800 screen.
    static void expectOnScreen(QWidget *window, const char *name)
    {
        ASSERT_NE(window, nullptr);
        const QRect screen(0, 0, 1280, 800);
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << name << " reaches off the screen";
    }

    // The scene's tables as the chart draws them: each cell's text whole,
    // as the run wrote it, inside the table and the chart.
    void expectTablesDrawnWhole(LumtraChartWidget *chart, const LumtraVisualController &scene)
    {
        ASSERT_NE(chart, nullptr);
        const QList<std::shared_ptr<const LumtraVisualTableNode>> tables = scene.tables();
        ASSERT_FALSE(tables.isEmpty()) << "the run drew no table";
        auto *overlay = chart->findChild<LumtraVisualTableOverlay *>();
        ASSERT_NE(overlay, nullptr) << "the chart shows no table";
        QStringList written;
        for (const auto &table : tables)
            for (const LumtraVisualTableRow &row : table->rows)
                for (const LumtraVisualTableCell &cell : row.cells)
                    written << cell.text;
        QStringList drawn;
        for (const LumtraVisualTableOverlay::CellText &cell : overlay->cellTexts()) {
            drawn << cell.text;
            EXPECT_TRUE(QRectF(chart->rect()).contains(cell.box)) << cell.text.toStdString() << " is off the chart";
            EXPECT_LE(QFontMetricsF(cell.font).horizontalAdvance(cell.text), cell.box.width() + 1)
                << cell.text.toStdString() << " overflows its cell";
        }
        EXPECT_EQ(drawn, written) << "the chart drew other texts than the run wrote";
        // Its title in the trader's language.
        EXPECT_EQ(overlay->titleTexts().value(0), tables.first()->title.value_or(QString()));
        EXPECT_EQ(tables.first()->title.value_or(QString()), BlueprintTemplateTexts::shown(QStringLiteral("Trend")));
    }
    // The whole of `widget` on screen in its window and every scroll area around it.
    static bool shownWhole(QWidget *widget)
    {
        if (!widget || !widget->isVisible())
            return false;
        QWidget *top = widget->window();
        const QRect own(widget->mapTo(top, QPoint(0, 0)), widget->size());
        if (!top->rect().contains(own))
            return false;
        for (QWidget *parent = widget->parentWidget(); parent && parent != top; parent = parent->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(parent))
                if (!QRect(area->viewport()->mapTo(top, QPoint(0, 0)), area->viewport()->size()).contains(own))
                    return false;
        return true;
    }

    void noteOneUndoAndExposedParameter();
    void tablesDrawnInTheReplayWindows();
    void typeANoteAndUndoIt(BlueprintCanvasView *canvas);
    void undoTheGraphFromAnInlineField();
    void exposeTheChartInterval(const QString &label);
    void mountWithTheExposedParameter(const QString &blueprintId, const QString &label);
};

void StrategyParametersJourney::typeANoteAndUndoIt(BlueprintCanvasView *canvas)
{
    const QPoint adx = nodeTitleOnScreen(canvas, QStringLiteral("n_trend_adx"));
    ASSERT_TRUE(canvas->rect().contains(adx)) << "the ADX node is not on screen";
    clickOn(canvas, adx);
    ASSERT_EQ(BlueprintController::to().canvas().selectedNodeIds(), QStringList{QStringLiteral("n_trend_adx")});
    auto *note = blueprintPage()->propertyPanel()->findChild<PendingTextField *>(QStringLiteral("nodeNoteField"));
    ASSERT_NE(note, nullptr) << "the property panel shows no note field";
    const QString before = noteOf(QStringLiteral("n_trend_adx"));
    dragIntoViewAndClick(note->input()->editor());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    const QString typed = chinese() ? QStringLiteral("ADX 趋势过滤 gate") : QStringLiteral("ADX gate 趋势 over 20");
    typeMixed(typed);
    // The field settles: the note is the typed text, in one edit.
    settle(30);
    EXPECT_EQ(noteOf(QStringLiteral("n_trend_adx")), typed);
    EXPECT_EQ(note->input()->text(), typed);
    picture(QStringLiteral("note_typed"));
    // A click on the empty canvas leaves the field; one Ctrl+Z takes the whole note back.
    clickOn(canvas, QPoint(canvas->width() / 2, 20));
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    settle(5);
    EXPECT_EQ(noteOf(QStringLiteral("n_trend_adx")), before) << "one Ctrl+Z did not undo the whole note";
    // The redo brings all of it back, again in one step.
    pressKey(Qt::Key_Y, Qt::ControlModifier);
    settle(5);
    EXPECT_EQ(noteOf(QStringLiteral("n_trend_adx")), typed);
    picture(QStringLiteral("note_redone"));

    // The period typed 40 ms a key is one edit too: one Ctrl+Z gives back 14, not 2.
    clickOn(canvas, adx);
    QWidget *period = blueprintPage()->propertyPanel()->findChild<QWidget *>(QStringLiteral("paramEditor:period"));
    ASSERT_NE(period, nullptr) << "the property panel shows no period";
    auto *field = period->findChild<InputWidget *>();
    ASSERT_NE(field, nullptr);
    const qint64 periodBefore = periodOf(QStringLiteral("n_trend_adx"));
    dragIntoViewAndClick(field->editor());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    typeKeys(QStringLiteral("20"));
    clickOn(canvas, QPoint(canvas->width() / 2, 20));
    settle(5);
    EXPECT_EQ(periodOf(QStringLiteral("n_trend_adx")), 20);
    pressKey(Qt::Key_Z, Qt::ControlModifier);
    settle(5);
    EXPECT_EQ(periodOf(QStringLiteral("n_trend_adx")), periodBefore) << "one Ctrl+Z did not undo the whole period";
    EXPECT_EQ(noteOf(QStringLiteral("n_trend_adx")), typed) << "the undo reached past the period";
    pressKey(Qt::Key_Y, Qt::ControlModifier);
    settle(5);
    EXPECT_EQ(periodOf(QStringLiteral("n_trend_adx")), 20);
}

// A node dragged to another place is a graph edit; with the focus in a
// node's constant field, which has nothing of its own to undo, Ctrl+Z takes
// the move back, on screen too.
void StrategyParametersJourney::undoTheGraphFromAnInlineField()
{
    name = QStringLiteral("strategy_inline_undo");
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend constants"));
    BlueprintCanvasView *canvas = blueprintPage()->canvas()->canvas();
    ASSERT_NE(canvas, nullptr);
    // Zoomed in with Alt+wheel over the title of the first node with an input
    // that takes a typed constant, until its field is large enough to read
    // (about 100 %).
    std::optional<QPointF> constantNode;
    const BlueprintDocument opened = *BlueprintController::to().documents().activeDocument();
    for (const BlueprintNodeInstance &node : opened.nodes()) {
        const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaForNode(node);
        for (int i = 0; schema && !constantNode && i < schema->inputs.size(); ++i)
            if (!blueprintInlineConstParamKey(schema->inputs.at(i).key, node.schemaId()).isEmpty())
                constantNode = node.position();
    }
    ASSERT_TRUE(constantNode.has_value()) << "the template has no input that takes a typed constant";
    for (int notch = 0; notch < 8 && BlueprintController::to().canvas().zoom() < 1.0; ++notch)
        altWheelNotch(canvas, canvas->canvasToView(*constantNode + QPointF(60, 12)).toPoint(), true);
    EXPECT_GE(BlueprintController::to().canvas().zoom(), 1.0) << "Alt+wheel did not zoom in";
    settle(10);
    const QList<QLineEdit *> fields = inlineFieldsInView(canvas);
    ASSERT_FALSE(fields.isEmpty()) << "the canvas shows no constant field";
    const QPoint fieldAt = fields.first()->mapTo(canvas, fields.first()->rect().center());
    // The node the field belongs to: the nearest whose corner lies above and left of it.
    std::optional<BlueprintNodeInstance> owner;
    const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
    ASSERT_TRUE(document.has_value());
    for (const BlueprintNodeInstance &node : document->nodes()) {
        const QPointF corner = canvas->canvasToView(node.position());
        if (corner.x() > fieldAt.x() || corner.y() > fieldAt.y())
            continue;
        if (!owner
            || QLineF(corner, fieldAt).length() < QLineF(canvas->canvasToView(owner->position()), fieldAt).length())
            owner = node;
    }
    ASSERT_TRUE(owner.has_value());
    const QString nodeId = owner->id();
    const QPointF placeBefore = owner->position();
    const auto placeOf = [&] {
        const std::optional<BlueprintDocument> now = BlueprintController::to().documents().activeDocument();
        for (const BlueprintNodeInstance &node : now->nodes())
            if (node.id() == nodeId)
                return node.position();
        return QPointF();
    };
    const QString graphBefore = allParams();

    // The node is dragged by its title 90 px to the right.
    QWidget *top = canvas->window();
    const QPoint from = canvas->mapTo(top, nodeTitleOnScreen(canvas, nodeId));
    const QPoint to = from + QPoint(90, 0);
    QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(top->windowHandle(), from + QPoint(12, 0));
    settle(1);
    QTest::mouseMove(top->windowHandle(), (from + to) / 2);
    settle(1);
    QTest::mouseMove(top->windowHandle(), to);
    settle(2);
    QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, to);
    settle(10);
    ASSERT_NE(placeOf(), placeBefore) << "the drag did not move the node";
    picture(QStringLiteral("node_moved"));

    // Into its constant field, where nothing was typed.
    QLineEdit *field = nullptr;
    for (QLineEdit *shown : inlineFieldsInView(canvas))
        if (QRect(shown->mapTo(canvas, QPoint(0, 0)), shown->size()).contains(fieldAt + QPoint(90, 0)))
            field = shown;
    ASSERT_NE(field, nullptr) << "the field did not move with its node";
    clickOn(field);
    ASSERT_TRUE(field->hasFocus()) << "the click left the field without the focus";
    EXPECT_FALSE(field->isUndoAvailable());
    pressUndoAsX11();
    settle(5);
    EXPECT_EQ(placeOf(), placeBefore) << "Ctrl+Z in a field with nothing to undo left the node where it was dragged";
    EXPECT_EQ(allParams(), graphBefore) << "the undo changed a constant";
    bool shownBack = false;
    for (QLineEdit *shown : inlineFieldsInView(canvas))
        shownBack = shownBack || QRect(shown->mapTo(canvas, QPoint(0, 0)), shown->size()).contains(fieldAt);
    EXPECT_TRUE(shownBack) << "the canvas does not show the node back in its place";
    picture(QStringLiteral("move_undone"));
}

void StrategyParametersJourney::exposeTheChartInterval(const QString &label)
{
    clickOn(blueprintPage()->propertyPanel()->findChild<QWidget *>(QStringLiteral("propertyTab:runtime")));
    settle(10);
    auto *add = blueprintPage()->propertyPanel()->findChild<QWidget *>(QStringLiteral("runtimeAddParameter"));
    ASSERT_NE(add, nullptr) << "the property panel shows no add-parameter button";
    dragIntoViewAndClick(add);
    BlueprintProjectParameterStandalonePage *page = nullptr;
    settleUntil([&] { return (page = visible<BlueprintProjectParameterStandalonePage>()) != nullptr; }, 300);
    ASSERT_NE(page, nullptr) << "the add button opened no parameter window";
    settle(10);
    expectOnScreen(page->window(), "the parameter window");
    EXPECT_EQ(page->window()->size(), QSize(680, 560)) << "not its own size";
    // Each parameter names its type as the blueprint file does.
    const QStringList types = labelTexts(page, QStringLiteral("projectParameterType"));
    EXPECT_TRUE(types.contains(QStringLiteral("integer"))) << types.join('|').toStdString();
    EXPECT_TRUE(types.contains(QStringLiteral("select"))) << types.join('|').toStdString();
    picture(QStringLiteral("parameter_window"));

    // The OHLCV node's interval, not exposed yet, reads as the chart's interval.
    QWidget *row = page->findChild<QWidget *>(QStringLiteral("projectParameterRow_") + kOhlcvTimeframe);
    ASSERT_NE(row, nullptr) << "the window offers no OHLCV interval";
    ASSERT_FALSE(optionOf(kOhlcvTimeframe)->exposed);
    EXPECT_EQ(labelTexts(row, QStringLiteral("projectParameterPreview")),
              QStringList{i18n(QStringLiteral("param_choice_runtime"))});
    EXPECT_NE(i18n(QStringLiteral("param_choice_runtime")), QStringLiteral("runtime"));
    dragIntoViewAndClick(row);
    // Its label is asked for, typed and saved.
    InputWidget *field = nullptr;
    settleUntil([&] { return (field = visible<InputWidget>(QStringLiteral("projectParameterLabel"))) != nullptr; },
                100);
    ASSERT_NE(field, nullptr) << "exposing asked for no label";
    clickOn(field->editor());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    typeMixed(label);
    picture(QStringLiteral("parameter_labelled"));
    clickOn(visible<QWidget>(QStringLiteral("projectParameterSave")));
    settle(10);
    const std::optional<BlueprintProjectParameterOption> exposed = optionOf(kOhlcvTimeframe);
    ASSERT_TRUE(exposed.has_value());
    EXPECT_TRUE(exposed->exposed);
    EXPECT_EQ(exposed->label, label);
    picture(QStringLiteral("parameter_exposed"));
    closeByItsButton(page->window());
    settleUntil([] { return visible<BlueprintProjectParameterStandalonePage>() == nullptr; }, 100);
}

void StrategyParametersJourney::mountWithTheExposedParameter(const QString &blueprintId, const QString &label)
{
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
    settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 100);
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
    // Its tabs and its footer in view at its own size.
    for (int tab = 0; tab < 4; ++tab)
        EXPECT_TRUE(shownWhole(editor->findChild<QWidget *>(QStringLiteral("mountTab_%1").arg(tab))))
            << "tab " << tab << " is out of view";
    EXPECT_TRUE(shownWhole(editor->confirmButton())) << "the confirm button is out of view";
    EXPECT_TRUE(shownWhole(editor->autoTradingBox())) << "the auto-trading box is out of view";
    clickOn(editor->findChild<QWidget *>(QStringLiteral("mountTab_1")));
    settle(5);
    QWidget *interval = editor->findChild<QWidget *>(QStringLiteral("mountParam_") + kOhlcvTimeframe);
    ASSERT_NE(interval, nullptr) << "the mount editor does not offer the exposed interval";
    if (!inView(interval, interval->rect().center()))
        ASSERT_TRUE(dragScrollBarToShow(interval));
    EXPECT_TRUE(labelTexts(interval).contains(label)) << labelTexts(interval).join('|').toStdString();
    auto *select = interval->findChild<SelectWidget *>(QStringLiteral("mountParamSelect"));
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->displayText(), i18n(QStringLiteral("param_choice_runtime")));
    choose(interval, QStringLiteral("mountParamSelect"), QStringLiteral("1h"));
    settle(5);
    EXPECT_EQ(select->displayText(), QStringLiteral("1h"));
    picture(QStringLiteral("mount_interval"));
    clickOn(editor->findChild<QWidget *>(QStringLiteral("mountTab_0")));
    choose(editor, QStringLiteral("mountRuntimeModeSelect"), QStringLiteral("paper"));
    clickOn(editor->confirmButton());
    settleUntil([&] { return !visible<BlueprintTradeMountEditor>() && !storedMounts().isEmpty(); }, 300);
    ASSERT_EQ(storedMounts().size(), 1);
    const BlueprintTradeMount mount = storedMounts().first();
    EXPECT_EQ(mount.parameterValues.value(kOhlcvTimeframe).toString(), QStringLiteral("1h"));
    // The tile's badge and the mount's row in the tree say it trades on paper.
    settleUntil([&] { return panel->mountBadge() && panel->mountBadge()->isVisible(); }, 200);
    ASSERT_TRUE(panel->mountBadge() && panel->mountBadge()->isVisible()) << "the tile shows no mounted badge";
    EXPECT_EQ(panel->mountBadge()->modeText(), i18n(QStringLiteral("mount_mode_paper")));
    EXPECT_TRUE(
        labelTexts(mainWindow->findChild<QWidget *>(QStringLiteral("resourceTree")), QStringLiteral("mountMode"))
            .contains(i18n(QStringLiteral("mount_mode_paper"))));

    // The runtime the mount compiles reads the picked interval on the node.
    const std::optional<BlueprintDocument> saved = BlueprintController::to().files().blueprintById(blueprintId);
    ASSERT_TRUE(saved.has_value());
    const std::optional<BlueprintMountRuntimeBinding> binding = BlueprintMountBinding::resolveRuntimeBinding(*saved,
                                                                                                             mount);
    ASSERT_TRUE(binding.has_value());
    const BlueprintMountBinding::CompileOutcome outcome =
        BlueprintMountBinding::compileForMount(*saved, mount, *binding, BlueprintCompilerService());
    ASSERT_NE(outcome.compiled, nullptr) << outcome.error.toStdString();
    bool found = false;
    for (const BlueprintNodeInstance &node : outcome.compiled->document.nodes())
        if (node.id() == u"n_trend_ohlcv") {
            found = true;
            EXPECT_EQ(node.params().value(QStringLiteral("timeframe")).toString(), QStringLiteral("1h"));
        }
    EXPECT_TRUE(found);
    picture(QStringLiteral("mounted"));
}

void StrategyParametersJourney::noteOneUndoAndExposedParameter()
{
    scriptRisingMarket();
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    signInWithAccount();
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend notes"));
    const QString blueprintId = BlueprintController::to().documents().activeBlueprintId();
    BlueprintCanvasView *canvas = blueprintPage()->canvas()->canvas();
    ASSERT_NE(canvas, nullptr);

    typeANoteAndUndoIt(canvas);
    if (HasFatalFailure())
        return;
    const QString label = chinese() ? QStringLiteral("K线周期") : QStringLiteral("Bars interval");
    exposeTheChartInterval(label);
    if (HasFatalFailure())
        return;
    // A click on the canvas and Ctrl+S save the blueprint with its new parameter.
    clickOn(canvas, QPoint(canvas->width() / 2, 20));
    pressKey(Qt::Key_S, Qt::ControlModifier);
    settle(20);
    mountWithTheExposedParameter(blueprintId, label);
}

// The backtest and debug windows at their own sizes draw the trend table
// whole, its values as the run wrote them; the debug toolbar's controls and
// readings are all in view.
void StrategyParametersJourney::tablesDrawnInTheReplayWindows()
{
    name = QStringLiteral("strategy_replay_tables");
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend tables"));
    BackTestPage *page = openCompletedBacktest();
    ASSERT_NE(page, nullptr) << "the toolbar opened no backtest window";
    settle(20);
    EXPECT_EQ(page->window()->size(), QSize(1280, 800));
    expectTablesDrawnWhole(page->chart(), page->controller()->visualController());
    picture(QStringLiteral("backtest_table"));
    closeByItsButton(page->window());
    settle(10);

    BluePrintsDebugPage *debug = openDebugWindow();
    ASSERT_NE(debug, nullptr);
    settle(20);
    EXPECT_EQ(debug->window()->size(), QSize(1280, 800));
    for (const char *button : {"play", "stop", "replay"})
        EXPECT_TRUE(shownWhole(debug->toolbarButton(QLatin1String(button)))) << button << " is out of view";
    for (const char *metric : {"running_status", "current_bar", "current_time"})
        EXPECT_TRUE(shownWhole(debug->findChild<QWidget *>(QStringLiteral("debugMetric_") + QLatin1String(metric))))
            << metric << " is out of view";
    expectTablesDrawnWhole(debug->findChild<LumtraChartWidget *>(QStringLiteral("debugChart")),
                           debug->controller()->visualController());
    picture(QStringLiteral("debug_table"));
    closeByItsButton(debug->window());
    settle(10);
}

TEST_F(StrategyParametersJourney, ANoteUndoesInOneStepAndAnExposedIntervalReachesTheMount)
{
    noteOneUndoAndExposedParameter();
}

class StrategyParametersJourneyInChinese : public StrategyParametersJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyParametersJourneyInChinese, ANoteUndoesInOneStepAndAnExposedIntervalReachesTheMount)
{
    noteOneUndoAndExposedParameter();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

TEST_F(StrategyParametersJourney, CtrlZInAFieldWithNothingToUndoUndoesTheGraphEdit)
{
    undoTheGraphFromAnInlineField();
}

TEST_F(StrategyParametersJourneyInChinese, CtrlZInAFieldWithNothingToUndoUndoesTheGraphEdit)
{
    undoTheGraphFromAnInlineField();
}

TEST_F(StrategyParametersJourney, TheReplayWindowsDrawTheTrendTableWhole)
{
    tablesDrawnInTheReplayWindows();
}

TEST_F(StrategyParametersJourneyInChinese, TheReplayWindowsDrawTheTrendTableWhole)
{
    tablesDrawnInTheReplayWindows();
}

} // namespace
