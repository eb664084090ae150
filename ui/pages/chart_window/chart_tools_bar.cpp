#include "ui/pages/chart_window/chart_tools_bar.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/arrow_mark_down_tool.h"
#include "chart/src/drawing/arrow_mark_up_tool.h"
#include "chart/src/drawing/arrow_marker_tool.h"
#include "chart/src/drawing/brush_tool.h"
#include "chart/src/drawing/circle_tool.h"
#include "chart/src/drawing/cross_line_tool.h"
#include "chart/src/drawing/extended_line_tool.h"
#include "chart/src/drawing/fib_channel_tool.h"
#include "chart/src/drawing/fib_retracement_tool.h"
#include "chart/src/drawing/fib_time_zone_tool.h"
#include "chart/src/drawing/highlighter_tool.h"
#include "chart/src/drawing/horizontal_line_tool.h"
#include "chart/src/drawing/horizontal_ray_tool.h"
#include "chart/src/drawing/line_tool.h"
#include "chart/src/drawing/measure_tool.h"
#include "chart/src/drawing/note_tool.h"
#include "chart/src/drawing/parallel_channel_tool.h"
#include "chart/src/drawing/pitchfork_tool.h"
#include "chart/src/drawing/price_note_tool.h"
#include "chart/src/drawing/ray_line_tool.h"
#include "chart/src/drawing/rectangle_tool.h"
#include "chart/src/drawing/regression_trend_tool.h"
#include "chart/src/drawing/remove_objects_tool.h"
#include "chart/src/drawing/text_tool.h"
#include "chart/src/drawing/trend_angle_tool.h"
#include "chart/src/drawing/trend_based_fib_extension_tool.h"
#include "chart/src/drawing/triangle_tool.h"
#include "chart/src/drawing/vertical_line_tool.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/shell/chart_window_model.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "strategy/mounts/blueprint_trade_mount_store.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/widget_background.h"
#include "ui/pages/chart_window/chart_window_controller.h"
#include "ui/pages/chart_window/chart_window_page.h"
#include "ui/pages/chart_window/indicators_window_page.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/shortcuts/shortcut_hint_service.h"
#include "ui/shortcuts/shortcut_scope.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace {

template <class Tool>
ChartDrawingToolMeta tool(const char *labelKey, const char *icon)
{
    return {QString::fromLatin1(labelKey), QStringLiteral("assets/svg/") + QLatin1String(icon),
            [](DrawingController &) -> std::shared_ptr<BaseTool> { return std::make_shared<Tool>(); }};
}

QList<ShortcutScope> chartScope()
{
    return {ShortcutScope{QStringLiteral("chart"), QString(), 20}};
}

QString commandTooltip(const QString &key, const QString &command)
{
    return ShortcutHintService::commandTooltip(key, command, chartScope());
}

// The bar's scroll bar: thin, along the bar's foot, without arrows. The rest
// of the bar paints its own looks: a style sheet over the bar would make every
// control in it match its rules when it is polished, painted and measured.
const QString kScrollBarStyle = QStringLiteral(
    "QScrollBar:horizontal { background: transparent; height: 4px; }"
    "QScrollBar::handle:horizontal { background: #5A5A5A; border-radius: 2px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }");

// A control of the bar. Its face (an icon, a text) is in child widgets; the
// button paints only its box, rounded with a 1 px edge, `inset` pixels in
// from its sides: the hover look under the mouse, the selected look while its
// "selected" property is set, and nothing otherwise.
class BarButton : public QToolButton {
public:
    struct Look {
        QColor fill;
        QColor edge; // transparent: no edge
    };

    BarButton(int inset, Look hover, std::optional<Look> selected, QWidget *parent)
        : QToolButton(parent), m_inset(inset), m_hover(hover), m_selected(selected)
    {
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QToolButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QToolButton::leaveEvent(event);
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        const bool selected = m_selected && property("selected").toBool();
        if (!selected && !underMouse())
            return;
        const Look &look = selected ? *m_selected : m_hover;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(look.edge.alpha() ? QPen(look.edge, 1) : QPen(Qt::NoPen));
        painter.setBrush(look.fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(m_inset + 0.5, 0.5, -m_inset - 0.5, -0.5), 3.5, 3.5);
    }

private:
    int m_inset;
    Look m_hover;
    std::optional<Look> m_selected;
};

void setSelected(QToolButton *button, bool selected)
{
    button->setProperty("selected", selected);
    button->update();
}

// A button whose face is an icon, or an icon and a text.
QToolButton *iconButton(const QString &name, const QString &icon, double iconSize, const QString &text, QWidget *parent)
{
    auto *button = new BarButton(0, {QColor(0x303030), Qt::transparent},
                                 BarButton::Look{QColor(255, 87, 20, 51), QColor::fromRgba(AppColors::accent)}, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(text.isEmpty() ? 0 : 5, 0, text.isEmpty() ? 0 : 5, 0);
    row->setSpacing(4);
    if (!icon.isEmpty()) {
        IconWidget *glyph = IconSpec::svg(icon, iconSize, QColor(Qt::white)).create(button);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(glyph, 0, text.isEmpty() ? Qt::AlignCenter : Qt::AlignVCenter);
    }
    if (!text.isEmpty()) {
        auto *label = new QLabel(Translation::text(text), button);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(AppColors::text));
        label->setPalette(palette);
        row->addWidget(label);
        button->setFixedHeight(26);
        button->setMinimumWidth(row->sizeHint().width());
    } else {
        button->setFixedSize(26, 26);
    }
    return button;
}

} // namespace

// ---- Shared helpers -----------------------------------------------------------------

QList<QVariantMap> resolveChartIntervalOptions()
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    const QString source = config ? config->defaultDataSource() : QString();
    for (const QVariantMap &entry : TradePlatform::platformList()) {
        if (entry.value(QStringLiteral("name")).toString() != source)
            continue;
        const QVariant intervals = entry.value(QStringLiteral("interval"));
        if (intervals.typeId() != QMetaType::QVariantList)
            return {};
        QList<QVariantMap> options;
        for (const QVariant &item : intervals.toList()) {
            const QVariantMap option = item.toMap();
            const QVariant name = option.value(QStringLiteral("name"));
            const QVariant value = option.value(QStringLiteral("value"));
            if (item.typeId() == QMetaType::QVariantMap && name.typeId() == QMetaType::QString
                && value.typeId() == QMetaType::QString)
                options.append({{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
        }
        return options;
    }
    return {};
}

const QList<ChartStyle> &offeredChartStyles()
{
    static const QList<ChartStyle> styles{ChartStyle::bars,          ChartStyle::candles, ChartStyle::hollowCandles,
                                          ChartStyle::volumeCandles, ChartStyle::line,    ChartStyle::lineWithMarkers,
                                          ChartStyle::stepLine,      ChartStyle::area,    ChartStyle::hlcArea,
                                          ChartStyle::baseline};
    return styles;
}

QMap<ChartStyle, QString> resolveChartStyleIcons()
{
    static const char *const icons[] = {"bars",           "candle", "hollow_candles",
                                        "volume_candles", "line",   "line_with_markers",
                                        "step_line",      "area",   "hlc_area",
                                        "base_line"};
    QMap<ChartStyle, QString> map;
    for (qsizetype i = 0; i < offeredChartStyles().size(); ++i)
        map.insert(offeredChartStyles()[i], QStringLiteral("assets/svg/%1.svg").arg(QLatin1String(icons[i])));
    return map;
}

QString resolveChartStyleIcon(ChartStyle style)
{
    return resolveChartStyleIcons().value(style, QStringLiteral("assets/svg/candle.svg"));
}

QString resolveChartStyleLabel(ChartStyle style)
{
    static const char *const keys[] = {"chart_style_bars",           "chart_style_candles",
                                       "chart_style_hollow_candles", "chart_style_volume_candles",
                                       "chart_style_line",           "chart_style_line_with_markers",
                                       "chart_style_step_line",      "chart_style_area",
                                       "chart_style_hlc_area",       "chart_style_baseline"};
    const int index = static_cast<int>(style);
    return Translation::text(QString::fromLatin1(index <= 9 ? keys[index] : "chart_style_hollow_candles"));
}

// ---- Contexts -----------------------------------------------------------------------------

std::optional<ChartToolsBarContext> ChartToolsBarContext::forChartWindow(ChartWindowPage *page)
{
    ChartWindowController *controller = page ? page->controller() : nullptr;
    if (!controller || controller->isClosed())
        return std::nullopt;
    ChartWindowModel &chart = controller->chart();
    QPointer<ChartWindowPage> where(page);
    ChartToolsBarContext context;
    context.activeTool = &chart.activeToolId;
    context.groupSelections = &chart.toolByGroup;
    context.chartController = chart.chartController;
    context.drawingController = chart.drawingController;
    context.indicators = &chart.indicators;
    context.readChartStyle = [controller] {
        return controller->chartStyle() ? controller->chartStyle()->chartStyle() : ChartStyle::hollowCandles;
    };
    context.onChartStyleChanged = [controller](ChartStyle style) {
        if (const auto current = controller->chartStyle()) {
            controller->chartStyle.set(current->copyWith(style));
            controller->chart().chartStyleConfig = controller->chartStyle();
            controller->chart().chartStyle.set(style);
        }
        controller->chart().klines.refresh();
    };
    context.onRefresh = [controller] { runDetached(controller->refreshChartData()); };
    context.onCreateOrder = [where] {
        if (where)
            where->openCreateOrder();
    };
    context.readInterval = [controller] { return controller->interval(); };
    context.onIntervalChanged = [controller](const QString &interval) {
        runDetached(controller->changeInterval(interval));
    };
    context.onToggleIndicator = [where, list = &chart.indicators](const ChartIndicatorOption &option) {
        ChartIndicators::toggleByList(
            *list,
            [where] {
                if (where)
                    runDetached(ignoreFailure(
                        AppAlertDialog::show(where, QStringLiteral("max_four_indicators"), AppAlertType::Warning)));
            },
            option);
    };
    return context;
}

ChartToolsBarContext ChartToolsBarContext::forHomeTile(const std::shared_ptr<ChartWindowModel> &tile, QWidget *where,
                                                       HomeActions actions)
{
    ChartWindowModel &chart = *tile;
    std::weak_ptr<ChartWindowModel> weak = tile;
    QPointer<QWidget> context(where);
    ChartToolsBarContext bar;
    bar.activeTool = &chart.activeToolId;
    bar.groupSelections = &chart.toolByGroup;
    bar.chartController = chart.chartController;
    bar.drawingController = chart.drawingController;
    bar.indicators = &chart.indicators;
    bar.readChartStyle = [weak] {
        const auto model = weak.lock();
        return model ? model->chartStyle() : ChartStyle::hollowCandles;
    };
    bar.onChartStyleChanged = [weak](ChartStyle style) {
        const auto model = weak.lock();
        if (!model)
            return;
        const auto current = model->chartStyleConfig ? model->chartStyleConfig : std::make_shared<LumtraChartStyle>();
        model->chartStyleConfig = current->copyWith(style);
        model->chartStyle.set(style);
        model->klines.refresh();
    };
    bar.onRefresh = [weak, refresh = actions.refresh] {
        if (const auto model = weak.lock(); model && refresh)
            refresh(model);
    };
    bar.onCreateOrder = [weak, context] {
        const auto model = weak.lock();
        if (!model || !context)
            return;
        std::weak_ptr<ChartWindowModel> price = model;
        CreateOrderWindowArguments arguments{model->symbol,
                                             model->type,
                                             model->prefix,
                                             model->suffix,
                                             model->mode,
                                             [price] {
                                                 const auto alive = price.lock();
                                                 return alive ? alive->lastPrice() : 0.0;
                                             }};
        runDetached(ignoreFailure(CreateOrderPage::show(context, std::move(arguments))));
    };
    bar.readInterval = [weak] {
        const auto model = weak.lock();
        return model ? model->interval : QString();
    };
    bar.onIntervalChanged = [weak, change = actions.changeInterval](const QString &interval) {
        if (const auto model = weak.lock(); model && change)
            change(interval, model);
    };
    bar.onGridArrange = actions.gridArrange;
    bar.onColumnArrange = actions.columnArrange;
    // A home tile's toggle asks the gate itself (its shortcut does too).
    bar.onToggleIndicator = [weak, context](const ChartIndicatorOption &option) {
        runDetached([](std::weak_ptr<ChartWindowModel> weak, QPointer<QWidget> context,
                       ChartIndicatorOption option) -> QCoro::Task<> {
            auto ensure = WindowShortcutActions::instance().ensurePermission;
            if (!context || !ensure || !co_await ensure(context, ShortcutPermission::Indicator))
                co_return;
            const auto model = weak.lock();
            if (!model)
                co_return;
            ChartIndicators::toggleByList(
                model->indicators,
                [context] {
                    if (context)
                        runDetached(ignoreFailure(AppAlertDialog::show(context, QStringLiteral("max_four_indicators"),
                                                                       AppAlertType::Warning)));
                },
                option);
        }(weak, context, option));
    };
    return bar;
}

// ---- Drawing tool catalogue ------------------------------------------------------------------

namespace ChartDrawingTools {

const QList<std::pair<QString, ChartDrawingToolMeta>> &catalogue()
{
    static const QList<std::pair<QString, ChartDrawingToolMeta>> tools{
        {"Trend Line", tool<LineTool>("drawing_trend_line", "trend_line.svg")},
        {"Ray Line", tool<RayLineTool>("drawing_ray_line", "ray.svg")},
        {"Horizontal Line", tool<HorizontalLineTool>("drawing_horizontal_line", "horizontal_line.svg")},
        {"Horizontal Ray", tool<HorizontalRayTool>("drawing_horizontal_ray", "horizontal_ray.svg")},
        {"Vertical Line", tool<VerticalLineTool>("drawing_vertical_line", "vertical_line.svg")},
        {"Cross Line", tool<CrossLineTool>("drawing_cross_line", "cross_line.svg")},
        {"Trend Angle", tool<TrendAngleTool>("drawing_trend_angle", "trend_angle.svg")},
        {"Fib Retracement", tool<FibRetracementTool>("drawing_fib_retracement", "fib_retacement.svg")},
        {"Fib Channel", tool<FibChannelTool>("drawing_fib_channel", "fib_channel.svg")},
        {"Trend-Based Fib",
         tool<TrendBasedFibExtensionTool>("drawing_trend_based_fib", "trend_based_fib_extension.svg")},
        {"Fib Time Zone", tool<FibTimeZoneTool>("drawing_fib_time_zone", "fib_time_zone.svg")},
        {"Extended Line", tool<ExtendedLineTool>("drawing_extended_line", "extended_line.svg")},
        {"Parallel Channel", tool<ParallelChannelTool>("drawing_parallel_channel", "parallel_channel.svg")},
        {"Pitchfork", tool<PitchforkTool>("drawing_pitchfork", "pitchfork.svg")},
        {"Brush", tool<BrushTool>("drawing_brush", "brush.svg")},
        {"Highlighter", tool<HighlighterTool>("drawing_highlighter", "highlighter.svg")},
        {"Arrow Marker", tool<ArrowMarkerTool>("drawing_arrow_marker", "arrow_marker.svg")},
        {"Arrow Mark Up", tool<ArrowMarkUpTool>("drawing_arrow_mark_up", "arrow_mark_up.svg")},
        {"Arrow Mark Down", tool<ArrowMarkDownTool>("drawing_arrow_mark_down", "arrow_mark_down.svg")},
        {"Rectangle", tool<RectangleTool>("drawing_rectangle", "rectangle.svg")},
        {"Triangle", tool<TriangleTool>("drawing_triangle", "triangle.svg")},
        {"Circle", tool<CircleTool>("drawing_circle", "circle.svg")},
        {"Measure", tool<MeasureTool>("drawing_measure", "measure.svg")},
        {"Text", tool<TextTool>("drawing_text", "text.svg")},
        {"Price Note", tool<PriceNoteTool>("drawing_price_note", "price_note.svg")},
        {"Note", tool<NoteTool>("drawing_note", "note.svg")},
        {"Regression Trend", tool<RegressionTrendTool>("drawing_regression_trend", "regression_trend.svg")},
        {"Remove Objects", tool<RemoveObjectsTool>("drawing_remove_objects", "remove.svg")},
    };
    return tools;
}

const ChartDrawingToolMeta *find(const QString &name)
{
    for (const auto &[toolName, meta] : catalogue())
        if (toolName == name)
            return &meta;
    return nullptr;
}

const QList<std::pair<QString, QStringList>> &groups()
{
    static const QList<std::pair<QString, QStringList>> table{
        {"line",
         {"Trend Line", "Ray Line", "Horizontal Line", "Horizontal Ray", "Vertical Line", "Cross Line", "Extended Line",
          "Trend Angle", "Parallel Channel", "Regression Trend", "Pitchfork"}},
        {"fib", {"Fib Retracement", "Trend-Based Fib", "Fib Channel", "Fib Time Zone"}},
        {"shape",
         {"Brush", "Highlighter", "Arrow Marker", "Arrow Mark Up", "Arrow Mark Down", "Rectangle", "Circle",
          "Triangle"}},
        {"text", {"Text", "Note", "Price Note"}},
    };
    return table;
}

QString shownTool(const QString &groupId, const QString &activeTool, const QString &remembered)
{
    for (const auto &[id, tools] : groups()) {
        if (id != groupId || tools.isEmpty())
            continue;
        if (tools.contains(activeTool))
            return activeTool;
        if (tools.contains(remembered))
            return remembered;
        return tools.first();
    }
    return {};
}

void take(const ChartToolsBarContext &context, const QString &name, const std::optional<QString> &groupId)
{
    const ChartDrawingToolMeta *meta = find(name);
    if (!meta || !context.chartController || !context.drawingController)
        return;
    context.chartController->setTool(meta->createTool(*context.drawingController));
    if (groupId && context.groupSelections)
        context.groupSelections->mutate([&](QMap<QString, QString> &map) { map.insert(*groupId, name); });
    if (context.activeTool)
        context.activeTool->set(name);
}

void putAway(const ChartToolsBarContext &context)
{
    if (context.chartController)
        context.chartController->setTool(nullptr);
    if (context.activeTool)
        context.activeTool->set(QString());
}

} // namespace ChartDrawingTools

// ---- The bar ---------------------------------------------------------------------------------

ChartToolsBarCore::ChartToolsBarCore(Rx<ChartPointerMode> &pointerMode, ContextResolver contextResolver,
                                     QWidget *parent)
    : QWidget(parent), m_pointerMode(pointerMode), m_contextResolver(std::move(contextResolver))
{
    setObjectName(QStringLiteral("chartToolsBar"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A window narrower than the bar scrolls it sideways by a thin bar along
    // its foot rather than cutting its last controls off.
    scroll->setObjectName(QStringLiteral("chartToolsBarScroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->horizontalScrollBar()->setStyleSheet(kScrollBarStyle);
    m_row = new QWidget;
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(15, 6, 15, 6);
    m_layout->setSpacing(0);
    scroll->setWidget(m_row);
    // The bar shows what lies under it.
    scroll->viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    outer->addWidget(scroll);
    setFixedHeight(38);
    m_pointerWatch = m_pointerMode.listen([this](const ChartPointerMode &) { rebuild(); });
    build();
}

QToolButton *ChartToolsBarCore::control(const QString &name) const
{
    return m_row->findChild<QToolButton *>(name);
}

void ChartToolsBarCore::rebuild()
{
    build();
}

void ChartToolsBarCore::build()
{
    // A control may be the sender of the click that rebuilds the bar: the old
    // ones leave the bar at once and go later.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }
    const std::optional<ChartToolsBarContext> context = m_contextResolver ? m_contextResolver() : std::nullopt;
    watch(context);

    addPointerButtons();
    addDivider();
    addToolGroup(QStringLiteral("line"), context);
    m_layout->addSpacing(10);
    addToolGroup(QStringLiteral("fib"), context);
    addDivider();
    addToolGroup(QStringLiteral("shape"), context);
    m_layout->addSpacing(10);
    addToolGroup(QStringLiteral("text"), context);
    addDivider();
    addMeasureAndClear(context);
    addDivider();
    if (context) {
        addIntervalControl(*context);
        addDivider();
    }
    const auto onChart = [this](std::function<void(const ChartToolsBarContext &)> act) {
        return [this, act = std::move(act)] {
            if (const auto now = m_contextResolver ? m_contextResolver() : std::nullopt)
                act(*now);
        };
    };
    connect(addButton("zoom_in", "assets/svg/zoom.svg", commandTooltip("zoom_in", "chart.zoom_in")),
            &QToolButton::clicked, this, onChart([](const auto &c) { c.chartController->zoomIn(); }));
    m_layout->addSpacing(10);
    connect(addButton("zoom_out", "assets/svg/shrink.svg", commandTooltip("zoom_out", "chart.zoom_out")),
            &QToolButton::clicked, this, onChart([](const auto &c) { c.chartController->zoomOut(); }));
    if (context && context->onGridArrange) {
        m_layout->addSpacing(10);
        connect(addButton("chart.arrange.grid", "assets/svg/array.svg",
                          commandTooltip("grid_arrange", "chart.arrange.grid")),
                &QToolButton::clicked, this, onChart([](const auto &c) { c.onGridArrange(); }));
        if (context->onColumnArrange) {
            m_layout->addSpacing(10);
            connect(addButton("chart.arrange.column", "assets/svg/column.svg",
                              commandTooltip("column_arrange", "chart.arrange.column")),
                    &QToolButton::clicked, this, onChart([](const auto &c) {
                        if (c.onColumnArrange)
                            c.onColumnArrange();
                    }));
        }
    }
    m_layout->addSpacing(10);
    connect(addButton("move_to_latest", "assets/svg/move_beginning.svg",
                      commandTooltip("back_to_latest_kline", "chart.move_to_latest")),
            &QToolButton::clicked, this, onChart([](const auto &c) { c.chartController->resetToEnd(); }));
    addDivider();

    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    const bool autoTrading = config && config->autoTradingEnabled();
    QToolButton *autoButton = addButton("auto_trading", autoTrading ? "assets/svg/play.svg" : "assets/svg/stop.svg",
                                        commandTooltip(autoTrading ? "auto_trading_enabled" : "auto_trading_disabled",
                                                       "chart.auto_trading.toggle"),
                                        "auto_trading");
    connect(autoButton, &QToolButton::clicked, this, [this] { toggleAutoTrading(); });
    m_layout->addSpacing(10);
    connect(addButton("new_order", "assets/svg/new_order.svg",
                      ShortcutHintService::commandTooltip("new_order", "order.create"), "new_order"),
            &QToolButton::clicked, this, onChart([](const auto &c) {
                if (c.onCreateOrder)
                    c.onCreateOrder();
            }));
    addDivider();
    if (context) {
        addStyleControl(*context);
        m_layout->addSpacing(10);
        QToolButton *indicators = addButton("indicators", "assets/svg/indicators.svg",
                                            commandTooltip("indicator", "chart.indicators"));
        QPointer<ChartToolsBarCore> self(this);
        connect(indicators, &QToolButton::clicked, this, [this, self] {
            const auto now = m_contextResolver ? m_contextResolver() : std::nullopt;
            if (!now || !now->indicators)
                return;
            runDetached(IndicatorsWindowPage::show(this, *now->indicators, [self](const ChartIndicatorOption &option) {
                return [](QPointer<ChartToolsBarCore> self, ChartIndicatorOption option) -> QCoro::Task<> {
                    auto ensure = WindowShortcutActions::instance().ensurePermission;
                    if (!self || !ensure || !co_await ensure(self, ShortcutPermission::Indicator) || !self)
                        co_return;
                    if (const auto context = self->m_contextResolver ? self->m_contextResolver() : std::nullopt;
                        context && context->onToggleIndicator)
                        context->onToggleIndicator(option);
                }(self, option);
            }));
        });
        m_layout->addSpacing(10);
    }
    connect(addButton("refresh", "assets/svg/refresh.svg", commandTooltip("refresh_kline", "chart.refresh"), "refresh"),
            &QToolButton::clicked, this, onChart([](const auto &c) {
                if (c.onRefresh)
                    c.onRefresh();
            }));
    m_layout->addStretch(1);
}

void ChartToolsBarCore::watch(const std::optional<ChartToolsBarContext> &context)
{
    m_contextWatches.clear();
    auto *config = ServiceLocator::instance().find<ConfigService>();
    if (config)
        m_contextWatches << config->autoTradingEnabled.listen([this](const bool &) { rebuild(); });
    if (!context)
        return;
    const auto again = [this](const auto &) { rebuild(); };
    if (context->activeTool)
        m_contextWatches << context->activeTool->listen(again);
    if (context->groupSelections)
        m_contextWatches << context->groupSelections->listen(again);
}

QToolButton *ChartToolsBarCore::addButton(const QString &name, const QString &icon, const QString &tooltip,
                                          const QString &text)
{
    QToolButton *button = iconButton(name, icon, 16, text, m_row);
    button->setToolTip(tooltip);
    m_layout->addWidget(button);
    return button;
}

void ChartToolsBarCore::addDivider()
{
    m_layout->addSpacing(12);
    auto *line = new QWidget(m_row);
    line->setFixedSize(2, 20);
    fillWidgetBackground(line, AppColors::body);
    m_layout->addWidget(line, 0, Qt::AlignVCenter);
    m_layout->addSpacing(12);
}

void ChartToolsBarCore::addPointerButtons()
{
    const struct {
        ChartPointerMode mode;
        const char *name;
        const char *icon;
        const char *tooltip;
        const char *command;
    } modes[] = {{ChartPointerMode::mouse, "mouse_mode", "assets/svg/move.svg", "mouse_mode", "chart.pointer.mouse"},
                 {ChartPointerMode::crosshair, "crosshair_mode", "assets/svg/cross.svg", "crosshair_mode",
                  "chart.pointer.crosshair"}};
    for (const auto &mode : modes) {
        QToolButton *button = iconButton(QLatin1String(mode.name), QLatin1String(mode.icon), 14, {}, m_row);
        button->setToolTip(commandTooltip(QLatin1String(mode.tooltip), QLatin1String(mode.command)));
        setSelected(button, m_pointerMode() == mode.mode);
        const ChartPointerMode chosen = mode.mode;
        connect(button, &QToolButton::clicked, this, [this, chosen] { m_pointerMode.set(chosen); });
        m_layout->addWidget(button);
        if (mode.mode == ChartPointerMode::mouse)
            m_layout->addSpacing(10);
    }
}

void ChartToolsBarCore::addToolGroup(const QString &groupId, const std::optional<ChartToolsBarContext> &context)
{
    QStringList tools;
    for (const auto &[id, names] : ChartDrawingTools::groups())
        if (id == groupId)
            for (const QString &name : names)
                if (ChartDrawingTools::find(name))
                    tools << name;
    if (tools.isEmpty())
        return;
    const QString active = context && context->activeTool ? (*context->activeTool)() : QString();
    const QString remembered = context && context->groupSelections ? (*context->groupSelections)().value(groupId)
                                                                   : QString();
    const QString shown = ChartDrawingTools::shownTool(groupId, active, remembered);
    const ChartDrawingToolMeta *meta = ChartDrawingTools::find(shown);

    QToolButton *main = iconButton(QStringLiteral("tool_group:") + groupId, meta->iconAsset, 16, {}, m_row);
    main->setFixedSize(24, 24);
    main->setToolTip(Translation::text(meta->labelKey));
    main->setProperty("shownTool", shown);
    setSelected(main, context && tools.contains(active));
    connect(main, &QToolButton::clicked, this, [this, shown, groupId] {
        const auto now = m_contextResolver ? m_contextResolver() : std::nullopt;
        if (!now)
            return;
        if (now->activeTool && (*now->activeTool)() == shown)
            ChartDrawingTools::putAway(*now);
        else
            ChartDrawingTools::take(*now, shown, groupId);
    });
    m_layout->addWidget(main);
    m_layout->addSpacing(3);

    auto *more = new BarButton(2, {QColor(0x303030), QColor::fromRgba(AppColors::outline)}, std::nullopt, m_row);
    more->setObjectName(QStringLiteral("tool_more:") + groupId);
    more->setFixedSize(13, 26);
    more->setToolTip(Translation::text(QStringLiteral("more_label")));
    more->setCursor(Qt::PointingHandCursor);
    IconWidget *arrow = IconSpec::svg(QStringLiteral("assets/svg/array_down.svg"), 5, QColor(Qt::white)).create(more);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->setGeometry(4, 10, 5, 5);
    AppDropdown::Options options;
    options.menuWidth = 200;
    for (const QString &name : std::as_const(tools)) {
        const ChartDrawingToolMeta *item = ChartDrawingTools::find(name);
        options.items.append({name, item->labelKey, [item] {
                                  auto *row = new QWidget;
                                  auto *layout = new QHBoxLayout(row);
                                  layout->setContentsMargins(5, 0, 5, 0);
                                  layout->setSpacing(10);
                                  layout->addWidget(IconSpec::svg(item->iconAsset, 16, QColor(Qt::white)).create(row));
                                  auto *label = new QLabel(Translation::text(item->labelKey), row);
                                  label->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:12px;"));
                                  layout->addWidget(label, 1);
                                  return row;
                              }});
    }
    options.onChanged = [this, groupId](const QVariant &value) {
        const auto now = m_contextResolver ? m_contextResolver() : std::nullopt;
        if (now && !value.toString().isEmpty())
            ChartDrawingTools::take(*now, value.toString(), groupId);
    };
    m_layout->addWidget(new AppDropdown(more, options, m_row));
}

void ChartToolsBarCore::addMeasureAndClear(const std::optional<ChartToolsBarContext> &context)
{
    const QString active = context && context->activeTool ? (*context->activeTool)() : QString();
    QToolButton *measure = iconButton(QStringLiteral("measure"), ChartDrawingTools::find("Measure")->iconAsset, 18, {},
                                      m_row);
    measure->setToolTip(commandTooltip(QStringLiteral("measurement_tool"), QStringLiteral("chart.tool.measure")));
    setSelected(measure, active == QLatin1String("Measure"));
    connect(measure, &QToolButton::clicked, this, [this] {
        const auto now = m_contextResolver ? m_contextResolver() : std::nullopt;
        if (!now)
            return;
        if (now->activeTool && (*now->activeTool)() == QLatin1String("Measure"))
            ChartDrawingTools::putAway(*now);
        else
            ChartDrawingTools::take(*now, QStringLiteral("Measure"), std::nullopt);
    });
    m_layout->addWidget(measure);
    m_layout->addSpacing(10);
    QToolButton *clear = iconButton(QStringLiteral("clear_drawings"),
                                    ChartDrawingTools::find("Remove Objects")->iconAsset, 16, {}, m_row);
    clear->setToolTip(commandTooltip(QStringLiteral("clear_label"), QStringLiteral("chart.drawings.clear")));
    connect(clear, &QToolButton::clicked, this, [this] {
        const auto now = m_contextResolver ? m_contextResolver() : std::nullopt;
        if (!now)
            return;
        if (now->drawingController)
            now->drawingController->clear();
        ChartDrawingTools::putAway(*now);
    });
    m_layout->addWidget(clear);
}

void ChartToolsBarCore::addIntervalControl(const ChartToolsBarContext &context)
{
    const QString current = context.readInterval ? context.readInterval() : QString();
    QToolButton *face = iconButton(QStringLiteral("interval"), QStringLiteral("assets/svg/time.svg"), 16,
                                   TradePlatform::getIntervalName(current), m_row);
    const QList<QVariantMap> options = resolveChartIntervalOptions();
    if (options.isEmpty()) {
        m_layout->addWidget(face); // a plain label
        return;
    }
    face->setToolTip(Translation::text(QStringLiteral("timeframe")));
    AppDropdown::Options dropdown;
    dropdown.menuWidth = 140;
    for (const QVariantMap &option : options) {
        const QString value = option.value(QStringLiteral("value")).toString();
        const QString name = option.value(QStringLiteral("name")).toString();
        const bool checked = value == current;
        dropdown.items.append({value, name, [name, checked] {
                                   auto *row = new QWidget;
                                   auto *layout = new QHBoxLayout(row);
                                   layout->setContentsMargins(5, 0, 5, 0);
                                   layout->setSpacing(8);
                                   layout->addWidget(IconSpec::svg(checked ? QStringLiteral("assets/svg/checked.svg")
                                                                           : QStringLiteral("assets/svg/check.svg"),
                                                                   13)
                                                         .create(row));
                                   auto *label = new QLabel(name, row);
                                   label->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:12px;"));
                                   layout->addWidget(label, 1);
                                   return row;
                               }});
    }
    dropdown.onChanged = [this](const QVariant &value) {
        const auto now = m_contextResolver ? m_contextResolver() : std::nullopt;
        if (now && now->onIntervalChanged && !value.toString().isEmpty())
            now->onIntervalChanged(value.toString());
        rebuild();
    };
    m_layout->addWidget(new AppDropdown(face, dropdown, m_row));
}

void ChartToolsBarCore::addStyleControl(const ChartToolsBarContext &context)
{
    const ChartStyle current = context.readChartStyle ? context.readChartStyle() : ChartStyle::hollowCandles;
    QToolButton *face = iconButton(QStringLiteral("chart_style"), resolveChartStyleIcon(current), 16, {}, m_row);
    face->setToolTip(chartStyleName(current));
    AppDropdown::Options dropdown;
    dropdown.menuWidth = 160;
    for (ChartStyle style : offeredChartStyles()) {
        dropdown.items.append({static_cast<int>(style), chartStyleName(style), [style] {
                                   auto *row = new QWidget;
                                   auto *layout = new QHBoxLayout(row);
                                   layout->setContentsMargins(5, 0, 5, 0);
                                   layout->setSpacing(8);
                                   layout->addWidget(
                                       IconSpec::svg(resolveChartStyleIcon(style), 16, QColor(Qt::white)).create(row));
                                   auto *label = new QLabel(chartStyleName(style), row);
                                   label->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:12px;"));
                                   layout->addWidget(label, 1);
                                   return row;
                               }});
    }
    dropdown.onChanged = [this](const QVariant &value) {
        const auto now = m_contextResolver ? m_contextResolver() : std::nullopt;
        if (now && now->onChartStyleChanged && value.isValid())
            now->onChartStyleChanged(static_cast<ChartStyle>(value.toInt()));
        rebuild();
    };
    m_layout->addWidget(new AppDropdown(face, dropdown, m_row));
}

QCoro::Task<bool> confirmAutoTradingWithRunningMounts(QWidget *context)
{
    QPointer<QWidget> where(context);
    int running = 0;
    if (auto *mounts = ServiceLocator::instance().find<BlueprintTradeMountStore>())
        for (const BlueprintTradeMount &mount : mounts->mounts()())
            if (mount.status == BlueprintTradeMountStatus::running)
                ++running;
    if (running == 0)
        co_return true;
    if (!where)
        co_return false;
    AppAlertDialog::Options options;
    options.title = QStringLiteral("auto_trading");
    const QString message = Translation::text(QStringLiteral("auto_trading_enable_running_mounts"),
                                              {{QStringLiteral("count"), QString::number(running)}});
    const std::optional<bool> answer = co_await AppAlertDialog::show(where, message, AppAlertType::Caution, options);
    co_return answer.value_or(false);
}

void ChartToolsBarCore::toggleAutoTrading()
{
    // One path with the shortcut: switching on asks the gate and confirms;
    // switching off never asks.
    runDetached([](QPointer<ChartToolsBarCore> self) -> QCoro::Task<> {
        ConfigService *config = ServiceLocator::instance().find<ConfigService>();
        if (!config || !self)
            co_return;
        const bool enable = !config->autoTradingEnabled();
        if (enable) {
            auto ensure = WindowShortcutActions::instance().ensurePermission;
            if (!ensure || !co_await ensure(self, ShortcutPermission::AutoTrading) || !self)
                co_return;
            auto confirm = WindowShortcutActions::instance().confirmAutoTradingOn;
            if (!confirm || !co_await confirm(self))
                co_return;
        }
        config = ServiceLocator::instance().find<ConfigService>();
        if (config)
            co_await config->updateAutoTradingEnabled(enable);
    }(this));
}

// ---- Home variant ----------------------------------------------------------------------------

ChartToolsBar::ChartToolsBar(Rx<ChartPointerMode> &pointerMode, Options options, QWidget *parent)
    : ChartToolsBarCore(
        pointerMode,
        [this, options]() -> std::optional<ChartToolsBarContext> {
            const auto tile = options.activeWindowResolver ? options.activeWindowResolver() : nullptr;
            if (!tile)
                return std::nullopt;
            return ChartToolsBarContext::forHomeTile(tile, this, options.actions);
        },
        parent)
{
}
