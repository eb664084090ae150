#include "core/i18n/translation.h"
#include "core/shell/window_control_service.h"
#include "framework/async.h"
#include "framework/method_channel.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/app_date_picker_chip.h"
#include "ui/kit/app_date_picker_panel.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/color_palette_picker.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/color_picker_palette.h"
#include "ui/kit/color_picker_panel.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// ---- dropdown ----

TEST(DropdownPlacement, OpensBelowUnlessOnlyAboveHasRoom)
{
    struct Case {
        double triggerTop;
        bool below;
        double heightLimit;
    };
    // Window 600 high, trigger 20 high: spaceBelow = 600 - bottom - 8.
    const Case cases[] = {{100, true, 472}, {571, true, 1}, {572, false, 564}, {590, false, 582}};
    for (const Case &c : cases) {
        const auto p = AppDropdown::place(QRectF(50, c.triggerTop, 100, 20), QSizeF(400, 600), std::nullopt, 800, 0);
        EXPECT_EQ(p.below, c.below) << c.triggerTop;
        EXPECT_DOUBLE_EQ(p.heightLimit, c.heightLimit) << c.triggerTop;
    }
}

TEST(DropdownPlacement, WidthAndLeftEdge)
{
    EXPECT_DOUBLE_EQ(AppDropdown::place(QRectF(50, 10, 0, 20), QSizeF(400, 600), std::nullopt, 800, 0).width, 40);
    EXPECT_DOUBLE_EQ(AppDropdown::place(QRectF(50, 10, 80, 20), QSizeF(400, 600), 500.0, 800, 0).width, 384);
    const auto nearRight = AppDropdown::place(QRectF(370, 10, 20, 20), QSizeF(400, 600), 150.0, 800, 0);
    EXPECT_DOUBLE_EQ(nearRight.left, 400 - 150 - 8);
    EXPECT_DOUBLE_EQ(AppDropdown::place(QRectF(2, 10, 20, 20), QSizeF(400, 600), 150.0, 800, 0).left, 8);
    EXPECT_DOUBLE_EQ(AppDropdown::place(QRectF(50, 10, 80, 20), QSizeF(400, 600), std::nullopt, 260, 0).heightLimit,
                     260);
    EXPECT_DOUBLE_EQ(AppDropdown::place(QRectF(50, 100, 80, 20), QSizeF(400, 600), std::nullopt, 800, -15).anchorY,
                     120 + 6 - 15);
}

class DropdownTest : public ::testing::Test {
protected:
    AppDropdown *dropdown(AppDropdown::Options options, QRect geometry = QRect(20, 20, 120, 24))
    {
        auto *trigger = new QWidget;
        auto *d = new AppDropdown(trigger, std::move(options), ui.window.get());
        d->setGeometry(geometry);
        d->show();
        return d;
    }
    static QList<AppDropdownItem> items(const QStringList &values)
    {
        QList<AppDropdownItem> list;
        for (const QString &value : values)
            list.append({value, value, {}});
        return list;
    }

    UiFixtureWindow ui;
};

TEST_F(DropdownTest, ClickOpensChoosingReportsAndCloses)
{
    QVariant chosen;
    QList<bool> openChanges;
    AppDropdown::Options options;
    options.items = items({QStringLiteral("1m"), QStringLiteral("5m"), QStringLiteral("15m")});
    options.onChanged = [&](const QVariant &value) { chosen = value; };
    options.onOpenChanged = [&](bool open) { openChanges.append(open); };
    AppDropdown *d = dropdown(options);
    ui_events::click(d, QPoint(5, 5));
    ASSERT_TRUE(d->isMenuOpen());
    EXPECT_EQ(d->panel()->geometry().topLeft(), QPoint(20, 20 + 24 + 6));
    ASSERT_EQ(d->rows().size(), 3);
    ui_events::click(d->rows()[1]);
    EXPECT_EQ(chosen.toString(), QStringLiteral("5m"));
    EXPECT_FALSE(d->isMenuOpen());
    EXPECT_EQ(openChanges, (QList<bool>{true, false}));
}

TEST_F(DropdownTest, PressOnTheOpenTriggerClosesWithoutReopening)
{
    AppDropdown::Options options;
    options.items = items({QStringLiteral("a")});
    AppDropdown *d = dropdown(options);
    ui_events::click(d, QPoint(5, 5));
    ASSERT_TRUE(d->isMenuOpen());
    ui_events::press(d, QPoint(5, 5));
    EXPECT_FALSE(d->isMenuOpen());
    ui_events::release(d, QPoint(5, 5));
    EXPECT_FALSE(d->isMenuOpen()) << "the release of the closing press does not reopen";
    ui_events::click(d, QPoint(5, 5));
    EXPECT_TRUE(d->isMenuOpen());
}

TEST_F(DropdownTest, PressElsewhereClosesAndStillReachesTheWidgetBeneath)
{
    AppDropdown::Options options;
    options.items = items({QStringLiteral("a")});
    AppDropdown *d = dropdown(options);
    int taps = 0;
    ButtonWidget::Options buttonOptions;
    buttonOptions.onTap = [&] { ++taps; };
    auto *button = ButtonWidget::primary(QStringLiteral("x"), buttonOptions);
    button->setParent(ui.window.get());
    button->setGeometry(400, 400, 80, 30);
    button->show();
    ui_events::click(d, QPoint(5, 5));
    ui_events::click(button);
    EXPECT_FALSE(d->isMenuOpen());
    EXPECT_EQ(taps, 1);
}

TEST_F(DropdownTest, PressDraggedOffTheTriggerOpensNothing)
{
    AppDropdown::Options options;
    options.items = items({QStringLiteral("a")});
    AppDropdown *d = dropdown(options);
    ui_events::press(d, QPoint(5, 5));
    EXPECT_FALSE(d->isMenuOpen());
    ui_events::move(d, QPoint(5, 80));
    ui_events::release(d, QPoint(5, 80));
    EXPECT_FALSE(d->isMenuOpen());
}

TEST_F(DropdownTest, OpenPanelFollowsItsTriggerWhenTheWindowResizes)
{
    AppDropdown::Options options;
    options.items = items({QStringLiteral("a"), QStringLiteral("b")});
    // A trigger pinned to the window's right edge by a layout.
    auto *bar = new QWidget(ui.window.get());
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto *d = new AppDropdown(new QWidget, options, bar);
    d->setFixedSize(120, 24);
    layout->addWidget(d);
    bar->setGeometry(0, 20, ui.window->width(), 24);
    bar->show();
    ui.settle();
    ui_events::click(d, QPoint(5, 5));
    ASSERT_TRUE(d->isMenuOpen());
    const int before = d->panel()->geometry().left();

    ui.window->resize(ui.window->width() - 100, ui.window->height());
    bar->setGeometry(0, 20, ui.window->width(), 24);
    ui.settle();
    ASSERT_TRUE(d->isMenuOpen());
    EXPECT_EQ(d->panel()->geometry().left(), before - 100);
    EXPECT_EQ(d->panel()->geometry().top(), d->mapTo(ui.window.get(), QPoint(0, 24)).y() + 6);
}

TEST_F(DropdownTest, OpeningASecondDropdownClosesTheFirstInOrder)
{
    QStringList events;
    AppDropdown::Options first;
    first.items = items({QStringLiteral("a")});
    first.onOpenChanged = [&](bool open) { events.append(QStringLiteral("first %1").arg(open)); };
    AppDropdown::Options second = first;
    second.onOpenChanged = [&](bool open) { events.append(QStringLiteral("second %1").arg(open)); };
    AppDropdown *a = dropdown(first);
    AppDropdown *b = dropdown(second, QRect(300, 20, 100, 24));
    a->showMenu();
    b->showMenu();
    EXPECT_FALSE(a->isMenuOpen());
    EXPECT_TRUE(b->isMenuOpen());
    EXPECT_EQ(events, (QStringList{QStringLiteral("first 1"), QStringLiteral("first 0"), QStringLiteral("second 1")}));
    b->closeMenu();
}

TEST_F(DropdownTest, UnlaidTriggerOpensNothing)
{
    AppDropdown::Options options;
    options.items = items({QStringLiteral("a")});
    auto *d = new AppDropdown(new QWidget, options);
    d->showMenu();
    EXPECT_FALSE(d->isMenuOpen());
    delete d;
}

TEST_F(DropdownTest, SearchFiltersResetsHoverAndShowsTheEmptyRow)
{
    AppDropdown::Options options;
    options.items = items({QStringLiteral("BTC-USDT"), QStringLiteral("ETH-USDT"), QStringLiteral("ETH-BTC")});
    options.items.append({QVariant(), QStringLiteral("none"), {}});
    options.itemSearchText = [](const AppDropdownItem &item) {
        return item.value.isValid() ? QString() : QStringLiteral("placeholder");
    };
    options.searchable = true;
    options.emptyText = QStringLiteral("no_data");
    AppDropdown *d = dropdown(options);
    d->showMenu();
    ASSERT_NE(d->searchBox(), nullptr);
    d->searchBox()->lineEdit()->insert(QStringLiteral("  eth "));
    EXPECT_EQ(d->query(), QStringLiteral("eth"));
    EXPECT_EQ(d->visibleItems().size(), 2);
    d->searchBox()->lineEdit()->setText(QString());
    d->searchBox()->lineEdit()->insert(QStringLiteral("place"));
    ASSERT_EQ(d->visibleItems().size(), 1) << "an absent value matches only through its search text";
    EXPECT_FALSE(d->visibleItems()[0].value.isValid());
    d->searchBox()->lineEdit()->insert(QStringLiteral("zzz"));
    EXPECT_TRUE(d->visibleItems().isEmpty());
    ASSERT_EQ(d->rows().size(), 1);
    EXPECT_FALSE(d->hoveredIndex().has_value());
}

TEST_F(DropdownTest, HoverRecoloursTheItemLabel)
{
    AppDropdown::Options options;
    options.items = items({QStringLiteral("a"), QStringLiteral("b")});
    AppDropdown *d = dropdown(options);
    d->showMenu();
    ui_events::hover(d->rows()[1], true);
    EXPECT_EQ(d->hoveredIndex(), 1);
    auto *label = d->rows()[1]->findChild<TextWidget *>();
    EXPECT_EQ(label->effectiveColor(), QColor(Qt::white));
    ui_events::hover(d->rows()[1], false);
    EXPECT_FALSE(d->hoveredIndex().has_value());
    EXPECT_EQ(label->effectiveColor().rgba(), 0xFFB2B2B2u);
}

TEST_F(DropdownTest, SelectShowsPlaceholderOrValue)
{
    Translation::ensureRegistered();
    SelectWidget::Options options;
    options.items = items({QStringLiteral("Binance")});
    SelectWidget none(options);
    EXPECT_EQ(none.displayText(), QStringLiteral("please_select"));
    EXPECT_EQ(none.valueText()->displayText(), i18n(QStringLiteral("please_select")));
    EXPECT_EQ(none.valueText()->effectiveColor().rgba(), 0xFF808080u);
    options.placeholder = QStringLiteral("pick one");
    SelectWidget withPlaceholder(options);
    EXPECT_EQ(withPlaceholder.displayText(), QStringLiteral("pick one"));
    options.value = QStringLiteral("Binance");
    options.textColor = QColor(Qt::white);
    SelectWidget withValue(options);
    EXPECT_EQ(withValue.displayText(), QStringLiteral("Binance"));
    EXPECT_EQ(withValue.valueText()->effectiveColor(), QColor(Qt::white));
}

TEST_F(DropdownTest, SelectTracksTheOpenPanel)
{
    SelectWidget::Options options;
    options.items = items({QStringLiteral("a")});
    options.width = 120;
    auto *select = new SelectWidget(options, ui.window.get());
    select->setGeometry(10, 10, 120, 30);
    select->show();
    select->dropdown()->showMenu();
    EXPECT_TRUE(select->isOpen());
    select->dropdown()->closeMenu();
    EXPECT_FALSE(select->isOpen());
}

// ---- context menu ----

TEST(ContextMenuPlacement, OffsetFlipAndClamp)
{
    const QSizeF overlay(1000, 800);
    EXPECT_EQ(ContextMenuHost::placeMenu(QPointF(100, 100), QPointF(5, -20), 230, 200, overlay), QPointF(105, 80));
    EXPECT_EQ(ContextMenuHost::placeMenu(QPointF(900, 100), QPointF(5, -20), 230, 200, overlay), QPointF(665, 80))
        << "near the right edge the menu opens to the left of the pointer";
    EXPECT_EQ(ContextMenuHost::placeMenu(QPointF(100, 700), QPointF(5, -20), 230, 200, overlay), QPointF(105, 480));
    EXPECT_EQ(ContextMenuHost::placeMenu(QPointF(100, 100), QPointF(5, -20), 230, 900, overlay), QPointF(105, 20))
        << "a menu taller than the window starts at 20";
    EXPECT_EQ(ContextMenuHost::placeMenu(QPointF(100, 100), QPointF(5, -20), 230, 200, QSizeF(250, 800)).x(), 20);
}

TEST(ContextMenuPlacement, HitTestingSkipsSeparators)
{
    QList<ContextMenuItem> items{ContextMenuItem::entry(QStringLiteral("a")), ContextMenuItem::separator(),
                                 ContextMenuItem::entry(QStringLiteral("b"))};
    EXPECT_EQ(ContextMenuHost::estimateMenuHeight(items, 36), 36 + 13 + 36);
    EXPECT_EQ(ContextMenuHost::hitTestMenuIndex(items, 0, 36), 0);
    EXPECT_EQ(ContextMenuHost::hitTestMenuIndex(items, 40, 36), std::nullopt);
    EXPECT_EQ(ContextMenuHost::hitTestMenuIndex(items, 49, 36), 2);
    EXPECT_EQ(ContextMenuHost::hitTestMenuIndex(items, 85, 36), std::nullopt);
}

class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MethodChannelHub::instance().setHostHandler(QString::fromLatin1(WindowControlService::kChannel),
                                                    [this](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                        calls.append(call.method);
                                                        co_return QVariant();
                                                    });
        host = new ContextMenuHost(new QWidget, {}, ui.window.get());
        host->setGeometry(ui.window->rect());
        host->show();
    }
    void TearDown() override { MethodChannelHub::instance().clear(); }

    void open(QPointF at, QList<ContextMenuItem> items, ContextMenuHost *on = nullptr)
    {
        runDetached((on ? on : host)->showAt(at, std::move(items)));
        ui.settle(16);
    }

    UiFixtureWindow ui;
    ContextMenuHost *host = nullptr;
    QStringList calls;
};

TEST_F(ContextMenuTest, ActivatesTheWindowThenHighlightsTheEntryUnderThePointer)
{
    QList<ContextMenuItem> items{ContextMenuItem::entry(QStringLiteral("copy")),
                                 ContextMenuItem::entry(QStringLiteral("paste"))};
    open(QPointF(100, 100), items);
    ASSERT_TRUE(host->isMenuOpen());
    EXPECT_EQ(calls, QStringList{QStringLiteral("focusCurrentWindow")});
    EXPECT_EQ(host->menuPanel()->pos(), QPoint(105, 80));
    EXPECT_EQ(host->hoveredIndex(), 0);
}

TEST_F(ContextMenuTest, SubMenusOpenOnHoverAndRunOnPress)
{
    int sorted = 0;
    ContextMenuItem sort = ContextMenuItem::entry(QStringLiteral("sort"));
    sort.children = {ContextMenuItem::entry(QStringLiteral("by_name"), [&] { ++sorted; })};
    open(QPointF(100, 100), {sort, ContextMenuItem::entry(QStringLiteral("other"))});
    ASSERT_NE(host->subMenuPanel(), nullptr) << "the first entry is under the pointer";
    EXPECT_EQ(host->subMenuPanel()->x(), host->menuPanel()->x() + 230);
    host->updateHoverByPosition(40, false);
    EXPECT_EQ(host->subMenuPanel(), nullptr);
    host->updateHoverByPosition(5, false);
    ASSERT_NE(host->subMenuPanel(), nullptr);
    host->chooseTopLevel(0);
    EXPECT_TRUE(host->isMenuOpen()) << "an entry with children is not chosen";
    host->chooseSubMenu(0);
    EXPECT_EQ(sorted, 1);
    EXPECT_FALSE(host->isMenuOpen());
}

TEST_F(ContextMenuTest, TallSubMenuScrolls)
{
    ContextMenuItem many = ContextMenuItem::entry(QStringLiteral("many"));
    for (int i = 0; i < 40; ++i)
        many.children.append(ContextMenuItem::entry(QStringLiteral("item %1").arg(i)));
    open(QPointF(100, 100), {many});
    ASSERT_NE(host->subMenuPanel(), nullptr);
    EXPECT_EQ(host->subMenuPanel()->height(), 600 - 40 + 10);
    EXPECT_NE(host->subMenuPanel()->findChild<QWidget *>(QStringLiteral("subMenuScroll")), nullptr);
}

TEST_F(ContextMenuTest, OnlyOneMenuInTheProcessAndTheLatestShowWins)
{
    auto *other = new ContextMenuHost(new QWidget, {}, ui.window.get());
    other->setGeometry(ui.window->rect());
    other->show();
    open(QPointF(100, 100), {ContextMenuItem::entry(QStringLiteral("a"))});
    open(QPointF(200, 200), {ContextMenuItem::entry(QStringLiteral("b"))}, other);
    EXPECT_FALSE(host->isMenuOpen());
    EXPECT_TRUE(other->isMenuOpen());

    runDetached(host->showAt(QPointF(10, 10), {ContextMenuItem::entry(QStringLiteral("first"))}));
    runDetached(host->showAt(QPointF(300, 300), {ContextMenuItem::entry(QStringLiteral("second"))}));
    ui.settle(16);
    EXPECT_TRUE(host->isMenuOpen());
    EXPECT_EQ(host->menuPosition(), QPointF(305, 280));
    EXPECT_EQ(host->findChildren<QWidget *>().size(), host->findChildren<QWidget *>().size());
}

TEST_F(ContextMenuTest, ChoosingRunsTheActionAndOutsidePressCloses)
{
    int copies = 0;
    open(QPointF(100, 100), {ContextMenuItem::entry(QStringLiteral("copy"), [&] { ++copies; })});
    host->chooseTopLevel(0);
    EXPECT_EQ(copies, 1);
    EXPECT_FALSE(host->isMenuOpen());
    open(QPointF(100, 100), {ContextMenuItem::entry(QStringLiteral("copy"))});
    ui_events::press(ui.window.get(), QPoint(700, 500));
    EXPECT_FALSE(host->isMenuOpen());
}

TEST_F(ContextMenuTest, LosingWindowFocusCloses)
{
    open(QPointF(100, 100), {ContextMenuItem::entry(QStringLiteral("copy"))});
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(ui.window.get(), &deactivate);
    EXPECT_FALSE(host->isMenuOpen());
    EXPECT_FALSE(host->isViewFocused());
}

// ---- date picker ----

TEST(DatePicker, NormalisesIntoTheRangeAndSwapsReversedBounds)
{
    const QDate first(2024, 1, 10), last(2024, 3, 5);
    EXPECT_EQ(AppDatePickerChip::normalizePickerDate(QDate(2023, 12, 1), first, last), first);
    EXPECT_EQ(AppDatePickerChip::normalizePickerDate(QDate(2024, 6, 1), first, last), last);
    EXPECT_EQ(AppDatePickerChip::normalizePickerDate(QDate(2024, 2, 2), first, last), QDate(2024, 2, 2));
    EXPECT_EQ(AppDatePickerChip::normalizePickerDate(QDate(2024, 6, 1), last, first), last);
    EXPECT_EQ(AppDatePickerChip::normalizePickerDate(QDate(2023, 6, 1), last, first), first);
    EXPECT_EQ(AppDatePickerChip::headerDate(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(AppDatePickerChip::headerDate(QDate(987, 11, 25)), QStringLiteral("0987-11-25"));
}

TEST(DatePicker, PanelPlacement)
{
    const auto below = AppDatePickerChip::placePanel(QRectF(100, 50, 120, 26), QSizeF(1000, 800));
    EXPECT_FALSE(below.above);
    EXPECT_DOUBLE_EQ(below.width, 285);
    EXPECT_DOUBLE_EQ(below.top, 50 + 26 + 6);
    const auto above = AppDatePickerChip::placePanel(QRectF(100, 600, 120, 26), QSizeF(1000, 800));
    EXPECT_TRUE(above.above);
    EXPECT_DOUBLE_EQ(above.top, 600 - 6 - 380);
    const auto noRoom = AppDatePickerChip::placePanel(QRectF(100, 2, 120, 26), QSizeF(1000, 300));
    EXPECT_FALSE(noRoom.above);
    EXPECT_DOUBLE_EQ(noRoom.top, 8);
    const auto narrow = AppDatePickerChip::placePanel(QRectF(100, 50, 120, 26), QSizeF(290, 800));
    EXPECT_DOUBLE_EQ(narrow.width, 280);
    EXPECT_DOUBLE_EQ(narrow.left, 8);
}

TEST(DatePicker, ConfirmReportsTheNormalisedInitialDateAndTheBoxTogglesOnce)
{
    UiFixtureWindow ui;
    QList<QDateTime> changes;
    AppDatePickerChip::Options options;
    options.label = QStringLiteral("start_time");
    options.value = QDateTime(QDate(2020, 1, 1), QTime(13, 0));
    options.firstDate = QDateTime(QDate(2024, 3, 5), QTime(8, 0));
    options.lastDate = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    options.onChanged = [&](const QDateTime &date) { changes.append(date); };
    options.valueFormatter = [](const QDateTime &date) { return date.toString(QStringLiteral("yyyy/MM/dd")); };
    auto *chip = new AppDatePickerChip(options, ui.window.get());
    chip->setGeometry(20, 20, 200, 50);
    chip->show();
    ui.settle();
    ui_events::click(chip->box());
    ASSERT_TRUE(chip->isOpen());
    auto *panel = qobject_cast<AppDatePickerPanel *>(chip->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->selectedDate(), QDate(2024, 1, 1)) << "value before the swapped range opens on its start";
    EXPECT_EQ(panel->calendar()->minimumDate(), QDate(2024, 1, 1));
    EXPECT_EQ(panel->calendar()->maximumDate(), QDate(2024, 3, 5));

    ui_events::press(chip->box(), QPoint(5, 5));
    ui_events::release(chip->box(), QPoint(5, 5));
    EXPECT_FALSE(chip->isOpen()) << "a click on the box closes the panel and does not reopen it";
    ui.settle();

    ui_events::click(chip->box());
    panel = qobject_cast<AppDatePickerPanel *>(chip->panel());
    panel->selectDate(QDate(2024, 2, 14));
    panel->confirmButton()->invokeTap();
    ui.settle();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].date(), QDate(2024, 2, 14));
    EXPECT_FALSE(chip->isOpen());
    EXPECT_EQ(chip->valueText(), QStringLiteral("2020/01/01")) << "the chip waits for its owner";
}

// ---- colour picker ----

TEST(ColorPicker, PaletteHas120NamedColours)
{
    Translation::ensureRegistered();
    const auto swatches = ColorPickerPalette::swatchesAndNames();
    ASSERT_EQ(swatches.size(), 120);
    EXPECT_EQ(swatches.first().second, i18n(QStringLiteral("gray_scale_band")) + QStringLiteral(" 01"));
    EXPECT_EQ(swatches.last().second, i18n(QStringLiteral("violet_pink_band")) + QStringLiteral(" 12"));
    EXPECT_EQ(swatches[12].second, i18n(QStringLiteral("crimson_band")) + QStringLiteral(" 01"));
    EXPECT_EQ(ColorPickerPalette::colors()[0].rgba(), 0xFF292929u) << "grey at lightness 0.16";
    EXPECT_EQ(&ColorPickerPalette::colors(), &ColorPickerPalette::colors());
}

TEST(ColorPicker, ResolvesPicksFromATransparentDraft)
{
    const QColor clear = QColor::fromRgba(0x00112233);
    EXPECT_EQ(ColorPickerPanel::resolveColorPickerDropdownValue(clear, QColor::fromRgba(0x00FF0000)).rgba(),
              0xFFFF0000u);
    EXPECT_EQ(ColorPickerPanel::resolveColorPickerDropdownValue(QColor::fromRgba(0x80000000),
                                                                QColor::fromRgba(0x00FF0000))
                  .rgba(),
              0x00FF0000u);
    EXPECT_EQ(ColorPickerPanel::resolveColorPickerDropdownValue(clear, QColor::fromRgba(0x4D00FF00)).rgba(),
              0x4D00FF00u);
}

TEST(ColorPicker, PanelPlacementKeepsMargins)
{
    const auto p = ColorPickerDropdown::placePanel(QRectF(990, 790, 18, 18), QSizeF(1000, 800));
    EXPECT_DOUBLE_EQ(p.width, 320);
    EXPECT_DOUBLE_EQ(p.heightBound, 520);
    EXPECT_DOUBLE_EQ(p.left, 1000 - 320 - 8);
    EXPECT_DOUBLE_EQ(p.top, 800 - 520 - 8);
    const auto narrow = ColorPickerDropdown::placePanel(QRectF(10, 10, 18, 18), QSizeF(250, 400));
    EXPECT_DOUBLE_EQ(narrow.width, 240);
    EXPECT_DOUBLE_EQ(narrow.left, 8);
    EXPECT_DOUBLE_EQ(narrow.heightBound, 300);
}

TEST(ColorPicker, OnlyConfirmReportsTheDraft)
{
    UiFixtureWindow ui;
    QList<QColor> confirmed;
    ColorPickerDropdown::Options options;
    options.value = QColor::fromRgba(0x00000000);
    options.onChanged = [&](const QColor &color) { confirmed.append(color); };
    auto *dropdown = new ColorPickerDropdown(options, ui.window.get());
    dropdown->move(100, 100);
    dropdown->show();

    dropdown->toggle();
    ASSERT_NE(dropdown->panel(), nullptr);
    dropdown->panel()->picker()->pickSwatch(30);
    EXPECT_EQ(dropdown->panel()->draftColor().alpha(), 255);
    dropdown->panel()->cancelButton()->invokeTap();
    ui.settle();
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_FALSE(dropdown->isOpen());

    dropdown->toggle();
    dropdown->panel()->picker()->pickSwatch(30);
    dropdown->panel()->picker()->pickAlpha(0x4D);
    EXPECT_TRUE(dropdown->panel()->colorCodeText().startsWith(QStringLiteral("#4D")));
    dropdown->panel()->confirmButton()->invokeTap();
    ui.settle();
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed[0].alpha(), 0x4D);
    EXPECT_EQ(confirmed[0].rgb(), ColorPickerPalette::colors()[30].rgb());

    dropdown->toggle();
    ui_events::press(dropdown, QPoint(5, 5));
    ui_events::release(dropdown, QPoint(5, 5));
    EXPECT_FALSE(dropdown->isOpen()) << "clicking the trigger closes and does not reopen";
}

} // namespace
