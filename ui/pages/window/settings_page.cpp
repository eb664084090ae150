#include "ui/pages/window/settings_page.h"

#include "core/format/time_format_utils.h"
#include "core/format/time_zone_utils.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/app_toggle_switch.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/default_dialog_action_scope.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kNavWidth = 150;
constexpr int kNavRowHeight = 42;
constexpr int kNavTop = 30;
const QColor kPanelColor = QColor::fromRgba(0xFF262626);
const QColor kGrey = QColor::fromRgba(0xFF8A8A8A);

TextWidget *label(const QString &key, double size, const QColor &color, int weight = 400)
{
    TextWidget::Options options;
    options.size = size;
    options.color = color;
    options.weight = weight;
    return new TextWidget(key, options);
}

QList<AppDropdownItem> itemsOf(const QList<std::pair<QString, QString>> &valueAndText)
{
    QList<AppDropdownItem> items;
    for (const auto &[value, text] : valueAndText)
        items.append(AppDropdownItem{value, text, {}});
    return items;
}

// A label at the left and a control at the right.
QWidget *row(QWidget *left, QWidget *right)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(left, 1);
    layout->addWidget(right, 0, Qt::AlignRight | Qt::AlignVCenter);
    return widget;
}

QWidget *titleAndDescription(const QString &titleKey, const QString &descriptionKey)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(label(titleKey, 13, Qt::white));
    layout->addWidget(label(descriptionKey, 11, kGrey));
    return widget;
}

const QList<ChartStyle> &selectableChartStyles()
{
    static const QList<ChartStyle> styles = {ChartStyle::bars, ChartStyle::candles,  ChartStyle::hollowCandles,
                                             ChartStyle::line, ChartStyle::stepLine, ChartStyle::area};
    return styles;
}

} // namespace

// ---- page and frame ----

SettingsStandalonePage::SettingsStandalonePage(const AppWindowEntry &entry, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString id = entry.id();
    layout->addWidget(new SettingsFrame(entry.title(), initialTabIndexOf(entry.arguments()), [id] {
        if (auto *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(id));
    }));
}

int SettingsStandalonePage::initialTabIndexOf(const WindowArguments &arguments)
{
    bool ok = false;
    const int index = arguments.value(QStringLiteral("initialTabIndex")).toString().trimmed().toInt(&ok);
    return ok ? index : 0;
}

void SettingsStandalonePage::registerSceneBuilder()
{
    if (auto *factory = ServiceLocator::instance().find<AppWindowSceneFactory>())
        factory->registerSceneBuilder([](QWidget *context, const AppWindowEntry &entry)
                                          -> QWidget * { return new SettingsStandalonePage(entry, context); },
                                      AppWindowSceneType::Settings);
}

SettingsFrame::SettingsFrame(const QString &title, int initialTabIndex, std::function<void()> close, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_inner = new QWidget;
    outer->addWidget(m_inner);
    auto *layout = new QVBoxLayout(m_inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = title;
    bar.nativeDrag = true;
    bar.onClose = close;
    layout->addWidget(new WindowTitleBar(bar));
    m_content = new SettingsContent(initialTabIndex, close);
    WindowBody::Options body;
    body.color = QColor::fromRgba(0xFF2E2E2E);
    layout->addWidget(new WindowBody(new DefaultDialogActionScope(m_content), body), 1);
}

void SettingsFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_inner->setVisible(event->size().width() >= 320 && event->size().height() >= 180);
}

// ---- draft ----

SettingsDraft SettingsDraft::fromConfig(const ConfigService &config)
{
    return {config.appLocaleId(), config.timeZoneId(), config.timeFormatId(), config.chartSettings()};
}

SettingsDraft SettingsDraft::defaults()
{
    return {QStringLiteral("en_US"), AppTimeZoneUtils::defaultTimeZoneId, AppTimeFormatUtils::defaultTimeFormatId,
            AppChartSettings{}};
}

// ---- content ----

SettingsContent::SettingsContent(int initialTabIndex, std::function<void()> close, QWidget *parent)
    : QWidget(parent),
      m_config(ConfigService::to()),
      m_draft(SettingsDraft::fromConfig(m_config)),
      m_close(std::move(close)),
      m_selectedTab(std::clamp(initialTabIndex, 0, 1))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildNav());
    auto *right = new QVBoxLayout;
    right->setContentsMargins(16, 16, 16, 16);
    right->setSpacing(12);
    m_tabHost = new QVBoxLayout;
    m_tabHost->setContentsMargins(0, 0, 0, 0);
    right->addLayout(m_tabHost, 1);
    right->addWidget(buildBottomActions());
    layout->addLayout(right, 1);
    rebuildTab();
    refreshNav();
    // Trade lines can be switched on the charts while the window is open.
    m_chartSettingsWatch = m_config.chartSettings.listen([this](const AppChartSettings &stored) {
        if (m_draft.chart.showTradeLines != stored.showTradeLines)
            editDraft([&stored](SettingsDraft &draft) { draft.chart.showTradeLines = stored.showTradeLines; });
    });
}

SettingsContent::~SettingsContent()
{
    *m_alive = false;
}

QWidget *SettingsContent::buildNav()
{
    auto *nav = new QWidget;
    nav->setFixedWidth(kNavWidth);
    m_navHighlight = new QWidget(nav);
    m_navHighlight->setAttribute(Qt::WA_StyledBackground);
    m_navHighlight->setStyleSheet(
        QStringLiteral("background: rgba(255, 122, 26, 40); border-left: 3px solid #FF7A1A;"));
    m_navHighlight->setGeometry(0, kNavTop + m_selectedTab * kNavRowHeight, kNavWidth, kNavRowHeight);
    const QStringList keys = {QStringLiteral("general_tab"), QStringLiteral("chart_tab")};
    for (int index = 0; index < keys.size(); ++index) {
        ButtonWidget::Options options;
        options.onTap = [this, index] { selectTab(index); };
        TextWidget *text = label(keys[index], 13, kGrey);
        options.child = text;
        options.padding = QMargins(20, 0, 0, 0);
        auto *entry = new ButtonWidget(ButtonWidgetType::Child, options, nav);
        entry->setObjectName(keys[index]);
        entry->setGeometry(0, kNavTop + index * kNavRowHeight, kNavWidth, kNavRowHeight);
        m_navLabels.append(text);
    }
    return nav;
}

void SettingsContent::refreshNav()
{
    for (int index = 0; index < m_navLabels.size(); ++index) {
        TextWidget::Options options = m_navLabels[index]->options();
        options.color = index == m_selectedTab ? QColor(Qt::white) : kGrey;
        options.weight = index == m_selectedTab ? 600 : 400;
        m_navLabels[index]->setOptions(options);
    }
    auto *slide = new QPropertyAnimation(m_navHighlight, "pos", m_navHighlight);
    slide->setDuration(180);
    slide->setEasingCurve(QEasingCurve::InOutCubic);
    slide->setEndValue(QPoint(0, kNavTop + m_selectedTab * kNavRowHeight));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsContent::selectTab(int index)
{
    const int clamped = std::clamp(index, 0, 1);
    if (clamped == m_selectedTab)
        return;
    m_selectedTab = clamped;
    rebuildTab();
    refreshNav();
}

QWidget *SettingsContent::buildBottomActions()
{
    auto *actions = new QWidget;
    auto *layout = new QHBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addStretch(1);
    ButtonWidget::Options size;
    size.height = 32;
    size.padding = QMargins(16, 0, 16, 0);
    auto *restore = ButtonWidget::secondary(
        QStringLiteral("restore_default"), [this] { restoreDefaults(); }, size);
    restore->setObjectName(QStringLiteral("restore_default"));
    auto *cancel = ButtonWidget::secondary(
        QStringLiteral("cancel"), [this] { m_close(); }, size);
    cancel->setObjectName(QStringLiteral("cancel"));
    ButtonWidget::Options confirmOptions = size;
    confirmOptions.onTap = [this] { confirm(); };
    auto *confirmButton = ButtonWidget::primary(QStringLiteral("confirm"), confirmOptions);
    confirmButton->setObjectName(QStringLiteral("confirm"));
    for (QWidget *button :
         {static_cast<QWidget *>(restore), static_cast<QWidget *>(cancel), static_cast<QWidget *>(confirmButton)})
        layout->addWidget(button);
    return actions;
}

void SettingsContent::editDraft(const std::function<void(SettingsDraft &)> &edit)
{
    edit(m_draft);
    rebuildTab();
}

void SettingsContent::restoreDefaults()
{
    editDraft([](SettingsDraft &draft) { draft = SettingsDraft::defaults(); });
}

QCoro::Task<> SettingsContent::save()
{
    // Everything is read first: the notifications of the steps below must
    // not change what is written.
    const SettingsDraft values = m_draft;
    ConfigService &config = m_config;
    co_await config.updateAppLocaleId(values.appLocaleId);
    co_await config.updateTimeZoneId(values.timeZoneId);
    co_await config.updateTimeFormatId(values.timeFormatId);
    co_await config.updateChartSettings(values.chart);
}

void SettingsContent::confirm()
{
    runDetached([](SettingsContent *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        co_await self->save();
        if (*alive)
            self->m_close();
    }(this, m_alive));
}

void SettingsContent::rebuildTab()
{
    int scroll = 0;
    if (m_chartScroll)
        scroll = m_chartScroll->verticalScrollBar()->value();
    if (m_tabContent) {
        m_tabContent->hide();
        m_tabContent->deleteLater();
    }
    m_chartScroll = nullptr;
    m_tabContent = m_selectedTab == 0 ? buildGeneralTab() : buildChartTab();
    m_tabHost->addWidget(m_tabContent);
    if (m_chartScroll)
        m_chartScroll->verticalScrollBar()->setValue(scroll);
}

// ---- general tab ----

QString SettingsContent::appLocaleLabel(const QString &id)
{
    const QString normalized = ConfigService::normalizeAppLocaleId(id);
    if (normalized == QLatin1String("system"))
        return QStringLiteral("follow_system_language");
    if (normalized == QLatin1String("zh_CN"))
        return QStringLiteral("simplified_chinese_language");
    return QStringLiteral("english_language");
}

QString SettingsContent::timeZoneDisplayText(const QString &id)
{
    for (const AppTimeZoneOption &option : AppTimeZoneUtils::supportedOptions())
        if (option.id == id)
            return option.label;
    return id;
}

QString SettingsContent::timeFormatDisplayText(const QString &id)
{
    for (const AppTimeFormatOption &option : AppTimeFormatUtils::options())
        if (option.id == id)
            return option.label;
    return id;
}

QWidget *SettingsContent::buildSelectRow(const QString &labelKey, const QVariant &value,
                                         const QList<AppDropdownItem> &items, double menuWidth,
                                         std::function<QString(const QVariant &)> display,
                                         std::function<void(SettingsDraft &, const QVariant &)> write)
{
    SelectWidget::Options options;
    options.value = value.toString().isEmpty() ? QVariant() : value;
    options.items = items;
    options.menuWidth = menuWidth;
    options.width = std::max(menuWidth, 150.0);
    options.placeholder = QStringLiteral("please_select");
    options.displayTextBuilder = std::move(display);
    options.onChanged = [this, write](const QVariant &chosen) {
        if (chosen.toString().isEmpty())
            return;
        editDraft([&](SettingsDraft &draft) { write(draft, chosen); });
    };
    auto *select = new SelectWidget(options);
    select->setObjectName(labelKey);
    return row(label(labelKey, 13, Qt::white), select);
}

QWidget *SettingsContent::buildGeneralTab()
{
    static const QList<AppDropdownItem> localeItems = itemsOf(
        {{QStringLiteral("system"), QStringLiteral("follow_system_language")},
         {QStringLiteral("en_US"), QStringLiteral("english_language")},
         {QStringLiteral("zh_CN"), QStringLiteral("simplified_chinese_language")}});
    static const QList<AppDropdownItem> zoneItems = [] {
        QList<AppDropdownItem> items;
        for (const AppTimeZoneOption &option : AppTimeZoneUtils::supportedOptions())
            items.append(AppDropdownItem{option.id, option.label, {}});
        return items;
    }();
    static const QList<AppDropdownItem> formatItems = [] {
        QList<AppDropdownItem> items;
        for (const AppTimeFormatOption &option : AppTimeFormatUtils::options())
            items.append(AppDropdownItem{option.id, option.label, {}});
        return items;
    }();
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildSelectRow(
        QStringLiteral("system_language"), m_draft.appLocaleId, localeItems, 150,
        [](const QVariant &value) { return appLocaleLabel(value.toString()); },
        [](SettingsDraft &draft, const QVariant &value) { draft.appLocaleId = value.toString(); }));
    layout->addWidget(buildSelectRow(
        QStringLiteral("time_zone"), m_draft.timeZoneId, zoneItems, 250,
        [](const QVariant &value) { return timeZoneDisplayText(value.toString()); },
        [](SettingsDraft &draft, const QVariant &value) { draft.timeZoneId = value.toString(); }));
    layout->addWidget(buildSelectRow(
        QStringLiteral("time_format"), m_draft.timeFormatId, formatItems, 150,
        [](const QVariant &value) { return timeFormatDisplayText(value.toString()); },
        [](SettingsDraft &draft, const QVariant &value) { draft.timeFormatId = value.toString(); }));
    layout->addStretch(1);
    return tab;
}

// ---- chart tab ----

QString SettingsContent::chartStyleLabel(ChartStyle style)
{
    switch (style) {
    case ChartStyle::bars:
        return QStringLiteral("Bars");
    case ChartStyle::candles:
        return QStringLiteral("Candles");
    case ChartStyle::hollowCandles:
        return QStringLiteral("Hollow Candles");
    case ChartStyle::line:
        return QStringLiteral("Line");
    case ChartStyle::stepLine:
        return QStringLiteral("Step Line");
    case ChartStyle::area:
        return QStringLiteral("Area");
    default:
        return ChartSettingNames::name(style);
    }
}

QWidget *SettingsContent::buildSectionTitle(const QString &key)
{
    TextWidget *title = label(key, 14, Qt::white, 600);
    title->setContentsMargins(2, 8, 0, 2);
    return title;
}

QWidget *SettingsContent::buildPanel(const QList<QWidget *> &rows)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("settingsPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#settingsPanel { background: %1; border-radius: 8px; }").arg(kPanelColor.name()));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    for (QWidget *item : rows)
        layout->addWidget(item);
    return panel;
}

QWidget *SettingsContent::buildSwitchRow(const QString &titleKey, const QString &descriptionKey, bool value,
                                         std::function<void(SettingsDraft &, bool)> write)
{
    auto *toggle = new AppToggleSwitch(value, [this, write](bool on) {
        editDraft([&](SettingsDraft &draft) { write(draft, on); });
    });
    toggle->setObjectName(titleKey);
    return row(titleAndDescription(titleKey, descriptionKey), toggle);
}

QWidget *SettingsContent::buildColorRow(const QString &titleKey, const QString &descriptionKey,
                                        quint32 AppChartSettings::*field)
{
    // Only the swatch follows a pick: rebuilding the tab would close the open
    // picker.
    auto picker = std::make_shared<QPointer<ColorPickerDropdown>>();
    const auto write = [this, field, picker](quint32 argb) {
        m_draft.chart.*field = argb;
        if (*picker)
            (*picker)->setValue(QColor::fromRgba(argb));
    };
    // Picked colours show at once; Cancel returns to the colour the picker
    // started from, only Confirm keeps one.
    ColorPickerDropdown::Options options;
    options.value = QColor::fromRgba(m_draft.chart.*field);
    options.onPreview = [this, field, write](const QColor &color) {
        if (!m_pickStart)
            m_pickStart = m_draft.chart.*field;
        write(color.rgba());
    };
    options.onChanged = [this, write](const QColor &color) {
        m_pickStart.reset();
        write(color.rgba());
    };
    options.onClosed = [this, write] {
        if (const std::optional<quint32> start = std::exchange(m_pickStart, std::nullopt))
            write(*start);
    };
    *picker = new ColorPickerDropdown(options);
    (*picker)->setObjectName(titleKey);
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("swatchFrame"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("#swatchFrame { border: 1px solid #4A4A4A; border-radius: 4px; }"));
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    frameLayout->addWidget(*picker);
    return row(titleAndDescription(titleKey, descriptionKey), frame);
}

QWidget *SettingsContent::buildChartTab()
{
    const AppChartSettings &chart = m_draft.chart;
    QList<AppDropdownItem> styleItems;
    for (ChartStyle style : selectableChartStyles())
        styleItems.append(AppDropdownItem{ChartSettingNames::name(style), chartStyleLabel(style), {}});
    const auto enumWrite = [](auto assign) {
        return [assign](SettingsDraft &draft, const QVariant &value) { assign(draft.chart, value.toString()); };
    };

    QWidget *chartType = buildSelectRow(
        QStringLiteral("chart_type"), ChartSettingNames::name(chart.chartStyle), styleItems, 150,
        [](const QVariant &value) {
            const auto style = ChartSettingNames::chartStyleFromName(value.toString());
            return style ? chartStyleLabel(*style) : value.toString();
        },
        enumWrite([](AppChartSettings &settings, const QString &name) {
            settings.chartStyle = ChartSettingNames::chartStyleFromName(name).value_or(settings.chartStyle);
        }));
    const auto basic = buildPanel({
        chartType,
        buildSwitchRow(QStringLiteral("show_grid"), QStringLiteral("show_grid_description"), chart.showGrid,
                       [](SettingsDraft &d, bool on) { d.chart.showGrid = on; }),
        buildSwitchRow(QStringLiteral("show_current_price_line"), QStringLiteral("show_current_price_line_description"),
                       chart.showCurrentPrice, [](SettingsDraft &d, bool on) { d.chart.showCurrentPrice = on; }),
        buildSwitchRow(QStringLiteral("order_horizontal_line"), QStringLiteral("order_horizontal_line_description"),
                       chart.showTradeLines, [](SettingsDraft &d, bool on) { d.chart.showTradeLines = on; }),
        buildSwitchRow(QStringLiteral("show_ohlc"), QStringLiteral("show_ohlc_description"), chart.showOhlc,
                       [](SettingsDraft &d, bool on) { d.chart.showOhlc = on; }),
    });

    const QList<std::tuple<const char *, quint32 AppChartSettings::*>> colorRows = {
        {"primary_color", &AppChartSettings::baseColor},
        {"background_color", &AppChartSettings::backgroundColor},
        {"rise_color", &AppChartSettings::upColor},
        {"fall_color", &AppChartSettings::downColor},
        {"grid_color", &AppChartSettings::gridColor},
        {"axis_text_color", &AppChartSettings::axisTextColor},
        {"open_position_trade_line", &AppChartSettings::entryTradeLineColor},
        {"take_profit_trade_line", &AppChartSettings::takeProfitTradeLineColor},
        {"stop_loss_trade_line", &AppChartSettings::stopLossTradeLineColor},
        {"limit_order_trade_line", &AppChartSettings::limitOrderTradeLineColor},
    };
    QList<QWidget *> colors;
    for (const auto &[key, field] : colorRows)
        colors.append(buildColorRow(QLatin1String(key), QLatin1String(key) + QStringLiteral("_description"), field));

    QWidget *pointer = buildSelectRow(
        QStringLiteral("pointer_mode"), ChartSettingNames::name(chart.pointerMode),
        itemsOf({{QStringLiteral("crosshair"), QStringLiteral("crosshair_pointer")},
                 {QStringLiteral("mouse"), QStringLiteral("mouse_pointer")}}),
        150,
        [](const QVariant &value) {
            return value.toString() == QLatin1String("mouse") ? QStringLiteral("mouse_pointer")
                                                              : QStringLiteral("crosshair_pointer");
        },
        enumWrite([](AppChartSettings &settings, const QString &name) {
            settings.pointerMode = ChartSettingNames::pointerModeFromName(name).value_or(settings.pointerMode);
        }));
    QWidget *alignment = buildSelectRow(
        QStringLiteral("price_axis_position"), ChartSettingNames::name(chart.priceAxisAlignment),
        itemsOf({{QStringLiteral("left"), QStringLiteral("axis_left")},
                 {QStringLiteral("right"), QStringLiteral("axis_right")},
                 {QStringLiteral("none"), QStringLiteral("axis_hidden")}}),
        150,
        [](const QVariant &value) {
            const QString name = value.toString();
            return name == QLatin1String("left")   ? QStringLiteral("axis_left")
                   : name == QLatin1String("none") ? QStringLiteral("axis_hidden")
                                                   : QStringLiteral("axis_right");
        },
        enumWrite([](AppChartSettings &settings, const QString &name) {
            settings.priceAxisAlignment = ChartSettingNames::priceAxisAlignmentFromName(name).value_or(
                settings.priceAxisAlignment);
        }));
    if (!chart.showPriceAxis) {
        // Dimmed and deaf while the price axis is hidden; the value stays.
        QWidget *select = alignment->findChild<SelectWidget *>();
        select->setAttribute(Qt::WA_TransparentForMouseEvents);
        select->setEnabled(false);
        auto *dim = new QGraphicsOpacityEffect(select);
        dim->setOpacity(0.55);
        select->setGraphicsEffect(dim);
    }
    const auto axes = buildPanel({
        pointer,
        buildSwitchRow(QStringLiteral("show_price_axis"), QStringLiteral("show_price_axis_description"),
                       chart.showPriceAxis, [](SettingsDraft &d, bool on) { d.chart.showPriceAxis = on; }),
        alignment,
        buildSwitchRow(QStringLiteral("show_time_axis"), QStringLiteral("show_time_axis_description"),
                       chart.showTimeAxis, [](SettingsDraft &d, bool on) { d.chart.showTimeAxis = on; }),
    });

    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(8);
    for (QWidget *item : {buildSectionTitle(QStringLiteral("basic_display_section")), basic,
                          buildSectionTitle(QStringLiteral("colors_section")), buildPanel(colors),
                          buildSectionTitle(QStringLiteral("axis_interaction_section")), axes})
        layout->addWidget(item);
    m_chartScroll = new QScrollArea;
    m_chartScroll->setFrameShape(QFrame::NoFrame);
    m_chartScroll->setWidgetResizable(true);
    m_chartScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chartScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: #4A4A4A; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_chartScroll->setWidget(list);
    return m_chartScroll;
}
