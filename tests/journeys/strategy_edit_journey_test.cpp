// A trader edits a blueprint made from the trend template on the canvas: a
// node dragged in from the node panel, a line drawn from the fast average to
// it, the fast average's period changed in the property panel, a constant
// typed into the new node's inline field, two nodes framed on a board, the
// last two steps undone and redone from the keyboard, saved from the toolbar;
// after quitting and starting again the blueprint is there as saved.

#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/panels/node_panel_page.h"
#include "ui/pages/blueprint/panels/property_panel_page.h"
#include "ui/pages/blueprint/panels/property_param_editors.h"

#include <QLineEdit>

namespace {

using namespace journey;

const QString kFast = QStringLiteral("n_trend_ema_fast");
const QString kLastExit = QStringLiteral("n_trend_last_exit_time");

class StrategyEditJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("strategy_edit"); }

    BlueprintCanvasView *canvasView() const { return blueprintPage()->canvas()->canvas(); }
    static BlueprintDocument document() { return *BlueprintController::to().documents().activeDocument(); }
    static std::optional<BlueprintNodeInstance> node(const BlueprintDocument &document, const QString &id)
    {
        for (const BlueprintNodeInstance &n : document.nodes())
            if (n.id() == id)
                return n;
        return std::nullopt;
    }
    // Where a canvas point shows in the canvas widget.
    QPoint onScreen(QPointF canvasPoint) const
    {
        canvasView()->ensureSnapshot();
        return canvasView()->canvasToView(canvasPoint).toPoint();
    }
    // Zooms out from the toolbar until every point shows on the canvas.
    void bringIntoView(const QList<QPointF> &points)
    {
        const auto allShown = [&] {
            const QRect inner = canvasView()->rect().adjusted(30, 30, -30, -30);
            for (const QPointF &p : points)
                if (!inner.contains(onScreen(p)))
                    return false;
            return true;
        };
        for (int i = 0; i < 12 && !allShown(); ++i)
            clickOn(canvasTool(QStringLiteral("zoomOutButton")));
        ASSERT_TRUE(allShown()) << "the canvas does not show the nodes at its smallest zoom";
    }
    // A press, a move past the drag distance, the move to the end and the release.
    void dragOnCanvas(QPoint from, QPoint to)
    {
        QWidget *top = canvasView()->window();
        const QPoint start = canvasView()->mapTo(top, from);
        const QPoint end = canvasView()->mapTo(top, to);
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(top->windowHandle(), start + QPoint(to.x() >= from.x() ? 12 : -12, 0));
        settle(1);
        QTest::mouseMove(top->windowHandle(), (start + end) / 2);
        settle(1);
        QTest::mouseMove(top->windowHandle(), end);
        settle(2);
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, end);
        settle(5);
    }
    // The period field of the selected node in the property panel.
    QLineEdit *periodField() const
    {
        auto *tile = blueprintPage()->propertyPanel()->findChild<ParamEditorTile *>(
            QStringLiteral("paramEditor:period"));
        return tile && tile->isVisible() ? tile->findChild<QLineEdit *>() : nullptr;
    }
    void selectNode(const BlueprintNodeInstance &n)
    {
        clickOn(canvasView(), onScreen(n.position() + QPointF(60, 12)));
        settleUntil([&] { return BlueprintController::to().canvas().selectedNodeId() == n.id(); }, 50);
    }
    static QRectF nodeRect(const BlueprintNodeInstance &n)
    {
        return BlueprintNodeGeometry::rect(n, BlueprintNodeCatalog::instance().schemaForNode(n).get());
    }
    // The constant the compare node's right input holds (empty when none).
    static QString rightConstant(const BlueprintDocument &d, const QString &nodeId)
    {
        const std::optional<BlueprintNodeInstance> n = node(d, nodeId);
        const QCborValue value = n ? n->params().value(QStringLiteral("rightConst")) : QCborValue();
        return value.isString() ? value.toString() : QString();
    }
    // The board of the document named `id`, when it has one.
    static std::optional<BlueprintCanvasGroup> board(const BlueprintDocument &d, const QString &id)
    {
        for (const BlueprintCanvasGroup &group : BlueprintController::to().canvas().canvasGroupsForDocument(d))
            if (group.id() == id)
                return group;
        return std::nullopt;
    }

    void editSaveAndRestart();
};

void StrategyEditJourney::editSaveAndRestart()
{
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend edited"));
    const QString blueprintId = BlueprintController::to().documents().activeBlueprintId();
    const BlueprintDocument created = document();
    const std::optional<BlueprintNodeInstance> fast = node(created, kFast);
    ASSERT_TRUE(fast.has_value());
    ASSERT_EQ(fast->params().value(QStringLiteral("period")).toInteger(), 21);

    // A compare node dragged from the node panel into the empty space under
    // the last exit time, the market inputs' last node.
    const std::optional<BlueprintNodeInstance> lastExitNode = node(created, kLastExit);
    ASSERT_TRUE(lastExitNode.has_value());
    const QPointF dropPoint = nodeRect(*lastExitNode).bottomLeft() + QPointF(0, 80);
    const QPointF fastOut = BlueprintNodeGeometry::portAnchor(*fast, 0, true);
    bringIntoView({dropPoint, dropPoint + QPointF(228, 90), fastOut, fast->position()});
    NodePanelPage *nodes = blueprintPage()->nodePanel();
    clickOn(nodes->searchField()->lineEdit());
    pressKey(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("logic.compare"));
    QWidget *tile = nullptr;
    settleUntil(
        [&] {
            tile = nodes->nodeList()->findChild<QWidget *>(QStringLiteral("nodeTile:logic.compare"));
            return tile && tile->isVisible();
        },
        100);
    ASSERT_TRUE(tile && tile->isVisible()) << "the node panel lists no compare node";
    picture(QStringLiteral("node_found"));
    ASSERT_TRUE(dragOnto(tile, canvasView(), QStringLiteral("node_dragged"), onScreen(dropPoint)));
    settleUntil([&] { return document().nodes().size() == created.nodes().size() + 1; }, 50);
    ASSERT_EQ(document().nodes().size(), created.nodes().size() + 1) << "the drop added no node";
    std::optional<BlueprintNodeInstance> added;
    const BlueprintDocument dropped = document(); // the copy outlives the loop over its nodes
    for (const BlueprintNodeInstance &n : dropped.nodes())
        if (!node(created, n.id()))
            added = n;
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->schemaId(), QStringLiteral("logic.compare"));
    EXPECT_LT(QLineF(added->position(), dropPoint).length(), 120) << "the node landed away from the drop";

    // A line drawn from the fast average's output to the new node's first input.
    const QPointF in = BlueprintNodeGeometry::portAnchor(*added, 0, false);
    dragOnCanvas(onScreen(fastOut - QPointF(20, 0)), onScreen(in + QPointF(6, 0)));
    const auto linked = [&](const BlueprintDocument &d) {
        for (const BlueprintConnection &c : d.connections())
            if (c.fromNodeId() == kFast && c.toNodeId() == added->id())
                return std::optional<BlueprintConnection>(c);
        return std::optional<BlueprintConnection>();
    };
    settleUntil([&] { return linked(document()).has_value(); }, 20);
    ASSERT_TRUE(linked(document()).has_value()) << "the drag drew no line";
    EXPECT_EQ(linked(document())->toPortKey(), QStringLiteral("left"));
    picture(QStringLiteral("wired"));

    // The fast average's period typed in the property panel.
    selectNode(*fast);
    QLineEdit *period = nullptr;
    settleUntil([&] { return (period = periodField()) != nullptr; }, 100);
    ASSERT_NE(period, nullptr) << "the property panel shows no period";
    EXPECT_EQ(period->text(), QStringLiteral("21"));
    // The template's note on the node reads in the trader's language.
    auto *note = blueprintPage()->propertyPanel()->findChild<PendingTextField *>(QStringLiteral("nodeNoteField"));
    ASSERT_NE(note, nullptr);
    ASSERT_FALSE(fast->note().isEmpty());
    EXPECT_EQ(note->input()->text(), BlueprintTemplateTexts::shown(fast->note()));
    if (locale() == u"zh_CN")
        EXPECT_NE(note->input()->text(), fast->note()) << "the note reads in English";
    ASSERT_TRUE(inView(period, period->rect().center()) || dragScrollBarToShow(period))
        << "the period field cannot be brought into view";
    clickOn(period);
    pressKey(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("13"));
    settleUntil([&] { return node(document(), kFast)->params().value(QStringLiteral("period")).toInteger() == 13; },
                100);
    ASSERT_EQ(node(document(), kFast)->params().value(QStringLiteral("period")).toInteger(), 13);
    picture(QStringLiteral("period_changed"));

    // A constant typed into the compare node's inline field: the fast average
    // is compared with it.
    QLineEdit *constant = canvasView()->inlineField(added->id(), QStringLiteral("right"));
    ASSERT_TRUE(constant && constant->isVisible()) << "the compare node shows no inline constant";
    EXPECT_TRUE(constant->text().isEmpty());
    clickOn(constant);
    typeText(QStringLiteral("34500"));
    pressKey(Qt::Key_Return);
    settleUntil([&] { return rightConstant(document(), added->id()) == QLatin1String("34500"); }, 100);
    ASSERT_EQ(rightConstant(document(), added->id()), QStringLiteral("34500")) << "Enter stored no constant";
    picture(QStringLiteral("inline_constant"));

    // Group-create mode from the toolbar; a board drawn around the compare
    // node and the last exit time beside it takes those two.
    const BlueprintDocument ungrouped = document();
    const std::optional<BlueprintNodeInstance> lastExit = node(ungrouped, kLastExit);
    ASSERT_TRUE(lastExit.has_value());
    const QRectF frame = nodeRect(*added).united(nodeRect(*lastExit)).adjusted(-8, -8, 8, 8);
    for (const BlueprintNodeInstance &n : ungrouped.nodes())
        if (n.id() != added->id() && n.id() != kLastExit)
            ASSERT_FALSE(nodeRect(n).intersects(frame)) << n.id().toStdString() << " lies in the board";
    bringIntoView({frame.topLeft(), frame.bottomRight()});
    clickOn(canvasTool(QStringLiteral("groupCreateButton")));
    ASSERT_TRUE(BlueprintController::to().canvas().canvasGroupCreateMode()) << "the toolbar did not start a board";
    dragOnCanvas(onScreen(frame.topLeft()), onScreen(frame.bottomRight()));
    const auto newBoard = [&](const BlueprintDocument &d) {
        for (const BlueprintCanvasGroup &group : BlueprintController::to().canvas().canvasGroupsForDocument(d))
            if (!board(ungrouped, group.id()))
                return std::optional<BlueprintCanvasGroup>(group);
        return std::optional<BlueprintCanvasGroup>();
    };
    settleUntil([&] { return newBoard(document()).has_value(); }, 50);
    const std::optional<BlueprintCanvasGroup> grouped = newBoard(document());
    ASSERT_TRUE(grouped.has_value()) << "the drawn board made no group";
    EXPECT_EQ(QSet<QString>(grouped->nodeIds().begin(), grouped->nodeIds().end()),
              (QSet<QString>{added->id(), kLastExit}));
    EXPECT_FALSE(BlueprintController::to().canvas().canvasGroupCreateMode());
    picture(QStringLiteral("grouped"));

    // Undo takes back the board, then the constant; redo brings back the
    // constant, then the board.
    const auto step = [&](Qt::KeyboardModifiers modifiers, bool boardShown, bool constantShown, const char *name) {
        pressKey(Qt::Key_Z, modifiers);
        settleUntil(
            [&] {
                return board(document(), grouped->id()).has_value() == boardShown
                       && !rightConstant(document(), added->id()).isEmpty() == constantShown;
            },
            50);
        EXPECT_EQ(board(document(), grouped->id()).has_value(), boardShown) << name;
        EXPECT_EQ(rightConstant(document(), added->id()), constantShown ? QStringLiteral("34500") : QString()) << name;
        EXPECT_EQ(node(document(), kFast)->params().value(QStringLiteral("period")).toInteger(), 13) << name;
        EXPECT_EQ(document().nodes().size(), created.nodes().size() + 1) << name;
        EXPECT_TRUE(linked(document()).has_value()) << name;
        picture(QString::fromLatin1(name));
    };
    step(Qt::ControlModifier, false, true, "undo_board");
    step(Qt::ControlModifier, false, false, "undo_constant");
    EXPECT_TRUE(constant->text().isEmpty()) << "the field still shows the undone constant";
    step(Qt::ControlModifier | Qt::ShiftModifier, false, true, "redo_constant");
    EXPECT_EQ(constant->text(), QStringLiteral("34500"));
    step(Qt::ControlModifier | Qt::ShiftModifier, true, true, "redo_board");
    EXPECT_EQ(board(document(), grouped->id())->nodeIds(), grouped->nodeIds());

    // Saved from the toolbar: the toast says so.
    clickOn(canvasTool(QStringLiteral("saveBlueprintButton")));
    settleUntil([&] { return canvasTool(QStringLiteral("blueprintSaveToast")) != nullptr; }, 100);
    EXPECT_NE(canvasTool(QStringLiteral("blueprintSaveToast")), nullptr) << "the save said nothing";
    picture(QStringLiteral("saved"));
    const BlueprintDocument saved = document();

    // Quit and start again on the same folders.
    ASSERT_NE(restartApplication(), nullptr);
    openBlueprintTab();
    if (!canvasShows(QStringLiteral("Trend edited"))) {
        QWidget *row = blueprintPage()->myBlueprints()->tree()->innerRowFor(QStringLiteral("blueprint_") + blueprintId);
        ASSERT_TRUE(row && row->isVisible()) << "the blueprint is not in the list after the restart";
        ASSERT_TRUE(inView(row, row->rect().center()) || dragScrollBarToShow(row))
            << "the row cannot be brought into view";
        QTest::mouseDClick(row->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           row->mapTo(row->window(), row->rect().center()));
    }
    settleUntil([&] { return canvasShows(QStringLiteral("Trend edited")); }, 200);
    ASSERT_TRUE(canvasShows(QStringLiteral("Trend edited"))) << "the blueprint did not open after the restart";
    const BlueprintDocument reopened = document();
    EXPECT_EQ(reopened.id(), blueprintId);
    EXPECT_EQ(reopened.nodes().size(), saved.nodes().size());
    EXPECT_EQ(reopened.connections().size(), saved.connections().size());
    ASSERT_TRUE(node(reopened, added->id()).has_value()) << "the added node is gone";
    EXPECT_EQ(node(reopened, added->id())->schemaId(), QStringLiteral("logic.compare"));
    EXPECT_TRUE(linked(reopened).has_value()) << "the drawn line is gone";
    // The constant and the board are there as saved.
    EXPECT_EQ(rightConstant(reopened, added->id()), QStringLiteral("34500"));
    canvasView()->ensureSnapshot();
    QLineEdit *constantAgain = canvasView()->inlineField(added->id(), QStringLiteral("right"));
    ASSERT_NE(constantAgain, nullptr);
    EXPECT_EQ(constantAgain->text(), QStringLiteral("34500"));
    const std::optional<BlueprintCanvasGroup> boardAgain = board(reopened, grouped->id());
    ASSERT_TRUE(boardAgain.has_value()) << "the board is gone";
    EXPECT_EQ(boardAgain->nodeIds(), grouped->nodeIds());
    EXPECT_EQ(boardAgain->title(), grouped->title());
    EXPECT_EQ(boardAgain->frameRect(), grouped->frameRect());
    // The panel shows the saved period.
    const std::optional<BlueprintNodeInstance> fastAgain = node(reopened, kFast);
    ASSERT_TRUE(fastAgain.has_value());
    bringIntoView({fastAgain->position(), frame.topLeft(), frame.bottomRight()});
    selectNode(*fastAgain);
    settleUntil([&] { return periodField() != nullptr; }, 100);
    ASSERT_NE(periodField(), nullptr);
    EXPECT_EQ(periodField()->text(), QStringLiteral("13"));
    picture(QStringLiteral("after_restart"));
}

TEST_F(StrategyEditJourney, ANodeALineAndAParameterEditedOnTheCanvasAreThereAfterARestart)
{
    editSaveAndRestart();
}

class StrategyEditJourneyInChinese : public StrategyEditJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyEditJourneyInChinese, ANodeALineAndAParameterEditedOnTheCanvasAreThereAfterARestart)
{
    editSaveAndRestart();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
