// The blueprint tab as a whole: my blueprints, the canvas and the node palette
// side by side over the real editor controller, driven by clicks.
#include "core/i18n/translation.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/pages/blueprint/blueprint_page.h"
#include "ui/pages/blueprint/panels/my_blueprint_page.h"
#include "ui/pages/blueprint/panels/node_panel_page.h"

#include <QApplication>
#include <QDir>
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
        runTask(
            editor->createBlueprint(QStringLiteral("Grid"), BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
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
    EXPECT_NE(page->myBlueprints()->tree()->rowFor(QStringLiteral("blueprint_") + editor->activeBlueprintId()),
              nullptr);

    const int before = int(editor->activeDocument()->nodes().size());
    QWidget *tile = page->nodePanel()->nodeList()->findChild<QWidget *>(QStringLiteral("nodeTile:event.on_bar"));
    ASSERT_NE(tile, nullptr);
    auto *add = tile->findChild<ButtonWidget *>(QStringLiteral("nodeTileAdd"));
    ASSERT_NE(add, nullptr);
    page->nodePanel()->findChild<QScrollArea *>()->ensureWidgetVisible(tile);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    QTRY_COMPARE(int(editor->activeDocument()->nodes().size()), before + 1);

    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        QTest::qWait(250);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/blueprint_panels");
        QDir().mkpath(folder);
        EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/blueprint_page_%1.png").arg(locale)));
    }
}

} // namespace
