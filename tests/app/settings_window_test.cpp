#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_events.h"
#include "ui/kit/app_toggle_switch.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/color_picker_panel.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/window/settings_page.h"
#include "ui/windowing/app_window_collection_host.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/qt_window_platform.h"
#include "ui/windowing/settings_dialog.h"
#include "ui/windowing/stand_in_scene_page.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Real settings windows on the offscreen platform over a real config.toml.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        auto &locator = ServiceLocator::instance();
        locator.reset();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        runTask(config->init());
        auto &bus = locator.put<AppWindowCommandBus>(std::make_unique<AppWindowCommandBus>());
        auto &factory = locator.put<AppWindowSceneFactory>(std::make_unique<AppWindowSceneFactory>());
        platform = QtWindowPlatform::shared();
        locator.put<AppWindowManagerService>(std::make_unique<AppWindowManagerService>(bus, factory, platform));
        StandInScenePage::registerForSecondaryScenes();
        SettingsStandalonePage::registerSceneBuilder();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setProperty(QtWindowPlatform::kViewIdProperty, 0);
        mainWindow->resize(1280, 800);
        mainWindow->show();
        host = std::make_unique<AppWindowCollectionHost>(platform);
        ASSERT_TRUE(waitUntil([] { return manager().registry().findById(QStringLiteral("main_window")).has_value(); }));
    }
    void TearDown() override
    {
        runTask(manager().closeAllSecondaryWindows());
        host.reset();
        mainWindow.reset();
        ServiceLocator::instance().reset();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        QCoreApplication::processEvents();
    }

    static AppWindowManagerService &manager() { return AppWindowManagerService::to(); }
    QString configPath() const { return QDir(folders.base()).filePath(QStringLiteral("config.toml")); }

    // Opens the window and waits for its content.
    SettingsContent *open(int tab)
    {
        runTask(SettingsDialog::openWindow(tab));
        SettingsContent *content = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            content = currentContent();
            return content && content->isVisible() && content->selectedTab() == std::clamp(tab, 0, 1);
        }));
        return content;
    }
    QList<AppWindowEntry> settingsWindows() const
    {
        QList<AppWindowEntry> found;
        for (const AppWindowEntry &entry : manager().windows())
            if (entry.singletonKey() == SettingsDialog::singletonKey)
                found.append(entry);
        return found;
    }
    SettingsContent *currentContent() const
    {
        const QList<AppWindowEntry> windows = settingsWindows();
        if (windows.isEmpty())
            return nullptr;
        const ManagedWindow *managed = manager().managedWindow(windows.last().id());
        QWidget *view = managed ? platform->viewWidget(managed->controller().viewId()) : nullptr;
        return view ? view->findChild<SettingsContent *>() : nullptr;
    }
    template <class T>
    T *control(SettingsContent *content, const QString &name) const
    {
        return content->tabContent()->findChild<T *>(name);
    }
    // The text a select shows, in the current language.
    QString shown(SettingsContent *content, const QString &name) const
    {
        return Translation::text(control<SelectWidget>(content, name)->displayText());
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void savePng(SettingsContent *content, const QString &name)
    {
        settle();
        QWidget *window = content->window();
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/settings_window");
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }

    TempAppFolders folders;
    ConfigService *config = nullptr;
    std::shared_ptr<QtWindowPlatform> platform;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<AppWindowCollectionHost> host;
};

TEST_F(SettingsWindowTest, InitialTabIsClampedAndParsedFromTheArguments)
{
    for (const auto &[value, expected] : std::vector<std::pair<QVariant, int>>{{5, 1},
                                                                               {-1, 0},
                                                                               {QStringLiteral("abc"), 0},
                                                                               {QStringLiteral(" 1 "), 1},
                                                                               {QVariant(), 0}}) {
        WindowArguments arguments;
        if (value.isValid())
            arguments.insert(QStringLiteral("initialTabIndex"), value);
        const int parsed = SettingsStandalonePage::initialTabIndexOf(arguments);
        SettingsContent content(parsed, [] {});
        EXPECT_EQ(content.selectedTab(), expected) << value.toString().toStdString();
    }
}

TEST_F(SettingsWindowTest, SameTabFocusesAndKeepsEditsOtherTabReplacesTheWindow)
{
    SettingsContent *general = open(0);
    ASSERT_NE(general, nullptr);
    const QString firstId = settingsWindows().last().id();
    general->editDraft([](SettingsDraft &draft) { draft.timeFormatId = QStringLiteral("dd_mm_yyyy"); });

    EXPECT_EQ(open(0), general);
    EXPECT_EQ(settingsWindows().size(), 1);
    EXPECT_EQ(general->draft().timeFormatId, QStringLiteral("dd_mm_yyyy"));

    SettingsContent *chart = open(1);
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(settingsWindows().size(), 1);
    EXPECT_NE(settingsWindows().last().id(), firstId);
    EXPECT_EQ(chart->draft().timeFormatId, QStringLiteral("yyyy_mm_dd")); // the edit is gone
    EXPECT_EQ(open(1), chart);
}

TEST_F(SettingsWindowTest, RestoreDefaultThenConfirmWritesConfigToml)
{
    runTask(config->updateAppLocaleId(QStringLiteral("zh_CN")));
    runTask(config->updateTimeZoneId(QStringLiteral("UTC")));
    AppChartSettings stored = config->chartSettings();
    stored.chartStyle = ChartStyle::line;
    stored.pricePrecision = 5;
    stored.upColor = 0xFF00FF00;
    runTask(config->updateChartSettings(stored));

    SettingsContent *content = open(0);
    ASSERT_NE(content, nullptr);
    content->findChild<ButtonWidget *>(QStringLiteral("restore_default"))->invokeTap();
    settle();
    EXPECT_EQ(shown(content, QStringLiteral("system_language")), QStringLiteral("English"));
    EXPECT_EQ(shown(content, QStringLiteral("time_zone")), QStringLiteral("(UTC+8) Asia / Shanghai"));
    EXPECT_EQ(shown(content, QStringLiteral("time_format")), QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(config->appLocaleId(), QStringLiteral("zh_CN")); // nothing stored yet

    content->findChild<ButtonWidget *>(QStringLiteral("confirm"))->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return settingsWindows().isEmpty(); }));
    EXPECT_EQ(config->appLocaleId(), QStringLiteral("en_US"));
    EXPECT_EQ(config->timeZoneId(), QStringLiteral("Asia/Shanghai"));
    EXPECT_EQ(config->chartSettings().chartStyle, ChartStyle::hollowCandles);
    EXPECT_EQ(config->chartSettings().pricePrecision, 2);
    const QByteArray written = readAll(configPath());
    EXPECT_TRUE(written.contains("en_US")) << written.constData();
    EXPECT_TRUE(written.contains("Asia/Shanghai")) << written.constData();
    EXPECT_FALSE(written.contains("zh_CN")) << written.constData();
}

TEST_F(SettingsWindowTest, CancelDropsEditsAndConfirmKeepsUncontrolledPrecision)
{
    AppChartSettings stored = config->chartSettings();
    stored.pricePrecision = 6;
    runTask(config->updateChartSettings(stored));
    SettingsContent *content = open(1);
    ASSERT_NE(content, nullptr);
    content->restoreDefaults();
    content->findChild<ButtonWidget *>(QStringLiteral("cancel"))->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return settingsWindows().isEmpty(); }));
    EXPECT_EQ(config->chartSettings().pricePrecision, 6);

    content = open(1);
    control<AppToggleSwitch>(content, QStringLiteral("order_horizontal_line"))->setValue(true);
    ui_events::click(control<AppToggleSwitch>(content, QStringLiteral("order_horizontal_line")));
    settle();
    const bool tradeLines = content->draft().chart.showTradeLines;
    runTask(content->save());
    EXPECT_EQ(config->chartSettings().showTradeLines, tradeLines);
    EXPECT_EQ(config->chartSettings().pricePrecision, 6);
}

TEST_F(SettingsWindowTest, StoredTradeLineChangesMoveTheOpenSwitch)
{
    SettingsContent *content = open(1);
    ASSERT_NE(content, nullptr);
    content->editDraft([](SettingsDraft &draft) { draft.chart.gridColor = 0xFF123456; });
    AppChartSettings stored = config->chartSettings();
    stored.showTradeLines = !stored.showTradeLines;
    runTask(config->updateChartSettings(stored));
    settle();
    EXPECT_EQ(content->draft().chart.showTradeLines, stored.showTradeLines);
    EXPECT_EQ(control<AppToggleSwitch>(content, QStringLiteral("order_horizontal_line"))->value(),
              stored.showTradeLines);
    EXPECT_EQ(content->draft().chart.gridColor, 0xFF123456u); // no other copy follows
}

TEST_F(SettingsWindowTest, PriceAxisPositionIsDimmedWhileTheAxisIsHidden)
{
    SettingsContent *content = open(1);
    content->editDraft([](SettingsDraft &draft) { draft.chart.showPriceAxis = false; });
    auto *select = control<SelectWidget>(content, QStringLiteral("price_axis_position"));
    EXPECT_FALSE(select->isEnabled());
    EXPECT_TRUE(select->testAttribute(Qt::WA_TransparentForMouseEvents));
    content->editDraft([](SettingsDraft &draft) { draft.chart.showPriceAxis = true; });
    select = control<SelectWidget>(content, QStringLiteral("price_axis_position"));
    EXPECT_TRUE(select->isEnabled());
    EXPECT_EQ(shown(content, QStringLiteral("price_axis_position")), QStringLiteral("Right"));
}

TEST_F(SettingsWindowTest, ChartStyleOutsideTheListShowsItsNameAndLanguageLabels)
{
    EXPECT_EQ(SettingsContent::chartStyleLabel(ChartStyle::hollowCandles), QStringLiteral("Hollow Candles"));
    EXPECT_EQ(SettingsContent::chartStyleLabel(ChartStyle::baseline), QStringLiteral("baseline"));
    EXPECT_EQ(SettingsContent::appLocaleLabel(QStringLiteral("zh")), QStringLiteral("simplified_chinese_language"));
    EXPECT_EQ(SettingsContent::appLocaleLabel(QStringLiteral("fr_FR")), QStringLiteral("english_language"));
    EXPECT_EQ(SettingsContent::appLocaleLabel(QStringLiteral("system")), QStringLiteral("follow_system_language"));
    EXPECT_EQ(SettingsContent::timeFormatDisplayText(QStringLiteral("odd")), QStringLiteral("odd"));
}

TEST_F(SettingsWindowTest, CancellingTheColourPickerRestoresTheStartingColour)
{
    SettingsContent *content = open(1);
    auto *picker = control<ColorPickerDropdown>(content, QStringLiteral("rise_color"));
    ASSERT_NE(picker, nullptr);
    const quint32 start = content->draft().chart.upColor;
    picker->toggle();
    settle();
    ASSERT_TRUE(picker->isOpen());
    ColorPickerPanel *panel = picker->panel();
    ASSERT_NE(panel, nullptr);
    // A pick shows at once in the draft and the swatch.
    const QColor picked(0x12, 0x34, 0x56);
    panel->takePickerColor(picked);
    EXPECT_EQ(content->draft().chart.upColor, picked.rgba());
    EXPECT_EQ(picker->value().rgba(), picked.rgba());
    panel->cancelButton()->invokeTap();
    settle();
    EXPECT_FALSE(picker->isOpen());
    EXPECT_EQ(content->draft().chart.upColor, start);
    EXPECT_EQ(picker->value().rgba(), start);

    // Confirm keeps the picked colour.
    picker->toggle();
    settle();
    picker->panel()->takePickerColor(picked);
    picker->panel()->confirmButton()->invokeTap();
    settle();
    EXPECT_EQ(content->draft().chart.upColor, picked.rgba());
}

TEST_F(SettingsWindowTest, BothTabsInBothLanguagesRenderToPng)
{
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        runTask(config->updateAppLocaleId(locale));
        SettingsContent *general = open(0);
        ASSERT_NE(general, nullptr);
        savePng(general, QStringLiteral("general_") + locale);
        SettingsContent *chart = open(1);
        ASSERT_NE(chart, nullptr);
        savePng(chart, QStringLiteral("chart_") + locale);
    }
    // Confirming Chinese switches the open window's texts at once.
    SettingsContent *content = open(0);
    content->editDraft([](SettingsDraft &draft) { draft.appLocaleId = QStringLiteral("en_US"); });
    runTask(content->save());
    EXPECT_EQ(Translation::text(QStringLiteral("general_tab")), QStringLiteral("General"));
}

} // namespace
