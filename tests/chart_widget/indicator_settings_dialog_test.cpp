// The indicator settings dialog offscreen over real renderers: the registry
// picks a panel by the renderer's exact type, edits reach the renderer while
// the dialog is open, Reset follows the panel's hook and Confirm only closes.
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/vwap_indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/widget/chart_button_widget.h"
#include "chart/src/widget/indicator_settings/indicator_settings_dialog_view.h"
#include "chart/src/widget/indicator_settings/indicator_settings_registry.h"
#include "common/framework/async.h"
#include "ui/ui_test_support.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "ui/ui_events.h"

#include <gtest/gtest.h>

namespace {

// A subclass of a listed renderer: the registry matches exact types only.
class TunedMARenderer final : public MARenderer {};

class IndicatorSettingsDialogTest : public ::testing::Test {
protected:
    IndicatorSettingsDialogView *open(IndicatorInstancePtr instance, const LumtraChartStyle &chartStyle)
    {
        runDetached(showIndicatorSettingsDialog(fixture.window.get(), std::move(instance), [this] { ++changes; },
                                                chartStyle));
        QCoreApplication::processEvents();
        return fixture.window->findChild<IndicatorSettingsDialogView *>();
    }
    static IndicatorInstancePtr instanceFor(const QString &key)
    {
        auto creation = IndicatorFactory::createIndicator(key);
        return IndicatorInstance::fromRenderer(creation.renderer, key);
    }

    UiFixtureWindow fixture{QSize(900, 640)};
    LumtraChartStyle style{LumtraChartStyleOptions{}};
    int changes = 0;
};

} // namespace

TEST_F(IndicatorSettingsDialogTest, EveryFactoryIndicatorOpensItsPanelOrTheFallback)
{
    int withPanel = 0;
    for (const QString &key : IndicatorFactory::keys()) {
        auto instance = instanceFor(key);
        ASSERT_TRUE(instance) << key.toStdString();
        auto *view = open(instance, style);
        ASSERT_TRUE(view) << key.toStdString();
        const bool listed = IndicatorSettingsRegistry::hasPanel(*instance->renderer());
        withPanel += listed;
        EXPECT_EQ(view->panel() != nullptr, listed) << key.toStdString();
        EXPECT_EQ(view->resetButton()->isActive(), listed) << key.toStdString();
        EXPECT_LE(view->card()->width(), 420);
        EXPECT_LE(view->card()->height(), int(640 * 0.7));
        ui_events::click(view->confirmButton());
        QCoreApplication::processEvents();
        EXPECT_FALSE(fixture.window->findChild<IndicatorSettingsDialogView *>());
    }
    EXPECT_GE(withPanel, 12);
}

TEST_F(IndicatorSettingsDialogTest, SubclassHasNoOptionsAndResetIsDisabled)
{
    auto *view = open(IndicatorInstance::fromRenderer(std::make_shared<TunedMARenderer>(), QStringLiteral("MA")), style);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->panel());
    auto *text = view->findChild<QLabel *>(QStringLiteral("noOptions"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("This indicator has no configurable options"));
    EXPECT_FALSE(view->resetButton()->isActive());
    EXPECT_TRUE(view->confirmButton()->isActive());
}

TEST_F(IndicatorSettingsDialogTest, VwapEditsLiveAndConfirmOnlyCloses)
{
    auto renderer = std::make_shared<VWAPRenderer>();
    auto *view = open(IndicatorInstance::fromRenderer(renderer, QStringLiteral("VWAP")), style);
    ASSERT_TRUE(view);
    auto *subtitle = view->findChild<QLabel *>(QStringLiteral("subtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->text(), QStringLiteral("Volume Weighted Average Price"));

    auto *input = view->panel()->findChild<QLineEdit *>();
    ASSERT_TRUE(input);
    input->clear();
    for (const char digit : {'2', '1'}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (digit - '0'), Qt::NoModifier, QString(QChar(digit)));
        QCoreApplication::sendEvent(input, &press);
    }
    EXPECT_EQ(renderer->period, 21);
    EXPECT_EQ(changes, 2);

    ui_events::click(view->resetButton());
    EXPECT_EQ(renderer->period, 14);
    EXPECT_EQ(changes, 3);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->panel()->findChild<QLineEdit *>());
    EXPECT_EQ(view->panel()->findChild<QLineEdit *>()->text(), QStringLiteral("14"));

    ui_events::click(view->confirmButton());
    EXPECT_EQ(renderer->period, 14);
    EXPECT_EQ(changes, 3);
}

TEST_F(IndicatorSettingsDialogTest, RendersInBothLanguages)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/indicator_settings_gallery");
    QDir().mkpath(dir);
    LumtraChartEnLocalizations en;
    LumtraChartZhCnLocalizations zh;
    for (const auto &[language, localizations] :
         {std::pair{QStringLiteral("en"), static_cast<const LumtraChartLocalizations *>(&en)},
          std::pair{QStringLiteral("zh"), static_cast<const LumtraChartLocalizations *>(&zh)}}) {
        LumtraChartStyleOptions options;
        options.localizations = localizations;
        LumtraChartStyle localized(options);
        for (const QString &key : IndicatorFactory::keys()) {
            auto *view = open(instanceFor(key), localized);
            ASSERT_TRUE(view);
            QCoreApplication::processEvents();
            QString name = key;
            name.replace(u' ', u'_');
            EXPECT_TRUE(fixture.window->grab().save(dir + u'/' + language + u'_' + name + QStringLiteral(".png")));
            ui_events::click(view->confirmButton());
            QCoreApplication::processEvents();
        }
    }
}
