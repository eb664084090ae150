// The property panel inside the real blueprint page, a built-in template
// loaded and its graph replaced by known nodes, driven by clicks and keys on
// the canvas and the panel; pictures of its views in both languages.
#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/editor/blueprint_pending_edit.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/blueprint/blueprint_canvas_page.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/blueprint_page.h"
#include "ui/pages/blueprint/blueprint_pressed_keys.h"
#include "ui/pages/blueprint/panels/property_panel_page.h"
#include "ui/pages/blueprint/panels/property_param_editors.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"

#include <QApplication>
#include <QCborArray>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using testing_support::runTask;

#define WAIT_UNTIL(condition) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << #condition

namespace {

const QString kLocked = QStringLiteral(
    "Protected blueprints only allow parameter changes; source graph editing is locked");

BlueprintConnection edge(const QString &id, const QString &from, const QString &fromPort, const QString &to,
                         const QString &toPort)
{
    return BlueprintConnection(id, from, fromPort, to, toPort, BlueprintFlowKind::data);
}

QCborMap tableParams()
{
    QCborMap params;
    params.insert(QStringLiteral("__tableItemKeys"),
                  QCborArray{QStringLiteral("value1"), QStringLiteral("value2"), QStringLiteral("value3")});
    params.insert(QStringLiteral("itemCount"), 3);
    params.insert(QStringLiteral("label1"), QStringLiteral("Equity"));
    params.insert(QStringLiteral("label3"), QStringLiteral("Drawdown"));
    return params;
}

// A paint device that keeps the texts drawn on it: what a widget painted
// in words, read without looking at pixels.
class DrawnTexts final : public QPaintDevice {
public:
    explicit DrawnTexts(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QStringList &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 96; // dots per inch, the screen's
        }
    }

private:
    struct Engine final : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        QStringList texts;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
    };
    QSize m_size;
    mutable Engine m_engine;
};

bool hasChinese(const QString &text)
{
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// The page over the real editor controller, its clock under the test's hand.
struct PanelJourney {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previousClock = Clock::install(clock);
    QTemporaryDir data;
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    BlueprintController *editor = nullptr;
    std::unique_ptr<BlueprintPage> page;

    PanelJourney()
    {
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(
            *mounts, BlueprintLiveRuntimeManager::Options{.marketSource = std::make_shared<FixedPriceSource>()});
        editor = &ServiceLocator::instance().put<BlueprintController>(
            std::make_unique<BlueprintController>(*runtime, *mounts,
                                                  BlueprintController::Options{.dataFolder = data.path()}));
        runTask(editor->ensureBlueprintWorkspaceLoaded());
        runTask(editor->files().createBlueprint(QStringLiteral("Grid"),
                                                BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
        // Known nodes in place of the template's graph; its metadata stays.
        useGraph({BlueprintNodeInstance(QStringLiteral("a"), QStringLiteral("logic.compare"), {100, 100}),
                  BlueprintNodeInstance(QStringLiteral("b"), QStringLiteral("logic.compare"), {500, 100}, {}, {}),
                  BlueprintNodeInstance(QStringLiteral("line"), QStringLiteral("chart.line"), {100, 420}, {},
                                        {{QStringLiteral("leftBarsAgo"), 8}, {QStringLiteral("lineWidth"), 1.2}}),
                  BlueprintNodeInstance(QStringLiteral("tbl"), QStringLiteral("chart.tables"), {500, 420}, {},
                                        tableParams())},
                 {edge(QStringLiteral("self"), QStringLiteral("a"), QStringLiteral("result"), QStringLiteral("a"),
                       QStringLiteral("left")),
                  edge(QStringLiteral("ab"), QStringLiteral("a"), QStringLiteral("result"), QStringLiteral("b"),
                       QStringLiteral("right"))},
                 {BlueprintCanvasGroup(QStringLiteral("g"), QStringLiteral("Entries"), QStringLiteral("2f80ed"), {},
                                       BlueprintCanvasGroup::Options{
                                           .frameLeft = 900, .frameTop = 100, .frameWidth = 300, .frameHeight = 200})});
        page = std::make_unique<BlueprintPage>();
        page->resize(1500, 900);
        page->show();
        QApplication::setActiveWindow(page.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Room for the property panel in the right column.
        page->sideSplitter()->setSizes({260, 640});
        flush();
    }
    ~PanelJourney()
    {
        BlueprintPressedKeys::instance().clear();
        page.reset();
        flush();
        ServiceLocator::instance().reset();
        runtime.reset();
        mounts.reset();
        Clock::install(previousClock);
    }

    static void flush()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void useGraph(QList<BlueprintNodeInstance> nodes, QList<BlueprintConnection> connections,
                  QList<BlueprintCanvasGroup> groups, QCborMap extraMetadata = {})
    {
        QCborMap metadata = doc().metadata();
        metadata.insert(QStringLiteral("canvasGroups"), BlueprintJson::writeRecords(groups));
        for (auto it = extraMetadata.begin(); it != extraMetadata.end(); ++it)
            metadata.insert(it.key(), it.value());
        editor->workspace()->documents.mutate([&](QList<BlueprintDocument> &list) {
            for (BlueprintDocument &d : list)
                if (d.id() == editor->documents().activeBlueprintId())
                    d = d.copyWith({.nodes = nodes, .connections = connections, .metadata = metadata});
        });
        flush();
    }
    void setMetadata(const QString &key, const QCborValue &value)
    {
        editor->workspace()->documents.mutate([&](QList<BlueprintDocument> &list) {
            for (BlueprintDocument &d : list)
                if (d.id() == editor->documents().activeBlueprintId()) {
                    QCborMap metadata = d.metadata();
                    metadata.insert(key, value);
                    d = d.copyWith({.metadata = metadata});
                }
        });
        flush();
    }
    BlueprintDocument doc() const { return *editor->documents().activeDocument(); }
    BlueprintNodeInstance node(const QString &id) const
    {
        const BlueprintDocument document = doc(); // the copy outlives the loop over its nodes
        for (const auto &n : document.nodes())
            if (n.id() == id)
                return n;
        return {};
    }
    PropertyPanelPage *panel() const { return page->propertyPanel(); }
    BlueprintCanvasView *canvas() const { return page->canvas()->canvas(); }
    template <class T = QWidget>
    T *find(const QString &name) const
    {
        return panel()->findChild<T *>(name);
    }
    QPoint at(QPointF canvasPoint) const
    {
        canvas()->ensureSnapshot();
        return canvas()->canvasToView(canvasPoint).toPoint();
    }
    // A click on the node's title bar.
    void clickNode(const QString &id) const
    {
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, at(node(id).position() + QPointF(60, 12)));
        flush();
    }
    void clickWidget(QWidget *widget) const
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        flush();
    }
    QLineEdit *lineOf(QWidget *holder) const { return holder ? holder->findChild<QLineEdit *>() : nullptr; }
    // The node's note is typed into a few lines.
    QPlainTextEdit *noteField() const
    {
        QWidget *holder = find(QStringLiteral("nodeNoteField"));
        return holder ? holder->findChild<QPlainTextEdit *>() : nullptr;
    }
    // Replaces a field's text in one edit, as pasting does.
    void paste(QLineEdit *line, const QString &text) const
    {
        ASSERT_TRUE(line);
        QTest::mouseClick(line, Qt::LeftButton);
        QApplication::clipboard()->setText(text);
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        advance(int(BlueprintPendingEdit::kDelay.count())); // the typing pause
    }
    ParamEditorTile *tile(const QString &key) const
    {
        return find<ParamEditorTile>(QStringLiteral("paramEditor:") + key);
    }
    QString shownTitle() const
    {
        auto *title = find<TextWidget>(QStringLiteral("nodeTitle"));
        return title ? title->displayText() : QString();
    }
    void advance(int ms) const
    {
        flush();
        clock->advance(std::chrono::milliseconds(ms));
        flush();
    }
    void save(const QString &name, QWidget *widget = nullptr) const
    {
        flush();
        QTest::qWait(200); // fades settle
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/ui_gallery/property_panel");
        QDir().mkpath(folder);
        const QString locale = Translation::currentLocale().value_or(QStringLiteral("en_US"));
        EXPECT_TRUE((widget ? widget : panel())->grab().save(folder + QStringLiteral("/%1_%2.png").arg(name, locale)));
    }
};

class PropertyPanelJourneyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useEnglishTexts();
        buildLumtraTheme().apply();
    }
};

} // namespace

TEST_F(PropertyPanelJourneyTest, TheSelectionDecidesTheView)
{
    PanelJourney ui;
    auto *placeholder = ui.find<TextWidget>(QStringLiteral("propertyPlaceholderText"));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->displayText(), QStringLiteral("Please select a node or connection"));

    ui.clickNode(QStringLiteral("a"));
    WAIT_UNTIL(ui.shownTitle() == QStringLiteral("Compare"));
    // The connection from the node to itself reads as outgoing.
    auto *self = ui.find(QStringLiteral("connectionTile:self"));
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->findChild<TextWidget *>(QStringLiteral("connectionDirection"))
                    ->displayText()
                    .startsWith(QStringLiteral("Output · Data Flow")));

    // Picking a tile selects the connection and keeps the node view.
    ui.clickWidget(ui.find(QStringLiteral("connectionTile:ab")));
    EXPECT_EQ(ui.editor->canvas().selectedConnectionId(), QStringLiteral("ab"));
    WAIT_UNTIL(ui.find(QStringLiteral("propertyNodeView")));

    // A background board picked on the canvas shows its view.
    QTest::mouseClick(ui.canvas(), Qt::LeftButton, {}, ui.at({1000, 110}));
    ui.flush();
    WAIT_UNTIL(ui.find(QStringLiteral("canvasGroupView")));
    auto *colour = ui.find<TextWidget>(QStringLiteral("groupColorText"));
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->displayText(), QStringLiteral("#FF2F80ED"));

    // A board and a connection both selected, no node: the connection wins.
    ui.editor->canvas().selectedConnectionId.set(QStringLiteral("ab"));
    WAIT_UNTIL(ui.find(QStringLiteral("connectionView")));
    EXPECT_EQ(ui.find<TextWidget>(QStringLiteral("connectionEnds"))->displayText(),
              QStringLiteral("Compare.result -> Compare.right"));
    ui.clickWidget(ui.find(QStringLiteral("deleteConnectionButton")));
    WAIT_UNTIL(ui.doc().connections().size() == 1);
}

TEST_F(PropertyPanelJourneyTest, ANoteLandsOnTheNodeItWasTypedFor)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("a"));
    WAIT_UNTIL(ui.find(QStringLiteral("nodeNoteField")));
    QPlainTextEdit *note = ui.noteField();
    QTest::mouseClick(note, Qt::LeftButton);
    QTest::keyClicks(note, QStringLiteral("breakout entry"));
    ui.advance(399);
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QString()) << "typing is still within its pause";

    // Switching the node within the pause still stores the note on the first one.
    ui.clickNode(QStringLiteral("b"));
    WAIT_UNTIL(ui.node(QStringLiteral("a")).note() == QStringLiteral("breakout entry"));
    EXPECT_EQ(ui.node(QStringLiteral("b")).note(), QString());
    WAIT_UNTIL(ui.noteField());
    EXPECT_EQ(ui.noteField()->toPlainText(), QString());

    // After the pause the note is stored while the field stays.
    note = ui.noteField();
    QTest::mouseClick(note, Qt::LeftButton);
    QTest::keyClicks(note, QStringLiteral("exit"));
    ui.advance(400);
    EXPECT_EQ(ui.node(QStringLiteral("b")).note(), QStringLiteral("exit"));
    EXPECT_EQ(note, ui.noteField()) << "the field was not rebuilt";

    // Spaces around an unchanged note record no edit.
    const BlueprintDocument before = ui.doc();
    QTest::keyClicks(note, QStringLiteral("  "));
    ui.advance(400);
    EXPECT_EQ(ui.doc().updatedAtMs(), before.updatedAtMs());
}

// A long note wraps over the field's few lines and reads from its start;
// typing it, pauses between words included, is one step to undo.
TEST_F(PropertyPanelJourneyTest, ALongNoteWrapsFromItsStartAndIsOneStep)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("a"));
    WAIT_UNTIL(ui.noteField());
    QPlainTextEdit *note = ui.noteField();
    const int line = note->fontMetrics().lineSpacing();
    EXPECT_GE(note->height(), 3 * line) << "the field shows a few lines";
    EXPECT_LT(note->height(), 5 * line) << "and no more";
    QTest::mouseClick(note->viewport(), Qt::LeftButton);
    const QStringList words = {QStringLiteral("Enter long once the fast average closes above the slow one,"),
                               QStringLiteral(" only while ADX reads above twenty.")};
    for (const QString &word : words) {
        QTest::keyClicks(note, word);
        ui.advance(100);
    }
    ui.advance(400);
    const QString typed = words.join(QString());
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), typed);
    EXPECT_GT(note->document()->firstBlock().layout()->lineCount(), 1) << "the note wraps";
    EXPECT_EQ(note->verticalScrollBar()->value(), 0) << "its start is out of view";
    ui.save(QStringLiteral("long_note"));

    QTest::keyPress(ui.canvas(), Qt::Key_Control);
    QTest::keyClick(ui.canvas(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyRelease(ui.canvas(), Qt::Key_Control);
    ui.flush();
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QString()) << "one undo takes the whole note back";
}

TEST_F(PropertyPanelJourneyTest, AClosedPanelStillCommits)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("a"));
    WAIT_UNTIL(ui.find(QStringLiteral("nodeNoteField")));
    QPlainTextEdit *note = ui.noteField();
    QTest::mouseClick(note, Qt::LeftButton);
    QTest::keyClicks(note, QStringLiteral("tab switch"));
    // The project tab replaces the property view within the pause.
    ui.clickWidget(ui.find(QStringLiteral("propertyTab:runtime")));
    WAIT_UNTIL(ui.find(QStringLiteral("runtimeView")));
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QStringLiteral("tab switch"));

    ui.clickWidget(ui.find(QStringLiteral("propertyTab:property")));
    WAIT_UNTIL(ui.noteField());
    note = ui.noteField();
    EXPECT_EQ(note->toPlainText(), QStringLiteral("tab switch"));
    QTest::mouseClick(note, Qt::LeftButton);
    QTest::keyClick(note, Qt::Key_End);
    QTest::keyClicks(note, QStringLiteral("!"));
    // The whole page goes away within the pause.
    ui.page.reset();
    ui.flush();
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QStringLiteral("tab switch!"));
}

TEST_F(PropertyPanelJourneyTest, UndoFirstCommitsTheWaitingNoteAsItsOwnStep)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("a"));
    WAIT_UNTIL(ui.find(QStringLiteral("nodeNoteField")));
    QPlainTextEdit *note = ui.noteField();
    QTest::mouseClick(note, Qt::LeftButton);
    QTest::keyClicks(note, QStringLiteral("tp"));
    ui.flush();

    QTest::keyPress(ui.canvas(), Qt::Key_Control);
    QTest::keyClick(ui.canvas(), Qt::Key_Z, Qt::ControlModifier);
    ui.flush();
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QString()) << "the typed note was its own step and is undone";
    ui.advance(1000);
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QString()) << "nothing lands after the undo";
    QTest::keyClick(ui.canvas(), Qt::Key_Y, Qt::ControlModifier);
    QTest::keyRelease(ui.canvas(), Qt::Key_Control);
    ui.flush();
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QStringLiteral("tp"));
}

TEST_F(PropertyPanelJourneyTest, AProtectedPackageKeepsGraphEditsOutButTakesValues)
{
    PanelJourney ui;
    QCborMap entry;
    entry.insert(QStringLiteral("id"), QStringLiteral("a::rightConst"));
    entry.insert(QStringLiteral("nodeId"), QStringLiteral("a"));
    entry.insert(QStringLiteral("paramKey"), QStringLiteral("rightConst"));
    entry.insert(QStringLiteral("nodeName"), QStringLiteral("Compare"));
    entry.insert(QStringLiteral("label"), QStringLiteral("Threshold"));
    entry.insert(QStringLiteral("type"), QStringLiteral("number"));
    entry.insert(QStringLiteral("value"), 1.0);
    // The canvas draws no graph of a protected package: the node is picked before it turns protected.
    ui.clickNode(QStringLiteral("a"));
    ui.setMetadata(QStringLiteral("customParameters"), QCborArray{entry});
    ui.setMetadata(QStringLiteral("packageType"), QStringLiteral("runtime"));
    WAIT_UNTIL(ui.find(QStringLiteral("nodeNoteField")));
    QPlainTextEdit *note = ui.noteField();
    EXPECT_TRUE(note->isEnabled());
    QTest::mouseClick(note, Qt::LeftButton);
    QTest::keyClicks(note, QStringLiteral("x"));
    ui.advance(400);
    EXPECT_EQ(ui.node(QStringLiteral("a")).note(), QString());
    ASSERT_FALSE(ui.editor->log().records().isEmpty());
    EXPECT_EQ(ui.editor->log().records().first().level, QStringLiteral("WARN"));
    EXPECT_EQ(ui.editor->log().records().first().message, kLocked);
    EXPECT_EQ(note->toPlainText(), QStringLiteral("x")) << "the field keeps what was typed";

    ui.clickWidget(ui.find(QStringLiteral("propertyTab:runtime")));
    WAIT_UNTIL(ui.find(QStringLiteral("runtimeView")));
    EXPECT_FALSE(ui.find<ButtonWidget>(QStringLiteral("runtimeAddParameter"))->isActive());
    EXPECT_FALSE(ui.find(QStringLiteral("runtimeVisibility"))->isEnabled());
    EXPECT_EQ(ui.find(QStringLiteral("projectParameterEdit")), nullptr);
    EXPECT_EQ(ui.find(QStringLiteral("projectParameterRemove")), nullptr);
    // The value of an exposed parameter stays editable.
    ui.paste(ui.lineOf(ui.find(QStringLiteral("projectParameterValue"))), QStringLiteral("2.5"));
    const QCborArray entries = ui.doc().metadata().value(QStringLiteral("customParameters")).toArray();
    EXPECT_EQ(entries.at(0).toMap().value(QStringLiteral("value")).toDouble(), 2.5);
}

TEST_F(PropertyPanelJourneyTest, NumberIntegerAndColourEditorsStoreByType)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("line"));
    WAIT_UNTIL(ui.tile(QStringLiteral("lineWidth")));
    struct Case {
        const char *key;
        const char *typed;
        QCborValue stored;
    };
    const Case cases[] = {
        {"leftBarsAgo", "1.5", QCborValue(8)},    // no whole number: nothing stored
        {"leftBarsAgo", " 12 ", QCborValue(12)},  // trimmed
        {"lineWidth", "1e3", QCborValue(1000.0)}, // exponents are numbers
        {"lineWidth", "-.", QCborValue(1000.0)},  // a lone sign and point are not
        {"lineWidth", "abc", QCborValue(1000.0)},
    };
    for (const Case &c : cases) {
        ui.paste(ui.tile(QString::fromLatin1(c.key))->input()->lineEdit(), QString::fromLatin1(c.typed));
        const QCborValue stored = ui.node(QStringLiteral("line")).params().value(QString::fromLatin1(c.key));
        EXPECT_EQ(stored.toDouble(), c.stored.toDouble()) << c.key << " <- " << c.typed;
    }
    // Once the field is left, the stored number shows in its display form.
    QLineEdit *width = ui.tile(QStringLiteral("lineWidth"))->input()->lineEdit();
    EXPECT_EQ(width->text(), QStringLiteral("abc")) << "the field being typed in keeps its text";
    QTest::mouseClick(ui.tile(QStringLiteral("leftBarsAgo"))->input()->lineEdit(), Qt::LeftButton);
    WAIT_UNTIL(width->text() == QStringLiteral("1000"));

    // "lineColor" is a colour; the select and number params are not.
    ParamEditorTile *colour = ui.tile(QStringLiteral("lineColor"));
    ASSERT_TRUE(colour->colorField());
    EXPECT_EQ(colour->input(), nullptr);
    EXPECT_EQ(ui.tile(QStringLiteral("strokeStyle"))->colorField(), nullptr);
    EXPECT_EQ(ui.tile(QStringLiteral("lineWidth"))->colorField(), nullptr);
    // Clearing stores the empty text and falls back to the default colour.
    ui.clickWidget(colour->colorField()->clearButton());
    WAIT_UNTIL(ui.node(QStringLiteral("line")).params().value(QStringLiteral("lineColor")) == QCborValue(QString()));
    EXPECT_EQ(colour->colorField()->color(), QColor::fromRgba(0xFF38BDF8));
    EXPECT_FALSE(colour->colorField()->clearButton()->isVisible());
}

// A shape's choices are its icons; a picked one is stored and its icon, not
// the old one, shows in the select at once.
TEST_F(PropertyPanelJourneyTest, APickedShapeIsStoredAndShowsItsIcon)
{
    PanelJourney ui;
    ui.useGraph({BlueprintNodeInstance(QStringLiteral("mark"), QStringLiteral("chart.shapes"), {100, 100}, {},
                                       {{QStringLiteral("shape"), QStringLiteral("circle_sharp")}})},
                {}, {});
    ui.clickNode(QStringLiteral("mark"));
    WAIT_UNTIL(ui.tile(QStringLiteral("shape")));
    auto *select = ui.tile(QStringLiteral("shape"))->findChild<SelectWidget *>(QStringLiteral("paramSelect"));
    ASSERT_NE(select, nullptr);
    const auto shownIcons = [&] {
        QStringList shown;
        for (QWidget *icon : select->findChildren<QWidget *>(QStringLiteral("mountShapeIcon")))
            if (icon->isVisible())
                shown << icon->toolTip();
        return shown;
    };
    EXPECT_EQ(shownIcons(), QStringList{QStringLiteral("circle_sharp")});
    for (const QString &picked : {QStringLiteral("square_sharp"), QStringLiteral("flag_sharp")}) {
        SCOPED_TRACE(picked.toStdString());
        ui.clickWidget(select->dropdown());
        WAIT_UNTIL(!select->dropdown()->rows().isEmpty());
        const QList<AppDropdownItem> items = select->dropdown()->visibleItems();
        qsizetype row = -1;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].value.toString() == picked)
                row = i;
        ASSERT_GE(row, 0) << "the select offers no such shape";
        EXPECT_EQ(select->dropdown()->rows().at(row)->findChild<QWidget *>(QStringLiteral("mountShapeIcon"))->toolTip(),
                  picked)
            << "the choice is not its icon";
        ui.clickWidget(select->dropdown()->rows().at(row));
        WAIT_UNTIL(ui.node(QStringLiteral("mark")).params().value(QStringLiteral("shape")) == QCborValue(picked));
        WAIT_UNTIL(shownIcons() == QStringList{picked});
    }
    ui.save(QStringLiteral("property_panel_shape_picked"));
}

TEST_F(PropertyPanelJourneyTest, InlineConstantsStoreTheTrimmedNumberTextAndNullWhenEmptied)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("a"));
    WAIT_UNTIL(ui.tile(QStringLiteral("rightConst")));
    QLineEdit *field = ui.tile(QStringLiteral("rightConst"))->input()->lineEdit();
    const auto stored = [&] { return ui.node(QStringLiteral("a")).params().value(QStringLiteral("rightConst")); };
    ui.paste(field, QStringLiteral(" 2.50 "));
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("2.50")));
    ui.paste(field, QStringLiteral("abc"));
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("2.50")));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    ui.advance(400);
    EXPECT_TRUE(stored().isNull());
}

// A number typed key by key is one edit: it lands when the field is left, and
// one Ctrl+Z undoes all of it.
TEST_F(PropertyPanelJourneyTest, ATypedNumberIsOneUndoStep)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("line"));
    WAIT_UNTIL(ui.tile(QStringLiteral("leftBarsAgo")));
    QLineEdit *bars = ui.tile(QStringLiteral("leftBarsAgo"))->input()->lineEdit();
    const auto stored = [&] { return ui.node(QStringLiteral("line")).params().value(QStringLiteral("leftBarsAgo")); };
    QTest::mouseClick(bars, Qt::LeftButton);
    QTest::keyClick(bars, Qt::Key_A, Qt::ControlModifier);
    for (const QString key : {QStringLiteral("2"), QStringLiteral("0")}) {
        QTest::keyClicks(bars, key);
        ui.advance(40);
    }
    EXPECT_EQ(stored(), QCborValue(8)) << "nothing lands while typing";
    QTest::mouseClick(ui.canvas(), Qt::LeftButton, {}, ui.at({440, 360}));
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(20));

    QTest::keyPress(ui.canvas(), Qt::Key_Control);
    QTest::keyClick(ui.canvas(), Qt::Key_Z, Qt::ControlModifier);
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(8)) << "one step undoes the whole typed value";
    QTest::keyClick(ui.canvas(), Qt::Key_Z, Qt::ControlModifier);
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(8));
    QTest::keyClick(ui.canvas(), Qt::Key_Y, Qt::ControlModifier);
    QTest::keyRelease(ui.canvas(), Qt::Key_Control);
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(20));
}

TEST_F(PropertyPanelJourneyTest, RemovingTheMiddleTableItemKeepsTheOtherRows)
{
    PanelJourney ui;
    ui.clickNode(QStringLiteral("tbl"));
    WAIT_UNTIL(ui.find<KeyedInputList>(QStringLiteral("chartTableItemList")));
    auto *list = ui.find<KeyedInputList>(QStringLiteral("chartTableItemList"));
    EXPECT_EQ(list->keys(),
              (QStringList{QStringLiteral("value1"), QStringLiteral("value2"), QStringLiteral("value3")}));
    EXPECT_EQ(list->fieldOf(QStringLiteral("value2"))->text(), QStringLiteral("Metric 2")) << "the default is text";

    // Type into the last row, leave the caret mid-text, then remove the middle row.
    QLineEdit *last = list->fieldOf(QStringLiteral("value3"))->lineEdit();
    QTest::mouseClick(last, Qt::LeftButton);
    QTest::keyClick(last, Qt::Key_End);
    QTest::keyClicks(last, QStringLiteral(" %"));
    QTest::keyClick(last, Qt::Key_Left);
    ui.flush();
    const QString value3Label = ui.node(QStringLiteral("tbl")).params().value(QStringLiteral("label3")).toString();
    EXPECT_EQ(value3Label, QStringLiteral("Drawdown %"));
    QLineEdit *first = list->fieldOf(QStringLiteral("value1"))->lineEdit();
    ui.clickWidget(list->removeButtonOf(QStringLiteral("value2")));
    WAIT_UNTIL(list->keys() == (QStringList{QStringLiteral("value1"), QStringLiteral("value3")}));
    EXPECT_EQ(list->fieldOf(QStringLiteral("value1"))->lineEdit(), first);
    EXPECT_EQ(list->fieldOf(QStringLiteral("value3"))->lineEdit(), last);
    EXPECT_EQ(last->text(), QStringLiteral("Drawdown %"));
    EXPECT_EQ(last->cursorPosition(), int(last->text().size()) - 1);
    EXPECT_EQ(first->text(), QStringLiteral("Equity"));
    const QCborMap params = ui.node(QStringLiteral("tbl")).params();
    EXPECT_EQ(params.value(QStringLiteral("itemCount")).toInteger(), 2);
    EXPECT_FALSE(params.contains(QStringLiteral("label2")));
    // One item left: its row cannot be removed.
    ui.clickWidget(list->removeButtonOf(QStringLiteral("value1")));
    WAIT_UNTIL(list->keys() == QStringList{QStringLiteral("value3")});
    EXPECT_FALSE(list->removeButtonOf(QStringLiteral("value3"))->isActive());
}

TEST_F(PropertyPanelJourneyTest, ExpressionVariablesAreAddedAliasedAndRemovedFromTheirList)
{
    PanelJourney ui;
    ui.useGraph({BlueprintNodeInstance(QStringLiteral("expr"), QStringLiteral("math.expression"), {100, 100}, {},
                                       {{QStringLiteral("expression"), QStringLiteral("a")},
                                        {QStringLiteral("variableCount"), 1}})},
                {}, {});
    ui.clickNode(QStringLiteral("expr"));
    WAIT_UNTIL(ui.find<KeyedInputList>(QStringLiteral("expressionVariableList")));
    auto *list = ui.find<KeyedInputList>(QStringLiteral("expressionVariableList"));
    EXPECT_EQ(list->keys(), QStringList{QStringLiteral("a")});

    // An alias typed for the variable is stored trimmed under its own key.
    QLineEdit *alias = list->fieldOf(QStringLiteral("a"))->lineEdit();
    QTest::mouseClick(alias, Qt::LeftButton);
    QTest::keyClicks(alias, QStringLiteral(" fast "));
    ui.flush();
    EXPECT_EQ(ui.node(QStringLiteral("expr")).params().value(QStringLiteral("aliasA")).toString(),
              QStringLiteral("fast"));

    // A second variable comes from the list's add button, and goes with its remove button.
    ui.clickWidget(ui.find(QStringLiteral("expressionVariableAdd")));
    WAIT_UNTIL(list->keys().size() == 2);
    const QString added = list->keys().last();
    ui.clickWidget(list->removeButtonOf(added));
    WAIT_UNTIL(list->keys() == QStringList{QStringLiteral("a")});
    EXPECT_EQ(ui.node(QStringLiteral("expr")).params().value(QStringLiteral("aliasA")).toString(),
              QStringLiteral("fast"))
        << "removing another variable keeps this one's alias";
}

TEST_F(PropertyPanelJourneyTest, TheProjectTabEditsVersionDescriptionAndVisibility)
{
    PanelJourney ui;
    ui.clickWidget(ui.find(QStringLiteral("propertyTab:runtime")));
    WAIT_UNTIL(ui.find(QStringLiteral("runtimeView")));
    QLineEdit *version = ui.lineOf(ui.find(QStringLiteral("runtimeField:version")));
    ui.paste(version, QStringLiteral("v1.2.03"));
    ui.advance(400);
    EXPECT_EQ(ui.doc().version(), QStringLiteral("1.2.3"));
    EXPECT_EQ(version->text(), QStringLiteral("v1.2.03")) << "the focused field keeps the typed text";
    ui.paste(version, QStringLiteral("1.2"));
    ui.advance(400);
    EXPECT_EQ(ui.doc().version(), QStringLiteral("1.2.3"));
    EXPECT_EQ(version->text(), QStringLiteral("1.2"));

    auto *description = ui.find(QStringLiteral("runtimeField:description"))->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(description);
    QTest::mouseClick(description->viewport(), Qt::LeftButton);
    QTest::keyClick(description, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(description, QStringLiteral("Grid"));
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, QStringLiteral("BTC"));
    ui.advance(400);
    EXPECT_EQ(ui.doc().metadata().value(QStringLiteral("description")).toString(), QStringLiteral("Grid\nBTC"));

    // Protected visibility shows the hint about exports.
    auto *visibility = ui.find<SelectWidget>(QStringLiteral("runtimeVisibility"));
    ui.clickWidget(visibility->dropdown()->trigger());
    WAIT_UNTIL(visibility->dropdown()->isMenuOpen());
    ui.clickWidget(visibility->dropdown()->rows().at(1));
    WAIT_UNTIL(ui.doc().metadata().value(QStringLiteral("visibility")).toString() == QStringLiteral("protected"));
    WAIT_UNTIL(ui.find(QStringLiteral("runtimeProtectedHint")));
}

// A built-in template's description reads in the trader's language in the
// project tab; the blueprint keeps the stored text until another is typed.
TEST_F(PropertyPanelJourneyTest, ATemplatesDescriptionReadsInTheTradersLanguageAndStaysStored)
{
    PanelJourney ui;
    const auto storedDescription = [&] { return ui.doc().metadata().value(QStringLiteral("description")).toString(); };
    const QString stored = BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate()
                               .metadata()
                               .value(QStringLiteral("description"))
                               .toString();
    ASSERT_TRUE(stored.startsWith(QStringLiteral("A simple trend-following blueprint")));
    ServiceLocator::instance().find<PropertyPanelController>()->setDescription(stored);
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    ui.clickWidget(ui.find(QStringLiteral("propertyTab:runtime")));
    WAIT_UNTIL(ui.find(QStringLiteral("runtimeView")));
    auto *description = ui.find(QStringLiteral("runtimeField:description"))->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(description);
    const QString shown = description->toPlainText();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("简单趋势跟随蓝图"))) << shown.toStdString();

    // Clicked into and left to settle, it stays the template's own text.
    QTest::mouseClick(description->viewport(), Qt::LeftButton);
    QTest::keyClick(description, Qt::Key_End, Qt::ControlModifier);
    ui.advance(400);
    EXPECT_EQ(storedDescription(), stored);
    QTest::keyClicks(description, QStringLiteral("!"));
    ui.advance(400);
    EXPECT_EQ(storedDescription(), shown + QLatin1Char('!'));
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

class PropertyPanelPictures : public ::testing::TestWithParam<const char *> {};

TEST_P(PropertyPanelPictures, TheViewsAsATraderSeesThem)
{
    useEnglishTexts();
    buildLumtraTheme().apply();
    PanelJourney ui;
    Translation::setCurrentLocale(QString::fromLatin1(GetParam()));
    ui.flush();
    ui.clickNode(QStringLiteral("line"));
    WAIT_UNTIL(ui.tile(QStringLiteral("lineColor")));
    ui.save(QStringLiteral("node_view"));
    ui.save(QStringLiteral("blueprint_page_with_panel"), ui.page.get());
    ui.clickNode(QStringLiteral("a"));
    WAIT_UNTIL(ui.find(QStringLiteral("connectionTile:self")));
    ui.save(QStringLiteral("node_connections"));
    QTest::mouseClick(ui.canvas(), Qt::LeftButton, {}, ui.at({1000, 110}));
    ui.flush();
    WAIT_UNTIL(ui.find(QStringLiteral("canvasGroupView")));
    ui.save(QStringLiteral("group_view"));
    ui.editor->canvas().selectedConnectionId.set(QStringLiteral("ab"));
    WAIT_UNTIL(ui.find(QStringLiteral("connectionView")));
    ui.save(QStringLiteral("connection_view"));
    ui.clickWidget(ui.find(QStringLiteral("propertyTab:runtime")));
    WAIT_UNTIL(ui.find(QStringLiteral("runtimeView")));
    ui.save(QStringLiteral("runtime_view"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PropertyPanelPictures, ::testing::Values("en_US", "zh_CN"));

// The node types' own Chinese labels and help texts read in the trader's
// language on the canvas and in the property panel.
class CatalogTextsOnScreen : public ::testing::TestWithParam<const char *> {};

TEST_P(CatalogTextsOnScreen, ReadInTheTradersLanguage)
{
    useEnglishTexts();
    buildLumtraTheme().apply();
    PanelJourney ui;
    const bool english = QLatin1String(GetParam()) == QLatin1String("en_US");
    Translation::setCurrentLocale(QString::fromLatin1(GetParam()));
    ui.useGraph({BlueprintNodeInstance(QStringLiteral("cool"), QStringLiteral("risk.cooldown_after_loss"), {100, 100}),
                 BlueprintNodeInstance(QStringLiteral("count"), QStringLiteral("state.counter"), {500, 100}),
                 BlueprintNodeInstance(QStringLiteral("hline"), QStringLiteral("chart.hline"), {100, 360})},
                {}, {});
    const auto wordsOf = [](QWidget *root) {
        QStringList words;
        for (TextWidget *text : root->findChildren<TextWidget *>())
            if (text->isVisible())
                words << text->displayText();
        return words;
    };

    struct Tile {
        const char *node;
        const char *param;
        const char *english;
        const char *chinese;
    };
    for (const Tile &t : {Tile{"cool", "cooldownSec", "Cooldown seconds", "冷却秒数"},
                          Tile{"hline", "price",
                               "Fixed price of the horizontal line. When the price input is connected, its value is "
                               "used instead.",
                               "水平线固定价格。若连接了价格输入口，则优先使用输入值。"},
                          Tile{"hline", "title", "Title of the object.", "对象标题。"}}) {
        SCOPED_TRACE(t.param);
        ui.clickNode(QLatin1String(t.node));
        WAIT_UNTIL(ui.tile(QLatin1String(t.param)));
        const QStringList words = wordsOf(ui.tile(QLatin1String(t.param)));
        EXPECT_TRUE(words.contains(QString::fromUtf8(english ? t.english : t.chinese)))
            << words.join('|').toStdString();
        if (english) {
            const QStringList panelWords = wordsOf(ui.panel());
            EXPECT_FALSE(std::any_of(panelWords.begin(), panelWords.end(), hasChinese))
                << panelWords.join('|').toStdString();
        }
    }
    ui.save(QStringLiteral("catalog_texts"));
    ui.save(QStringLiteral("catalog_texts_page"), ui.page.get());

    // The ports' labels the canvas draws, read while a line is drawn from
    // the counter's event port (the cards then paint live, not from a picture).
    const QPoint port = ui.at(BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("count")), 1, true)
                              - QPointF(20, 0));
    QTest::mousePress(ui.canvas(), Qt::LeftButton, {}, port);
    QTest::mouseMove(ui.canvas(), port + QPoint(12, 0));
    QTest::mouseMove(ui.canvas(), port + QPoint(80, 160));
    ui.flush();
    ASSERT_TRUE(ui.editor->canvas().pendingConnection().has_value()) << "no line is being drawn";
    DrawnTexts drawn(ui.canvas()->size());
    ui.canvas()->render(&drawn);
    QTest::mouseRelease(ui.canvas(), Qt::LeftButton, {}, port + QPoint(80, 160));
    ui.flush();
    for (const char *port : english ? std::initializer_list<const char *>{"Trigger", "HLine reference"}
                                    : std::initializer_list<const char *>{"触发", "HLine引用"})
        // A text of two scripts is drawn as one run per script.
        EXPECT_TRUE(drawn.texts().join(QString()).contains(QString::fromUtf8(port)))
            << port << " in " << drawn.texts().join('|').toStdString();
    if (english)
        EXPECT_FALSE(std::any_of(drawn.texts().begin(), drawn.texts().end(), hasChinese))
            << drawn.texts().join('|').toStdString();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogTextsOnScreen, ::testing::Values("en_US", "zh_CN"));
