// The market-mode switch panel: drawn from the switch state, blocking input to
// the window beneath, gone with the mask; screenshots in both languages.

#include "core/i18n/translation.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/kit/market_mode_switch_panel.h"

#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MarketModeSwitchPanelTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        previousLocale = Translation::currentLocale();
        Translation::setCurrentLocale(QString::fromLatin1(GetParam()));
        buildLumtraTheme().apply();
        config = &ServiceLocator::instance().put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
    }
    void TearDown() override
    {
        ServiceLocator::instance().reset();
        Translation::setCurrentLocale(previousLocale);
    }

    void setTasks(double progress, const QList<MarketSwitchTaskStatus> &statuses)
    {
        const char *ids[][2] = {{"mode", "switch_mode_config"},    {"quote", "refresh_market_quotes"},
                                {"market_ws", "switch_market_ws"}, {"account_ws", "switch_account_ws"},
                                {"chart", "switch_chart"},         {"data_list", "switch_data_list"}};
        QList<MarketSwitchTaskState> tasks;
        for (int i = 0; i < statuses.size(); ++i)
            tasks.append({QLatin1String(ids[i][0]), QLatin1String(ids[i][1]), statuses[i]});
        config->marketModeSwitchTasks.set(tasks);
        config->marketModeSwitchProgress.set(progress);
    }

    QString save(QWidget *window, const QString &name)
    {
        UiFixtureWindow::flush();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/ui_gallery");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/%1_%2.png").arg(name, QString::fromLatin1(GetParam()));
        EXPECT_TRUE(window->grab().save(path));
        return path;
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    std::optional<QString> previousLocale;
};

using S = MarketSwitchTaskStatus;

TEST_P(MarketModeSwitchPanelTest, ShowsTheSwitchStateOverTheWindowAndBlocksItsInput)
{
    UiFixtureWindow fixture(QSize(900, 600));
    int pressesBeneath = 0;
    struct Counting : QWidget {
        int *count;
        explicit Counting(int *c, QWidget *parent) : QWidget(parent), count(c) {}
        void mousePressEvent(QMouseEvent *) override { ++*count; }
    };
    auto *beneath = new Counting(&pressesBeneath, fixture.window.get());
    beneath->setGeometry(fixture.window->rect());
    beneath->show();

    config->marketModeSwitchTarget.set(QStringLiteral("Spot"));
    setTasks(40.83, {S::success, S::success, S::running, S::pending, S::pending, S::pending});
    config->fullMaskVisible.set(true);
    QPointer<QWidget> panel = changeMarketModeView(QStringLiteral("Futures"), fixture.window.get());
    auto *switchPanel = static_cast<MarketModeSwitchPanel *>(panel.data());
    switchPanel->body()->finishAnimation();
    UiFixtureWindow::flush();
    EXPECT_EQ(panel->geometry(), fixture.window->rect());
    EXPECT_EQ(switchPanel->box()->width(), MarketModeSwitchPanel::kBoxWidth);
    EXPECT_EQ(switchPanel->box()->geometry().center().x(), fixture.window->rect().center().x());
    save(fixture.window.get(), QStringLiteral("market_switch_running"));

    // A press beside the box does not reach the window beneath.
    QWidget *target = fixture.window->childAt(20, 20);
    EXPECT_EQ(target, panel.data());
    ui_events::press(target, QPoint(20, 20));
    ui_events::release(target, QPoint(20, 20));
    EXPECT_EQ(pressesBeneath, 0);

    setTasks(100, {S::success, S::success, S::success, S::failed, S::success, S::success});
    switchPanel->body()->finishAnimation();
    save(fixture.window.get(), QStringLiteral("market_switch_partial"));

    config->fullMaskVisible.set(false);
    UiFixtureWindow::flush();
    EXPECT_TRUE(panel.isNull());
}

INSTANTIATE_TEST_SUITE_P(Languages, MarketModeSwitchPanelTest, ::testing::Values("en_US", "zh_CN"));

} // namespace
