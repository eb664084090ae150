#include "ui/pages/chart_window/chart_window_standalone_page.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/measure_tool.h"
#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/chart_window/chart_context_menus.h"
#include "ui/pages/chart_window/chart_window_page.h"
#include "ui/pages/chart_window/indicators_window_page.h"
#include "ui/pages/depth_window/depth_window_page.h"
#include "ui/pages/home/blueprint_tile_mount.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/market_window_openers.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

std::function<void()> closerOf(const QString &windowId)
{
    return [windowId] {
        if (auto *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(windowId));
    };
}

ChartWindowPage *pageOf(const QString &windowId)
{
    auto *controller = ServiceLocator::instance().find<ChartWindowController>(
        ChartWindowController::serviceTag(windowId));
    if (!controller)
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (ChartWindowPage *page : top->findChildren<ChartWindowPage *>())
            if (page->controller() == controller)
                return page;
    return nullptr;
}

// The chart commands' view of a chart window.
std::optional<ChartShortcutTarget> chartWindowTarget(const QString &windowId)
{
    const QString tag = ChartWindowController::serviceTag(windowId);
    ChartWindowController *controller = ServiceLocator::instance().find<ChartWindowController>(tag);
    if (!controller || controller->isClosed())
        return std::nullopt;
    ChartWindowModel &chart = controller->chart();
    // Every action looks the controller up again: the window may have closed.
    const auto alive = [tag]() { return ServiceLocator::instance().find<ChartWindowController>(tag); };
    ChartShortcutTarget target;
    target.symbol = controller->symbol();
    target.marketType = controller->type();
    target.mode = controller->mode();
    target.prefix = controller->prefix();
    target.suffix = controller->suffix();
    target.lastPrice = [alive] { return alive() ? alive()->chart().lastPrice() : 0.0; };
    target.setPointerMode = [alive](ChartPointerMode mode) {
        if (auto *c = alive())
            c->chart().pointerMode.set(mode);
    };
    target.activeToolId = [alive] { return alive() ? alive()->chart().activeToolId() : QString(); };
    target.setActiveToolId = [alive](const QString &id) {
        if (auto *c = alive())
            c->chart().activeToolId.set(id);
    };
    target.setMeasureTool = [alive] {
        if (auto *c = alive())
            c->chart().chartController->setTool(std::make_shared<MeasureTool>());
    };
    target.clearChartTool = [alive] {
        if (auto *c = alive())
            c->chart().chartController->setTool(nullptr);
    };
    target.clearDrawings = [alive] {
        if (auto *c = alive())
            c->chart().drawingController->clear();
    };
    target.zoom = [alive](double factor) {
        if (auto *c = alive())
            c->chart().chartController->zoomIn(factor);
    };
    target.resetToEnd = [alive] {
        if (auto *c = alive())
            c->chart().chartController->resetToEnd();
    };
    target.refresh = [alive]() -> QCoro::Task<> {
        if (auto *c = alive())
            co_await c->refreshChartData();
    };
    target.toggleQuickTrade = [alive] {
        if (auto *c = alive())
            c->chart().quickTradeEnabled.set(!c->chart().quickTradeEnabled());
    };
    target.toggleGrid = [alive] {
        if (auto *c = alive())
            c->toggleGrid();
    };
    target.toggleTradeLines = [alive] {
        if (auto *c = alive())
            c->chart().toggleTradeLines();
    };
    ChartIndicators::bindShortcutTarget(target, [alive]() -> IndicatorList * {
        return alive() ? &alive()->chart().indicators : nullptr;
    });
    target.chartView = [windowId]() -> QWidget * {
        ChartWindowPage *page = pageOf(windowId);
        return page ? page->chartView() : nullptr;
    };
    (void)chart;
    return target;
}

} // namespace

QHash<QString, int> &ChartWindowStandalonePage::refCounts()
{
    static QHash<QString, int> counts;
    return counts;
}

ChartWindowArgs ChartWindowStandalonePage::fromEntry(const AppWindowEntry &entry)
{
    const WindowArguments &arguments = entry.arguments();
    const auto text = [&](const char *key) { return arguments.value(QLatin1String(key)).toString().trimmed(); };
    ChartWindowArgs args{text("symbol"),   text("prefix"), text("suffix"), text("type"),
                         text("interval"), std::nullopt,   std::nullopt};
    if (args.interval.isEmpty())
        args.interval = QStringLiteral("15m");
    const QVariant mode = arguments.value(QStringLiteral("mode"));
    if (mode.isValid() && !mode.isNull())
        args.mode = mode.toString().trimmed();
    const QVariant indicators = arguments.value(QStringLiteral("initialIndicators"));
    if (indicators.canConvert<ChartWindowIndicators>()) {
        ChartWindowIndicators kept;
        for (const auto &renderer : indicators.value<ChartWindowIndicators>())
            if (renderer)
                kept.append(renderer);
        args.initialIndicators = kept;
    }
    return args;
}

ChartWindowStandalonePage::ChartWindowStandalonePage(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent), m_tag(ChartWindowController::serviceTag(entry.id()))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const ChartWindowArgs args = fromEntry(entry);
    const auto close = closerOf(entry.id());
    if (args.symbol.isEmpty() || args.type.isEmpty()) {
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background:#262626;"));
        WindowTitleBar::Options bar;
        bar.title = entry.title();
        bar.onClose = close;
        bar.nativeDrag = true;
        layout->addWidget(new WindowTitleBar(bar));
        auto *message = new QLabel(Translation::text(QStringLiteral("chart_window_invalid_params")), this);
        message->setObjectName(QStringLiteral("invalidChartWindowArguments"));
        message->setAlignment(Qt::AlignCenter);
        message->setStyleSheet(QStringLiteral("color:#8A8A8A;font-size:13px;"));
        layout->addWidget(message, 1);
        return;
    }
    auto &locator = ServiceLocator::instance();
    m_controller = locator.find<ChartWindowController>(m_tag);
    if (!m_controller) {
        // Putting runs the controller's init step; its ready step follows the first frame.
        m_controller = &locator.put<ChartWindowController>(std::make_unique<ChartWindowController>(args),
                                                           PutOptions{false, m_tag});
    }
    refCounts()[m_tag] += 1;
    m_page = new ChartWindowPage(m_tag, entry.title(), close);
    layout->addWidget(m_page);
}

ChartWindowStandalonePage::~ChartWindowStandalonePage()
{
    if (!m_controller)
        return;
    delete m_page; // its hooks into the controller go with it
    const int next = refCounts().value(m_tag, 1) - 1;
    if (next > 0) {
        refCounts()[m_tag] = next;
        return;
    }
    refCounts().remove(m_tag);
    // Removing runs the controller's close step.
    ServiceLocator::instance().remove<ChartWindowController>(m_tag);
}

void ChartWindowStandalonePage::registerSceneBuilders()
{
    if (auto *factory = ServiceLocator::instance().find<AppWindowSceneFactory>())
        factory->registerSceneBuilder([](QWidget *context, const AppWindowEntry &entry)
                                          -> QWidget * { return new ChartWindowStandalonePage(entry, context); },
                                      AppWindowSceneType::Chart);
    DepthStandalonePage::registerSceneBuilder();
    // Home tiles get the full chart menu.
    ServiceLocator::instance().put<ChartContextMenuService>(std::make_unique<FullChartContextMenuService>(),
                                                            PutOptions{true, {}});
    WindowShortcutActions &actions = WindowShortcutActions::instance();
    actions.targetForChartWindow = chartWindowTarget;
    actions.saveChartImage = [](QWidget *, ChartShortcutTarget target) -> QCoro::Task<> {
        QWidget *view = target.chartView ? target.chartView() : nullptr;
        co_await ChartImageSaver::saveChartAsImageByContext(view, target.symbol);
    };
    actions.showIndicators = [](QWidget *context, ChartShortcutTarget target,
                                std::function<QCoro::Task<>(QString option)> choose) -> QCoro::Task<> {
        IndicatorList *list = target.indicatorList ? target.indicatorList() : nullptr;
        if (!list || !context)
            co_return;
        co_await IndicatorsWindowPage::show(context, *list, [choose](const ChartIndicatorOption &option) {
            return choose ? choose(option.key) : []() -> QCoro::Task<> { co_return; }();
        });
    };
    actions.showBlueprintTradeMount = [](QWidget *context, ChartShortcutTarget target) -> QCoro::Task<> {
        BlueprintTradeMountWindowRequest request;
        request.symbol = target.symbol;
        request.marketType = target.marketType.trimmed();
        BlueprintTileMount::showDialog(context, std::move(request));
        co_return;
    };
    actions.confirmAutoTradingOn = confirmAutoTradingWithRunningMounts;
}
