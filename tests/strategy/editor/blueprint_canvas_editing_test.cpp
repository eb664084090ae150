#include "strategy/editor/blueprint_controller.h"

#include "strategy/model/blueprint_json.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QTemporaryDir>

#include <functional>

using testing_support::runTask;

namespace {

BlueprintNodeInstance node(const QString &id, const QString &schemaId, QPointF at, QCborMap params = {})
{
    return BlueprintNodeInstance(id, schemaId, at, {}, params);
}

// Two compare nodes, an AND, a NOT and a bar event; c1.result feeds and.a.
BlueprintDocument sampleDocument(const QString &id = QStringLiteral("doc"), QCborMap metadata = {})
{
    return BlueprintDocument(id, QStringLiteral("Sample"), QStringLiteral("1.0.0"), 1,
                             {node("c1", "logic.compare", {0, 0}), node("c2", "logic.compare", {400, 0}),
                              node("and", "logic.boolean_and", {800, 0}), node("not", "logic.boolean_not", {800, 300}),
                              node("bar", "event.on_bar", {0, 300})},
                             {BlueprintConnection("e1", "c1", "result", "and", "a", BlueprintFlowKind::data)},
                             metadata);
}

struct EditingFixture : ::testing::Test {
    ScopedFakeClock clock;
    QTemporaryDir data;
    std::shared_ptr<BlueprintManualFrameScheduler> frames = std::make_shared<BlueprintManualFrameScheduler>();
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    std::unique_ptr<BlueprintController> controller;

    void SetUp() override
    {
        useEnglishTexts();
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(
            *mounts, BlueprintLiveRuntimeManager::Options{.marketSource = std::make_shared<FixedPriceSource>()});
        controller = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                           BlueprintController::Options{.dataFolder = data.path(),
                                                                                        .frameScheduler = frames});
        runTask(controller->ensureBlueprintWorkspaceLoaded());
    }
    void TearDown() override
    {
        controller.reset();
        runtime.reset();
        mounts.reset();
        ServiceLocator::instance().reset();
    }

    void open(const BlueprintDocument &document)
    {
        controller->workspace()->addDocument(document);
        controller->openBlueprintTab(document.id());
    }
    BlueprintDocument doc() const { return *controller->documents().activeDocument(); }
    QString lastLog() const
    {
        const auto &records = controller->log().records();
        return records.isEmpty() ? QString() : records.first().level + QLatin1Char(' ') + records.first().message;
    }
    QPointF positionOf(const QString &id) const
    {
        for (const BlueprintDocument d = doc(); const auto &n : d.nodes())
            if (n.id() == id)
                return n.position();
        return {-1, -1};
    }
    QList<BlueprintCanvasGroup> groups() const { return controller->canvas().canvasGroupsForDocument(doc()); }
};

BlueprintCanvasGroup group(const QString &id, QStringList members, BlueprintCanvasGroup::Options options = {})
{
    return BlueprintCanvasGroup(id, id, QStringLiteral("#2F80ED"), members, options);
}

QCborMap withGroups(const QList<BlueprintCanvasGroup> &list)
{
    QCborMap metadata;
    metadata.insert(QStringLiteral("canvasGroups"), BlueprintJson::writeRecords(list));
    return metadata;
}

} // namespace

// Every structural command on a protected package is refused with the same
// WARN line and leaves the document as it was.
TEST_F(EditingFixture, ProtectedDocumentsRefuseEveryGraphCommand)
{
    QCborMap metadata = withGroups({group("g1", {"c1"})});
    metadata.insert(QStringLiteral("packageType"), QStringLiteral("runtime"));
    open(sampleDocument(QStringLiteral("locked"), metadata));
    controller->canvas().selectNode(QStringLiteral("c1"));
    ASSERT_TRUE(controller->canvas().copySelectedNodes());
    const BlueprintDocument before = doc();
    const QList<std::pair<const char *, std::function<void()>>> commands{
        {"add node",
         [&] {
             controller->documents().addNodeFromSchema(QStringLiteral("logic.compare"), {10, 10});
         }},
        {"connect",
         [&] {
             controller->canvas().startConnectionFromPort(QStringLiteral("c2"), QStringLiteral("result"));
             controller->canvas().completeConnectionToInput(QStringLiteral("and"), QStringLiteral("b"));
         }},
        {"disconnect", [&] { controller->canvas().removeConnection(QStringLiteral("e1")); }},
        {"move",
         [&] {
             controller->canvas().startNodeDrag({QStringLiteral("c1")});
             controller->canvas().updateNodeDragOffset({30, 0});
             controller->canvas().commitNodeDrag();
         }},
        {"param",
         [&] {
             controller->documents().updateNodeParamValue(QStringLiteral("rightConst"), QStringLiteral("c1"),
                                                          QStringLiteral("2"));
         }},
        {"group",
         [&] { controller->canvas().updateCanvasGroup(QStringLiteral("g1"), {.title = QStringLiteral("X")}); }},
        {"delete group", [&] { controller->canvas().removeCanvasGroup(QStringLiteral("g1")); }},
        {"paste", [&] { controller->canvas().pasteClipboardNodes(); }},
        {"delete nodes",
         [&] {
             controller->canvas().selectNode(QStringLiteral("c2"));
             controller->canvas().removeSelectedNodes();
         }},
        {"undo", [&] { controller->documents().undoGraphEdit(); }},
    };
    for (const auto &[name, run] : commands) {
        controller->log().records.set({});
        run();
        EXPECT_EQ(lastLog(), QStringLiteral("WARN ") + i18n(QStringLiteral("blueprint_protected_structure_locked")))
            << name;
        EXPECT_EQ(doc(), before) << name;
    }
}

TEST_F(EditingFixture, LimitsAreEnforcedWithTheirTexts)
{
    // 300 nodes and 800 connections.
    QList<BlueprintNodeInstance> nodes;
    for (int i = 0; i < 300; ++i)
        nodes << node(QStringLiteral("n%1").arg(i), "logic.boolean_not", {i * 10.0, 0});
    QList<BlueprintConnection> connections;
    for (int i = 0; i < 800; ++i)
        connections << BlueprintConnection(QStringLiteral("x%1").arg(i), "ghost", "out", "ghost2", "in",
                                           BlueprintFlowKind::data);
    open(BlueprintDocument(QStringLiteral("full"), QStringLiteral("Full"), QStringLiteral("1.0.0"), 1, nodes,
                           connections, {}));
    EXPECT_FALSE(controller->documents().addNodeFromSchema(QStringLiteral("logic.compare"), {0, 0}));
    EXPECT_EQ(lastLog(), QStringLiteral("WARN The node count has reached the limit (300). Please split the strategy."));
    controller->canvas().startConnectionFromPort(QStringLiteral("n0"), QStringLiteral("result"));
    EXPECT_FALSE(controller->canvas().completeConnectionToInput(QStringLiteral("n1"), QStringLiteral("value")));
    EXPECT_EQ(lastLog(), QStringLiteral("WARN Connection count has reached the limit (800)"));
    EXPECT_TRUE(controller->canvas().pendingConnection()) << "a refused completion keeps the pending connection";
    controller->canvas().selectNode(QStringLiteral("n0"));
    ASSERT_TRUE(controller->canvas().copySelectedNodes());
    EXPECT_FALSE(controller->canvas().pasteClipboardNodes());
    EXPECT_EQ(lastLog(), QStringLiteral("WARN Paste failed: node count would exceed the limit (300)"));

    // 12 table items and 32 expression variables.
    open(BlueprintDocument(QStringLiteral("dyn"), QStringLiteral("Dyn"), QStringLiteral("1.0.0"), 1,
                           {node("t", "chart.tables", {0, 0}), node("m", "math.expression", {0, 200})}, {}, {}));
    int tableAdds = 0;
    while (controller->documents().addChartTableItem(QStringLiteral("t")) && tableAdds < 20)
        ++tableAdds;
    for (const BlueprintDocument d = doc(); const auto &n : d.nodes())
        if (n.id() == u"t")
            EXPECT_EQ(n.params().value(QStringLiteral("itemCount")).toInteger(), 12);
    int variableAdds = 0;
    while (controller->documents().addMathExpressionVariable(QStringLiteral("m")) && variableAdds < 40)
        ++variableAdds;
    for (const BlueprintDocument d = doc(); const auto &n : d.nodes())
        if (n.id() == u"m")
            EXPECT_EQ(n.params().value(QStringLiteral("variableCount")).toInteger(), 32);

    // Zoom stays within 0.3..2.0 and ignores changes of at most 0.0001.
    const struct {
        double target;
        double expected;
    } zooms[] = {{5.0, 2.0}, {0.1, 0.3}, {0.30005, 0.3}, {1.25, 1.25}};
    for (const auto &row : zooms) {
        controller->canvas().zoomCanvasAt({0, 0}, row.target);
        EXPECT_DOUBLE_EQ(controller->canvas().zoom(), row.expected) << row.target;
    }
}

TEST_F(EditingFixture, ZoomKeepsThePointUnderThePointer)
{
    open(sampleDocument());
    controller->canvas().panCanvas({100, 50});
    controller->canvas().zoomCanvasAt({300, 200}, 2.0);
    // The canvas point under (300, 200) was (200, 150) and stays there.
    const QPointF pan = controller->canvas().livePanOffset();
    EXPECT_EQ((QPointF(300, 200) - pan) / controller->canvas().zoom(), QPointF(200, 150));
}

TEST_F(EditingFixture, PanAndDragDeltasApplyOncePerFrame)
{
    open(sampleDocument());
    int panNotes = 0;
    Subscription panWatch = controller->canvas().livePanOffset.listen([&](const QPointF &) { ++panNotes; });
    controller->canvas().panCanvas({5, 0});
    controller->canvas().panCanvas({5, 2});
    controller->canvas().panCanvas({0, 0});
    EXPECT_EQ(controller->canvas().livePanOffset(), QPointF(0, 0));
    EXPECT_EQ(frames->pendingCount(), 1);
    frames->tick();
    EXPECT_EQ(controller->canvas().livePanOffset(), QPointF(10, 2));
    EXPECT_EQ(panNotes, 1);

    const Rx<QPointF> &c1Offset = controller->canvas().nodeDragOffsetListenableFor(QStringLiteral("c1"));
    const Rx<QPointF> &c2Offset = controller->canvas().nodeDragOffsetListenableFor(QStringLiteral("c2"));
    controller->canvas().startNodeDrag({QStringLiteral("c1")});
    controller->canvas().updateNodeDragOffset({3, 4});
    controller->canvas().updateNodeDragOffset({7, 6});
    EXPECT_EQ(c1Offset(), QPointF());
    frames->tick();
    EXPECT_EQ(c1Offset(), QPointF(10, 10));
    EXPECT_EQ(c2Offset(), QPointF());
    controller->canvas().updateNodeDragOffset({5, 0});
    controller->canvas().commitNodeDrag(); // flushes the buffered delta first
    EXPECT_EQ(positionOf(QStringLiteral("c1")), QPointF(15, 10));
    EXPECT_EQ(c1Offset(), QPointF());
    EXPECT_FALSE(controller->canvas().isNodeDragging());
    EXPECT_EQ(frames->tick(), 1); // the stale frame request finds nothing to do
    EXPECT_EQ(positionOf(QStringLiteral("c1")), QPointF(15, 10));
    controller->documents().undoGraphEdit();
    EXPECT_EQ(positionOf(QStringLiteral("c1")), QPointF(0, 0));
}

TEST_F(EditingFixture, ConnectionRulesRefuseWithTheirTexts)
{
    open(sampleDocument());
    const struct {
        const char *fromNode, *fromPort, *toNode, *toPort;
        bool accepted;
        const char *log;
    } rows[] = {
        {"c2", "result", "c2", "left", false, "WARN A node cannot connect to its own input port"},
        {"bar", "out", "and", "b", false, "WARN Connection failed: flow types do not match"},
        {"c2", "result", "c1", "left", false, "WARN Connection failed: type mismatch Boolean -> Number"},
        {"c2", "result", "and", "a", false, "WARN Connection failed: the input port is occupied"},
        {"c1", "result", "and", "a", false, "WARN Connection failed: duplicate connection"},
        {"c2", "result", "and", "b", true, nullptr},
    };
    for (const auto &row : rows) {
        controller->log().records.set({});
        controller->canvas().startConnectionFromPort(QString::fromLatin1(row.fromNode),
                                                     QString::fromLatin1(row.fromPort));
        EXPECT_EQ(controller->canvas().canConnectToInput(QString::fromLatin1(row.toNode),
                                                         QString::fromLatin1(row.toPort)),
                  row.accepted)
            << row.toNode << "." << row.toPort;
        EXPECT_TRUE(controller->log().records().isEmpty()) << "the views ask without messages";
        EXPECT_EQ(controller->canvas().completeConnectionToInput(QString::fromLatin1(row.toNode),
                                                                 QString::fromLatin1(row.toPort)),
                  row.accepted);
        if (row.log) {
            EXPECT_EQ(lastLog(), QString::fromUtf8(row.log));
            EXPECT_TRUE(controller->canvas().pendingConnection());
        }
    }
    EXPECT_FALSE(controller->canvas().pendingConnection());
    ASSERT_EQ(doc().connections().size(), 2);
    EXPECT_EQ(controller->canvas().selectedConnectionId(), doc().connections().last().id());

    // Drawing from a free input ends on an output; an occupied input refuses to start.
    controller->canvas().startConnectionFromInputPort(QStringLiteral("and"), QStringLiteral("a"));
    EXPECT_FALSE(controller->canvas().pendingConnection());
    EXPECT_EQ(lastLog(), QStringLiteral("WARN The input port is occupied and cannot be used to start a connection"));
    controller->canvas().startConnectionFromInputPort(QStringLiteral("not"), QStringLiteral("value"));
    EXPECT_TRUE(controller->canvas().canConnectToOutput(QStringLiteral("c2"), QStringLiteral("result")));
    EXPECT_TRUE(controller->canvas().completeConnectionFromOutput(QStringLiteral("c2"), QStringLiteral("result")));
    EXPECT_EQ(doc().connections().size(), 3);
}

TEST_F(EditingFixture, ConnectingClearsAUsableInlineConstantInOneStep)
{
    QList<BlueprintNodeInstance> nodes{node("c1", "logic.compare", {0, 0}),
                                       node("c2", "logic.compare", {400, 0},
                                            {{QStringLiteral("rightConst"), QStringLiteral("12.5")}}),
                                       node("p", "market.last_price", {0, 200})};
    open(BlueprintDocument(QStringLiteral("k"), QStringLiteral("K"), QStringLiteral("1.0.0"), 1, nodes, {}, {}));
    controller->canvas().startConnectionFromPort(QStringLiteral("p"), QStringLiteral("price"));
    ASSERT_TRUE(controller->canvas().pendingConnection());
    ASSERT_TRUE(controller->canvas().completeConnectionToInput(QStringLiteral("c2"), QStringLiteral("right")));
    EXPECT_TRUE(doc().nodes().at(1).params().value(QStringLiteral("rightConst")).isNull());
    controller->documents().undoGraphEdit();
    EXPECT_EQ(doc().nodes().at(1).params().value(QStringLiteral("rightConst")).toString(), QStringLiteral("12.5"));
    EXPECT_TRUE(doc().connections().isEmpty());
}

TEST_F(EditingFixture, RewireMovesOneEndAndRefusesCrowdedPorts)
{
    open(sampleDocument());
    controller->canvas().startRewireConnection(QStringLiteral("e1"), BlueprintConnectionEndpoint::to);
    ASSERT_TRUE(controller->canvas().rewire());
    EXPECT_TRUE(controller->canvas().canReconnectToInput(QStringLiteral("and"), QStringLiteral("b")));
    EXPECT_TRUE(controller->canvas().canReconnectToInput(QStringLiteral("and"), QStringLiteral("a")))
        << "its own port is free to it";
    EXPECT_TRUE(controller->canvas().completeRewireToInput(QStringLiteral("not"), QStringLiteral("value")));
    EXPECT_EQ(doc().connections().first().toNodeId(), QStringLiteral("not"));
    EXPECT_EQ(doc().connections().first().id(), QStringLiteral("e1"));

    // A second connection from the same output makes that end a crowded port.
    controller->canvas().startConnectionFromPort(QStringLiteral("c1"), QStringLiteral("result"));
    ASSERT_TRUE(controller->canvas().completeConnectionToInput(QStringLiteral("and"), QStringLiteral("b")));
    controller->log().records.set({});
    controller->canvas().startRewireConnection(QStringLiteral("e1"), BlueprintConnectionEndpoint::from);
    EXPECT_FALSE(controller->canvas().rewire());
    EXPECT_EQ(lastLog(),
              QStringLiteral(
                  "WARN The current endpoint has multiple connections and cannot be rewired directly by dragging"));
}

TEST_F(EditingFixture, DropIntoGroupsMovesAndReassignsInOneStep)
{
    open(sampleDocument(QStringLiteral("doc"), withGroups({group("g1", {"c1", "c2"}), group("g2", {"and"})})));
    controller->canvas().startNodeDrag({QStringLiteral("c1")});
    controller->canvas().updateNodeDragOffset({700, 0});
    frames->tick();
    controller->canvas().commitNodeDragToCanvasGroup({QStringLiteral("g1")}, QStringLiteral("g2"));
    EXPECT_EQ(positionOf(QStringLiteral("c1")), QPointF(700, 0));
    EXPECT_EQ(groups().at(0).nodeIds(), QStringList{QStringLiteral("c2")});
    EXPECT_EQ(groups().at(1).nodeIds(), (QStringList{QStringLiteral("and"), QStringLiteral("c1")}));
    controller->documents().undoGraphEdit();
    EXPECT_EQ(positionOf(QStringLiteral("c1")), QPointF(0, 0));
    EXPECT_EQ(groups().at(0).nodeIds(), (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
    controller->documents().redoGraphEdit();
    EXPECT_EQ(groups().at(1).nodeIds().size(), 2);
}

TEST_F(EditingFixture, GroupEditsResizeCollapseAndComposite)
{
    BlueprintCanvasGroup::Options framed;
    framed.frameLeft = 0;
    framed.frameTop = 0;
    framed.frameWidth = 300;
    framed.frameHeight = 200;
    open(sampleDocument(QStringLiteral("doc"), withGroups({group("g1", {"c1"}, framed), group("g2", {"and"})})));

    // Frame edges stop at 80; paddings at 8 (28 at the top).
    controller->canvas().startCanvasGroupResize(QStringLiteral("g1"), BlueprintCanvasGroupResizeHandle::bottomRight);
    controller->canvas().updateCanvasGroupResize({-500, -500});
    controller->canvas().commitCanvasGroupResize();
    EXPECT_EQ(groups().at(0).frameRect(), QRectF(0, 0, 80, 80));
    controller->canvas().startCanvasGroupResize(QStringLiteral("g2"), BlueprintCanvasGroupResizeHandle::topLeft);
    controller->canvas().updateCanvasGroupResize({100, 100});
    controller->canvas().commitCanvasGroupResize();
    EXPECT_EQ(groups().at(1).paddingLeft(), 8);
    EXPECT_EQ(groups().at(1).paddingTop(), 28);
    controller->canvas().startCanvasGroupResize(QStringLiteral("g2"), BlueprintCanvasGroupResizeHandle::right);
    controller->canvas().cancelCanvasGroupResize();
    EXPECT_FALSE(controller->canvas().groupResize());

    // A framed group moves its frame with its members.
    controller->canvas().startNodeDrag({QStringLiteral("c1")}, QStringLiteral("g1"));
    controller->canvas().updateNodeDragOffset({10, 20});
    controller->canvas().commitNodeDrag();
    EXPECT_EQ(groups().at(0).frameRect(), QRectF(10, 20, 80, 80));
    EXPECT_EQ(positionOf(QStringLiteral("c1")), QPointF(10, 20));

    controller->canvas().toggleCanvasGroupCollapsed(QStringLiteral("g2"));
    EXPECT_TRUE(groups().at(1).collapsed());
    EXPECT_FALSE(controller->canvas().nodeIdsInCurrentScope().contains(QStringLiteral("and")));
    controller->canvas().startCanvasGroupResize(QStringLiteral("g2"), BlueprintCanvasGroupResizeHandle::right);
    EXPECT_FALSE(controller->canvas().groupResize()) << "collapsed groups do not resize";

    controller->canvas().updateCanvasGroup(QStringLiteral("g2"), {.composite = true});
    controller->canvas().enterCanvasGroup(QStringLiteral("g2"));
    EXPECT_EQ(controller->canvas().enteredGroupPath(), QStringList{QStringLiteral("g2")});
    EXPECT_EQ(controller->canvas().nodeIdsInCurrentScope(), QSet<QString>{QStringLiteral("and")});
    controller->canvas().updateCanvasGroup(QStringLiteral("g2"), {.composite = false});
    EXPECT_TRUE(controller->canvas().enteredGroupPath().isEmpty());
    EXPECT_FALSE(groups().at(1).collapsed()) << "leaving composite expands";

    controller->canvas().selectCanvasGroup(QStringLiteral("g1"));
    controller->canvas().removeCurrentSelection();
    EXPECT_EQ(groups().size(), 1);
    EXPECT_EQ(lastLog(), QStringLiteral("INFO Background board deleted: g1"));
}

TEST_F(EditingFixture, RubberBandGroupCreateAndComposite)
{
    open(sampleDocument());
    // The drawn box of c2 (36 + 2 rows × 22 + 10 = 90 high) reaches y 90;
    // a band from y 85 catches it, one from 95 does not.
    controller->canvas().startCanvasSelection({390, 85});
    controller->canvas().updateCanvasSelection({420, 120});
    controller->canvas().finishCanvasSelection();
    EXPECT_EQ(controller->canvas().selectedNodeIds(), QStringList{QStringLiteral("c2")});
    controller->canvas().startCanvasSelection({390, 95});
    controller->canvas().updateCanvasSelection({420, 120});
    controller->canvas().finishCanvasSelection();
    EXPECT_TRUE(controller->canvas().selectedNodeIds().isEmpty());

    controller->canvas().toggleCanvasGroupCreateMode();
    controller->canvas().startCanvasGroupCreateDrag({-10, -10});
    controller->canvas().updateCanvasGroupCreateDrag({10, 10});
    EXPECT_FALSE(controller->canvas().finishCanvasGroupCreateDrag()) << "smaller than 24 × 24";
    EXPECT_TRUE(controller->canvas().canvasGroupCreateMode());
    controller->canvas().startCanvasGroupCreateDrag({-10, -10});
    controller->canvas().updateCanvasGroupCreateDrag({500, 50});
    EXPECT_TRUE(controller->canvas().finishCanvasGroupCreateDrag());
    EXPECT_FALSE(controller->canvas().canvasGroupCreateMode());
    ASSERT_EQ(groups().size(), 1);
    EXPECT_EQ(groups().first().nodeIds(), (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
    EXPECT_EQ(groups().first().frameRect(), QRectF(-10, -10, 510, 60));

    controller->canvas().selectNode({});
    EXPECT_FALSE(controller->canvas().encapsulateSelectionAsComposite());
    EXPECT_EQ(lastLog(), QStringLiteral("WARN Failed to create background board: select at least one node first"));
    controller->canvas().toggleNodeSelection(QStringLiteral("and"));
    controller->canvas().toggleNodeSelection(QStringLiteral("not"));
    EXPECT_TRUE(controller->canvas().encapsulateSelectionAsComposite());
    ASSERT_EQ(groups().size(), 2);
    EXPECT_TRUE(groups().last().composite());
    EXPECT_TRUE(groups().last().collapsed());
    EXPECT_EQ(groups().last().title(), QStringLiteral("Block 2"));
    EXPECT_EQ(controller->canvas().enteredGroupPath(), QStringList{groups().last().id()});
    controller->canvas().exitAllCanvasGroupViews();
    EXPECT_TRUE(controller->canvas().enteredGroupPath().isEmpty());
}

TEST_F(EditingFixture, ClipboardCopyCutPasteAndSelectionRemoval)
{
    open(sampleDocument());
    controller->canvas().selectNode({});
    EXPECT_FALSE(controller->canvas().copySelectedNodes());
    EXPECT_EQ(lastLog(), QStringLiteral("WARN Copy failed: select node(s) first"));
    EXPECT_FALSE(controller->canvas().pasteClipboardNodes());
    EXPECT_EQ(lastLog(), QStringLiteral("WARN Paste failed: clipboard is empty"));

    controller->canvas().selectNode(QStringLiteral("c1"));
    controller->canvas().toggleNodeSelection(QStringLiteral("and"));
    ASSERT_TRUE(controller->canvas().copySelectedNodes());
    ASSERT_TRUE(controller->canvas().pasteClipboardNodes());
    ASSERT_EQ(doc().nodes().size(), 7);
    ASSERT_EQ(doc().connections().size(), 2);
    const BlueprintConnection pasted = doc().connections().last();
    EXPECT_NE(pasted.fromNodeId(), QStringLiteral("c1"));
    EXPECT_EQ(controller->canvas().selectedNodeIds().size(), 2);
    EXPECT_EQ(doc().nodes().at(5).position(), QPointF(40, 40));

    ASSERT_TRUE(controller->canvas().cutSelectedNodes());
    EXPECT_EQ(doc().nodes().size(), 5);
    EXPECT_EQ(doc().connections().size(), 1);
    EXPECT_EQ(lastLog(), QStringLiteral("INFO Selected nodes were cut"));

    // Nodes first, then the group, then the connection.
    controller->canvas().focusConnection(QStringLiteral("e1"));
    controller->canvas().removeCurrentSelection();
    EXPECT_TRUE(doc().connections().isEmpty());
    EXPECT_TRUE(controller->canvas().selectedConnectionId().isEmpty());
    controller->documents().undoGraphEdit();
    EXPECT_EQ(doc().connections().size(), 1);
}

TEST_F(EditingFixture, SelectionRulesBetweenNodesConnectionsAndGroups)
{
    open(sampleDocument(QStringLiteral("doc"), withGroups({group("g1", {"c1"})})));
    controller->canvas().selectNode(QStringLiteral("c1"));
    controller->canvas().toggleNodeSelection(QStringLiteral("c2"));
    EXPECT_EQ(controller->canvas().selectedNodeId(), QStringLiteral("c2"));
    controller->canvas().toggleNodeSelection(QStringLiteral("c2"));
    EXPECT_EQ(controller->canvas().selectedNodeId(), QStringLiteral("c1"));
    controller->canvas().selectConnection(QStringLiteral("e1"));
    EXPECT_EQ(controller->canvas().selectedNodeId(), QStringLiteral("c1")) << "selecting a connection keeps the node";
    controller->canvas().focusConnection(QStringLiteral("e1"));
    EXPECT_TRUE(controller->canvas().selectedNodeIds().isEmpty());
    controller->canvas().startConnectionFromPort(QStringLiteral("c2"), QStringLiteral("result"));
    controller->canvas().selectCanvasGroup(QStringLiteral("g1"));
    EXPECT_FALSE(controller->canvas().pendingConnection());
    EXPECT_TRUE(controller->canvas().selectedConnectionId().isEmpty());
    controller->canvas().selectNode(QStringLiteral("  "));
    EXPECT_EQ(controller->canvas().selectedNodeId(), QStringLiteral("  "));
    EXPECT_TRUE(controller->canvas().selectedCanvasGroupId().isEmpty());
}
