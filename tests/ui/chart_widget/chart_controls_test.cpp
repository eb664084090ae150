// The chart's own controls offscreen: buttons, check box, text input, the
// select with its one-open-menu rule and the colour picker's draft.
#include "chart/src/indicator_settings/chart_color_palette.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/widget/chart_button_widget.h"
#include "chart/src/widget/controls/chart_check_widget.h"
#include "chart/src/widget/controls/chart_color_picker_dropdown.h"
#include "chart/src/widget/controls/chart_dropdown.h"
#include "chart/src/widget/controls/chart_input_widget.h"
#include "chart/src/widget/controls/chart_select_widget.h"
#include "chart/src/widget/controls/utils_tip.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

class ChartControlsTest : public ::testing::Test {
protected:
    template <class W>
    W *place(W *widget, QPoint at, QSize size = {})
    {
        widget->setParent(fixture.window.get());
        widget->move(at);
        if (size.isValid())
            widget->resize(size);
        else
            widget->adjustSize();
        widget->show();
        return widget;
    }
    static void type(QWidget *to, const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(to, &press);
        }
    }

    UiFixtureWindow fixture{QSize(800, 600)};
};

} // namespace

TEST_F(ChartControlsTest, DisabledButtonIsVeiledAndIgnoresClicks)
{
    int taps = 0;
    auto *reset = place(ChartButtonWidget::secondary(
                            QStringLiteral("Reset"), [&] { ++taps; }, QSize(96, 32)),
                        {10, 10});
    reset->setEnabledState(false);
    ui_events::click(reset);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(reset->cursor().shape(), Qt::ForbiddenCursor);
    const QImage veiled = reset->grab().toImage();
    reset->setEnabledState(true);
    const QImage plain = reset->grab().toImage();
    EXPECT_GT(qGray(veiled.pixel(48, 16)), qGray(plain.pixel(48, 28))); // the white veil lightens the face
    ui_events::click(reset);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(reset->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ChartControlsTest, PressOnPointerDownRunsOncePerClick)
{
    int taps = 0;
    auto *button = place(new ChartButtonWidget(
                             {.icon = QStringLiteral("close"), .onTap = [&] { ++taps; }, .actOnPress = true}),
                         {10, 10});
    ui_events::press(button, {5, 5});
    EXPECT_EQ(taps, 1);
    ui_events::release(button, {5, 5});
    EXPECT_EQ(taps, 1);
}

TEST_F(ChartControlsTest, TipShowsAfterTheRestAndGoesAfterThreeSeconds)
{
    auto *button = place(new ChartButtonWidget({.icon = QStringLiteral("close"), .tooltip = QStringLiteral("Close")}),
                         {100, 100});
    const auto tip = [&] { return fixture.window->findChild<QLabel *>(QStringLiteral("utilsTip")); };
    ui_events::hover(button, true);
    fixture.settle(UtilsTip::kWaitMs - 1);
    EXPECT_FALSE(tip());
    fixture.settle(1);
    ASSERT_TRUE(tip());
    EXPECT_EQ(tip()->text(), QStringLiteral("Close"));
    EXPECT_EQ(tip()->y(), 100 + button->height() + UtilsTip::kOffset); // below the button
    fixture.settle(UtilsTip::kShowMs);
    EXPECT_FALSE(tip());

    // Leaving before the wait is over shows nothing.
    ui_events::hover(button, true);
    fixture.settle(100);
    ui_events::hover(button, false);
    fixture.settle(UtilsTip::kWaitMs);
    EXPECT_FALSE(tip());
}

// A control that goes while its tip waits (to show, or to go) leaves no wait
// behind on the clock.
TEST_F(ChartControlsTest, ATipEndsItsWaitsWhenItsControlGoes)
{
    for (const int rested : {UtilsTip::kWaitMs - 1, UtilsTip::kWaitMs}) {
        auto *button = place(new ChartButtonWidget(
                                 {.icon = QStringLiteral("close"), .tooltip = QStringLiteral("Close")}),
                             {100, 100});
        ui_events::hover(button, true);
        fixture.settle(rested);
        ASSERT_EQ(fixture.clock->pendingCount(), 1u) << rested;
        delete button;
        EXPECT_EQ(fixture.clock->pendingCount(), 0u) << rested;
        fixture.settle();
    }
}

TEST_F(ChartControlsTest, CheckBoxReportsTheOppositeAndKeepsItsPicture)
{
    QList<bool> reports;
    auto *check = place(new ChartCheckWidget(true, [&](bool on) { reports.append(on); }), {10, 10});
    EXPECT_EQ(check->size(), QSize(20, 20));
    ui_events::click(check);
    EXPECT_EQ(reports, QList<bool>{false});
    EXPECT_TRUE(check->value()); // the owner shows the new value
}

TEST_F(ChartControlsTest, InputReportsUserEditsOnlyAndKeepsItsUnitApart)
{
    QStringList edits;
    auto *input = place(new ChartInputWidget({.text = QStringLiteral("70"),
                                              .hintText = QStringLiteral("10-100"),
                                              .suffix = QStringLiteral("%"),
                                              .keyboard = ChartInputWidget::Keyboard::unsignedDecimal,
                                              .onChanged = [&](const QString &t) { edits.append(t); }}),
                        {10, 10}, {160, 30});
    input->setText(QStringLiteral("80")); // the owner's text: not an edit
    EXPECT_TRUE(edits.isEmpty());
    input->end(false);
    type(input, QStringLiteral("5"));
    EXPECT_EQ(edits, QStringList{QStringLiteral("805")});
    EXPECT_EQ(input->text(), QStringLiteral("805"));

    input->clear();
    EXPECT_EQ(input->placeholderText(), QStringLiteral("10-100"));

    // White while a part is selected, grey again when the focus leaves.
    input->setText(QStringLiteral("12.5"));
    input->setFocus();
    input->selectAll();
    EXPECT_TRUE(input->showsSelectionColor());
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(input, &out);
    EXPECT_FALSE(input->showsSelectionColor());
}

TEST_F(ChartControlsTest, OneMenuIsOpenAndTheFieldClosesItsOwnMenu)
{
    QList<int> chosen;
    const QStringList items{QStringLiteral("Close"), QStringLiteral("Open"), QStringLiteral("High")};
    auto *first = place(new ChartSelectWidget(items, 0, [&](int i) { chosen.append(i); }), {10, 10}, {140, 30});
    auto *second = place(new ChartSelectWidget(items, 1, {}), {200, 10}, {140, 30});
    EXPECT_EQ(first->displayText(), QStringLiteral("Close"));

    ui_events::press(first, {20, 15});
    ASSERT_TRUE(first->isOpen());
    QWidget *menu = first->dropdown()->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->y(), 10 + 30 + ChartDropdown::kGap);

    // Opening the second closes the first.
    ui_events::release(first, {20, 15});
    ui_events::press(second, {20, 15});
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(ChartDropdown::openDropdown(), second->dropdown());

    // A press on the open field closes the menu and does not reopen it.
    ui_events::release(second, {20, 15});
    ui_events::press(second, {20, 15});
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(ChartDropdown::openDropdown(), nullptr);
    ui_events::release(second, {20, 15});
    ui_events::press(second, {20, 15}); // the next press opens it again
    EXPECT_TRUE(second->isOpen());
    ui_events::release(second, {20, 15});

    // A press elsewhere closes; choosing the current value again still reports.
    ui_events::pressAt(fixture.window.get(), {600, 500});
    EXPECT_FALSE(second->isOpen());
    ui_events::press(first, {20, 15});
    ui_events::release(first, {20, 15});
    QList<QWidget *> rows;
    for (QWidget *child : first->dropdown()->menu()->findChildren<QWidget *>())
        if (child->cursor().shape() == Qt::PointingHandCursor)
            rows.append(child);
    ASSERT_EQ(rows.size(), 3);
    ui_events::click(rows.at(0));
    EXPECT_EQ(chosen, QList<int>{0});
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(first->displayText(), QStringLiteral("Close")); // the owner rebuilds with a new value
}

TEST_F(ChartControlsTest, ASelectRemovedWithItsMenuOpenClosesIt)
{
    auto *select = place(new ChartSelectWidget({QStringLiteral("Solid"), QStringLiteral("Hollow")}, 0, {}), {10, 10},
                         {140, 30});
    ui_events::press(select, {20, 15});
    ASSERT_TRUE(select->isOpen());
    QPointer<QWidget> menu = select->dropdown()->menu();
    delete select;
    UiFixtureWindow::flush();
    EXPECT_EQ(ChartDropdown::openDropdown(), nullptr);
    EXPECT_FALSE(menu);
}

TEST_F(ChartControlsTest, MenuPlacement)
{
    const QSize window(800, 600);
    struct Case {
        const char *name;
        QRect field;
        int contentHeight;
        QRect expected;
    };
    const Case cases[] = {
        {"below", {10, 10, 140, 30}, 120, {10, 45, 140, 120}},
        // Under 120 px below and more above: upwards, ending 5 px above the field.
        {"upwards", {10, 500, 140, 30}, 120, {10, 375, 140, 120}},
        // Upwards but taller than the room: no closer than 8 px to the top.
        {"upwards clamped", {10, 500, 140, 30}, 700, {10, 8, 140, 487}},
        // Many rows: at most 800 px, the rest scrolls.
        {"tall", {10, 10, 140, 30}, 5000, {10, 45, 140, 547}},
        // No room on the right: the menu keeps the field's width at least.
        {"narrow", {700, 10, 90, 30}, 60, {700, 45, 90, 60}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChartDropdown::menuGeometry(c.field, window, 60, c.contentHeight), c.expected) << c.name;
    EXPECT_EQ(ChartDropdown::menuGeometry({10, 10, 140, 30}, {800, 2000}, 60, 5000).height(),
              ChartDropdown::kMaxMenuHeight);
    EXPECT_EQ(ChartDropdown::menuGeometry({10, 10, 140, 30}, window, 300, 60).width(), 300); // widest item
    EXPECT_EQ(ChartDropdown::menuGeometry({10, 10, 0, 30}, window, 10, 60).width(), 40);
}

TEST_F(ChartControlsTest, ColourPickerAppliesOnlyOnConfirm)
{
    LumtraChartStyle style{LumtraChartStyleOptions{}};
    QList<QRgb> confirmed;
    auto *picker = place(new ChartColorPickerDropdown(
                             0xFF2196F3, [&](QRgb c) { confirmed.append(c); }, style),
                         {380, 40});
    picker->toggle();
    ASSERT_TRUE(picker->isOpen());
    ChartColorPickerPanel *panel = picker->panel();
    ASSERT_TRUE(panel);
    // Hangs 8 px under the swatch, centred on it.
    EXPECT_EQ(panel->y(), picker->mapTo(fixture.window.get(), QPoint(0, picker->height())).y() + 8);
    EXPECT_NEAR(panel->geometry().center().x(), picker->mapTo(fixture.window.get(), picker->rect().center()).x(), 1);

    // A swatch, then a press outside: nothing applied.
    panel->chooseSwatch(17);
    EXPECT_EQ(panel->draftColor(), 0xFFE42611u);
    ui_events::pressAt(fixture.window.get(), {5, 590});
    UiFixtureWindow::flush();
    EXPECT_FALSE(picker->isOpen());
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_EQ(picker->color(), 0xFF2196F3u);

    // Reopened from the owner's colour; half opacity, then Confirm.
    picker->toggle();
    panel = picker->panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->draftColor(), 0xFF2196F3u);
    panel->chooseSwatch(17);
    panel->opacitySlider()->setValue(50);
    const QString code = panel->findChildren<QLabel *>().at(1)->text();
    EXPECT_TRUE(code.startsWith(QStringLiteral("#80")) || code.startsWith(QStringLiteral("#7F"))) << code.toStdString();
    ui_events::click(panel->findChild<QWidget *>(QStringLiteral("colorPickerConfirm")));
    UiFixtureWindow::flush();
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed.first() & 0x00FFFFFF, 0x00E42611u);
    EXPECT_EQ(qAlpha(confirmed.first()), 128);
    EXPECT_FALSE(picker->isOpen());
    EXPECT_EQ(picker->color(), 0xFF2196F3u); // until the owner shows the new colour
}

TEST_F(ChartControlsTest, ColourPanelSizeFollowsTheWindow)
{
    EXPECT_EQ(ChartColorPickerPanel::largestSize({1200, 900}), QSize(360, 520));
    EXPECT_EQ(ChartColorPickerPanel::largestSize({800, 500}).height(), 360);
    EXPECT_EQ(ChartColorPickerPanel::largestSize({800, 416}).height(), 300);
    EXPECT_EQ(ChartColorPickerPanel::largestSize({200, 416}).width(), 240);
}

TEST_F(ChartControlsTest, OpenColourPickerInBothLanguages)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/indicator_settings_gallery");
    QDir().mkpath(dir);
    LumtraChartEnLocalizations en;
    LumtraChartZhCnLocalizations zh;
    for (const auto &[language, texts] :
         {std::pair{QStringLiteral("en"), static_cast<const LumtraChartLocalizations *>(&en)},
          std::pair{QStringLiteral("zh"), static_cast<const LumtraChartLocalizations *>(&zh)}}) {
        LumtraChartStyleOptions options;
        options.localizations = texts;
        LumtraChartStyle style(options);
        QPalette dark = fixture.window->palette();
        dark.setColor(QPalette::Window, QColor(0x16, 0x1A, 0x1E));
        fixture.window->setPalette(dark);
        auto *picker = place(new ChartColorPickerDropdown(0xFFE42611, {}, style), {380, 40});
        picker->toggle();
        ASSERT_TRUE(picker->panel());
        UiFixtureWindow::flush();
        EXPECT_TRUE(fixture.window->grab().save(dir + u'/' + language + QStringLiteral("_color_picker.png")));
        picker->toggle();
        UiFixtureWindow::flush(); // the closed panel's press watcher goes with it
        delete picker;
    }
}
