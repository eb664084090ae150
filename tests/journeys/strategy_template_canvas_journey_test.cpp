// A trader makes a blueprint from each of the five built-in templates in the
// main window at 1280 x 800: each opens on the canvas fitted to its nodes,
// every node in view, clear of the minimap and centred, at a zoom above the
// smallest; a picture of each, in English and in Chinese.

#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/editor/blueprint_canvas_editor.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"

namespace {

using namespace journey;

class StrategyTemplateCanvasJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("strategy_template_canvas"); }

    // Create on the template's card, the proposed name confirmed.
    void createFrom(const QString &templateId)
    {
        MyBlueprintPage *list = blueprintPage()->myBlueprints();
        clickOn(list->bottomTabs(), list->bottomTabRect(MyBlueprintBottomTab::template_).center());
        settleUntil([&] { return list->templateList()->isVisible(); }, 50);
        QWidget *card = list->templateList()->findChild<QWidget *>(QStringLiteral("templateCard:") + templateId);
        ASSERT_NE(card, nullptr) << templateId.toStdString();
        auto *create = card->findChild<QWidget *>(QStringLiteral("templateCreate"));
        ASSERT_NE(create, nullptr);
        const QString before = BlueprintController::to().documents().activeBlueprintId();
        dragIntoViewAndClick(create);
        auto *dialog = visible<AppAlertDialog>();
        ASSERT_NE(dialog, nullptr) << "Create asked for no name";
        clickOn(dialog->confirmButton());
        settleUntil(
            [&] {
                return !visible<AppAlertDialog>()
                       && BlueprintController::to().documents().activeBlueprintId() != before;
            },
            200);
        ASSERT_NE(BlueprintController::to().documents().activeBlueprintId(), before) << "no blueprint was made";
        settle(20);
    }

    void everyTemplateOpensFitted()
    {
        ASSERT_NE(startApplication(), nullptr);
        settle(20);
        openBlueprintTab();
        for (const BlueprintTemplate &entry : BlueprintTemplateLibrary::builtIns()) {
            SCOPED_TRACE(entry.id.toStdString());
            createFrom(entry.id);
            BlueprintCanvasView *canvas = blueprintPage()->canvas()->canvas();
            ASSERT_NE(canvas, nullptr);
            picture(QStringLiteral("opened_") + entry.id);
            const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
            ASSERT_TRUE(document);
            EXPECT_EQ(document->metadata().value(QStringLiteral("template")).toString(), entry.id);
            EXPECT_GT(BlueprintController::to().canvas().zoom(), BlueprintCanvasEditor::kMinZoom)
                << "the template is too large to fit even at the smallest zoom";
            expectNodesFitted(*canvas, *document);
        }
    }
};

TEST_F(StrategyTemplateCanvasJourney, EveryTemplateOpensFittedToItsNodes)
{
    everyTemplateOpensFitted();
}

class StrategyTemplateCanvasJourneyInChinese : public StrategyTemplateCanvasJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyTemplateCanvasJourneyInChinese, EveryTemplateOpensFittedToItsNodes)
{
    everyTemplateOpensFitted();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
