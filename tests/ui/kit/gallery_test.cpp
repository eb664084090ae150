#include "core/i18n/translation.h"
#include "framework/async.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_checkbox.h"
#include "ui/kit/app_date_picker_chip.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/app_switch.h"
#include "ui/kit/app_switch_multi.h"
#include "ui/kit/app_table.h"
#include "ui/kit/app_toggle_switch.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/chart_history_loading_badge.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/dialog_loading.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/kit/mug_loader.h"
#include "ui/kit/order_dialog.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

IconWidgetOptions shadowed(double size)
{
    IconWidgetOptions options = IconWidgetOptions::sized(size);
    options.enableShadow = true;
    return options;
}

// Renders every control of the kit, in both languages, to PNG files beside
// the test binary (ui_gallery/), so a reviewer can look at the dark theme.
class GalleryTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        previousLocale = Translation::currentLocale();
        Translation::setCurrentLocale(QString::fromLatin1(GetParam()));
        buildLumtraTheme().apply();
    }
    void TearDown() override { Translation::setCurrentLocale(previousLocale); }

    static QString outputDir()
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/ui_gallery");
        QDir().mkpath(dir);
        return dir;
    }

    QString save(QWidget *window, const QString &name)
    {
        UiFixtureWindow::flush();
        const QString path = outputDir() + QStringLiteral("/%1_%2.png").arg(name, QString::fromLatin1(GetParam()));
        window->grab().save(path);
        return path;
    }

    static QWidget *section(const QString &title, QWidget *content)
    {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        TextWidget::Options style;
        style.style = TextStyle{QColor::fromRgba(0xFF808080), 11, 400};
        column->addWidget(new TextWidget(title, style));
        column->addWidget(content);
        return box;
    }

    static QWidget *row(const QList<QWidget *> &widgets)
    {
        auto *box = new QWidget;
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        for (QWidget *w : widgets)
            layout->addWidget(w);
        layout->addStretch(1);
        return box;
    }

    std::optional<QString> previousLocale;
};

TEST_P(GalleryTest, RendersEveryControl)
{
    UiFixtureWindow ui(QSize(1280, 980));
    QWidget *window = ui.window.get();
    buildLumtraTheme().apply(window);
    auto *grid = new QGridLayout(window);
    grid->setContentsMargins(0, 0, 16, 16);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(16);

    WindowTitleBar::Options bar;
    bar.title = QStringLiteral("settings");
    bar.centerTitle = QStringLiteral("order_execution");
    bar.onClose = [] {};
    grid->addWidget(new WindowTitleBar(bar), 0, 0, 1, 3);

    ButtonWidget::Options disabled;
    disabled.isEnabled = false;
    ButtonWidget::Options loading;
    loading.loading = true;
    loading.width = 90;
    ButtonWidget::Options iconButton;
    iconButton.icon = IconWidget::svg(QStringLiteral("assets/svg/close.svg"), IconWidgetOptions::sized(12));
    iconButton.iconColor = QColor::fromRgba(0xFF808080);
    iconButton.width = 22;
    iconButton.height = 22;
    grid->addWidget(section(QStringLiteral("Buttons"), row({ButtonWidget::primary(QStringLiteral("confirm")),
                                                            ButtonWidget::secondary(QStringLiteral("cancel"), [] {}),
                                                            ButtonWidget::primary(QStringLiteral("save"), disabled),
                                                            ButtonWidget::primary(QStringLiteral("confirm"), loading),
                                                            new ButtonWidget(ButtonWidgetType::Icon, iconButton)})),
                    1, 0);

    auto *texts = new QWidget;
    auto *textColumn = new QVBoxLayout(texts);
    TextWidget::Options big;
    big.size = 16;
    big.weight = 600;
    textColumn->addWidget(new TextWidget(QStringLiteral("operation_success"), big));
    textColumn->addWidget(new TextWidget(QStringLiteral("sending_order_to_exchange")));
    TextWidget::Options ellipsis;
    ellipsis.maxLines = 1;
    ellipsis.overflow = TextOverflow::Ellipsis;
    auto *cut = new TextWidget(QStringLiteral("a long label that is cut with an ellipsis at the end"), ellipsis);
    cut->setFixedWidth(180);
    textColumn->addWidget(cut);
    grid->addWidget(section(QStringLiteral("Text"), texts), 1, 1);

    auto *icons = row({new IconWidget(MaterialGlyph::Search, IconWidgetOptions::sized(18)),
                       new IconWidget(MaterialGlyph::CalendarToday, IconWidgetOptions::sized(18)),
                       IconWidget::svg(QStringLiteral("assets/svg/success_alert.svg"), IconWidgetOptions::sized(24)),
                       IconWidget::svg(QStringLiteral("assets/svg/error_alert.svg"), IconWidgetOptions::sized(24)),
                       IconWidget::svg(QStringLiteral("assets/svg/warning_alert.svg"), IconWidgetOptions::sized(24)),
                       IconWidget::svg(QStringLiteral("assets/svg/caution_alert.svg"), shadowed(24))});
    grid->addWidget(section(QStringLiteral("Icons"), icons), 1, 2);

    InputWidget::Options titled;
    titled.title = QStringLiteral("confirm");
    titled.hintText = QStringLiteral("please_select");
    auto *input = new InputWidget(InputWidgetType::Text, titled);
    input->setFixedWidth(220);
    auto *search = InputWidget::search(QColor::fromRgba(0xFF3B3B3B), QMargins(5, 7, 5, 7), QColor::fromRgba(0xFF303030),
                                       QStringLiteral("extension_search_button"), 4, 24);
    search->setFixedWidth(200);
    auto *unit = InputWidget::suffixTextFilled(nullptr, nullptr, QStringLiteral("USDT"), QString());
    unit->setFixedWidth(160);
    unit->setText(QStringLiteral("1250.5"));
    grid->addWidget(section(QStringLiteral("Input"), row({input, search, unit})), 2, 0);

    SelectWidget::Options select;
    select.label = QStringLiteral("trading_platform");
    select.items = {{QStringLiteral("Binance"), QStringLiteral("Binance"), {}},
                    {QStringLiteral("OKX"), QStringLiteral("OKX"), {}}};
    select.value = QStringLiteral("Binance");
    select.width = 160;
    select.height = 30;
    SelectWidget::Options empty = select;
    empty.value = QVariant();
    empty.label = QString();
    grid->addWidget(section(QStringLiteral("Select"), row({new SelectWidget(select), new SelectWidget(empty)})), 2, 1);

    grid->addWidget(section(QStringLiteral("Switches"),
                            row({new AppCheckbox(true, nullptr, QStringLiteral("confirm")),
                                 new AppCheckbox(false, nullptr, QStringLiteral("cancel")),
                                 new AppSwitch(true, QStringLiteral("spot_label"), QStringLiteral("futures_label"),
                                               nullptr, nullptr),
                                 new AppToggleSwitch(true, nullptr), new AppToggleSwitch(false, nullptr)})),
                    2, 2);

    auto *multi = new AppSwitchMulti({QStringLiteral("spot_label"), QStringLiteral("futures_label")}, 1, nullptr);
    QuantitySliderBar::Options slider;
    slider.value = 50;
    slider.marks = {0, 25, 50, 75, 100};
    slider.showValueLabel = true;
    auto *quantity = new QuantitySliderBar(slider);
    quantity->setFixedWidth(260);
    QuantitySliderBar::Options leverage = slider;
    leverage.rangeMin = 1;
    leverage.rangeMax = 125;
    leverage.unit = QStringLiteral("x");
    leverage.mapTickLabels = true;
    leverage.value = 20;
    auto *lever = new QuantitySliderBar(leverage);
    lever->setFixedWidth(260);
    auto *sliders = new QWidget;
    auto *sliderColumn = new QVBoxLayout(sliders);
    sliderColumn->setSpacing(20);
    sliderColumn->addSpacing(14);
    sliderColumn->addWidget(multi);
    sliderColumn->addSpacing(14);
    sliderColumn->addWidget(quantity);
    sliderColumn->addSpacing(14);
    sliderColumn->addWidget(lever);
    grid->addWidget(section(QStringLiteral("Slider"), sliders), 3, 0);

    CollapsibleTreeNode account;
    account.key = QStringLiteral("accounts");
    account.label = [] { return new TextWidget(QStringLiteral("Binance")); };
    account.showToggle = true;
    account.initiallyExpanded = true;
    for (const char *name : {"Main", "Hedge"}) {
        CollapsibleTreeNode child;
        child.key = QString::fromLatin1(name);
        child.label = [name] { return new TextWidget(QString::fromLatin1(name)); };
        child.showToggle = true;
        account.children.append(child);
    }
    CollapsibleTreeNode folder = account;
    folder.key = QStringLiteral("folders");
    folder.label = [] { return new TextWidget(QStringLiteral("no_data")); };
    folder.children = {};
    folder.initiallyExpanded = false;
    CollapsibleTree::Options treeOptions;
    treeOptions.nodes = {account, folder};
    grid->addWidget(section(QStringLiteral("Tree"), new CollapsibleTree(treeOptions)), 3, 1);

    auto *loaders = new QWidget;
    auto *loaderColumn = new QVBoxLayout(loaders);
    loaderColumn->addWidget(new MugLoader);
    auto *bar300 = new LoadingBar(100);
    bar300->setFixedWidth(300);
    loaderColumn->addWidget(bar300);
    loaderColumn->addWidget(new ChartHistoryLoadingBadge(true, QStringLiteral("loading_in_progress")));
    grid->addWidget(section(QStringLiteral("Loaders"), loaders), 3, 2);

    AppTable::Options table;
    for (const char *field : {"symbol", "direction", "open_price", "status"}) {
        AppTableColumn column;
        column.title = QString::fromLatin1(field);
        column.field = QString::fromLatin1(field);
        column.width = 110;
        column.sortable = true;
        table.columns.append(column);
    }
    for (int i = 0; i < 5; ++i)
        table.rows.append({{QStringLiteral("symbol"), QStringLiteral("BTC-USDT")},
                           {QStringLiteral("direction"), i % 2 ? QStringLiteral("Buy") : QStringLiteral("Sell")},
                           {QStringLiteral("open_price"), 64000.5 + i * 10},
                           {QStringLiteral("status"), QStringLiteral("no_data")}});
    table.showHeaderLoadingBar = true;
    auto *tableWidget = new AppTable(table);
    tableWidget->setFixedSize(600, 220);
    grid->addWidget(section(QStringLiteral("Table"), tableWidget), 4, 0, 1, 2);

    auto *pickerRow = new QWidget;
    auto *pickerLayout = new QHBoxLayout(pickerRow);
    AppDatePickerChip::Options date;
    date.label = QStringLiteral("start_time");
    date.value = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    date.firstDate = QDateTime(QDate(2023, 1, 1), QTime(0, 0));
    date.lastDate = QDateTime(QDate(2024, 12, 31), QTime(0, 0));
    date.valueFormatter = [](const QDateTime &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); };
    auto *chip = new AppDatePickerChip(date);
    chip->setFixedWidth(150);
    pickerLayout->addWidget(chip);
    ColorPickerDropdown::Options color;
    color.value = QColor::fromRgba(0xFFFF5714);
    auto *swatch = new ColorPickerDropdown(color);
    pickerLayout->addWidget(swatch);
    pickerLayout->addWidget(new OrderDialog);
    grid->addWidget(section(QStringLiteral("Pickers"), pickerRow), 4, 2);
    grid->setRowStretch(5, 1);
    ui.settle();

    const QString overview = save(window, QStringLiteral("controls"));
    EXPECT_GT(QFileInfo(overview).size(), 1000);
    EXPECT_EQ(window->grab().toImage().pixelColor(1270, 970).rgba(), 0xFF262626u) << "window background";

    // Pop-ups and dialogs over the same window.
    chip->showPicker();
    save(window, QStringLiteral("date_picker"));
    chip->closePicker();
    swatch->toggle();
    save(window, QStringLiteral("color_picker"));
    swatch->close();
    auto *dropdown = window->findChildren<AppDropdown *>().first();
    dropdown->showMenu();
    save(window, QStringLiteral("dropdown"));
    dropdown->closeMenu();

    auto *host = new ContextMenuHost(new QWidget, {}, window);
    host->setGeometry(window->rect());
    host->lower();
    host->show();
    ContextMenuItem more = ContextMenuItem::entry(QStringLiteral("more_label"));
    more.children = {ContextMenuItem::entry(QStringLiteral("confirm")),
                     ContextMenuItem::entry(QStringLiteral("cancel"))};
    ContextMenuItem copy = ContextMenuItem::entry(QStringLiteral("copy"));
    copy.shortcut = QStringLiteral("Ctrl+C");
    copy.icon = IconSpec::font(MaterialGlyph::Check, 14);
    runDetached(host->showAt(QPointF(700, 300), {more, ContextMenuItem::separator(), copy}));
    ui.settle(16);
    ui.settle();
    save(window, QStringLiteral("context_menu"));
    host->close();

    AppAlertDialog::Options alert;
    alert.showCancelButton = true;
    auto shown = AppAlertDialog::show(window, QStringLiteral("sending_order_to_exchange"), AppAlertType::Warning,
                                      alert);
    ui.settle(200);
    save(window, QStringLiteral("alert"));
}

INSTANTIATE_TEST_SUITE_P(Languages, GalleryTest, ::testing::Values("en_US", "zh_CN"));

} // namespace
