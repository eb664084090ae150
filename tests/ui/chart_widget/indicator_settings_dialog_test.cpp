// The indicator settings dialog offscreen over real renderers: the registry
// picks a panel by the renderer's exact type, edits reach the renderer while
// the dialog is open, Reset follows the panel's hook and Confirm only closes.
#include "chart/src/indicators/donchian_indicator_renderer.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/market_profile_indicator_renderer.h"
#include "chart/src/indicators/super_trend_indicator_renderer.h"
#include "chart/src/indicators/vwap_indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/widget/chart_button_widget.h"
#include "chart/src/widget/controls/chart_check_widget.h"
#include "chart/src/widget/controls/chart_color_picker_dropdown.h"
#include "chart/src/widget/controls/chart_dropdown.h"
#include "chart/src/widget/controls/chart_input_widget.h"
#include "chart/src/widget/controls/chart_select_widget.h"
#include "chart/src/widget/indicator_settings/indicator_settings_dialog_view.h"
#include "chart/src/widget/indicator_settings/indicator_settings_registry.h"
#include "framework/async.h"
#include "tests/ui/kit/ui_test_support.h"

#include "tests/ui/kit/ui_events.h"
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>
#include <typeindex>

namespace {

// A subclass of a listed renderer: the registry matches exact types only.
class TunedMARenderer final : public MARenderer {};

class IndicatorSettingsDialogTest : public ::testing::Test {
protected:
    IndicatorSettingsDialogView *open(IndicatorInstancePtr instance, const LumtraChartStyle &chartStyle)
    {
        runDetached(showIndicatorSettingsDialog(
            fixture.window.get(), std::move(instance), [this] { ++changes; }, chartStyle));
        QCoreApplication::processEvents();
        return fixture.window->findChild<IndicatorSettingsDialogView *>();
    }
    static IndicatorInstancePtr instanceFor(const QString &key)
    {
        auto creation = IndicatorFactory::createIndicator(key);
        return IndicatorInstance::fromRenderer(creation.renderer, key);
    }

    // The control of type W on the row of the label with that text.
    template <class W>
    static W *beside(IndicatorSettingsDialogView *view, const QString &label)
    {
        UiFixtureWindow::flush();
        QWidget *panel = view->panel();
        for (QLabel *text : panel->findChildren<QLabel *>()) {
            if (text->text() != label || !text->isVisibleTo(panel))
                continue;
            const int y = text->mapTo(panel, text->rect().center()).y();
            for (W *control : panel->findChildren<W *>()) {
                const QRect box(control->mapTo(panel, QPoint(0, 0)), control->size());
                if (control->isVisibleTo(panel) && box.top() <= y && y <= box.bottom())
                    return control;
            }
        }
        return nullptr;
    }
    static void retype(QLineEdit *input, const QString &text)
    {
        input->selectAll();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(input, &press);
        }
    }
    // Opens the select's menu and clicks its row.
    static void choose(ChartSelectWidget *select, int row)
    {
        ui_events::press(select, {10, 10});
        ui_events::release(select, {10, 10});
        ASSERT_TRUE(select->isOpen());
        QList<QWidget *> rows;
        for (QWidget *child : select->dropdown()->menu()->findChildren<QWidget *>())
            if (child->cursor().shape() == Qt::PointingHandCursor)
                rows.append(child);
        ASSERT_LT(row, rows.size());
        ui_events::click(rows.at(row));
        UiFixtureWindow::flush();
    }

    UiFixtureWindow fixture{QSize(900, 640)};
    LumtraChartStyle style{LumtraChartStyleOptions{}};
    int changes = 0;
};

} // namespace

TEST_F(IndicatorSettingsDialogTest, EveryFactoryIndicatorOpensItsPanelOrTheFallback)
{
    std::set<std::type_index> withPanel;
    for (const QString &key : IndicatorFactory::keys()) {
        auto instance = instanceFor(key);
        ASSERT_TRUE(instance) << key.toStdString();
        auto *view = open(instance, style);
        ASSERT_TRUE(view) << key.toStdString();
        const bool listed = IndicatorSettingsRegistry::hasPanel(*instance->renderer());
        EXPECT_TRUE(listed) << key.toStdString();
        if (listed)
            withPanel.insert(std::type_index(typeid(*instance->renderer())));
        EXPECT_EQ(view->panel() != nullptr, listed) << key.toStdString();
        EXPECT_EQ(view->resetButton()->isActive(), listed) << key.toStdString();
        EXPECT_LE(view->card()->width(), 420);
        EXPECT_LE(view->card()->height(), int(640 * 0.7));
        ui_events::click(view->confirmButton());
        QCoreApplication::processEvents();
        EXPECT_FALSE(fixture.window->findChild<IndicatorSettingsDialogView *>());
    }
    EXPECT_EQ(withPanel.size(), 18u); // every renderer type of the factory
}

TEST_F(IndicatorSettingsDialogTest, SubclassHasNoOptionsAndResetIsDisabled)
{
    auto *view = open(IndicatorInstance::fromRenderer(std::make_shared<TunedMARenderer>(), QStringLiteral("MA")),
                      style);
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

// Whoever awaits the dialog is answered however it goes: closed by its button,
// or taken down with its window while still open.
TEST(IndicatorSettingsDialogEnd, TheAwaitingTaskEndsWhenTheDialogCloses)
{
    LumtraChartStyle style{LumtraChartStyleOptions{}};
    for (const bool byWindow : {false, true}) {
        UiFixtureWindow fixture{QSize(900, 640)};
        bool ended = false;
        runDetached([](QCoro::Task<> shown, bool *ended)
                        -> QCoro::Task<> {
            co_await std::move(shown);
            *ended = true;
        }(showIndicatorSettingsDialog(
                            fixture.window.get(),
                            IndicatorInstance::fromRenderer(std::make_shared<VWAPRenderer>(), QStringLiteral("VWAP")),
                            [] {}, style),
                        &ended));
        UiFixtureWindow::flush();
        auto *view = fixture.window->findChild<IndicatorSettingsDialogView *>();
        ASSERT_TRUE(view) << byWindow;
        if (byWindow)
            fixture.window.reset();
        else
            ui_events::click(view->confirmButton());
        UiFixtureWindow::flush();
        EXPECT_TRUE(ended) << byWindow;
    }
}

TEST_F(IndicatorSettingsDialogTest, MacdPanelTypesChoosesAndResetsThroughItsControls)
{
    auto renderer = std::make_shared<MACDRenderer>();
    auto *view = open(IndicatorInstance::fromRenderer(renderer, QStringLiteral("MACD")), style);
    ASSERT_TRUE(view);
    const auto &l = style.localizations();
    auto *fast = beside<ChartInputWidget>(view, l.fastPeriod());
    ASSERT_TRUE(fast);
    fast->clear();
    retype(fast, QStringLiteral("26"));
    EXPECT_EQ(renderer->shortPeriod, 26);
    EXPECT_EQ(changes, 2);

    auto *source = beside<ChartSelectWidget>(view, l.dataType());
    ASSERT_TRUE(source);
    choose(source, 2);
    EXPECT_EQ(renderer->inputSource, PriceSource::high);
    EXPECT_EQ(beside<ChartSelectWidget>(view, l.dataType())->displayText(), l.priceSourceHigh());
    auto *dea = beside<ChartCheckWidget>(view, QStringLiteral("DEA"));
    ASSERT_TRUE(dea);
    ui_events::click(dea);
    EXPECT_FALSE(renderer->showDEA);
    EXPECT_FALSE(beside<ChartCheckWidget>(view, QStringLiteral("DEA"))->value());
    EXPECT_EQ(changes, 4);

    ui_events::click(view->resetButton());
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(beside<ChartInputWidget>(view, l.fastPeriod())->text(), QStringLiteral("12"));
    EXPECT_EQ(beside<ChartInputWidget>(view, l.slowPeriod())->text(), QStringLiteral("26"));
    EXPECT_EQ(beside<ChartInputWidget>(view, l.signalPeriod())->text(), QStringLiteral("9"));
    EXPECT_EQ(beside<ChartSelectWidget>(view, l.dataType())->displayText(), l.priceSourceClose());
    EXPECT_TRUE(renderer->showDEA && beside<ChartCheckWidget>(view, QStringLiteral("DEA"))->value());
}

TEST_F(IndicatorSettingsDialogTest, ColourRowAppliesTheConfirmedColourAndShowsIt)
{
    auto renderer = std::make_shared<DonChianRenderer>();
    auto *view = open(IndicatorInstance::fromRenderer(renderer, QStringLiteral("DonChian")), style);
    ASSERT_TRUE(view);
    auto *middle = beside<ChartColorPickerDropdown>(view, QStringLiteral("MB"));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->color(), 0xFFFFEB3Bu);
    middle->toggle();
    ASSERT_TRUE(middle->panel());
    middle->panel()->chooseSwatch(17);
    ui_events::click(middle->panel()->findChild<QWidget *>(QStringLiteral("colorPickerConfirm")));
    EXPECT_EQ(renderer->middleColor, 0xFFE42611u);
    EXPECT_EQ(renderer->period, 20); // every field is written again
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(beside<ChartColorPickerDropdown>(view, QStringLiteral("MB"))->color(), 0xFFE42611u);
}

TEST_F(IndicatorSettingsDialogTest, MarketProfileBlocksBringTheirColourRows)
{
    auto instance = instanceFor(QStringLiteral("Market Profile"));
    auto *view = open(instance, style);
    ASSERT_TRUE(view);
    const auto &l = style.localizations();
    EXPECT_FALSE(beside<ChartSelectWidget>(view, l.marketProfileColorMode()));
    choose(beside<ChartSelectWidget>(view, l.marketProfileTpoStyle()), 1);
    auto &renderer = static_cast<MarketProfileRenderer &>(*instance->renderer());
    EXPECT_EQ(renderer.tpoStyle, MarketProfileTpoStyle::blocks);
    ASSERT_TRUE(beside<ChartSelectWidget>(view, l.marketProfileColorMode()));
    EXPECT_TRUE(beside<ChartColorPickerDropdown>(view, l.marketProfileUpColor()));
    EXPECT_FALSE(beside<ChartColorPickerDropdown>(view, l.marketProfileBlockColor()));

    choose(beside<ChartSelectWidget>(view, l.marketProfileColorMode()), 1);
    EXPECT_FALSE(renderer.splitBullBear);
    EXPECT_FALSE(beside<ChartColorPickerDropdown>(view, l.marketProfileUpColor()));
    EXPECT_TRUE(beside<ChartColorPickerDropdown>(view, l.marketProfileBlockColor()));

    auto *cells = beside<ChartInputWidget>(view, l.marketProfileCellSize());
    ASSERT_TRUE(cells);
    EXPECT_EQ(cells->text(), QStringLiteral("12"));
    EXPECT_EQ(cells->suffix(), QStringLiteral("px"));
    retype(cells, QStringLiteral("30"));
    EXPECT_EQ(renderer.cellSize, 24);
    EXPECT_EQ(cells->text(), QStringLiteral("30")); // the input keeps what was typed
}

TEST_F(IndicatorSettingsDialogTest, SuperTrendFillSwitchKeepsItsColour)
{
    auto renderer = std::make_shared<SuperTrendRenderer>();
    auto *view = open(IndicatorInstance::fromRenderer(renderer, QStringLiteral("SuperTrend")), style);
    ASSERT_TRUE(view);
    const auto &l = style.localizations();
    EXPECT_EQ(beside<ChartInputWidget>(view, l.multiplier())->text(), QStringLiteral("3.0"));
    ui_events::click(beside<ChartCheckWidget>(view, l.upBackground()));
    EXPECT_FALSE(renderer->showUpFill);
    EXPECT_EQ(renderer->upFillColor, 0x224CAF50u);
    EXPECT_EQ(beside<ChartColorPickerDropdown>(view, l.upBackground())->color(), 0x224CAF50u);
    ui_events::click(beside<ChartCheckWidget>(view, l.upBackground()));
    EXPECT_TRUE(renderer->showUpFill);
    EXPECT_EQ(changes, 2);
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
            if (key == QStringLiteral("MACD")) { // with its Data Type menu open
                ui_events::press(view->panel()->findChild<ChartSelectWidget *>(), {10, 10});
                QCoreApplication::processEvents();
                EXPECT_TRUE(fixture.window->grab().save(dir + u'/' + language + QStringLiteral("_MACD_select.png")));
                // A press on the card, off the menu, closes the menu only.
                ui_events::clickAt(fixture.window.get(), view->card()->mapTo(fixture.window.get(), QPoint(20, 60)));
                UiFixtureWindow::flush();
                EXPECT_FALSE(ChartDropdown::openDropdown());
                ASSERT_EQ(fixture.window->findChild<IndicatorSettingsDialogView *>(), view);
            }
            ui_events::click(view->confirmButton());
            QCoreApplication::processEvents();
        }
    }
}
