#pragma once

// A real editor controller over a temporary data folder, for the blueprint
// page's panels, and pictures of them in both languages.
#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace blueprint_panel_test {

class RecordingPresenter final : public BlueprintEditorPresenter {
public:
    QStringList alerts;
    void showLoading(const QString &) override {}
    void hideLoading() override {}
    void alert(AlertLevel, const QString &message) override { alerts << message; }
};

// The window comes first so its fake clock outlives the controller.
struct EditorFixture : ::testing::Test {
    UiFixtureWindow ui{QSize(1100, 760)};
    QTemporaryDir data;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    std::unique_ptr<BlueprintController> editor;

    QString blueprintDir() const { return data.filePath(QStringLiteral("blueprint")); }

    // Files a test puts into the data folder before the workspace loads.
    virtual void prepareFolder() {}

    void SetUp() override
    {
        useEnglishTexts();
        prepareFolder();
        const QString folder = blueprintDir();
        mounts = std::make_unique<BlueprintTradeMountService>(folder);
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(
            *mounts, BlueprintLiveRuntimeManager::Options{.marketSource = std::make_shared<FixedPriceSource>()});
        editor = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                       BlueprintController::Options{.dataFolder = data.path(),
                                                                                    .presenter = presenter});
        testing_support::runTask(editor->ensureBlueprintWorkspaceLoaded());
    }

    void TearDown() override
    {
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        editor.reset();
        runtime.reset();
        mounts.reset();
        ServiceLocator::instance().reset();
    }

    void createBlank(const QString &name = QStringLiteral("Test"))
    {
        ASSERT_TRUE(testing_support::runTask(editor->files().createBlueprint(name)).has_value());
    }
};

// Saves the widget's picture under the build folder as <name>_<locale>.png.
inline void savePicture(QWidget *widget, const QString &folderName, const QString &name)
{
    QTest::qWait(250); // animations and dialog fades settle
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/') + folderName;
    QDir().mkpath(folder);
    const QString locale = Translation::currentLocale().value_or(QStringLiteral("en_US"));
    EXPECT_TRUE(widget->grab().save(folder + QStringLiteral("/%1_%2.png").arg(name, locale)));
}

} // namespace blueprint_panel_test
