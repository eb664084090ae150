// The blueprint canvas page over the real editor controller, a built-in
// template loaded, driven only by mouse and key events on the widgets a user
// sees; screenshots of its states in both languages.

#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/pages/blueprint/blueprint_canvas_controller.h"
#include "ui/pages/blueprint/blueprint_canvas_page.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/blueprint_pressed_keys.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using testing_support::runTask;

// Waits on a condition with the event loop turning; no fixed sleeps.
#define WAIT_UNTIL(condition) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << #condition

namespace {

struct CanvasJourney {
    QTemporaryDir data;
    std::shared_ptr<BlueprintManualFrameScheduler> frames = std::make_shared<BlueprintManualFrameScheduler>();
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    BlueprintController *controller = nullptr;
    std::unique_ptr<QWidget> window;
    BlueprintCanvasPage *page = nullptr;

    explicit CanvasJourney(bool withTemplate = true)
    {
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(
            *mounts, BlueprintLiveRuntimeManager::Options{.marketSource = std::make_shared<FixedPriceSource>()});
        controller = &ServiceLocator::instance().put<BlueprintController>(
            std::make_unique<BlueprintController>(*runtime, *mounts,
                                                  BlueprintController::Options{.dataFolder = data.path(),
                                                                               .frameScheduler = frames}));
        runTask(controller->ensureBlueprintWorkspaceLoaded());
        if (withTemplate)
            runTask(controller->files().createBlueprint(QStringLiteral("Grid"),
                                                        BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        page = new BlueprintCanvasPage(window.get());
        page->setGeometry(window->rect());
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        flush();
        // The template opens fitted to its nodes; the gestures below are told
        // at 100 %, which the toolbar's reset gives back.
        if (auto *reset = page->findChild<QPushButton *>(QStringLiteral("zoomResetButton")))
            QTest::mouseClick(reset, Qt::LeftButton);
        flush();
    }
    ~CanvasJourney()
    {
        BlueprintPressedKeys::instance().clear();
        window.reset();
        flush();
        ServiceLocator::instance().reset();
        runtime.reset();
        mounts.reset();
    }

    static void flush()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    BlueprintCanvasView *canvas() const { return page->canvas(); }
    BlueprintDocument doc() const { return *controller->documents().activeDocument(); }
    QPoint at(QPointF canvasPoint) const
    {
        canvas()->ensureSnapshot();
        return canvas()->canvasToView(canvasPoint).toPoint();
    }
    QString lastLog() const
    {
        const auto &records = controller->log().records();
        return records.isEmpty() ? QString() : records.first().message;
    }
    BlueprintNodeInstance node(const QString &id) const
    {
        const BlueprintDocument document = doc(); // the copy outlives the loop over its nodes
        for (const auto &n : document.nodes())
            if (n.id() == id)
                return n;
        return {};
    }
    QList<BlueprintCanvasGroup> groups() const { return controller->canvas().canvasGroupsForDocument(doc()); }
    // Replaces the graph with known nodes (and groups) while keeping the template's metadata.
    void useGraph(QList<BlueprintNodeInstance> nodes, QList<BlueprintConnection> connections,
                  QList<BlueprintCanvasGroup> groupList = {})
    {
        QCborMap metadata = doc().metadata();
        metadata.insert(QStringLiteral("canvasGroups"), BlueprintJson::writeRecords(groupList));
        controller->workspace()->documents.mutate([&](QList<BlueprintDocument> &list) {
            for (BlueprintDocument &d : list)
                if (d.id() == controller->documents().activeBlueprintId())
                    d = d.copyWith({.nodes = nodes, .connections = connections, .metadata = metadata});
        });
        flush();
        canvas()->ensureSnapshot();
    }

    // A press, a move past the drag slop, the move to the end and the release.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) const
    {
        QTest::mousePress(canvas(), button, {}, from);
        const QPoint step = from + QPoint(to.x() >= from.x() ? 12 : -12, 0);
        QTest::mouseMove(canvas(), step);
        QTest::mouseMove(canvas(), to);
        frames->tick();
        QTest::mouseRelease(canvas(), button, {}, to);
        flush();
    }
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) const
    {
        QTest::mouseClick(canvas(), button, {}, at);
        flush();
    }
    void holdKey(Qt::Key key) const { QTest::keyPress(canvas(), key); }
    void releaseKey(Qt::Key key) const { QTest::keyRelease(canvas(), key); }

    // Clicks the item at `index` of the open menu (separators 13 high, items 36).
    void chooseMenuItem(const QList<bool> &separatorsBefore, int index) const
    {
        ContextMenuHost *host = page->menuHost();
        WAIT_UNTIL(host->isMenuOpen());
        QWidget *column = nullptr;
        for (QWidget *w : host->menuPanel()->findChildren<QWidget *>())
            if (w->property("contextMenuColumn").isValid())
                column = w;
        ASSERT_TRUE(column);
        double y = 0;
        for (int i = 0; i < index; ++i)
            y += separatorsBefore.value(i) ? 13 : 36;
        QTest::mouseClick(column, Qt::LeftButton, {}, QPoint(40, int(y + 18)));
        flush();
    }
    void saveShot(const QString &name) const
    {
        flush();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/ui_gallery/blueprint_canvas");
        QDir().mkpath(folder);
        EXPECT_TRUE(window->grab().save(
            folder
            + QStringLiteral("/%1_%2.png").arg(name, Translation::currentLocale().value_or(QStringLiteral("en_US")))));
    }
};

// The alert dialog shown anywhere in the application, or null.
AppAlertDialog *openAlert();

// Dialog transitions run on the injected clock; a test steps them.
struct DialogClock {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previous = Clock::install(clock);
    ~DialogClock() { Clock::install(previous); }
    void step()
    {
        QCoreApplication::processEvents();
        clock->advance(std::chrono::milliseconds(200));
        QCoreApplication::processEvents();
    }
};

// Clicks the dialog's confirm button and lets its exit transition finish.
void confirm(AppAlertDialog *dialog, DialogClock &time)
{
    QWidget *button = dialog->confirmButton();
    ASSERT_TRUE(button->isVisible() && !button->size().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    time.step();
    time.step();
}

AppAlertDialog *openAlert()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<AppAlertDialog *>(top); dialog && dialog->isVisible())
            return dialog;
        for (AppAlertDialog *dialog : top->findChildren<AppAlertDialog *>())
            if (dialog->isVisible())
                return dialog;
    }
    return nullptr;
}

BlueprintNodeInstance compare(const QString &id, QPointF at, QCborMap params = {})
{
    return BlueprintNodeInstance(id, QStringLiteral("logic.compare"), at, {}, params);
}

BlueprintNodeInstance andNode(const QString &id, QPointF at)
{
    return BlueprintNodeInstance(id, QStringLiteral("logic.boolean_and"), at);
}

BlueprintCanvasGroup framedGroup(const QString &id, QRectF frame, QStringList members = {})
{
    BlueprintCanvasGroup::Options options;
    options.frameLeft = frame.left();
    options.frameTop = frame.top();
    options.frameWidth = frame.width();
    options.frameHeight = frame.height();
    return BlueprintCanvasGroup(id, id, QStringLiteral("#2F80ED"), members, options);
}

class CanvasJourneyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useEnglishTexts();
        buildLumtraTheme().apply();
    }
};

} // namespace

TEST_F(CanvasJourneyTest, TheTemplateOpensOnTheCanvasWithItsGroupsAndLines)
{
    CanvasJourney ui;
    ASSERT_TRUE(ui.controller->documents().activeDocument());
    EXPECT_TRUE(ui.page->toolbar()->isVisible());
    ui.canvas()->ensureSnapshot();
    EXPECT_FALSE(ui.groups().isEmpty());
    EXPECT_FALSE(ui.canvas()->layers().hitTestable.isEmpty());
    // A click on empty canvas far from everything clears the selection.
    ui.controller->canvas().selectNode(ui.doc().nodes().first().id());
    ui.click(ui.at({-5000, -5000}));
    EXPECT_TRUE(ui.controller->canvas().selectedNodeIds().isEmpty());
    EXPECT_TRUE(ui.controller->canvas().selectedNodeId().isEmpty());
}

// The minimap in the canvas's corner covers what lies under it: a node
// there does not show through between its blocks.
TEST_F(CanvasJourneyTest, TheMinimapHidesTheNodesUnderIt)
{
    CanvasJourney ui;
    BlueprintCanvasView *view = ui.canvas();
    // Inside the minimap's frame, in the margin its blocks leave.
    const QPoint corner(view->width() - 190, view->height() - 130);
    const auto shownAtCorner = [&](QPointF nodeAt) {
        ui.useGraph({compare(QStringLiteral("n_moved"), nodeAt),
                     andNode(QStringLiteral("n_fixed"), view->viewToCanvas(QPointF(60, 60)))},
                    {});
        CanvasJourney::flush();
        return view->grab().toImage().pixel(corner);
    };
    const QRgb overANode = shownAtCorner(view->viewToCanvas(QPointF(corner) - QPointF(40, 20)));
    const QRgb overTheCanvas = shownAtCorner(view->viewToCanvas(QPointF(60, 300)));
    EXPECT_EQ(QColor(overANode).name(), QColor(overTheCanvas).name()) << "a node shows through the minimap";
}

TEST_F(CanvasJourneyTest, DraggingOneUnselectedNodeOfASelectionMovesOnlyIt)
{
    CanvasJourney ui;
    ui.useGraph({compare("a", {100, 100}), compare("b", {400, 100}), compare("c", {100, 400})}, {});
    ui.click(ui.at({150, 110}));
    ui.holdKey(Qt::Key_Shift);
    ui.click(ui.at({450, 110}));
    ui.releaseKey(Qt::Key_Shift);
    EXPECT_EQ(ui.controller->canvas().selectedNodeIds(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    ui.drag(ui.at({150, 410}), ui.at({200, 440}));
    EXPECT_EQ(ui.node(QStringLiteral("c")).position(), QPointF(150, 430));
    EXPECT_EQ(ui.node(QStringLiteral("a")).position(), QPointF(100, 100));
    EXPECT_EQ(ui.node(QStringLiteral("b")).position(), QPointF(400, 100));
    EXPECT_EQ(ui.controller->canvas().selectedNodeIds(), QStringList{QStringLiteral("c")});

    // Dragging one of a selection moves the whole selection and keeps it.
    ui.click(ui.at({150, 110}));
    ui.holdKey(Qt::Key_Control);
    ui.click(ui.at({450, 110}));
    ui.releaseKey(Qt::Key_Control);
    ui.drag(ui.at({150, 110}), ui.at({150, 140}));
    EXPECT_EQ(ui.node(QStringLiteral("a")).position(), QPointF(100, 130));
    EXPECT_EQ(ui.node(QStringLiteral("b")).position(), QPointF(400, 130));
    EXPECT_EQ(ui.controller->canvas().selectedNodeIds().size(), 2);
    // One step undoes the whole move.
    ui.holdKey(Qt::Key_Control);
    QTest::keyClick(ui.canvas(), Qt::Key_Z);
    ui.releaseKey(Qt::Key_Control);
    EXPECT_EQ(ui.node(QStringLiteral("a")).position(), QPointF(100, 100));
}

TEST_F(CanvasJourneyTest, ANodeDroppedOverTwoGroupsJoinsTheLargerOverlap)
{
    CanvasJourney ui;
    // After the drop the node box is (600, 200, 228, 90): it covers 10 × 30 of
    // g1 (300) and 10 × 50 of g2 (500).
    ui.useGraph({compare("n", {600, 500})}, {},
                {framedGroup(QStringLiteral("g1"), QRectF(620, 220, 10, 30)),
                 framedGroup(QStringLiteral("g2"), QRectF(700, 220, 10, 50))});
    ui.drag(ui.at({700, 510}), ui.at({700, 210}));
    EXPECT_EQ(ui.node(QStringLiteral("n")).position(), QPointF(600, 200));
    EXPECT_TRUE(ui.groups().at(0).nodeIds().isEmpty());
    EXPECT_EQ(ui.groups().at(1).nodeIds(), QStringList{QStringLiteral("n")});
    // Dragged back out, it leaves the group.
    ui.drag(ui.at({700, 210}), ui.at({700, 610}));
    EXPECT_TRUE(ui.groups().at(1).nodeIds().isEmpty());
}

TEST_F(CanvasJourneyTest, ConnectionsEndWithinTwelvePixelsOfAPort)
{
    CanvasJourney ui;
    ui.useGraph({compare("c", {100, 100}), andNode("and", {500, 100})}, {});
    const QPointF out = BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("c")), 0, true);
    const QPointF in = BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("and")), 1, false);
    ui.drag(ui.at(out - QPointF(20, 0)), ui.at(in + QPointF(13, 0)));
    EXPECT_TRUE(ui.doc().connections().isEmpty());
    EXPECT_FALSE(ui.controller->canvas().pendingConnection());
    ui.drag(ui.at(out - QPointF(20, 0)), ui.at(in + QPointF(11, 0)));
    ASSERT_EQ(ui.doc().connections().size(), 1);
    EXPECT_EQ(ui.doc().connections().first().toPortKey(), QStringLiteral("b"));

    // A click on the line selects it; Backspace on the canvas deletes it.
    const QPainterPath curve = BlueprintCanvasGeometry::connectionPath(out, in);
    ui.click(ui.at(curve.pointAtPercent(0.5)));
    EXPECT_EQ(ui.controller->canvas().selectedConnectionId(), ui.doc().connections().first().id());
    QTest::keyClick(ui.canvas(), Qt::Key_Backspace);
    ui.flush();
    EXPECT_TRUE(ui.doc().connections().isEmpty());
}

TEST_F(CanvasJourneyTest, RewiringAPortWithTwoConnectionsIsRefused)
{
    CanvasJourney ui;
    ui.useGraph({compare("c", {100, 100}), andNode("x", {500, 100}), andNode("y", {500, 300})},
                {BlueprintConnection(QStringLiteral("e1"), QStringLiteral("c"), QStringLiteral("result"),
                                     QStringLiteral("x"), QStringLiteral("a"), BlueprintFlowKind::data),
                 BlueprintConnection(QStringLiteral("e2"), QStringLiteral("c"), QStringLiteral("result"),
                                     QStringLiteral("y"), QStringLiteral("a"), BlueprintFlowKind::data)});
    const BlueprintDocument before = ui.doc();
    const QPointF out = BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("c")), 0, true);
    const QPointF in = BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("x")), 0, false);
    ui.click(ui.at(BlueprintCanvasGeometry::connectionPath(out, in).pointAtPercent(0.5)));
    ASSERT_EQ(ui.controller->canvas().selectedConnectionId(), QStringLiteral("e1"));
    // A pan on the node body within 18 px of the selected line's source dot.
    ui.drag(ui.at(out + QPointF(9, 0)), ui.at({400, 500}));
    EXPECT_EQ(ui.lastLog(),
              QStringLiteral(
                  "The current endpoint has multiple connections and cannot be rewired directly by dragging"));
    EXPECT_FALSE(ui.controller->canvas().rewire());
    EXPECT_EQ(ui.doc().connections(), before.connections());

    // A single connection's input end follows the pointer to another input.
    ui.useGraph(before.nodes(), {before.connections().first()});
    const QPointF free = BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("y")), 1, false);
    ui.drag(ui.at(in + QPointF(20, 0)), ui.at(free + QPointF(3, 0)));
    ASSERT_EQ(ui.doc().connections().size(), 1);
    EXPECT_EQ(ui.doc().connections().first().toNodeId(), QStringLiteral("y"));
    EXPECT_EQ(ui.doc().connections().first().toPortKey(), QStringLiteral("b"));
}

TEST_F(CanvasJourneyTest, InlineConstantsAndBackspace)
{
    CanvasJourney ui;
    ui.useGraph({compare("c", {100, 100}), compare("d", {100, 400})}, {});
    QLineEdit *field = ui.canvas()->inlineField(QStringLiteral("c"), QStringLiteral("right"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("1a2.5"));
    EXPECT_EQ(field->text(), QStringLiteral("12.5")) << "letters are dropped as typed";
    QTest::keyClick(field, Qt::Key_Return);
    ui.flush();
    EXPECT_EQ(ui.node(QStringLiteral("c")).params().value(QStringLiteral("rightConst")).toString(),
              QStringLiteral("12.5"));

    // A lone minus writes nothing.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("-"));
    QTest::keyClick(field, Qt::Key_Return);
    ui.flush();
    EXPECT_EQ(ui.node(QStringLiteral("c")).params().value(QStringLiteral("rightConst")).toString(),
              QStringLiteral("12.5"));

    // Backspace edits the focused field and leaves the graph alone...
    ui.controller->canvas().selectNode(QStringLiteral("d"));
    QTest::keyClick(field, Qt::Key_Backspace);
    ui.flush();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(ui.doc().nodes().size(), 2);
    EXPECT_TRUE(ui.node(QStringLiteral("c")).params().value(QStringLiteral("rightConst")).isNull())
        << "emptying the field removes the constant at once";
    // ...and deletes the selection once the canvas has the focus.
    ui.click(ui.at({150, 410}));
    QTest::keyClick(ui.canvas(), Qt::Key_Backspace);
    ui.flush();
    EXPECT_EQ(ui.doc().nodes().size(), 1);
}

// A value typed into a node's field is one undo step; Ctrl+Z in the field
// undoes its own typing first, then the graph.
TEST_F(CanvasJourneyTest, ATypedConstantIsOneUndoStep)
{
    CanvasJourney ui;
    ui.useGraph({compare("c", {100, 100}, {{QStringLiteral("rightConst"), QStringLiteral("14")}})}, {});
    QLineEdit *field = ui.canvas()->inlineField(QStringLiteral("c"), QStringLiteral("right"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("14"));
    const auto stored = [&] { return ui.node(QStringLiteral("c")).params().value(QStringLiteral("rightConst")); };
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("20"), Qt::NoModifier, 40);
    ui.click(ui.at({440, 380})); // the empty canvas below the node
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("20")));
    ui.holdKey(Qt::Key_Control);
    QTest::keyClick(ui.canvas(), Qt::Key_Z, Qt::ControlModifier);
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("14"))) << "one step undoes the whole typed value";
    EXPECT_EQ(field->text(), QStringLiteral("14"));
    QTest::keyClick(ui.canvas(), Qt::Key_Y, Qt::ControlModifier);
    ui.releaseKey(Qt::Key_Control);
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("20")));

    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    ui.flush();
    EXPECT_EQ(field->text(), QStringLiteral("20")) << "the field's own typing goes first";
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("20")));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("14"))) << "then the graph edit";
    EXPECT_EQ(field->text(), QStringLiteral("14"));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ui.flush();
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("20"))) << "and redo";
    ui.click(ui.at({440, 380}));
    EXPECT_EQ(stored(), QCborValue(QStringLiteral("20"))) << "leaving the field writes what it shows";
}

TEST_F(CanvasJourneyTest, HeldSaveKeySavesOnceAndShowsTheToast)
{
    CanvasJourney ui;
    ui.click(ui.at({-3000, -3000}));
    ui.holdKey(Qt::Key_Control);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, QStringLiteral("s"));
    QApplication::sendEvent(ui.canvas(), &press);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, QStringLiteral("s"), true);
        QApplication::sendEvent(ui.canvas(), &repeat);
    }
    ui.releaseKey(Qt::Key_Control);
    const auto saves = [&] {
        int count = 0;
        for (const BlueprintLogRecord &record : ui.controller->log().records())
            count += record.message.startsWith(QStringLiteral("Manual save"));
        return count;
    };
    WAIT_UNTIL(saves() == 1);
    WAIT_UNTIL(ui.canvas()->findChild<QWidget *>(QStringLiteral("blueprintSaveToast")));
    ui.flush();
    EXPECT_EQ(saves(), 1);
}

TEST_F(CanvasJourneyTest, GroupDragResizeCollapseAndEditDialog)
{
    CanvasJourney ui;
    ui.useGraph({compare("m", {300, 300}), compare("out", {1000, 300})}, {},
                {framedGroup(QStringLiteral("g"), QRectF(280, 240, 300, 200), {QStringLiteral("m")})});
    // Title drag moves the frame and its member.
    ui.drag(ui.at({400, 250}), ui.at({440, 270}));
    EXPECT_EQ(ui.groups().first().frameRect(), QRectF(320, 260, 300, 200));
    EXPECT_EQ(ui.node(QStringLiteral("m")).position(), QPointF(340, 320));
    EXPECT_EQ(ui.controller->canvas().selectedCanvasGroupId(), QStringLiteral("g"));
    // The bottom-right corner zone resizes the frame.
    ui.drag(ui.at({618, 458}), ui.at({668, 498}));
    EXPECT_EQ(ui.groups().first().frameRect(), QRectF(320, 260, 350, 240));

    // Group menu: collapse, then rename and recolour in the dialog.
    ui.click(ui.at({600, 480}), Qt::RightButton);
    ui.chooseMenuItem({}, 1);
    EXPECT_TRUE(ui.groups().first().collapsed());
    ui.canvas()->ensureSnapshot();
    const QPointF centre = QRectF(320, 260, 350, 240).center();
    ui.click(ui.at(centre), Qt::RightButton);
    {
        DialogClock time;
        time.step();
        ui.chooseMenuItem({}, 0);
        time.step();
        WAIT_UNTIL(openAlert());
        AppAlertDialog *dialog = openAlert();
        auto *title = dialog->findChild<QLineEdit *>(QStringLiteral("groupTitleField"));
        ASSERT_TRUE(title);
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Entries"));
        confirm(dialog, time);
    }
    WAIT_UNTIL(ui.groups().first().title() == QStringLiteral("Entries"));
    EXPECT_EQ(ui.groups().first().color(), QStringLiteral("#FF2F80ED"));
}

TEST_F(CanvasJourneyTest, NodeAndCanvasMenusAndTheToolbar)
{
    CanvasJourney ui;
    ui.useGraph({compare("a", {100, 100}), compare("b", {500, 100})},
                {BlueprintConnection(QStringLiteral("e"), QStringLiteral("a"), QStringLiteral("result"),
                                     QStringLiteral("b"), QStringLiteral("left"), BlueprintFlowKind::data)});
    // Node menu: disconnect every line of the node.
    ui.click(ui.at({150, 110}), Qt::RightButton);
    EXPECT_EQ(ui.controller->canvas().selectedNodeIds(), QStringList{QStringLiteral("a")});
    ui.chooseMenuItem({false, false, false, true}, 4);
    EXPECT_TRUE(ui.doc().connections().isEmpty());
    // Canvas menu: copy, then paste twice.
    ui.click(ui.at({1000, 600}), Qt::RightButton);
    ui.chooseMenuItem({}, 0);
    ui.click(ui.at({1000, 600}), Qt::RightButton);
    ui.chooseMenuItem({}, 1);
    EXPECT_EQ(ui.doc().nodes().size(), 3);

    // Toolbar: zoom in, out and reset; group-create mode draws a board.
    auto *zoomIn = ui.page->findChild<QPushButton *>(QStringLiteral("zoomInButton"));
    auto *zoomReset = ui.page->findChild<QPushButton *>(QStringLiteral("zoomResetButton"));
    auto *zoomLabel = ui.page->findChild<QLabel *>(QStringLiteral("zoomLabel"));
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    EXPECT_NEAR(ui.controller->canvas().zoom(), 1.1, 1e-9);
    EXPECT_EQ(zoomLabel->text(), QStringLiteral("110%"));
    QTest::mouseClick(ui.page->findChild<QPushButton *>(QStringLiteral("zoomOutButton")), Qt::LeftButton);
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    QTest::mouseClick(zoomReset, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(ui.controller->canvas().zoom(), 1.0);

    // Alt + wheel zooms about the pointer; a plain wheel pans.
    ui.holdKey(Qt::Key_Alt);
    const QPoint pointer = ui.at({300, 300});
    QWheelEvent wheel(pointer, ui.canvas()->mapToGlobal(pointer), {}, {0, 120}, Qt::NoButton, Qt::AltModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui.canvas(), &wheel);
    ui.releaseKey(Qt::Key_Alt);
    EXPECT_NEAR(ui.controller->canvas().zoom(), std::exp(0.35), 1e-9);
    EXPECT_NEAR(ui.canvas()->viewToCanvas(pointer).x(), 300, 1);
    const QPointF panBefore = ui.controller->canvas().livePanOffset();
    QWheelEvent scroll(pointer, ui.canvas()->mapToGlobal(pointer), {0, -30}, {0, -30}, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui.canvas(), &scroll);
    EXPECT_EQ(ui.controller->canvas().livePanOffset(), panBefore + QPointF(0, -30));
    QTest::mouseClick(zoomReset, Qt::LeftButton);
    // X11 delivers a wheel notch with Alt held as a horizontal one: (-120, 0) for a notch down.
    ui.holdKey(Qt::Key_Alt);
    QWheelEvent x11Notch(pointer, ui.canvas()->mapToGlobal(pointer), {}, {-120, 0}, Qt::NoButton, Qt::AltModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui.canvas(), &x11Notch);
    ui.releaseKey(Qt::Key_Alt);
    EXPECT_NEAR(ui.controller->canvas().zoom(), std::exp(-0.35), 1e-9);
    QTest::mouseClick(zoomReset, Qt::LeftButton);

    auto *group = ui.page->findChild<QPushButton *>(QStringLiteral("groupCreateButton"));
    QTest::mouseClick(group, Qt::LeftButton);
    EXPECT_TRUE(ui.controller->canvas().canvasGroupCreateMode());
    ui.drag(ui.canvas()->canvasToView({60, 60}).toPoint(), ui.canvas()->canvasToView({360, 260}).toPoint());
    EXPECT_FALSE(ui.controller->canvas().canvasGroupCreateMode());
    ASSERT_EQ(ui.groups().size(), 1);
    EXPECT_TRUE(ui.groups().first().nodeIds().contains(QStringLiteral("a")));

    // Package the board as a group node, enter it, and leave with the toolbar.
    ui.click(ui.at({80, 240}), Qt::RightButton);
    ui.chooseMenuItem({}, 2);
    ASSERT_TRUE(ui.groups().first().composite());
    QTest::mouseDClick(ui.canvas(), Qt::LeftButton, {}, ui.at({210, 160}));
    ui.flush();
    EXPECT_FALSE(ui.controller->canvas().enteredGroupPath().isEmpty());
    auto *leave = ui.page->findChild<QPushButton *>(QStringLiteral("leaveGroupButton"));
    EXPECT_TRUE(leave->isVisible());
    QTest::mouseClick(leave, Qt::LeftButton);
    EXPECT_TRUE(ui.controller->canvas().enteredGroupPath().isEmpty());

    // Save from the toolbar shows the toast.
    QTest::mouseClick(ui.page->findChild<QPushButton *>(QStringLiteral("saveBlueprintButton")), Qt::LeftButton);
    WAIT_UNTIL(ui.canvas()->findChild<QWidget *>(QStringLiteral("blueprintSaveToast")));
}

TEST_F(CanvasJourneyTest, LinesIntoACollapsedGroupMeetItsSummaryBlock)
{
    CanvasJourney ui;
    const auto link = [](const char *id, const char *from, const char *to) {
        return BlueprintConnection(QLatin1String(id), QLatin1String(from), QStringLiteral("result"), QLatin1String(to),
                                   QStringLiteral("left"), BlueprintFlowKind::data);
    };
    ui.useGraph({compare("a", {-200, 300}), compare("m1", {300, 300}), compare("m2", {620, 300}),
                 compare("b", {1100, 300})},
                {link("in", "a", "m1"), link("inside", "m1", "m2"), link("out", "m2", "b")},
                {framedGroup(QStringLiteral("g"), QRectF(280, 240, 600, 200),
                             {QStringLiteral("m1"), QStringLiteral("m2")})});
    // Collapse from the group's menu.
    ui.click(ui.at({800, 420}), Qt::RightButton);
    ui.chooseMenuItem({}, 1);
    ASSERT_TRUE(ui.groups().first().collapsed());
    ui.canvas()->ensureSnapshot();

    // The block is 200 × 60 about the frame's centre (580, 340).
    const QPointF blockIn(480, 340);
    const QPointF blockOut(680, 340);
    QHash<QString, CanvasConnectionLine> shown;
    for (const CanvasConnectionLine &line : ui.canvas()->layers().visible)
        shown.insert(line.id, line);
    ASSERT_TRUE(shown.contains(QStringLiteral("in")));
    ASSERT_TRUE(shown.contains(QStringLiteral("out")));
    EXPECT_FALSE(shown.contains(QStringLiteral("inside"))) << "a line within the block is part of its summary";
    EXPECT_EQ(shown.value(QStringLiteral("in")).to, blockIn);
    EXPECT_EQ(shown.value(QStringLiteral("in")).from,
              BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("a")), 0, true));
    EXPECT_EQ(shown.value(QStringLiteral("out")).from, blockOut);

    // Each line is hit where it is drawn.
    const QPointF outMid =
        BlueprintCanvasGeometry::connectionPath(blockOut, shown.value(QStringLiteral("out")).to).pointAtPercent(0.5);
    ui.click(ui.at(outMid));
    EXPECT_EQ(ui.controller->canvas().selectedConnectionId(), QStringLiteral("out"));

    // Expanded again, the lines return to the ports.
    ui.click(ui.at(blockIn + QPointF(100, 10)), Qt::RightButton);
    ui.chooseMenuItem({}, 1);
    ASSERT_FALSE(ui.groups().first().collapsed());
    ui.canvas()->ensureSnapshot();
    for (const CanvasConnectionLine &line : ui.canvas()->layers().visible)
        if (line.id == QStringLiteral("in"))
            EXPECT_EQ(line.to, BlueprintNodeGeometry::portAnchor(ui.node(QStringLiteral("m1")), 0, false));
}

TEST_F(CanvasJourneyTest, HoveringANoteShowsAllOfIt)
{
    CanvasJourney ui;
    const QString note = QStringLiteral(
        "Buy only while the four-hour trend is up and the spread stays below two ticks");
    ui.useGraph({BlueprintNodeInstance(QStringLiteral("n"), QStringLiteral("logic.compare"), {100, 100}, note)}, {});
    // The note line sits under the title, 27 units below the node's top.
    QTest::mouseMove(ui.canvas(), ui.at({160, 134}));
    QTRY_COMPARE(QToolTip::text(), note);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // The title is not the note.
    QTest::mouseMove(ui.canvas(), ui.at({160, 112}));
    QTest::mouseMove(ui.canvas(), ui.at({161, 112}));
    QHelpEvent help(QEvent::ToolTip, ui.at({161, 112}), ui.canvas()->mapToGlobal(ui.at({161, 112})));
    QApplication::sendEvent(ui.canvas(), &help);
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(CanvasJourneyTest, ABlueprintOpensCentredAndReopensWhereItWasLeft)
{
    CanvasJourney ui;
    const QString first = ui.controller->documents().activeBlueprintId();
    const auto boundsCentre = [&] {
        QRectF bounds;
        const BlueprintDocument document = ui.doc(); // the copy outlives the loop over its nodes
        for (const BlueprintNodeInstance &n : document.nodes()) {
            const QRectF r = BlueprintNodeGeometry::rect(n, BlueprintNodeCatalog::instance().schemaForNode(n).get());
            bounds = bounds.isNull() ? r : bounds.united(r);
        }
        return bounds.center();
    };
    const QPointF viewCentre = QRectF(ui.canvas()->rect()).center();
    const QPointF shown = ui.canvas()->canvasToView(boundsCentre());
    EXPECT_NEAR(shown.x(), viewCentre.x(), 1);
    EXPECT_NEAR(shown.y(), viewCentre.y(), 1);

    // The trader scrolls away, opens another blueprint (centred too) and comes back.
    const QPoint pointer = ui.canvas()->rect().center();
    QWheelEvent scroll(pointer, ui.canvas()->mapToGlobal(pointer), {0, -90}, {0, -90}, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(ui.canvas(), &scroll);
    const QPointF left = ui.controller->canvas().livePanOffset();
    runTask(ui.controller->files().createBlueprint(QStringLiteral("Second"),
                                                   BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
    ui.flush();
    ASSERT_NE(ui.controller->documents().activeBlueprintId(), first);
    const QPointF second = ui.canvas()->canvasToView(boundsCentre());
    EXPECT_NEAR(second.x(), viewCentre.x(), 1);
    EXPECT_NEAR(second.y(), viewCentre.y(), 1);
    ui.controller->openBlueprintTab(first);
    ui.flush();
    EXPECT_EQ(ui.controller->canvas().livePanOffset(), left);
}

// A long pan brings in lines and groups that were culled when it started.
TEST_F(CanvasJourneyTest, APanBringsInWhatWasOutOfView)
{
    CanvasJourney ui;
    ui.useGraph({compare("a", {100, 100}), compare("far1", {100, 9300}), compare("far2", {420, 9400})},
                {BlueprintConnection(QStringLiteral("far"), QStringLiteral("far1"), QStringLiteral("result"),
                                     QStringLiteral("far2"), QStringLiteral("left"), BlueprintFlowKind::data)},
                {framedGroup(QStringLiteral("fg"), QRectF(50, 9200, 700, 400))});
    ui.controller->canvas().livePanOffset.set({0, 0});
    ui.canvas()->invalidateSnapshot();
    ui.canvas()->ensureSnapshot();
    const auto hasLine = [&] {
        for (const CanvasConnectionLine &line : ui.canvas()->layers().visible)
            if (line.id == QStringLiteral("far"))
                return true;
        return false;
    };
    ASSERT_FALSE(hasLine());
    // Scroll down with the wheel, a frame painted after each step.
    const QPoint pointer = ui.canvas()->rect().center();
    for (int i = 0; i < 90; ++i) {
        QWheelEvent scroll(pointer, ui.canvas()->mapToGlobal(pointer), {0, -100}, {0, -100}, Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(ui.canvas(), &scroll);
        ui.canvas()->repaint();
    }
    ASSERT_EQ(ui.controller->canvas().livePanOffset(), QPointF(0, -9000));
    EXPECT_TRUE(hasLine());
    ui.drag(ui.at({600, 9215}), ui.at({640, 9215}));
    EXPECT_EQ(ui.controller->canvas().selectedCanvasGroupId(), QStringLiteral("fg"));
}

TEST_F(CanvasJourneyTest, TheEmptyCanvasCreatesABlueprintFromItsDialog)
{
    CanvasJourney ui(false);
    auto *create = ui.page->findChild<QPushButton *>(QStringLiteral("createBlueprintButton"));
    ASSERT_TRUE(create && create->isVisible());
    DialogClock time;
    QTest::mouseClick(create, Qt::LeftButton);
    time.step();
    WAIT_UNTIL(openAlert());
    AppAlertDialog *dialog = openAlert();
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("blueprintNameField"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("New Blueprint"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("  Mine  "));
    confirm(dialog, time);
    WAIT_UNTIL(ui.controller->documents().activeDocument().has_value());
    EXPECT_EQ(ui.controller->blueprintDisplayName(*ui.controller->documents().activeDocument()),
              QStringLiteral("Mine"));
    WAIT_UNTIL(ui.page->toolbar()->isVisible());
}

class CanvasScreens : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        previous = Translation::currentLocale();
        Translation::setCurrentLocale(QString::fromLatin1(GetParam()));
        buildLumtraTheme().apply();
    }
    void TearDown() override { Translation::setCurrentLocale(previous); }
    std::optional<QString> previous;
};

TEST_P(CanvasScreens, TheCanvasStatesAsATraderSeesThem)
{
    {
        CanvasJourney empty(false);
        empty.saveShot(QStringLiteral("empty"));
    }
    CanvasJourney ui;
    ui.controller->canvas().zoomCanvasAt({0, 0}, 0.8);
    ui.saveShot(QStringLiteral("template"));

    // A connection being drawn.
    const BlueprintNodeInstance first = ui.doc().nodes().first();
    const auto schema = BlueprintNodeCatalog::instance().schemaForNode(first);
    if (schema && !schema->outputs.isEmpty()) {
        const QPointF out = BlueprintNodeGeometry::portAnchor(first, 0, true);
        QTest::mousePress(ui.canvas(), Qt::LeftButton, {}, ui.at(out - QPointF(20, 0)));
        QTest::mouseMove(ui.canvas(), ui.at(out + QPointF(0, 0)) + QPoint(15, 0));
        QTest::mouseMove(ui.canvas(), ui.at(out + QPointF(160, 140)));
        ui.saveShot(QStringLiteral("pending_connection"));
        QTest::mouseRelease(ui.canvas(), Qt::LeftButton, {}, ui.at(out + QPointF(160, 140)));
        ui.flush();
    }

    // A compile error highlighted.
    const BlueprintConnection line = ui.doc().connections().first();
    ui.controller->canvas().compileErrorNodeIds.set({line.fromNodeId(), line.toNodeId()});
    ui.controller->canvas().compileErrorConnectionIds.set({line.id()});
    ui.controller->canvas().compileErrorPulse.set(true);
    ui.saveShot(QStringLiteral("compile_error"));
    ui.controller->canvas().compileErrorNodeIds.set({});
    ui.controller->canvas().compileErrorConnectionIds.set({});

    // A collapsed composite group.
    const QString groupId = ui.groups().first().id();
    ui.controller->canvas().updateCanvasGroup(groupId, {.collapsed = true, .composite = true});
    ui.saveShot(QStringLiteral("composite_group"));

    // The node menu.
    ui.canvas()->ensureSnapshot();
    const BlueprintDocument shown = ui.doc(); // the copy outlives the loop over its nodes
    for (const BlueprintNodeInstance &n : shown.nodes()) {
        if (!ui.controller->canvas().nodeIdsInCurrentScope().contains(n.id()))
            continue;
        ui.click(ui.at(n.position() + QPointF(100, 10)), Qt::RightButton);
        break;
    }
    WAIT_UNTIL(ui.page->menuHost()->isMenuOpen());
    ui.saveShot(QStringLiteral("node_menu"));
}

INSTANTIATE_TEST_SUITE_P(Languages, CanvasScreens, ::testing::Values("en_US", "zh_CN"));
