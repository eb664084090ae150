// Edit commands and the undo history of whole documents.

#include "strategy/edit/blueprint_graph_edit_service.h"
#include "tests/strategy/blueprint_test_support.h"

#include <memory>

namespace {

using CommandPtr = BlueprintGraphEditCommandPtr;

BlueprintNodeInstance node(const char *id, QPointF position = {}, const char *note = "")
{
    return BlueprintNodeInstance(QLatin1String(id), QStringLiteral("tool.add"), position, QString::fromUtf8(note));
}

BlueprintConnection connection(const char *id, const char *from, const char *to, const char *toPort = "a")
{
    return BlueprintConnection(QLatin1String(id), QLatin1String(from), QStringLiteral("value"), QLatin1String(to),
                               QLatin1String(toPort), BlueprintFlowKind::data);
}

class BlueprintGraphEditTest : public ::testing::Test {
protected:
    BlueprintGraphEditTest()
    {
        document = std::make_shared<const BlueprintDocument>(QStringLiteral("bp_1"), QStringLiteral("Doc"),
                                                             QStringLiteral("1.0.0"), 1000,
                                                             QList<BlueprintNodeInstance>{node("a", {0, 0}, "first"),
                                                                                          node("b", {10, 10}),
                                                                                          node("c", {20, 20})},
                                                             QList<BlueprintConnection>{connection("ab", "a", "b"),
                                                                                        connection("bc", "b", "c"),
                                                                                        connection("ca", "c", "a")},
                                                             jsonMap(R"({"x":1,"y":2})"));
    }

    QStringList nodeIds(const BlueprintDocumentPtr &doc) const
    {
        QStringList ids;
        for (const BlueprintNodeInstance &n : doc->nodes())
            ids << n.id();
        return ids;
    }
    QStringList connectionIds(const BlueprintDocumentPtr &doc) const
    {
        QStringList ids;
        for (const BlueprintConnection &c : doc->connections())
            ids << c.id();
        return ids;
    }

    ScopedFakeClock fakeClock{5000};
    BlueprintDocumentPtr document;
    BlueprintGraphEditService service;
};

TEST_F(BlueprintGraphEditTest, CommandsThatChangeNothingReturnTheSameDocument)
{
    const QList<CommandPtr> unchanged{
        std::make_shared<BlueprintCompositeGraphCommand>(QString(), QList<CommandPtr>{}),
        std::make_shared<BlueprintAddNodesCommand>(QString(), QList<BlueprintNodeInstance>{}),
        std::make_shared<BlueprintRemoveNodesCommand>(QString(), QSet<QString>{"zz"}),
        std::make_shared<BlueprintRemoveNodesCommand>(QString(), QSet<QString>{}),
        std::make_shared<BlueprintRemoveConnectionsCommand>(QString(), QSet<QString>{"zz"}),
        std::make_shared<BlueprintMoveNodesCommand>(QString(), QSet<QString>{"a"}, QPointF(0, 0)),
        std::make_shared<BlueprintMoveNodesCommand>(QString(), QSet<QString>{"zz"}, QPointF(1, 0)),
        std::make_shared<BlueprintSetNodeParamsCommand>(QString(), QStringLiteral("zz"), QCborMap()),
        std::make_shared<BlueprintSetNodeNoteCommand>(QString(), QStringLiteral("a"), QStringLiteral("first")),
        std::make_shared<BlueprintAddConnectionsCommand>(QString(),
                                                         QList<BlueprintConnection>{connection("ab", "c", "c")}),
        std::make_shared<BlueprintReplaceConnectionCommand>(QString(), QStringLiteral("ab"),
                                                            connection("other", "a", "b")),
        std::make_shared<BlueprintAddSubgraphCommand>(QString(), QList<BlueprintNodeInstance>{node("a")},
                                                      QList<BlueprintConnection>{connection("ab", "x", "y")}),
        std::make_shared<BlueprintSetDocumentMetadataCommand>(QString(), jsonMap(R"({"x":1,"y":2})")),
    };
    // A pending redo entry must survive unchanged commands too.
    const BlueprintDocumentPtr moved = service.execute(BlueprintMoveNodesCommand(QString(), {QStringLiteral("a")},
                                                                                 QPointF(1, 1)),
                                                       document);
    ASSERT_EQ(service.undo(), document);
    for (const CommandPtr &command : unchanged) {
        EXPECT_EQ(service.execute(*command, document), document);
        EXPECT_EQ(service.history().undoDepth().value(), 0);
        EXPECT_EQ(service.history().redoDepth().value(), 1);
    }
    EXPECT_EQ(service.redo(), moved);
}

TEST_F(BlueprintGraphEditTest, EveryChangeUndoesAndRedoesExactly)
{
    const QList<CommandPtr> commands{
        std::make_shared<BlueprintAddNodesCommand>(QString(), QList<BlueprintNodeInstance>{node("a"), node("d")}),
        std::make_shared<BlueprintRemoveNodesCommand>(QString(), QSet<QString>{"b"}),
        std::make_shared<BlueprintRemoveConnectionsCommand>(QString(), QSet<QString>{"ca", "zz"}),
        std::make_shared<BlueprintMoveNodesCommand>(QString(), QSet<QString>{"a", "c"}, QPointF(5, -2)),
        std::make_shared<BlueprintSetNodeParamsCommand>(QString(), QStringLiteral("a"), jsonMap(R"({"k":1})")),
        std::make_shared<BlueprintSetNodeNoteCommand>(QString(), QStringLiteral("c"), QStringLiteral("note")),
        std::make_shared<BlueprintAddConnectionsCommand>(QString(),
                                                         QList<BlueprintConnection>{connection("ab", "c", "c"),
                                                                                    connection("n1", "a", "c"),
                                                                                    connection("n1", "b", "c")}),
        std::make_shared<BlueprintReplaceConnectionCommand>(QString(), QStringLiteral("ab"),
                                                            connection("other", "c", "b", "b")),
        std::make_shared<BlueprintAddSubgraphCommand>(QString(),
                                                      QList<BlueprintNodeInstance>{node("a"), node("p"), node("p")},
                                                      QList<BlueprintConnection>{connection("ab", "x", "y"),
                                                                                 connection("pp", "p", "a")}),
        std::make_shared<BlueprintSetDocumentMetadataCommand>(QString(), jsonMap(R"({"y":2,"x":1})")),
    };
    for (const CommandPtr &command : commands) {
        fakeClock.clock().advance(std::chrono::milliseconds(10));
        const BlueprintDocumentPtr before = document;
        const BlueprintDocumentPtr after = service.execute(*command, before);
        ASSERT_NE(after, before);
        EXPECT_EQ(after->updatedAtMs(), fakeClock.clock().nowMs());
        EXPECT_EQ(after->entryGraph().nodes(), after->nodes());
        EXPECT_EQ(service.undo(), before);
        EXPECT_EQ(service.redo(), after);
        document = after;
    }
    EXPECT_EQ(service.history().undoDepth().value(), commands.size());
    EXPECT_EQ(nodeIds(document), (QStringList{"a", "c", "a", "d", "p"}));
    EXPECT_EQ(connectionIds(document), (QStringList{"ab", "n1", "pp"}));
    EXPECT_EQ(document->connections()[0], connection("ab", "c", "b", "b"));
    EXPECT_EQ(document->nodes()[0].position(), QPointF(5, -2));
    EXPECT_EQ(document->nodes()[0].params(), jsonMap(R"({"k":1})"));
    EXPECT_EQ(document->nodes()[2].params(), jsonMap(R"({"k":1})"));
    EXPECT_EQ(document->nodes()[1].params(), QCborMap());
    EXPECT_EQ(document->nodes()[1].note(), QStringLiteral("note"));
    EXPECT_EQ(BlueprintJson::encode(document->metadata()), R"({"y":2,"x":1})");
}

TEST_F(BlueprintGraphEditTest, SameParamsStillCountAsAChange)
{
    const BlueprintDocumentPtr after = service.execute(BlueprintSetNodeParamsCommand(QString(), QStringLiteral("a"),
                                                                                     document->nodes()[0].params()),
                                                       document);
    EXPECT_NE(after, document);
    EXPECT_EQ(after->updatedAtMs(), 5000);
    EXPECT_EQ(service.history().undoDepth().value(), 1);
}

TEST_F(BlueprintGraphEditTest, RemovingANodeDropsItsConnections)
{
    const BlueprintDocumentPtr after = BlueprintRemoveNodesCommand(QString(), {QStringLiteral("a")}).apply(document);
    EXPECT_EQ(nodeIds(after), (QStringList{"b", "c"}));
    EXPECT_EQ(connectionIds(after), (QStringList{"bc"}));
}

TEST_F(BlueprintGraphEditTest, CompositeRecordsOneEntryAroundTheChange)
{
    const auto unchanged = std::make_shared<BlueprintMoveNodesCommand>(QString(), QSet<QString>{"zz"}, QPointF(1, 1));
    const auto change = std::make_shared<BlueprintSetNodeNoteCommand>(QStringLiteral("Update remark a"),
                                                                      QStringLiteral("a"), QStringLiteral("n"));
    const BlueprintCompositeGraphCommand composite(QStringLiteral("All"), {unchanged, change, unchanged});
    const BlueprintDocumentPtr after = service.execute(composite, document);
    EXPECT_EQ(after->nodes()[0].note(), QStringLiteral("n"));
    EXPECT_EQ(service.history().undoDepth().value(), 1);
    EXPECT_EQ(service.undo(), document);
    EXPECT_EQ(service.redo(), after);
    EXPECT_EQ(BlueprintCompositeGraphCommand(change).label(), QStringLiteral("Update remark a"));
}

TEST_F(BlueprintGraphEditTest, HistoryKeepsTheLatest200AndANewChangeDropsRedo)
{
    BlueprintDocumentPtr current = document;
    for (int i = 1; i <= 201; ++i)
        current = service.execute(BlueprintMoveNodesCommand(QString(), {QStringLiteral("a")}, QPointF(1, 0)), current);
    EXPECT_EQ(service.history().undoDepth().value(), 200);
    BlueprintDocumentPtr undone;
    for (int i = 0; i < 200; ++i)
        undone = service.undo();
    ASSERT_NE(undone, nullptr);
    EXPECT_EQ(undone->nodes()[0].position(), QPointF(1, 0));
    EXPECT_EQ(service.undo(), nullptr);
    EXPECT_EQ(service.history().redoDepth().value(), 200);

    service.execute(BlueprintMoveNodesCommand(QString(), {QStringLiteral("b")}, QPointF(1, 0)), undone);
    EXPECT_EQ(service.history().redoDepth().value(), 0);
    EXPECT_EQ(service.redo(), nullptr);
}

TEST_F(BlueprintGraphEditTest, ClearHistoryEmptiesBothListsAndPublishesTheDepths)
{
    QList<int> undoDepths;
    const Subscription subscription = service.history().undoDepth().listen([&](const int &d) { undoDepths << d; });
    BlueprintDocumentPtr current = document;
    for (int i = 0; i < 200; ++i)
        current = service.execute(BlueprintMoveNodesCommand(QString(), {QStringLiteral("a")}, QPointF(1, 0)), current);
    service.undo();
    service.clearHistory();
    EXPECT_EQ(service.history().undoDepth().value(), 0);
    EXPECT_EQ(service.history().redoDepth().value(), 0);
    EXPECT_EQ(undoDepths.last(), 0);
    EXPECT_EQ(service.undo(), nullptr);
    EXPECT_EQ(service.redo(), nullptr);
    service.clearHistory();
    EXPECT_EQ(service.history().undoDepth().value(), 0);
}

} // namespace
