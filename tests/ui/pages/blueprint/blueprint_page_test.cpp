// The blueprint tab as a whole: my blueprints, the canvas and the node palette
// side by side over the real editor controller, driven by clicks.
#include "core/i18n/translation.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/pages/blueprint/blueprint_canvas_page.h"
#include "ui/pages/blueprint/blueprint_page.h"
#include "ui/pages/blueprint/panels/my_blueprint_page.h"
#include "ui/pages/blueprint/panels/node_panel_page.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

class BlueprintPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useEnglishTexts();
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(
            *mounts, BlueprintLiveRuntimeManager::Options{.marketSource = std::make_shared<FixedPriceSource>()});
        editor = &ServiceLocator::instance().put<BlueprintController>(
            std::make_unique<BlueprintController>(*runtime, *mounts,
                                                  BlueprintController::Options{.dataFolder = data.path()}));
        runTask(editor->ensureBlueprintWorkspaceLoaded());
        runTask(editor->files().createBlueprint(QStringLiteral("Grid"),
                                                BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
        page = std::make_unique<BlueprintPage>();
        page->resize(1440, 860);
        page->show();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        page.reset();
        QCoreApplication::processEvents();
        ServiceLocator::instance().reset();
        runtime.reset();
        mounts.reset();
    }

    QTemporaryDir data;
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    BlueprintController *editor = nullptr;
    std::unique_ptr<BlueprintPage> page;
};

TEST_F(BlueprintPageTest, ThePaletteAddsToTheBlueprintOnTheCanvas)
{
    const QList<int> sizes = page->splitter()->sizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_GT(sizes[1], sizes[0]) << "the canvas takes the middle";
    EXPECT_NE(page->myBlueprints()->tree()->rowFor(QStringLiteral("blueprint_")
                                                   + editor->documents().activeBlueprintId()),
              nullptr);

    const int before = int(editor->documents().activeDocument()->nodes().size());
    QWidget *tile = page->nodePanel()->nodeList()->findChild<QWidget *>(QStringLiteral("nodeTile:event.on_bar"));
    ASSERT_NE(tile, nullptr);
    auto *add = tile->findChild<ButtonWidget *>(QStringLiteral("nodeTileAdd"));
    ASSERT_NE(add, nullptr);
    page->nodePanel()->findChild<QScrollArea *>()->ensureWidgetVisible(tile);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    QTRY_COMPARE(int(editor->documents().activeDocument()->nodes().size()), before + 1);

    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        QTest::qWait(250);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/blueprint_panels");
        QDir().mkpath(folder);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/blueprint_page_%1.png").arg(locale)));
    }
}

// Every button of the canvas toolbar shows its whole label (or, folded for
// room, its icon with the label as its tooltip) inside the toolbar.
void expectNothingClipped(QWidget *toolbar, const QString &when)
{
    for (QPushButton *button : toolbar->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(toolbar))
            continue;
        SCOPED_TRACE((when + QStringLiteral(" ") + button->objectName()).toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_TRUE(toolbar->rect().contains(button->geometry())) << button->text().toStdString();
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_TRUE(!button->text().isEmpty() || !button->icon().isNull());
    }
}

TEST_F(BlueprintPageTest, TheCanvasToolbarFitsAndFollowsTheLanguage)
{
    QWidget *toolbar = page->findChild<BlueprintCanvasPage *>()->toolbar();
    ASSERT_TRUE(toolbar->isVisible());
    auto *board = toolbar->findChild<QPushButton *>(QStringLiteral("groupCreateButton"));
    auto *zoomIn = toolbar->findChild<QPushButton *>(QStringLiteral("zoomInButton"));
    ASSERT_TRUE(board && zoomIn);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/blueprint_panels");
    QDir().mkpath(folder);

    // The language is switched while the page is up, as from the settings.
    for (const QString &locale : {QStringLiteral("zh_CN"), QStringLiteral("en_US")}) {
        Translation::setCurrentLocale(locale);
        QCoreApplication::processEvents();
        const QString boardText = i18n(QStringLiteral("draw_background_board"));
        EXPECT_EQ(board->toolTip(), boardText);
        EXPECT_EQ(zoomIn->toolTip(), i18n(QStringLiteral("zoom_in")));
        // At 1440 px the labels fit whole.
        EXPECT_EQ(board->text(), boardText) << locale.toStdString();
        expectNothingClipped(toolbar, locale);
        EXPECT_TRUE(toolbar->grab().save(folder + QStringLiteral("/canvas_toolbar_1440_%1.png").arg(locale)));
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/blueprint_page_1440_%1.png").arg(locale)));

        // The buttons still act after the switch.
        QTest::mouseClick(board, Qt::LeftButton);
        EXPECT_TRUE(editor->canvas().canvasGroupCreateMode());
        EXPECT_TRUE(board->isChecked());
        QTest::mouseClick(board, Qt::LeftButton);
        EXPECT_FALSE(editor->canvas().canvasGroupCreateMode());
    }
    EXPECT_EQ(board->text(), QStringLiteral("Draw background board"));

    // A narrower window folds labels to icons rather than cutting them, and
    // unfolds them when the room comes back.
    page->resize(1100, 860);
    QTRY_VERIFY(toolbar->width() < 700);
    expectNothingClipped(toolbar, QStringLiteral("1100"));
    EXPECT_TRUE(toolbar->grab().save(folder + QStringLiteral("/canvas_toolbar_1100_en_US.png")));
    page->resize(1440, 860);
    QTRY_COMPARE(board->text(), QStringLiteral("Draw background board"));
    QTRY_VERIFY(board->width() >= board->sizeHint().width());
    expectNothingClipped(toolbar, QStringLiteral("1440 again"));
}

} // namespace
