#include "ui/pages/home/home_page.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/measure_tool.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/i18n/translation.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/order_dialog.h"
#include "ui/pages/chart_window/chart_indicator_options.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/pages/home/chart_widget.h"
#include "ui/pages/home/data_list/home_data_list_page.h"
#include "ui/pages/home/home_controller.h"
#include "ui/pages/home/resource_management/resource_management_page.h"
#include "ui/pages/home/widgets/market_price_widget.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QRgb kDividerColor = 0xFF303030;

QWidget *emptyPane(const QString &name, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(name);
    return pane;
}

QWidget *dividerLine(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kDividerColor));
    line->setPalette(pal);
    return line;
}

QRect snapped(double x, double y, double width, double height)
{
    const int left = static_cast<int>(std::lround(x));
    const int top = static_cast<int>(std::lround(y));
    return QRect(left, top, std::max(0, static_cast<int>(std::lround(x + width)) - left),
                 std::max(0, static_cast<int>(std::lround(y + height)) - top));
}

} // namespace

HomeDividerHandle::HomeDividerHandle(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation)
{
    setCursor(orientation == Qt::Vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

void HomeDividerHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_last = event->globalPosition();
    if (onDragStarted)
        onDragStarted();
}

void HomeDividerHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_last)
        return;
    const QPointF delta = event->globalPosition() - *m_last;
    m_last = event->globalPosition();
    if (onDragged)
        onDragged(m_orientation == Qt::Vertical ? delta.x() : delta.y());
}

void HomeDividerHandle::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_last)
        return;
    m_last.reset();
    if (onDragEnded)
        onDragEnded();
}

namespace {

QCoro::Task<> refreshHomeTile(std::weak_ptr<ChartWindowModel> weak)
{
    auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>();
    if (const auto model = weak.lock(); model && bridge)
        co_await bridge->refreshChartData(model);
}

} // namespace

std::optional<ChartShortcutTarget> homeTileShortcutTarget(const std::shared_ptr<ChartWindowModel> &tile)
{
    if (!tile)
        return std::nullopt;
    ChartShortcutTarget target;
    target.symbol = tile->symbol;
    target.marketType = tile->type;
    target.mode = tile->mode;
    target.prefix = tile->prefix;
    target.suffix = tile->suffix;
    const std::weak_ptr<ChartWindowModel> weak = tile;
    // Each action reaches the tile only while it is still open.
    const auto onTile = [weak](auto action) {
        return [weak, action](auto... args) {
            if (const auto model = weak.lock())
                action(*model, args...);
        };
    };
    target.lastPrice = [weak] {
        const auto model = weak.lock();
        return model ? model->lastPrice() : 0.0;
    };
    target.setPointerMode = onTile([](ChartWindowModel &model, ChartPointerMode mode) { model.pointerMode.set(mode); });
    target.activeToolId = [weak] {
        const auto model = weak.lock();
        return model ? model->activeToolId() : QString();
    };
    target.setActiveToolId = onTile([](ChartWindowModel &model, const QString &id) { model.activeToolId.set(id); });
    target.zoom = onTile([](ChartWindowModel &model, double factor) { model.chartController->zoomIn(factor); });
    target.resetToEnd = onTile([](ChartWindowModel &model) { model.chartController->resetToEnd(); });
    target.toggleQuickTrade = onTile(
        [](ChartWindowModel &model) { model.quickTradeEnabled.set(!model.quickTradeEnabled()); });
    target.toggleTradeLines = onTile([](ChartWindowModel &model) { model.toggleTradeLines(); });
    target.refresh = [weak] { return refreshHomeTile(weak); };
    target.setMeasureTool = onTile(
        [](ChartWindowModel &model) { model.chartController->setTool(std::make_shared<MeasureTool>()); });
    target.clearChartTool = onTile([](ChartWindowModel &model) { model.chartController->setTool(nullptr); });
    target.clearDrawings = onTile([](ChartWindowModel &model) { model.drawingController->clear(); });
    target.toggleGrid = onTile([](ChartWindowModel &model) {
        const auto current = model.chartStyleConfig ? model.chartStyleConfig : std::make_shared<LumtraChartStyle>();
        model.chartStyleConfig = current->copyWith(std::nullopt, !current->showGrid());
        model.klines.refresh(); // the chart repaints with the new style
    });
    ChartIndicators::bindShortcutTarget(target, [weak]() -> IndicatorList * {
        const auto model = weak.lock();
        return model ? &model->indicators : nullptr;
    });
    target.chartView = [weak]() -> QWidget * {
        const auto model = weak.lock();
        for (QWidget *top : QApplication::topLevelWidgets())
            for (ChartTilePanel *panel : top->findChildren<ChartTilePanel *>())
                if (model && panel->tile() == model)
                    return panel->chartView();
        return nullptr;
    };
    return target;
}

HomePage::HomePage(QWidget *parent) : QWidget(parent), m_controller(HomeController::to())
{
    setObjectName(QStringLiteral("/"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF262626));
    setPalette(pal);
    // The quotes, resource tree and data lists arrive with their own pages.
    m_market = emptyPane(QStringLiteral("homeMarketPane"), this);
    // Chart commands on the active tile ("order.create") read its symbol and last price.
    WindowShortcutActions::instance().targetForHomeTile = homeTileShortcutTarget;
    m_resource = new ResourceManagementPage(this);
    m_resource->setObjectName(QStringLiteral("homeResourcePane"));
    // The first frame shows the tiles in their places, the board arranges them before it.
    m_controller.openTilesBeforeFirstFrame();
    m_chart = new ChartWidget(m_controller, this);
    m_dataList = new HomeDataListPage(this);
    m_dataList->setObjectName(QStringLiteral("homeDataListPane"));
    m_verticalLine = dividerLine(this);
    m_horizontalLine = dividerLine(this);
    m_marketLine = dividerLine(this);

    m_verticalHandle = new HomeDividerHandle(Qt::Vertical, this);
    m_verticalHandle->onDragStarted = [this] { m_controller.setVerticalDragging(true); };
    m_verticalHandle->onDragEnded = [this] { m_controller.setVerticalDragging(false); };
    m_verticalHandle->onDragged = [this](double dx) {
        const double available = std::max(0.0, width() - m_controller.limits.dividerLineWidth);
        if (available > 0)
            m_controller.updateLeftWidthFraction(dx, available);
    };
    m_horizontalHandle = new HomeDividerHandle(Qt::Horizontal, this);
    m_horizontalHandle->onDragStarted = [this] { m_controller.setHorizontalDragging(true); };
    m_horizontalHandle->onDragEnded = [this] { m_controller.setHorizontalDragging(false); };
    m_horizontalHandle->onDragged = [this](double dy) {
        const auto right = HomePaneLayout::rightColumn(height(), m_controller.topHeightFraction(), m_controller.limits);
        if (right.available > 0)
            m_controller.updateTopHeightFraction(dy, right.available, right.minTop, right.maxTop);
    };
    m_marketHandle = new HomeDividerHandle(Qt::Horizontal, this);
    m_marketHandle->onDragStarted = [this] { m_controller.setMarketDragging(true); };
    m_marketHandle->onDragEnded = [this] { m_controller.setMarketDragging(false); };
    m_marketHandle->onDragged = [this](double dy) {
        const auto bounds = HomePaneLayout::leftColumnBounds(height(), m_controller.limits);
        if (height() > 0)
            m_controller.updateMarketPaneFraction(dy, height(), bounds.minMarket, bounds.minResource);
    };
    m_subscriptions << m_controller.paneUpdates.listen([this](int) { relayout(); });
    m_controller.showChartHistoryLoadError = [this](const QString &message) {
        if (*m_historyErrorShown)
            return;
        *m_historyErrorShown = true;
        AppAlertOptions options;
        options.title = Translation::text(QStringLiteral("operation_failed"));
        runDetached([](QCoro::Task<std::optional<bool>> alert, std::shared_ptr<bool> shown) -> QCoro::Task<> {
            try {
                co_await std::move(alert);
            } catch (...) {
            }
            *shown = false;
        }(AppAlertDialog::show(this, message, AppAlertType::Error, options), m_historyErrorShown));
    };
    m_controller.permissionContext = this;
    m_controller.showQuickTradeAlert = [this](bool error, const QString &title, const QString &message) {
        AppAlertOptions options;
        options.title = title;
        runDetached(AppAlertDialog::show(this, message, error ? AppAlertType::Error : AppAlertType::Warning, options));
    };
    m_controller.showOrderMask = [this](bool shown) {
        if (!ServiceLocator::instance().isRegistered<ConfigService>())
            return;
        if (shown) {
            if (!m_orderMask)
                m_orderMask = new OrderDialog(window());
            ConfigService::showFullMask(m_orderMask);
        } else {
            ConfigService::hideFullMask();
            if (m_orderMask)
                m_orderMask->deleteLater();
        }
    };

    // The market quotes fill the market pane.
    auto *quotes = new QVBoxLayout(m_market);
    quotes->setContentsMargins(0, 0, 0, 0);
    quotes->addWidget(new MarketPriceWidget);
}

HomePage::~HomePage()
{
    // The controller may have gone first when the whole locator is reset.
    if (ServiceLocator::instance().find<HomeController>() != &m_controller)
        return;
    m_controller.showChartHistoryLoadError = nullptr;
    m_controller.showQuickTradeAlert = nullptr;
    m_controller.showOrderMask = nullptr;
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void HomePage::relayout()
{
    const HomePaneLayout::Limits &limits = m_controller.limits;
    const double pageHeight = height();
    const auto cols = HomePaneLayout::columns(width(), m_controller.leftWidth(), limits);

    // Left column: quotes, line, drag strip, resource tree.
    const auto bounds = HomePaneLayout::leftColumnBounds(pageHeight, limits);
    const double fraction = HomePaneLayout::clamp(m_controller.resolveMarketPaneFraction(pageHeight, bounds.lo,
                                                                                         bounds.minResource),
                                                  bounds.lo, bounds.maxMarket);
    const auto weights = HomePaneLayout::paneWeights(fraction);
    const double shared = std::max(0.0, pageHeight - limits.dividerLineWidth - limits.dividerHitSize);
    const double marketHeight = shared * weights.market / (weights.market + weights.resource);
    m_market->setGeometry(snapped(0, 0, cols.left, marketHeight));
    m_marketLine->setGeometry(snapped(0, marketHeight, cols.left, limits.dividerLineWidth));
    m_marketHandle->setGeometry(snapped(0, marketHeight + limits.dividerLineWidth, cols.left, limits.dividerHitSize));
    const double resourceTop = marketHeight + limits.dividerLineWidth + limits.dividerHitSize;
    m_resource->setGeometry(snapped(0, resourceTop, cols.left, pageHeight - resourceTop));

    // Column divider.
    m_verticalLine->setGeometry(snapped(cols.left, 0, limits.dividerLineWidth, pageHeight));

    // Right column: chart board, line, data lists; the drag strip lies over the line.
    const double rightLeft = cols.left + limits.dividerLineWidth;
    const auto right = HomePaneLayout::rightColumn(pageHeight, m_controller.topHeightFraction(), limits);
    m_chart->setGeometry(snapped(rightLeft, 0, cols.right, right.chartHeight));
    m_horizontalLine->setGeometry(snapped(rightLeft, right.chartHeight, cols.right, limits.dividerLineWidth));
    m_dataList->setGeometry(snapped(rightLeft, right.dataListTop, cols.right, right.dataListHeight));
    m_horizontalHandle->setGeometry(
        snapped(rightLeft, right.chartHeight - limits.dividerHitSize / 2, cols.right, limits.dividerHitSize));
    m_verticalHandle->setGeometry(snapped(cols.left - limits.dividerHitSize / 2, 0, limits.dividerHitSize, pageHeight));
    m_verticalHandle->raise();
    m_horizontalHandle->raise();
}
