#include "app/app_main.h"
#include "core/i18n/translation.h"
#include "core/storage/startup_notices.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/lumtra_theme.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// The notices of a start-up (data in the temporary folder, a reset
// config.toml) come up one after another over the main window, in the
// user's language; the screens are written to startup_notices/ beside the
// test binary.
class StartupNoticeScreen : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        previousLocale = Translation::currentLocale();
        Translation::setCurrentLocale(QString::fromLatin1(GetParam()));
        buildLumtraTheme().apply();
    }
    void TearDown() override
    {
        AppAlertDialog::setGlobalContext(nullptr);
        Translation::setCurrentLocale(previousLocale);
    }

    std::optional<QString> previousLocale;
};

TEST_P(StartupNoticeScreen, NoticesComeUpOneAfterAnother)
{
    UiFixtureWindow ui(QSize(900, 600));
    AppAlertDialog::setGlobalContext(ui.window.get());
    StartupNotices::take();
    StartupNotices::add(QStringLiteral("startup_data_in_temp_folder"),
                        {{QStringLiteral("path"), QStringLiteral("/tmp/lumtra")}});
    StartupNotices::add(QStringLiteral("startup_config_reset"),
                        {{QStringLiteral("path"), QStringLiteral("/home/trader/config.invalid.1700000000123.toml")}});

    bool done = false;
    // Arguments live in the coroutine frame; captures would not.
    auto shown = [](bool *finished) -> QCoro::Task<> {
        co_await AppMain::showStartupNotices();
        *finished = true;
    }(&done);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/startup_notices");
    QDir().mkpath(folder);
    for (int index = 0; index < 2; ++index) {
        ui.settle();
        ui.settle(200);
        const QList<AppAlertDialog *> alerts = ui.window->findChildren<AppAlertDialog *>();
        ASSERT_EQ(alerts.size(), 1) << index;
        ui.window->grab().save(
            QStringLiteral("%1/notice%2_%3.png").arg(folder).arg(index).arg(QLatin1String(GetParam())));
        alerts.first()->confirmButton()->invokeTap();
        ui.settle(100); // the exit transition
        ui.settle(100);
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(StartupNotices::take().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, StartupNoticeScreen, ::testing::Values("en_US", "zh_CN"));

} // namespace
