// The node palette beside the canvas: the filter rule, and the real panel
// driven by keys and clicks over the real editor controller.
#include "strategy/catalog/blueprint_node_catalog.h"
#include "tests/ui/pages/blueprint/blueprint_panel_test_support.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/blueprint/panels/node_panel_page.h"

#include <QLineEdit>
#include <QTest>

using namespace blueprint_panel_test;

namespace {

QStringList idsOf(const QList<BlueprintNodeGroup> &groups)
{
    QStringList ids;
    for (const BlueprintNodeGroup &group : groups)
        for (const BlueprintNodeSchemaPtr &schema : group.schemas)
            ids << schema->id;
    return ids;
}

TEST(BlueprintNodeSearchTest, KeywordMatchesNameDescriptionOrIdIgnoringCaseAndBlanks)
{
    useEnglishTexts();
    const BlueprintNodeSchemaList all = BlueprintNodeCatalog::instance().schemas();
    const QStringList byId = idsOf(BlueprintNodeSearch::group(all, QStringLiteral("  ON_BAR "), std::nullopt));
    EXPECT_TRUE(byId.contains(QStringLiteral("event.on_bar"))) << byId.join(',').toStdString();
    for (const QString &id : byId)
        EXPECT_TRUE(id.contains("on_bar")
                    || BlueprintNodeCatalog::instance().schemaById(id)->description.toLower().contains("on_bar")
                    || BlueprintNodeCatalog::instance().schemaById(id)->displayName.toLower().contains("on_bar"));
    EXPECT_TRUE(BlueprintNodeSearch::group(all, QStringLiteral("on_bar"), BlueprintNodeCategory::risk).isEmpty());

    // No keyword: every schema once, groups in the order of their first
    // member, members in the catalog's order.
    const QList<BlueprintNodeGroup> groups = BlueprintNodeSearch::group(all, {}, std::nullopt);
    EXPECT_EQ(idsOf(groups).size(), all.size());
    QList<BlueprintNodeCategory> firstSeen;
    for (const BlueprintNodeSchemaPtr &schema : all)
        if (!firstSeen.contains(schema->category))
            firstSeen << schema->category;
    QList<BlueprintNodeCategory> order;
    for (const BlueprintNodeGroup &group : groups)
        order << group.category;
    EXPECT_EQ(order, firstSeen);
    const QList<BlueprintNodeGroup> risk = BlueprintNodeSearch::group(all, {}, BlueprintNodeCategory::risk);
    ASSERT_EQ(risk.size(), 1);
    EXPECT_EQ(risk.first().category, BlueprintNodeCategory::risk);
}

class NodePanelPageTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        controller = std::make_unique<NodePanelController>(*editor);
        page = std::make_unique<NodePanelPage>(*controller);
        page->resize(360, 640);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override
    {
        page.reset();
        controller.reset();
        EditorFixture::TearDown();
    }

    QStringList tileIds() const
    {
        QStringList ids;
        for (QWidget *tile : page->nodeList()->findChildren<QWidget *>())
            if (tile->objectName().startsWith(QStringLiteral("nodeTile:")))
                ids << tile->objectName().mid(9);
        return ids;
    }
    void typeKeyword(const QString &text)
    {
        QLineEdit *edit = page->searchField()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void clickTab(int index)
    {
        QTest::mouseClick(page->tabs(), Qt::LeftButton, {}, page->tabs()->tabRect(index).center());
    }
    void clickAdd(const QString &schemaId)
    {
        QWidget *tile = page->nodeList()->findChild<QWidget *>(QStringLiteral("nodeTile:") + schemaId);
        ASSERT_NE(tile, nullptr) << schemaId.toStdString();
        auto *add = tile->findChild<ButtonWidget *>(QStringLiteral("nodeTileAdd"));
        ASSERT_NE(add, nullptr);
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
        ui.settle(); // a focused field gives up its focus before the tap runs
    }

    std::unique_ptr<NodePanelController> controller;
    std::unique_ptr<NodePanelPage> page;
};

TEST_F(NodePanelPageTest, TypingAndTabsFilterTheList)
{
    typeKeyword(QStringLiteral("On_Bar"));
    EXPECT_EQ(editor->documents().nodeSearch.keyword(), QStringLiteral("On_Bar"));
    EXPECT_TRUE(tileIds().contains(QStringLiteral("event.on_bar")));

    clickTab(6); // Risk: nothing matches, the tabs stay
    EXPECT_EQ(editor->documents().nodeSearch.category(), std::optional(BlueprintNodeCategory::risk));
    EXPECT_EQ(page->tabs()->selectedIndex(), 6);
    EXPECT_TRUE(tileIds().isEmpty());
    auto *notFound = page->nodeList()->findChild<TextWidget *>(QStringLiteral("nodeNotFound"));
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->displayText(), QStringLiteral("Node not found"));
    QTRY_COMPARE(page->tabs()->bandTop(), double(NodeCategoryTabs::kTopInset + 6 * NodeCategoryTabs::kRowHeight));

    clickTab(11); // Event: only event nodes, each matching the keyword
    const QStringList events = tileIds();
    EXPECT_TRUE(events.contains(QStringLiteral("event.on_bar")));
    for (const QString &id : events)
        EXPECT_TRUE(id.startsWith(QStringLiteral("event.on_bar"))) << id.toStdString();
    clickTab(0); // All
    EXPECT_EQ(editor->documents().nodeSearch.category(), std::nullopt);
    typeKeyword({});
    EXPECT_EQ(tileIds().size(), BlueprintNodeCatalog::instance().schemas().size());
}

TEST_F(NodePanelPageTest, AddPlacesTheNodeAtTheCanvasCentre)
{
    createBlank();
    typeKeyword(QStringLiteral("on_bar"));
    clickAdd(QStringLiteral("event.on_bar"));
    ASSERT_EQ(editor->documents().activeDocument()->nodes().size(), 1);
    EXPECT_EQ(editor->documents().activeDocument()->nodes().last().position(),
              QPointF(120, 120)); // canvas not laid out yet

    editor->canvas().updateCanvasViewportSize(QSizeF(800, 600));
    // The first size centres the new blueprint on its node; start from the origin.
    EXPECT_NE(editor->canvas().livePanOffset(), QPointF(0, 0));
    editor->canvas().livePanOffset.set({0, 0});
    editor->canvas().zoomCanvasAt(QPointF(0, 0), 2.0);
    clickAdd(QStringLiteral("event.on_bar"));
    ASSERT_EQ(editor->documents().activeDocument()->nodes().size(), 2);
    EXPECT_EQ(editor->documents().activeDocument()->nodes().last().position(), QPointF(200, 150));
}

TEST_F(NodePanelPageTest, WithoutABlueprintAddDoesNothing)
{
    typeKeyword(QStringLiteral("on_bar"));
    clickAdd(QStringLiteral("event.on_bar"));
    EXPECT_FALSE(editor->documents().activeDocument().has_value());
}

TEST_F(NodePanelPageTest, ALanguageSwitchRelabelsAndKeepsTheFilter)
{
    // A node type whose description differs between the two languages.
    QHash<QString, QString> english;
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas())
        english.insert(schema->id, schema->description);
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    BlueprintNodeSchemaPtr picked;
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas())
        if (schema->description != english.value(schema->id)) {
            picked = schema;
            break;
        }
    ASSERT_NE(picked, nullptr);
    const QString id = picked->id;
    const QString chinese = picked->description;
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    typeKeyword(id);
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(page->searchField()->text(), id);
    QWidget *tile = page->nodeList()->findChild<QWidget *>(QStringLiteral("nodeTile:") + id);
    ASSERT_NE(tile, nullptr);
    QStringList shown;
    for (TextWidget *text : tile->findChildren<TextWidget *>())
        shown << text->displayText();
    EXPECT_TRUE(shown.contains(chinese)) << shown.join('|').toStdString();
}

TEST_F(NodePanelPageTest, PicturesOfEachCategoryInBothLanguages)
{
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        for (int tab : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
            clickTab(tab);
            savePicture(page.get(), QStringLiteral("blueprint_panels"), QStringLiteral("node_panel_tab%1").arg(tab));
        }
    }
}

} // namespace
