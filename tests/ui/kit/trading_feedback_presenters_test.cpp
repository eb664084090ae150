// The trading screens: the order progress mask and a trade-line gesture's
// loading box, raised through the configuration's full-window mask and gone
// with it; screenshots in both languages.

#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/kit/trading_feedback_presenters.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TradingFeedbackPresentersTest : public ::testing::TestWithParam<const char *> {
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

    // Lays the mask over the window as the main window does, and saves it.
    QPointer<QWidget> showAndSave(UiFixtureWindow &fixture, const QString &name)
    {
        QPointer<QWidget> mask = qobject_cast<QWidget *>(config->fullMaskWidget.value().data());
        EXPECT_TRUE(config->fullMaskVisible.value());
        if (!mask)
            return mask;
        mask->setParent(fixture.window.get());
        mask->setGeometry(fixture.window->rect());
        mask->show();
        UiFixtureWindow::flush();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/ui_gallery");
        QDir().mkpath(folder);
        EXPECT_TRUE(fixture.window->grab().save(
            folder + QStringLiteral("/%1_%2.png").arg(name, QString::fromLatin1(GetParam()))));
        return mask;
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    std::optional<QString> previousLocale;
};

TEST_P(TradingFeedbackPresentersTest, TheOrderMaskAndTheLineLoadingComeAndGoWithTheFullMask)
{
    UiFixtureWindow fixture(QSize(900, 600));
    TradingWidgetPresenters presenters;

    presenters.show();
    const QPointer<QWidget> orderMask = showAndSave(fixture, QStringLiteral("trading_order_mask"));
    ASSERT_TRUE(orderMask);

    // A second mask replaces the first.
    presenters.showLoading(i18n(QStringLiteral("modifying_take_profit_stop_loss")));
    UiFixtureWindow::flush();
    EXPECT_FALSE(orderMask);
    const QPointer<QWidget> loading = showAndSave(fixture, QStringLiteral("trading_line_loading"));
    ASSERT_TRUE(loading);

    presenters.hideLoading();
    UiFixtureWindow::flush();
    EXPECT_FALSE(config->fullMaskVisible.value());
    EXPECT_FALSE(loading);
    presenters.hide(); // nothing shown: harmless
}

INSTANTIATE_TEST_SUITE_P(Languages, TradingFeedbackPresentersTest, ::testing::Values("en_US", "zh_CN"));

} // namespace
